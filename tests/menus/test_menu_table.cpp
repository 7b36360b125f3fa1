// The menu bar's table: its menus, every item's place, text, shortcut and flags, the numbered
// families, the handler bindings; and the body-style table.

#include "menus/bodystyles.h"
#include "menus/menutable.h"

#include <QTest>

using menus::MenuRow;

namespace {

// Gives a row the name used throughout these tests: patt with index 8 becomes "patt(8)", while a
// negative index marks an unnumbered row and leaves the bare name.
QString key(const MenuRow &r)
{
    const QString name = QString::fromUtf8(r.name);
    return r.index >= 0 ? QStringLiteral("%1(%2)").arg(name).arg(r.index) : name;
}

// Linear search for the first row with this key, null if there is none. The pointer leads into the
// table itself, so it holds as long as the table's storage does, and a caller may step from it to
// the neighbouring row.
const MenuRow *row(const QString &k)
{
    for (const MenuRow &r : menus::menuTable()) {
        if (key(r) == k)
            return &r;
    }
    return nullptr;
}

// The rows of one menu in table order, without the row of the menu itself. Application items stay
// in, which is why about and prefarance turn up in the Help list.
QList<const MenuRow *> itemsOf(int menu)
{
    QList<const MenuRow *> items;
    for (const MenuRow &r : menus::menuTable()) {
        if (r.menu == menu && r.kind != menus::Menu)
            items << &r;
    }
    return items;
}

// Built from their code points, since in an editor these two are easily taken for the ASCII blank
// and colon.
const QString kIdeographicSpace = QString(QChar(0x3000));
const QString kFullwidthColon = QString(QChar(0xFF1A));

} // namespace

// Checks the static menu table as data: nothing is built on screen, and the tests share no state
// beyond the table. Most of them look rows up by the key of name and index, or walk one menu's
// rows in order, and compare the UTF-8 texts after decoding. The expected lists are written out
// here, so a change to the table must be repeated in them.
class TestMenuTable : public QObject {
    Q_OBJECT

private slots:
    void sixMenusInBarOrder()
    {
        QStringList names, texts;
        QList<bool> autoEnable;
        // Starting at -1 makes the first row have to be menu 0's own; after it, each menu row must
        // raise the number by exactly one, so a second heading row for the same menu fails.
        int lastMenu = -1;
        for (const MenuRow &r : menus::menuTable()) {
            QVERIFY(r.menu >= lastMenu);   // grouped by menu, in bar order
            if (r.kind == menus::Menu) {
                QVERIFY(r.menu == lastMenu + 1);   // each menu's own row first
                names << QString::fromUtf8(r.name);
                texts << QString::fromUtf8(r.text);
                autoEnable << r.autoEnable;
            }
            lastMenu = r.menu;
        }
        QCOMPARE(names, QStringList({"fileMenu", "editMenu", "playpatterns", "Scale", "cordpatterns", "helpmenu"}));
        QCOMPARE(texts, QStringList({"ファイル", "編集", "伴奏パターン", "スケール", "コード進行選択", "ヘルプ"}));
        QCOMPARE(autoEnable, QList<bool>({false, false, true, false, true, true}));
        // Six menu rows plus the 8 + 14 + 48 + 40 + 20 + 3 = 133 items counted in
        // itemCountsPerMenu.
        QCOMPARE(menus::menuTable().size(), 139);
    }

    void itemCountsPerMenu()
    {
        // One entry per menu in bar order. The 48 of the pattern menu are 41 patterns, 6 headings
        // and the empty last item; a menu added to the bar needs an entry here too, as the loop
        // runs to kMenuCount.
        const QList<int> expected = {8, 14, 48, 40, 20, 3};
        for (int m = 0; m < menus::kMenuCount; ++m)
            QCOMPARE(itemsOf(m).size(), expected[m]);
    }

