// The score's rules without widgets: names, tables, rows, placement, the cell menu and the
// layout of a TokenString.

#include "score/cell_menu.h"
#include "score/drop.h"
#include "score/fields.h"
#include "score/note_tables.h"
#include "score/rebuild.h"
#include "score/staff.h"
#include "score/tokens.h"

#include <QtTest>

using namespace score;

// Pins down the score's rules as plain functions and small state objects, so they can be checked
// without a widget. Most checks are table driven: a data slot lists inputs with the expected
// results, and the slot of the same name runs once per row. The first groups cover name tables,
// token parts and staff geometry, which the later groups build on: dropping a cell, scanning for a
// free row, applying a menu item and rebuilding cells from text. Cells pass through CellState,
// where a sounding key is the natural key of the row plus the cell's own sign plus the key
// signature. Expected values are literal numbers, so a changed constant in the rules shows up as a
// failed row.
class TestScoreRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: before running nameTables it calls nameTables_data to fill
    // the table. Renaming one of a pair without the other breaks that link, and the test then
    // fetches from columns that do not exist.
    void nameTables_data();
    void nameTables();
    void notePitAndNoteNot_data();
    void notePitAndNoteNot();
    void signs_data();
    void signs();
    void velocity_data();
    void velocity();
    void duration_data();
    void duration();
    void noteStr_data();
    void noteStr();
    void windowNoteStrUsesFlatsForFiveRoots();
    void tokenParts();
    void noteLine_data();
    void noteLine();
    void staffRulesAtExtremeIntegers_data();
    void staffRulesAtExtremeIntegers();
    void keepKeyInRangeAtExtremeIntegers_data();
    void keepKeyInRangeAtExtremeIntegers();
    void notePosition_data();
    void notePosition();
    void naturalKeysRoundTrip();
    void whiteKeyAtRow_data();
    void whiteKeyAtRow();
    void keySignature_data();
    void keySignature();
    void pictureRule_data();
    void pictureRule();
    void dropPlace_data();
    void dropPlace();
    void overlapScan_data();
    void overlapScan();
    void dropPitch_data();
    void dropPitch();
    void menuTexts();
    void menuChecks_data();
    void menuChecks();
    void menuActions_data();
    void menuActions();
    void restWithoutARowTakesTheRowItStandsOn_data();
    void restWithoutARowTakesTheRowItStandsOn();
    void rebuildNineTokens();
    void rebuildOneToken_data();
    void rebuildOneToken();
    void rebuildLayout_data();
    void rebuildLayout();
    void rebuildEmptyFields();
    void joinByPlace();
};

// ---- names and tables

void TestScoreRules::nameTables_data()
{
    // Keys 1 to 11 carry a minus sign in front instead of an octave digit, and octave 0 starts at
    // key 12. White keys have the same name in both columns; a black key is named from the white
    // key below it with # or from the one above it with b.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("sharp");
    QTest::addColumn<QString>("flat");
    QTest::newRow("0") << 0 << "00" << "00";
    QTest::newRow("1") << 1 << "-C#" << "-Db";
    QTest::newRow("11") << 11 << "-B" << "-B";
    QTest::newRow("12") << 12 << "C0" << "C0";
    QTest::newRow("13") << 13 << "C0#" << "D0b";
    QTest::newRow("21") << 21 << "A0" << "A0";
    QTest::newRow("22") << 22 << "A0#" << "B0b";
    QTest::newRow("60") << 60 << "C4" << "C4";
    QTest::newRow("61") << 61 << "C4#" << "D4b";
    QTest::newRow("70") << 70 << "A4#" << "B4b";
    QTest::newRow("107") << 107 << "B7" << "B7";
    QTest::newRow("108") << 108 << "C8" << "C8";
}

void TestScoreRules::nameTables()
{
    // QFETCH looks the column up by name and needs the exact type given to addColumn, so a column
    // and its fetch have to be changed together.
    QFETCH(int, key);
    QFETCH(QString, sharp);
    QFETCH(QString, flat);
    // 109 names give one entry for each key from 0 to 108, since the key is the index. A lost or
    // extra comma would shift the names that follow it.
    QCOMPARE(fieldCount(QString::fromLatin1(tables::kSharpNames), u','), 109);
    QCOMPARE(fieldCount(QString::fromLatin1(tables::kFlatNames), u','), 109);
    // The score:: prefix is needed because this class has a slot called noteStr, which hides the
    // free function of that name inside member functions. The same holds for noteLine,
    // notePosition, whiteKeyAtRow, dropPlace, dropPitch and joinByPlace.
    QCOMPARE(score::noteStr(key, false), sharp);
    QCOMPARE(score::noteStr(key, true), flat);
}

void TestScoreRules::notePitAndNoteNot_data()
{
    // The two lookups differ in two ways: notePit finds sharp names but returns 0 for flats, while
    // noteNot finds both spellings, and "00" gives 60 from notePit but 0 from noteNot. For both, 0
    // also stands for a name that was not found.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pit");
    QTest::addColumn<int>("cellKey");
    QTest::newRow("00") << "00" << 60 << 0;
    QTest::newRow("D4b") << "D4b" << 0 << 61;
    QTest::newRow("C4#") << "C4#" << 61 << 61;
    QTest::newRow("A0") << "A0" << 21 << 21;
    QTest::newRow("A0#") << "A0#" << 22 << 22;
    QTest::newRow("B0b") << "B0b" << 0 << 22;
    QTest::newRow("D1b") << "D1b" << 0 << 25;
    QTest::newRow("B7b") << "B7b" << 0 << 106;
    QTest::newRow("C4") << "C4" << 60 << 60;
    QTest::newRow("C8") << "C8" << 108 << 108;
    // G0 would be key 19, under the lowest accepted key 21, so a well-formed name still gives 0
    // here.
    QTest::newRow("G0 below A0") << "G0" << 0 << 0;
    QTest::newRow("-C#") << "-C#" << 0 << 0;
    // C8# would be key 109, one past the last table entry, so there is nothing to find.
    QTest::newRow("C8#") << "C8#" << 0 << 0;
    // Names are matched whole: neither a leading blank nor a trailing letter is trimmed away.
    QTest::newRow("padded") << " C4" << 0 << 0;
    QTest::newRow("trailing") << "C4x" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
}

void TestScoreRules::notePitAndNoteNot()
{
    QFETCH(QString, name);
    QFETCH(int, pit);
    QFETCH(int, cellKey);
    QCOMPARE(notePit(name), pit);
    QCOMPARE(noteNot(name), cellKey);
}

void TestScoreRules::signs_data()
{
    // sf is the shift in semitones, and sib is the index of the sign in the accidental menu: 0 for
    // none, 1 for #, 2 for b. A flat is therefore -1 in one and 2 in the other.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sf");
    QTest::addColumn<int>("sib");
    QTest::newRow("00") << "00" << 0 << 0;
    QTest::newRow("E4b") << "E4b" << -1 << 2;
    QTest::newRow("F4#") << "F4#" << 1 << 1;
    QTest::newRow("C4") << "C4" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
}

void TestScoreRules::signs()
{
    QFETCH(QString, name);
    QFETCH(int, sf);
    QFETCH(int, sib);
    QCOMPARE(noteSf(name), sf);
    QCOMPARE(noteSib(name), sib);
}

void TestScoreRules::velocity_data()
{
    // The velocity is one hexadecimal digit that selects a table entry. The steps are not even, so
    // the value can't be computed from the digit: 9 gives 75 and A gives 85, but F gives 127.
    QTest::addColumn<QString>("digit");
    QTest::addColumn<int>("velocity");
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 5;
    QTest::newRow("9") << "9" << 75;
    QTest::newRow("A") << "A" << 85;
    QTest::newRow("F") << "F" << 127;
    // "10" is sixteen in hexadecimal, one past the last entry F, and yields 0 instead of reading
    // beyond the table.
    QTest::newRow("sixteen has no entry") << "10" << 0;
    QTest::newRow("empty reads as 0") << "" << 0;
    QTest::newRow("not a digit") << "G" << 0;
}

