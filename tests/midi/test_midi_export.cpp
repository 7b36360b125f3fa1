// The Standard MIDI File of a score, byte for byte, and the single-note conversion.

#include "files/midiexport.h"

#include <QTest>

using midiexport::Cell;
using midiexport::Event;

// Registering both vector types with Qt lets addColumn and QFETCH carry them as table columns in
// timing().
Q_DECLARE_METATYPE(QVector<Cell>)
Q_DECLARE_METATYPE(QVector<Event>)

namespace {

// The fields are left, key, velocity digit and length digit. The template is a silent quarter at x
// 120 that sets the clock but adds no events of its own: cells at x 120 start at tick 0, while a
// first column elsewhere starts at 480.
const Cell kTemplate{120, 0, "0", "4"};
// A delta of 00, then meta event FF 51 with three data bytes: 07A120 is 500000 microseconds per
// quarter. These 7 bytes are the whole difference between the sizes 62 and 69 in emptyScore().
const QString kTempo500000 = QStringLiteral("00FF510307A120");

QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Every byte after a status byte in the track's note events, keys and velocities, is a data
// byte: none above 127.
bool dataBytesInRange(const QString &noteEvents)
{
    // Each event is read as delta, 0x90, key, velocity. For 8347903C00 the inner loop skips 83,
    // the next step takes 47, and 90 3C 00 is then checked. An empty text passes.
    const QByteArray b = midiexport::bytesOfHex(noteEvents);
    int i = 0;
    while (i < b.size()) {
        while (i < b.size() && (uchar(b.at(i)) & 0x80))   // the delta's leading bytes
            ++i;
        i += 1;                                           // its last byte
        // An event cut short fails here, before the reads below could run past the end.
        if (i + 2 >= b.size())
            return false;
        // Note endings are also written as 0x90, with velocity 0, so a separate note-off status
        // such as 0x80 would fail.
        if (uchar(b.at(i)) != 0x90 || uchar(b.at(i + 1)) > 127 || uchar(b.at(i + 2)) > 127)
            return false;
        i += 3;
    }
    return true;
}

} // namespace

// Qt Test calls a function's _data() partner to fill its table, then runs the function once per
// row. The file tests chain the calls as events(), noteEventsHex(), fileHex(), bytesOfHex(), each
// taking the result of the one before.
class TestMidiExport : public QObject {
    Q_OBJECT
private slots:
    void variableLength_data()
    {
        QTest::addColumn<quint32>("delta");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0u << "00";
        QTest::newRow("25") << 25u << "19";
        QTest::newRow("127") << 127u << "7F";
        // 128 is the first value that needs a second byte: the upper group is 1, written 81 with
        // the continuation bit, and the lower group is 0.
        QTest::newRow("128") << 128u << "8100";
        QTest::newRow("240") << 240u << "8170";
        // 455 is 3 * 128 + 71, so it becomes 0x83 and 0x47. This is the length of a quarter at
        // gate 0.95, seen again in the files below.
        QTest::newRow("455") << 455u << "8347";
        QTest::newRow("2^14-1") << 16383u << "FF7F";
        QTest::newRow("2^14") << 16384u << "818000";
        QTest::newRow("2^21") << 2097152u << "81808000";
        // The largest delta that four groups of seven bits can hold.
        QTest::newRow("2^28-1") << 268435455u << "FFFFFF7F";
    }
    void variableLength()
    {
        QFETCH(quint32, delta);
        QFETCH(QString, text);
        QCOMPARE(midiexport::madeGT(delta), text);
    }

    // Two quarter notes, C4 then E4, at gate 0.95, instrument 1, tempo step 7: 87 bytes.
    void twoQuarterNotesFile()
    {
        const QVector<Cell> cells{{120, 60, "9", "4"}, {152, 64, "9", "4"}};
        const QVector<Event> ev = midiexport::events(kTemplate, cells, 0.95f);
        // The second note starts at 480, the full quarter, and ends at 480 + 455 = 935; the gate
        // shortens the sound, not the step to the next column.
        QCOMPARE(ev, (QVector<Event>{{0, 60, 75}, {455, 60, 0}, {480, 64, 75}, {935, 64, 0}}));
        const QString m = midiexport::noteEventsHex(ev);
        // Times become differences here: 0, 455 (8347), 480 - 455 = 25 (19), and 455 again.
        QCOMPARE(m, QStringLiteral("00903C4B8347903C001990404B8347904000"));

        const QByteArray file = midiexport::bytesOfHex(midiexport::fileHex(kTempo500000, 1, m));
        // The header's last two bytes, 01 E0, are 480 ticks per quarter. The track length 0x41 is
        // 65: 87 bytes less the 14 of the header chunk and the 8 of the track's own tag and
        // length.
        const QByteArray expected =
            hex("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 4D 54 72 6B 00 00 00 41"
                "00 F0 05 7E 7F 09 01 F7"
                "81 70 FF 01 14") + QByteArray("created by Brevikont")
            + hex("00 FF 51 03 07 A1 20  00 C0 00"
                  "00 90 3C 4B  83 47 90 3C 00  19 90 40 4B  83 47 90 40 00"
                  "00 FF 2F 00");
        QCOMPARE(file.size(), 87);
        QCOMPARE(file, expected);
    }

