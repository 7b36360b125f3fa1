// The data of creation steps 3 to 6 (positions 91 to 208): the four control tables, read here
// with a small reader of their own, the phrase pools they name with "@file:", and the digits
// of pi that the pidigits tool writes into the resources at build time.

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Marks a control outside an array. It is the smallest int and equals the number that the Index
// entry of such a control carries, so classesAndRecords() can compare entry and column without a
// special case.
constexpr int kNoIndex = -2147483648;

// One line of a table. The lists properties and values run in parallel, so entry i of one belongs
// to entry i of the other; readTable() appends to both together, and code that changes one must
// change the other.
struct Row {
    QString where;   // "create4.tsv:12"
    int pos = 0;
    QString cls, name;
    int index = kNoIndex;
    QString picture, events;
    QStringList properties;
    QStringList values;   // unescaped

    // Gives "CTBB(15)" for an array member and "PatCV" for a single control. find() and the
    // expected creation orders rely on exactly this form.
    QString label() const { return index == kNoIndex ? name : QStringLiteral("%1(%2)").arg(name).arg(index); }
    QString value(const QString &property) const
    {
        const int i = properties.indexOf(property);
        // The marker keeps an absent property apart from one that is present but empty, such as
        // the Text of EFC. A test that expects an empty text thus fails when the entry is missing.
        return i < 0 ? QStringLiteral("<none>") : values[i];
    }
};