void TestScoreRules::velocity()
{
    QFETCH(QString, digit);
    QFETCH(int, velocity);
    QCOMPARE(noteVel(digit), velocity);
}

void TestScoreRules::duration_data()
{
    // d scales the base length of the digit, and the fraction of a microsecond is cut off, not
    // rounded.
    QTest::addColumn<QString>("digit");
    QTest::addColumn<float>("d");
    QTest::addColumn<int>("micros");
    QTest::newRow("quarter at 1") << "4" << 1.0f << 480000;
    // 0.9f is stored slightly below 0.9, so 480000 times it is about 431999.99, and cutting gives
    // 431999. Rounding, or multiplying in float precision, would give 432000 and fail here; 1.4f
    // behaves the same way.
    QTest::newRow("quarter at 0.9") << "4" << 0.9f << 431999;
    QTest::newRow("quarter at 1.4") << "4" << 1.4f << 671999;
    // 1.5, 1.25 and 0.75 are exact in binary, so these products come out whole.
    QTest::newRow("quarter at 1.5") << "4" << 1.5f << 720000;
    QTest::newRow("quarter at 1.25") << "4" << 1.25f << 600000;
    QTest::newRow("quarter at 0.75") << "4" << 0.75f << 360000;
    // A whole note lasts 1920000, and 1920000 / 64 = 30000.
    QTest::newRow("sixty-fourth at 1") << "F" << 1.0f << 30000;
    QTest::newRow("whole at 1") << "0" << 1.0f << 1920000;
    QTest::newRow("empty is a whole") << "" << 1.0f << 1920000;
    // 0.6f is stored slightly above 0.6, so here the cut lands on the round number.
    QTest::newRow("eighth triplet at 0.6, held a little above") << "C" << 0.6f << 48000;
    QTest::newRow("sixteen has no entry") << "10" << 1.0f << 0;
}

void TestScoreRules::duration()
{
    QFETCH(QString, digit);
    QFETCH(float, d);
    QFETCH(int, micros);
    QCOMPARE(noteDur(digit, d), micros);
}

void TestScoreRules::noteStr_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("flats");
    QTest::addColumn<QString>("name");
    QTest::newRow("63 sharp") << 63 << false << "D4#";
    QTest::newRow("63 flat") << 63 << true << "E4b";
    QTest::newRow("60") << 60 << true << "C4";
    QTest::newRow("0") << 0 << false << "00";
    QTest::newRow("1 sharp") << 1 << false << "-C#";
    QTest::newRow("1 flat") << 1 << true << "-Db";
    // 108 is the last key with a name. One step outside either end gives an empty string, not the
    // nearest name.
    QTest::newRow("109 has none") << 109 << false << "";
    QTest::newRow("-1 has none") << -1 << false << "";
}

void TestScoreRules::noteStr()
{
    QFETCH(int, key);
    QFETCH(bool, flats);
    QFETCH(QString, name);
    QCOMPARE(score::noteStr(key, flats), name);
}

void TestScoreRules::windowNoteStrUsesFlatsForFiveRoots()
{
    for (int root = 0; root <= 16; ++root) {
        // Key 70 is a black key, so its spelling shows which table was used. These five root
        // indexes choose the flat names; the other twelve from 0 to 16 choose the sharp ones.
        const bool flat = root == 2 || root == 6 || root == 9 || root == 13 || root == 16;
        QCOMPARE(windowNoteStr(70, root), flat ? QStringLiteral("B4b") : QStringLiteral("A4#"));
    }
}

void TestScoreRules::tokenParts()
{
    // A token is read from its end: the last character is the duration, the one before it the
    // velocity, and what remains is the name. That lets the name be two or three characters long,
    // as in C4 and E4b.
    QCOMPARE(tokenName("E4b98"), QStringLiteral("E4b"));
    QCOMPARE(tokenVelocity("E4b98"), QStringLiteral("9"));
    QCOMPARE(tokenDuration("E4b98"), QStringLiteral("8"));
    QCOMPARE(tokenName("0008"), QStringLiteral("00"));
    QCOMPARE(tokenVelocity("0008"), QStringLiteral("0"));
    // Too short a token gives empty parts: "98" has both digits but no name, and "8" is taken as a
    // duration with no velocity before it.
    QCOMPARE(tokenName("98"), QString());
    QCOMPARE(tokenVelocity("8"), QString());
    QCOMPARE(tokenDuration(""), QString());
}

// ---- staff geometry

void TestScoreRules::staffRulesAtExtremeIntegers_data()
{
    // One table serves four functions with the same signature, int in and int out; the rule column
    // holds the key that picks the function.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    // Halves go away from zero; the result stays the nearest multiple inside the int range.
    QTest::newRow("snapLeft half up") << "snapLeft" << 4 << 8;
    QTest::newRow("snapLeft half down") << "snapLeft" << -4 << -8;
    QTest::newRow("snapLeft 3") << "snapLeft" << 3 << 0;
    // The nearest multiple of 8 to 2147483647 is 2147483648, which does not fit an int, so the
    // result is the multiple below it, 2147483640.
    QTest::newRow("snapLeft max") << "snapLeft" << INT_MAX << 2147483640;
    QTest::newRow("snapLeft max-3") << "snapLeft" << 2147483644 << 2147483640;
    // INT_MIN is itself a multiple of 8 and comes back unchanged.
    QTest::newRow("snapLeft min") << "snapLeft" << INT_MIN << INT_MIN;
    QTest::newRow("snapTop 2") << "snapTop" << 2 << 3;
    QTest::newRow("snapTop -2") << "snapTop" << -2 << -3;
    QTest::newRow("snapTop max") << "snapTop" << INT_MAX << 2147483646;
    // INT_MIN is not a multiple of 3: the nearest one, -2147483649, lies outside the int range, so
    // the result is the next one inside it.
    QTest::newRow("snapTop min") << "snapTop" << INT_MIN << -2147483646;
    // A row falls by 21 pixels for each 12 keys, so the exact row for INT_MAX lies far under
    // INT_MIN. The result stops at the limit of the type instead of wrapping to the other sign.
    QTest::newRow("noteLine max") << "noteLine" << INT_MAX << INT_MIN;
    QTest::newRow("noteLine min") << "noteLine" << INT_MIN << INT_MAX;
    // 0 means that no key belongs to the row, the same answer as for a row just off the staff.
    QTest::newRow("whiteKeyAtRow max") << "whiteKeyAtRow" << INT_MAX << 0;
    QTest::newRow("whiteKeyAtRow min") << "whiteKeyAtRow" << INT_MIN << 0;
}

void TestScoreRules::staffRulesAtExtremeIntegers()
{
    QFETCH(QString, rule);
    QFETCH(int, in);
    QFETCH(int, out);
    const QHash<QString, int (*)(int)> rules = {
        {"snapLeft", &score::snapLeft}, {"snapTop", &score::snapTop}, {"noteLine", &score::noteLine},
        {"whiteKeyAtRow", &score::whiteKeyAtRow}};
    // value() on a missing key would return a null function pointer, and the next line would call
    // through it. Checking first turns a misspelt rule name into a failed row.
    QVERIFY(rules.contains(rule));
    QCOMPARE(rules.value(rule)(in), out);
}

