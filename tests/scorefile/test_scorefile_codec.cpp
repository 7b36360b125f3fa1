// The score-file codec: the bytes it writes, and a reader that survives damaged files.

#include "files/scorefile.h"

#include <QRandomGenerator>
#include <QTest>

using scorefile::CellRecord;
using scorefile::Problem;
using scorefile::ReadResult;
using scorefile::Score;

// Checks the score-file codec in both directions: scores written with fileBytes, lineText or
// cellsText are compared with exact text, and intact or damaged input is passed to readBytes or
// readText and judged by the score and the problem list that come back. Most tests are
// table-driven, with a _data slot filling rows that the slot of the same base name fetches and
// checks. twoCellScore and kTwoCellLine are one score as a struct and as text, so a change to
// either must be matched in the other. The two range helpers state the limits that any loaded
// score must keep, however bad the input was. Problem::Kind is registered here so that test tables
// can carry it as a column.
Q_DECLARE_METATYPE(Problem::Kind)

namespace {

// The two-cell score: a C4 and a D4 eighth at x 128 and 160, the start-up placeholder texts,
// group 0, instrument 0, tempo step 7, no key signature, 4/4, no chord text.
Score twoCellScore()
{
    // chordText is never set, so the written line ends with a ";" and an empty ninth field. Tests
    // that need other settings or cells change a copy of this score.
    Score s;
    // The members stand in the same order as the fields of a written record: left, top, position,
    // noteNo, nline, sf, sib, ks, ve, dr and note. The note token ends with ve and dr, so C4 with
    // "9" and "8" is "C498".
    s.cells = {CellRecord{128, 144, false, 60, 60, 0, 0, 0, "9", "8", "C498"},
               CellRecord{160, 141, false, 62, 62, 0, 0, 0, "9", "8", "D498"}};
    s.title = QStringLiteral("曲名");
    s.composer = QStringLiteral("作曲家/解説");
    s.group = 0;
    s.instrument = 0;
    s.tempoStep = 7;
    s.keyN = 0;
    s.timeN = 0;
    return s;
}

// Each record is followed by a blank, the last one too, so a blank stands before the first ";".
// The closing carriage return is left out, and tests that work on bytes append it themselves.
const char *const kTwoCellLine =
    "128,144,0,60,60,0,0,0,9,8,C498 160,141,0,62,62,0,0,0,9,8,D498 ;曲名;作曲家/解説;0;0;7;0;0;";

// Every value a loaded cell can carry lies in its range.
void checkCellInRange(const CellRecord &c)
{
    // A failing QVERIFY returns from this helper only, not from the test that called it. A caller
    // that must stop on a failure has to ask QTest::currentTestFailed() itself.
    QVERIFY(c.left >= scorefile::kMinLeft && c.left <= scorefile::kMaxLeft);
    // A ve of "0" marks a rest, which may lie much lower than a note: top 316 is kept for a rest,
    // while a note at 500 is brought back to 213.
    QVERIFY(c.top >= scorefile::kMinTop
            && c.top <= (c.ve == QLatin1String("0") ? scorefile::kMaxRestTop : scorefile::kMaxTop));
    QVERIFY(c.sf >= -1 && c.sf <= 1);
    QVERIFY(c.ks >= -1 && c.ks <= 1);
    QVERIFY(c.sib >= 0 && c.sib <= 3);
    QVERIFY(c.nline >= 0 && c.nline <= 108);
    QVERIFY(c.noteNo >= 0 && c.noteNo <= 108);
    // The size is checked before the digit set because contains() also accepts an empty string and
    // runs such as "89". Only both checks together prove a single upper-case hex digit.
    QCOMPARE(c.ve.size(), 1);
    QCOMPARE(c.dr.size(), 1);
    QVERIFY(QStringLiteral("0123456789ABCDEF").contains(c.ve));
    QVERIFY(QStringLiteral("0123456789ABCDEF").contains(c.dr));
    // The token must agree with the separate digits: "E4b98" fits ve 9 and dr 8, while "C412"
    // would not.
    QVERIFY(c.note.endsWith(c.ve + c.dr));
}

// Also holds for input that was not recognised as a score, since the settings then keep values
// from these same ranges. Group 16 lies inside the span but is excluded, because it is a separator
// and not a group.
void checkSettingsInRange(const Score &s)
{
    QVERIFY(s.keyN >= 0 && s.keyN <= 14);
    QVERIFY(s.timeN >= 0 && s.timeN <= 8);
    QVERIFY(s.tempoStep >= 0 && s.tempoStep <= 15);
    QVERIFY(s.group >= 0 && s.group <= 17 && s.group != 16);
    QVERIFY(s.instrument >= 0 && s.instrument <= 127);
}

} // namespace