// Undoes the escapes in one pass from left to right. Backslash t, n and r become tab, line feed
// and carriage return, and a backslash before another character gives that character, which also
// covers the doubled backslash: \\n turns into a backslash and the letter n.
QString unescape(const QString &raw)
{
    QString out;
    for (int i = 0; i < raw.size(); ++i) {
        // The bound check leaves a lone backslash at the end of the text as it is, instead of
        // reading past the end.
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            const QChar c = raw[++i];
            out += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// Returns an empty string both for an empty file and for one that can't be opened, so the callers
// treat the two cases alike.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Also used by poolPhrases(), so the pool files named in the tables are looked up relative to the
// same directory as the tables themselves.
QString tablePath(const QString &file) { return QStringLiteral(VELKORA_LAYOUT_TABLES "/") + file; }

// Reads one table; malformed lines go to *errors.
QVector<Row> readTable(int step, QStringList *errors)
{
    const QString file = QStringLiteral("create%1.tsv").arg(step);
    const QString text = readText(tablePath(file));
    // There is no early return: splitting an empty text gives a single empty line, which the loop
    // skips, so the result is an empty list and the message stands alone.
    if (text.isEmpty())
        errors->append(file + ": missing or empty");
    QVector<Row> rows;
    // Splits at line feeds only and strips nothing, so the tables need plain LF endings; a
    // carriage return would stay at the end of the last column of its line.
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cols = line.split(u'\t');
        Row r;
        // Counts from 1 and includes comments and blank lines, so the number matches the line
        // shown by an editor.
        r.where = QStringLiteral("%1:%2").arg(file).arg(n + 1);
        // The two flags start differently on purpose. A line with fewer than six columns never
        // reaches toInt() and must fail, so posOk begins as false; a dash in the index column
        // skips its conversion and must pass, so indexOk begins as true.
        bool posOk = false, indexOk = true;
        if (cols.size() >= 6) {
            r.pos = cols[0].toInt(&posOk);
            r.cls = cols[1];
            r.name = cols[2];
            if (cols[3] != u"-")
                r.index = cols[3].toInt(&indexOk);
            // Picture and events are kept as written, so a dash stays a dash in the row, and the
            // expected values further down compare against "-" rather than an empty text.
            r.picture = cols[4];
            r.events = cols[5];
        }
        if (!posOk || !indexOk) {
            errors->append(r.where + ": bad columns");
            continue;
        }
        for (int c = 6; c < cols.size(); ++c) {
            const int eq = cols[c].indexOf(u'=');
            // Refuses a missing equals sign (-1) as well as one in first place (0), which would
            // leave the property without a name. Only the first sign splits, so later ones belong
            // to the value: in "Value=True" it is at 5, giving "Value" and "True".
            if (eq <= 0) {
                errors->append(r.where + ": entry without '=': " + cols[c]);
                continue;
            }
            r.properties << cols[c].left(eq);
            // Unescaping comes after the split at tabs. The other way round, an escaped tab inside
            // a value, as in the InitialValue of LB0, would cut the line into one column too many.
            r.values << unescape(cols[c].mid(eq + 1));
        }
        rows << r;
    }
    return rows;
}

// The entries of each class's record, in record order.
const QString kFirstTwelve = QStringLiteral(
    "Name Index Left Top Width Height LockLeft LockTop LockRight LockBottom TabPanelIndex TabIndex ");
// The shared pieces end in a blank so that the next name can be appended directly. Without it two
// property names would run together into one.
const QString kTextStyle = QStringLiteral("TextFont TextSize TextUnit Bold Italic Underline ");

// Gives the property names of a class in the order its record must list them, or an empty list for
// an unknown class. Order and spelling both count, since classesAndRecords() compares the lists as
// a whole: Listbox has ScrollBarVertical where TextArea has ScrollbarVertical, and Rectangle puts
// TabIndex before TabPanelIndex.
QStringList recordOrder(const QString &cls)
{
    // Built on the first call and then kept. By then the two shared strings above have been
    // constructed, as the calls come from tests that run after the start of main().
    static const QHash<QString, QString> orders = {
        {"Canvas", kFirstTwelve + "TabStop Visible HelpTag AutoDeactivate Enabled UseFocusRing AcceptFocus AcceptTabs "
                                  "DoubleBuffer EraseBackground Transparent InitialParent"},
        {"Label", kFirstTwelve + "TabStop Text TextAlign TextColor Multiline Enabled Visible Selectable Transparent "
                                 "HelpTag AutoDeactivate " + kTextStyle + "DataSource DataField InitialParent"},
        {"GroupBox", kFirstTwelve + "TabStop Caption Enabled Visible HelpTag AutoDeactivate " + kTextStyle
                         + "InitialParent"},
        {"RadioButton", kFirstTwelve + "TabStop Caption Enabled Visible HelpTag AutoDeactivate " + kTextStyle
                            + "Value InitialParent"},
        {"BevelButton", kFirstTwelve + "TabStop InitialParent Visible HelpTag AutoDeactivate Enabled Caption "
                                       "CaptionAlign CaptionPlacement CaptionDelta IconAlign IconDX IconDY Bevel "
                                       "HasMenu HasBackColor BackColor TextColor Value MenuValue ButtonType "
                                       "AcceptFocus " + kTextStyle.trimmed()},
        {"TextField", kFirstTwelve + "TabStop Border Password UseFocusRing TextColor BackColor Enabled Format Visible "
                                     "HelpTag AutoDeactivate " + kTextStyle + "CueText Text Mask ReadOnly LimitText "
                                     "AcceptTabs Alignment AutomaticallyCheckSpelling DataSource DataField "
                                     "InitialParent"},
        {"TextArea", kFirstTwelve + "TabStop Border Multiline ScrollbarHorizontal ScrollbarVertical Styled "
                                    "UseFocusRing TextColor BackColor Enabled Format Visible HelpTag AutoDeactivate "
                                    "HideSelection LineHeight LineSpacing " + kTextStyle + "Text Mask ReadOnly "
                                    "LimitText AcceptTabs Alignment AutomaticallyCheckSpelling DataSource DataField "
                                    "InitialParent"},
        {"Slider", kFirstTwelve + "TabStop Enabled Visible HelpTag AutoDeactivate Minimum Value Maximum LineStep "
                                  "PageStep LiveScroll TickStyle InitialParent"},
        {"ScrollBar", kFirstTwelve + "TabStop Enabled Visible HelpTag AutoDeactivate Minimum Value Maximum LineStep "
                                     "PageStep LiveScroll AcceptFocus InitialParent"},
        {"Listbox", kFirstTwelve + "TabStop Visible HelpTag AutoDeactivate Enabled Border ColumnCount ColumnWidths "
                                   "HasHeading UseFocusRing InitialValue HeadingIndex ScrollbarHorizontal "
                                   "ScrollBarVertical GridLinesHorizontal GridLinesVertical DefaultRowHeight "
                                   "ShowDropIndicator _ScrollWidth _ScrollOffset " + kTextStyle + "Hierarchical "
                                   "EnableDrag EnableDragReorder RequiresSelection SelectionType ColumnsResizable "
                                   "AutoHideScrollbars DataSource DataField InitialParent"},
        {"Rectangle", "Name Index Left Top Width Height LockLeft LockTop LockRight LockBottom TabIndex TabPanelIndex "
                      "Visible HelpTag AutoDeactivate Enabled FillColor BorderWidth TopLeftColor BottomRightColor "
                      "InitialParent"},
        {"NoteCV", "TabIndex TabStop DoubleBuffer Transparent Name Index Left Top Width Height LockLeft LockTop "
                   "LockRight LockBottom TabPanelIndex Visible HelpTag AutoDeactivate Enabled UseFocusRing "
                   "AcceptFocus AcceptTabs EraseBackground InitialParent mX mY dr ve doubleCT sib note noteNo sf "
                   "position nline ks oldNoteNo"},
        {"Timer", "Mode Period"},
        {"NotePlayer", "Index Instrument Name PanelIndex TabPanelIndex _mIndex _mInitialParent _mName _mPanelIndex"},
    };
    // Skipping empty parts makes stray blanks harmless and turns the empty text of an unknown
    // class into an empty list rather than a list with one empty name.
    return orders.value(cls).split(u' ', Qt::SkipEmptyParts);
}

enum class Kind { Integer, Boolean, String, Color, Real };

// Looks the property up in fixed lists, with Value decided by the class first. What is in none of
// the lists counts as Integer, so a new text, colour or Boolean property has to be added to its
// list, or valuesFitTheirKinds() will reject its values.
Kind kindOf(const QString &cls, const QString &property)
{
    // The lookup is case-sensitive, which is why ScrollbarVertical and ScrollBarVertical are both
    // listed.
    static const QStringList booleans = QStringLiteral(
        "LockLeft LockTop LockRight LockBottom TabStop Visible AutoDeactivate Enabled UseFocusRing AcceptFocus "
        "AcceptTabs DoubleBuffer EraseBackground Transparent Multiline Selectable Bold Italic Underline HasBackColor "
        "Border Password ReadOnly AutomaticallyCheckSpelling ScrollbarHorizontal ScrollbarVertical ScrollBarVertical "
        "Styled HideSelection LiveScroll HasHeading ShowDropIndicator Hierarchical EnableDrag EnableDragReorder "
        "RequiresSelection ColumnsResizable AutoHideScrollbars position").split(u' ');
    static const QStringList strings = QStringLiteral(
        "Name HelpTag Text Caption TextFont DataSource DataField InitialParent Format CueText Mask ColumnWidths "
        "InitialValue dr ve note _mInitialParent _mName").split(u' ');
    static const QStringList colors = QStringLiteral("TextColor BackColor FillColor TopLeftColor BottomRightColor").split(u' ');
    // The same name has two meanings: on and off for the two button classes, a number for sliders
    // and scroll bars. It must be settled before the lists, which know only the property name.
    if (property == u"Value")
        return (cls == u"BevelButton" || cls == u"RadioButton") ? Kind::Boolean : Kind::Integer;
    if (property == u"TextSize" || property == u"LineSpacing")
        return Kind::Real;
    if (booleans.contains(property))
        return Kind::Boolean;
    if (strings.contains(property))
        return Kind::String;
    if (colors.contains(property))
        return Kind::Color;
    return Kind::Integer;   // LineHeight is written as a whole number too
}

// Checks the written form and not the range. Colours need a # and six upper-case hex digits, so
// #20FEFE fits and #20fefe does not; a Real needs digits on both sides of the point, so 14.0 fits
// and 14 does not.
bool fitsKind(Kind kind, const QString &v)
{
    // The patterns are anchored at both ends, so a value with something extra before or after it,
    // such as a blank, is refused and not matched in part.
    static const QRegularExpression color(QRegularExpression::anchoredPattern(u"#[0-9A-F]{6}"));
    static const QRegularExpression real(QRegularExpression::anchoredPattern(u"-?[0-9]+\\.[0-9]+"));
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(u"-?[0-9]+"));
    switch (kind) {
    case Kind::Boolean: return v == u"True" || v == u"False";
    case Kind::Color: return color.match(v).hasMatch();
    case Kind::Real: return real.match(v).hasMatch();
    case Kind::Integer: return integer.match(v).hasMatch();
    case Kind::String: return true;
    }
    return false;
}

