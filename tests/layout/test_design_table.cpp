// The creation tables as data: every line well formed, every design value of the kind its
// class declares, the positions running 1..208 across the seven tables.

#include "layout/designtable.h"
#include "layout/picture_table.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <climits>

using namespace layout;

namespace {

// Reads one table whole and decodes it as UTF-8. A file that can't be opened yields a null string,
// the same to isEmpty() as an empty file, so a caller that wants to name a missing table has to
// test the text before parsing it, as tables() does.
QString tableText(int step)
{
    QFile f(QStringLiteral(VELKORA_LAYOUT_TABLES "/create%1.tsv").arg(step));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// Qt Test runs the private slots as test functions and feeds a function from the slot of the same
// name with _data appended. The two slots without such a partner run once. A new data slot must
// keep that naming or its rows are never used.
class TestDesignTable : public QObject {
    Q_OBJECT
private slots:
    void tables_data();
    void tables();
    void positionsRunAcrossTables();
    void kindsFollowTheClass_data();
    void kindsFollowTheClass();
    void values_data();
    void values();
    void malformedRowsAreReported_data();
    void malformedRowsAreReported();
    void stringsKeepTheirBlanks();
};

// Derives the first position of a table from the sizes of the tables before it: create0 starts at
// 1, create1 at 31 and create6 at 181, and the 28 rows of create6 end at 208. Changing one count
// therefore shifts the expected start of the later tables too.
void TestDesignTable::tables_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("firstPos");
    const int counts[7] = {30, 30, 30, 30, 30, 30, 28};
    int pos = 1;
    for (int step = 0; step < 7; ++step) {
        QTest::addRow("create%d", step) << step << counts[step] << pos;
        pos += counts[step];
    }
}

// Takes one table through both stages, parseCreationTable() for the form of the lines and
// checkRows() for their content, and joins the messages of a stage so that one run shows them
// together.
void TestDesignTable::tables()
{
    QFETCH(int, step);
    QFETCH(int, rows);
    QFETCH(int, firstPos);
    const QString text = tableText(step);
    QVERIFY2(!text.isEmpty(), "table missing");
    const ParsedTable t = parseCreationTable(text);
    QVERIFY2(t.errors.isEmpty(), qPrintable(t.errors.join(QLatin1Char('\n'))));
    const QStringList problems = checkRows(t.rows);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The size is compared before first() is called; the expected counts are 28 or 30, so once
    // this passes there is a first row to read.
    QCOMPARE(t.rows.size(), rows);
    QCOMPARE(t.rows.first().pos, firstPos);
    for (const DesignRow &r : t.rows) {
        if (!r.picture.isEmpty())
            QVERIFY2(PictureTable::indexOf(r.picture) >= 0, qPrintable(r.label() + ": " + r.picture));
        // Every visible control's record names it; timers and note players carry no record
        // of that shape.
        if (r.cls == QLatin1String("Timer"))
            continue;
        // Rows of classes other than Timer reach this point, NotePlayer included, so a row of such
        // a class must hold both a Name and an Index entry.
        QVERIFY2(r.entry(QStringLiteral("Name")).has_value(), qPrintable(r.label()));
        QVERIFY2(r.entry(QStringLiteral("Index")).has_value(), qPrintable(r.label()));
    }
}

// Carries one counter and one set of labels through the seven tables, which the per-table test
// can't do: a gap, a repeated position or a control made in two different tables shows up only
// here.
void TestDesignTable::positionsRunAcrossTables()
{
    QSet<QString> seen;
    int expected = 1;
    for (int step = 0; step < 7; ++step) {
        const ParsedTable t = parseCreationTable(tableText(step));
        for (const DesignRow &r : t.rows) {
            QCOMPARE(r.pos, expected++);
            QVERIFY2(!seen.contains(r.label()), qPrintable(r.label() + " made twice"));
            seen.insert(r.label());
        }
    }
    // The counter stands one past the last position read, hence the subtraction. This also catches
    // tables that end early, because the loop above checks only the rows it gets.
    QCOMPARE(expected - 1, 208);
}

void TestDesignTable::kindsFollowTheClass_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("kind");   // -1: no such property
    QTest::newRow("Value of a page panel") << "PagePanel" << "Value" << int(ValueKind::Integer);
    QTest::newRow("Value of a bevel button") << "BevelButton" << "Value" << int(ValueKind::Boolean);
    QTest::newRow("Value of a radio button") << "RadioButton" << "Value" << int(ValueKind::Boolean);
    QTest::newRow("Value of a slider") << "Slider" << "Value" << int(ValueKind::Integer);
    QTest::newRow("Multiline of a label") << "Label" << "Multiline" << int(ValueKind::Boolean);
    QTest::newRow("ScrollbarVertical of a text area")
        << "TextArea" << "ScrollbarVertical" << int(ValueKind::Boolean);
    QTest::newRow("TextSize is a Single") << "Label" << "TextSize" << int(ValueKind::Single);
    QTest::newRow("LineSpacing is a Double") << "TextArea" << "LineSpacing" << int(ValueKind::Double);
    // The property is written in lower case here and must still be found as a colour, so the
    // lookup may not depend on the spelling TextColor.
    QTest::newRow("TextColor") << "BevelButton" << "textcolor" << int(ValueKind::Color);
    QTest::newRow("note cell field") << "NoteCV" << "position" << int(ValueKind::Boolean);
    QTest::newRow("timer period") << "Timer" << "Period" << int(ValueKind::Integer);
    QTest::newRow("a timer has no Name") << "Timer" << "Name" << -1;
    QTest::newRow("a canvas has no Text") << "Canvas" << "Text" << -1;
    QTest::newRow("a label has no Value") << "Label" << "Value" << -1;
    QTest::newRow("unknown class") << "Button" << "Left" << -1;
}