void TestScoreRules::keepKeyInRangeAtExtremeIntegers_data()
{
    QTest::addColumn<int>("nline");
    QTest::addColumn<int>("sf");
    QTest::addColumn<int>("ks");
    QTest::addColumn<int>("sfAfter");
    QTest::addColumn<int>("sibAfter");
    QTest::newRow("in range") << 60 << 1 << 0 << 1 << 7;        // untouched (sib as given)
    // 108 + 1 + 0 = 109 is over the top key 108, so sf becomes 108 - 108 - 0 = 0, and with no
    // shift left the sign becomes 0 too.
    QTest::newRow("one above the top") << 108 << 1 << 0 << 0 << 0;
    // The shift needed is 108 - INT_MAX - INT_MAX, which does not fit an int and stops at INT_MIN.
    // A negative shift that does not cancel ks is shown as a flat, sign 2.
    QTest::newRow("all max") << INT_MAX << INT_MAX << INT_MAX << INT_MIN << 2;
    QTest::newRow("all min") << INT_MIN << INT_MIN << INT_MIN << INT_MAX << 1;
    // The sum is tested with sf included, and the new sf replaces the old one: 108 - 2147483647 =
    // -2147483539.
    QTest::newRow("row max, flat") << INT_MAX << -1 << 0 << -2147483539 << 2;   // INT_MAX + sf = 108
}

void TestScoreRules::keepKeyInRangeAtExtremeIntegers()
{
    QFETCH(int, nline);
    QFETCH(int, sf);
    QFETCH(int, ks);
    QFETCH(int, sfAfter);
    QFETCH(int, sibAfter);
    // 7 is no real sign, so seeing it afterwards proves that sib was left alone when the key was
    // in range.
    int sib = 7;
    keepKeyInRange(nline, sf, sib, ks);
    QCOMPARE(sf, sfAfter);
    QCOMPARE(sib, sibAfter);
}

void TestScoreRules::noteLine_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    // Each white key up moves the row 3 pixels up, that is, to a smaller number: 60 is at 144 and
    // 62 at 141. A black key takes the row of the white key below it, so 61 is at 144 as well. Key
    // 0 still gets a row, 249, with no limit to the staff.
    const int rows[][2] = {{60, 144}, {62, 141}, {64, 138}, {65, 135}, {67, 132}, {69, 129},
                           {71, 126}, {72, 123}, {108, 60}, {21, 213}, {61, 144}, {0, 249}};
    for (const auto &r : rows)
        QTest::newRow(QByteArray::number(r[0])) << r[0] << r[1];
}

void TestScoreRules::noteLine()
{
    QFETCH(int, key);
    QFETCH(int, row);
    QCOMPARE(score::noteLine(key), row);
}

void TestScoreRules::notePosition_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    // Here a black key takes the row of the white key above it: 61 goes to 141 and 70 to 126,
    // unlike noteLine. Keys outside 21 to 108 give the bottom row 213, so 109 lands there and not
    // at the top.
    const int rows[][2] = {{60, 144}, {61, 141}, {83, 105}, {84, 102}, {85, 99}, {107, 63},
                           {106, 63}, {108, 60}, {21, 213}, {20, 213}, {19, 213}, {109, 213},
                           {0, 213}, {70, 126}, {59, 147}, {72, 123}};
    for (const auto &r : rows)
        QTest::newRow(QByteArray::number(r[0])) << r[0] << r[1];
}

void TestScoreRules::notePosition()
{
    QFETCH(int, key);
    QFETCH(int, row);
    QCOMPARE(score::notePosition(key), row);
}

void TestScoreRules::naturalKeysRoundTrip()
{
    int naturals = 0;
    for (int key = 21; key <= 108; ++key) {
        // Black keys are left out because the two row functions disagree on them, and a row can
        // only give back a white key.
        if (!isWhiteKey(key))
            continue;
        ++naturals;
        const int row = score::noteLine(key);
        QCOMPARE(score::notePosition(key), row);
        QCOMPARE(score::whiteKeyAtRow(row), key);
    }
    // The range 21 to 108 holds 52 white keys. The count guards against isWhiteKey rejecting keys,
    // which would let the loop pass without checking them.
    QCOMPARE(naturals, 52);
}

void TestScoreRules::whiteKeyAtRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::newRow("60") << 60 << 108;
    QTest::newRow("144") << 144 << 60;
    QTest::newRow("213") << 213 << 21;
    // 57 is one 3-pixel step above C8 at 60, and 216 is one step below A0 at 213, so both ends of
    // the range are tested at the first row outside.
    QTest::newRow("above the staff") << 57 << 0;
    QTest::newRow("below the staff") << 216 << 0;
}

void TestScoreRules::whiteKeyAtRow()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QCOMPARE(score::whiteKeyAtRow(row), key);
}

void TestScoreRules::keySignature_data()
{
    // altered lists remainders of the key divided by 12, with C as 0 and B as 11. Numbers 1 to 7
    // add sharps in the order F C G D A E B, and 8 to 14 add one to seven flats in the reverse
    // order. Number 9, for example, flattens B (11) and E (4).
    QTest::addColumn<int>("keyN");
    QTest::addColumn<QList<int>>("altered");
    QTest::addColumn<int>("ks");
    QTest::newRow("0") << 0 << QList<int>{} << 0;
    QTest::newRow("1") << 1 << QList<int>{5} << 1;
    QTest::newRow("2") << 2 << QList<int>{0, 5} << 1;
    QTest::newRow("3") << 3 << QList<int>{0, 5, 7} << 1;
    QTest::newRow("4") << 4 << QList<int>{0, 2, 5, 7} << 1;
    QTest::newRow("5") << 5 << QList<int>{0, 2, 5, 7, 9} << 1;
    QTest::newRow("6") << 6 << QList<int>{0, 2, 4, 5, 7, 9} << 1;
    QTest::newRow("7") << 7 << QList<int>{0, 2, 4, 5, 7, 9, 11} << 1;
    QTest::newRow("8") << 8 << QList<int>{11} << -1;
    QTest::newRow("9") << 9 << QList<int>{4, 11} << -1;
    QTest::newRow("10") << 10 << QList<int>{4, 9, 11} << -1;
    QTest::newRow("11") << 11 << QList<int>{2, 4, 9, 11} << -1;
    QTest::newRow("12") << 12 << QList<int>{2, 4, 7, 9, 11} << -1;
    QTest::newRow("13") << 13 << QList<int>{0, 2, 4, 7, 9, 11} << -1;
    QTest::newRow("14") << 14 << QList<int>{0, 2, 4, 5, 7, 9, 11} << -1;
    QTest::newRow("15 alters nothing") << 15 << QList<int>{} << 0;
    QTest::newRow("-1 alters nothing") << -1 << QList<int>{} << 0;
}

void TestScoreRules::keySignature()
{
    QFETCH(int, keyN);
    QFETCH(QList<int>, altered);
    QFETCH(int, ks);
    for (int nline = 21; nline <= 108; ++nline) {
        if (!isWhiteKey(nline))
            continue;
        // All octaves are checked, not just one: with keyN 1, keys 29, 41, 53 and the other Fs up
        // to 101 must each give 1, and the remaining white keys 0.
        const int expected = altered.contains(nline % 12) ? ks : 0;
        QCOMPARE(keySignatureAlteration(keyN, nline), expected);
    }
}

