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

} // namespace

class TestMwHarmony : public QObject, WindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        makeFolders();
        build();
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
        // Leaving a palette button still releases the four keys.
        leave(w->CKBB(10));
        QCOMPARE(fakes.sound->notes, chordNotes({60, 64, 67, 72}, 0));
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
