// Score editing on a real window offscreen with fake platform services: entering cells from
// the piano, the score canvas and MIDI keys, the palette, signatures, bar commands, scrolling.

#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QTest>

using Note = FakeSoundEngine::Note;

class TestEditing : public QObject, WindowFixture {
    Q_OBJECT

    NoteCV *last() const { return w->ICV(cellCount()); }

    bool showsPicture(NoteCV *c, const char *name) const
    {
        return !c->Backdrop().isNull() && c->Backdrop() == PictureItem::byName(QLatin1String(name));
    }

private slots:
    void init()
    {
        makeFolders();
        build();
    }
    void cleanup() { destroyWindow(); }

    // ---- the palette

    void paletteStart()
    {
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
        for (int i = 0; i < 32; ++i)
            QCOMPARE(w->NBB(i)->Value(), i == button);
    }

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

    // ---- MIDI keys

    void inScore1LeavesTheEditorAlone()
    {
        w->preNote[0] = 300;
        w->preCord[0] = 2;
        w->NoteChanged = false;
        w->keyN = 2;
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
        w->ICV_MouseEnter(w->ICV(2));
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, 97, 75}}));
    }

    void inScore2()
    {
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
        QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), 33 * 17 + 30, 40));   // F#4
        QCOMPARE(fakes.sound->notesOn(1), (QList<Note>{{1, 66, 90}}));
        QCOMPARE(w->ICV(1)->noteNo, 66);
        QCOMPARE(w->ICV(1)->Top(), 135);   // written on F's row
        QCOMPARE(w->ICV(1)->sib, 0);
    }

    void pianoPagesAtTheEdge()
    {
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

};

QTEST_MAIN(TestEditing)
#include "test_editing.moc"
