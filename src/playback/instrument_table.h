#pragma once
// The instrument table: the rows of the group menus and, for each group, its instruments
// (names and InstrumentNumbers), read from the table file compiled into the program.

#include <QString>
#include <QStringList>
#include <QVector>

namespace playback {

// Which fill of an instrument menu a name is for: a few names are written differently by
// the fill made when the window opens and by a group choice in the score player's menu.
enum class NameForm { Plain, Opening, ScoreChoice };

struct Instrument {
    int number = 0;
    QString name;
    QString openingName;       // empty: the plain name
    QString scoreChoiceName;   // empty: the plain name
};

struct InstrumentGroup {
    int row = -1;              // row in the group menu
    QString text;              // the group menu's text; "-" for the separator
    QVector<Instrument> instruments;
    bool isGroup() const { return text != QLatin1String("-") && !instruments.isEmpty(); }
    // The instruments' numbers joined by "," without blanks.
    QString numberList() const;
    QStringList names(NameForm form) const;
    int firstNumber() const { return instruments.isEmpty() ? 0 : instruments.first().number; }
};

class InstrumentTable {
public:
    // The program's own table.
    static const InstrumentTable &instance();
    // A table read from its text; rows that cannot be read are reported in problems.
    static InstrumentTable parse(const QString &text, QStringList *problems = nullptr);

    // The rows of the group menu, separator included, in order.
    const QVector<InstrumentGroup> &rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }
    // The group of a menu row; nullptr for the separator and for rows outside the menu.
    const InstrumentGroup *group(int row) const;
    // Every instrument number of every group, in menu order.
    QVector<int> allNumbers() const;

private:
    QVector<InstrumentGroup> rows_;
};

// Field n (counted from 1) of a ","-separated number list read as a whole number; 0 when the
// field is missing or empty.
int NumberListField(const QString &list, int field);

} // namespace playback
