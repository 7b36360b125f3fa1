// The rules of score editing without a window: palette values, placing and writing cells from
// the canvas, the piano and MIDI keys, the overlap scan, moving notes, menus, bars.

#include "editing/entry.h"
#include "score/staff.h"

#include <QTest>

using score::CellState;

// Checks the editing functions as plain calls on CellState values, with no widget or shared
// fixture. Most cases come in pairs: a _data slot fills a table and Qt Test runs the slot of the
// same name once per row, fetching columns by name and type. A cell is built in two stages, a
// place call for left and top and then a finish call for pitch, accidental and text, while the
// MIDI functions return a complete cell at once. The thread through the note cases is that nline +
// sf + ks equals noteNo: written line, printed accidental, key signature.
class TestEntryRules : public QObject {
    Q_OBJECT
private slots:
    void palette()
    {
        // The widths repeat after 16 entries, so index i and i + 16 take the same space: 4 and 20
        // both give 32.
        const int spaces[16] = {48, 48, 48, 48, 32, 32, 32, 16, 16, 16, 16, 16, 8, 8, 8, 8};
        for (int i = 0; i < 32; ++i)
            QCOMPARE(editing::noteSpaceFor(i), spaces[i % 16]);
        QCOMPARE(editing::paletteVelocityDigit(0), QString("3"));
        QCOMPARE(editing::paletteVelocityDigit(4), QString("9"));
        QCOMPARE(editing::paletteVelocityDigit(8), QString("F"));
        QCOMPARE(editing::gateFor(0), 0.75f);
        QCOMPARE(editing::gateFor(1), 0.85f);
        QCOMPARE(editing::gateFor(2), 0.95f);
        QCOMPARE(editing::hexDigit(10), QString("A"));
    }