// Qt Test runs the private slots as tests in the order declared here. A slot ending in _data is
// not a test of its own; it is called to fill the table for the slot whose name it extends, so the
// two names must be changed together.
class TestScoreFileCodec : public QObject {
    Q_OBJECT

private slots:
    void goldenBytesOfTwoCells();
    void writerCases_data();
    void writerCases();
    void writerKeepsTheLineWhole();
    void readsTheTwoCellLine();
    void roundTrip();
    void damagedSettings_data();
    void damagedSettings();
    void damagedRecords_data();
    void damagedRecords();
    void damagedCellValues_data();
    void damagedCellValues();
    void notAScore_data();
    void notAScore();
    void textsNotReadWhole_data();
    void textsNotReadWhole();
    void tooManyCells();
    void problemsAreBounded_data();
    void problemsAreBounded();
    void randomDamageNeverLeavesTheRanges();
    void signaturePictures_data();
    void signaturePictures();
};

// Compares raw bytes and not decoded text, so the UTF-8 encoding of the Japanese title and
// composer is fixed here along with the field order and the line end.
void TestScoreFileCodec::goldenBytesOfTwoCells()
{
    const QByteArray expected = QByteArray(kTwoCellLine) + '\r';
    QCOMPARE(scorefile::fileBytes(twoCellScore()), expected);
    // One line end, a carriage return, and nothing else.
    QCOMPARE(expected.count('\r'), 1);
    QCOMPARE(expected.count('\n'), 0);
}

// Each row gives only the cells and the text expected for them. The settings part is the same in
// each row and is appended by writerCases.
void TestScoreFileCodec::writerCases_data()
{
    QTest::addColumn<QVector<CellRecord>>("cells");
    QTest::addColumn<QString>("cellPart");

    QTest::newRow("no cells: the line begins with the separator")
        << QVector<CellRecord>{} << QString();
    // Records follow the cells' order, not their x.
    QTest::newRow("index order, not x order")
        << QVector<CellRecord>{{160, 141, false, 62, 62, 0, 0, 0, "9", "8", "D498"},
                               {128, 144, false, 60, 60, 0, 0, 0, "9", "8", "C498"}}
        << QStringLiteral("160,141,0,62,62,0,0,0,9,8,D498 128,144,0,60,60,0,0,0,9,8,C498 ");
    // The bool is written as 1. The sounding key 63 and the row key 64 differ by the flat, sf -1,
    // and the token spells the row's name with a "b".
    QTest::newRow("flat: sf -1, position true")
        << QVector<CellRecord>{{192, 138, true, 63, 64, -1, 2, 0, "9", "8", "E4b98"}}
        << QStringLiteral("192,138,1,63,64,-1,2,0,9,8,E4b98 ");
    QTest::newRow("rest")
        << QVector<CellRecord>{{416, 136, false, 0, 0, 0, 0, 0, "0", "8", "0008"}}
        << QStringLiteral("416,136,0,0,0,0,0,0,0,8,0008 ");
}

void TestScoreFileCodec::writerCases()
{
    QFETCH(QVector<CellRecord>, cells);
    QFETCH(QString, cellPart);
    Score s = twoCellScore();
    s.cells = cells;
    const QString line = scorefile::lineText(s);
    QCOMPARE(line, cellPart + QStringLiteral(";曲名;作曲家/解説;0;0;7;0;0;"));
    // Eight separators make nine fields, the cells being the first. The count holds even with no
    // cells, when the line starts with ";".
    QCOMPARE(line.count(u';'), 8);
}

void TestScoreFileCodec::writerKeepsTheLineWhole()
{
    // A ";" or a line end in a text would break the line when it is read back.
    Score s = twoCellScore();
    s.title = QStringLiteral("a;b\rc");
    s.composer = QStringLiteral("x;y\r\nz\nw");
    s.chordText = QStringLiteral("C;G\r");
    // Each setting gets a different non-zero value, so two fields swapped in the writer or the
    // reader would show up in the comparisons below.
    s.group = 3;
    s.instrument = 5;
    s.tempoStep = 12;
    s.keyN = 9;
    s.timeN = 5;
    const QString line = scorefile::lineText(s);
    QCOMPARE(line.count(u';'), 8);
    QVERIFY(!line.contains(u'\r'));
    QVERIFY(!line.contains(u'\n'));

    const ReadResult r = scorefile::readBytes(scorefile::fileBytes(s));
    // The replacements are made while writing, so the reader finds nothing to report. The texts
    // differ from the ones set above, but from then on they are stable.
    QVERIFY(r.problems.isEmpty());
    QCOMPARE(r.score.title, QStringLiteral("a；b　c"));
    QCOMPARE(r.score.composer, QStringLiteral("x；y　z　w"));
    QCOMPARE(r.score.chordText, QStringLiteral("C；G　"));
    // What was written reads back exactly, and writes the same line again.
    QCOMPARE(scorefile::lineText(r.score), line);
    QCOMPARE(r.score.cells, s.cells);
    QCOMPARE(r.score.keyN, 9);
    QCOMPARE(r.score.timeN, 5);
    QCOMPARE(r.score.tempoStep, 12);
    QCOMPARE(r.score.group, 3);
    QCOMPARE(r.score.instrument, 5);
}