// The window's controls and their toolkit classes (arrays and single controls alike).
const QHash<QString, QString> kControlClass = {
    {"DCanvas", "Canvas"}, {"ST", "Label"}, {"GB", "GroupBox"}, {"CKBB", "BevelButton"}, {"CTBB", "BevelButton"},
    {"PatCV", "Canvas"}, {"CIBB", "BevelButton"}, {"CST", "Label"}, {"MCBB", "BevelButton"}, {"RBN", "RadioButton"},
    {"EFC", "TextField"}, {"RBC", "RadioButton"}, {"PlayCV", "Canvas"}, {"HMCV", "Canvas"}, {"KCV", "Canvas"},
    {"TCV", "Canvas"}, {"PCV", "Canvas"}, {"MCV", "Canvas"}, {"ICV", "NoteCV"}, {"SL", "Slider"},
    {"MSB", "ScrollBar"}, {"PianoCV", "Canvas"}, {"BBI0", "BevelButton"}, {"BBI1", "BevelButton"},
    {"RMCV", "Canvas"}, {"BBI3", "BevelButton"}, {"Ti2", "Timer"}, {"NP", "NotePlayer"}, {"pBB0", "BevelButton"},
    {"Data0", "Label"}, {"pBB1", "BevelButton"}, {"pBB2", "BevelButton"}, {"LB0", "Listbox"},
    {"MBB", "BevelButton"}, {"EF", "TextArea"}, {"CordData", "Label"}, {"pBB3", "BevelButton"}, {"Ti0", "Timer"},
    {"Ti1", "Timer"}, {"Ti5", "Timer"}, {"Ti3", "Timer"}, {"Ti4", "Timer"}, {"Ti21", "Timer"}, {"Ti41", "Timer"},
    {"SystemCV", "Canvas"}, {"DelayTimer", "Timer"}, {"SpeakerCV", "Canvas"}, {"ScreenTimer", "Timer"},
    {"BCV", "Canvas"}, {"Rectangle1", "Rectangle"}, {"BBI2", "BevelButton"},
};

