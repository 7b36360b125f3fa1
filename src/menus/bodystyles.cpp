#include "menus/bodystyles.h"

#include <QFile>

namespace bodystyles {

namespace {

int clamped(int n)
{
    return (n >= 0 && n < kCount) ? n : kCount - 1;
}

} // namespace

QStringList parseNames(const QString &text)
{
    QStringList list;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            list << name;
    }
    return list;
}

const QStringList &names()
{
    static const QStringList list = [] {
        QFile f(QStringLiteral(":/menus/bodystyles.txt"));
        QStringList l;
        if (f.open(QIODevice::ReadOnly))
            l = parseNames(QString::fromUtf8(f.readAll()));
        // A table that lost rows still names every style (by its number).
        while (l.size() < kCount)
            l << QString::number(l.size());
        return l.mid(0, kCount);
    }();
    return list;
}

QString name(int n)
{
    return names().at(clamped(n));
}

QString pictureName(int n)
{
    return QStringLiteral("PianoBack%1").arg(clamped(n));
}

int nextStyle(int n)
{
    return (n + 1) % kCount;   // truncating: a negative style stays negative (-3 gives -2)
}

} // namespace bodystyles