void TestScoreFileCodec::readsTheTwoCellLine()
{
    const ReadResult r = scorefile::readBytes(QByteArray(kTwoCellLine) + '\r');
    QVERIFY(r.recognised);
    // value(0) yields a default Problem when the list is empty, where at(0) would assert. That
    // matters because the message expression can be evaluated even when the check passes.
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.value(0).describe()));
    QCOMPARE(r.score, twoCellScore());
    QCOMPARE(r.score.cells.at(0).note, QStringLiteral("C498"));
    QCOMPARE(r.score.cells.at(1).left, 160);
    QCOMPARE(r.score.cells.at(1).top, 141);
}

// Goes from score to bytes to score to bytes. Comparing both the scores and the two byte arrays
// catches a value that is lost on reading as well as one that is written differently the second
// time.
void TestScoreFileCodec::roundTrip()
{
    Score s;
    // The cells cover combinations that the reader must take as they are, without mending: sharps,
    // flats, a natural, rests with and without a key, the highest key 108, hex digits above 9, and
    // a note at top 213, the lowest place a note may have.
    s.cells = {
        {128, 144, false, 60, 60, 0, 0, 0, "9", "8", "C498"},
        {192, 138, false, 63, 64, -1, 2, 0, "9", "8", "E4b98"},
        {224, 135, false, 66, 65, 1, 1, 0, "F", "4", "F4#F4"},
        {272, 126, false, 70, 71, 0, 0, -1, "9", "4", "A4#94"},   // B row in a flat key
        {304, 135, false, 65, 65, -1, 3, 1, "9", "4", "F494"},    // a natural in G major
        {416, 136, false, 60, 60, 0, 0, 0, "0", "8", "0008"},     // a rest laid out from text
        {448, 172, false, 0, 0, 0, 0, 0, "0", "2", "0002"},       // a rest made on the staff
        {120, 60, true, 108, 108, 0, 0, 0, "C", "0", "C8C0"},
        {10224, 213, false, 21, 21, 0, 0, 0, "1", "F", "A01F"},
    };
    s.title = QStringLiteral("ワルツ 第1番");
    s.composer = QStringLiteral("作曲家/解説 (1890)");
    // Group 17, tempo step 15, key 14 and time 8 are the highest values allowed, so a limit set
    // one too low would report a problem here.
    s.group = 17;
    s.instrument = 9;
    s.tempoStep = 15;
    s.keyN = 14;
    s.timeN = 8;
    s.chordText = QStringLiteral("C Am7 Dm7 G7");

    const QByteArray bytes = scorefile::fileBytes(s);
    const ReadResult r = scorefile::readBytes(bytes);
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.value(0).describe()));
    QCOMPARE(r.score, s);
    // Written again, the same bytes.
    QCOMPARE(scorefile::fileBytes(r.score), bytes);
}

void TestScoreFileCodec::damagedSettings_data()
{
    // The leading ";" of each value ends the cell field, so the string can be put directly after
    // the records.
    QTest::addColumn<QString>("settings");   // fields 2.. of the line, after the two cells
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("instrument");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("keyN");
    QTest::addColumn<int>("timeN");
    QTest::addColumn<QString>("chordText");
    QTest::addColumn<Problem::Kind>("kind");
    QTest::addColumn<QString>("field");

    QTest::newRow("key 15") << ";t;c;2;3;9;15;1;C" << 2 << 3 << 9 << 0 << 1 << "C"
                            << Problem::OutOfRange << "key";
    QTest::newRow("key -1") << ";t;c;2;3;9;-1;1;C" << 2 << 3 << 9 << 0 << 1 << "C"
                            << Problem::OutOfRange << "key";
    QTest::newRow("time 9") << ";t;c;2;3;9;4;9;C" << 2 << 3 << 9 << 4 << 0 << "C"
                            << Problem::OutOfRange << "time";
    // A tempo outside 0 to 15 falls back to 7, the start-up step, whereas the other settings fall
    // back to 0.
    QTest::newRow("tempo 16") << ";t;c;2;3;16;4;1;C" << 2 << 3 << 7 << 4 << 1 << "C"
                              << Problem::OutOfRange << "tempo";
    // Text without any leading digits reads as 0, and 0 is a valid tempo step, so the fallback to
    // 7 does not apply. The kind reported is BadNumber and not OutOfRange.
    QTest::newRow("tempo not a number") << ";t;c;2;3;fast;4;1;C" << 2 << 3 << 0 << 4 << 1
                                        << "C" << Problem::BadNumber << "tempo";
    QTest::newRow("group 16 is the separator") << ";t;c;16;3;9;4;1;C" << 0 << 3 << 9 << 4 << 1
                                               << "C" << Problem::OutOfRange << "group";
    QTest::newRow("group 18") << ";t;c;18;3;9;4;1;C" << 0 << 3 << 9 << 4 << 1 << "C"
                              << Problem::OutOfRange << "group";
    QTest::newRow("instrument 500") << ";t;c;2;500;9;4;1;C" << 2 << 0 << 9 << 4 << 1 << "C"
                                    << Problem::OutOfRange << "instrument";
    // Twenty digits do not fit an integer, yet the field is made of digits only, so it must be
    // reported as out of range and not as a bad number.
    QTest::newRow("huge key") << ";t;c;2;3;9;99999999999999999999;1;C" << 2 << 3 << 9 << 0 << 1
                              << "C" << Problem::OutOfRange << "key";
    // The leading digits still count: "4x" gives key 4, and the problem only records that the
    // field was not purely a number.
    QTest::newRow("number with trailing text") << ";t;c;2;3;9;4x;1;C" << 2 << 3 << 9 << 4 << 1
                                               << "C" << Problem::BadNumber << "key";
    // Fields past the ninth are ignored.
    QTest::newRow("ten fields") << ";t;c;2;3;9;4;1;C;extra" << 2 << 3 << 9 << 4 << 1 << "C"
                                << Problem::FieldCount << "fields";
    // Cut off in the tempo field: what is missing reads as empty or 0.
    QTest::newRow("truncated") << ";t;c;2;3;1" << 2 << 3 << 1 << 0 << 0 << ""
                               << Problem::FieldCount << "fields";
    // Carriage returns are removed wherever they stand; a line feed stays in the chord text.
    QTest::newRow("carriage returns") << ";t;c;\r2;3;9\r;4;1;C\r\n" << 2 << 3 << 9 << 4 << 1
                                      << "C\n" << Problem::FieldCount << "";
}