void TestScoreRules::pictureRule_data()
{
    QTest::addColumn<int>("b1");
    QTest::addColumn<int>("b2");
    QTest::addColumn<int>("b3");
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("upper");
    // The upper set applies at the top of the range and again in a band lower down. Each change is
    // tested from both sides, one 3-pixel row apart for placed and dropped cells but one pixel
    // apart for the menu, whose cells may stand off the rows. Row 147 shows why the bounds are not
    // interchangeable: it is lower for a placed cell and upper for a dropped one.
    const struct { PictureBounds b; int top; bool upper; } rows[] = {
        {kPlacedBounds, 105, true}, {kPlacedBounds, 108, false}, {kPlacedBounds, 147, false},
        {kPlacedBounds, 150, true}, {kPlacedBounds, 189, true}, {kPlacedBounds, 192, false},
        {kDropBounds, 102, true}, {kDropBounds, 105, false}, {kDropBounds, 144, false},
        {kDropBounds, 147, true}, {kDropBounds, 183, true}, {kDropBounds, 186, false},
        {kMenuBounds, 75, true}, {kMenuBounds, 76, false}, {kMenuBounds, 117, false},
        {kMenuBounds, 118, true}, {kMenuBounds, 159, true}, {kMenuBounds, 160, false},
    };
    for (const auto &r : rows)
        QTest::addRow("%d/%d/%d at %d", r.b.b1, r.b.b2, r.b.b3, r.top)
            << r.b.b1 << r.b.b2 << r.b.b3 << r.top << r.upper;
}

void TestScoreRules::pictureRule()
{
    QFETCH(int, b1);
    QFETCH(int, b2);
    QFETCH(int, b3);
    QFETCH(int, top);
    QFETCH(bool, upper);
    QCOMPARE(upperPictureSet(top, PictureBounds{b1, b2, b3}), upper);
}

// ---- the drop

void TestScoreRules::dropPlace_data()
{
    QTest::addColumn<QString>("ve");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("newLeft");
    QTest::addColumn<int>("newTop");
    QTest::addColumn<bool>("note");
    // 124 / 8 = 15.5, and the half goes up to 16, which gives 128. Rows snap to multiples of 3 in
    // the same way, so 145 falls back to 144 and 146 goes on to 147.
    QTest::newRow("124 snaps to 128") << "9" << 124 << 144 << 128 << 144 << true;
    QTest::newRow("116 snaps to 120") << "9" << 116 << 144 << 120 << 144 << true;
    QTest::newRow("half goes up") << "9" << 132 << 144 << 136 << 144 << true;
    QTest::newRow("row 145 snaps to 144") << "9" << 128 << 145 << 128 << 144 << true;
    QTest::newRow("row 146 snaps to 147") << "9" << 128 << 146 << 128 << 147 << true;
    // The result is held between 120 and 960 horizontally, and between 60 and 213 vertically for
    // notes.
    QTest::newRow("left limit") << "9" << 20 << 144 << 120 << 144 << true;
    QTest::newRow("right limit") << "9" << 1100 << 144 << 960 << 144 << true;
    QTest::newRow("968 is beyond the drop limit") << "9" << 968 << 144 << 960 << 144 << true;
    QTest::newRow("top limit") << "9" << 128 << 10 << 128 << 60 << true;
    QTest::newRow("bottom limit") << "9" << 128 << 300 << 128 << 213 << true;
    // These pairs repeat every 144 pixels, the width of four cells plus the extra gap that
    // tokenLeft leaves after them. The left column of a pair moves 8 pixels left and the right one
    // 8 pixels right, which keeps a cell out of the middle of the gap.
    const int nudges[][2] = {{248, 240}, {256, 264}, {392, 384}, {400, 408}, {536, 528},
                             {544, 552}, {680, 672}, {688, 696}, {824, 816}, {832, 840}};
    for (const auto &n : nudges)
        QTest::addRow("nudge %d", n[0]) << "9" << n[0] << 144 << n[1] << 144 << true;
    // Snapping has to come before the nudge: 252 / 8 = 31.5 goes up to 256, and only 256 is a
    // column that gets nudged to 264.
    QTest::newRow("252 snaps to 256 then nudges") << "9" << 252 << 144 << 264 << 144 << true;
    // 976 is 832 + 144 and would be the next right-hand column of the series, but the limit
    // decides and gives 960.
    QTest::newRow("976 is not nudged but limited") << "9" << 976 << 144 << 960 << 144 << true;
    // A rest takes one of two fixed rows, 136 or 172, neither of which is a multiple of 3. The
    // choice is made after snapping: 146 becomes 147 and so counts as the lower half, while 145
    // becomes 144 and goes up.
    QTest::newRow("rest at 144 goes to 136") << "0" << 200 << 144 << 200 << 136 << false;
    QTest::newRow("rest at 147 goes to 172") << "0" << 200 << 147 << 200 << 172 << false;
    QTest::newRow("rest at 146 snaps to 147") << "0" << 200 << 146 << 200 << 172 << false;
    QTest::newRow("rest snapped from 145") << "0" << 200 << 145 << 200 << 136 << false;
    QTest::newRow("rest above the staff") << "0" << 200 << 0 << 200 << 136 << false;
}

void TestScoreRules::dropPlace()
{
    QFETCH(QString, ve);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(bool, note);
    CellState c;
    c.ve = ve;
    c.left = left;
    c.top = top;
    // The return value tells whether the cell is a note; a velocity of "0" makes it a rest.
    QCOMPARE(score::dropPlace(c), note);
    QTEST(c.left, "newLeft");
    QTEST(c.top, "newTop");
}

using Places = QList<QPoint>;   // index i: the cell ICV(i) at (left, top)

void TestScoreRules::overlapScan_data()
{
    // own is the index of the moving cell, which is also in the list. In "free place" it keeps its
    // row although an entry stands exactly there, so the scan has to skip its own index.
    QTest::addColumn<Places>("cells");
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("endTop");
    QTest::addColumn<bool>("rest");
    const QPoint tpl(120, 117);   // the TemplateCell
    QTest::newRow("free place") << Places{tpl, {128, 144}, {160, 144}} << 2 << 144 << false;
    QTest::newRow("on the TemplateCell") << Places{tpl, {120, 117}} << 1 << 123 << false;
    QTest::newRow("onto another note") << Places{tpl, {200, 144}, {200, 144}} << 2 << 150 << false;
    QTest::newRow("onto a cell of lower index") << Places{tpl, {200, 144}, {200, 144}} << 1 << 150 << false;
    // The cell starts on 144 and is moved to 150 by index 2, after index 1 at 150 has already been
    // passed. Only another pass over the list finds that collision and moves it on to 156.
    QTest::newRow("two taken in a row") << Places{tpl, {200, 150}, {200, 144}, {200, 144}} << 3 << 156 << false;
    // The move from 111 to 117 puts the cell on index 0, yet it stays. Index 0 counts at the place
    // where the cell was dropped, not in the passes after a move.
    QTest::newRow("later pass onto the TemplateCell stays")
        << Places{tpl, {120, 111}, {120, 111}} << 2 << 117 << false;
    // A note moves down by 6, and 213 + 6 = 219 is past the last row, so it goes on from 171.
    QTest::newRow("row 213 taken wraps to 171") << Places{tpl, {300, 213}, {300, 213}} << 2 << 171 << false;
    QTest::newRow("wrapped row taken too") << Places{tpl, {300, 213}, {300, 171}, {300, 213}} << 3 << 177 << false;
    // Every row 171..213 taken: the scan ends after one full cycle on the row it was dropped on.
    Places full{tpl};
    // The loop fills eight rows, 171 to 213 in steps of 6. The entry added after it is the moving
    // cell itself, which is why own is the last index.
    for (int row = 171; row <= 213; row += 6)
        full << QPoint(400, row);
    full << QPoint(400, 213);
    QTest::newRow("every reachable row taken") << full << int(full.size() - 1) << 213 << false;
    // Dropped on 150 with every row below it and every wrapped row taken: it goes down, wraps,
    // and once the cycle comes round keeps the row it was dropped on.
    Places full2{tpl};
    // From 150 the steps lead to 210, and 216 is past the end, so the cell enters the cycle at
    // 171. It never comes back to 150 by stepping, so the scan has to notice the repeated cycle
    // rather than wait for the starting row.
    for (int row = 150; row <= 210; row += 6)
        full2 << QPoint(400, row);
    for (int row = 171; row <= 213; row += 6)
        full2 << QPoint(400, row);
    full2 << QPoint(400, 150);
    QTest::newRow("taken from above the wrap") << full2 << int(full2.size() - 1) << 150 << false;
    // New rests stack 18 px apart, without a bound.
    QTest::newRow("rest on a rest") << Places{tpl, {240, 136}, {240, 154}, {240, 136}} << 3 << 172 << true;
    // 208 + 18 = 226 is taken as well, so the rest ends at 244, below the row 213 where a note
    // would have wrapped.
    QTest::newRow("rest far down") << Places{tpl, {240, 208}, {240, 226}, {240, 208}} << 3 << 244 << true;
}