    void emptyScore_data()
    {
        QTest::addColumn<QString>("tempo");
        QTest::addColumn<int>("size");
        QTest::newRow("no tempo event") << QString() << 62;
        QTest::newRow("with tempo event") << kTempo500000 << 69;
    }
    void emptyScore()
    {
        QFETCH(QString, tempo);
        QFETCH(int, size);
        const QString m = midiexport::noteEventsHex(midiexport::events(kTemplate, {}, 0.95f));
        QVERIFY(m.isEmpty());
        const QByteArray file = midiexport::bytesOfHex(midiexport::fileHex(tempo, 1, m));
        QCOMPARE(file.size(), size);
        // Bytes 18 to 21 are the big-endian track length, which leaves out the 22 bytes up to its
        // own end. For 62 bytes that is 40, or 00000028.
        QCOMPARE(file.mid(18, 4), QByteArray::fromHex(QByteArray::number(size - 22, 16).rightJustified(8, '0')));
        // The program change directly before the end of track shows that no note event slipped in
        // between.
        QVERIFY(file.endsWith(hex("00 C0 00 00 FF 2F 00")));
    }

    void programByte_data()
    {
        QTest::addColumn<int>("inst");
        QTest::addColumn<int>("program");
        // Zero and negative numbers need a case of their own: taking the low seven bits of inst -
        // 1 would give 127 for 0.
        QTest::newRow("none: program 0") << 0 << 0x00;
        QTest::newRow("negative") << -3 << 0x00;
        QTest::newRow("1") << 1 << 0x00;
        QTest::newRow("128") << 128 << 0x7F;
        QTest::newRow("GS 1025") << 1025 << 0x00;
        // 167 - 1 is 166, or 0xA6, and its low seven bits are 0x26. The larger numbers below
        // reduce in the same way.
        QTest::newRow("GS 167") << 167 << 0x26;
        QTest::newRow("GS 1167") << 1167 << 0x0E;
        QTest::newRow("drums 16385") << 16385 << 0x00;
        QTest::newRow("drums 16393") << 16393 << 0x08;
    }
    void programByte()
    {
        QFETCH(int, inst);
        QFETCH(int, program);
        QCOMPARE(midiexport::programByte(inst), program);
        const QByteArray file = midiexport::bytesOfHex(midiexport::fileHex(QString(), inst, QString()));
        // With no note events the program byte is followed only by the four bytes 00 FF 2F 00, so
        // it is fifth from the end.
        QCOMPARE(uchar(file.at(file.size() - 5)), uchar(program));
    }

    void gateLengths_data()
    {
        QTest::addColumn<QString>("digit");
        QTest::addColumn<float>("gate");
        QTest::addColumn<int>("off");
        // The product is cut, not rounded: 0.95f lies slightly below 0.95, so 480 times it is just
        // under 456. Rounding that product to float before the cut would give 456 and fail this
        // row.
        QTest::newRow("quarter 0.95") << "4" << 0.95f << 455;
        QTest::newRow("quarter 0.85") << "4" << 0.85f << 408;
        QTest::newRow("quarter 0.75") << "4" << 0.75f << 360;
        QTest::newRow("whole 0.95") << "0" << 0.95f << 1823;
        QTest::newRow("whole 0.85") << "0" << 0.85f << 1632;
        QTest::newRow("dotted eighth 0.95") << "7" << 0.95f << 303;
        // Digit F lasts 30 ticks here: 22.5, 25.5 and 28.5 are cut to 22, 25 and 28.
        QTest::newRow("F 0.75") << "F" << 0.75f << 22;
        QTest::newRow("F 0.85") << "F" << 0.85f << 25;
        QTest::newRow("F 0.95") << "F" << 0.95f << 28;
    }
    void gateLengths()
    {
        QFETCH(QString, digit);
        QFETCH(float, gate);
        QFETCH(int, off);
        const QVector<Event> ev = midiexport::events(kTemplate, {{120, 60, "9", digit}}, gate);
        QCOMPARE(ev.size(), 2);
        QCOMPARE(ev.at(1), (Event{off, 60, 0}));
    }