void TestScoreFileCodec::damagedSettings()
{
    QFETCH(QString, settings);
    QFETCH(int, group);
    QFETCH(int, instrument);
    QFETCH(int, tempo);
    QFETCH(int, keyN);
    QFETCH(int, timeN);
    QFETCH(QString, chordText);
    QFETCH(Problem::Kind, kind);
    QFETCH(QString, field);

    const QString cells = QStringLiteral("128,144,0,60,60,0,0,0,9,8,C498 160,141,0,62,62,0,0,0,9,8,D498 ");
    // readText takes text that is already decoded, so these rows test the parsing alone. Rows
    // about encoding go through readBytes.
    const ReadResult r = scorefile::readText(cells + settings);
    QVERIFY(r.recognised);
    QCOMPARE(r.score.cells, twoCellScore().cells);   // the rest of the file still loads
    QCOMPARE(r.score.title, QStringLiteral("t"));
    QCOMPARE(r.score.composer, QStringLiteral("c"));
    QCOMPARE(r.score.group, group);
    QCOMPARE(r.score.instrument, instrument);
    QCOMPARE(r.score.tempoStep, tempo);
    QCOMPARE(r.score.keyN, keyN);
    QCOMPARE(r.score.timeN, timeN);
    QCOMPARE(r.score.chordText, chordText);
    // An empty field name means that no problem may be reported at all. The kind in such a row is
    // only a filler, because the column needs a value.
    if (field.isEmpty())
        QVERIFY(r.problems.isEmpty());
    else
        QVERIFY(r.hasProblem(kind, field));
}

void TestScoreFileCodec::damagedRecords_data()
{
    QTest::addColumn<QString>("cellPart");
    QTest::addColumn<int>("cells");     // records loaded
    QTest::addColumn<int>("badRecord"); // the record reported as skipped; 0 none
    QTest::addColumn<int>("firstLeft");

    const QString c4 = QStringLiteral("128,144,0,60,60,0,0,0,9,8,C498");
    const QString d4 = QStringLiteral("160,141,0,62,62,0,0,0,9,8,D498");
    QTest::newRow("cut inside the second record") << c4 + " 160,14" << 1 << 2 << 128;
    // A record that cannot be read is skipped and reading goes on at the next blank. Skipped
    // records still count in the numbering, which starts at 1, so "hello" is record 2.
    QTest::newRow("a word of garbage") << c4 + " hello " + d4 + " " << 2 << 2 << 128;
    QTest::newRow("garbage position fields") << c4 + " x,y,0,62,62,0,0,0,9,8,D498 " << 1 << 2 << 128;
    // The second blank closes an empty record, which is reported as record 2. The D4 after it is
    // still loaded.
    QTest::newRow("two blanks in a row") << c4 + "  " + d4 + " " << 2 << 2 << 128;
    // Eleven empty fields are the right number, but without a position the record is dropped and
    // not filled with defaults. The D4 that follows has no blank after it, because the ";" also
    // ends a record.
    QTest::newRow("a record of empty fields") << QStringLiteral(",,,,,,,,,, ") + d4 << 1 << 1 << 160;
    QTest::newRow("twelve fields: the last is ignored") << c4 + ",extra " << 1 << 0 << 128;
    // The returns are removed before the text is split, so "12\r8" reads as 128 and "C4\r98" as
    // "C498".
    QTest::newRow("carriage returns inside") << QStringLiteral("12\r8,144,0,60,60,0,0,0,9,8,C4\r98 ")
                                             << 1 << 0 << 128;
    // The mark must go before the first number is parsed; otherwise it would be part of the first
    // left value and 128 could not be read.
    QTest::newRow("leading byte order mark") << QChar(0xFEFF) + c4 + " " << 1 << 0 << 128;
}

