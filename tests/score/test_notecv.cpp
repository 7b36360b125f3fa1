// The note cells on a real window built offscreen with fake platform services: making and
// closing cells, the drop, deleting, the cell menu, rebuilding and clearing the score.

#include "layout/pictures.h"
#include "platform/toolkit/fonts.h"
#include "support/stamped_mouse.h"
#include "support/window_fixture.h"
#include "score/cell_menu.h"
#include "score/notecv.h"

#include <QChildEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString kNineTokens = QStringLiteral("C498 D498 E4b98 F498 G498 A4b98 B4b98 C592 0008");


MenuItem *findItem(MenuItem *root, const QString &text)
{
    for (int i = 0; i < root->Count(); ++i) {
        MenuItem *m = root->Item(i);
        if (m->Text == text)
            return m;
        if (MenuItem *found = findItem(m, text))
            return found;
    }
    return nullptr;
}

QStringList checkedItems(MenuItem *root)
{
    QStringList out;
    for (int i = 0; i < root->Count(); ++i) {
        MenuItem *m = root->Item(i);
        if (m->Checked)
            out << m->Text;
        out += checkedItems(m);
    }
    return out;
}

// Watches the children added to a widget for the moments they are shown, with the geometry
// they have then.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(QWidget *parent) { parent->installEventFilter(this); }
    QVector<QRect> shows(const QObject *child) const { return shown_.value(child); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded)
            static_cast<QChildEvent *>(e)->child()->installEventFilter(this);
        else if (e->type() == QEvent::Show)
            shown_[o].append(static_cast<QWidget *>(o)->geometry());
        return false;
    }

private:
    QHash<const QObject *, QVector<QRect>> shown_;
};

} // namespace

class TestNoteCV : public QObject, WindowFixture {
    Q_OBJECT


    // A visible cell placed by hand, as the score's creators place them.
    NoteCV *cell(int left, int top, const QString &ve = "9", const QString &dr = "4")
    {
        NoteCV *c = w->NewICV();
        c->setLeft(left);
        c->setTop(top);
        c->ve = ve;
        c->dr = dr;
        c->nline = ve == "0" ? 0 : 60;
        c->setVisibleFlag(true);
        return c;
    }

    // A press at (5, 5) of the cell, a drag by (dx, dy), a release: the events the platform
    // raises for a drag with the mouse.
    void dragBy(NoteCV *c, int dx, int dy)
    {
        fakes.clock->advanceTicks(100);
        QVERIFY(c->MouseDown(5, 5));
        c->MouseDrag(5 + dx, 5 + dy);
        c->MouseUp(5 + dx, 5 + dy);
    }

private slots:
    void init()
    {
        makeFolders();
        build();
    }
    void cleanup()
    {
        destroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- membership

    // A new cell is made out of sight: on a staff on the screen it shows once, when it is made
    // visible, already at its place and size (never first at a place of its own).
    void aNewCellShowsOnlyWhenMadeVisible()
    {
        w->show();
        QVERIFY(w->MCV()->isVisible());
        ShowWatch watch(w->MCV());
        NoteCV *c = w->NewICV();
        QVERIFY(c->isHidden());
        QVERIFY(watch.shows(c).isEmpty());
        c->setLeft(200);
        c->setTop(150);
        QVERIFY(watch.shows(c).isEmpty());
        c->setVisibleFlag(true);
        QVERIFY(c->isVisible());
        const QPoint origin = w->MCV()->mapTo(w->body(), QPoint(0, 0));
        QCOMPARE(watch.shows(c), QVector<QRect>({QRect(QPoint(200, 150) - origin, QSize(15, 35))}));
    }

    void templateCellAndNewCells()
    {
        NoteCV *t = w->ICV(0);
        QVERIFY(t);
        QVERIFY(!t->Visible());
        QCOMPARE(QPoint(t->Left(), t->Top()), QPoint(120, 117));
        QCOMPARE(t->note, QStringLiteral("C494"));
        QVERIFY(!w->ICV(1));

        NoteCV *a = w->NewICV();
        NoteCV *b = w->NewICV();
        NoteCV *c = w->NewICV();
        QCOMPARE(a->Index, 1);
        QCOMPARE(b->Index, 2);
        QCOMPARE(c->Index, 3);
        QVERIFY(!w->ICV(4));
        QCOMPARE(c->parentWidget(), static_cast<QWidget *>(w->MCV()));
        QVERIFY(!c->Visible());
        QVERIFY(c->Backdrop().isNull());
        QCOMPARE(c->size(), QSize(15, 35));
        QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(120, 117));
        QCOMPARE(c->note, QStringLiteral("C494"));
        QCOMPARE(c->ve, QStringLiteral("9"));
        QCOMPARE(c->dr, QStringLiteral("4"));
        QCOMPARE(c->noteNo, 60);
        QCOMPARE(c->nline + c->sf + c->ks + c->sib + c->mX + c->mY + c->doubleCT + c->oldNoteNo, 0);
        QVERIFY(!c->position);
        QVERIFY(c->onMouseEnter && c->onMouseExit);
        // Transparent, enabled, and taking the keyboard focus on a click (for Backspace).
        QVERIFY(c->Transparent);
        QVERIFY(c->AcceptFocus);
        QVERIFY(c->focusPolicy() & Qt::ClickFocus);
        QVERIFY(c->isEnabled());

        b->Close();
        QCOMPARE(w->ICV(2), c);
        QCOMPARE(c->Index, 2);
        QVERIFY(!w->ICV(3));
        NoteCV *d = w->NewICV();
        QCOMPARE(d->Index, 3);
        QCOMPARE(w->ICV(3), d);
    }