    // Note events of small scores: (time, key, velocity) in file order.
    void timing_data()
    {
        QTest::addColumn<QVector<Cell>>("cells");
        QTest::addColumn<QVector<Event>>("events");
        QTest::newRow("first column away from the template starts a quarter late")
            << QVector<Cell>{{152, 60, "9", "4"}}
            << QVector<Event>{{480, 60, 75}, {935, 60, 0}};
        QTest::newRow("half note then quarter")
            << QVector<Cell>{{120, 60, "9", "2"}, {152, 62, "9", "4"}}
            << QVector<Event>{{0, 60, 75}, {911, 60, 0}, {960, 62, 75}, {1415, 62, 0}};
        // The shortest cell of a column moves the clock: the next column starts at 480 + 480 =
        // 960, while the half note sounds on until 480 + 911 = 1391.
        QTest::newRow("column of half and quarter, then a quarter")
            << QVector<Cell>{{152, 60, "9", "2"}, {152, 64, "9", "4"}, {184, 67, "9", "4"}}
            << QVector<Event>{{480, 60, 75}, {480, 64, 75}, {935, 64, 0}, {960, 67, 75},
                              {1391, 60, 0}, {1415, 67, 0}};
        // The eighth comes last in its column and the next column starts at its length, 240. The
        // whole note's ending at 1823 therefore falls after the later column is over.
        QTest::newRow("column made in the order 4, 8, 0 sounds 4, 0, 8")
            << QVector<Cell>{{120, 60, "9", "4"}, {120, 64, "9", "8"}, {120, 67, "9", "0"},
                             {152, 72, "9", "4"}}
            << QVector<Event>{{0, 60, 75}, {0, 67, 75}, {0, 64, 75}, {227, 64, 0}, {240, 72, 75},
                              {455, 60, 0}, {695, 72, 0}, {1823, 67, 0}};
        QTest::newRow("a rest at the template, then a note")
            << QVector<Cell>{{120, 0, "0", "4"}, {152, 60, "9", "4"}}
            << QVector<Event>{{0, 0, 0}, {455, 0, 0}, {480, 60, 75}, {935, 60, 0}};
        QTest::newRow("cells made right to left")
            << QVector<Cell>{{184, 64, "9", "4"}, {152, 62, "9", "4"}, {120, 60, "9", "4"}}
            << QVector<Event>{{0, 60, 75}, {455, 60, 0}, {480, 62, 75}, {935, 62, 0},
                              {960, 64, 75}, {1415, 64, 0}};
        // The cell at x 100 sorts before the one at 152 but not before the template, so it starts
        // at 480 and not at 0.
        QTest::newRow("a cell left of the template stays after it")
            << QVector<Cell>{{152, 62, "9", "4"}, {100, 60, "9", "4"}}
            << QVector<Event>{{480, 60, 75}, {935, 60, 0}, {960, 62, 75}, {1415, 62, 0}};
        QTest::newRow("keys held to 0..127")
            << QVector<Cell>{{120, 300, "9", "4"}, {152, -4, "F", "4"}}
            << QVector<Event>{{0, 127, 75}, {455, 127, 0}, {480, 0, 127}, {935, 0, 0}};
        // Both events fall at tick 0, since the unknown length digit counts as zero; the pair is
        // still written.
        QTest::newRow("digits that are no digits sound silent and short")
            << QVector<Cell>{{120, 60, "x", "?"}}
            << QVector<Event>{{0, 60, 0}, {0, 60, 0}};
    }
    void timing()
    {
        QFETCH(QVector<Cell>, cells);
        QFETCH(QVector<Event>, events);
        const QVector<Event> made = midiexport::events(kTemplate, cells, 0.95f);
        QCOMPARE(made, events);
        QVERIFY(dataBytesInRange(midiexport::noteEventsHex(made)));
    }

    // A whole note at gate 0.75 ends at 1440, where the next column starts after a dotted
    // half: the earlier cell's note-off stays before the later note-on.
    void equalTimesKeepTheOrderMade()
    {
        const QVector<Event> ev = midiexport::events(
            kTemplate, {{120, 60, "9", "0"}, {120, 64, "9", "1"}, {152, 67, "9", "4"}}, 0.75f);
        // Ordering by time has to be stable. Key 60 ends at 1920 * 0.75 = 1440, the same tick at
        // which key 67 starts.
        QCOMPARE(ev, (QVector<Event>{{0, 60, 75}, {0, 64, 75}, {1080, 64, 0}, {1440, 60, 0},
                                     {1440, 67, 75}, {1800, 67, 0}}));
    }