void TestScoreFileCodec::damagedRecords()
{
    QFETCH(QString, cellPart);
    QFETCH(int, cells);
    QFETCH(int, badRecord);
    QFETCH(int, firstLeft);

    const ReadResult r = scorefile::readText(cellPart + QStringLiteral(";t;c;0;0;7;0;0;"));
    QVERIFY(r.recognised);
    QCOMPARE(r.score.cells.size(), cells);
    QCOMPARE(r.score.title, QStringLiteral("t"));
    for (const CellRecord &c : r.score.cells)
        checkCellInRange(c);
    bool reported = false;
    for (const Problem &p : r.problems)
        reported = reported || (p.kind == Problem::BadRecord && p.record == badRecord);
    // The problems are matched by kind and record number, so other reports in the same row, such
    // as one for a surplus field, do not affect the result.
    QCOMPARE(reported, badRecord != 0);
    QCOMPARE(r.score.cells.first().left, firstLeft);
}

void TestScoreFileCodec::damagedCellValues_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("field");   // the value reported as mended
    QTest::addColumn<QString>("expected"); // the record as the reader mends it, written again

    // Each row is the C4 eighth of the example with one value spoilt.
    QTest::newRow("velocity digit X") << "128,144,0,60,60,0,0,0,X,8,C498" << "ve"
                                      << "128,144,0,60,60,0,0,0,9,8,C498";
    // A missing duration digit becomes 4 and a bad velocity digit becomes 9. Because the token
    // ends with both digits, it is rewritten as well, here from "C498" to "C494".
    QTest::newRow("empty duration digit") << "128,144,0,60,60,0,0,0,9,,C498" << "dr"
                                          << "128,144,0,60,60,0,0,0,9,4,C494";
    QTest::newRow("lower-case digits are taken")
        << "128,144,0,60,60,0,0,0,a,f,C4af" << "" << "128,144,0,60,60,0,0,0,A,F,C4AF";
    QTest::newRow("sf 5") << "128,144,0,60,60,5,0,0,9,8,C498" << "sf"
                          << "128,144,0,60,60,0,0,0,9,8,C498";
    QTest::newRow("sib 9") << "128,144,0,60,60,0,9,0,9,8,C498" << "sib"
                           << "128,144,0,60,60,0,0,0,9,8,C498";
    QTest::newRow("ks -3") << "128,144,0,60,60,0,0,-3,9,8,C498" << "ks"
                           << "128,144,0,60,60,0,0,0,9,8,C498";
    // nline names a staff row, which is always a white key, so the black key 61 becomes 60. The
    // sounding key stays 61 and the token stays "C4#98".
    QTest::newRow("nline on a black key takes the row's key")
        << "128,144,0,61,61,0,0,0,9,8,C4#98" << "nline" << "128,144,0,61,60,0,0,0,9,8,C4#98";
    // The sounding key is kept as the file holds it; only one no token can name is replaced.
    QTest::newRow("noteNo that does not follow the row is kept")
        << "128,144,0,99,60,0,0,0,9,8,C498" << "" << "128,144,0,99,60,0,0,0,9,8,C498";
    QTest::newRow("a rest made on the piano keeps key 0 on row key 60")
        << "416,136,0,0,60,0,0,0,0,8,0008" << "" << "416,136,0,0,60,0,0,0,0,8,0008";
    QTest::newRow("a rest laid by a pattern keeps the key it was laid for")
        << "416,136,0,64,0,0,0,0,0,8,E408" << "" << "416,136,0,64,0,0,0,0,0,8,E408";
    QTest::newRow("noteNo past C8") << "128,144,0,109,60,0,0,0,9,8,C498" << "noteNo"
                                    << "128,144,0,60,60,0,0,0,9,8,C498";
    QTest::newRow("negative noteNo") << "128,144,0,-1,60,0,0,0,9,8,C498" << "noteNo"
                                     << "128,144,0,60,60,0,0,0,9,8,C498";
    // A sounding key that can't be used is rebuilt from the row key plus sf: 62 + 1 gives 63,
    // which agrees with the token "D4#98".
    QTest::newRow("noteNo that is no number") << "128,144,0,x,62,1,1,0,9,8,D4#98" << "noteNo"
                                              << "128,144,0,63,62,1,1,0,9,8,D4#98";
    QTest::newRow("position 7 shows the u set") << "128,144,7,60,60,0,0,0,9,8,C498" << "position"
                                                << "128,144,1,60,60,0,0,0,9,8,C498";
    QTest::newRow("garbage token is spelt afresh") << "128,144,0,60,60,0,0,0,9,8,ZZZ" << "note"
                                                   << "128,144,0,60,60,0,0,0,9,8,C498";
    QTest::newRow("token of other digits") << "128,144,0,60,60,0,0,0,9,8,C412" << "note"
                                           << "128,144,0,60,60,0,0,0,9,8,C498";
    // The spelling follows the row and sf, not the sounding key alone. Key 63 on row 64 with sf -1
    // becomes "E4b98", and not the D sharp that sounds the same.
    QTest::newRow("flat spelt afresh with flats") << "192,138,0,63,64,-1,2,0,9,8,??" << "note"
                                                  << "192,138,0,63,64,-1,2,0,9,8,E4b98";
    QTest::newRow("row below the staff") << "128,500,0,60,60,0,0,0,9,8,C498" << "top"
                                         << "128,213,0,60,60,0,0,0,9,8,C498";
    QTest::newRow("rests stacked below the staff keep their place")
        << "416,316,0,0,0,0,0,0,0,8,0008" << "" << "416,316,0,0,0,0,0,0,0,8,0008";
    // A rest has its own lower limit, so it is clamped to 147669 where a note would stop at 213.
    QTest::newRow("a rest beyond any stack") << "416,999999,0,0,0,0,0,0,0,8,0008" << "top"
                                             << "416,147669,0,0,0,0,0,0,0,8,0008";
    QTest::newRow("x left of the window") << "-5,144,0,60,60,0,0,0,9,8,C498" << "left"
                                          << "0,144,0,60,60,0,0,0,9,8,C498";
    QTest::newRow("x far beyond the score") << "2147483647,144,0,60,60,0,0,0,9,8,C498" << "left"
                                            << "10584,144,0,60,60,0,0,0,9,8,C498";
    // Row 108 with a sharp would sound 109, past the highest key 108. The accidental is therefore
    // dropped: sf and sib become 0 and the sounding key becomes 108.
    QTest::newRow("C8 with a sharp stays nameable") << "128,60,0,109,108,1,1,0,9,8,C898" << "sf"
                                                    << "128,60,0,108,108,0,0,0,9,8,C898";
    QTest::newRow("the rest of a text-built score keeps its token")
        << "416,136,0,60,60,0,0,0,0,8,0008" << "" << "416,136,0,60,60,0,0,0,0,8,0008";
}