// Every member of an array routes the same events to the window, in this order.
const QHash<QString, QString> kArrayEvents = {
    {"DCanvas", "-"}, {"ST", "-"}, {"GB", "-"}, {"CKBB", "Open,Action,MouseExit"},
    {"CTBB", "Open,Action,MouseExit"}, {"CST", "-"}, {"RBN", "Open,Action,MouseEnter,MouseExit,MouseDown,MouseUp"},
    {"RBC", "Open,Action,MouseEnter,MouseExit,MouseDown"}, {"PlayCV", "MouseExit,MouseEnter,MouseUp,MouseDown"},
    {"ICV", "MouseExit,MouseEnter"}, {"SL", "Open,ValueChanged,MouseDown,MouseMove,MouseUp"}, {"NP", "Open"},
    {"MBB", "Action"}, {"EF", "LostFocus,Open,GotFocus,TextChange"}, {"CordData", "-"},
    {"SystemCV", "MouseExit,MouseEnter,MouseUp,MouseDown,MouseDrag"},
};

// Found relative to the test binary, so the binary has to sit in a directory beside Resources. It
// needs a running QCoreApplication and may therefore be called from the tests but not from a
// static initialiser.
QString data0Path() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/Data0.txt"); }

}  // namespace

// The tables are read once in initTestCase() and then only looked at, so the test functions share
// the rows and don't depend on each other's order. The helpers find() and poolPhrases() are not
// slots, which keeps Qt Test from running them.
class TestLayoutData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stepsAndPositions();
    void creationOrder_data();
    void creationOrder();
    void classesAndRecords();
    void valuesFitTheirKinds();
    void arrayMembersRouteTheirEvents();
    void designValues_data();
    void designValues();
    void templateCellRecord();
    void piDigits();
    void phrasePools_data();
    void phrasePools();
    void unusualPhrases_data();
    void unusualPhrases();
    void fourChordPhrases();

private:
    const Row *find(const QString &label) const;
    QStringList poolPhrases(int g) const;

    // Element s holds step s + 3, which is why creationOrder() subtracts 3 from the step.
    QVector<Row> steps_[4];   // steps 3 to 6
    // The rows of the four steps in creation order. find() hands out pointers into this list, so
    // it must not change after initTestCase().
    QVector<Row> all_;
};

// Qt Test calls this before the other test functions and skips them if it fails, so they can rely
// on tables that were read without a message. Messages from the four tables are collected first
// and shown together.
void TestLayoutData::initTestCase()
{
    QStringList errors;
    for (int s = 0; s < 4; ++s) {
        steps_[s] = readTable(s + 3, &errors);
        all_ += steps_[s];
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
}

// Searches from the start and returns the first row with that label, or a null pointer, which
// callers must check before use. The row stays owned by all_.
const Row *TestLayoutData::find(const QString &label) const
{
    for (const Row &r : all_)
        if (r.label() == label)
            return &r;
    return nullptr;
}

void TestLayoutData::stepsAndPositions()
{
    const int sizes[4] = {30, 30, 30, 28};
    // The three steps before these hold 30 controls each, so step 3 starts at 91. With 30 + 30 +
    // 30 + 28 = 118 rows the last position is 91 + 118 - 1 = 208.
    int expected = 91;
    for (int s = 0; s < 4; ++s) {
        QCOMPARE(steps_[s].size(), sizes[s]);
        for (const Row &r : steps_[s]) {
            // Uses the row's file and line as the message, since two unequal numbers alone would
            // not tell where the sequence breaks.
            QVERIFY2(r.pos == expected, qPrintable(r.where));
            ++expected;
        }
    }
    QCOMPARE(all_.size(), 118);
    QCOMPARE(expected - 1, 208);
}

// The expected labels are one text with single blanks between them. The order in the table is part
// of what is tested: step 3, for example, makes RBN(1) and RBN(2) before RBN(0), and sorting these
// lists would break the test.
void TestLayoutData::creationOrder_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("names");
    QTest::newRow("step 3") << 3
        << "CTBB(15) CTBB(16) CTBB(17) CTBB(18) CTBB(19) CTBB(20) CTBB(21) CTBB(22) CTBB(23) CTBB(24) CTBB(25) "
           "CTBB(26) CTBB(27) CTBB(28) PatCV CIBB CST(0) CST(1) CST(2) CST(3) MCBB RBN(1) RBN(2) RBN(0) CTBB(0) "
           "ST(12) EFC ST(16) RBC(0) RBC(1)";
    QTest::newRow("step 4") << 4
        << "RBC(2) CKBB(0) ST(21) ST(22) ST(23) ST(24) ST(27) GB(1) ST(29) PlayCV(4) HMCV ST(5) KCV TCV ST(11) PCV "
           "MCV ICV(0) SL(1) SL(0) ST(4) ST(3) MSB PianoCV PlayCV(0) BBI0 BBI1 RMCV ST(0) ST(1)";
    QTest::newRow("step 5") << 5
        << "ST(2) BBI3 Ti2 NP(0) NP(1) pBB0 Data0 pBB1 pBB2 LB0 MBB(0) MBB(1) MBB(2) MBB(3) MBB(4) MBB(5) MBB(6) "
           "MBB(7) MBB(8) MBB(9) PlayCV(1) ST(6) EF(1) CordData(0) CordData(1) CordData(2) CordData(3) CordData(4) "
           "CordData(5) CordData(6)";
    QTest::newRow("step 6") << 6
        << "CordData(7) pBB3 PlayCV(2) ST(19) Ti0 Ti1 Ti5 Ti3 Ti4 Ti21 Ti41 SystemCV(0) SystemCV(1) SystemCV(2) "
           "ST(20) DelayTimer ST(25) SpeakerCV EF(0) PlayCV(3) ScreenTimer BCV DCanvas(1) ST(28) Rectangle1 BBI2 "
           "ST(26) ST(30)";
}