    void restBytes()
    {
        const QString m = midiexport::noteEventsHex(
            midiexport::events(kTemplate, {{120, 0, "0", "4"}, {152, 60, "9", "4"}}, 0.95f));
        // A rest is written as two events of key 0 and velocity 0, so the deltas that follow count
        // from its ending at 455.
        QVERIFY(m.startsWith(QStringLiteral("00900000") + QStringLiteral("8347900000")));
    }

    void cellOrderKeepsEveryCellOnce()
    {
        QVector<Cell> cells;
        // 37 and 50 share no factor, so the 200 cells fill 50 columns with four cells each, in
        // scattered order and with differing length digits.
        for (int i = 0; i < 200; ++i)
            cells.append({120 + ((i * 37) % 50) * 16, 60, "9", QString::number(i % 16, 16).toUpper()});
        cells.append({40, 60, "9", "4"});   // left of the template
        // Index 0 stands for the template and index n for cells[n - 1], hence one entry more than
        // there are cells.
        const QVector<int> order = midiexport::cellOrder(kTemplate, cells);
        QCOMPARE(order.size(), cells.size() + 1);
        QCOMPARE(order.first(), 0);
        QVector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Once sorted, the indices must read 0, 1, 2 and so on; a lost or doubled cell would break
        // the run.
        for (int i = 0; i < sorted.size(); ++i)
            QCOMPARE(sorted.at(i), i);
        // Apart from the cell left of the template, the order runs by Left.
        int previous = 0;
        for (int i = 1; i < order.size(); ++i) {
            const int left = cells.at(order.at(i) - 1).left;
            if (left < kTemplate.left)
                continue;
            QVERIFY(left >= previous);
            previous = left;
        }
    }

    void hexToBytes()
    {
        QCOMPARE(midiexport::bytesOfHex("00ff7F80"), hex("00 FF 7F 80"));
        // An odd number of digits or a character that is no hex digit empties the whole result,
        // where QByteArray::fromHex alone would skip bad characters.
        QVERIFY(midiexport::bytesOfHex("0").isEmpty());
        QVERIFY(midiexport::bytesOfHex("0G").isEmpty());
    }

    void convertNote_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("bytes");
        // A token is the name, octave, optional accidental, velocity digit and length digit. The
        // result has no leading delta and ends with a 00 delta for whatever follows. The gate
        // plays no part: an eighth is the full 240, or 8170.
        QTest::newRow("C4 eighth") << "C498" << "90 3C 4B 81 70 90 3C 00 00";
        // Digit F gives length 0 here, unlike the 30 ticks that events() gives it.
        QTest::newRow("F sharp, digit F: no length") << "F4#9F" << "90 42 4B 00 90 42 00 00";
        QTest::newRow("rest") << "0008" << "90 00 00 81 70 90 00 00 00";
        QTest::newRow("C sharp") << "C4#98" << "90 3D 4B 81 70 90 3D 00 00";
        QTest::newRow("D flat, the same key") << "D4b98" << "90 3D 4B 81 70 90 3D 00 00";
        // A name that is not known becomes key 0 but keeps its velocity and length, so unlike a
        // rest it is not silent.
        QTest::newRow("E sharp is no name") << "E4#98" << "90 00 4B 81 70 90 00 00 00";
        QTest::newRow("G sharp 0 is out of range") << "G0#98" << "90 00 4B 81 70 90 00 00 00";
        QTest::newRow("C sharp 8 is out of range") << "C8#98" << "90 00 4B 81 70 90 00 00 00";
        // The flat may go one key below A0: 21 - 1 is 20, or 0x14.
        QTest::newRow("A0 flat") << "A0b94" << "90 14 4B 83 60 90 14 00 00";
        QTest::newRow("A0") << "A0F0" << "90 15 7F 8F 00 90 15 00 00";
        QTest::newRow("B0 flat") << "B0b1E" << "90 16 05 1E 90 16 00 00";
        QTest::newRow("B3") << "B39B" << "90 3B 4B 78 90 3B 00 00";
        QTest::newRow("B7") << "B79D" << "90 6B 4B 3C 90 6B 00 00";
        QTest::newRow("C8") << "C89C" << "90 6C 4B 50 90 6C 00 00";
        QTest::newRow("whole dotted") << "C491" << "90 3C 4B 8B 20 90 3C 00 00";
    }
    void convertNote()
    {
        QFETCH(QString, token);
        QFETCH(QString, bytes);
        QCOMPARE(midiexport::convertNote(token), QString(bytes).remove(QLatin1Char(' ')));
    }
};

// The functions under test take and return plain values, so no application object is created.
QTEST_APPLESS_MAIN(TestMidiExport)
#include "test_midi_export.moc"
