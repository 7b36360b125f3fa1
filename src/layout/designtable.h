#pragma once
// The control-creation tables: one line per design-time control, in creation order.
//
//   pos <TAB> class <TAB> name <TAB> index <TAB> picture <TAB> events <TAB> Property=value ...
//
// "-" stands for no index, no picture, no events. '#' lines and empty lines are comments.
// The kind of each design value (Integer, Boolean, String, Color, Single, Double, TextUnit)
// is the kind the control's class declares for that property; names match without regard
// to case ("Multiline" sets MultiLine).

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

namespace layout {

enum class ValueKind { Integer, Boolean, String, Color, Single, Double, TextUnit };

struct DesignEntry {
    QString property;   // as the record writes it
    QString raw;        // the value as written in the table
};

struct DesignRow {
    int line = 0;              // line number in the table text, from 1
    int pos = 0;               // creation position 1..208
    QString cls;               // toolkit class (Canvas, Label, ... NoteCV, Timer, NotePlayer)
    QString name;
    std::optional<int> index;  // member index; none for a single control
    QString picture;           // picture item name; empty for none
    QStringList events;        // in attachment order
    QVector<DesignEntry> entries;

    // The value of the first entry with that property name (case-insensitive), if any.
    std::optional<QString> entry(const QString &property) const;
    // "NBB(4)" or "NPP".
    QString label() const;
};

struct ParsedTable {
    QVector<DesignRow> rows;
    QStringList errors;   // "line 12: ..." for every malformed line
};

// The toolkit classes a row may name.
QStringList creationClasses();

ParsedTable parseCreationTable(const QString &text);

// The kind that a class declares for a property; none when the class has no such property
// (or the class is unknown).
std::optional<ValueKind> propertyKind(const QString &cls, const QString &property);
// The same for a property name already in lower case.
std::optional<ValueKind> lowerPropertyKind(const QString &cls, const QString &lowerProperty);

// Undoes the escapes \t \n \r \\ of a String value.
QString unescapeText(const QString &raw);

// Converts a value as written to the variant of its kind: int (Integer, TextUnit), bool,
// QString (unescaped; "@file:" and "@resource:" references are left for the caller), double
// (Single, Double), and for Color the 0xRRGGBB value as a uint. Sets *error and returns an
// invalid variant when the text does not fit the kind.
QVariant convertValue(ValueKind kind, const QString &raw, QString *error);

// Checks every row of a parsed table: known class, every entry's property known to the class
// and its value well formed, "Name"/"Index" entries agreeing with the row. Returns the
// problems found, one per line.
QStringList checkRows(const QVector<DesignRow> &rows);

}  // namespace layout
