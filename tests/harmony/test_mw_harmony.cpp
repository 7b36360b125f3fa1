// The chord palette, the register buttons, the pattern menus and the progression templates on
// the real window, offscreen, with fake platform services.

#include "harmony/patterns.h"
#include "harmony/templates.h"
#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

using Note = FakeSoundEngine::Note;

QList<int> kNOf(const MW *w) { return QList<int>(w->kN.cbegin(), w->kN.cend()); }

QList<Note> chordNotes(std::initializer_list<int> keys, int velocity)
{
    QList<Note> notes;
    for (int k : keys)
        notes.append(Note{1, k, velocity});
    return notes;
}

void click(QWidget *control)
{
    QVERIFY(control);
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
}

void leave(QWidget *control)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(control, &e);
}

QStringList menuTexts(MenuItem *root)
{
    QStringList texts;
    for (int i = 0; i < root->Count(); ++i)
        texts << root->Item(i)->Text;
    return texts;
}

// The cells of the score as "left:key:ve:dr", in index order.
QStringList cellList(MW *w)
{
    QStringList cells;
    for (int i = 1; NoteCV *c = w->ICV(i); ++i)
        cells << QStringLiteral("%1:%2:%3:%4").arg(c->Left()).arg(c->noteNo).arg(c->ve, c->dr);
    return cells;
}

// The cells whose Left lies in view bar `bar`, sorted by place.
QStringList barCells(MW *w, int bar)
{
    QStringList cells;
    for (int i = 1; NoteCV *c = w->ICV(i); ++i)
        if (c->Left() >= 120 + 144 * bar && c->Left() < 264 + 144 * bar)
            cells << QStringLiteral("%1:%2").arg(c->Left()).arg(c->noteNo);
    return cells;
}

} // namespace

