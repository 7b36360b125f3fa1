#include "files/scorelist.h"

#include <QDir>

namespace scorelist {

namespace {
const QString kNote = QStringLiteral(".note");
}

QString categoryFolder(const QString &appFolder, const QString &category)
{
    return QDir(appFolder).filePath(QStringLiteral("ScoreBox/") + category);
}

QStringList folderItems(const QString &folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDir::Name | QDir::IgnoreCase);
}

bool isScoreName(const QString &name)
{
    return name.right(5).compare(kNote, Qt::CaseInsensitive) == 0;
}

QString rowNumber(int n)
{
    return (QLatin1Char(' ') + QString::number(n)).right(2);
}

QString scoreTitle(const QString &name)
{
    QString t = name;
    const qsizetype at = t.indexOf(kNote, 0, Qt::CaseInsensitive);
    if (at >= 0)
        t.remove(at, kNote.size());
    return t;
}

QList<QStringList> rows(const QStringList &names)
{
    QList<QStringList> out;
    for (const QString &name : names) {
        if (isScoreName(name))
            out.append({rowNumber(int(out.size()) + 1), scoreTitle(name)});
    }
    return out;
}

} // namespace scorelist
