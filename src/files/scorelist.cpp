#include "files/scorelist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace scorelist {

namespace {
const QString kNote = QStringLiteral(".note");
constexpr int kMaxNameTries = 10000;
}

QString libraryFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("Velkora/ScoreBox"));
}

QString categoryFolder(const QString &library, const QString &category)
{
    return QDir(library).filePath(category);
}

QString categoryName(int i)
{
    return QStringLiteral("Score0") + QString::number(i);
}

bool ensureLibrary(const QString &library, QString *errorText)
{
    for (int i = 0; i < kCategoryCount; ++i) {
        const QString folder = categoryFolder(library, categoryName(i));
        if (QFileInfo(folder).isDir())
            continue;
        if (!QDir().mkpath(folder)) {
            if (errorText)
                *errorText = QStringLiteral("フォルダを作れません: ") + QDir::toNativeSeparators(folder);
            return false;
        }
    }
    return true;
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

QStringList listedNames(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names)
        if (isScoreName(name))
            out.append(name);
    return out;
}

QString freeName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    qsizetype cut = name.size();
    if (isScoreName(name))
        cut = name.size() - kNote.size();
    else if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
        cut = dot;
    const QString stem = name.left(cut);
    const QString ext = name.mid(cut);
    for (int n = 2; n < kMaxNameTries; ++n) {
        const QString candidate = stem + QLatin1Char(' ') + QString::number(n) + ext;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
    return QString();
}

QString moveInto(const QString &file, const QString &folder, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return QString();
    };
    const QFileInfo source(file);
    if (!source.exists())
        return fail(QStringLiteral("ファイルがありません: ") + source.fileName());
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return fail(QStringLiteral("フォルダがありません: ") + QDir::toNativeSeparators(folder));
    if (QFileInfo(folder).canonicalFilePath() == source.absoluteDir().canonicalPath())
        return source.absoluteFilePath();   // already there
    // QFile::rename never replaces an existing file: a name taken meanwhile is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString name = freeName(folder, source.fileName());
        if (name.isEmpty())
            break;
        const QString target = QDir(folder).filePath(name);
        QFile f(file);
        if (f.rename(target))
            return target;
        if (!QFileInfo::exists(target))
            return fail(f.errorString());
    }
    return fail(QStringLiteral("空いている名前が見つかりません: ") + source.fileName());
}

} // namespace scorelist