void TestLayoutData::creationOrder()
{
    QFETCH(int, step);
    QFETCH(QString, names);
    QStringList actual;
    for (const Row &r : steps_[step - 3])
        actual << r.label();
    QCOMPARE(actual.join(u' '), names);
}

// Compares a row with what its control name and class demand: the class, the exact list of
// properties in order, and Name and Index entries that agree with the columns. A property that is
// missing, repeated or out of place fails the list comparison.
void TestLayoutData::classesAndRecords()
{
    int textAreasWithoutParent = 0;
    for (const Row &r : all_) {
        // A control name that is not in the map yields an empty class and fails here too, so a new
        // control has to be entered in the map.
        QVERIFY2(kControlClass.value(r.name) == r.cls, qPrintable(r.where));
        QStringList order = recordOrder(r.cls);
        if (r.cls == u"TextArea" && !r.properties.contains(QStringLiteral("InitialParent"))) {
            // one of the two text areas' records carries no InitialParent
            order.removeLast();
            ++textAreasWithoutParent;
        }
        QVERIFY2(r.properties == order, qPrintable(r.where + QStringLiteral(": ") + r.properties.join(u' ')));
        // The order of Timer has neither Name nor Index, and value() would answer with its marker
        // text for them, so both comparisons depend on the class having the entry.
        if (order.contains(QStringLiteral("Name")))
            QVERIFY2(r.value("Name") == r.name, qPrintable(r.where));
        if (order.contains(QStringLiteral("Index")))
            QVERIFY2(r.value("Index").toInt() == r.index, qPrintable(r.where));
    }
    // Counts the exception so that it stays a single one: with none the table has changed, and
    // with two both EF rows have lost their parent.
    QCOMPARE(textAreasWithoutParent, 1);
}

void TestLayoutData::valuesFitTheirKinds()
{
    for (const Row &r : all_) {
        for (int i = 0; i < r.properties.size(); ++i) {
            const QString what = r.where + QLatin1Char(' ') + r.properties[i] + QLatin1Char('=') + r.values[i];
            QVERIFY2(fitsKind(kindOf(r.cls, r.properties[i]), r.values[i]), qPrintable(what));
        }
        // Only classes with a text style carry TextUnit, and for the others value() would return
        // its marker. The same reason holds for the AutoDeactivate check, which Timer and
        // NotePlayer rows skip.
        if (r.properties.contains(QStringLiteral("TextUnit")))
            QVERIFY2(r.value("TextUnit") == u"0", qPrintable(r.where));
        if (r.properties.contains(QStringLiteral("AutoDeactivate")))
            QVERIFY2(r.value("AutoDeactivate") == u"True", qPrintable(r.where));
    }
}

// Compares the events column as one string, so the order of the events counts as well as their
// names. Single controls are left out because the map holds arrays only; some of their events are
// checked in designValues().
void TestLayoutData::arrayMembersRouteTheirEvents()
{
    for (const Row &r : all_) {
        if (r.index == kNoIndex)
            continue;
        // Asked separately so that an array missing from the map is told apart from one with the
        // wrong events.
        QVERIFY2(kArrayEvents.contains(r.name), qPrintable(r.where));
        QVERIFY2(r.events == kArrayEvents.value(r.name), qPrintable(r.where + QLatin1Char(' ') + r.events));
    }
}