void TestScoreRules::overlapScan()
{
    QFETCH(Places, cells);
    QFETCH(int, own);
    QFETCH(int, endTop);
    QFETCH(bool, rest);
    OverlapScan scan(cells[own].x(), cells[own].y(), own, rest ? OverlapScan::Rest : OverlapScan::Note);
    int steps = 0;
    while (!scan.done()) {
        // A scan that keeps cycling would hang the whole run; the cap turns that into a failure.
        // The longest list here has 21 cells, so a proper scan stays well below 10000 visits.
        QVERIFY2(++steps < 10000, "the scan does not end");
        const int i = scan.index();
        const bool exists = i >= 0 && i < cells.size();
        // The scan is never told how many cells there are. It learns where the list ends from a
        // visit with exists set to false, so the caller has to report a missing index instead of
        // skipping it.
        scan.visit(exists, exists ? cells[i].x() : 0, exists ? cells[i].y() : 0);
    }
    QCOMPARE(scan.top(), endTop);
}

void TestScoreRules::dropPitch_data()
{
    // The row gives the natural key nline, keyN gives ks for that key, and the sign gives sf;
    // their sum is the sounding key and its name heads the token. Sign 1 sets sf to 1, sign 2 to
    // -1 and sign 3 to -ks, while sign 0 leaves sf as it was.
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("sib");
    QTest::addColumn<int>("sf");
    QTest::addColumn<int>("keyN");
    QTest::addColumn<int>("nline");
    QTest::addColumn<int>("ks");
    QTest::addColumn<int>("newSf");
    QTest::addColumn<int>("newSib");
    QTest::addColumn<int>("noteNo");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("position");
    QTest::newRow("C4") << 144 << 0 << 0 << 0 << 60 << 0 << 0 << 0 << 60 << "C494" << false;
    QTest::newRow("no sign keeps sf") << 144 << 0 << 1 << 0 << 60 << 0 << 1 << 0 << 61 << "C4#94" << false;
    QTest::newRow("flat named with b") << 138 << 2 << 0 << 0 << 64 << 0 << -1 << 2 << 63 << "E4b94" << false;
    QTest::newRow("G key sharpens F") << 135 << 0 << 0 << 1 << 65 << 1 << 0 << 0 << 66 << "F4#94" << false;
    // The natural has to cancel the signature: 65 + 1 - 1 = 65, so the name is F4 again. In C
    // there is nothing to cancel, and the next row expects sf 0.
    QTest::newRow("natural on F in G") << 135 << 3 << 0 << 1 << 65 << 1 << -1 << 3 << 65 << "F494" << false;
    QTest::newRow("natural in C") << 135 << 3 << 1 << 0 << 65 << 0 << 0 << 3 << 65 << "F494" << false;
    // The sounding key 70 is written A4# although a flat caused it. The b spelling goes with the
    // cell's own flat sign, as in the E4b row above, not with a flat from the signature.
    QTest::newRow("F key flattens B") << 126 << 0 << 0 << 8 << 71 << -1 << 0 << 0 << 70 << "A4#94" << false;
    QTest::newRow("natural on B in F") << 126 << 3 << 0 << 8 << 71 << -1 << 1 << 3 << 71 << "B494" << false;
    QTest::newRow("key sig and sharp") << 135 << 1 << 0 << 1 << 65 << 1 << 1 << 1 << 67 << "G494" << false;
    QTest::newRow("u set above 102") << 102 << 0 << 0 << 0 << 84 << 0 << 0 << 0 << 84 << "C694" << true;
    QTest::newRow("u set below 144") << 147 << 0 << 0 << 0 << 59 << 0 << 0 << 0 << 59 << "B394" << true;
    QTest::newRow("u set at 183") << 183 << 0 << 0 << 0 << 38 << 0 << 0 << 0 << 38 << "D294" << true;
    QTest::newRow("n set below 183") << 186 << 0 << 0 << 0 << 36 << 0 << 0 << 0 << 36 << "C294" << false;
    // C8 with a sharp, or in a key that sharpens C, would sound past the highest name: the
    // note keeps C8 and the sign drawn says so.
    QTest::newRow("C8 with a sharp") << 60 << 1 << 0 << 0 << 108 << 0 << 0 << 0 << 108 << "C894" << true;
    // 108 + 0 + 1 = 109 is too high, so sf becomes -1. That cancels the signature, and the sign
    // therefore changes to the natural, 3.
    QTest::newRow("C8 in D major") << 60 << 0 << 0 << 2 << 108 << 1 << -1 << 3 << 108 << "C894" << true;
    QTest::newRow("C8 sharp in D major") << 60 << 1 << 0 << 2 << 108 << 1 << -1 << 3 << 108 << "C894" << true;
    QTest::newRow("A0 with a flat") << 213 << 2 << 0 << 0 << 21 << 0 << 0 << 0 << 21 << "A094" << false;
    // At the bottom the correction runs the other way: 21 + 0 - 1 = 20 is below A0, so sf becomes
    // 1 and the sign a natural.
    QTest::newRow("A0 in A flat major") << 213 << 0 << 0 << 10 << 21 << -1 << 1 << 3 << 21 << "A094" << false;
    // 107 + 1 = 108 is still in range, so the sharp stays.
    QTest::newRow("B7 with a sharp is C8") << 63 << 1 << 0 << 0 << 107 << 0 << 1 << 1 << 108 << "C894" << true;
}

void TestScoreRules::dropPitch()
{
    QFETCH(int, top);
    QFETCH(int, sib);
    QFETCH(int, sf);
    QFETCH(int, keyN);
    CellState c;
    c.ve = "9";
    c.dr = "4";
    c.top = top;
    c.sib = sib;
    c.sf = sf;
    score::dropPitch(c, keyN);
    QTEST(c.nline, "nline");
    QTEST(c.ks, "ks");
    QTEST(c.sf, "newSf");
    QTEST(c.sib, "newSib");
    QTEST(c.noteNo, "noteNo");
    QTEST(c.note, "note");
    QTEST(c.position, "position");
    // These two checks hold for every row of the table, whatever it expects: noteNo is the sum of
    // its three parts, and it stays between 21 and 108 even where a sign had to be changed.
    QCOMPARE(c.noteNo, c.nline + c.sf + c.ks);
    QVERIFY(c.noteNo >= 21 && c.noteNo <= 108);
}

// ---- the cell menu

