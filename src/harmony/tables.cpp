#include "harmony/tables.h"

#include <QFile>
#include <QHash>
#include <QMutex>

namespace harmony {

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