void TestLayoutData::designValues_data()
{
    // control, property ("picture" and "events" name the two columns), value
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    // The character between the two parts of the font name is the minus sign U+2212, not the ASCII
    // hyphen. It is written as an escape because the two look alike, and a hyphen would make the
    // comparison fail.
    const QString minusFont = QStringLiteral("Osaka\u2212等幅");
    const struct { const char *control, *property; QString value; } cases[] = {
        {"CTBB(0)", "Caption", "M"}, {"CTBB(0)", "Value", "True"}, {"CTBB(0)", "Left", "168"},
        {"CTBB(0)", "TabPanelIndex", "2"}, {"CTBB(15)", "Left", "564"}, {"CTBB(15)", "Top", "334"},
        {"CTBB(17)", "Left", "226"}, {"CTBB(17)", "Top", "348"}, {"CTBB(28)", "Caption", "7(-13)"},
        {"RBN(0)", "Top", "298"}, {"RBN(1)", "Top", "318"}, {"RBN(2)", "Top", "339"}, {"RBN(2)", "Value", "True"},
        {"RBN(0)", "Value", "False"}, {"RBN(0)", "Caption", "Sta"}, {"RBN(0)", "InitialParent", "NPP"},
        {"RBN(0)", "TabPanelIndex", "1"}, {"RBN(1)", "TextFont", minusFont}, {"RBC(1)", "Value", "True"},
        {"RBC(2)", "Value", "False"}, {"EFC", "TextFont", "System"}, {"EFC", "Text", ""},
        {"CKBB(0)", "Caption", "C"}, {"CKBB(0)", "Value", "True"}, {"CKBB(0)", "Left", "168"},
        {"CKBB(0)", "AcceptFocus", "True"}, {"GB(1)", "Visible", "False"}, {"HMCV", "Visible", "False"},
        {"HMCV", "picture", "Sheet"}, {"ST(5)", "Text", "120"}, {"ST(5)", "InitialParent", "HMCV"},
        {"ST(11)", "Text", "Moderato"}, {"SL(0)", "Value", "5"}, {"SL(0)", "Maximum", "9"},
        {"SL(0)", "Visible", "False"}, {"SL(1)", "Value", "7"}, {"SL(1)", "Maximum", "15"},
        {"SL(1)", "Visible", "False"}, {"MCV", "Left", "120"}, {"MCV", "Top", "60"}, {"MCV", "Width", "868"},
        {"MCV", "Height", "188"}, {"MCV", "picture", "Sheet1"}, {"MSB", "Maximum", "9504"},
        {"MSB", "LineStep", "144"}, {"MSB", "PageStep", "288"}, {"RMCV", "Left", "987"}, {"RMCV", "Top", "55"},
        {"RMCV", "Width", "10"}, {"RMCV", "Height", "203"}, {"RMCV", "Transparent", "True"},
        {"RMCV", "picture", "Repeat"},
        {"RMCV", "events", "MouseDrag,MouseDown,ConstructContextualMenu,ContextualMenuAction"},
        {"PlayCV(4)", "picture", "MakeMidi0"}, {"PlayCV(0)", "HelpTag", "楽譜を再生"},
        {"PatCV", "picture", "PT08"}, {"BBI0", "TextFont", minusFont}, {"BBI0", "HasMenu", "1"},
        {"LB0", "Visible", "False"}, {"LB0", "InitialValue", "No\t曲名"}, {"Data0", "Text", "@resource:Data0.txt"},
        {"Data0", "Visible", "False"}, {"Data0", "Enabled", "False"}, {"NP(0)", "Instrument", "1"},
        {"NP(1)", "Instrument", "1"}, {"MBB(0)", "Value", "True"}, {"MBB(1)", "Value", "False"},
        {"MBB(3)", "Caption", "03：クラシック(後期ロマン派/国民楽派)"}, {"pBB1", "ButtonType", "1"},
        {"EF(1)", "Left", "403"}, {"EF(1)", "Top", "32"}, {"EF(1)", "Width", "594"}, {"EF(1)", "Height", "16"},
        {"EF(1)", "TextSize", "14.0"}, {"EF(1)", "Text", ""}, {"EF(1)", "Multiline", "False"},
        {"EF(1)", "Border", "False"}, {"EF(0)", "Left", "93"}, {"EF(0)", "Width", "275"},
        {"EF(0)", "TextSize", "14.0"}, {"EF(0)", "Border", "False"}, {"CordData(7)", "Visible", "False"},
        {"Ti0", "Mode", "2"}, {"Ti0", "Period", "0"}, {"Ti2", "Mode", "0"}, {"Ti5", "Mode", "0"},
        {"DelayTimer", "Mode", "0"}, {"DelayTimer", "Period", "1500"}, {"ScreenTimer", "Mode", "0"},
        {"ScreenTimer", "Period", "15000"}, {"DelayTimer", "events", "Action"},
        {"SystemCV(0)", "Left", "21"}, {"SystemCV(1)", "Left", "39"}, {"SystemCV(2)", "Left", "57"},
        {"SystemCV(1)", "Top", "8"}, {"SystemCV(1)", "Width", "18"}, {"SystemCV(1)", "Height", "24"},
        {"SystemCV(2)", "Transparent", "True"}, {"SystemCV(0)", "picture", "rButton"},
        {"SystemCV(1)", "picture", "yButton"}, {"SystemCV(2)", "picture", "gButton"},
        {"ST(26)", "Visible", "True"}, {"ST(26)", "Text", "ステージ"}, {"ST(26)", "Bold", "True"},
        {"ST(26)", "TextColor", "#00FFFF"}, {"ST(30)", "Text", "ステージ"}, {"ST(30)", "Bold", "False"},
        {"ST(30)", "TextColor", "#20FEFE"}, {"ST(25)", "Text", ""}, {"SpeakerCV", "picture", "-"},
        {"Rectangle1", "FillColor", "#FFFFFF"},
    };
    // Control and property together form the row name, for example "CTBB(0) Caption", so a failure
    // can be traced to its entry in the list above.
    for (const auto &c : cases)
        QTest::addRow("%s %s", c.control, c.property) << QString::fromUtf8(c.control)
                                                     << QString::fromUtf8(c.property) << c.value;
}