void TestScoreRules::menuTexts()
{
    using namespace cellmenu;
    QCOMPARE(velocityItems().size(), 16);
    QCOMPARE(durationItems().size(), 16);
    QCOMPARE(velocityItems().first(), QString::fromUtf8("0:休符"));
    QCOMPARE(velocityItems()[1], QStringLiteral("1: - -"));
    QCOMPARE(velocityItems()[10], QStringLiteral("A:mf"));
    QCOMPARE(velocityItems().last(), QStringLiteral("F:fff"));
    QCOMPARE(durationItems()[5], QString::fromUtf8("5:点点8音符"));
    QCOMPARE(durationItems().last(), QString::fromUtf8("F:64音符"));
    QCOMPARE(accidentalItems(), QStringList({"0:  ", "1:#", "2:b", "3:n"}));
    // The first 16 entries are the durations, 16 is the separator and 17 the item that switches
    // between note and rest. An index found among the durations is thus valid in both lists.
    const QStringList dur = durationSubmenu();
    QCOMPARE(dur.size(), 18);
    QCOMPARE(dur[16], QStringLiteral("-"));
    QCOMPARE(dur[17], QString::fromUtf8("音符/休符変換"));
    // The check marks are found by the leading digit, so each text has to begin with the
    // hexadecimal digit of its own index, in upper case.
    for (int i = 0; i < 16; ++i) {
        const QString digit = QString::number(i, 16).toUpper();
        QVERIFY(velocityItems()[i].startsWith(digit + u':'));
        QVERIFY(durationItems()[i].startsWith(digit + u':'));
    }
}

void TestScoreRules::menuChecks_data()
{
    QTest::addColumn<QString>("ve");
    QTest::addColumn<QString>("dr");
    QTest::addColumn<int>("sib");
    QTest::addColumn<QString>("velocityChecked");
    QTest::addColumn<QString>("durationChecked");
    QTest::addColumn<QString>("accidentalChecked");
    QTest::newRow("quarter note") << "9" << "4" << 0 << "9:m" << QString::fromUtf8("4:4音符") << "0:  ";
    QTest::newRow("eighth rest") << "0" << "8" << 0 << QString::fromUtf8("0:休符") << QString::fromUtf8("8:8音符") << "0:  ";
    QTest::newRow("flat sixteenth") << "F" << "B" << 2 << "F:fff" << QString::fromUtf8("B:16音符") << "2:b";
    QTest::newRow("natural") << "3" << "0" << 3 << "3:ppp" << QString::fromUtf8("0:全音符") << "3:n";
    // An empty velocity, a duration that is no digit and a sign without an entry each leave their
    // menu with no check mark, instead of falling back to the first item.
    QTest::newRow("nothing matches") << "" << "Z" << 7 << "" << "" << "";
}

void TestScoreRules::menuChecks()
{
    using namespace cellmenu;
    QFETCH(QString, ve);
    QFETCH(QString, dr);
    QFETCH(int, sib);
    // The three searches return an index, or a negative number when nothing matches. That has to
    // be ruled out before the list is indexed below.
    const int v = checkedByDigit(velocityItems(), ve);
    const int d = checkedByDigit(durationSubmenu(), dr);
    const int a = checkedBySign(accidentalItems(), sib);
    QTEST(v < 0 ? QString() : velocityItems()[v], "velocityChecked");
    QTEST(d < 0 ? QString() : durationSubmenu()[d], "durationChecked");
    QTEST(a < 0 ? QString() : accidentalItems()[a], "accidentalChecked");
}

// A cell before and after a menu item: ve dr top position sib sf ks nline, the picture.
struct MenuCase {
    // The rows of the table are filled by position, so the order of these fields has to match the
    // initialisers; fields of like type that are swapped would still compile.
    const char *name;
    const char *ve;
    const char *dr;
    int top;
    bool position;
    int sib, sf, ks, nline;
    const char *item;
    const char *newVe;
    const char *newDr;
    int newTop;
    bool newPosition;
    int newSib, newSf;
    const char *picture;   // nullptr: the picture does not change; "": no picture
    const char *note;
};

void TestScoreRules::menuActions_data()
{
    // The rest item and the switch place a rest differently. The rest item goes to 106 from rows
    // up to 116 and to 142 from 117 on, and it keeps the sign. The switch compares the unsnapped
    // row, giving 136 up to 146 and 172 from 147 on, and it clears sib and sf. Neither the switch
    // back to a note nor a velocity item moves the cell.
    QTest::addColumn<QString>("ve");
    QTest::addColumn<QString>("dr");
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("position");
    QTest::addColumn<int>("sib");
    QTest::addColumn<int>("sf");
    QTest::addColumn<int>("ks");
    QTest::addColumn<int>("nline");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("newVe");
    QTest::addColumn<QString>("newDr");
    QTest::addColumn<int>("newTop");
    QTest::addColumn<bool>("newPosition");
    QTest::addColumn<int>("newSib");
    QTest::addColumn<int>("newSf");
    QTest::addColumn<bool>("pictureChanged");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("note");
    // A picture name is a letter and the duration digit: r for a rest, u for a note of the upper
    // set, n for other notes. Changing the velocity of a note leaves the picture alone, but on a
    // rest it creates a note, so the set is chosen from the row: 136 gives u8. A new duration
    // keeps the set that position already names. The pitch comes from nline and not from top, so a
    // rest at 75 with nline 60 turns into C4.
    const MenuCase cases[] = {
        {"rest item, note at 116", "9", "4", 116, false, 0, 0, 0, 72, "0:休符", "0", "4", 106, false, 0, 0, "r4", "C504"},
        {"rest item, note at 117", "9", "4", 117, false, 0, 0, 0, 71, "0:休符", "0", "4", 142, false, 0, 0, "r4", "B404"},
        {"rest item, rest at 136", "0", "8", 136, false, 0, 0, 0, 60, "0:休符", "0", "8", 142, false, 0, 0, "r8", "C408"},
        {"rest item, rest at 172", "0", "8", 172, false, 0, 0, 0, 60, "0:休符", "0", "8", 142, false, 0, 0, "r8", "C408"},
        {"rest item keeps the sharp", "9", "4", 144, false, 1, 1, 0, 60, "0:休符", "0", "4", 142, false, 1, 1, "r4", "C4#04"},
        {"rest item, bad digit", "9", "Z", 144, false, 0, 0, 0, 60, "0:休符", "0", "Z", 142, false, 0, 0, "", "C40Z"},
        {"velocity on a note", "9", "4", 144, true, 0, 0, 0, 60, "D:ff", "D", "4", 144, true, 0, 0, nullptr, "C4D4"},
        {"velocity on a rest makes a note", "0", "8", 136, false, 0, 0, 0, 60, "B:f", "B", "8", 136, true, 0, 0, "u8", "C4B8"},
        {"toggle note to rest at 146", "9", "4", 146, false, 1, 1, 0, 60, "音符/休符変換", "0", "4", 136, false, 0, 0, "r4", "C404"},
        {"toggle note to rest at 147", "9", "4", 147, true, 2, -1, 0, 59, "音符/休符変換", "0", "4", 172, true, 0, 0, "r4", "B304"},
        {"toggle rest at 75", "0", "4", 75, false, 0, 0, 0, 60, "音符/休符変換", "9", "4", 75, true, 0, 0, "u4", "C494"},
        {"toggle rest at 76", "0", "4", 76, true, 0, 0, 0, 60, "音符/休符変換", "9", "4", 76, false, 0, 0, "n4", "C494"},
        {"toggle rest at 117", "0", "4", 117, true, 0, 0, 0, 60, "音符/休符変換", "9", "4", 117, false, 0, 0, "n4", "C494"},
        {"toggle rest at 118", "0", "4", 118, false, 0, 0, 0, 60, "音符/休符変換", "9", "4", 118, true, 0, 0, "u4", "C494"},
        {"toggle rest at 136", "0", "4", 136, false, 0, 0, 0, 60, "音符/休符変換", "9", "4", 136, true, 0, 0, "u4", "C494"},
        {"toggle rest at 159", "0", "4", 159, false, 0, 0, 0, 60, "音符/休符変換", "9", "4", 159, true, 0, 0, "u4", "C494"},
        {"toggle rest at 160", "0", "4", 160, true, 0, 0, 0, 60, "音符/休符変換", "9", "4", 160, false, 0, 0, "n4", "C494"},
        {"toggle rest at 172", "0", "4", 172, true, 0, 0, 0, 60, "音符/休符変換", "9", "4", 172, false, 0, 0, "n4", "C494"},
        {"toggle rest at 106", "0", "4", 106, true, 0, 0, 0, 60, "音符/休符変換", "9", "4", 106, false, 0, 0, "n4", "C494"},
        {"toggle rest at 142", "0", "4", 142, false, 0, 0, 0, 60, "音符/休符変換", "9", "4", 142, true, 0, 0, "u4", "C494"},
        {"sharp rest back to a note", "0", "4", 142, false, 1, 1, 0, 60, "音符/休符変換", "9", "4", 142, true, 1, 1, "u4", "C4#94"},
        {"duration on a u note", "9", "4", 100, true, 0, 0, 0, 60, "8:8音符", "9", "8", 100, true, 0, 0, "u8", "C498"},
        {"duration on an n note", "9", "4", 120, false, 0, 0, 0, 60, "A:3連4音符", "9", "A", 120, false, 0, 0, "nA", "C49A"},
        {"duration on a rest", "0", "4", 136, true, 0, 0, 0, 60, "2:2音符", "0", "2", 136, true, 0, 0, "r2", "C402"},
        {"natural with ks +1", "9", "4", 135, false, 0, 0, 1, 65, "3:n", "9", "4", 135, false, 3, -1, nullptr, "F494"},
        {"natural with ks -1", "9", "4", 126, false, 0, 0, -1, 71, "3:n", "9", "4", 126, false, 3, 1, nullptr, "B494"},
        {"natural with ks 0", "9", "4", 144, false, 1, 1, 0, 60, "3:n", "9", "4", 144, false, 3, 0, nullptr, "C494"},
        {"sharp", "9", "4", 144, false, 0, 0, 0, 60, "1:#", "9", "4", 144, false, 1, 1, nullptr, "C4#94"},
        {"flat", "9", "4", 138, false, 0, 0, 0, 64, "2:b", "9", "4", 138, false, 2, -1, nullptr, "E4b94"},
        {"no sign", "9", "4", 138, false, 2, -1, 0, 64, "0:  ", "9", "4", 138, false, 0, 0, nullptr, "E494"},
        {"sharp on a rest", "0", "4", 136, false, 0, 0, 0, 60, "1:#", "0", "4", 136, false, 1, 1, nullptr, "C4#04"},
        {"sharp refused on C8", "9", "4", 60, true, 0, 0, 0, 108, "1:#", "9", "4", 60, true, 0, 0, nullptr, "C894"},
        {"unknown item", "9", "4", 144, false, 0, 0, 0, 60, "X", "9", "4", 144, false, 0, 0, nullptr, "C494"},
    };
    // A null picture becomes false with an empty text, and "" becomes true with an empty text. Two
    // columns are needed to keep "unchanged" apart from "changed to no picture", which is the
    // result for the duration Z.
    for (const MenuCase &m : cases) {
        QTest::newRow(m.name) << m.ve << m.dr << m.top << m.position << m.sib << m.sf << m.ks << m.nline
                              << QString::fromUtf8(m.item) << m.newVe << m.newDr << m.newTop
                              << m.newPosition << m.newSib << m.newSf << (m.picture != nullptr)
                              << QString::fromUtf8(m.picture ? m.picture : "") << m.note;
    }
}

