// The window's menu bar, built for real offscreen: the accessors, the handler bindings, the
// QMenuBar with its texts, shortcuts and check marks; and the body styles and desktop picture.

#include "layout/pictures.h"
#include "menus/bodystyles.h"
#include "menus/menu.h"
#include "support/window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Finds a top-level menu by its exact title. Null means no such title, or an action that opens no
// menu, so callers that dereference the result at once rely on the title being there.
QMenu *menuTitled(QMenuBar *bar, const QString &title)
{
    for (QAction *a : bar->actions()) {
        if (a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// Looks through the menu's direct entries and returns the first whose text matches exactly, or
// null. Hidden and disabled entries are found too.
QAction *actionTexted(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// Runs the menu bar against a real window from WindowFixture, which also supplies the fakes. Tests
// change the MenuItem objects or trigger a QAction and then look at the other side, since the two
// are separate objects that have to be brought into step. QObject must stay the first base class,
// as moc requires.
class TestMwMenus : public QObject, WindowFixture {
    Q_OBJECT


private slots:
    // QtTest calls this before each test function and again for each data row, so check marks or a
    // body style changed in one run do not reach the next.
    void init()
    {
        makeFolders();
        build();
    }
    // Runs after a failed or skipped test as well, so the window is taken down in those cases too.
    void cleanup() { destroyWindow(); }

    void oneMenuBarObject()
    {
        Menu *first = MenuInstance();
        QCOMPARE(MenuInstance(), first);
        // The window's accessor and a lookup by name and index must yield the same object;
        // otherwise a check mark set through one would be missed by the other.
        QCOMPARE(w->patt(8), first->lookup(QStringLiteral("patt"), 8));
        QCOMPARE(first->bar()->Count(), 6);
    }

    void accessorsFindTheirItems()
    {
        const QList<QPair<MenuItem *, QString>> single = {
            {w->helpmenu(), "helpmenu"}, {w->prefarance(), "prefarance"}, {w->about(), "about"},
            {w->help(), "help"}, {w->cordpatterns(), "cordpatterns"}, {w->UntitledMenu3(), "UntitledMenu3"},
            {w->UntitledMenu0(), "UntitledMenu0"}, {w->Scale(), "Scale"}, {w->UntitledMenu6(), "UntitledMenu6"},
            {w->playpatterns(), "playpatterns"}, {w->UntitledMenu12(), "UntitledMenu12"},
            {w->editMenu(), "editMenu"}, {w->UntitledMenu4(), "UntitledMenu4"},
            {w->UntitledMenu5(), "UntitledMenu5"}, {w->UntitledItem1(), "UntitledItem1"},
            {w->EditSelectAll(), "EditSelectAll"}, {w->EditPaste(), "EditPaste"}, {w->EditCopy(), "EditCopy"},
            {w->EditCut(), "EditCut"}, {w->fileMenu(), "fileMenu"}, {w->UntitledSeparator(), "UntitledSeparator"},
            {w->FilePrint(), "FilePrint"}, {w->FileSetup(), "FileSetup"}, {w->UntitledMenu9(), "UntitledMenu9"},
            {w->MidiSave(), "MidiSave"}, {w->UntitledMenu10(), "UntitledMenu10"}, {w->FileSave(), "FileSave"},
            {w->FileOpen(), "FileOpen"},
        };
        // Together with the 18 + 36 + 3 + 41 + 6 + 7 = 111 family members below, these 28 account
        // for all 139 rows of the menu table.
        QCOMPARE(single.size(), 28);
        for (const auto &s : single) {
            QVERIFY2(s.first, qPrintable(s.second));
            QCOMPARE(s.first->Name, s.second);
        }
        // The six families: every member, and nothing past the last.
        const QList<QPair<std::function<MenuItem *(int)>, int>> families = {
            {[this](int i) { return w->cordpatt(i); }, 18}, {[this](int i) { return w->Scales(i); }, 36},
            {[this](int i) { return w->msep(i); }, 3},      {[this](int i) { return w->patt(i); }, 41},
            {[this](int i) { return w->sep(i); }, 6},       {[this](int i) { return w->EditBar(i); }, 7},
        };
        for (const auto &f : families) {
            for (int i = 0; i < f.second; ++i) {
                QVERIFY(f.first(i));
                QCOMPARE(f.first(i)->Index, i);
            }
            // An index equal to the count, and a negative one, must give null and not a
            // neighbouring item.
            QVERIFY(!f.first(f.second));
            QVERIFY(!f.first(-1));
        }
        QCOMPARE(w->Scales(3)->Text, QStringLiteral("メロディックマイナー"));
        QCOMPARE(w->EditBar(6)->Text, QStringLiteral("全音符を削除"));
    }

    void fourteenBindings()
    {
        // EditNote has a handler although no item of the bar carries its name, so handlers are
        // looked up by name alone.
        for (const char *name : {"FileOpen", "FileSave", "FileSetup", "FilePrint", "EditSelectAll", "EditNote",
                                 "Scales", "MidiSave", "cordpatt", "patt", "EditBar", "prefarance", "help",
                                 "about"})
            QVERIFY2(w->hasMenuHandler(QLatin1String(name)), name);
        for (const char *name : {"EditCut", "EditCopy", "EditPaste", "sep", "msep", "fileMenu", "UntitledMenu12"})
            QVERIFY2(!w->hasMenuHandler(QLatin1String(name)), name);
        // An item without a binding runs nothing.
        QVERIFY(!w->MenuCommand(w->sep(0)));
        // A null item is refused with false, as is an item without a handler.
        QVERIFY(!w->MenuCommand(nullptr));
    }

    void barShowsTheSixMenus()
    {
        QMenuBar *bar = w->menuBarWidget();
        QVERIFY(bar);
        QStringList titles;
        for (QAction *a : bar->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"ファイル", "編集", "伴奏パターン", "スケール", "コード進行選択", "ヘルプ"}));

        QMenu *file = menuTitled(bar, QStringLiteral("ファイル"));
        QStringList fileItems;
        for (QAction *a : file->actions())
            fileItems << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The bar shows nine entries for the table's eight File rows: Quit is added at the end,
        // behind the table's last separator.
        QCOMPARE(fileItems, QStringList({"楽譜を開く", "楽譜を保存", "-", "Midiで保存", "-", "用紙設定", "印刷", "-", "終了"}));

        // About stays in Help; Preferences is the last item of Edit.
        QMenu *helpMenu = menuTitled(bar, QStringLiteral("ヘルプ"));
        QStringList helpItems;
        for (QAction *a : helpMenu->actions())
            helpItems << a->text();
        // The table lists three Help items; Preferences is missing here because the bar places it
        // in Edit.
        QCOMPARE(helpItems, QStringList({"Velkora ヘルプ", "Velkoraについて..."}));
        QMenu *edit = menuTitled(bar, QStringLiteral("編集"));
        QCOMPARE(edit->actions().last()->text(), QStringLiteral("環境設定"));
        // The last but one entry, so Preferences stands apart from the bar commands above it.
        QVERIFY(edit->actions().at(edit->actions().size() - 2)->isSeparator());
        // The role lets Qt move the entry to the application menu on macOS.
        QCOMPARE(edit->actions().last()->menuRole(), QAction::PreferencesRole);

        QMenu *patterns = menuTitled(bar, QStringLiteral("伴奏パターン"));
        // The hidden last item still counts: 41 patterns, 6 headings and the empty one.
        QCOMPARE(patterns->actions().size(), 48);
        QVERIFY(!patterns->actions().last()->isVisible());   // the empty last item
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QKeySequence>("keys");
        // Cmd in the table arrives as Ctrl and Option as Alt. An empty shortcut must give an empty
        // QKeySequence, as for the page setup and clearing a bar.
        QTest::newRow("open") << "ファイル" << "楽譜を開く" << QKeySequence(Qt::CTRL | Qt::Key_O);
        QTest::newRow("save") << "ファイル" << "楽譜を保存" << QKeySequence(Qt::CTRL | Qt::Key_S);
        QTest::newRow("midi") << "ファイル" << "Midiで保存" << QKeySequence(Qt::CTRL | Qt::Key_M);
        QTest::newRow("setup") << "ファイル" << "用紙設定" << QKeySequence();
        QTest::newRow("print") << "ファイル" << "印刷" << QKeySequence(Qt::CTRL | Qt::Key_P);
        QTest::newRow("select all") << "編集" << "すべて選択" << QKeySequence(Qt::CTRL | Qt::Key_A);
        QTest::newRow("bar cut") << "編集" << "小節カット" << QKeySequence(Qt::ALT | Qt::Key_X);
        QTest::newRow("bar insert") << "編集" << "小節挿入" << QKeySequence(Qt::ALT | Qt::Key_I);
        QTest::newRow("bar clear") << "編集" << "小節クリアー" << QKeySequence();
        // Looked up in Edit, where the bar shows it, although the table has it under Help.
        QTest::newRow("preferences") << "編集" << "環境設定" << QKeySequence(Qt::CTRL | Qt::Key_Comma);
        QTest::newRow("help") << "ヘルプ" << "Velkora ヘルプ" << QKeySequence(Qt::CTRL | Qt::Key_Question);
    }

    void shortcuts()
    {
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(QKeySequence, keys);
        QMenu *m = menuTitled(w->menuBarWidget(), menu);
        QVERIFY(m);
        QAction *a = actionTexted(m, item);
        QVERIFY(a);
        QCOMPARE(a->shortcut(), keys);
        // Shortcut actions belong to the window too, so they work while the bar is not shown.
        if (!keys.isEmpty())
            QVERIFY(w->actions().contains(a));
    }

    void checkMarksFollowTheItems()
    {
        QMenuBar *bar = w->menuBarWidget();
        QMenu *patterns = menuTitled(bar, QStringLiteral("伴奏パターン"));
        QAction *p8 = actionTexted(patterns, QStringLiteral("08：愛の讃歌"));
        QAction *p5 = actionTexted(patterns, QStringLiteral("05：レットイトビー"));
        // Both lookups can return null, so they are checked before use.
        QVERIFY(p8 && p5);
        // The window's opening checked patt(8), Scales(0) and cordpatt(0).
        w->syncMenuBar();
        QVERIFY(p8->isCheckable() && p8->isChecked());
        QVERIFY(!p5->isChecked());
        QVERIFY(actionTexted(menuTitled(bar, QStringLiteral("スケール")), QStringLiteral("メージャー(イオニアン)"))->isChecked());
        QVERIFY(actionTexted(menuTitled(bar, QStringLiteral("コード進行選択")), QStringLiteral("メジャースリー"))->isChecked());

        // A handler moves the mark; opening the menu shows it.
        w->patt(8)->Checked = false;
        w->patt(5)->Checked = true;
        // Emitting the signal does what opening the menu would, without a popup that would have to
        // be closed again.
        emit patterns->aboutToShow();
        QVERIFY(!p8->isChecked());
        QVERIFY(p5->isChecked());
        // The way back goes through syncMenuBar instead, so both routes from item to action are
        // covered. Both flags are set by hand here, the old one cleared and the new one set.
        w->patt(5)->Checked = false;
        w->patt(8)->Checked = true;
        w->syncMenuBar();
        QVERIFY(p8->isChecked() && !p5->isChecked());
    }

    void automaticEnabling()
    {
        QMenuBar *bar = w->menuBarWidget();
        QMenu *patterns = menuTitled(bar, QStringLiteral("伴奏パターン"));
        // Enabling is worked out as the menu opens, so the signal has to come before the checks.
        emit patterns->aboutToShow();
        // Headings have no handler: shown, not choosable. Patterns are.
        QVERIFY(!actionTexted(patterns, QStringLiteral("-----　2/2拍子　-----"))->isEnabled());
        QVERIFY(actionTexted(patterns, QStringLiteral("40：アルペジオ2"))->isEnabled());
        // The outcome is found on the MenuItem as well as on the action. Both rows have AutoEnable
        // set; what separates them is that patt has a handler and sep has none.
        QVERIFY(!w->sep(0)->Enabled);
        QVERIFY(w->patt(40)->Enabled);
        QMenu *edit = menuTitled(bar, QStringLiteral("編集"));
        emit edit->aboutToShow();
        // Cut has no entry among the bindings, so a rule that looked at handlers alone would grey
        // it out.
        QVERIFY(actionTexted(edit, QStringLiteral("カット"))->isEnabled());   // the standard edit actions
        QVERIFY(actionTexted(edit, QStringLiteral("小節カット"))->isEnabled());
    }

    void cutActsOnTheFocusedField()
    {
        w->show();
        // Keyboard focus needs an active window; where the platform gives none, the test is
        // skipped, not failed.
        if (!QTest::qWaitForWindowActive(w))
            QSKIP("no active window on this platform");
        TextArea *title = w->EF(0);
        QVERIFY(title);
        // A disabled widget cannot take the focus, so this has to precede setFocus.
        title->setEnabledFlag(true);
        QLineEdit *edit = title->editor();
        edit->setText(QStringLiteral("曲名テスト"));
        edit->setFocus();
        // The focus may arrive some events later, hence the retrying form. The cast gives both
        // sides the same pointer type, which the comparison needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        // Three characters from position 2, the last three of five, so cutting them leaves the
        // first two.
        edit->setSelection(2, 3);
        actionTexted(menuTitled(w->menuBarWidget(), QStringLiteral("編集")), QStringLiteral("カット"))->trigger();
        QCOMPARE(edit->text(), QStringLiteral("曲名"));
    }

    void quitClosesTheWindow()
    {
        QMenu *file = menuTitled(w->menuBarWidget(), QStringLiteral("ファイル"));
        QAction *quit = file->actions().last();
        // An action can have several shortcuts, so the test asks whether Ctrl+Q is among them.
        QVERIFY(quit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
        // Shown first, so that the window being invisible afterwards is the work of the quit
        // action.
        w->show();
        quit->trigger();
        QVERIFY(!w->isVisible());
    }

    void bodyStyle_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("0") << 0;
        QTest::newRow("7") << 7;
        QTest::newRow("10") << 10;
        QTest::newRow("11 keeps 11") << 11;
        QTest::newRow("-3 keeps -3") << -3;
    }

    void bodyStyle()
    {
        QFETCH(int, n);
        Label *caption = w->ST(26);
        QVERIFY(caption);
        // A colour other than the expected one, so the cyan found later must have been set by
        // SetBodyStyle.
        caption->setTextColor(Qt::red);
        w->SetBodyStyle(n);
        // The number is kept as given even when it is out of range, while name and picture fall
        // back: 11 stays 11 in backFlag but shows PianoBack10, and so does -3.
        QCOMPARE(w->backFlag, n);
        QCOMPARE(caption->Text(), bodystyles::name(n));
        QCOMPARE(caption->TextColor(), QColor(0, 255, 255));
        // Checked first, so the comparison below cannot pass on two empty pictures.
        QVERIFY(!w->backdrop().isNull());
        QCOMPARE(w->backdrop(), PictureItem::byName(QStringLiteral("PianoBack%1").arg(n >= 0 && n <= 10 ? n : 10)));
    }

    void startingStyleIsTheKeyboard()
    {
        QCOMPARE(w->ST(26)->Text(), QStringLiteral("キーボード"));   // no preferences: style 0
        w->SetBodyStyle(7);
        QCOMPARE(w->ST(26)->Text(), QStringLiteral("ルドルフィヌム (プラハ)"));
    }

    void desktopImageName_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << "/usr/share/backgrounds/blue sky.jpg" << "blue sky.jpg";
        // From a URI the scheme and folders go and the escapes are decoded, so %20 becomes a
        // blank; a plain path just loses its folders.
        QTest::newRow("file URI") << "file:///usr/share/backgrounds/a%20b.png" << "a b.png";
        QTest::newRow("unknown") << "" << "";
    }

    void desktopImageName()
    {
        QFETCH(QString, current);
        QFETCH(QString, name);
        QCOMPARE(MW::GetDesktopImageName(current), name);
    }

    void setDesktopImagePassesThePath()
    {
        w->SetDesktopImage(QStringLiteral("/usr/share/backgrounds/x.png"));
        // The fake desktop records each path it is handed, so the user's real background is left
        // alone.
        QCOMPARE(fakes.desktop->imagesSet, QStringList{QStringLiteral("/usr/share/backgrounds/x.png")});
        fakes.desktop->setSucceeds = false;
        w->SetDesktopImage(QStringLiteral("/nowhere/y.png"));   // nothing reported, nothing thrown
        // The second path is recorded although the fake reports failure, which shows that the call
        // was made and its failure passed over quietly.
        QCOMPARE(fakes.desktop->imagesSet.size(), 2);
    }
};

// Needs the full QApplication, since the tests build real widgets, menus and shortcuts.
QTEST_MAIN(TestMwMenus)
#include "test_mw_menus.moc"