    void closingAGroupByIndex()
    {
        // A loop that closes the cells of a group and looks at the same index again.
        const int tops[] = {144, 150, 150, 144, 150};
        for (int top : tops)
            cell(200, top);
        for (int i = 1; NoteCV *c = w->ICV(i);) {
            if (c->Top() == 150)
                c->Close();
            else
                ++i;
        }
        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->ICV(1)->Top(), 144);
        QCOMPARE(w->ICV(2)->Top(), 144);
    }

    // ---- rebuilding from a TokenString

    void rebuildNineTokens()
    {
        w->keyN = 3;
        w->ChangeTarvo(kNineTokens);
        QCOMPARE(cellCount(), 9);
        QCOMPARE(w->keyN, 0);
        NoteCV *c1 = w->ICV(1);
        QCOMPARE(QPoint(c1->Left(), c1->Top()), QPoint(128, 144));
        QCOMPARE(c1->noteNo, 60);
        QCOMPARE(c1->note, QStringLiteral("C498"));
        QVERIFY(c1->Visible());
        QVERIFY(!c1->Backdrop().isNull());
        QCOMPARE(c1->Backdrop(), PictureItem::n8());
        NoteCV *c3 = w->ICV(3);
        QCOMPARE(QPoint(c3->Left(), c3->Top()), QPoint(192, 138));
        QCOMPARE(c3->noteNo, 63);
        QCOMPARE(c3->sib, 2);
        QCOMPARE(w->ICV(8)->Backdrop(), PictureItem::n2());
        NoteCV *rest = w->ICV(9);
        QCOMPARE(QPoint(rest->Left(), rest->Top()), QPoint(416, 136));
        QCOMPARE(rest->Backdrop(), PictureItem::r8());
        QCOMPARE(rest->nline, 60);
        QCOMPARE(w->preNote[0], 448);
        for (int i = 1; i <= 9; ++i)
            QCOMPARE(w->ICV(i)->ks, 0);

        // A paint rebuilds the rest's token from its pitch fields: a rest of the rebuild is C4.
        rest->note = QStringLiteral("0008");
        rest->grab();
        QCOMPARE(rest->note, QStringLiteral("C408"));
        QCOMPARE(w->MakeTarvo(), QStringLiteral("C498 D498 E4b98 F498 G498 A4b98 B4b98 C592 C408 "));
    }

    void rebuildAtMost192()
    {
        QStringList tokens;
        for (int i = 0; i < 200; ++i)
            tokens << "C494";
        w->ChangeTarvo(tokens.join(u' '));
        QCOMPARE(cellCount(), 192);
        QCOMPARE(w->ICV(192)->Left(), 6992);
        QCOMPARE(w->preNote[0], 7024);
    }

    void rebuildDefaultScale()
    {
        w->ChangeTarvo("C498 D498 E498 F498 G498 A498 B498 C598 D598 E592 0008  E598 D598 C598 "
                       "B498 A498 G498 F498 E498 D498 C492 0008 ");
        QCOMPARE(cellCount(), 22);
        QCOMPARE(w->ICV(12)->Left(), 560);   // the descent starts the fourth bar
        QCOMPARE(w->ICV(12)->note, QStringLiteral("E598"));
        QCOMPARE(w->preNote[0], w->ICV(22)->Left() + 32);
    }

    void makeTarvoOrdersByPlace()
    {
        const int places[][3] = {{272, 144, 67}, {128, 144, 60}, {128, 150, 62}};
        for (const auto &p : places) {
            NoteCV *c = cell(p[0], p[1]);
            c->nline = p[2];
            c->updateNote();
        }
        QCOMPARE(w->MakeTarvo(), QStringLiteral("C494 D494 G494 "));
        w->ClearNotes();
        QCOMPARE(w->MakeTarvo(), QString());
    }

    // ---- the drop

    void drop_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QPoint>("end");
        QTest::newRow("snap to 128") << QPoint(200, 144) << QPoint(-76, 0) << QPoint(128, 144);
        QTest::newRow("snap to 120") << QPoint(200, 144) << QPoint(-84, 0) << QPoint(120, 144);
        QTest::newRow("row snap") << QPoint(200, 144) << QPoint(0, 2) << QPoint(200, 147);
        QTest::newRow("nudge left") << QPoint(200, 144) << QPoint(48, 0) << QPoint(240, 144);
        QTest::newRow("nudge onto the bar line") << QPoint(200, 144) << QPoint(56, 0) << QPoint(264, 144);
        QTest::newRow("left limit") << QPoint(200, 144) << QPoint(-300, 0) << QPoint(120, 144);
        QTest::newRow("right limit") << QPoint(900, 144) << QPoint(300, 0) << QPoint(960, 144);
        QTest::newRow("top limit") << QPoint(200, 144) << QPoint(0, -200) << QPoint(200, 60);
        QTest::newRow("bottom limit") << QPoint(200, 144) << QPoint(0, 200) << QPoint(200, 213);
        QTest::newRow("onto the TemplateCell") << QPoint(200, 144) << QPoint(-80, -27) << QPoint(120, 123);
    }

    void drop()
    {
        QFETCH(QPoint, start);
        QFETCH(QPoint, by);
        QFETCH(QPoint, end);
        NoteCV *c = cell(start.x(), start.y());
        dragBy(c, by.x(), by.y());
        QCOMPARE(QPoint(c->Left(), c->Top()), end);
        QCOMPARE(w->preNote[0], end.x() + 32);
        QCOMPARE(w->preNote[1], end.y());
        QCOMPARE(c->nline, c->noteNo);
        QCOMPARE(c->Backdrop(), c->position ? PictureItem::u4() : PictureItem::n4());
    }

    void dropOntoOtherCells()
    {
        cell(200, 150);
        cell(200, 144, "0");   // a rest counts as well
        NoteCV *c = cell(300, 144);
        dragBy(c, -100, 0);
        QCOMPARE(c->Top(), 156);

        // Onto row 213 where a cell stands: wraps to 171, and down from there.
        cell(440, 213);
        cell(440, 171);
        NoteCV *d = cell(540, 213);
        dragBy(d, -100, 0);
        QCOMPARE(d->Top(), 177);
    }

    void dropWithEveryRowTaken()
    {
        for (int row = 171; row <= 213; row += 6)
            cell(600, row);
        NoteCV *c = cell(700, 213);
        dragBy(c, -100, 0);   // no free row is left: the scan ends, the note stays on its row
        QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(600, 213));
        QCOMPARE(c->noteNo, 21);
    }

    void dropPitchAndSound()
    {
        NoteCV *c = cell(200, 144);
        c->noteNo = 60;
        fakes.sound->clear();
        w->keyN = 1;
        dragBy(c, 0, -9);   // to row 135, F4, sharpened by the key signature
        QCOMPARE(c->nline, 65);
        QCOMPARE(c->ks, 1);
        QCOMPARE(c->noteNo, 66);
        QCOMPARE(c->note, QStringLiteral("F4#94"));
        // The key sounding before the drop is released on both players; nothing new sounds.
        QVERIFY(fakes.sound->notes.contains(FakeSoundEngine::Note{1, 60, 0}));
        QVERIFY(fakes.sound->notes.contains(FakeSoundEngine::Note{0, 60, 0}));
        QVERIFY(fakes.sound->notesOn(0).isEmpty());
        QVERIFY(fakes.sound->notesOn(1).isEmpty());

        // A natural on that row sounds the natural.
        c->sib = 3;
        dragBy(c, 0, 0);
        QCOMPARE(c->sf, -1);
        QCOMPARE(c->noteNo, 65);
        w->keyN = 0;
        dragBy(c, 0, 0);
        QCOMPARE(c->sf, 0);
        QCOMPARE(c->noteNo, 65);
    }

    void dropHighestRowStaysNamed()
    {
        NoteCV *c = cell(200, 66);
        c->sib = 1;
        c->sf = 1;
        w->keyN = 2;   // sharpens C
        dragBy(c, 0, -6);
        QCOMPARE(c->Top(), 60);
        QCOMPARE(c->noteNo, 108);
        QCOMPARE(c->note, QStringLiteral("C894"));
        QCOMPARE(c->sib, 3);
    }

    void dropRest()
    {
        NoteCV *r = cell(200, 136, "0", "8");
        NoteCV *other = cell(240, 136, "0", "8");
        w->preNote[0] = 999;
        fakes.clock->advanceTicks(100);
        QVERIFY(r->MouseDown(5, 5));
        QCOMPARE(w->preNote[0], 200);
        r->MouseDrag(45, 8);     // onto the other rest's place, a little lower
        r->MouseUp(45, 8);
        QCOMPARE(QPoint(r->Left(), r->Top()), QPoint(240, 136));   // rests may share a place
        QCOMPARE(QPoint(other->Left(), other->Top()), QPoint(240, 136));
        QCOMPARE(w->preNote[0], 200);   // a rest never moves the insertion point on its drop
        dragBy(r, 0, 11);   // 147 after the snap: the lower rest row
        QCOMPARE(r->Top(), 172);
    }

    void doublePress_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("29 ticks") << 29 << true;
        QTest::newRow("30 ticks") << 30 << false;
    }

    void doublePress()
    {
        QFETCH(int, after);
        QFETCH(bool, deleted);
        NoteCV *a = cell(200, 144);
        NoteCV *b = cell(240, 144);
        QVERIFY(a->MouseDown(5, 5));
        a->MouseUp(5, 5);
        QCOMPARE(w->preNote[0], 232);
        fakes.clock->advanceTicks(after);
        const bool claimed = a->MouseDown(5, 5);
        QCOMPARE(claimed, !deleted);
        QCOMPARE(cellCount(), deleted ? 1 : 2);
        if (deleted) {
            QCOMPARE(w->preNote[0], 200);
            QCOMPARE(w->ICV(1), b);
            QCOMPARE(b->Index, 1);
        }
    }

    void firstPressIsNeverDouble()
    {
        fakes.clock->setTicks(5);
        NoteCV *a = cell(200, 144);
        QVERIFY(a->MouseDown(5, 5));
        QCOMPARE(cellCount(), 1);
    }

    void dragReleasesStillNote_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("released");
        QTest::newRow("30 ticks") << 30 << false;
        QTest::newRow("31 ticks") << 31 << true;
    }

    void dragReleasesStillNote()
    {
        QFETCH(int, after);
        QFETCH(bool, released);
        NoteCV *a = cell(200, 144);
        a->noteNo = 62;
        fakes.clock->advanceTicks(100);
        QVERIFY(a->MouseDown(5, 5));
        fakes.sound->clear();
        fakes.clock->advanceTicks(after);
        a->MouseDrag(5, 5);
        QCOMPARE(fakes.sound->notes.contains(FakeSoundEngine::Note{0, 62, 0}), released);
        fakes.sound->clear();
        a->MouseDrag(9, 5);   // moved: no release
        QVERIFY(fakes.sound->notes.isEmpty());
    }

    void keys()
    {
        NoteCV *a = cell(200, 144);
        NoteCV *b = cell(240, 144);
        QVERIFY(!a->KeyDown("a"));
        QCOMPARE(a->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(cellCount(), 2);
        QVERIFY(a->KeyDown(QString(QChar(8))));
        QCOMPARE(cellCount(), 1);
        QCOMPARE(b->Index, 1);
    }

    // ---- with the platform's own events

    void mouseEventsReachTheCell()
    {
        w->ChangeTarvo(kNineTokens);
        NoteCV *c = w->ICV(2);   // D4 at 160, 141
        QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseMove(c, QPoint(5 + 40, 5 + 7));
        QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(5 + 40, 5 + 7));
        QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(200, 147));
        QCOMPARE(c->noteNo, 59);
        QCOMPARE(c->note, QStringLiteral("B398"));

        // A double click deletes it: two clicks made 70 ms apart, as the window system stamps
        // them (QTest's own clicks lie 500 ms apart, so that they never make one).
        fakes.clock->advanceTicks(100);
        const quint64 t = 10000000;   // later than every click QTest has made
        clickStamped(c, QPoint(5, 5), t);
        QCOMPARE(cellCount(), 9);
        clickStamped(c, QPoint(5, 5), t + 70);
        QCOMPARE(cellCount(), 8);

        // Backspace on the cell that has the focus.
        NoteCV *first = w->ICV(1);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Backspace);
        QCOMPARE(cellCount(), 7);
    }

    void contextMenuThroughThePlatform()
    {
        NoteCV *c = cell(200, 144);
        QString chosenAmong;
        setMenuRunner([&](MenuItem *root, QWidget *, const QPoint &) {
            chosenAmong = checkedItems(root).join(u'|');
            return findItem(root, QString::fromUtf8("音符/休符変換"));
        });
        QTest::mousePress(c, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(c, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        setMenuRunner({});
        QCOMPARE(chosenAmong, QString::fromUtf8("9:m|4:4音符|0:  "));
        QCOMPARE(c->ve, QStringLiteral("0"));
        QCOMPARE(c->Top(), 136);
        QCOMPARE(c->Backdrop(), PictureItem::r4());
        QCOMPARE(cellCount(), 1);
    }

    // ---- the cell menu

    void menuStructure()
    {
        NoteCV *c = cell(200, 136, "0", "8");
        MenuItem root;
        QVERIFY(c->ConstructContextualMenu(&root, 3, 3));
        QCOMPARE(w->selectNNum, c->Index);
        QCOMPARE(root.Count(), 6);
        QCOMPARE(root.Item(0)->Text, QString::fromUtf8("音量の変更"));
        QCOMPARE(root.Item(1)->Text, QStringLiteral("-"));
        QCOMPARE(root.Item(2)->Text, QString::fromUtf8("音長の変更"));
        QCOMPARE(root.Item(4)->Text, QString::fromUtf8("臨時符号"));
        QCOMPARE(root.Item(5)->Text, QStringLiteral("-"));
        QCOMPARE(root.Item(0)->Count(), 16);
        QCOMPARE(root.Item(2)->Count(), 18);
        QCOMPARE(root.Item(4)->Count(), 4);
        QCOMPARE(checkedItems(&root), QStringList({QString::fromUtf8("0:休符"), QString::fromUtf8("8:8音符"), "0:  "}));
    }

    void menuActions()
    {
        NoteCV *c = cell(200, 116);
        c->setBackdrop(PictureItem::n4());
        MenuItem rest(QString::fromUtf8("0:休符"));
        QVERIFY(!c->ContextualMenuAction(&rest));
        QCOMPARE(c->Top(), 106);
        QCOMPARE(c->ve, QStringLiteral("0"));
        QCOMPARE(c->Backdrop(), PictureItem::r4());

        MenuItem sharp(QStringLiteral("1:#"));
        c->ContextualMenuAction(&sharp);
        QCOMPARE(c->sib, 1);
        QCOMPARE(c->sf, 1);

        MenuItem loud(QStringLiteral("D:ff"));   // a rest given a velocity becomes a note in place
        c->ContextualMenuAction(&loud);
        QCOMPARE(c->ve, QStringLiteral("D"));
        QCOMPARE(c->Top(), 106);
        QVERIFY(!c->position);
        QCOMPARE(c->Backdrop(), PictureItem::n4());
        QCOMPARE(c->noteNo, 61);

        MenuItem eighth(QString::fromUtf8("8:8音符"));
        c->ContextualMenuAction(&eighth);
        QCOMPARE(c->dr, QStringLiteral("8"));
        QCOMPARE(c->Backdrop(), PictureItem::n8());
        QCOMPARE(c->note, QStringLiteral("C4#D8"));
    }

    // ---- clearing and checking

    void clearNotes()
    {
        w->ChangeTarvo(kNineTokens);
        w->keyN = 4;
        w->preNote[1] = 150;
        w->NoteChanged = true;
        w->ClearNotes();
        QCOMPARE(cellCount(), 0);
        QVERIFY(w->ICV(0));
        QCOMPARE(w->preNote[0], 136);
        QCOMPARE(w->preNote[1], 150);
        QCOMPARE(w->preCord[0], 0);
        QCOMPARE(w->keyN, 4);
        QVERIFY(w->NoteChanged);
        w->ClearNotes();   // an empty score
        QCOMPARE(w->preNote[0], 136);
    }

    void clearNotes2()
    {
        w->ChangeTarvo(kNineTokens);
        w->keyN = 9;
        w->timeN = 2;
        w->EF(0)->setText("title");
        w->NoteChanged = false;
        w->ClearNotes2();
        QCOMPARE(cellCount(), 0);
        QCOMPARE(w->EF(0)->Text(), QString());
        QCOMPARE(w->EF(1)->Text(), QString());
        QCOMPARE(w->EFC()->Text(), QString());
        QCOMPARE(w->keyN, 0);
        QCOMPARE(w->timeN, 0);
        QCOMPARE(w->KCV()->Backdrop(), PictureItem::S0());
        QCOMPARE(w->TCV()->Backdrop(), PictureItem::T4());
        QCOMPARE(w->MCV()->Backdrop(), PictureItem::Sheet1());
        QCOMPARE(w->preNote[0], 136);
    }

    void changeKeyCLeavesCells()
    {
        NoteCV *c = cell(200, 135);
        w->keyN = 1;
        dragBy(c, 0, 0);
        QCOMPARE(c->noteNo, 66);
        w->ChangeKeyC();
        QCOMPARE(w->keyN, 0);
        QCOMPARE(w->KCV()->Backdrop(), PictureItem::S0());
        QCOMPARE(c->ks, 1);
        QCOMPARE(c->noteNo, 66);
    }

    void changedFlag_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("changed");
        QTest::newRow("19 after an edit") << 19 << true << false;
        QTest::newRow("19") << 19 << false << false;
        QTest::newRow("20") << 20 << false << true;
        QTest::newRow("21") << 21 << true << true;
    }

    void changedFlag()
    {
        QFETCH(int, cells);
        QFETCH(bool, before);
        for (int i = 0; i < cells; ++i)
            cell(128 + 32 * i, 144);
        w->NoteChanged = before;
        w->noteChangedCheck();
        QTEST(w->NoteChanged, "changed");
    }

    void deleteDialogs()
    {
        const QString message = QString::fromUtf8("楽譜の音符を全部削除しますか？");
        const QString explanation = QString::fromUtf8("一度削除したら、元にはもどせません。 ");

        // Unchanged score: no question, nothing deleted.
        w->ChangeTarvo(kNineTokens);
        w->NoteChanged = false;
        w->unsavedEdits = false;
        w->NoteDeleteDialog();
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        QCOMPARE(cellCount(), 9);

        // Changed: Cancel keeps it, "削除" clears the cells and the flag stays.
        w->NoteChanged = true;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Cancel);
        w->NoteDeleteDialog();
        QCOMPARE(cellCount(), 9);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);
        w->EF(0)->setText("keep");
        w->NoteChanged = true;
        w->NoteDeleteDialog();
        QCOMPARE(cellCount(), 0);
        QVERIFY(w->NoteChanged);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("keep"));
        QCOMPARE(fakes.dialogs->messagesShown.size(), 2);
        const MessageSpec &prompt = fakes.dialogs->messagesShown.last();
        QCOMPARE(prompt.message, message);
        QCOMPARE(prompt.explanation, explanation);
        QCOMPARE(prompt.actionCaption, QString::fromUtf8("削除"));
        QVERIFY(prompt.cancelVisible);
        QVERIFY(prompt.alternateCaption.isEmpty());

        // The second dialog asks whatever the flag, and starts a new score.
        w->ChangeTarvo(kNineTokens);
        w->NoteChanged = false;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Cancel);
        w->NoteDeleteDialog2();
        QCOMPARE(cellCount(), 9);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("keep"));
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);
        w->NoteDeleteDialog2();
        QCOMPARE(cellCount(), 0);
        QCOMPARE(w->EF(0)->Text(), QString());
        QCOMPARE(fakes.dialogs->messagesShown.size(), 4);
        QCOMPARE(fakes.dialogs->messagesShown.last().message, message);
    }

    // ---- cells closed while the event loop turns

    void cellClosedDuringItsOwnDrop()
    {
        cell(300, 144);
        NoteCV *c = cell(300, 144);
        QPointer<NoteCV> watch(c);
        QTimer::singleShot(0, w, [this] {
            if (NoteCV *gone = w->ICV(2))
                gone->Close();
        });
        fakes.clock->advanceTicks(100);
        QVERIFY(c->MouseDown(5, 5));
        c->MouseUp(5, 5);   // the scan turns the event loop; the cell is closed meanwhile
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watch);
        QCOMPARE(cellCount(), 1);
    }

    void otherCellsClosedDuringADrop()
    {
        for (int i = 0; i < 5; ++i)
            cell(440, 144 + 6 * i);
        NoteCV *c = cell(440, 144);
        QTimer::singleShot(0, w, [this] {
            for (int k = 0; k < 5; ++k)
                w->ICV(1)->Close();   // every cell before the dropped one
        });
        dragBy(c, 0, 0);
        QVERIFY(w->ICV(c->Index) == c);
        QCOMPARE(cellCount(), 1);
        QCOMPARE(c->Top(), 144);
        QCOMPARE(c->Index, 1);
    }

    void clearDuringARebuild()
    {
        QTimer::singleShot(0, w, [this] { w->ClearNotes(); });
        w->ChangeTarvo(kNineTokens);
        QCOMPARE(cellCount(), 0);   // the clear came after the rebuild began: it stands
        QCOMPARE(w->preNote[0], 136);
    }

    void rebuildDuringAClear()
    {
        w->ChangeTarvo(kNineTokens);
        QTimer::singleShot(0, w, [this] { w->ChangeTarvo("C494 D494"); });
        w->ClearNotes();
        QCOMPARE(cellCount(), 2);   // the rebuild came after the clear began: it stands
        QCOMPARE(w->ICV(2)->note, QStringLiteral("D494"));
    }

    void rebuildDuringARebuild()
    {
        // A second rebuild that starts while the first is still clearing the old score: the
        // later one stands alone, the first adds nothing to it.
        w->ChangeTarvo(kNineTokens);
        QTimer::singleShot(0, w, [this] { w->ChangeTarvo("C494 D494"); });
        w->ChangeTarvo("E494 F494 G494");
        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->ICV(1)->note, QStringLiteral("C494"));
        QCOMPARE(w->ICV(2)->note, QStringLiteral("D494"));
        QCOMPARE(w->preNote[0], 192);
    }

    // On a window on the screen a rebuild takes the staff off it while it makes the cells, with a
    // picture of it in its place. Afterwards the staff is back with every cell seen and the
    // picture gone, unless the staff was hidden meanwhile.
    void rebuildOnAShownWindow_data()
    {
        QTest::addColumn<bool>("hiddenMeanwhile");
        QTest::newRow("staff left alone") << false;
        QTest::newRow("staff hidden meanwhile") << true;
    }
    void rebuildOnAShownWindow()
    {
        QFETCH(bool, hiddenMeanwhile);
        w->show();
        QWidget *body = w->MCV()->parentWidget();
        auto pictures = [body] { return body->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(); };
        const qsizetype before = pictures();
        bool covered = false;
        QTimer::singleShot(0, w, [&] {
            covered = !w->MCV()->isVisible() && pictures() == before + 1;
            if (hiddenMeanwhile)
                w->MCV()->setVisibleFlag(false);
        });
        w->ChangeTarvo(kNineTokens);
        QVERIFY(covered);
        QCOMPARE(cellCount(), 9);
        QCOMPARE(pictures(), before);
        QCOMPARE(w->MCV()->isVisible(), !hiddenMeanwhile);
        for (int i = 1; i <= 9; ++i)
            QCOMPARE(w->ICV(i)->isVisible(), !hiddenMeanwhile);
    }

    // ---- painting and sound

    void paintDrawsSignAndDigit()
    {
        NoteCV *plain = cell(200, 144);
        plain->setBackdrop(PictureItem::n4());
        NoteCV *sharp = cell(240, 144);
        sharp->setBackdrop(PictureItem::n4());
        sharp->sib = 1;
        sharp->sf = 1;
        NoteCV *rest = cell(280, 136, "0");
        rest->setBackdrop(PictureItem::n4());
        const QImage a = plain->grab().toImage();
        const QImage b = sharp->grab().toImage();
        const QImage r = rest->grab().toImage();
        QVERIFY(a != b);   // the sign
        QVERIFY(a != r);   // the velocity digit, not drawn on a rest
        QCOMPARE(sharp->note, QStringLiteral("C4#94"));
        QCOMPARE(sharp->noteNo, 61);
        // The digit is drawn in blue.
        bool blue = false;
        for (int y = 15; y < 30 && !blue; ++y)
            for (int x = 7; x < 15 && !blue; ++x) {
                const QColor px = a.pixelColor(x, y);
                blue = px.blue() > 150 && px.red() < 100 && px.green() < 100;
            }
        QVERIFY(blue);
    }

    // The cell drawn on its own over a clear image.
    static QImage rendered(NoteCV *c)
    {
        QImage img(c->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        c->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img;
    }

    // What the cell's paint should give: ledger lines 1 pixel high from x 2 to 12 on the given
    // rows, the sign at (0, 6) at its own size, then the digit in the default font at 11 in
    // blue, left edge at x 7, baseline at y 27.
    static QImage expected(QSize size, const Picture &sign, const QString &digit, const QList<int> &ledgers = {})
    {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        for (int row : ledgers)
            p.fillRect(2, row, 11, 1, QColor(0x26, 0x26, 0x2C));
        if (!sign.isNull())
            p.drawImage(QPoint(0, 6), sign);
        if (!digit.isEmpty()) {
            p.setPen(QColor(0, 0, 255));
            p.setFont(designFont(QString(), 11, false));
            p.drawText(QPoint(7, 27), digit);
        }
        return img;
    }

    void paintPlacesSignAndDigit_data()
    {
        QTest::addColumn<int>("sib");
        QTest::addColumn<QString>("ve");
        QTest::newRow("sharp, digit 9") << 1 << "9";
        QTest::newRow("flat, digit F") << 2 << "F";
        QTest::newRow("natural, rest: no digit") << 3 << "0";
        QTest::newRow("no sign, digit A") << 0 << "A";
    }

    void paintPlacesSignAndDigit()
    {
        QFETCH(int, sib);
        QFETCH(QString, ve);
        NoteCV *c = cell(200, 126, ve);   // on the staff: no ledger line
        c->sib = sib;
        c->sf = sib == 1 ? 1 : sib == 2 ? -1 : 0;
        const Picture signs[] = {Picture(), PictureItem::Sh(), PictureItem::Fl(), PictureItem::Nt()};
        QVERIFY(sib == 0 || !signs[sib].isNull());
        QCOMPARE(rendered(c), expected(c->size(), signs[sib], ve == "0" ? QString() : ve));
    }

    void paintedSignIsTheSoundingOne()
    {
        // Fields set by hand past C8 (a sharp on the top row): the key is kept at C8 and the
        // sign goes, already in the picture of that paint.
        NoteCV *c = cell(200, 60);
        c->nline = 108;
        c->sib = 1;
        c->sf = 1;
        const QImage first = rendered(c);
        QCOMPARE(c->noteNo, 108);
        QCOMPARE(c->sib, 0);
        QCOMPARE(first, expected(c->size(), Picture(), "9", {17, 23, 29}));   // C8 on its ledger lines
    }

    void pictureGettersByDigit()
    {
        QCOMPARE(w->nNotePicture("8"), PictureItem::n8());
        QCOMPARE(w->uNotePicture("F"), PictureItem::uF());
        QCOMPARE(w->rNotePicture("0"), PictureItem::r0());
        for (const char *text : {"G", "", "10"}) {
            QVERIFY(w->nNotePicture(text).isNull());
            QVERIFY(w->uNotePicture(text).isNull());
            QVERIFY(w->rNotePicture(text).isNull());
        }
        // The cell's pair sets its picture set for a text that is not a digit, and only then.
        NoteCV *c = cell(200, 144);
        QVERIFY(c->uNotePicture("G").isNull());
        QVERIFY(c->position);
        QCOMPARE(c->nNotePicture("4"), PictureItem::n4());
        QVERIFY(c->position);
        QVERIFY(c->nNotePicture("G").isNull());
        QVERIFY(!c->position);
    }

    void hoverSoundsTheNote()
    {
        NoteCV *n = cell(200, 144, "F");
        n->noteNo = 64;
        NoteCV *r = cell(240, 136, "0");
        r->noteNo = 60;
        r->oldNoteNo = 55;
        fakes.sound->clear();
        n->MouseEnter();
        n->noteNo = 65;   // moved meanwhile: the key that sounded is the one released
        n->MouseExit();
        r->MouseEnter();  // a rest sounds nothing and keeps its old key
        r->MouseExit();
        QCOMPARE(fakes.sound->notes,
                 (QList<FakeSoundEngine::Note>{{1, 64, 127}, {1, 64, 0}, {1, 55, 0}}));
        QCOMPARE(r->oldNoteNo, 55);
    }

    void keyPushSoundsTheScorePlayer()
    {
        fakes.sound->clear();
        w->KeyPush(64, 90);
        w->KeyPush(64, 0);
        QCOMPARE(fakes.sound->notes,
                 (QList<FakeSoundEngine::Note>{{1, 64, 90}, {1, 64, 0}}));
    }
};

QTEST_MAIN(TestNoteCV)
#include "test_notecv.moc"
