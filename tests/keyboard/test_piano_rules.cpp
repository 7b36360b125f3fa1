// The pianos' rules without a window: key positions and pictures, the hit test of the
// on-screen piano, the computer keyboard's map.

#include "keyboard/pianokeys.h"

#include <QSet>
#include <QTest>

using keyboard::KeyLook;
using keyboard::PianoHit;

// Checks the keyboard functions through plain values: a note number goes in and a picture position
// comes out, or a point goes in and a note comes out. The full piano, the shifted one and the hit
// test are compared with tables of worked positions, edges included. The computer keyboard's map
// is checked as a whole, for range and duplicates, and each of its notes is looked up on the full
// piano.
class TestPianoRules : public QObject {
    Q_OBJECT
private slots:
    void keyLooks_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("lit");
        // White keys stand 33 pixels apart from x 1, so C4, 14 white keys after C2, is at 14 * 33
        // + 1 = 463. Black keys are set off from the white key to their left: C# by 20, D# and A#
        // by 27, G# by 24.
        QTest::newRow("C2") << 36 << 1 << "Key1" << "Keys1";
        QTest::newRow("C#2") << 37 << 21 << "Key7" << "KeyS7";
        QTest::newRow("D2") << 38 << 34 << "Key5" << "Keys5";
        QTest::newRow("D#2") << 39 << 61 << "Key7" << "KeyS7";
        QTest::newRow("E2") << 40 << 67 << "Key4" << "Keys4";
        QTest::newRow("G3") << 55 << 364 << "Key2" << "Keys2";
        QTest::newRow("G#3") << 56 << 388 << "Key7" << "KeyS7";
        QTest::newRow("A3") << 57 << 397 << "Key3" << "Keys3";
        QTest::newRow("C4") << 60 << 463 << "Key1" << "Keys1";
        QTest::newRow("C#4") << 61 << 483 << "Key7" << "KeyS7";
        QTest::newRow("F4") << 65 << 562 << "Key1" << "Keys1";
        QTest::newRow("A#5") << 82 << 886 << "Key7" << "KeyS7";
        QTest::newRow("C6") << 84 << 925 << "Key1" << "Keys1";
        QTest::newRow("D#6") << 87 << 985 << "Key7" << "KeyS7";
        QTest::newRow("B6") << 95 << 1123 << "Key4" << "Keys4";
        // The last key has a picture pair of its own, unlike the other Cs.
        QTest::newRow("C7") << 96 << 1156 << "Key6" << "Keys6";
    }
    void keyLooks()
    {
        QFETCH(int, note);
        QFETCH(int, x);
        QFETCH(QString, normal);
        QFETCH(QString, lit);
        const auto k = keyboard::pianoKey(note);
        // A failed QVERIFY leaves the function, so an empty result is not dereferenced below.
        QVERIFY(k);
        QCOMPARE(*k, (KeyLook{x, normal, lit}));
    }

    void keysOffThePianoHaveNoLook()
    {
        // 35 and 97 are the notes just outside the piano's 36 to 96.
        for (int note : {-1, 0, 21, 35, 97, 108, 127, 133})
            QVERIFY2(!keyboard::pianoKey(note), qPrintable(QString::number(note)));
        // 36 and 96 are on the full piano but not on the shifted one, which runs from 41 to 84; 40
        // and 85 lie just outside it.
        for (int note : {36, 40, 85, 96})
            QVERIFY2(!keyboard::pianoKeyH(note), qPrintable(QString::number(note)));
    }

    void shiftedPiano_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("lit");
        // Positions are those of the full piano less 100: F2 is at 3 * 33 + 1 = 100 there and at 0
        // here.
        QTest::newRow("F2") << 41 << 0 << "Keys1";
        QTest::newRow("F#2") << 42 << 20 << "KeyS7";
        QTest::newRow("G2") << 43 << 33 << "Keys2";
        QTest::newRow("G#2") << 44 << 57 << "KeyS7";
        QTest::newRow("A2") << 45 << 66 << "Keys3";
        QTest::newRow("A#2") << 46 << 93 << "KeyS7";
        QTest::newRow("B2") << 47 << 99 << "Keys4";
        QTest::newRow("C3") << 48 << 132 << "Keys1";
        QTest::newRow("C#3") << 49 << 152 << "KeyS7";
        QTest::newRow("C6 is an ordinary C") << 84 << 825 << "Keys1";
    }
    void shiftedPiano()
    {
        QFETCH(int, note);
        QFETCH(int, x);
        QFETCH(QString, lit);
        const auto k = keyboard::pianoKeyH(note);
        QVERIFY(k);
        QCOMPARE(k->x, x);
        QCOMPARE(k->lit, lit);
    }

    void hits_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // The enum travels as an int, a type the test table knows without registration.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("scoreKey");
        QTest::addColumn<int>("accidental");
        // The black band reaches down to y 120 and its upper half to y 60. The lower half writes
        // C#2 as key 36 with accidental 1, raised, the upper half as key 38 with accidental 2,
        // lowered; both sound 37.
        QTest::newRow("C#2 lower half") << 30 << 120 << int(PianoHit::Hit) << 37 << 36 << 1;
        QTest::newRow("C#2 upper half") << 30 << 60 << int(PianoHit::Hit) << 37 << 38 << 2;
        QTest::newRow("C#2 just below the upper half") << 30 << 61 << int(PianoHit::Hit) << 37 << 36 << 1;
        QTest::newRow("C2 white band") << 30 << 121 << int(PianoHit::Hit) << 36 << 36 << 0;
        QTest::newRow("D2") << 40 << 150 << int(PianoHit::Hit) << 38 << 38 << 0;
        // x 33 is the gap between C2's column and D2's, which starts at 34.
        QTest::newRow("between white keys") << 33 << 150 << int(PianoHit::NoColumn) << 0 << 0 << 0;
        QTest::newRow("right edge") << 1189 << 150 << int(PianoHit::NoColumn) << 0 << 0 << 0;
        QTest::newRow("C7") << 1187 << 150 << int(PianoHit::Hit) << 96 << 96 << 0;
        // A slot exists between E2 and F2 but holds no key, which is a different answer from
        // missing every column. The window's test expects a press at this point to keep the
        // earlier note as the pressed one.
        QTest::newRow("E2-F2 no black key") << 100 << 50 << int(PianoHit::EmptySlot) << 0 << 0 << 0;
        QTest::newRow("gap between black keys") << 50 << 50 << int(PianoHit::NoColumn) << 0 << 0 << 0;
        // C#2 is drawn from x 21, yet x 22 misses it, so the hit columns are not the pictures'
        // bounds.
        QTest::newRow("left of the first black key") << 22 << 50 << int(PianoHit::NoColumn) << 0 << 0 << 0;
        QTest::newRow("column 35 has no field") << 1185 << 10 << int(PianoHit::EmptySlot) << 0 << 0 << 0;
        // Black column n is probed at 33 * n + 30: column 0 is C#2 at x 30, column 33 is A#6 at
        // 1119.
        QTest::newRow("A#6") << 33 * 33 + 30 << 100 << int(PianoHit::Hit) << 94 << 93 << 1;
    }
    void hits()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, kind);
        QFETCH(int, note);
        QFETCH(int, scoreKey);
        QFETCH(int, accidental);
        const PianoHit h = keyboard::pianoHit(x, y);
        QCOMPARE(int(h.kind), kind);
        QCOMPARE(h.note, note);
        // On a miss only the kind and the note 0 are checked; the table's last two columns are
        // fillers there.
        if (kind == PianoHit::Hit) {
            QCOMPARE(h.scoreKey, scoreKey);
            QCOMPARE(h.accidental, accidental);
        }
    }

    void keyboardMap()
    {
        const auto &map = keyboard::keyboardPianoMap();
        // Has to come first: a wrong size ends the test before the fixed indexes up to 44 are
        // used.
        QCOMPARE(map.size(), 45);
        // Row 1 is Z for F3, row 12 the layout key of position 4 for C5, row 45 equals for A#5.
        QCOMPARE(map[0].code, 6);
        QCOMPARE(map[0].note, 53);
        QCOMPARE(map[0].flagSlot, 1);
        QCOMPARE(map[11].layoutPosition, 4);
        QCOMPARE(map[11].note, 72);
        QCOMPARE(map[44].code, 24);
        QCOMPARE(map[44].note, 82);
        QCOMPARE(map[44].flagSlot, 53);
        // Every key plays a note the on-screen piano draws; C5 is the only note with two keys;
        // no two keys share a code or a flag slot in either layout.
        const QVector<int> jis{53, 36, 57, 94, 56}, us{50, 42, 57, 56, 94};
        QSet<int> notes, flagSlots, jisCodes, usCodes;
        int c5 = 0;
        for (const auto &k : map) {
            QVERIFY(keyboard::pianoKey(k.note));
            // These are the shifted piano's limits, so every mapped note has a key there too.
            QVERIFY(k.note >= 41 && k.note <= 84);
            c5 += k.note == 72;
            notes.insert(k.note);
            flagSlots.insert(k.flagSlot);
            // A key with a layout position depends on the code list passed in: position 4 is 56 on
            // JIS and 94 on US.
            jisCodes.insert(keyboard::keyCode(k, jis));
            usCodes.insert(keyboard::keyCode(k, us));
        }
        QCOMPARE(c5, 2);
        // 41 to 84 is 44 notes, so 44 different ones leave no gap; with C5 doubled that makes the
        // 45 keys.
        QCOMPARE(notes.size(), 44);
        // A set drops duplicates, so a full count of 45 proves that no two keys share a value.
        QCOMPARE(flagSlots.size(), 45);
        QCOMPARE(jisCodes.size(), 45);
        QCOMPARE(usCodes.size(), 45);
    }
};

// No application object is created, so the functions tested here must work without one.
QTEST_APPLESS_MAIN(TestPianoRules)
#include "test_piano_rules.moc"