void TestLayoutData::designValues()
{
    QFETCH(QString, control);
    QFETCH(QString, property);
    QFETCH(QString, value);
    const Row *r = find(control);
    QVERIFY2(r, qPrintable(control));
    // The two lower-case words pick a column, and other words go to the property lookup. No record
    // order has a property called picture or events, so they can't hide a real one.
    const QString actual = property == u"picture" ? r->picture : property == u"events" ? r->events : r->value(property);
    QCOMPARE(actual, value);
}

// Pins the whole record of the first ICV cell, names, values and order alike, where designValues()
// only samples single entries. Properties with no text are written with nothing after the equals
// sign and must be present all the same.
void TestLayoutData::templateCellRecord()
{
    const Row *r = find(QStringLiteral("ICV(0)"));
    QVERIFY(r);
    const QString expected = QStringLiteral(
        "TabIndex=0|TabStop=True|DoubleBuffer=False|Transparent=True|Name=ICV|Index=0|Left=120|Top=60|Width=15|"
        "Height=35|LockLeft=False|LockTop=False|LockRight=False|LockBottom=False|TabPanelIndex=0|Visible=False|"
        "HelpTag=|AutoDeactivate=True|Enabled=True|UseFocusRing=True|AcceptFocus=True|AcceptTabs=False|"
        "EraseBackground=True|InitialParent=MCV|mX=0|mY=0|dr=|ve=|doubleCT=0|sib=0|note=|noteNo=0|sf=0|"
        "position=False|nline=0|ks=0|oldNoteNo=0");
    QStringList actual;
    for (int i = 0; i < r->properties.size(); ++i)
        actual << r->properties[i] + QLatin1Char('=') + r->values[i];
    QCOMPARE(actual.join(u'|'), expected);
    QCOMPARE(r->picture, QStringLiteral("-"));
}

void TestLayoutData::piDigits()
{
    QFile f(data0Path());
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(data0Path()));
    const QByteArray text = f.readAll();
    // The size is 65536 digits plus one closing carriage return. It is checked first because the
    // loop below reads by index up to 65535.
    QCOMPARE(text.size(), 65537);
    // Pi in hexadecimal is 3.243f6a88..., so the text holds only the digits after the point and
    // leaves out the leading 3.
    QVERIFY(text.startsWith("243f6a8885a308d313198a2e"));
    QVERIFY(text.endsWith("8d28838d3ba5d46f\r"));
    // Stops before the carriage return, the one character that is no digit. Only lower-case hex
    // digits pass, and the message of a failure is the index of the bad character.
    for (int i = 0; i < 65536; ++i) {
        const char c = text[i];
        QVERIFY2((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), qPrintable(QString::number(i)));
    }
}

// Follows the Text entry of CordData(g) to its pool file and splits that at the commas. The
// phrases come back untrimmed, so a leading blank stays visible to the tests, and a line feed at
// the end of the file would stick to the last phrase and fail the chord pattern.
QStringList TestLayoutData::poolPhrases(int g) const
{
    const Row *r = find(QStringLiteral("CordData(%1)").arg(g));
    // A missing control and a Text that doesn't name a file both give an empty list, which then
    // fails on the expected number of phrases.
    if (!r || !r->value("Text").startsWith(u"@file:"))
        return {};
    // The prefix "@file:" is six characters long, so the file name starts at index 6.
    const QString text = readText(tablePath(r->value("Text").mid(6)));
    // Splitting an empty text would give one empty phrase, so an unreadable file is turned into a
    // list with no phrases at all.
    return text.isEmpty() ? QStringList() : text.split(u',');
}

