/*
 * Reads the tab-separated creation tables into rows and gives each property value its type. The
 * parser splits text into rows whose values stay raw strings; a class's declarations at the top
 * then give the kind of each property, and that kind decides how a raw value is converted.
 * Checking a parsed table runs the same lookup and conversion without making a control. The class
 * list and the lookup table built from it are made on first use and only read afterwards.
 */
#include "layout/designtable.h"

#include <QHash>
#include <QStringTokenizer>
#include <QVarLengthArray>
#include <climits>

namespace layout {

namespace {

// Property declarations, "Name:kind" with kind I Integer, B Boolean, S String, C Color,
// F Single, D Double, U TextUnit. A class's properties are the union of its groups.
const char *const kCommon =
    "Name:S,Index:I,Left:I,Top:I,Width:I,Height:I,LockLeft:B,LockTop:B,LockRight:B,"
    "LockBottom:B,TabPanelIndex:I,TabIndex:I,TabStop:B,Visible:B,Enabled:B,HelpTag:S,"
    "AutoDeactivate:B,InitialParent:S";
const char *const kTextStyle = "TextFont:S,TextSize:F,TextUnit:U,Bold:B,Italic:B,Underline:B";
const char *const kCanvas =
    "UseFocusRing:B,AcceptFocus:B,AcceptTabs:B,DoubleBuffer:B,EraseBackground:B,Transparent:B";
// In lower case these are the names in kCellFields of creation.cpp. A value is looked up here
// first, so a field listed only there would be refused before its setter is reached.
const char *const kNoteCell =
    "mX:I,mY:I,dr:S,ve:S,doubleCT:I,sib:I,note:S,noteNo:I,sf:I,position:B,nline:I,ks:I,oldNoteNo:I";
const char *const kLabel =
    "Text:S,TextAlign:I,TextColor:C,MultiLine:B,Selectable:B,Transparent:B,DataSource:S,DataField:S";
const char *const kGroupBox = "Caption:S";
const char *const kRadioButton = "Caption:S,Value:B";
const char *const kBevelButton =
    "Caption:S,CaptionAlign:I,CaptionPlacement:I,CaptionDelta:I,IconAlign:I,IconDX:I,IconDY:I,"
    "Bevel:I,HasMenu:I,HasBackColor:B,BackColor:C,TextColor:C,Value:B,MenuValue:I,ButtonType:I,"
    "AcceptFocus:B";
const char *const kPagePanel = "PanelCount:I,Value:I";
const char *const kTextField =
    "Border:B,Password:B,UseFocusRing:B,TextColor:C,BackColor:C,Format:S,CueText:S,Text:S,Mask:S,"
    "ReadOnly:B,LimitText:I,AcceptTabs:B,Alignment:I,AutomaticallyCheckSpelling:B,DataSource:S,"
    "DataField:S";
// Holds only what a TextArea adds: its class also takes the whole kTextField group.
const char *const kTextArea =
    "MultiLine:B,ScrollBarHorizontal:B,ScrollBarVertical:B,Styled:B,HideSelection:B,"
    "LineHeight:D,LineSpacing:D";
const char *const kSlider =
    "Minimum:I,Value:I,Maximum:I,LineStep:I,PageStep:I,LiveScroll:B,TickStyle:I";
const char *const kScrollBar =
    "Minimum:I,Value:I,Maximum:I,LineStep:I,PageStep:I,LiveScroll:B,AcceptFocus:B";
const char *const kListbox =
    "Border:B,ColumnCount:I,ColumnWidths:S,HasHeading:B,UseFocusRing:B,InitialValue:S,"
    "HeadingIndex:I,ScrollBarHorizontal:B,ScrollBarVertical:B,GridLinesHorizontal:I,"
    "GridLinesVertical:I,DefaultRowHeight:I,ShowDropIndicator:B,_ScrollWidth:I,_ScrollOffset:I,"
    "Hierarchical:B,EnableDrag:B,EnableDragReorder:B,RequiresSelection:B,SelectionType:I,"
    "ColumnsResizable:B,AutoHideScrollbars:B,DataSource:S,DataField:S";
const char *const kRectangle = "FillColor:C,BorderWidth:I,TopLeftColor:C,BottomRightColor:C";
// Timer and NotePlayer do not take kCommon, so an entry such as Left on either is reported as an
// unknown property.
const char *const kTimer = "Mode:I,Period:I";
const char *const kNotePlayer =
    "Index:I,Instrument:I,Name:S,PanelIndex:I,TabPanelIndex:I,_mIndex:I,_mInitialParent:S,"
    "_mName:S,_mPanelIndex:I";

struct ClassDecl {
    const char *name;
    QVector<const char *> groups;
};

// The names must agree with those makeInstance in creation.cpp compares. A class listed only here
// passes checkRows but cannot be made; one known only there has every property refused.
const QVector<ClassDecl> &classDecls()
{
    static const QVector<ClassDecl> decls = {
        {"Canvas", {kCommon, kCanvas}},
        {"NoteCV", {kCommon, kCanvas, kNoteCell}},
        {"Label", {kCommon, kTextStyle, kLabel}},
        {"GroupBox", {kCommon, kTextStyle, kGroupBox}},
        {"RadioButton", {kCommon, kTextStyle, kRadioButton}},
        {"BevelButton", {kCommon, kTextStyle, kBevelButton}},
        {"PagePanel", {kCommon, kPagePanel}},
        {"TextField", {kCommon, kTextStyle, kTextField}},
        {"TextArea", {kCommon, kTextStyle, kTextField, kTextArea}},
        {"Slider", {kCommon, kSlider}},
        {"ScrollBar", {kCommon, kScrollBar}},
        {"Listbox", {kCommon, kTextStyle, kListbox}},
        {"Rectangle", {kCommon, kRectangle}},
        {"Timer", {kTimer}},
        {"NotePlayer", {kNotePlayer}},
    };
    return decls;
}

// A character outside Latin-1 becomes 0 here and so ends in the default case.
std::optional<ValueKind> kindFromCode(QChar c)
{
    switch (c.toLatin1()) {
    case 'I': return ValueKind::Integer;
    case 'B': return ValueKind::Boolean;
    case 'S': return ValueKind::String;
    case 'C': return ValueKind::Color;
    case 'F': return ValueKind::Single;
    case 'D': return ValueKind::Double;
    case 'U': return ValueKind::TextUnit;
    default: return std::nullopt;
    }
}

// class -> (lower-case property -> kind)
const QHash<QString, QHash<QString, ValueKind>> &kindTable()
{
    static const QHash<QString, QHash<QString, ValueKind>> table = [] {
        QHash<QString, QHash<QString, ValueKind>> t;
        for (const ClassDecl &d : classDecls()) {
            QHash<QString, ValueKind> &props = t[QString::fromLatin1(d.name)];
            for (const char *group : d.groups) {
                const QStringList decls = QString::fromLatin1(group).split(QLatin1Char(','));
                for (const QString &decl : decls) {
                    const int colon = decl.indexOf(QLatin1Char(':'));
                    // "TextSize:F" has its colon at 8 and gives "textsize" -> Single. The kind is
                    // dereferenced untested, so every declaration must end in one of the letters
                    // kindFromCode knows. A property repeated in a later group would replace the
                    // earlier kind.
                    props.insert(decl.left(colon).toLower(), *kindFromCode(decl.at(colon + 1)));
                }
            }
        }
        return t;
    }();
    return table;
}

// "-" means the control has no index, which is not the same as index 0. A negative number or other
// text returns false and leaves *out as it was.
bool parseIndex(const QString &text, std::optional<int> *out)
{
    if (text == QLatin1String("-")) {
        out->reset();
        return true;
    }
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}

}  // namespace

// The first entry of that name wins. The value comes back raw, with escapes unresolved; an entry
// with nothing after "=" gives an empty string, not nullopt.
std::optional<QString> DesignRow::entry(const QString &property) const
{
    for (const DesignEntry &e : entries)
        if (e.property.compare(property, Qt::CaseInsensitive) == 0)
            return e.raw;
    return std::nullopt;
}

QString DesignRow::label() const
{
    return index ? QStringLiteral("%1(%2)").arg(name).arg(*index) : name;
}

// In declaration order. The list is built anew on each call, so a caller that loops should keep
// it.
QStringList creationClasses()
{
    QStringList out;
    for (const ClassDecl &d : classDecls())
        out << QString::fromLatin1(d.name);
    return out;
}

// A malformed line adds one error and is dropped whole, and reading goes on with the next. Only
// the layout is judged here: an unknown class or property passes.
ParsedTable parseCreationTable(const QString &text)
{
    ParsedTable out;
    // Property names repeat on every row: each is kept once and shared by the rows.
    QHash<QStringView, QString> names;
    auto shared = [&names](QStringView name) {
        auto it = names.constFind(name);
        if (it == names.cend()) {
            // The copy stored in the hash shares this string's buffer, so the key's view stays
            // valid after the local goes out of scope and when the hash grows.
            QString kept = name.toString();
            it = names.insert(QStringView(kept), kept);   // the key views the kept text
        }
        return *it;
    };
    int lineNo = 0;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        // Counted before any line is skipped, so error numbers match the lines of the text,
        // comments and blanks included.
        ++lineNo;
        // With CRLF line ends the "\r" would otherwise become part of the row's last cell.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        auto fail = [&](const QString &why) {
            out.errors << QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        };
        // Views into the text, with no allocation up to 64 cells. Empty cells are kept, so columns
        // do not shift; a trailing tab makes an empty entry, which rejects the row.
        QVarLengthArray<QStringView, 64> cells;
        for (QStringView cell : QStringTokenizer(line, u'\t'))
            cells.append(cell);
        // Position, class, name, index, picture and events are required; a row without design
        // values has exactly these six.
        if (cells.size() < 6) {
            fail(QStringLiteral("fewer than six columns"));
            continue;
        }
        DesignRow row;
        row.line = lineNo;
        bool ok = false;
        row.pos = cells.at(0).toInt(&ok);
        // Positions start at 1, which leaves 0 free for checkRows to mean "no row yet".
        if (!ok || row.pos <= 0) {
            fail(QStringLiteral("bad position \"%1\"").arg(cells.at(0)));
            continue;
        }
        row.cls = shared(cells.at(1));
        row.name = shared(cells.at(2));
        if (row.name.isEmpty()) {
            fail(QStringLiteral("no name"));
            continue;
        }
        if (!parseIndex(cells.at(3).toString(), &row.index)) {
            fail(QStringLiteral("bad index \"%1\"").arg(cells.at(3)));
            continue;
        }
        if (cells.at(4) != u"-")
            row.picture = cells.at(4).toString();
        // The order of the names is the order of attachment. No events must be written "-": an
        // empty cell would split into one empty event name.
        if (cells.at(5) != u"-")
            row.events = cells.at(5).toString().split(QLatin1Char(','));
        // The break below leaves only the inner loop, so this flag is what keeps a half-read row
        // out of the result.
        bool entriesOk = true;
        row.entries.reserve(cells.size() - 6);
        for (qsizetype c = 6; c < cells.size(); ++c) {
            const QStringView cell = cells.at(c);
            const qsizetype eq = cell.indexOf(u'=');
            // Refuses a missing "=" and an empty property name alike. Only the first "="
            // separates: "Text=a=b" gives Text the value "a=b".
            if (eq <= 0) {
                fail(QStringLiteral("entry \"%1\" is not Property=value").arg(cell));
                entriesOk = false;
                break;
            }
            row.entries.append({shared(cell.left(eq)), cell.mid(eq + 1).toString()});
        }
        if (entriesOk)
            out.rows.append(std::move(row));
    }
    return out;
}