    // The File, Edit and Help menus in full: name, text, shortcut ("-" none set) and AutoEnable.
    void fileEditHelpItems_data()
    {
        QTest::addColumn<int>("menu");
        QTest::addColumn<QStringList>("rows");
        // Fields are split by bars. An empty third field, as in FileSetup, means a shortcut that
        // is set to the empty string; "-" there means a null pointer.
        QTest::newRow("File") << 0 << QStringList{
            "FileOpen|楽譜を開く|Cmd+O|1", "FileSave|楽譜を保存|Cmd+S|1", "UntitledMenu10|-|-|0",
            "MidiSave|Midiで保存|Cmd+m|1", "UntitledMenu9|-|-|0", "FileSetup|用紙設定||1",
            "FilePrint|印刷|Cmd+P|1", "UntitledSeparator|-|-|1"};
        QTest::newRow("Edit") << 1 << QStringList{
            "EditCut|カット|Cmd+X|1", "EditCopy|コピー|Cmd+C|1", "EditPaste|ペースト|Cmd+V|1",
            "EditSelectAll|すべて選択|Cmd+A|1", "UntitledItem1|-|-|1",
            "EditBar(0)|小節カット|Option+X|1", "EditBar(1)|小節コピー|Option+C|1",
            "EditBar(2)|小節ペースト|Option+V|1", "EditBar(3)|小節クリアー||1",
            "EditBar(4)|小節挿入|Option+I|1", "UntitledMenu5|-|-|0",
            "EditBar(5)|全音符を2倍にする||1", "EditBar(6)|全音符を削除||1", "UntitledMenu4|-|-|0"};
        QTest::newRow("Help") << 5 << QStringList{
            "help|Velkora ヘルプ|Cmd+?|1", "about|Velkoraについて...||1", "prefarance|環境設定|Cmd+,|1"};
    }

    void fileEditHelpItems()
    {
        QFETCH(int, menu);
        QFETCH(QStringList, rows);
        QStringList actual;
        for (const MenuRow *r : itemsOf(menu)) {
            const QString shortcut = r->shortcut ? QString::fromUtf8(r->shortcut) : QStringLiteral("-");
            // The four-argument arg() fills all places in one pass, so a percent sign inside a
            // text could not be taken for a further place.
            actual << QStringLiteral("%1|%2|%3|%4").arg(key(*r), QString::fromUtf8(r->text), shortcut,
                                                        r->autoEnable ? "1" : "0");
        }
        QCOMPARE(actual, rows);
    }

    void applicationItems()
    {
        QStringList app;
        for (const MenuRow &r : menus::menuTable()) {
            if (r.kind == menus::ApplicationItem)
                app << key(r);
        }
        QCOMPARE(app, QStringList({"about", "prefarance"}));
    }

    void separatorsHaveNoShortcutSet()
    {
        for (const MenuRow &r : menus::menuTable()) {
            // The whole text has to be "-": headings that merely begin with hyphens count as
            // ordinary rows, and their shortcut must be an empty string, not null.
            const bool separator = QByteArray(r.text) == "-";
            QCOMPARE(r.shortcut == nullptr, separator);
        }
    }

    void familiesNumberedWithoutGaps()
    {
        // The indexes are gathered in table order and must read 0, 1, 2 and so on, even where
        // separators stand between members, as with EditBar 4 and 5.
        for (const menus::Family &f : menus::families()) {
            QList<int> indexes;
            for (const MenuRow &r : menus::menuTable()) {
                if (QByteArray(r.name) == f.name)
                    indexes << r.index;
            }
            // Has to come before the loop, which would otherwise index past a list that is too
            // short.
            QCOMPARE(indexes.size(), f.count);
            for (int i = 0; i < f.count; ++i)
                QCOMPARE(indexes[i], i);
            // The key one past the last member, such as patt(41), must not exist.
            QVERIFY(!row(QStringLiteral("%1(%2)").arg(QLatin1String(f.name)).arg(f.count)));
        }
        // Items outside the families carry no index.
        for (const MenuRow &r : menus::menuTable())
            QCOMPARE(r.index >= 0, menus::isFamily(QString::fromUtf8(r.name)));
        QVERIFY(!row(QStringLiteral("EditBar(7)")));
    }