void TestDesignTable::kindsFollowTheClass()
{
    QFETCH(QString, cls);
    QFETCH(QString, property);
    QFETCH(int, kind);
    const auto k = propertyKind(cls, property);
    // The negative number is only a marker in the data and stands for an empty optional. In the
    // other branch a missing kind is turned into -1, so the comparison fails with a readable
    // number instead of reading an empty optional.
    if (kind < 0)
        QVERIFY(!k.has_value());
    else
        QCOMPARE(int(k.value_or(ValueKind(-1))), kind);
}

void TestDesignTable::values_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QVariant>("expected");   // invalid: refused
    // This is the smallest int, which has to convert because it stands in the Index entry of a
    // control outside an array. The row "too large" is one above the largest int, 2147483647, and
    // must be refused rather than wrapped.
    QTest::newRow("no index") << int(ValueKind::Integer) << "-2147483648" << QVariant(INT_MIN);
    QTest::newRow("zero") << int(ValueKind::Integer) << "0" << QVariant(0);
    QTest::newRow("too large") << int(ValueKind::Integer) << "2147483648" << QVariant();
    QTest::newRow("empty integer") << int(ValueKind::Integer) << "" << QVariant();
    QTest::newRow("True") << int(ValueKind::Boolean) << "True" << QVariant(true);
    QTest::newRow("False") << int(ValueKind::Boolean) << "False" << QVariant(false);
    QTest::newRow("yes is no Boolean") << int(ValueKind::Boolean) << "yes" << QVariant();
    QTest::newRow("colour") << int(ValueKind::Color) << "#FF0080" << QVariant(0xFF0080u);
    QTest::newRow("colour without #") << int(ValueKind::Color) << "FF0080" << QVariant();
    QTest::newRow("short colour") << int(ValueKind::Color) << "#FFF" << QVariant();
    QTest::newRow("single") << int(ValueKind::Single) << "12.0" << QVariant(12.0);
    QTest::newRow("bad single") << int(ValueKind::Single) << "twelve" << QVariant();
    // After C++ has read the literal, the raw text is a\tb\\n\r. The doubled backslash gives one
    // backslash and uses up both characters, so the n behind it stays a plain letter; replacing \n
    // across the whole text first would get this wrong.
    QTest::newRow("escapes") << int(ValueKind::String) << "a\\tb\\\\n\\r" << QVariant("a\tb\\n\r");
    // A variant that holds an empty QString is valid, unlike QVariant(), so this row expects a
    // successful conversion and not a refusal.
    QTest::newRow("empty text") << int(ValueKind::String) << "" << QVariant(QString());
}