void TestScoreFileCodec::damagedCellValues()
{
    QFETCH(QString, record);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    const ReadResult r = scorefile::readText(record + QStringLiteral(" ;t;c;0;0;7;0;0;"));
    QCOMPARE(r.score.cells.size(), 1);
    checkCellInRange(r.score.cells.first());
    // Writing the mended cells again compares the whole record at once, so a mend that disturbs a
    // neighbouring value fails too. The added blank is the one the writer puts after each record.
    QCOMPARE(scorefile::cellsText(r.score.cells), expected + u' ');
    if (field.isEmpty())
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.value(0).describe()));
    else
        QVERIFY(r.hasProblem(Problem::BadCellValue, field));
}

void TestScoreFileCodec::notAScore_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<int>("cells");

    QTest::newRow("empty file") << QByteArray() << false << 0;
    QTest::newRow("plain prose") << QByteArray("hello world\n") << false << 0;
    // The length is given because the data starts with a zero byte; without it the constructor
    // would stop there and the row would repeat the empty file.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe,;\x01", 6) << false << 0;
    // A file cut inside its cell part still holds the cells before the cut.
    QTest::newRow("cut before the title") << QByteArray("128,144,0,60,60,0,0,0,9,8,C498 160,141")
                                          << true << 1;
    // There are no cells to go by, but the five number fields are well formed, and that is enough
    // for the line to count as a score.
    QTest::newRow("empty score") << QByteArray(";;;0;0;7;0;0;\r") << true << 0;
    // Nine fields, but none whose form can be checked: the texts take anything.
    QTest::newRow("nine fields of prose") << QByteArray("Dear;friend;how;are;you;I;am;fine;x\r")
                                          << false << 0;
}

void TestScoreFileCodec::notAScore()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);
    QFETCH(int, cells);
    const ReadResult r = scorefile::readBytes(bytes);
    QCOMPARE(r.recognised, recognised);
    QCOMPARE(r.score.cells.size(), cells);
    checkSettingsInRange(r.score);
}