void TestScoreRules::menuActions()
{
    QFETCH(QString, ve);
    QFETCH(QString, dr);
    QFETCH(int, top);
    QFETCH(bool, position);
    QFETCH(int, sib);
    QFETCH(int, sf);
    QFETCH(int, ks);
    QFETCH(int, nline);
    CellState c;
    c.ve = ve;
    c.dr = dr;
    c.top = top;
    c.position = position;
    c.sib = sib;
    c.sf = sf;
    c.ks = ks;
    c.nline = nline;
    // The cell is built by hand, so the sum that ties noteNo to its parts has to be set up before
    // the menu item is applied.
    c.noteNo = c.nline + c.sf + c.ks;
    QFETCH(QString, item);
    // note is not filled in beforehand, so the text expected in each row is the one composed by
    // apply, also for a sign the menu refuses on C8 and for an unknown item.
    const cellmenu::Outcome out = cellmenu::apply(c, item);
    QTEST(c.ve, "newVe");
    QTEST(c.dr, "newDr");
    QTEST(c.top, "newTop");
    QTEST(c.position, "newPosition");
    QTEST(c.sib, "newSib");
    QTEST(c.sf, "newSf");
    QTEST(out.pictureChanged, "pictureChanged");
    QTEST(out.picture, "picture");
    QTEST(c.note, "note");
}

void TestScoreRules::restWithoutARowTakesTheRowItStandsOn_data()
{
    // The key is found by snapping the rest's row to the staff. 136 / 3 is about 45.3, so it
    // counts as 135, which is F4 (65). 172 counts as 171, nine white keys below C4, which is A2
    // (45).
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("keyN");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("nline");
    QTest::addColumn<int>("noteNo");
    QTest::addColumn<QString>("note");
    // A rest as a rebuild or the palette makes it (nline 0) at the upper rest row 136.
    QTest::newRow("toggle, C major") << 136 << 0 << QString::fromUtf8("音符/休符変換") << 65 << 65 << "F498";
    // With one sharp in the signature F is raised, so nline stays 65 while the sounding key is 66.
    QTest::newRow("toggle, one sharp") << 136 << 1 << QString::fromUtf8("音符/休符変換") << 65 << 66 << "F4#98";
    // The text reads as A2, velocity B and duration 8.
    QTest::newRow("velocity item, lower row") << 172 << 0 << QString::fromUtf8("B:f") << 45 << 45 << "A2B8";
}

void TestScoreRules::restWithoutARowTakesTheRowItStandsOn()
{
    QFETCH(int, top);
    QFETCH(int, keyN);
    QFETCH(QString, item);
    CellState c;
    c.ve = QStringLiteral("0");
    c.dr = QStringLiteral("8");
    c.top = top;
    c.note = QStringLiteral("0008");
    // The signature is passed in because ks can't have been worked out for a cell that has no key
    // yet.
    cellmenu::apply(c, item, keyN);
    QTEST(c.nline, "nline");
    QTEST(c.noteNo, "noteNo");
    QTEST(c.note, "note");
    QCOMPARE(c.top, top);   // the cell stays where it stood
}

// ---- rebuilding from a TokenString