    // Every left goes through both canvasPlace and pianoPlace, so the two ways of entry must agree
    // on columns. Near a bar line the column moves to the side it is already on: 248 goes back to
    // 240, 256 goes on to 264.
    void canvasPlace_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("noteLeft");
        QTest::addColumn<int>("restLeft");
        QTest::newRow("below the first bar") << 112 << 120 << 120;
        QTest::newRow("before bar line 1") << 248 << 240 << 240;
        QTest::newRow("after bar line 1") << 256 << 264 << 264;
        QTest::newRow("after bar line 5") << 832 << 840 << 840;
        QTest::newRow("ordinary") << 400 + 16 << 416 << 416;
        // Notes and rests part at the right edge. A note may stand at 961 or 968, but 976 falls
        // back to 960, not to 968; a rest is held to 960 from 961 on.
        QTest::newRow("968") << 968 << 968 << 960;
        QTest::newRow("976") << 976 << 960 << 960;
        QTest::newRow("961") << 961 << 961 << 960;
    }
    void canvasPlace()
    {
        QFETCH(int, left);
        QFETCH(int, noteLeft);
        QFETCH(int, restLeft);
        QCOMPARE(editing::canvasPlace(left, 144, false).left, noteLeft);
        QCOMPARE(editing::canvasPlace(left, 144, true).left, restLeft);
        QCOMPARE(editing::pianoPlace(60, left, false).left, noteLeft);
        QCOMPARE(editing::pianoPlace(60, left, true).left, restLeft);
    }

    void pressSnapAndRows()
    {
        // Canvas (132, 102): column 248, row 144.
        QCOMPARE(editing::pressLeft(132), 248);
        // Rows are 3 apart per staff step, with middle C at 144, so a press has to land on that
        // grid: C5, seven steps up, is 144 - 21 = 123.
        QCOMPARE(editing::pressTop(102), 144);
        // Presses outside the staff are pulled to the outermost rows, 60 for key 108 and 213 for
        // key 21, the same rows midiKeyRows expects for those keys.
        QCOMPARE(editing::canvasPlace(248, editing::pressTop(19), false).top, 60);
        QCOMPARE(editing::canvasPlace(248, editing::pressTop(170), false).top, 213);
        // A rest has just two rows, 136 and 172. Middle C's row 144 still belongs to the upper
        // one, and the next step down, 147, already goes to the lower. Neither value lies on the
        // 3-unit grid of the notes.
        QCOMPARE(editing::canvasPlace(248, 144, true).top, 136);
        QCOMPARE(editing::canvasPlace(248, 147, true).top, 172);
    }

    void canvasFinish_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("keyN");
        QTest::addColumn<int>("nline");
        QTest::addColumn<int>("ks");
        QTest::addColumn<int>("noteNo");
        QTest::addColumn<bool>("position");
        QTest::addColumn<QString>("note");
        QTest::newRow("C4") << 144 << 0 << 60 << 0 << 60 << false << "C494";
        QTest::newRow("B4 under one flat") << 126 << 8 << 71 << -1 << 70 << false << "A4#94";
        QTest::newRow("row 102 u") << 102 << 0 << 84 << 0 << 84 << true << "C694";
        QTest::newRow("row 183 u") << 183 << 0 << 38 << 0 << 38 << true << "D294";
        QTest::newRow("row 186 n") << 186 << 0 << 36 << 0 << 36 << false << "C294";
    }
    // The note text is the pitch name followed by ve and dr, so C4 with "9" and "4" reads C494.
    // sib stays 0 because a canvas note takes its alteration from the signature, not from a
    // printed accidental.
    void canvasFinish()
    {
        QFETCH(int, top);
        QFETCH(int, keyN);
        QFETCH(int, nline);
        QFETCH(int, ks);
        QFETCH(int, noteNo);
        QFETCH(bool, position);
        QFETCH(QString, note);
        CellState c = editing::canvasPlace(240, top, false);
        editing::canvasFinish(c, 4, 4, keyN);
        QCOMPARE(c.nline, nline);
        QCOMPARE(c.ks, ks);
        QCOMPARE(c.noteNo, noteNo);
        QCOMPARE(c.position, position);
        QCOMPARE(c.note, note);
        QCOMPARE(c.ve, QString("9"));
        QCOMPARE(c.dr, QString("4"));
        QCOMPARE(c.sib, 0);
    }

    // A rest is placed with true and finished with 20 where the notes use 4. It keeps the
    // four-character text, with "00" for the name and "0" for ve, and the signature passed as 3
    // leaves noteNo at 0.
    void canvasRest()
    {
        CellState c = editing::canvasPlace(248, 144, true);
        editing::canvasFinish(c, 20, 4, 3);
        QCOMPARE(c.left, 240);
        QCOMPARE(c.top, 136);
        QCOMPARE(c.noteNo, 0);
        QCOMPARE(c.ve, QString("0"));
        QCOMPARE(c.note, QString("0004"));
        QCOMPARE(score::cellPictureName(c), QString("r4"));
    }

    // key is the white key and acc the half of the black key pressed: 1 raises it, 2 lowers it.
    // sib is 1 for a sharp, 2 for a flat, 3 for a natural and 0 when nothing is printed. A natural
    // cancels the signature through sf: F4 in G is 65 - 1 + 1 = 65.
    void piano_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("acc");
        QTest::addColumn<int>("keyN");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("sib");
        QTest::addColumn<int>("sf");
        QTest::addColumn<int>("ks");
        QTest::addColumn<int>("noteNo");
        QTest::addColumn<QString>("note");
        QTest::newRow("C4") << 60 << 0 << 0 << 144 << 0 << 0 << 0 << 60 << "C494";
        QTest::newRow("C#4 lower half") << 60 << 1 << 0 << 144 << 1 << 1 << 0 << 61 << "C4#94";
        QTest::newRow("Db4 upper half") << 62 << 2 << 0 << 141 << 2 << -1 << 0 << 61 << "D4b94";
        QTest::newRow("F4 natural in G") << 65 << 0 << 1 << 135 << 3 << -1 << 1 << 65 << "F494";
        QTest::newRow("F#4 in G") << 65 << 1 << 1 << 135 << 0 << 0 << 1 << 66 << "F4#94";
        QTest::newRow("B4 natural in F") << 71 << 0 << 8 << 126 << 3 << 1 << -1 << 71 << "B494";
        QTest::newRow("Bb4 in F") << 71 << 2 << 8 << 126 << 0 << 0 << -1 << 70 << "A4#94";
        QTest::newRow("C6") << 84 << 0 << 0 << 102 << 0 << 0 << 0 << 84 << "C694";
        // Against the signature: the key the piano sounded is written.
        QTest::newRow("Gb4 in A major is F#4") << 67 << 2 << 3 << 135 << 0 << 0 << 1 << 66 << "F4#94";
        QTest::newRow("A#3 in Eb major is Bb3") << 57 << 1 << 10 << 147 << 0 << 0 << -1 << 58 << "A3#94";
        QTest::newRow("Db5 in 7 sharps is C#5") << 74 << 2 << 7 << 123 << 0 << 0 << 1 << 73 << "C5#94";
    }
    void piano()
    {
        QFETCH(int, key);
        QFETCH(int, acc);
        QFETCH(int, keyN);
        QFETCH(int, top);
        QFETCH(int, sib);
        QFETCH(int, sf);
        QFETCH(int, ks);
        QFETCH(int, noteNo);
        QFETCH(QString, note);
        editing::respellAgainstSignature(key, acc, keyN);
        CellState c = editing::pianoPlace(key, 136, false);
        editing::pianoFinish(c, key, acc, 4, 4, keyN);
        QCOMPARE(c.top, top);
        QCOMPARE(c.sib, sib);
        QCOMPARE(c.sf, sf);
        QCOMPARE(c.ks, ks);
        QCOMPARE(c.noteNo, noteNo);
        QCOMPARE(c.nline + c.sf + c.ks, noteNo);
        QCOMPARE(c.note, note);
    }

    // Unlike a sounding note, a rest has noteNo 0, yet nline still holds the key that was pressed.
    // The staff is chosen between 59 and 60, and the right edge applies as on the canvas, 976
    // giving 960.
    void pianoRestKeepsTheKey()
    {
        // Only the first element names std::pair; it fixes the element type of the list, and the
        // bare braces after it are converted to that type.
        for (auto [key, top] : {std::pair{60, 136}, {72, 136}, {59, 172}, {36, 172}}) {
            CellState c = editing::pianoPlace(key, 976, true);
            editing::pianoFinish(c, key, 0, 20, 4, 0);
            QCOMPARE(c.left, 960);
            QCOMPARE(c.top, top);
            QCOMPARE(c.nline, key);
            QCOMPARE(c.noteNo, 0);
            QCOMPARE(c.note, QString("0004"));
        }
    }

    // A MIDI key brings no spelling, so it is chosen from the signature. A black key the signature
    // already contains prints nothing; others become sharps in C and D but flats in F and B flat.
    // In 7 sharps key 65 is written as F with a natural, 65 - 1 + 1, rather than as an E raised by
    // the signature.
    void midiKey_data()
    {
        QTest::addColumn<int>("keyN");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("nline");
        QTest::addColumn<int>("sib");
        QTest::addColumn<int>("sf");
        QTest::addColumn<int>("ks");
        QTest::addColumn<QString>("name");
        QTest::newRow("C#4 in C") << 0 << 61 << 60 << 1 << 1 << 0 << "C4#";
        QTest::newRow("C#4 in D") << 2 << 61 << 60 << 0 << 0 << 1 << "C4#";
        QTest::newRow("C4 in D") << 2 << 60 << 60 << 3 << -1 << 1 << "C4";
        QTest::newRow("D#4 in D") << 2 << 63 << 62 << 1 << 1 << 0 << "D4#";
        QTest::newRow("Bb4 in Bb") << 9 << 70 << 71 << 0 << 0 << -1 << "A4#";
        QTest::newRow("B4 in Bb") << 9 << 71 << 71 << 3 << 1 << -1 << "B4";
        QTest::newRow("Db4 in Bb") << 9 << 61 << 62 << 2 << -1 << 0 << "D4b";
        QTest::newRow("F4 in 7 sharps") << 7 << 65 << 65 << 3 << -1 << 1 << "F4";
        QTest::newRow("Gb4 in F") << 8 << 66 << 67 << 2 << -1 << 0 << "G4b";
        QTest::newRow("C8") << 0 << 108 << 108 << 0 << 0 << 0 << "C8";
        // Above the staff: down by octaves.
        QTest::newRow("121 is C#7") << 0 << 121 << 96 << 1 << 1 << 0 << "C7#";
        QTest::newRow("120 is C8") << 0 << 120 << 108 << 0 << 0 << 0 << "C8";
        QTest::newRow("133 is C#7") << 0 << 133 << 96 << 1 << 1 << 0 << "C7#";
    }
    void midiKey()
    {
        QFETCH(int, keyN);
        QFETCH(int, key);
        QFETCH(int, nline);
        QFETCH(int, sib);
        QFETCH(int, sf);
        QFETCH(int, ks);
        QFETCH(QString, name);
        const CellState c = editing::midiKeyCell(500, key, "9", "4", keyN);
        QCOMPARE(c.left, 500);
        QCOMPARE(c.nline, nline);
        QCOMPARE(c.sib, sib);
        QCOMPARE(c.sf, sf);
        QCOMPARE(c.ks, ks);
        QCOMPARE(c.noteNo, editing::keyOnStaff(key));
        QCOMPARE(c.nline + c.sf + c.ks, c.noteNo);
        QVERIFY(c.noteNo <= 108);
        QCOMPARE(c.note, name + "94");
        QCOMPARE(c.top, score::notePosition(nline));
    }

    // A ve of "0" makes the cell a rest. MIDI entry has no right limit, so 1008 and 5000 stay as
    // they are, where canvasPlace would bring 976 back to 960.
    void midiKeyRows()
    {
        QCOMPARE(editing::midiKeyCell(300, 84, "9", "4", 0).top, 102);
        QCOMPARE(editing::midiKeyCell(300, 108, "9", "4", 0).top, 60);
        QCOMPARE(editing::midiKeyCell(300, 21, "9", "4", 0).top, 213);
        QVERIFY(editing::midiKeyCell(300, 84, "9", "4", 0).position);
        // Rests: left nudged at the bar lines and the lower bound only.
        for (auto [x, left] : {std::pair{1008, 1008}, {100, 120}, {248, 240}, {256, 264}, {5000, 5000}}) {
            const CellState r = editing::midiKeyCell(x, 60, "0", "8", 0);
            QCOMPARE(r.left, left);
            QCOMPARE(r.top, 136);
            QCOMPARE(r.note, QString("0008"));
            QCOMPARE(r.noteNo, 0);
        }
        QCOMPARE(editing::midiKeyCell(300, 59, "0", "8", 0).top, 172);
        QCOMPARE(editing::midiKeyCell(300, 130, "0", "8", 0).top, 136);   // 130 comes down to 118
    }

    void midiKey2_data()
    {
        QTest::addColumn<int>("keyN");
        QTest::addColumn<int>("keySF");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("nline");
        QTest::addColumn<int>("sf");
        QTest::addColumn<int>("ks");
        QTest::newRow("white") << 2 << 1 << 60 << 60 << 0 << 0;
        QTest::newRow("sharp preferred") << 0 << 1 << 61 << 60 << 1 << 0;
        QTest::newRow("flat preferred") << 0 << -1 << 61 << 62 << -1 << 0;
        QTest::newRow("sharp in the signature") << 2 << 1 << 61 << 60 << 0 << 1;
        QTest::newRow("flat in the signature") << 9 << -1 << 70 << 71 << 0 << -1;
        // A sharp preference where the signature flattens that natural: written from above.
        QTest::newRow("against flats") << 10 << 1 << 70 << 71 << 0 << -1;
        QTest::newRow("against sharps") << 3 << -1 << 66 << 65 << 0 << 1;
        QTest::newRow("above the staff") << 0 << 1 << 121 << 96 << 1 << 0;
    }
    void midiKey2()
    {
        QFETCH(int, keyN);
        QFETCH(int, keySF);
        QFETCH(int, key);
        QFETCH(int, nline);
        QFETCH(int, sf);
        QFETCH(int, ks);
        const CellState c = editing::midiKeyCell2(400, key, "9", "2", keyN, keySF);
        QCOMPARE(c.nline, nline);
        QCOMPARE(c.sf, sf);
        QCOMPARE(c.ks, ks);
        // No accidental sign is set here, even when sf is 1 or -1. A white key is also written
        // plainly: 60 in key number 2 has sf and ks 0, where midiKeyCell gives a natural with -1
        // and 1.
        QCOMPARE(c.sib, 0);
        QCOMPARE(c.noteNo, editing::keyOnStaff(key));
        QCOMPARE(c.nline + c.sf + c.ks, c.noteNo);
        QCOMPARE(c.top, score::notePosition(nline));
    }

    // Negative steps go up, 3 units each, and keyN is the new signature. A result outside rows 60
    // to 213 comes back by whole octaves of 21: 66 - 21 = 45 returns to 66, and 201 + 42 = 243
    // passes through 222 to 201.
    void moveNote_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("sf");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("keyN");
        QTest::addColumn<int>("newTop");
        QTest::addColumn<int>("nline");
        QTest::addColumn<int>("ks");
        QTest::addColumn<int>("noteNo");
        QTest::addColumn<bool>("position");
        QTest::newRow("octave up C7") << 81 << 0 << -7 << 0 << 60 << 108 << 0 << 108 << true;
        QTest::newRow("octave up stays at the top") << 66 << 0 << -7 << 0 << 66 << 105 << 0 << 105 << true;
        QTest::newRow("octave down A1") << 192 << 0 << 7 << 0 << 213 << 21 << 0 << 21 << false;
        QTest::newRow("octave down stays at the bottom") << 198 << 0 << 7 << 0 << 198 << 29 << 0 << 29 << false;
        QTest::newRow("C to D") << 138 << 0 << -1 << 2 << 135 << 65 << 1 << 66 << false;
        QTest::newRow("C to F") << 135 << 0 << 4 << 8 << 147 << 59 << -1 << 58 << false;
        QTest::newRow("G to F, natural kept") << 135 << -1 << 8 << 8 << 159 << 52 << 0 << 51 << true;
        QTest::newRow("7 sharps to 7 flats") << 150 << 0 << 14 << 14 << 192 << 33 << -1 << 32 << false;
        QTest::newRow("corrected twice") << 201 << 0 << 14 << 14 << 201 << 28 << -1 << 27 << false;
        QTest::newRow("lands on 105") << 108 << 0 << -1 << 0 << 105 << 83 << 0 << 83 << true;
        QTest::newRow("lands on 189") << 186 << 0 << 1 << 0 << 189 << 35 << 0 << 35 << true;
    }
    void moveNote()
    {
        QFETCH(int, top);
        QFETCH(int, sf);
        QFETCH(int, steps);
        QFETCH(int, keyN);
        QFETCH(int, newTop);
        QFETCH(int, nline);
        QFETCH(int, ks);
        QFETCH(int, noteNo);
        QFETCH(bool, position);
        CellState c;
        c.top = top;
        c.sf = sf;
        c.ve = "9";
        c.dr = "4";
        editing::moveNote(c, steps, keyN);
        QCOMPARE(c.top, newTop);
        QCOMPARE(c.nline, nline);
        QCOMPARE(c.ks, ks);
        QCOMPARE(c.noteNo, noteNo);
        QCOMPARE(c.sf, sf);
        QCOMPARE(c.position, position);
        // Rests never move.
        CellState r;
        r.top = 136;
        r.ve = "0";
        editing::moveNote(r, steps, keyN);
        QCOMPARE(r.top, 136);
    }

    // The shift between two keys is the old value minus the new one, as moveNote counts it: G to F
    // is 4 - (-4) = 8, the steps used in that row above. A number with no key behind it, 20, gives
    // 0.
    void tonicSteps()
    {
        QCOMPARE(editing::tonicSteps(1), 4);
        QCOMPARE(editing::tonicSteps(8), -4);
        QCOMPARE(editing::tonicSteps(7) - editing::tonicSteps(14), 14);
        QCOMPARE(editing::tonicSteps(20), 0);
    }

    // Entries are looked up by their full caption, and headings and separators yield a null
    // pointer.
    void menus()
    {
        QCOMPARE(editing::menuEntries("key").size(), 19);
        QCOMPARE(editing::menuEntries("time").size(), 11);
        QCOMPARE(editing::menuEntries("score").size(), 13);
        QVERIFY(!editing::menuAction("key", "(調号の選択)"));
        const auto *k = editing::menuAction("key", "9:bb");
        QVERIFY(k);
        QCOMPARE(k->number, 9);
        QCOMPARE(k->pictures, QStringList{"F2"});
        // The action's number need not match the one in the caption: entry 15 carries -7, the
        // seven steps up that moveNote takes for an octave.
        QCOMPARE(editing::menuAction("key", "15:オクターブ上")->number, -7);
        const auto *t = editing::menuAction("time", "5:12/8");
        QCOMPARE(t->pictures, (QStringList{"T9", "Sheet2"}));
        QCOMPARE(editing::menuAction("score", "8:楽譜を保存")->number, 8);
        QVERIFY(!editing::menuAction("score", "-"));
    }

    // Bars are 144 wide and bar 0 starts at 120, so bar 2 runs from 408 up to but not including
    // 552. Bar -1 covers -24 to 119, which keeps columns left of the first bar out of bar 0.
    void bars()
    {
        QVERIFY(editing::inBar(408, 2));
        QVERIFY(!editing::inBar(552, 2));
        QVERIFY(editing::inBar(-24, -1));
        QVERIFY(!editing::inBar(119, 0));
        // The shift is not simply the bar index: 272 and 368 both lie in bar 1, from 264 to 407,
        // yet give 1 and 2. Column 0, left of bar 0, gives 0 and not a negative shift.
        QCOMPARE(editing::doublingShift(368), 2);
        QCOMPARE(editing::doublingShift(272), 1);
        QCOMPARE(editing::doublingShift(136), 0);
        QCOMPARE(editing::doublingShift(5327), 36);
        QCOMPARE(editing::doublingShift(0), 0);
    }
};

QTEST_APPLESS_MAIN(TestEntryRules)
#include "test_entry_rules.moc"
