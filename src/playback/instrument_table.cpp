/*
 * Turns tab-separated text into menu rows with their instruments, and answers lookups by menu row.
 * The program's table is parsed once, on the first call of instance(), and stays unchanged after
 * that. Positions carry the meaning: a group's index is its menu row, and names and number lists
 * keep the same instrument order, so a picked row also finds its number.
 */
#include "playback/instrument_table.h"

#include <QFile>
#include <QtDebug>

namespace playback {

QString InstrumentGroup::numberList() const
{
    QStringList numbers;
    for (const Instrument &i : instruments)
        numbers << QString::number(i.number);
    return numbers.join(QLatin1Char(','));
}

// Gives one name per instrument, falling back to the plain one, so that positions still match
// numberList().
QStringList InstrumentGroup::names(NameForm form) const
{
    QStringList out;
    for (const Instrument &i : instruments) {
        if (form == NameForm::Opening && !i.openingName.isEmpty())
            out << i.openingName;
        else if (form == NameForm::ScoreChoice && !i.scoreChoiceName.isEmpty())
            out << i.scoreChoiceName;
        else
            out << i.name;
    }
    return out;
}

InstrumentTable InstrumentTable::parse(const QString &text, QStringList *problems)
{
    InstrumentTable table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also drops a carriage return and trailing tabs, so a row whose last field is
        // empty comes out shorter and can fail the size checks below.
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        auto problem = [&](const char *what) {
            if (problems)
                *problems << QStringLiteral("line %1: %2").arg(n + 1).arg(QLatin1String(what));
        };
        if (f.value(0) == QLatin1String("group")) {
            bool ok = false;
            const int row = f.value(1).toInt(&ok);
            // The row number must equal the count of rows read so far: after rows 0 and 1 only 2
            // is accepted. This keeps each row equal to its index, which group() relies on.
            if (!ok || row != table.rows_.size() || f.size() < 3) {
                problem("group row out of order");
                continue;
            }
            InstrumentGroup g;
            g.row = row;
            g.text = f[2];
            table.rows_.append(g);
            continue;
        }
        bool okRow = false, okNumber = false;
        const int row = f.value(0).toInt(&okRow);
        const int number = f.value(1).toInt(&okNumber);
        // Instrument rows count from 0 within the latest group. The empty test comes first because
        // last() needs an element.
        if (table.rows_.isEmpty() || !okRow || !okNumber || f.size() < 3
            || row != table.rows_.last().instruments.size()) {
            problem("instrument row out of order");
            continue;
        }
        Instrument inst;
        inst.number = number;
        inst.name = f[2];
        for (int k = 3; k < f.size(); ++k) {
            // The 8 and the 13 below are the lengths of the prefixes, leaving just the name.
            if (f[k].startsWith(QLatin1String("opening=")))
                inst.openingName = f[k].mid(8);
            else if (f[k].startsWith(QLatin1String("score-choice=")))
                inst.scoreChoiceName = f[k].mid(13);
            else
                problem("unknown name form");
        }
        table.rows_.last().instruments.append(inst);
    }
    return table;
}

const InstrumentTable &InstrumentTable::instance()
{
    static const InstrumentTable table = [] {
        QFile f(QStringLiteral(":/playback/instruments.tsv"));
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning("Velkora: the instrument table is missing");
            // With an empty table group() returns nullptr for every row.
            return InstrumentTable();
        }
        QStringList problems;
        InstrumentTable t = parse(QString::fromUtf8(f.readAll()), &problems);
        for (const QString &p : problems)
            qWarning("instrument table: %s", qPrintable(p));
        return t;
    }();
    return table;
}

const InstrumentGroup *InstrumentTable::group(int row) const
{
    if (row < 0 || row >= rows_.size() || !rows_[row].isGroup())
        return nullptr;
    return &rows_[row];
}

QVector<int> InstrumentTable::allNumbers() const
{
    QVector<int> out;
    for (const InstrumentGroup &g : rows_)
        for (const Instrument &i : g.instruments)
            out << i.number;
    return out;
}

// A menu row r asks for field r + 1: with "1,2,3", row 1 gives 2. An empty list splits into one
// empty field, which fails to convert and gives 0.
int NumberListField(const QString &list, int field)
{
    if (field < 1)
        return 0;
    const QStringList fields = list.split(QLatin1Char(','));
    if (field > fields.size())
        return 0;
    // A number read as the program reads a number: its leading digits, truncated.
    const QString f = fields[field - 1].trimmed();
    bool ok = false;
    const double v = f.toDouble(&ok);
    return ok ? int(v) : 0;
}

} // namespace playback