void TestScoreRules::rebuildNineTokens()
{
    // The names carry their own signs, so this scale needs no key signature. C592 is C5 with
    // velocity 9 and duration 2, a half note among eighths.
    const QStringList f = tokenFields("C498 D498 E4b98 F498 G498 A4b98 B4b98 C592 0008");
    QCOMPARE(f.size(), 9);
    QVector<TokenCell> cells;
    // Places count from 1 while the list counts from 0, hence f[i - 1] together with i.
    for (int i = 1; i <= f.size(); ++i)
        cells << cellFromToken(f[i - 1], i);

    const CellState &c1 = cells[0].cell;
    QCOMPARE(c1.left, 128);
    QCOMPARE(c1.top, 144);
    QCOMPARE(c1.nline, 60);
    QCOMPARE(c1.sf, 0);
    QCOMPARE(c1.sib, 0);
    QCOMPARE(c1.noteNo, 60);
    QCOMPARE(c1.ve, QStringLiteral("9"));
    QCOMPARE(c1.dr, QStringLiteral("8"));
    QCOMPARE(c1.note, QStringLiteral("C498"));
    QCOMPARE(cells[0].picture, QStringLiteral("n8"));

    // A flat is stored as the white key above it with a shift: E4 gives the row 138 and nline 64,
    // and 64 - 1 = 63 is the sounding key.
    const CellState &c3 = cells[2].cell;
    QCOMPARE(c3.left, 192);
    QCOMPARE(c3.top, 138);
    QCOMPARE(c3.nline, 64);
    QCOMPARE(c3.sf, -1);
    QCOMPARE(c3.sib, 2);
    QCOMPARE(c3.noteNo, 63);

    QCOMPARE(cells[5].cell.left, 304);
    QCOMPARE(cells[5].cell.top, 129);
    QCOMPARE(cells[5].cell.noteNo, 68);
    QCOMPARE(cells[6].cell.left, 336);
    QCOMPARE(cells[6].cell.top, 126);
    QCOMPARE(cells[7].cell.left, 368);
    QCOMPARE(cells[7].cell.top, 123);
    QCOMPARE(cells[7].picture, QStringLiteral("n2"));

    // The name 00 gives the rest the key 60, but its row is the upper rest row 136 and not 144,
    // the row of key 60.
    const CellState &c9 = cells[8].cell;
    QVERIFY(c9.isRest());
    QCOMPARE(c9.left, 416);
    QCOMPARE(c9.top, 136);
    QCOMPARE(c9.nline, 60);
    QCOMPARE(c9.noteNo, 60);
    QCOMPARE(cells[8].picture, QStringLiteral("r8"));
    QCOMPARE(tokenLeft(9) + 32, 448);   // the insertion point after the last token
    // cellFromToken is given no key signature, so the signs have to come from the names alone and
    // ks stays 0.
    for (const TokenCell &t : cells)
        QCOMPARE(t.cell.ks, 0);
}

void TestScoreRules::rebuildOneToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("nline");
    QTest::addColumn<int>("sf");
    QTest::addColumn<int>("sib");
    QTest::addColumn<int>("noteNo");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("picture");
    // The row comes from the natural key 65, not from the sounding key 66, and gives 135.
    QTest::newRow("F4#") << "F4#98" << 65 << 1 << 1 << 66 << 135 << "n8";
    QTest::newRow("B5 u") << "B594" << 83 << 0 << 0 << 83 << 105 << "u4";
    QTest::newRow("A5 n") << "A594" << 81 << 0 << 0 << 81 << 108 << "n4";
    // 147 is in the lower picture set for a rebuilt cell, whereas dropping a note on the same row
    // sets position to true.
    QTest::newRow("B3 n") << "B394" << 59 << 0 << 0 << 59 << 147 << "n4";
    QTest::newRow("A3 u") << "A394" << 57 << 0 << 0 << 57 << 150 << "u4";
    QTest::newRow("B1 u") << "B194" << 35 << 0 << 0 << 35 << 189 << "u4";
    QTest::newRow("A1 n") << "A194" << 33 << 0 << 0 << 33 << 192 << "n4";
    // A name that can't be read gives key 0, and noteLine(0) is 249. The cell is still created, so
    // the token is not lost.
    QTest::newRow("unreadable name below the canvas") << "X494" << 0 << 0 << 0 << 0 << 249 << "n4";
    // The b in the name sets no sign here, because there is no key for it to shift; otherwise the
    // key would be -1.
    QTest::newRow("unreadable flat name") << "Xb94" << 0 << 0 << 0 << 0 << 249 << "n4";
    // A sharp on C8 would be 109, so it is dropped from the pitch and the sign.
    QTest::newRow("C8 sharp stays C8") << "C8#94" << 108 << 0 << 0 << 108 << 60 << "u4";
    // The velocity decides whether a token is a rest, not the name: 00 with velocity 9 is a note
    // on key 60.
    QTest::newRow("note with the rest name") << "0094" << 60 << 0 << 0 << 60 << 144 << "n4";
    // G is no hexadecimal digit, so no picture belongs to the duration, but pitch and row are
    // still worked out.
    QTest::newRow("bad duration digit") << "C49G" << 60 << 0 << 0 << 60 << 144 << "";
}

void TestScoreRules::rebuildOneToken()
{
    QFETCH(QString, token);
    const TokenCell t = cellFromToken(token, 1);
    QTEST(t.cell.nline, "nline");
    QTEST(t.cell.sf, "sf");
    QTEST(t.cell.sib, "sib");
    QTEST(t.cell.noteNo, "noteNo");
    QTEST(t.cell.top, "top");
    QTEST(t.picture, "picture");
    // The text is kept as it was read, even where the pitch was corrected: C8#94 stays in note
    // although the cell sounds C8.
    QCOMPARE(t.cell.note, token);
}

void TestScoreRules::rebuildLayout_data()
{
    QTest::addColumn<int>("tokens");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("lastLeft");
    QTest::addColumn<int>("insertion");
    QTest::newRow("4") << 4 << 4 << 224 << 256;
    QTest::newRow("8") << 8 << 8 << 368 << 400;
    // Fields after the 192nd are dropped. Cell 192 has 191 steps of 32 and 47 gaps of 16 before
    // it: 128 + 6112 + 752 = 6992.
    QTest::newRow("200") << 200 << 192 << 6992 << 7024;
}

void TestScoreRules::rebuildLayout()
{
    QFETCH(int, tokens);
    QStringList t;
    for (int i = 0; i < tokens; ++i)
        t << "C494";
    const QStringList f = tokenFields(t.join(u' '));
    QTEST(int(f.size()), "cells");
    QTEST(tokenLeft(int(f.size())), "lastLeft");
    // The insertion point is a plain 32 pixels after the last cell, without the gap between
    // groups: after four tokens it is 256, while the fifth token would stand at 272.
    QTEST(tokenLeft(int(f.size())) + 32, "insertion");
    // Cells are 32 pixels apart with 16 more after every fourth, hence 224 to 272 and 368 to 416.
    const int lefts[] = {128, 160, 192, 224, 272, 304, 336, 368, 416};
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(tokenLeft(i), lefts[i - 1]);
}

void TestScoreRules::rebuildEmptyFields()
{
    // The default scale text: an empty field keeps its place, so the descent starts a bar.
    const QString text = "C498 D498 E498 F498 G498 A498 B498 C598 D598 E592 0008  E598 D598 C598 "
                         "B498 A498 G498 F498 E498 D498 C492 0008 ";
    // The two blanks after the eleventh token make field 12 empty, and the blank at the end makes
    // field 24 empty. Skipping empty fields would give 22 and move the second half one place to
    // the left.
    const QStringList f = tokenFields(text);
    QCOMPARE(f.size(), 24);
    QVERIFY(f[11].isEmpty());
    QCOMPARE(f[12], QStringLiteral("E598"));
    // Field 13 is the first of the fourth group: 128 + 12 * 32 + 3 * 16 = 560.
    QCOMPARE(tokenLeft(13), 560);
    QVERIFY(f[23].isEmpty());
}

void TestScoreRules::joinByPlace()
{
    // The tokens are ordered by their left edge, and those with equal edges keep the order they
    // were given in, so B stays before C. Each token is followed by a blank, the last one too, and
    // tokenFields reads such a final blank as one more empty field.
    QCOMPARE(score::joinByPlace({{272, "A"}, {128, "B"}, {128, "C"}}), QStringLiteral("B C A "));
    QCOMPARE(score::joinByPlace({}), QString());
}

// The main function made here creates no application object, which is enough while the tests use
// no widgets or event loop. The moc output is included below because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_APPLESS_MAIN(TestScoreRules)
#include "test_score_rules.moc"