// The three texts that bytes not in UTF-8 spoil, or that are longer than their fields hold:
// read, and the field named.
void TestScoreFileCodec::textsNotReadWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");          // of each of the three texts
    QTest::addColumn<QString>("problem");    // the one line reported; empty: none
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("composer");
    QTest::addColumn<QString>("chord");

    const QByteArray sjis = QByteArray::fromHex("838f838b8363");   // "ワルツ" in Shift_JIS
    // The expected text is made with Qt's own decoder, so the row doesn't depend on how many
    // replacement characters Qt puts in for a run of invalid bytes.
    const QString marks = QString::fromUtf8(sjis);
    QTest::newRow("Shift_JIS composer") << ";t;" + sjis + ";0;0;7;0;0;C" << 100
                                        << QStringLiteral("作曲家/解説に UTF-8 として読めない文字があります（� で表示しています）")
                                        << "t" << marks << "C";
    QTest::newRow("Shift_JIS chord text") << ";t;c;0;0;7;0;0;" + sjis + '\r' << 100
                                          << QStringLiteral("コードに UTF-8 として読めない文字があります（� で表示しています）")
                                          << "t" << "c" << marks;
    // A lead byte cut off by the separator spoils its own field only.
    QTest::newRow("lead byte before a separator") << QByteArray(";t\xe3;c;0;0;7;0;0;C") << 100
                                                  << QStringLiteral("曲名に UTF-8 として読めない文字があります（� で表示しています）")
                                                  << QStringLiteral("t\uFFFD") << "c" << "C";
    // The three bytes are the valid UTF-8 form of U+FFFD, so finding that character in the decoded
    // text does not prove that the bytes were invalid.
    QTest::newRow("U+FFFD the file holds is no fault") << QByteArray(";t\xef\xbf\xbd;c;0;0;7;0;0;C") << 100
                                                       << QString() << QStringLiteral("t\uFFFD") << "c" << "C";
    QTest::newRow("composer too long") << QByteArray(";t;abcdefg;0;0;7;0;0;C") << 5
                                       << QStringLiteral("作曲家/解説が長すぎるため、最初の 5 文字だけを読み込みました")
                                       << "t" << "abcde" << "C";
    QTest::newRow("chord text too long") << QByteArray(";t;c;0;0;7;0;0;C G Am F") << 5
                                         << QStringLiteral("コードが長すぎるため、最初の 5 文字だけを読み込みました")
                                         << "t" << "c" << "C G A";
    // The last character takes two UTF-16 units, so the title is 4 units long. Cutting at 3 would
    // leave half a pair, so the cut moves back to 2, and the message names 2 and not the limit.
    QTest::newRow("cut before a surrogate pair, not inside it")
        << QByteArray(";ab\xf0\x9f\x8e\xb5;c;0;0;7;0;0;C") << 3
        << QStringLiteral("曲名が長すぎるため、最初の 2 文字だけを読み込みました") << "ab" << "c" << "C";
    // The limit is inclusive: 3 characters in a field that holds 3 are neither cut nor reported.
    QTest::newRow("as long as the field") << QByteArray(";abc;c;0;0;7;0;0;C") << 3 << QString()
                                          << "abc" << "c" << "C";
}

void TestScoreFileCodec::textsNotReadWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(QString, problem);
    QFETCH(QString, title);
    QFETCH(QString, composer);
    QFETCH(QString, chord);
    const ReadResult r = scorefile::readBytes(bytes, scorefile::TextLimits{limit, limit, limit});
    QVERIFY(r.recognised);
    QCOMPARE(r.score.title, title);
    QCOMPARE(r.score.composer, composer);
    QCOMPARE(r.score.chordText, chord);
    QStringList lines;
    for (const Problem &p : r.problems)
        lines << p.describe();
    // Comparing the full list of messages also proves that a spoilt or shortened text gives
    // exactly one report and that the other fields give none.
    QCOMPARE(lines, problem.isEmpty() ? QStringList() : QStringList{problem});
}

void TestScoreFileCodec::tooManyCells()
{
    QString cells;
    // Five records more than the limit. The surplus must be dropped and reported while the
    // settings after the cells are still read, which the title check shows.
    for (int i = 0; i < scorefile::kMaxCells + 5; ++i)
        cells += QStringLiteral("128,144,0,60,60,0,0,0,9,8,C498 ");
    const ReadResult r = scorefile::readText(cells + QStringLiteral(";t;c;0;0;7;0;0;"));
    QCOMPARE(r.score.cells.size(), scorefile::kMaxCells);
    QVERIFY(r.hasProblem(Problem::TooManyCells));
    QCOMPARE(r.score.title, QStringLiteral("t"));
}

void TestScoreFileCodec::problemsAreBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");   // every problem found
    QTest::addColumn<Problem::Kind>("first");
    QTest::addColumn<Problem::Kind>("last");   // of those kept

    // 200,000 one-field records and no settings: each record is a problem.
    QTest::newRow("many bad records") << QStringLiteral("1 ").repeated(200000) << qsizetype(200001)
                                      << Problem::FieldCount << Problem::BadRecord;
    // One record of 300,000 fields: too many fields, and no position in the first two.
    QTest::newRow("one huge record") << QStringLiteral(",").repeated(300000) + QStringLiteral(";t;c;0;0;7;0;0;")
                                     << qsizetype(2) << Problem::BadCellValue << Problem::BadRecord;
    // 300,000 fields: the count is wrong and the five number fields are empty.
    QTest::newRow("many fields") << QStringLiteral(";").repeated(300000) << qsizetype(6)
                                 << Problem::FieldCount << Problem::BadNumber;
}