std::optional<ValueKind> propertyKind(const QString &cls, const QString &property)
{
    return lowerPropertyKind(cls, property.toLower());
}

// The caller must pass the property in lower case, while the class is matched exactly as written.
// An unknown class and an unknown property both give nullopt.
std::optional<ValueKind> lowerPropertyKind(const QString &cls, const QString &lowerProperty)
{
    const auto &table = kindTable();
    auto it = table.constFind(cls);
    if (it == table.cend())
        return std::nullopt;
    auto p = it.value().constFind(lowerProperty);
    if (p == it.value().cend())
        return std::nullopt;
    return p.value();
}

// One pass from left to right, so an escaped backslash followed by n yields a backslash and an n,
// not a line break.
QString unescapeText(const QString &raw)
{
    if (!raw.contains(QLatin1Char('\\')))
        return raw;
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.toLatin1()) {
        case 't': out += QLatin1Char('\t'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += c; out += n; break;   // not an escape: kept as written
        }
    }
    return out;
}

// Failure gives an invalid QVariant and, if error is not null, a message. Success leaves *error
// untouched, so callers that test the message must start with an empty one.
QVariant convertValue(ValueKind kind, const QString &raw, QString *error)
{
    auto bad = [&](const char *what) {
        if (error)
            *error = QStringLiteral("\"%1\" is not %2").arg(raw, QLatin1String(what));
        return QVariant();
    };
    bool ok = false;
    switch (kind) {
    case ValueKind::Integer:
    case ValueKind::TextUnit: {
        const qlonglong v = raw.toLongLong(&ok);
        // Parsed in 64 bits, then held to the range of int: 2147483647 passes, 2147483648 is
        // refused.
        if (!ok || v < INT_MIN || v > INT_MAX)
            return bad(kind == ValueKind::Integer ? "an Integer" : "a TextUnit");
        return QVariant(int(v));
    }
    // Exact spelling only: "true" and "1" are refused.
    case ValueKind::Boolean:
        if (raw == QLatin1String("True"))
            return QVariant(true);
        if (raw == QLatin1String("False"))
            return QVariant(false);
        return bad("True or False");
    case ValueKind::String:
        return QVariant(unescapeText(raw));
    // Yields the packed number, not a QColor: "#FF8000" gives 0xFF8000, which prepareValues splits
    // into 255, 128 and 0.
    case ValueKind::Color: {
        if (raw.size() != 7 || !raw.startsWith(QLatin1Char('#')))
            return bad("a colour #RRGGBB");
        const uint rgb = raw.mid(1).toUInt(&ok, 16);
        if (!ok)
            return bad("a colour #RRGGBB");
        return QVariant(rgb);
    }
    case ValueKind::Single:
    case ValueKind::Double: {
        const double v = raw.toDouble(&ok);
        if (!ok)
            return bad("a number");
        return QVariant(v);
    }
    }
    return bad("a known kind");
}