// Checks both halves of the contract of convertValue(): a refusal gives an invalid variant
// together with a message, and a success leaves the message empty.
void TestDesignTable::values()
{
    QFETCH(int, kind);
    QFETCH(QString, raw);
    QFETCH(QVariant, expected);
    QString error;
    const QVariant v = convertValue(ValueKind(kind), raw, &error);
    if (!expected.isValid()) {
        QVERIFY(!v.isValid());
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(v, expected);
}

// The columns are position, class, name, index, picture and events, then the Property=value
// entries. The rows break one rule apiece, since the test accepts exactly one message; a line with
// two mistakes would not fit here.
void TestDesignTable::malformedRowsAreReported_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown class")
        << "1\tButton\tB\t-\t-\t-\tName=B" << "unknown class";
    QTest::newRow("unknown property")
        << "1\tLabel\tST\t3\t-\t-\tName=ST\tIndex=3\tCaption=x" << "no property \"Caption\"";
    QTest::newRow("wrong kind")
        << "1\tPagePanel\tNPP\t-\t-\t-\tName=NPP\tIndex=-2147483648\tValue=False" << "Value";
    QTest::newRow("name differs")
        << "1\tLabel\tST\t3\t-\t-\tName=CST\tIndex=3" << "Name entry";
    QTest::newRow("index differs")
        << "1\tLabel\tST\t3\t-\t-\tName=ST\tIndex=4" << "Index entry";
    // The dash in the index column marks a control outside an array, whose Index entry must be
    // -2147483648, as in the "wrong kind" row. Zero would be a real array index and is refused.
    QTest::newRow("single control with an index")
        << "1\tPagePanel\tNPP\t-\t-\t-\tName=NPP\tIndex=0" << "Index entry";
    QTest::newRow("entry without =") << "1\tLabel\tST\t3\t-\t-\tName" << "Property=value";
    QTest::newRow("short line") << "1\tLabel\tST" << "six columns";
    QTest::newRow("bad index") << "1\tLabel\tST\tx\t-\t-" << "bad index";
}

void TestDesignTable::malformedRowsAreReported()
{
    QFETCH(QString, line);
    QFETCH(QString, problem);
    const ParsedTable t = parseCreationTable(QStringLiteral("# a comment\n\n") + line + "\n");
    // A fault may be found by the parser or by the row check. Adding both lists and asking for one
    // message also makes sure that the second stage does not report the same line again.
    const QStringList all = t.errors + checkRows(t.rows);
    QCOMPARE(all.size(), 1);
    QVERIFY2(all.first().contains(problem), qPrintable(all.first()));
    QVERIFY2(all.first().startsWith(QLatin1String("line 3")), qPrintable(all.first()));
}

// The line ends in CR LF: the CR must go, while the blanks in front of the tab must stay. An entry
// with nothing after the equals sign has to come back as present and empty, and a table may start
// at a position other than 1.
void TestDesignTable::stringsKeepTheirBlanks()
{
    // Texts end in blanks ("Midi 再生中  ! ! "): nothing trims them.
    const ParsedTable t = parseCreationTable(
        QStringLiteral("3\tLabel\tST\t7\t-\t-\tText=Midi 再生中  ! ! \tHelpTag=\r\n"));
    QVERIFY(t.errors.isEmpty());
    QCOMPARE(t.rows.size(), 1);
    QCOMPARE(*t.rows.first().entry(QStringLiteral("Text")), QStringLiteral("Midi 再生中  ! ! "));
    QCOMPARE(*t.rows.first().entry(QStringLiteral("HelpTag")), QString());
}

// Builds a main() with a QCoreApplication only, so the test runs without a display. The moc file
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDesignTable)
#include "test_design_table.moc"
