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
    return list.section(QLatin1Char(','), k, k);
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