// Reports problems without making controls. Picture items and event handlers are not looked up
// here.
QStringList checkRows(const QVector<DesignRow> &rows)
{
    QStringList errors;
    const QStringList classes = creationClasses();
    int lastPos = 0;
    for (const DesignRow &row : rows) {
        auto fail = [&](const QString &why) {
            errors << QStringLiteral("line %1 (%2): %3").arg(row.line).arg(row.label(), why);
        };
        // The first row may have any position, since lastPos is still 0; after 40 only 41 is
        // accepted. lastPos then takes the position actually read, so one gap is reported once.
        if (lastPos && row.pos != lastPos + 1)
            fail(QStringLiteral("position %1 does not follow %2").arg(row.pos).arg(lastPos));
        lastPos = row.pos;
        if (!classes.contains(row.cls)) {
            fail(QStringLiteral("unknown class \"%1\"").arg(row.cls));
            // Without a known class each entry would be reported as an unknown property too.
            continue;
        }
        for (const DesignEntry &e : row.entries) {
            const auto kind = propertyKind(row.cls, e.property);
            if (!kind) {
                fail(QStringLiteral("%1 has no property \"%2\"").arg(row.cls, e.property));
                continue;
            }
            QString why;
            const QVariant v = convertValue(*kind, e.raw, &why);
            if (!v.isValid()) {
                fail(QStringLiteral("%1: %2").arg(e.property, why));
                continue;
            }
            if (e.property.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0
                && v.toString() != row.name)
                fail(QStringLiteral("Name entry \"%1\" differs from the row").arg(v.toString()));
            // A row without an index is compared as INT_MIN, so an Index entry of 0 on it is
            // reported.
            if (e.property.compare(QLatin1String("Index"), Qt::CaseInsensitive) == 0
                && v.toInt() != (row.index ? *row.index : INT_MIN))
                fail(QStringLiteral("Index entry %1 differs from the row").arg(v.toInt()));
        }
    }
    return errors;
}

}  // namespace layout