void TestScoreFileCodec::problemsAreBounded()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(Problem::Kind, first);
    QFETCH(Problem::Kind, last);
    const ReadResult r = scorefile::readText(text);
    // problemCount goes on counting after the list is full, while problems keeps only the first
    // kMaxProblems. That bounds the memory used for a badly damaged file without hiding how much
    // was wrong.
    QCOMPARE(r.problemCount, count);
    QCOMPARE(r.problems.size(), qMin<qsizetype>(count, scorefile::kMaxProblems));
    QCOMPARE(r.problems.first().kind, first);
    QCOMPARE(r.problems.last().kind, last);
    // What a problem quotes of the file is cut short.
    for (const Problem &p : r.problems)
        QVERIFY(p.found.size() <= 41);
}

void TestScoreFileCodec::randomDamageNeverLeavesTheRanges()
{
    // Bytes of a good file overwritten, dropped or cut at random: whatever is read stays in
    // its range.
    Score s = twoCellScore();
    s.cells.append({192, 138, false, 63, 64, -1, 2, 0, "9", "8", "E4b98"});
    s.cells.append({416, 136, false, 0, 0, 0, 0, 0, "0", "8", "0008"});
    s.keyN = 9;
    s.timeN = 5;
    const QByteArray good = scorefile::fileBytes(s);
    const QByteArray alphabet("0123456789,; -\r\nAbF#x");
    // The fixed seed makes each run produce the same damage, so a failing round can be repeated.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = good;
        const int edits = 1 + int(rng.bounded(6));
        // The edits build on one another, and a cut at position 0 leaves nothing. The loop then
        // ends, because there is no index left to draw.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(rng.bounded(bytes.size()));
            switch (rng.bounded(3)) {
            case 0: bytes[at] = alphabet.at(int(rng.bounded(alphabet.size()))); break;
            case 1: bytes.remove(at, 1); break;
            default: bytes.truncate(at); break;
            }
        }
        // Neither recognised nor the problem list is checked, since random damage may leave a
        // readable score or none. Only the ranges are promised for both.
        const ReadResult r = scorefile::readBytes(bytes);
        checkSettingsInRange(r.score);
        for (const CellRecord &c : r.score.cells)
            checkCellInRange(c);
        // The helpers return only from themselves when a check fails, so without this test the
        // loop would run on and the bytes that caused the failure would not be printed.
        if (QTest::currentTestFailed()) {
            qWarning() << "damaged file:" << bytes;
            return;
        }
    }
}

void TestScoreFileCodec::signaturePictures_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("keyPicture");
    QTest::addColumn<QString>("timePicture");
    QTest::addColumn<QString>("staff");

    QTest::newRow("0") << 0 << "S0" << "T4" << "Sheet1";
    QTest::newRow("1") << 1 << "S1" << "T7" << "Sheet2";
    QTest::newRow("2") << 2 << "S2" << "T3" << "Sheet2";
    QTest::newRow("4") << 4 << "S4" << "T1" << "Sheet1";
    QTest::newRow("5") << 5 << "S5" << "T9" << "Sheet2";
    QTest::newRow("7") << 7 << "S7" << "T6" << "Sheet2";
    // Keys 1 to 7 use the "S" pictures and 8 to 14 the "F" pictures, numbered from 1 again: 8
    // gives F1 and 14 gives F7.
    QTest::newRow("8") << 8 << "F1" << "T8" << "Sheet2";
    // The same n is given to all three functions, though their ranges differ. 9 is still a key
    // signature but lies past the last time signature, 8, so the time and staff pictures are
    // empty.
    QTest::newRow("9") << 9 << "F2" << "" << "";
    QTest::newRow("14") << 14 << "F7" << "" << "";
    QTest::newRow("15") << 15 << "" << "" << "";
    QTest::newRow("-1") << -1 << "" << "" << "";
}

void TestScoreFileCodec::signaturePictures()
{
    QFETCH(int, n);
    QFETCH(QString, keyPicture);
    QFETCH(QString, timePicture);
    QFETCH(QString, staff);
    QCOMPARE(scorefile::keySignaturePicture(n), keyPicture);
    QCOMPARE(scorefile::timeSignaturePicture(n), timePicture);
    QCOMPARE(scorefile::staffPicture(n), staff);
}

// Supplies a main() that creates no application object, which is enough for code that works on
// text and bytes. The .moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_APPLESS_MAIN(TestScoreFileCodec)
#include "test_scorefile_codec.moc"
