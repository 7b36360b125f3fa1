// Score editing on a real window offscreen with fake platform services: entering cells from
// the piano, the score canvas and MIDI keys, the palette, signatures, bar commands, scrolling.

#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/stamped_mouse.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTest>
#include <QTimer>

using Note = FakeSoundEngine::Note;

// Drives the score editor's window through its handlers, menus and a few real Qt events, then
// reads back cells, caret fields, pictures and recorded sounds. Each case starts from a fresh
// window, since init builds one and cleanup destroys it. The helpers place cells, choose menu
// items by text and fake a double press by moving the fake clock. Notes lie on rows 3 px per staff
// step with C4 at 144, so a higher pitch has a smaller Top. Bars are 144 px wide with the first at
// 128, and cells, caret and bar numbers are relative to the scrolled view, so scrolling shifts
// them all.
class TestEditing : public QObject, WindowFixture {
    Q_OBJECT

    NoteCV *last() const { return w->ICV(cellCount()); }

    // A note cell placed by hand, as the score's creators place them.
    NoteCV *cell(int left, int top = 144, const QString &ve = "9")
    {
        NoteCV *c = w->NewICV();
        c->setLeft(left);
        c->setTop(top);
        c->ve = ve;
        c->dr = "4";
        // Nothing here derives nline from top: a note gets 60 on whatever row it is placed. A test
        // that checks pitch must first run something that recomputes it, such as a key change, or
        // set noteNo itself. Zero marks a rest.
        c->nline = ve == "0" ? 0 : 60;
        c->setVisibleFlag(true);
        return c;
    }
    QList<int> lefts() const
    {
        QList<int> out;
        // The walk starts at 1 because index 0 is the template cell, which stands on the staff but
        // is not part of the score. ICV gives null past the last cell, which ends the loop. The
        // order is that of the cell list, not left to right.
        for (int i = 1; w->ICV(i); ++i)
            out << w->ICV(i)->Left();
        return out;
    }

    // Builds a canvas's contextual menu and chooses the item with that text.
    bool choose(Canvas *canvas, const QString &text)
    {
        // The items hang off this local root, so the action has to run before the function
        // returns. A false result also means that the text was not found, so QVERIFY(choose(...))
        // checks the menu's wording too. A true result does not prove that the command ran: a busy
        // window still gives true, so check the score as well.
        MenuItem base;
        if (!canvas->ConstructContextualMenu(&base, 5, 5))
            return false;
        for (int i = 0; i < base.Count(); ++i)
            if (base.Item(i)->Text == text)
                return canvas->ContextualMenuAction(base.Item(i));
        return false;
    }
    QStringList menuTexts(Canvas *canvas)
    {
        MenuItem base;
        canvas->ConstructContextualMenu(&base, 5, 5);
        QStringList out;
        for (int i = 0; i < base.Count(); ++i)
            out << base.Item(i)->Text;
        return out;
    }

    // Two presses within 24 ticks at canvas (x, y).
    bool doublePress(int x, int y)
    {
        // The long gap keeps the first press from pairing with a press made earlier in the test.
        // If the first press is accepted all the same, the helper gives false, so a cell entered
        // by a single press fails the caller.
        fakes.clock->advanceTicks(100);
        if (w->MCV_MouseDown(w->MCV(), x, y))
            return false;
        fakes.clock->advanceTicks(10);
        return w->MCV_MouseDown(w->MCV(), x, y);
    }

    bool showsPicture(NoteCV *c, const char *name) const
    {
        // Two null images compare equal in Qt, so without the null check a cell with no picture
        // would match a misspelt picture name. The comparison is by image content, not by name.
        return !c->Backdrop().isNull() && c->Backdrop() == PictureItem::byName(QLatin1String(name));
    }

private slots:
    void init()
    {
        // Qt Test runs this before every test function and every data row, so no cell, caret
        // position or queued dialog answer carries over in the window. The folders come first so
        // that they exist when the window is built.
        makeFolders();
        build();
    }
    void cleanup() { destroyWindow(); }

    // ---- the palette

    void paletteStart()
    {
        // These starting values are relied on further down: button 4 with a space of 32 is why the
        // first piano note moves the caret from 136 to 168, and why its cell shows the picture n4.
        QCOMPARE(w->preNBB, 4);
        QCOMPARE(w->noteSpace, 32);
        QCOMPARE(w->preVBB, 4);
        QCOMPARE(w->tGT, 0.95f);
        QVERIFY(w->NBB(4)->Value());
        QVERIFY(w->VBB(4)->Value());
        QVERIFY(w->RBN(2)->Value());
        QVERIFY(w->ChangeBB(0)->Value());
        QCOMPARE(w->NPP()->Value(), 0);
    }