    void patternTexts()
    {
        const QList<const MenuRow *> items = itemsOf(2);
        int pattern = 0;
        for (const MenuRow *r : items) {
            QVERIFY(r->autoEnable);
            // A null and an empty QByteArray compare equal, so this accepts both;
            // separatorsHaveNoShortcutSet is what tells them apart.
            QCOMPARE(QByteArray(r->shortcut), QByteArray());
            if (QByteArray(r->name) != "patt")
                continue;
            const QString t = QString::fromUtf8(r->text);
            QCOMPARE(r->index, pattern);
            // The prefix is the index padded to two digits plus the fullwidth colon, so index 8
            // gives "08：". The size check after it demands some text behind the prefix.
            QCOMPARE(t.left(3), QStringLiteral("%1").arg(pattern, 2, 10, QLatin1Char('0')) + kFullwidthColon);
            QVERIFY(t.size() > 3);
            ++pattern;
        }
        // Guards against a loop that matched nothing, and fixes the range as 0 to 40.
        QCOMPARE(pattern, 41);
        QCOMPARE(QString::fromUtf8(row("patt(8)")->text), QStringLiteral("08：愛の讃歌"));
        QCOMPARE(QString::fromUtf8(row("patt(10)")->text), QStringLiteral("10：500マイル"));
        QCOMPARE(QString::fromUtf8(row("patt(37)")->text), QStringLiteral("37：愛しのクリスティーヌ12/16"));
        QCOMPARE(QString::fromUtf8(row("patt(40)")->text), QStringLiteral("40：アルペジオ2"));
        QCOMPARE(QString::fromUtf8(row("UntitledMenu12")->text), QString());
    }