class TestMwHarmony : public QObject, WindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        makeFolders();
        build();
        reveal();
        // The chord page is showing, as when the user works with the palette.
        w->ChangeBB_Action(w->ChangeBB(1));
        fakes.sound->clear();
    }
    void cleanup()
    {
        setMenuRunner({});
        destroyWindow();
    }

    void startState()
    {
        QCOMPARE(kNOf(w), (QList<int>{55, 60, 64, 67, 72, 76, 79, 84}));
        QVERIFY(w->RBC(1)->Value());
        QCOMPARE(w->preNNBB, 60);
        QCOMPARE(w->CST(0)->Text(), QStringLiteral("C"));
        QCOMPARE(w->CST(3)->Text(), QStringLiteral("C E G"));
        QCOMPARE(w->cordPat, 8);
        QVERIFY(w->patt(8)->Checked);
        // The picture shows the pattern the chord button lays; the caption is still the design one.
        QCOMPARE(w->PatCV()->Backdrop(), PictureItem::PT08());
        QCOMPARE(w->ST(27)->Text(), QStringLiteral("テンポ"));
    }

    void paletteSoundsAndShows()
    {
        click(w->CKBB(10));   // "G"
        QCOMPARE(fakes.sound->notes, chordNotes({67, 71, 74, 79}, 50));
        QVERIFY(w->CKBB(10)->Value());
        QVERIFY(!w->CKBB(0)->Value());
        fakes.sound->clear();
        leave(w->CKBB(10));
        QCOMPARE(fakes.sound->notes, chordNotes({67, 71, 74, 79}, 0));
        fakes.sound->clear();
        click(w->CTBB(4));    // "m7"
        QCOMPARE(fakes.sound->notes, chordNotes({67, 70, 74, 77}, 50));
        fakes.sound->clear();
        leave(w->CTBB(4));
        QCOMPARE(fakes.sound->notes, chordNotes({67, 70, 74, 77}, 0));
        QCOMPARE(w->CST(0)->Text(), QStringLiteral("G"));
        QCOMPARE(w->CST(1)->Text(), QStringLiteral("m7"));
        QCOMPARE(w->CST(2)->Text(), QString());
        QCOMPARE(w->CST(3)->Text(), QStringLiteral("G Bb D F"));
        QVERIFY(w->CTBB(4)->Value());
        QVERIFY(!w->CTBB(0)->Value());
    }

    void paletteNamesAndRoots_data()
    {
        QTest::addColumn<int>("root");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("sounded");
        QTest::addColumn<QStringList>("display");
        QTest::newRow("A lies below C") << 13 << 0 << QList<int>{57, 61, 64, 69} << QStringList{"A", "", "", "A C# E"};
        QTest::newRow("Db") << 2 << 0 << QList<int>{61, 65, 68, 73} << QStringList{"Db", "", "", "Db F Ab"};
        QTest::newRow("C#") << 1 << 0 << QList<int>{61, 65, 68, 73} << QStringList{"C#", "", "", "C# F G#"};
        QTest::newRow("m7(-5)") << 0 << 6 << QList<int>{60, 63, 66, 70} << QStringList{"C", "m7", "(-5)", "C Eb Gb Bb"};
        QTest::newRow("Sus4") << 0 << 13 << QList<int>{60, 65, 67, 72} << QStringList{"C", "sus4", "", "C F G"};
    }

    void paletteNamesAndRoots()
    {
        QFETCH(int, root);
        QFETCH(int, type);
        QFETCH(QList<int>, sounded);
        QFETCH(QStringList, display);
        click(w->CTBB(type));
        click(w->CKBB(root));
        const QList<Note> last = fakes.sound->notes.mid(fakes.sound->notes.size() - 4);
        QCOMPARE(last, chordNotes({sounded[0], sounded[1], sounded[2], sounded[3]}, 50));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w->CST(i)->Text(), display[i]);
    }

    void registerButtons()
    {
        click(w->RBC(0));
        QCOMPARE(w->fP, 1);
        QCOMPARE(kNOf(w), (QList<int>{67, 72, 76, 79, 84, 88, 91, 96}));
        QVERIFY(fakes.sound->notes.isEmpty());   // choosing the register sounds nothing
        // The register group is the chord page's own: the articulation stays chosen.
        QVERIFY(w->RBN(2)->Value());
        click(w->CKBB(0));
        QCOMPARE(fakes.sound->notes, chordNotes({72, 76, 79, 84}, 50));
        click(w->RBC(2));
        QCOMPARE(kNOf(w), (QList<int>{43, 48, 52, 55, 60, 64, 67, 72}));
        // While a score plays the press is consumed.
        w->playflag = true;
        click(w->RBC(1));
        QVERIFY(w->RBC(2)->Value());
        QCOMPARE(w->fP, -1);
        w->playflag = false;
        click(w->RBC(1));
        QCOMPARE(kNOf(w), (QList<int>{55, 60, 64, 67, 72, 76, 79, 84}));
    }

    void registerRecomputesFromThePalette()
    {
        // A laid progression leaves its last chord in kN; the register goes back to the palette's.
        w->CordChange(4, 67);
        click(w->RBC(0));
        QCOMPARE(kNOf(w), (QList<int>{67, 72, 76, 79, 84, 88, 91, 96}));
    }

    void paletteRefusedWhileBusy()
    {
        w->playflag = true;
        click(w->CKBB(10));
        click(w->CTBB(4));
        QVERIFY(fakes.sound->notesOn(1).isEmpty());
        QCOMPARE(w->CST(0)->Text(), QStringLiteral("C"));
        QVERIFY(w->CKBB(0)->Value());
        QVERIFY(!w->CKBB(10)->Value());
        QCOMPARE(w->kN[1], 60);
        // The palette sounded nothing, so leaving its buttons releases nothing: whatever the
        // score player sounds is the playback's.
        leave(w->CKBB(10));
        leave(w->CTBB(4));
        QVERIFY(fakes.sound->notes.isEmpty());
    }

    void paletteReleasesWhatItSounded()
    {
        // Crossing the buttons without a press releases nothing.
        leave(w->CKBB(3));
        QVERIFY(fakes.sound->notes.isEmpty());
        click(w->CKBB(10));   // "G": 67 71 74 79
        // The current chord changes under the sounding one (a laid progression does this):
        // the exit still lets go of the keys that sounded, once each.
        w->CordChange(4, 60);
        fakes.sound->clear();
        leave(w->CKBB(10));
        QCOMPARE(fakes.sound->notes, chordNotes({67, 71, 74, 79}, 0));
        fakes.sound->clear();
        leave(w->CKBB(10));
        QVERIFY(fakes.sound->notes.isEmpty());
        // The same chord pressed twice is released once, in the order it sounded.
        click(w->CTBB(4));   // "m7" on the palette's G: 67 70 74 77
        click(w->CTBB(4));
        QCOMPARE(fakes.sound->notesOn(1).size(), 8);
        fakes.sound->clear();
        leave(w->CTBB(4));
        QCOMPARE(fakes.sound->notes, chordNotes({67, 70, 74, 77}, 0));
    }

    void patternPictureMenu_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("marked");
        QTest::newRow("0") << 0 << QString::fromUtf8("00：コード");
        QTest::newRow("40") << 40 << QString::fromUtf8("40：アルペジオ2");
        QTest::newRow("41 marks none") << 41 << QString();
    }

    void patternPictureMenu()
    {
        QFETCH(int, current);
        QFETCH(QString, marked);
        w->cordPat = current;
        MenuItem base;
        QVERIFY(w->PatCV_ConstructContextualMenu(w->PatCV(), &base, 0, 0));
        QCOMPARE(base.Count(), 48);
        const QStringList texts = menuTexts(&base);
        QCOMPARE(texts.at(0), QString::fromUtf8("伴奏パターン"));
        QVERIFY(!base.Item(0)->Enabled);   // a heading, not a choice
        for (int at : {1, 7, 15, 31, 35, 41})
            QCOMPARE(texts.at(at), QStringLiteral("-"));
        QCOMPARE(texts.at(6), QString::fromUtf8("04：上を向いて歩こう "));
        QCOMPARE(texts.at(40), QString::fromUtf8("34：シャフル"));
        QCOMPARE(texts.at(47), QString::fromUtf8("40：アルペジオ2"));
        QStringList checked;
        for (int i = 0; i < base.Count(); ++i)
            if (base.Item(i)->Checked)
                checked << base.Item(i)->Text;
        QCOMPARE(checked, marked.isEmpty() ? QStringList() : QStringList{marked});
    }

    void choosingFromThePicture()
    {
        setMenuRunner([](MenuItem *root, QWidget *, const QPoint &) { return root->Item(6); });
        w->playflag = true;   // the picture's menu works while a score plays
        w->PatCV()->showContextualMenu(10, 10);
        QCOMPARE(w->cordPat, 4);
        QVERIFY(w->patt(4)->Checked);
        QVERIFY(!w->patt(8)->Checked);
        QCOMPARE(w->mIndex[3], 4);
        QCOMPARE(w->ST(27)->Text(), QString::fromUtf8("コードパターン04"));
        QCOMPARE(w->PatCV()->Backdrop(), PictureItem::PT04());
        // The title item is a heading: it is not offered as a choice and changes nothing.
        MenuItem title(QString::fromUtf8("伴奏パターン"));
        QVERIFY(w->PatCV_ContextualMenuAction(w->PatCV(), &title));
        QCOMPARE(w->cordPat, 4);
    }

    void choosingFromTheMenuBar()
    {
        w->ChangeBB_Action(w->ChangeBB(0));
        w->RBT(0)->setValue(true);   // play mode disables the text fields
        QVERIFY(!w->MenuCommand(w->patt(12)));
        QCOMPARE(w->cordPat, 12);
        QCOMPARE(w->NPP()->Value(), 1);
        QVERIFY(w->ChangeBB(1)->Value());
        QVERIFY(!w->ChangeBB(0)->Value());
        QVERIFY(w->EFC()->Enabled() && w->EF(0)->Enabled() && w->EF(1)->Enabled());
        QCOMPARE(w->ST(27)->Text(), QString::fromUtf8("テンポ"));
        // A template's pattern moves no check mark; the next menu-bar choice takes it from 12.
        w->pChange(24);
        QCOMPARE(w->cordPat, 24);
        QCOMPARE(w->PatCV()->Backdrop(), PictureItem::PT24());
        w->_patt_Action(30);
        QVERIFY(!w->patt(12)->Checked);
        QVERIFY(!w->patt(24)->Checked);
        QVERIFY(w->patt(30)->Checked);
        w->_patt_Action(30);   // the current pattern again keeps its mark
        QVERIFY(w->patt(30)->Checked);
        // Refused while a score plays.
        w->playflag = true;
        w->_patt_Action(5);
        QCOMPARE(w->cordPat, 30);
        QVERIFY(w->patt(30)->Checked);
        QVERIFY(!w->patt(5)->Checked);
    }

    void pChangeOutsideTheTable()
    {
        for (int p : {41, -1}) {
            w->pChange(p);
            QCOMPARE(w->cordPat, p);
            QCOMPARE(w->PatCV()->Backdrop(), PictureItem::PT00());
        }
        w->pChange(9);
        QCOMPARE(w->PatCV()->Backdrop(), PictureItem::PT09());
    }

    void chordFieldKeyFilter()
    {
        w->RBT(1)->setValue(true);   // edit mode: the field takes typing
        QLineEdit *edit = w->EFC()->editor();
        edit->setFocus();
        w->NoteChanged = false;
        QTest::keyClicks(edit, QStringLiteral("Am2|7 Dx"));
        QCOMPARE(w->EFC()->Text(), QStringLiteral("Am7 D"));
        QVERIFY(w->NoteChanged);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(w->EFC()->Text(), QStringLiteral("Am "));
    }

    void templateFromTheMenu_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<quint32>("seed");
        for (int family : {0, 2, 3, 10})
            for (quint32 seed : {1u, 7u, 12345u})
                QTest::addRow("family %d seed %u", family, seed) << family << seed;
    }

    void templateFromTheMenu()
    {
        QFETCH(int, family);
        QFETCH(quint32, seed);
        delete w->Rn;
        w->Rn = new harmony::GeneratorSource(seed);
        harmony::GeneratorSource copy(seed);
        const harmony::ProgressionTemplate *t = harmony::templateFor(family, copy.below(6));
        QVERIFY(t);
        w->ChangeBB_Action(w->ChangeBB(0));
        w->RBT(0)->setValue(true);
        w->EF(1)->setText(QStringLiteral("someone"));
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits above are not saved
        QVERIFY(!w->MenuCommand(w->cordpatt(family)));
        QCOMPARE(w->EF(0)->Text(), w->cordpatt(family)->Text + QStringLiteral("(") + t->title + QStringLiteral(")"));
        QCOMPARE(w->EF(1)->Text(), QString());
        QCOMPARE(w->EFC()->Text(), t->text);
        QCOMPARE(w->cordPat, t->pattern);
        QVERIFY(w->patt(8)->Checked);   // the pattern menu's mark stays
        QCOMPARE(w->mIndex[4], family);
        QVERIFY(w->cordpatt(family)->Checked);
        QCOMPARE(w->cordpatt(0)->Checked, family == 0);
        QCOMPARE(w->NPP()->Value(), 1);
        QVERIFY(w->EFC()->Enabled() && w->EF(0)->Enabled());
        QVERIFY(w->NoteChanged);
    }

    // ---- laying chords into the score

    void patternEightOnCInBarZero()
    {
        w->ClearNotes();
        click(w->CIBB());
        QCOMPARE(cellList(w), (QStringList{"136:60:9:4", "168:64:9:4", "200:67:9:4", "232:64:9:4"}));
        QCOMPARE(w->preCord[0], 1);
        QCOMPARE(w->MSB()->Value(), 0);
        QVERIFY(!w->NoteChanged);   // four cells: below the twenty that mark a score changed
    }

    void patternRowsOnTheWindow_data()
    {
        QTest::addColumn<int>("p");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("1") << 1 << QStringList{"136:60:9:0", "136:64:9:0", "136:67:9:0"};
        QTest::newRow("20") << 20 << QStringList{"136:60:9:2", "168:64:9:4", "184:67:9:4"};
        QTest::newRow("29") << 29 << QStringList{"136:60:9:4", "176:64:9:4", "216:67:9:4"};
        QTest::newRow("36 with its rests") << 36 << QStringList{"128:60:9:4", "128:67:9:4", "144:0:0:8", "160:60:9:8",
                                                                "160:67:9:8", "176:0:0:4", "192:55:9:4", "208:64:9:4"};
    }

    void patternRowsOnTheWindow()
    {
        QFETCH(int, p);
        QFETCH(QStringList, cells);
        w->ClearNotes();
        w->pChange(p);
        click(w->CIBB());
        QCOMPARE(cellList(w), cells);
    }

    void layingWithoutPaging()
    {
        // The progression road: bar 9 is written past the visible staff, the view stays.
        w->ClearNotes();
        w->preCord[0] = 9;
        w->InCord1(8);
        QCOMPARE(cellList(w), (QStringList{"1432:60:9:4", "1464:64:9:4", "1496:67:9:4", "1528:64:9:4"}));
        QCOMPARE(w->preCord[0], 10);
        QCOMPARE(w->MSB()->Value(), 0);
    }

    void patternOutsideTheTableEmptiesTheBar_data()
    {
        QTest::addColumn<int>("p");
        QTest::newRow("41") << 41;
        QTest::newRow("-1") << -1;
    }

    void patternOutsideTheTableEmptiesTheBar()
    {
        w->ClearNotes();
        click(w->CIBB());
        click(w->CIBB());
        w->preCord[0] = 0;
        QFETCH(int, p);
        w->pChange(p);
        click(w->CIBB());
        QVERIFY(barCells(w, 0).isEmpty());
        QCOMPARE(barCells(w, 1).size(), 4);
        QCOMPARE(w->preCord[0], 1);
    }

    void successivePressesAndAReplacedBar()
    {
        w->ClearNotes();
        click(w->CIBB());
        click(w->CIBB());
        QCOMPARE(barCells(w, 1), (QStringList{"280:60", "312:64", "344:67", "376:64"}));
        // A bar chosen again is emptied first, whatever it held, and takes the new figure.
        w->preCord[0] = 0;
        w->pChange(1);
        click(w->CIBB());
        QCOMPARE(barCells(w, 0), (QStringList{"136:60", "136:64", "136:67"}));
        QCOMPARE(barCells(w, 1).size(), 4);
        QCOMPARE(w->preCord[0], 1);
    }

    void pagingAfterTheFifthBar()
    {
        w->ClearNotes();
        for (int bar = 0; bar < 5; ++bar)
            click(w->CIBB());
        QCOMPARE(w->MSB()->Value(), 0);
        QCOMPARE(w->preCord[0], 5);
        click(w->CIBB());   // bar 5: the view moves on five bars
        QCOMPARE(w->MSB()->Value(), 720);
        QCOMPARE(w->preCord[0], 1);
        QCOMPARE(barCells(w, 0), (QStringList{"136:60", "168:64", "200:67", "232:64"}));
        click(w->CIBB());
        QCOMPARE(barCells(w, 1).size(), 4);
        QCOMPARE(cellCount(), 28);   // seven bars, none laid over
    }

    void pagingAtTheEndOfTheScrollRange()
    {
        // Two bars before the end of the range the view can move two bars only: the current
        // bar is still the one right after the bar just written.
        w->ClearNotes();
        const int max = w->MSB()->Maximum();
        QCOMPARE(max, 9504);
        w->MSB()->setValue(max - 2 * 144);
        w->preCord[0] = 5;
        click(w->CIBB());
        QCOMPARE(w->MSB()->Value(), max);
        QCOMPARE(barCells(w, 3).size(), 4);
        QCOMPARE(w->preCord[0], 4);
        click(w->CIBB());
        QCOMPARE(barCells(w, 3).size(), 4);
        QCOMPARE(barCells(w, 4).size(), 4);
        // The last bar of the score (view bar 5 at the end of the range) is written; past it
        // nothing is, and no bar is laid over.
        click(w->CIBB());
        QCOMPARE(barCells(w, 5).size(), 4);
        QCOMPARE(w->preCord[0], 6);
        click(w->CIBB());
        click(w->CIBB());
        QCOMPARE(cellCount(), 12);
        QCOMPARE(w->preCord[0], 6);
        for (const QString &c : cellList(w))
            QVERIFY(c.section(QLatin1Char(':'), 0, 0).toInt() < 984);
    }

    void pressAfterAProgressionLaysNoBarOver()
    {
        w->EFC()->setText(QStringLiteral("C C C C C C C Dm"));
        click(w->MCBB());
        QCOMPARE(w->preCord[0], 8);
        QCOMPARE(cellCount(), 32);
        QCOMPARE(w->kN[1], 62);   // the text's last chord
        QCOMPARE(w->CST(0)->Text(), QStringLiteral("C"));   // the palette keeps its own
        click(w->CIBB());   // D minor into bar 8; the view moves so that it is the first bar
        QCOMPARE(w->MSB()->Value(), 8 * 144);
        QCOMPARE(barCells(w, 0), (QStringList{"136:62", "168:65", "200:69", "232:65"}));
        QCOMPARE(w->preCord[0], 1);
        click(w->CIBB());
        QCOMPARE(cellCount(), 40);   // ten bars: none laid over
        QCOMPARE(barCells(w, -1).size(), 4);   // bar 7, the text's own D minor, kept
    }

    void highArpeggioStaysOnTheKeyboard()
    {
        w->ClearNotes();
        click(w->RBC(0));
        click(w->CKBB(11));   // G#: the highest root
        w->pChange(40);
        fakes.sound->clear();
        click(w->CIBB());
        QCOMPARE(cellCount(), 13);
        for (int i = 1; NoteCV *c = w->ICV(i); ++i) {
            QVERIFY2(c->noteNo >= 21 && c->noteNo <= 108, qPrintable(QString::number(c->noteNo)));
            QVERIFY(c->Left() >= 128 && c->Left() <= 224);
        }
        QVERIFY(fakes.sound->notesOn(1).isEmpty());   // laying a chord sounds nothing
    }

    void progressionLaidOut()
    {
        w->EFC()->setText(QStringLiteral("Am Dm G7 C"));
        click(w->MCBB());
        QCOMPARE(barCells(w, 0), (QStringList{"136:57", "168:60", "200:64", "232:60"}));
        QCOMPARE(barCells(w, 1), (QStringList{"280:62", "312:65", "344:69", "376:65"}));
        QCOMPARE(barCells(w, 2), (QStringList{"424:67", "456:71", "488:74", "520:71"}));
        QCOMPARE(barCells(w, 3), (QStringList{"568:60", "600:64", "632:67", "664:64"}));
        QCOMPARE(cellCount(), 16);
        QCOMPARE(w->preCord[0], 4);
        QCOMPARE(w->EFC()->Text(), QStringLiteral("Am Dm G7 C"));
        // The full-width letter reads as written: D major.
        w->EFC()->setText(QString::fromUtf8("Dｍ"));
        click(w->MCBB());
        QCOMPARE(cellList(w), (QStringList{"136:62:9:4", "168:66:9:4", "200:69:9:4", "232:66:9:4"}));
        // An empty text lays nothing.
        w->EFC()->setText(QStringLiteral("  "));
        click(w->MCBB());
        QCOMPARE(cellCount(), 0);
    }

    void progressionInTheHighRegister()
    {
        click(w->RBC(0));
        w->EFC()->setText(QStringLiteral("C"));
        click(w->MCBB());
        QCOMPARE(barCells(w, 0), (QStringList{"136:72", "168:76", "200:79", "232:76"}));
    }

    void progressionStopsAtTheLastBar()
    {
        QStringList fields;
        for (int i = 0; i < 72; ++i)
            fields << QStringLiteral("C");
        for (int i = 0; i < 8; ++i)
            fields << QStringLiteral("Dm");   // past the last bar: not even the current chord
        w->EFC()->setText(fields.join(QLatin1Char(' ')));
        click(w->MCBB());
        const int lastBar = 9504 / 144 + 5;
        QCOMPARE(w->preCord[0], lastBar + 1);
        QCOMPARE(cellCount(), 4 * (lastBar + 1));
        for (int i = 1; NoteCV *c = w->ICV(i); ++i)
            QVERIFY(c->Left() < 264 + 144 * lastBar);
        QCOMPARE(barCells(w, lastBar).size(), 4);
        QCOMPARE(kNOf(w), (QList<int>{55, 60, 64, 67, 72, 76, 79, 84}));
    }

    void secondLayoutRefusedWhileOneRuns()
    {
        w->EFC()->setText(QStringLiteral("Am Dm G7 C F G"));
        int refused = 0;
        // Choices made while the layout yields: a template, the convert button, the chord
        // button. None may start a second layout or add cells to this one.
        QTimer::singleShot(0, w, [&] {
            QVERIFY(w->layoutRunning());
            w->_cordpatt_Action(3);
            click(w->MCBB());
            click(w->CIBB());
            ++refused;
        });
        click(w->MCBB());
        QCOMPARE(refused, 1);
        QVERIFY(!w->layoutRunning());
        QCOMPARE(cellCount(), 24);
        QCOMPARE(w->EFC()->Text(), QStringLiteral("Am Dm G7 C F G"));
        QVERIFY(w->cordpatt(0)->Checked);
        QCOMPARE(barCells(w, 0), (QStringList{"136:57", "168:60", "200:64", "232:60"}));
    }

    void clearingStopsARunningLayout()
    {
        w->EFC()->setText(QStringLiteral("Am Dm G7 C F G"));
        QTimer::singleShot(0, w, [&] { w->ClearNotes(); });
        click(w->MCBB());
        QVERIFY(!w->layoutRunning());
        QVERIFY(cellCount() < 4);   // at most the bar made before the clear ran
    }

    void convertRefusedWhileBusy()
    {
        w->EFC()->setText(QStringLiteral("Am Dm"));
        w->pChange(1);
        click(w->CIBB());
        w->playflag = true;
        click(w->MCBB());
        click(w->CIBB());
        QCOMPARE(cellCount(), 3);
    }

    void templateLaysItsBars()
    {
        auto *draws = new harmony::ScriptedSource;
        draws->wholes << 4;
        delete w->Rn;
        w->Rn = draws;
        QVERIFY(!w->MenuCommand(w->cordpatt(3)));   // one template: シバの女王, pattern 6
        QCOMPARE(cellCount(), 32 * 6);
        QCOMPARE(w->preCord[0], 32);
        QCOMPARE(w->MSB()->Value(), 0);
        QCOMPARE(barCells(w, 0), (QStringList{"136:57", "168:60", "168:64", "200:57", "232:60", "232:64"}));
        QCOMPARE(w->EFC()->editor()->cursorPosition(), 0);
        QCOMPARE(draws->bounds, QList<int>{6});   // one draw of 0..5
        QCOMPARE(draws->unscripted, 0);
    }

    void everyTemplateLaysWithinTheScore()
    {
        const int lastBar = 9504 / 144 + 5;
        for (const harmony::ProgressionTemplate &t : harmony::progressionTemplates()) {
            w->ClearNotes();
            w->pChange(t.pattern);
            w->ChangeCordToNote(t.text);
            const int bars = std::min(t.bars, lastBar + 1);
            QVERIFY2(w->preCord[0] == bars, qPrintable(t.title));
            QCOMPARE(cellCount(), bars * int(harmony::pattern(t.pattern)->notes.size()));
            for (int i = 1; NoteCV *c = w->ICV(i); ++i)
                QVERIFY(c->Left() >= 120 && c->Left() < 264 + 144 * lastBar);
        }
    }

    void templateRefusedWhileBusy()
    {
        w->EFC()->setText(QStringLiteral("C G"));
        w->playflag = true;
        QVERIFY(!w->_cordpatt_Action(5));
        QCOMPARE(w->EFC()->Text(), QStringLiteral("C G"));
        QVERIFY(w->cordpatt(0)->Checked);
        QVERIFY(!w->cordpatt(5)->Checked);
        QCOMPARE(w->mIndex[4], 0);
    }
};

QTEST_MAIN(TestMwHarmony)
#include "test_mw_harmony.moc"
