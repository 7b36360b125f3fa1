/*
 * Loads the text tables from the resources and splits them into fields. Record tables are parsed
 * here, while comma lists and tab tables go through the score module's line reader. Nothing is
 * cached, so each call reads its table again and callers keep the result.
 */
#include "harmony/tables.h"

#include "score/fields.h"

#include <QDebug>
#include <QFile>

namespace harmony {

QVector<QStringList> readTable(const QString &name)
{
    QVector<QStringList> records;
    QFile file(QStringLiteral(":/harmony/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "harmony table missing:" << name;
        return records;
    }
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString record = line;
        // Comes before the empty test, or a blank line ending in a carriage return would count as
        // a record.
        if (record.endsWith(QLatin1Char('\r')))
            record.chop(1);
        if (record.isEmpty() || record.startsWith(QLatin1Char('#')))
            continue;
        records.append(record.split(QLatin1Char('|')));
    }
    return records;
}

QString listField(const QString &list, int k)
{
    if (k < 0)
        return {};
    // Found in place: the tables are read field by field, often, and splitting the whole list
    // for each field would make a list of every field each time.
    qsizetype start = 0;
    // For k = 2 in "a,b,c" the start moves from 0 to 2 to 4, and no further comma means the rest,
    // "c", is the field.
    for (int i = 0; i < k; ++i) {
        const qsizetype comma = list.indexOf(QLatin1Char(','), start);
        if (comma < 0)
            return {};
        start = comma + 1;
    }
    const qsizetype end = list.indexOf(QLatin1Char(','), start);
    return list.mid(start, end < 0 ? -1 : end - start);
}

QStringList commaList(const QString &name)
{
    const QVector<QStringList> lines = score::tableLines(QStringLiteral(":/harmony/") + name);
    return lines.isEmpty() ? QStringList() : lines.first().join(QLatin1Char('\t')).split(QLatin1Char(','));
}

QVector<QStringList> tabTable(const QString &name)
{
    return score::tableLines(QStringLiteral(":/harmony/") + name);
}

} // namespace harmony