    // Each heading stands right before the first pattern of its metre.
    void headingsGroupTheirItems_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("closingHyphens");
        // The next item also shows where a group ends: sep(1) stands before patt(5), so patterns 0
        // to 4 belong to sep(0).
        QTest::newRow("sep(0)") << "sep(0)" << "2/2拍子" << "patt(0)" << 5;
        QTest::newRow("sep(1)") << "sep(1)" << "4/4拍子" << "patt(5)" << 5;
        QTest::newRow("sep(2)") << "sep(2)" << "8/8拍子" << "patt(12)" << 5;
        QTest::newRow("sep(3)") << "sep(3)" << "3/4拍子" << "patt(27)" << 5;
        QTest::newRow("sep(4)") << "sep(4)" << "6/8拍子" << "patt(30)" << 5;
        QTest::newRow("sep(5)") << "sep(5)" << "その他の拍子" << "patt(34)" << 5;
        // This heading closes with four hyphens where the others have five, and it is also the one
        // whose AutoEnable is off.
        QTest::newRow("msep(0)") << "msep(0)" << "古典的スケール" << "Scales(0)" << 4;
        QTest::newRow("msep(1)") << "msep(1)" << "現代的スケール" << "Scales(9)" << 5;
        QTest::newRow("msep(2)") << "msep(2)" << "民族スケール" << "Scales(20)" << 5;
    }

    void headingsGroupTheirItems()
    {
        QFETCH(QString, heading);
        QFETCH(QString, words);
        QFETCH(QString, next);
        QFETCH(int, closingHyphens);
        const MenuRow *h = row(heading);
        // Needed before h is dereferenced: a heading missing from the table comes back as null.
        QVERIFY(h);
        QCOMPARE(QString::fromUtf8(h->text), QStringLiteral("-----") + kIdeographicSpace + words + kIdeographicSpace
                                                 + QString(closingHyphens, QLatin1Char('-')));
        // Stepping the pointer gives the following table row, which works because the rows lie
        // side by side in memory and a heading is not the table's last row.
        QCOMPARE(key(*(h + 1)), next);
        QCOMPARE(h->autoEnable, heading != QLatin1String("msep(0)"));
    }

    void scaleTexts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        // The rows pick out characters with look-alikes. Where the fullwidth or Japanese form
        // matters it is written as an escape, so the expected code point can be read off:
        // cordpatt(4) has an ASCII 4, cordpatt(5) the fullwidth U+FF14.
        QTest::newRow("long vowel mark") << "Scales(0)" << QStringLiteral("メ\u30FCジャー(イオニアン)");
        QTest::newRow("ASCII parentheses") << "Scales(9)" << "メジャーペンタトニック(螢の光)";
        QTest::newRow("ASCII in parentheses") << "Scales(14)" << "ハーモニックマイナー(P5th below)";
        QTest::newRow("fullwidth nine") << "Scales(19)" << QStringLiteral("チェレプニン\uFF19音音階");
        QTest::newRow("ASCII comma") << "Scales(22)" << "律音階(雅楽,君が代)";
        QTest::newRow("fullwidth parentheses") << "Scales(24)" << QStringLiteral("中国スケール\uFF08メジャーペンタ\uFF09");
        QTest::newRow("last scale") << "Scales(35)" << "ハンガリアン";
        QTest::newRow("empty last") << "UntitledMenu6" << "";
        QTest::newRow("ASCII four") << "cordpatt(4)" << "メジャー4ダイアトニック";
        QTest::newRow("fullwidth four") << "cordpatt(5)" << QStringLiteral("マイナー\uFF14ダイアトニック");
        QTest::newRow("slash") << "cordpatt(8)" << "ブルース/ロックンロール";
        QTest::newRow("separator") << "UntitledMenu0" << "-";
        // The number in the text runs 11 behind the index: cordpatt(11) is 00 and cordpatt(17) is
        // 06.
        QTest::newRow("famous 00") << "cordpatt(11)" << "名曲のコード進行00";
        QTest::newRow("famous 06") << "cordpatt(17)" << "名曲のコード進行06";
        QTest::newRow("empty progression") << "UntitledMenu3" << "";
    }

    void scaleTexts()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        const MenuRow *r = row(item);
        QVERIFY(r);
        QCOMPARE(QString::fromUtf8(r->text), text);
    }

    void progressionMenuOrder()
    {
        QStringList keys;
        for (const MenuRow *r : itemsOf(4))
            keys << key(*r);
        // Position 11 puts the separator after cordpatt(0) to cordpatt(10); the seven numbered
        // progressions and the empty item follow, 11 + 1 + 7 + 1 = 20 in all.
        QCOMPARE(keys.indexOf("UntitledMenu0"), 11);
        QCOMPARE(keys.first(), QStringLiteral("cordpatt(0)"));
        QCOMPARE(keys.last(), QStringLiteral("UntitledMenu3"));
    }

    void keySequences_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("sequence");
        QTest::newRow("Cmd+O") << "Cmd+O" << "Ctrl+O";
        // Letters come out in upper case, so "Cmd+m" means Ctrl+M without Shift.
        QTest::newRow("Cmd+m lower case") << "Cmd+m" << "Ctrl+M";
        QTest::newRow("Option+X") << "Option+X" << "Alt+X";
        QTest::newRow("Cmd+?") << "Cmd+?" << "Ctrl+?";
        QTest::newRow("Cmd+,") << "Cmd+," << "Ctrl+,";
        QTest::newRow("none") << "" << "";
        // An unknown modifier drops the whole shortcut; passing on a bare X would make a plain key
        // press trigger the item.
        QTest::newRow("unknown modifier") << "Hyper+X" << "";
    }

    void keySequences()
    {
        QFETCH(QString, shortcut);
        QFETCH(QString, sequence);
        QCOMPARE(menus::keySequenceText(shortcut), sequence);
    }

    void bindings()
    {
        QStringList names;
        for (const menus::Binding &b : menus::kMenuBindings)
            names << QLatin1String(b.itemName);
        // The order is compared as well, so a new binding must be entered at the same place in
        // this list.
        QCOMPARE(names, QStringList({"FileOpen", "FileSave", "FileSetup", "FilePrint", "EditSelectAll", "EditNote",
                                     "Scales", "MidiSave", "cordpatt", "patt", "EditBar", "prefarance", "help",
                                     "about"}));
        for (const menus::Binding &b : menus::kMenuBindings) {
            const QString name = QLatin1String(b.itemName);
            // Handler names follow from the item name: FileOpen is bound to _FileOpen_Action. A
            // family such as patt has one binding for all its members, marked by indexed.
            QCOMPARE(QLatin1String(b.handler), QLatin1String("_") + name + QLatin1String("_Action"));
            QCOMPARE(b.indexed, menus::isFamily(name));
            QCOMPARE(b.result, name == "prefarance" || name == "help" || name == "about");
            // Every binding but EditNote names an item of the bar; EditNote names none.
            bool inBar = false;
            for (const MenuRow &r : menus::menuTable())
                inBar = inBar || QLatin1String(r.name) == name;
            QCOMPARE(inBar, name != QLatin1String("EditNote"));
            // Compares addresses, not contents: bindingFor must return the entry in kMenuBindings
            // itself. The loop variable has to stay a reference for this to hold.
            QCOMPARE(menus::bindingFor(name), &b);
        }
    }

    void unboundItems()
    {
        // Menus, separators, headings and empty items have no binding, nor do Cut, Copy and Paste.
        // The name is passed as the message so that a failure tells which one it was.
        for (const char *name : {"fileMenu", "editMenu", "playpatterns", "Scale", "cordpatterns", "helpmenu",
                                 "EditCut", "EditCopy", "EditPaste", "sep", "msep", "UntitledMenu3",
                                 "UntitledMenu6", "UntitledMenu12", "UntitledMenu0", "UntitledSeparator"})
            QVERIFY2(!menus::bindingFor(QLatin1String(name)), name);
    }

    void bodyStyles_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "PianoBack0" << "キーボード";
        QTest::newRow("1") << 1 << "PianoBack1" << "コンセルトヘボウ (アムステルダム)";
        QTest::newRow("7") << 7 << "PianoBack7" << "ルドルフィヌム (プラハ)";
        QTest::newRow("10") << 10 << "PianoBack10" << "ムジークフェライン (ウィーン)";
        QTest::newRow("11") << 11 << "PianoBack10" << "ムジークフェライン (ウィーン)";
        // Numbers outside 0 to 10 fall back to style 10 on both sides; a negative one is not
        // raised to 0.
        QTest::newRow("-1") << -1 << "PianoBack10" << "ムジークフェライン (ウィーン)";
    }

    void bodyStyles()
    {
        QFETCH(int, n);
        QFETCH(QString, picture);
        QFETCH(QString, name);
        QCOMPARE(bodystyles::pictureName(n), picture);
        QCOMPARE(bodystyles::name(n), name);
    }

    void bodyStyleNames()
    {
        const QStringList names = bodystyles::names();
        QCOMPARE(names.size(), 11);
        QCOMPARE(names.at(3), QStringLiteral("カタルーニャコンサートホール (バルセロナ)"));
        QCOMPARE(names.at(9), QStringLiteral("ハンガリーオペラハウス (ハンガリー)"));
        // Starts at 1 because style 0, the keyboard, is no hall and has no city in parentheses.
        for (int i = 1; i < names.size(); ++i) {
            // The hall and its city: one ASCII blank, ASCII parentheses.
            QCOMPARE(names[i].count(QLatin1Char(' ')), 1);
            QVERIFY(names[i].contains(QStringLiteral(" (")));
            QVERIFY(names[i].endsWith(QLatin1Char(')')));
        }
    }
};

// A core application is enough, since these tests compare strings and table rows and create no
// widget.
QTEST_GUILESS_MAIN(TestMenuTable)
#include "test_menu_table.moc"