void TestLayoutData::phrasePools_data()
{
    QTest::addColumn<int>("pool");
    QTest::addColumn<int>("phrases");
    QTest::addColumn<int>("fullWidthM");
    // The eight counts add up to 280, the total that fourChordPhrases() expects; a phrase added to
    // a pool changes both.
    const int counts[8] = {35, 27, 32, 23, 35, 10, 80, 38};
    const int fullWidth[8] = {5, 19, 0, 0, 0, 0, 0, 0};
    for (int g = 0; g < 8; ++g)
        QTest::addRow("CordData(%d)", g) << g << counts[g] << fullWidth[g];
}

void TestLayoutData::phrasePools()
{
    QFETCH(int, pool);
    QFETCH(int, phrases);
    QFETCH(int, fullWidthM);
    const QStringList items = poolPhrases(pool);
    QCOMPARE(items.size(), phrases);
    // A chord is a root from A to G, an optional # or b, and then a run of characters other than
    // blanks and commas. Bb, FM7 and E7(+9) all match, and so does a chord written with the
    // full-width m.
    static const QRegularExpression chord(QRegularExpression::anchoredPattern(u"[A-G][#b]?[^\\s,]*"));
    int fullWidth = 0;
    for (int i = 0; i < items.size(); ++i) {
        QString phrase = items[i];
        const QString where = QStringLiteral("phrase %1: \"%2\"").arg(i + 1).arg(phrase);
        // Index 11 is the twelfth phrase. Without its leading blank removed, the split would give
        // an empty first chord that the pattern refuses; for other phrases a stray blank is meant
        // to fail in just that way, so the split keeps empty parts.
        if (pool == 1 && i == 11)
            phrase = phrase.mid(1);   // " Am C Gm Em7" keeps its leading blank
        const QStringList chords = phrase.split(u' ');
        QVERIFY2(chords.size() >= 3 && chords.size() <= 5, qPrintable(where));
        for (const QString &c : chords)
            QVERIFY2(chord.match(c).hasMatch(), qPrintable(where));
        for (const QChar ch : phrase) {
            // U+FF4D, the full-width m, is the only character outside ASCII that may appear.
            // Counting it and comparing the total at the end notices both a new one and one that
            // was replaced by the ordinary letter.
            if (ch == QChar(0xFF4D))
                ++fullWidth;
            else
                QVERIFY2(ch.unicode() < 128, qPrintable(where));
        }
    }
    QCOMPARE(fullWidth, fullWidthM);
}

void TestLayoutData::unusualPhrases_data()
{
    QTest::addColumn<int>("pool");
    QTest::addColumn<int>("phrase");   // counted from 1
    QTest::addColumn<QString>("text");
    QTest::newRow("five chords in pool 0") << 0 << 17 << "C F C G7 C";
    QTest::newRow("five chords in pool 2") << 2 << 22 << "Am Am D F E7";
    QTest::newRow("five chords in pool 6") << 6 << 73 << "C Eb D Eb C";
    QTest::newRow("three chords in pool 1") << 1 << 26 << "Bb E Am";
    QTest::newRow("three chords in pool 2") << 2 << 23 << "FM7 E7(+9) Amadd9";
    QTest::newRow("leading blank in pool 1") << 1 << 12 << " Am C Gm Em7";
    QTest::newRow("full-width m in pool 0") << 0 << 18 << "C D\uff4d C G7";
    QTest::newRow("E9 in pool 1") << 1 << 3 << "Am Dm Am E9";
    QTest::newRow("last of pool 7") << 7 << 38 << "Am D G F";
}

void TestLayoutData::unusualPhrases()
{
    QFETCH(int, pool);
    QFETCH(int, phrase);
    QFETCH(QString, text);
    // Phrases are counted from 1 in the data and from 0 in the list. value() returns an empty
    // string when the index is out of range, so a pool that is too short fails the comparison and
    // does not crash.
    QCOMPARE(poolPhrases(pool).value(phrase - 1), text);
}

void TestLayoutData::fourChordPhrases()
{
    // Only the five phrases of three or five chords above differ: 275 of the 280 have four.
    int four = 0, total = 0;
    for (int g = 0; g < 8; ++g) {
        for (const QString &p : poolPhrases(g)) {
            ++total;
            // Empty parts are skipped here so that " Am C Gm Em7" counts as four chords; keeping
            // them would make it five parts and the sum 274.
            four += p.split(u' ', Qt::SkipEmptyParts).size() == 4 ? 1 : 0;
        }
    }
    QCOMPARE(total, 280);
    QCOMPARE(four, 275);
}

// The QCoreApplication created here is what data0Path() needs to find the directory of the binary.
QTEST_GUILESS_MAIN(TestLayoutData)
#include "test_layout_data.moc"