    // Each row gives a button and the caret advance it must set. Buttons 16 and up are rests, 16
    // above the note of the same length: 3 and 19 both give 48, 15 and 31 both give 8.
    void noteValues_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("space");
        QTest::newRow("quarter rest") << 20 << 32;
        QTest::newRow("rest F") << 31 << 8;
        QTest::newRow("note F") << 15 << 8;
        QTest::newRow("note 3") << 3 << 48;
        QTest::newRow("rest 3") << 19 << 48;
        QTest::newRow("note 7") << 7 << 16;
        QTest::newRow("the selected one again") << 4 << 32;
    }
    void noteValues()
    {
        QFETCH(int, button);
        QFETCH(int, space);
        w->NBB_Action(w->NBB(button));
        QCOMPARE(w->preNBB, button);
        QCOMPARE(w->noteSpace, space);
        // Checks all 32 buttons, so that a second one left lit is caught as well as the chosen one
        // being dark.
        for (int i = 0; i < 32; ++i)
            QCOMPARE(w->NBB(i)->Value(), i == button);
    }

    // While playflag is set, the note value buttons refuse and the old one stays lit, yet the VBB
    // buttons still work. RBN_MouseDown returning true means the press is swallowed before the
    // button can change; false lets it through.
    void busyPaletteAndArticulation()
    {
        w->playflag = true;
        w->NBB_Action(w->NBB(0));
        QCOMPARE(w->preNBB, 4);
        QVERIFY(w->NBB(4)->Value() && !w->NBB(0)->Value());
        w->VBB_Action(w->VBB(8));
        QCOMPARE(w->preVBB, 8);
        QVERIFY(w->RBN_MouseDown(w->RBN(0), 5, 5));
        w->playflag = false;
        QVERIFY(!w->RBN_MouseDown(w->RBN(0), 5, 5));
        w->RBN(0)->setValue(true);
        QCOMPARE(w->tGT, 0.75f);
        w->RBN(1)->setValue(true);
        QCOMPARE(w->tGT, 0.85f);
    }

    // Selecting in one group must not clear the other: RBC(0) stays set while the selection moves
    // among the RBN buttons. The last part repeats this with a real click, which needs the palette
    // page to be visible and the window shown.
    void articulationAndRegisterAreTwoGroups()
    {
        w->RBN(0)->setValue(true);
        w->RBC(0)->setValue(true);
        QVERIFY(w->RBN(0)->Value());
        QVERIFY(w->RBC(0)->Value());
        QVERIFY(!w->RBC(1)->Value());
        w->RBN(1)->setValue(true);
        QVERIFY(!w->RBN(0)->Value());
        QVERIFY(w->RBC(0)->Value());
        // A click selects within its own group as well.
        w->NPP()->setValue(0);
        w->NPP()->setVisibleFlag(true);
        w->show();
        QTest::mouseClick(w->RBN(2), Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(w->RBN(2)->Value());
        QVERIFY(w->RBC(0)->Value());
        QCOMPARE(w->tGT, 0.95f);
    }

    // Pressing the button of the page already shown must leave it there, so the action selects a
    // page and does not toggle.
    void pageButtons()
    {
        w->ChangeBB_Action(w->ChangeBB(1));
        QCOMPARE(w->NPP()->Value(), 1);
        QVERIFY(w->ChangeBB(1)->Value() && !w->ChangeBB(0)->Value());
        w->ChangeBB_Action(w->ChangeBB(1));
        QCOMPARE(w->NPP()->Value(), 1);
        w->ChangeBB_Action(w->ChangeBB(0));
        QCOMPARE(w->NPP()->Value(), 0);
    }

    // ---- from the piano

    void inScoreStartState()
    {
        // The caret starts at 136, the cell is placed there, and the caret then moves on by
        // noteSpace: 136 + 32 = 168. The cell's text C494 is the key name C4 followed by ve 9 and
        // dr 4.
        QCOMPARE(w->preNote[0], 136);
        w->InScore(60, 0);
        QCOMPARE(cellCount(), 1);
        NoteCV *c = w->ICV(1);
        QCOMPARE(c->Left(), 136);
        QCOMPARE(c->Top(), 144);
        QCOMPARE(c->nline, 60);
        QCOMPARE(c->noteNo, 60);
        QCOMPARE(c->note, QString("C494"));
        QCOMPARE(c->ve, QString("9"));
        QCOMPARE(c->dr, QString("4"));
        QVERIFY(!c->position);
        QVERIFY(c->Visible());
        QVERIFY(showsPicture(c, "n4"));
        QCOMPARE(w->preNote[0], 168);
        QCOMPARE(w->preNote[1], 144);
        QVERIFY(w->unsavedEdits);
    }

    void inScoreAdvances()
    {
        // A whole note from the piano moves on by 32, a whole rest by 48.
        w->NBB_Action(w->NBB(0));
        // The first cell takes the caret from 136 to 168, and the rest then takes it to 216. The
        // rest keeps nline 60 from the key pressed but has noteNo 0, and it stands on the fixed
        // row 136 whatever the key.
        w->InScore(60, 0);
        QCOMPARE(w->preNote[0], 168);
        w->NBB_Action(w->NBB(16));
        w->InScore(60, 0);
        NoteCV *r = last();
        QCOMPARE(r->Top(), 136);
        QCOMPARE(r->nline, 60);
        QCOMPARE(r->noteNo, 0);
        QVERIFY(showsPicture(r, "r0"));
        QCOMPARE(w->preNote[0], 168 + 48);
    }

    void inScoreBumpsOffTheSameKeyAndTheTemplateCell()
    {
        // The caret is set back to 136 so that the second G4 meets the first. A taken place pushes
        // the new cell down by 6 px, two staff steps, to keep both visible.
        w->InScore(67, 0);
        w->preNote[0] = 136;
        w->InScore(67, 0);
        QCOMPARE(w->ICV(2)->Top(), w->ICV(1)->Top() + 6);
        QCOMPARE(w->ICV(2)->noteNo, 67);   // the bump moves the picture only
        w->preNote[0] = 120;
        w->InScore(76, 0);                 // E5's row 117 at 120: the template cell stands there
        QCOMPARE(last()->Top(), 123);
    }

    void inScoreFullColumnKeepsItsRow()
    {
        // Every row the scan can reach at this x is taken.
        for (int row = 171; row <= 213; row += 6) {
            // Fills rows 171, 177 and so on to 213, the 6 px spacing of the bump. G2's row 174
            // falls between them and is free. E1's row 201 is taken, as are 207 and 213, so the
            // search finds no room and the cell goes back to its own row, on top of the other.
            NoteCV *c = w->NewICV();
            c->setLeft(400);
            c->setTop(row);
            c->ve = "9";
            c->setVisibleFlag(true);
        }
        w->preNote[0] = 400;
        w->InScore(43, 0);   // G2: row 174 is free
        QCOMPARE(last()->Top(), 174);
        w->preNote[0] = 400;
        w->InScore(28, 0);   // E1: row 201 is taken, and so is every row the scan reaches
        QCOMPARE(last()->Top(), 201);
        QCOMPARE(last()->noteNo, 28);
    }

    // ---- the score canvas

    void doublePressEntersANote()
    {
        // Canvas coordinates are offset from cell coordinates by 108 across and 42 down: 132 + 108
        // = 240 and 102 + 42 = 144, the row of C4. The caret then moves on to 240 + 32 = 272.
        QVERIFY(doublePress(132, 102));
        NoteCV *c = w->ICV(1);
        QCOMPARE(c->Left(), 240);
        QCOMPARE(c->Top(), 144);
        QCOMPARE(c->note, QString("C494"));
        QVERIFY(showsPicture(c, "n4"));
        QCOMPARE(w->preNote[0], 272);
        QCOMPARE(w->preNote[1], 144);
        QCOMPARE(w->preCord[0], 0);
        // The quarter rest at the same place.
        w->NBB_Action(w->NBB(20));
        // The same point gives Top 136 this time, because a rest ignores the row that was pressed.
        // Its text starts with zeros in place of a key name.
        QVERIFY(doublePress(132, 102));
        QCOMPARE(last()->Left(), 240);
        QCOMPARE(last()->Top(), 136);
        QCOMPARE(last()->note, QString("0004"));
        QVERIFY(showsPicture(last(), "r4"));
    }

    void singleAndRefusedPresses()
    {
        fakes.clock->advanceTicks(100);
        // A single press enters nothing but still moves the caret and picks the bar: x 300 is 408
        // in cell coordinates, the caret lands on 416, and the chosen bar is 2.
        QVERIFY(!w->MCV_MouseDown(w->MCV(), 300, 50));
        QCOMPARE(cellCount(), 0);
        QCOMPARE(w->preNote[0], 416);
        QCOMPARE(w->preCord[0], 2);
        // dCT is kept to show that a press with Shift leaves no trace: it moves neither the caret
        // nor this value, although it comes only 5 ticks after the press before.
        const int dct = w->dCT;
        fakes.keys->shift = true;
        fakes.clock->advanceTicks(5);
        QVERIFY(!w->MCV_MouseDown(w->MCV(), 10, 10));
        fakes.keys->shift = false;
        QCOMPARE(w->preNote[0], 416);
        QCOMPARE(w->dCT, dct);
        w->randomP = true;
        QVERIFY(!w->MCV_MouseDown(w->MCV(), 300, 50));
        w->randomP = false;
        QCOMPARE(cellCount(), 0);
        // Three presses within 24 ticks of the first: two cells, the second bumped.
        fakes.clock->advanceTicks(100);
        QVERIFY(!w->MCV_MouseDown(w->MCV(), 300, 100));
        fakes.clock->advanceTicks(5);
        QVERIFY(w->MCV_MouseDown(w->MCV(), 300, 100));
        fakes.clock->advanceTicks(5);
        // The third press is 10 ticks after the first and enters a second cell, so an accepted
        // double press does not use up the pair. The new cell meets the first one and is bumped by
        // 6.
        QVERIFY(w->MCV_MouseDown(w->MCV(), 300, 100));
        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->ICV(2)->Top(), w->ICV(1)->Top() + 6);
    }

    void rightClickChoosesTheBarAndOpensTheMenu()
    {
        w->show();
        w->NoteChanged = false;
        QStringList shown;
        // The runner stands in for showing the menu: it records the item texts and returns null,
        // meaning nothing was chosen, so no bar command runs.
        setMenuRunner([&](MenuItem *root, QWidget *, const QPoint &) {
            for (int i = 0; i < root->Count(); ++i)
                shown << root->Item(i)->Text;
            return static_cast<MenuItem *>(nullptr);
        });
        // A left click, then a right click made 83 ms (5 ticks) after it, stamped as the window
        // system stamps them: the second comes within a double press of the first, and only
        // its being a contextual click keeps it from entering a cell.
        fakes.clock->advanceTicks(100);
        const quint64 t = 10000000;   // later than every click QTest has made
        clickStamped(w->MCV(), QPoint(300, 60), t);
        fakes.clock->advanceTicks(5);
        clickStamped(w->MCV(), QPoint(300, 60), t + 83, Qt::RightButton);
        // The runner refers to the local list shown, so it has to be removed before this function
        // ends; otherwise a later menu would write to a list that is gone.
        setMenuRunner({});
        QCOMPARE(cellCount(), 0);
        QCOMPARE(w->preCord[0], 2);
        QCOMPARE(shown.value(2), QString("0:小節カット"));
    }

    // Rests are pushed down by 18 px where notes move by 6: four presses on one spot give 136,
    // 154, 172 and 190.
    void restsStack()
    {
        w->NBB_Action(w->NBB(20));
        for (int top : {136, 154, 172, 190}) {
            QVERIFY(doublePress(132, 90));
            QCOMPARE(last()->Top(), top);
        }
    }

    void canvasRespectsTheSignature()
    {
        // Key 8 is one flat. The press is on B4's row, so nline stays 71, the signature's share ks
        // is -1, and the pitch that sounds is 71 - 1 = 70. The text spells that key as A4#.
        w->keyN = 8;
        QVERIFY(doublePress(200, 126 - 42));   // B4 row
        QCOMPARE(last()->nline, 71);
        QCOMPARE(last()->ks, -1);
        QCOMPARE(last()->noteNo, 70);
        QVERIFY(last()->note.startsWith("A4#"));
    }

    // ---- MIDI keys

    void inScore1LeavesTheEditorAlone()
    {
        w->preNote[0] = 300;
        w->preCord[0] = 2;
        w->NoteChanged = false;
        w->keyN = 2;
        // With two sharps, C#4 needs no sign of its own: it stands on C's row, ks supplies the
        // sharp, and sib stays 0. Key 133 comes down by three octaves, 133 - 36 = 97, and lands on
        // row 81, C7's row.
        w->InScore1(500, 61, "9", "8");
        w->InScore1(500, 133, "9", "8");   // above the staff: comes down to C#7
        QCOMPARE(w->preNote[0], 300);
        QCOMPARE(w->preCord[0], 2);
        QVERIFY(!w->NoteChanged);
        QCOMPARE(cellCount(), 2);
        NoteCV *c = w->ICV(1);
        QCOMPARE(c->Left(), 500);
        QCOMPARE(c->sib, 0);
        QCOMPARE(c->ks, 1);
        QCOMPARE(c->noteNo, 61);
        QVERIFY(w->ICV(2)->Visible());
        QCOMPARE(w->ICV(2)->noteNo, 97);
        QCOMPARE(w->ICV(2)->Top(), 81);
        // Painting recomputes the pitch from the fields: still the same key.
        w->ICV(2)->updateNote();
        QCOMPARE(w->ICV(2)->noteNo, 97);
        // Hovering the high note sounds a key a note player can play.
        fakes.sound->clear();
        // In the recorded notes the second number is the key and the third the velocity; a
        // velocity of 0 is the release.
        w->ICV_MouseEnter(w->ICV(2));
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, 97, 75}}));
    }

    void inScore2()
    {
        // With keySF at -1, key 63 is written as a lowered E4: nline 64, sf -1 and row 138, two
        // steps above C4. The flat is held in sf, so sib stays 0.
        w->keySF = -1;
        w->InScore2(264, 63, "9", "4");
        NoteCV *c = last();
        QCOMPARE(c->nline, 64);
        QCOMPARE(c->sf, -1);
        QCOMPARE(c->sib, 0);
        QCOMPARE(c->noteNo, 63);
        QCOMPARE(c->Top(), 138);
    }

    // ---- the piano in edit mode

    void pianoEntersInEditMode_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("sib");
        QTest::addColumn<int>("noteNo");
        // The first two rows press the same black key one pixel apart in height. At y 60 it is
        // written as D flat on D's row 183 with sib 2, at y 61 as C sharp on C's row 186 with sib
        // 1. Both sound key 37, so the height chooses only the spelling.
        QTest::newRow("D2 flat") << 30 << 60 << 183 << 2 << 37;
        QTest::newRow("C2 sharp") << 30 << 61 << 186 << 1 << 37;
        QTest::newRow("D2") << 40 << 150 << 183 << 0 << 38;
    }
    void pianoEntersInEditMode()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, top);
        QFETCH(int, sib);
        QFETCH(int, noteNo);
        w->RBT(1)->setValue(true);
        QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), x, y));
        QCOMPARE(cellCount(), 1);
        QCOMPARE(w->ICV(1)->Top(), top);
        QCOMPARE(w->ICV(1)->sib, sib);
        QCOMPARE(w->ICV(1)->noteNo, noteNo);
    }

    void pianoSoundsWhatItWritesAgainstTheSignature()
    {
        // A major (F, C, G sharp): the upper half of the F#/Gb key.
        w->RBT(1)->setValue(true);
        w->keyN = 3;
        fakes.sound->clear();
        // White keys are 33 px wide counting from C2, so x 33 * 17 + 30 is near the right edge of
        // F4, under the black key. The upper half would normally be written as G flat, but here
        // the signature already sharpens F, so the cell goes on F's row with no sign.
        QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), 33 * 17 + 30, 40));   // F#4
        QCOMPARE(fakes.sound->notesOn(1), (QList<Note>{{1, 66, 90}}));
        QCOMPARE(w->ICV(1)->noteNo, 66);
        QCOMPARE(w->ICV(1)->Top(), 135);   // written on F's row
        QCOMPARE(w->ICV(1)->sib, 0);
    }

    void pianoPagesAtTheEdge()
    {
        // The page turns at 984 and not at 983. It adds 720, five bars, to the scroll value and
        // puts the caret at 280. At 9504 the bar can go no further, yet the caret still returns to
        // 280.
        w->preNote[0] = 984;
        QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), 33, 150));   // no key, still pages
        QCOMPARE(w->MSB()->Value(), 720);
        QCOMPARE(w->preNote[0], 280);
        w->preNote[0] = 983;
        QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), 33, 150));
        QCOMPARE(w->MSB()->Value(), 720);
        QCOMPARE(w->preNote[0], 983);
        w->MSB()->setValue(9504);
        w->preNote[0] = 990;
        QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), 33, 150));
        QCOMPARE(w->MSB()->Value(), 9504);
        QCOMPARE(w->preNote[0], 280);
    }


    // ---- signatures

    void keyChangeToOneSharpAndToFlats()
    {
        // One sharp moves notes 4 steps, or 12 px, up: 138 becomes 126 and 126 becomes 114. The
        // cell at 66 would reach 54, above the staff, so it comes down an octave of 21 px to 75.
        cell(300, 138);   // E4
        cell(340, 126);   // B4
        cell(380, 66);    // a top row
        cell(420, 136, "0");   // a rest
        QVERIFY(choose(w->KCV(), "1:#"));
        QCOMPARE(w->keyN, 1);
        QVERIFY(w->KCV()->Backdrop() == PictureItem::byName("S1"));
        QCOMPARE(w->ICV(1)->Top(), 126);   // B4
        QCOMPARE(w->ICV(1)->noteNo, 71);
        QCOMPARE(w->ICV(2)->Top(), 114);   // F5 sounds F#
        QCOMPARE(w->ICV(2)->noteNo, 78);
        QCOMPARE(w->ICV(3)->Top(), 75);    // 4 steps up leaves the staff: an octave lower
        QCOMPARE(w->ICV(4)->Top(), 136);   // rests stay
        QVERIFY(w->unsavedEdits);
        // From one sharp to one flat: 8 steps down.
        QVERIFY(choose(w->KCV(), "8:b"));
        QCOMPARE(w->keyN, 8);
        QVERIFY(w->KCV()->Backdrop() == PictureItem::byName("F1"));
        // The change is measured from the current key, not from the original notes: 126 + 24 =
        // 150, A3. That is also where the first E4 at 138 would land by going straight to one
        // flat, 12 px down.
        QCOMPARE(w->ICV(1)->Top(), 150);
        QCOMPARE(w->ICV(1)->noteNo, 57);
        // The same key again and the title change nothing.
        QVERIFY(choose(w->KCV(), "8:b"));
        QVERIFY(choose(w->KCV(), "(調号の選択)"));
        QCOMPARE(w->ICV(1)->Top(), 150);
        QCOMPARE(w->keyN, 8);
    }

    void octavesAndAKeyFromAFile()
    {
        // An octave is seven steps, 21 px: C7 at 81 goes to C8 at 60, key 108. These two items
        // share the key menu but leave keyN as it was.
        cell(300, 81);
        cell(340, 192);
        QVERIFY(choose(w->KCV(), "15:オクターブ上"));
        QCOMPARE(w->ICV(1)->Top(), 60);
        QCOMPARE(w->ICV(1)->noteNo, 108);
        QCOMPARE(w->ICV(2)->Top(), 171);
        QCOMPARE(w->keyN, 0);
        QVERIFY(choose(w->KCV(), "16:オクターブ下"));
        QCOMPARE(w->ICV(2)->Top(), 192);
        // A key number of 20 is treated as no signature when the move is worked out: one sharp
        // moves the cell up 12 px, from 192 to 180, just as from key 0.
        w->keyN = 20;
        QVERIFY(choose(w->KCV(), "1:#"));
        QCOMPARE(w->ICV(2)->Top(), 180);
    }

    // Each row names the menu item, the timeN it sets, and the pictures then expected behind the
    // signature and the staff. The numbers in the item texts are those stored in timeN.
    void timeSignatures_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("timeN");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("6/8") << "1:6/8" << 1 << "T7" << "Sheet2";
        QTest::newRow("12/8") << "5:12/8" << 5 << "T9" << "Sheet2";
        QTest::newRow("2/2") << "4:2/2" << 4 << "T1" << "Sheet1";
        QTest::newRow("9/8") << "8:9/8" << 8 << "T8" << "Sheet2";
    }
    void timeSignatures()
    {
        QFETCH(QString, item);
        QFETCH(int, timeN);
        QFETCH(QString, picture);
        QFETCH(QString, sheet);
        cell(300);
        QVERIFY(choose(w->TCV(), item));
        QCOMPARE(w->timeN, timeN);
        QVERIFY(w->TCV()->Backdrop() == PictureItem::byName(picture));
        QVERIFY(w->MCV()->Backdrop() == PictureItem::byName(sheet));
        // A new time signature does not move the cells already entered.
        QCOMPARE(w->ICV(1)->Left(), 300);
        QCOMPARE(w->ICV(1)->Top(), 144);
    }

    void signatureMenusAndPlainClicks()
    {
        QStringList keys = menuTexts(w->KCV());
        QCOMPARE(keys.size(), 19);
        QCOMPARE(keys.first(), QString("(調号の選択)"));
        QCOMPARE(keys.last(), QString("16:オクターブ下"));
        QCOMPARE(menuTexts(w->TCV()).at(2), QString("0:4/4"));
        // False means that the press is not consumed; a plain click on either signature changes
        // nothing.
        QVERIFY(!w->KCV_MouseDown(w->KCV(), 3, 3));
        QVERIFY(!w->TCV_MouseDown(w->TCV(), 3, 3));
        QVERIFY(choose(w->TCV(), "(拍子の選択)"));
        QCOMPARE(w->timeN, 0);
    }

    // ---- bar commands

    void canvasMenu()
    {
        QCOMPARE(menuTexts(w->MCV()),
                 (QStringList{"(編集)", "-", "0:小節カット", "1:小節コピー", "2:小節ペースト", "3:小節クリア",
                              "4:小節挿入", "-", "5:全音符を2倍にする", "6:全音符を削除", "-", "7:楽譜を開く",
                              "8:楽譜を保存"}));
        cell(300);
        QVERIFY(choose(w->MCV(), "(編集)"));
        QCOMPARE(lefts(), QList<int>{300});
    }

    void clearAndCut()
    {
        // A cell belongs to a bar from 8 px before its first note place. For bar 2 that is 408 up
        // to but not including 552, so the cells at 408 to 432 go and the one at 552 stays.
        for (int left : {408, 416, 424, 432, 552})
            cell(left);
        w->preCord[0] = 2;
        QVERIFY(choose(w->MCV(), "3:小節クリア"));
        QCOMPARE(lefts(), QList<int>{552});
        w->ClearNotes();
        for (int left : {128, 272, 304, 416})
            cell(left);
        // Bar 1 spans 264 to 407: the cells at 272 and 304 are removed, and the one at 416 moves
        // left by one bar to 272, closing the gap.
        w->preCord[0] = 1;
        QVERIFY(choose(w->MCV(), "0:小節カット"));
        QCOMPARE(lefts(), (QList<int>{128, 272}));
    }

    void copyAndPaste()
    {
        cell(128, 144);
        cell(200, 150);
        cell(560, 144);   // bar 3
        w->preCord[0] = 0;
        QVERIFY(choose(w->MCV(), "1:小節コピー"));
        w->preCord[0] = 2;
        cell(420, 141);   // in bar 2: replaced
        QVERIFY(choose(w->MCV(), "2:小節ペースト"));
        // Pasting bar 0 over bar 2 drops the cell at 420 and adds copies 288 px to the right: 128
        // gives 416 and 200 gives 488. New cells go at the end of the list, after the untouched
        // one at 560.
        QCOMPARE(lefts(), (QList<int>{128, 200, 560, 416, 488}));
        QCOMPARE(w->ICV(5)->Top(), 150);
        QCOMPARE(w->ICV(5)->noteNo, w->ICV(2)->noteNo);
    }

    void copyScrollPastePastesTheCopiedBar()
    {
        cell(128, 144);   // bar 0
        cell(1000, 138);  // bar 6
        w->preCord[0] = 0;
        QVERIFY(choose(w->MCV(), "1:小節コピー"));
        // The copied bar is remembered by number, so scrolling must move that number along with
        // the cells: five bars on, the source cell is at 128 - 720 = -592. Pasting into bar 1 then
        // moves it six bars right, -592 + 864 = 272. A stale number would copy from the wrong bar.
        w->MSB()->setValue(720);   // five bars on: the copied bar now lies at -5
        QCOMPARE(w->preCord[1], -5);
        w->preCord[0] = 1;         // the cell at 1000 - 720 = 280
        QVERIFY(choose(w->MCV(), "2:小節ペースト"));
        QCOMPARE(lefts(), (QList<int>{128 - 720, 128 + 144}));
        QCOMPARE(w->ICV(2)->Top(), 144);
    }

    void insert()
    {
        cell(128);
        cell(300);
        w->preCord[0] = 0;
        QVERIFY(choose(w->MCV(), "4:小節挿入"));
        // Inserting at bar 0 moves everything from there on by one bar: 128 to 272, 300 to 444.
        QCOMPARE(lefts(), (QList<int>{272, 444}));
        QCOMPARE(w->ICV(0)->Left(), 264);   // the template cell moves too
        // A cell beyond the insert limit ends the scan: it and the later ones stay.
        w->ClearNotes();
        // The insert above left the template cell at 264, so it is put back to 120 before the
        // second part.
        w->ICV(0)->setLeft(120);
        cell(128);
        cell(10300);
        cell(500);
        w->preCord[0] = 0;
        w->BarAdd();
        QCOMPARE(lefts(), (QList<int>{272, 10300, 500}));
    }

    // The copies are shifted by whole bars: the furthest Left divided by 144 with the fraction
    // dropped, times 144. For 368 that is 2 bars, 288 px; for 272 it is 1; for 136 it is 0, so the
    // copy lies on the original. 5327 would reach 5327 + 5184 = 10511, beyond the limit, so
    // nothing is added, while 5200 reaches 10384 and fits.
    void doubling_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("two bars") << QList<int>{128, 160, 192, 224, 272, 304, 336, 368}
                                  << QList<int>{128, 160, 192, 224, 272, 304, 336, 368,
                                                416, 448, 480, 512, 560, 592, 624, 656};
        QTest::newRow("early in its bar") << QList<int>{128, 272} << QList<int>{128, 272, 272, 416};
        QTest::newRow("first bar only") << QList<int>{136} << QList<int>{136, 136};
        QTest::newRow("beyond reach: nothing") << QList<int>{128, 5327} << QList<int>{128, 5327};
        QTest::newRow("as far as reach allows") << QList<int>{200, 5200} << QList<int>{200, 5200, 5384, 10384};
    }
    void doubling()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        for (int left : before)
            cell(left);
        QVERIFY(choose(w->MCV(), "5:全音符を2倍にする"));
        QCOMPARE(lefts(), after);
        // The limit is the last scroll position plus 968, or 10472; a cell further right could not
        // be scrolled into reach.
        for (int l : lefts())
            QVERIFY(l <= 9504 + 968);
    }

    void aCommandDuringACommandIsIgnored()
    {
        cell(128);
        cell(272);
        // While doubling lets the event loop turn, the user asks for another double and a key
        // change: both are ignored, the score is doubled once.
        QTimer::singleShot(0, w, [this] {
            // The zero timer fires only when events are processed, that is, inside the call below.
            // Its doubling would turn four cells into more, and its key change would set keyN to
            // 1, so the two checks after the call catch either one getting through.
            choose(w->MCV(), "5:全音符を2倍にする");
            choose(w->KCV(), "1:#");
        });
        w->_EditBar_Action(5);
        QCOMPARE(lefts(), (QList<int>{128, 272, 272, 416}));
        QCOMPARE(w->keyN, 0);
        // Once it has ended, commands run again.
        QVERIFY(choose(w->KCV(), "1:#"));
        QCOMPARE(w->keyN, 1);
    }

    void doubleScrollsBackFirst()
    {
        // Doubling has to work from unscrolled positions. The cell stands at 112 in the scrolled
        // view and would give a shift of 0 there; back at 400 it gives two bars, 288.
        cell(400);
        w->MSB()->setValue(288);
        QCOMPARE(w->ICV(1)->Left(), 112);
        w->BarDouble();
        QCOMPARE(w->MSB()->Value(), 0);
        QCOMPARE(lefts(), (QList<int>{400, 400 + 288}));
    }

    void editMenuRefusedWhileBusy()
    {
        cell(128);
        w->preCord[0] = 0;
        w->playflag = true;
        QVERIFY(!w->_EditBar_Action(3));
        QCOMPARE(cellCount(), 1);
        // choose gives true even though the command is refused, so the cell count on the next line
        // is the real check.
        QVERIFY(choose(w->MCV(), "3:小節クリア"));   // the canvas menu refuses as well
        QCOMPARE(cellCount(), 1);
        w->playflag = false;
        QVERIFY(choose(w->MCV(), "3:小節クリア"));
        QCOMPARE(cellCount(), 0);
        cell(128);
        QVERIFY(w->EditBar(3));
        w->MenuCommand(w->EditBar(3));   // the Edit menu's item reaches the command
        QCOMPARE(cellCount(), 0);
    }

    // ---- deleting all, and unsaved edits

    void deleteAllFromTheCanvasMenu()
    {
        // From the canvas menu the question depends on unsavedEdits: with nothing unsaved the
        // cells go without a dialog, otherwise Cancel keeps them and Action deletes them. The fake
        // dialogs take their answers from a queue, so each answer must be queued before the call
        // that asks.
        w->unsavedEdits = false;
        cell(128);
        w->unsavedEdits = false;   // as if just opened
        QVERIFY(choose(w->MCV(), "6:全音符を削除"));
        QCOMPARE(cellCount(), 0);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        // One note entered since: it asks.
        w->InScore(60, 0);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Cancel);
        QVERIFY(choose(w->MCV(), "6:全音符を削除"));
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown[0].message, QString("楽譜の音符を全部削除しますか？"));
        QCOMPARE(fakes.dialogs->messagesShown[0].explanation, QString("一度削除したら、元にはもどせません。 "));
        QCOMPARE(fakes.dialogs->messagesShown[0].actionCaption, QString("削除"));
        QVERIFY(fakes.dialogs->messagesShown[0].cancelVisible);
        QCOMPARE(cellCount(), 1);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);
        QVERIFY(choose(w->MCV(), "6:全音符を削除"));
        QCOMPARE(cellCount(), 0);
    }

    // Here the question comes even with no unsaved edits, and the title and key signature are
    // reset along with the cells.
    void deleteAllFromTheEditMenuAlwaysAsks()
    {
        w->EF(0)->setText("題");
        w->keyN = 3;
        cell(128);
        w->unsavedEdits = false;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);
        w->_EditBar_Action(6);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(cellCount(), 0);
        QCOMPARE(w->EF(0)->Text(), QString());
        QCOMPARE(w->keyN, 0);
    }

    void closeAsksAfterAnyEdit_data()
    {
        QTest::addColumn<int>("edit");
        QTest::newRow("one note from the piano") << 0;
        QTest::newRow("bar insert") << 1;
        QTest::newRow("key change") << 2;
        QTest::newRow("time change") << 3;
        QTest::newRow("cell deleted with Backspace") << 4;
        QTest::newRow("title typed") << 5;
        QTest::newRow("chord text typed") << 6;
        QTest::newRow("a new score written from tokens") << 7;
    }
    void closeAsksAfterAnyEdit()
    {
        QFETCH(int, edit);
        cell(300);
        // Placing a cell may itself count as an edit, so the delayed reveal is run by hand to
        // reach the state of a freshly opened window. The two close checks that follow show that
        // this state asks nothing.
        w->DelayTimer_Action(w->DelayTimer());   // the reveal: nothing is unsaved yet
        QVERIFY(!w->unsavedEdits);
        QVERIFY(!w->Event_CancelClose(false));
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        switch (edit) {
        case 0: w->InScore(60, 0); break;
        case 1: w->preCord[0] = 0; w->BarAdd(); break;
        case 2: choose(w->KCV(), "2:##"); break;
        case 3: choose(w->TCV(), "2:3/4"); break;
        case 4: w->ICV(1)->KeyDown(QString(QChar(8))); break;
        case 5: w->EF(0)->setText("新しい曲"); break;
        case 6: w->EFC()->setText("C F G7 C"); break;
        case 7: w->ChangeTarvo("C498 E498 G498"); break;
        }
        // The first five edits must leave NoteChanged clear, so the question on closing has to
        // come from unsavedEdits and not from the older flag. Edits 5 to 7 may set NoteChanged
        // too.
        QVERIFY(!w->NoteChanged || edit >= 5);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Cancel);
        QVERIFY(w->Event_CancelClose(false));   // Cancel keeps the window open
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);
        // Event_CancelClose returns true to keep the window open. Alternate goes on without
        // saving, so it returns false here.
        QVERIFY(!w->Event_CancelClose(false));
    }

    void draggingACellIsAnEditAClickIsNot()
    {
        NoteCV *c = cell(300);
        w->unsavedEdits = false;
        // Moving the clock on before each press keeps the two presses from counting as a double
        // press on the cell.
        fakes.clock->advanceTicks(100);
        QVERIFY(c->MouseDown(5, 5));
        c->MouseUp(5, 5);
        QVERIFY(!w->unsavedEdits);
        fakes.clock->advanceTicks(100);
        QVERIFY(c->MouseDown(5, 5));
        c->MouseDrag(5 + 40, 5);
        c->MouseUp(5 + 40, 5);
        // Only the direction of the move is checked, as the drag need not land exactly 40 px
        // further on.
        QVERIFY(c->Left() > 300);
        QVERIFY(w->unsavedEdits);
    }

    void savingClearsUnsavedEdits()
    {
        w->InScore(60, 0);
        QVERIFY(w->unsavedEdits);
        fakes.dialogs->saveAnswers.enqueue(app->filePath("tune.note"));
        w->SaveFile();
        QVERIFY(!w->unsavedEdits);
        QVERIFY(!w->Event_CancelClose(false));
        // This note is entered after the save, so the file holds only the first one. Opening it
        // brings the count back to 1, which shows that the unsaved note was dropped and the file's
        // cells did not join the old ones.
        w->InScore(62, 0);
        // The new edit is asked about before the file replaces it.
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);
        fakes.dialogs->openAnswers.enqueue(app->filePath("tune.note"));
        w->OpenFile();
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QVERIFY(!w->unsavedEdits);
        QCOMPARE(cellCount(), 1);
    }

    // ---- scrolling and hover

    void scrollByWholeBars()
    {
        cell(300);
        cell(1100);
        w->preNote[0] = 500;
        w->preCord[0] = 2;
        // 1000 is cut down to a whole number of bars, 6 * 144 = 864. Cells and caret move left by
        // that much and the chosen bar drops by 6, from 2 to -4; a negative bar is valid and lies
        // left of the view. Scrolling back restores each value exactly, including the template
        // cell's.
        w->MSB()->setValue(1000);
        QCOMPARE(w->MSB()->Value(), 864);
        QCOMPARE(lefts(), (QList<int>{300 - 864, 1100 - 864}));
        QCOMPARE(w->preNote[0], 500 - 864);
        QCOMPARE(w->preCord[0], -4);
        QCOMPARE(w->oldSBValue[0], 864);
        w->MSB()->setValue(100);   // falls back to 0
        QCOMPARE(w->MSB()->Value(), 0);
        QCOMPARE(lefts(), (QList<int>{300, 1100}));
        QCOMPARE(w->preCord[0], 2);
        QCOMPARE(w->ICV(0)->Left(), 120);
    }

    void staffSheetFollowsTheTime()
    {
        // The canvas is painted into an image of known size and compared with a piece cut from the
        // sheet at the scroll offset. Filling with black first makes any area left unpainted show
        // up as a difference.
        QImage shot(868, 188, QImage::Format_ARGB32_Premultiplied);
        auto sheetAt = [&](int timeN, int scroll) {
            w->timeN = timeN;
            w->MSB()->setValue(scroll);
            shot.fill(Qt::black);
            QPainter g(&shot);
            w->MCV_Paint(w->MCV(), g, {});
            g.end();
            return shot;
        };
        const QImage sheet1 = PictureItem::byName("Sheet1");
        const QImage sheet2 = PictureItem::byName("Sheet2");
        // Drawing from beyond a sheet's edge would leave black in both images and let them match
        // for the wrong reason, so the widths are checked first.
        QVERIFY(sheet1.width() >= 870 && sheet2.width() >= 288 + 870);
        auto expected = [&](const QImage &sheet, int from) {
            QImage e(868, 188, QImage::Format_ARGB32_Premultiplied);
            e.fill(Qt::black);
            QPainter g(&e);
            g.drawImage(QPoint(0, 0), sheet, QRect(from, 0, 868, 188));
            return e;
        };
        QCOMPARE(sheetAt(0, 0), expected(sheet1, 0));
        QCOMPARE(sheetAt(1, 0), expected(sheet2, 0));
        QCOMPARE(sheetAt(2, 288), expected(sheet2, 288));
        QCOMPARE(sheetAt(5, 288), expected(sheet1, 288));
    }

    void scrollBarBusyGuard()
    {
        // The bar is disabled when the pointer enters while playing and enabled again when it
        // leaves, so the state follows enter and exit events and not playflag directly.
        w->playflag = true;
        w->MSB_MouseEnter(w->MSB());
        QVERIFY(!w->MSB()->Enabled());
        w->playflag = false;
        w->MSB_MouseExit(w->MSB());
        QVERIFY(w->MSB()->Enabled());
    }

    void hover()
    {
        NoteCV *n = cell(300, 144);
        n->noteNo = 60;
        NoteCV *r = cell(340, 136, "0");
        fakes.sound->clear();
        w->ICV_MouseEnter(n);
        n->noteNo = 62;   // moved meanwhile: leaving releases the key that sounded
        w->ICV_MouseExit(n);
        w->ICV_MouseEnter(r);
        w->ICV_MouseExit(r);
        // The release carries key 60, not the cell's new 62, because a release for another key
        // would leave the first one sounding. The rest sounds nothing and adds one entry of key 0
        // with velocity 0.
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, 60, 75}, {1, 60, 0}, {1, 0, 0}}));
    }

    // Each row removes the hovered cell or the pointer in a different way, and each must end with
    // key 60 released once and the piano key unlit.
    void hoverEndsWhenTheCellGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cell closed") << "close";
        QTest::newRow("score rebuilt") << "rebuild";
        // After a menu has closed over the staff, Qt may send the cell no leave event.
        QTest::newRow("pointer moved off, no leave event") << "move";
        QTest::newRow("pointer left the window, no leave event") << "leave";
    }
    void hoverEndsWhenTheCellGoes()
    {
        QFETCH(QString, how);
        QCursor::setPos(w->mapToGlobal(QPoint(-50, -50)));   // off the window: Qt itself enters nothing
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        NoteCV *n = cell(304, 144);
        n->noteNo = 60;
        fakes.sound->clear();
        // The pointer comes to rest on the cell.
        QEnterEvent enter(QPointF(7, 17), QPointF(7, 17), QPointF(n->mapToGlobal(QPoint(7, 17))));
        QApplication::sendEvent(n, &enter);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, 60, 75}}));
        const auto shows = [&](const char *picture) {
            // Both pictures must be in the same format before comparing, as QImage counts images
            // of different formats as unequal. The piece is taken at x 463, just inside C4, the
            // white key that starts at 33 * 14 = 462.
            const QImage p = PictureItem::byName(QLatin1String(picture)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return w->PianoCV()->Surface().copy(463, 0, p.width(), p.height()) == p;
        };
        QVERIFY(shows("Keys1"));

        if (how == "close") {
            n->Close();
        } else if (how == "rebuild") {
            w->ChangeTarvo(QStringLiteral("0008 0008 0008 0008 E498"));   // a rest where the note was
        } else if (how == "move") {
            QTest::mouseMove(w, QPoint(1300, 300));
        } else {
            // The leave event goes to the native window and not to the cell, so the cell gets no
            // direct notice that the pointer has gone.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(w->windowHandle(), &leave);
        }
        // The release may come only after events have been processed, so the comparison is retried
        // until it holds or times out. The exact list also rules out a second release.
        QTRY_COMPARE(fakes.sound->notes, (QList<Note>{{1, 60, 75}, {1, 60, 0}}));
        QVERIFY(shows("Key1"));
    }
};

QTEST_MAIN(TestEditing)
#include "test_editing.moc"
