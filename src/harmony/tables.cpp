#include "harmony/tables.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QMutex>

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

QString tableText(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, QString> cache;
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QString text;
    QFile file(QStringLiteral(":/harmony/") + name);
    if (file.open(QIODevice::ReadOnly)) {
        text = QString::fromUtf8(file.readAll());
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
    } else {
        qWarning() << "harmony table missing:" << name;
    }
    cache.insert(name, text);
    return text;
}

QStringList commaList(const QString &name)
{
    const QString text = tableText(name);
    return text.isEmpty() ? QStringList() : text.split(u',');
}

} // namespace harmony
