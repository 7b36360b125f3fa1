#include "files/scorelist.h"

#include "files/reasons.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // One category that cannot be made keeps none of the others from being made.
    QStringList problems;
    for (int i = 0; i < kCategoryCount; ++i) {
        const QString folder = categoryFolder(library, categoryName(i));
        if (QFileInfo(folder).isDir())
            continue;
        errno = 0;
        if (!QDir().mkpath(folder))
            problems << QStringLiteral("フォルダを作れません: ") + QDir::toNativeSeparators(folder)
                            + QStringLiteral(" (") + filereason::fromErrno(errno == 0 ? ENOTDIR : errno)
                            + QLatin1Char(')');
    }
    if (errorText)
        *errorText = problems.join(QLatin1Char('\n'));
    return problems.isEmpty();
}

QList<Item> folderEntries(const QString &folder, int *error)
{
    QList<Item> items;
    if (error)
        *error = 0;
    if (folder.isEmpty()) {
        if (error)
            *error = ENOENT;
        return items;
    }
    // Read by the system's own names: a name that is not valid UTF-8 is listed too.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (error)
            *error = errno;
        return items;
    }
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            if (errno != 0) {   // a folder read only in part is not shown as the whole
                if (error)
                    *error = errno;
                items.clear();
            }
            break;
        }
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        items.append(Item{name, QString::fromUtf8(name)});
    }
    ::closedir(dir);
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        const int byName = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.native < b.native;
    });
    return items;
}

QStringList folderItems(const QString &folder)
{
    QStringList names;
    for (const Item &i : folderEntries(folder))
        names.append(i.shown);
    return names;
}

bool isScoreName(const QString &name)
{
    return name.right(5).compare(kNote, Qt::CaseInsensitive) == 0;
}

QString rowNumber(int n)
{
    // Two characters up to 99, a blank before a single digit; from 100 on, the whole number.
    return n < 10 ? QLatin1Char(' ') + QString::number(n) : QString::number(n);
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

QList<Item> listedItems(const QList<Item> &items)
{
    QList<Item> out;
    for (const Item &i : items)
        if (isScoreName(i.shown))
            out.append(i);
    return out;
}

QByteArray nativePath(const QString &folder, const QByteArray &nativeName)
{
    QByteArray path = QFile::encodeName(folder);
    if (!path.endsWith('/'))
        path += '/';
    return path + nativeName;
}

namespace {

bool existsNative(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

QByteArray baseName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray dirName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Where a name is cut for its number: before its last ".note" (any letter case), else before
// its last extension, else at its end.
qsizetype numberCut(const QByteArray &name)
{
    if (name.size() >= 5 && name.right(5).toLower() == ".note")
        return name.size() - 5;
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? dot : name.size();
}

// The n-th name tried for `name`: the name itself, then "<stem> 2<ext>", "<stem> 3<ext>"...
QByteArray numberedName(const QByteArray &name, int n)
{
    if (n <= 1)
        return name;
    const qsizetype cut = numberCut(name);
    return name.left(cut) + ' ' + QByteArray::number(n) + name.mid(cut);
}

int writeAllTo(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

// Gives `from` the name `to` unless `to` exists (EEXIST then); 0 when done, else the error.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without that kind of rename: a second link, then the first goes.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// A whole copy of the regular file `from` under the name `to` (in another file system): the
// bytes go to a temporary file beside `to`, which takes the name only once it is complete.
// 0 when done; EEXIST when `to` exists; else the error, with nothing left at `to`.
int copyWhole(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    if (!S_ISREG(st.st_mode)) {   // only a file's bytes can be copied
        ::close(in);
        return EXDEV;
    }
    QByteArray temporary = dirName(to) + "/.velkora-move-XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    char block[65536];
    while (error == 0) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
        } else if (n == 0) {
            break;
        } else {
            error = writeAllTo(out, block, n);
        }
    }
    ::close(in);
    if (error == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = renameNoReplace(temporary, to);
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

// Moves `from` to exactly `to`: 0 when done; EEXIST when `to` exists (nothing done); else the
// error, with `from` where it was and nothing left at `to`.
int moveExact(const QByteArray &from, const QByteArray &to)
{
    const int renamed = renameNoReplace(from, to);
    if (renamed != EXDEV)
        return renamed;
    const int copied = copyWhole(from, to);
    if (copied != 0)
        return copied;
    if (::unlink(from.constData()) != 0) {
        // The original cannot go: the copy goes instead, so that the file is in one place.
        const int e = errno;
        ::unlink(to.constData());
        return e;
    }
    return 0;
}

constexpr int kMaxMoveNames = 10000;

// The longest name a file in `folder` can have.
qsizetype longestName(const QString &folder)
{
    const long n = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return n > 0 ? qsizetype(n) : qsizetype(NAME_MAX);
}

// The n-th name tried for a file called `name` in the Trash. Its record is named after it
// with ".trashinfo" added, so a long name is shortened until the record's name fits
// `longest`: the stem is cut (between characters, where the name is UTF-8) and the number
// and extension are kept. The record keeps the full original path.
QByteArray trashEntryName(const QByteArray &name, int n, qsizetype longest)
{
    static const QByteArray kRecord(".trashinfo");
    const qsizetype room = longest - kRecord.size();
    const QByteArray whole = numberedName(name, n);
    if (whole.size() <= room)
        return whole;
    const QByteArray number = n > 1 ? ' ' + QByteArray::number(n) : QByteArray();
    const qsizetype cut = numberCut(name);
    QByteArray stem = name.left(cut);
    QByteArray tail = number + name.mid(cut);
    if (tail.size() >= room) {   // an extension too long to keep
        stem = name;
        tail = number;
    }
    qsizetype keep = room - tail.size();
    while (keep > 0 && (uchar(stem.at(keep)) & 0xC0) == 0x80)   // inside a UTF-8 character
        --keep;
    if (keep == 0)
        keep = room - tail.size();
    return stem.left(keep) + tail;
}

QString displayName(const QByteArray &native)
{
    return QString::fromUtf8(native);
}

} // namespace

QByteArray freeNativeName(const QString &folder, const QByteArray &name)
{
    for (int n = 1; n < kMaxNameTries; ++n) {
        const QByteArray candidate = numberedName(name, n);
        if (!existsNative(nativePath(folder, candidate)))
            return candidate;
    }
    return QByteArray();
}

QString freeName(const QString &folder, const QString &name)
{
    return QFile::decodeName(freeNativeName(folder, QFile::encodeName(name)));
}

QByteArray moveIntoNative(const QByteArray &file, const QString &folder, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return QByteArray();
    };
    const QByteArray name = baseName(file);
    if (!existsNative(file))
        return fail(displayName(name) + QStringLiteral(": ") + filereason::fromErrno(ENOENT));
    if (!QFileInfo(folder).isDir()) {
        errno = 0;
        if (!QDir().mkpath(folder))
            return fail(QDir::toNativeSeparators(folder) + QStringLiteral(": フォルダを作れません。")
                        + filereason::fromErrno(errno == 0 ? ENOTDIR : errno));
    }
    char *sourceDir = ::realpath(dirName(file).constData(), nullptr);
    char *targetDir = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    const bool sameFolder = sourceDir && targetDir && qstrcmp(sourceDir, targetDir) == 0;
    std::free(sourceDir);
    std::free(targetDir);
    if (sameFolder)
        return file;   // already there

    for (int n = 1; n < kMaxMoveNames; ++n) {
        const QByteArray target = nativePath(folder, numberedName(name, n));
        if (existsNative(target))
            continue;
        const int error = moveExact(file, target);
        if (error == 0)
            return target;
        if (error != EEXIST)   // a name taken meanwhile is tried again with the next one
            return fail(filereason::fromErrno(error));
    }
    return fail(QStringLiteral("空いている名前が見つかりません: ") + displayName(name));
}

QString moveInto(const QString &file, const QString &folder, QString *errorText)
{
    const QByteArray moved = moveIntoNative(QFile::encodeName(file), folder, errorText);
    return moved.isEmpty() ? QString() : QFile::decodeName(moved);
}

bool moveToTrash(const QByteArray &file, const QString &dataFolder, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    const QByteArray name = baseName(file);
    if (!existsNative(file))
        return fail(filereason::fromErrno(ENOENT));
    const QString trash = QDir(dataFolder).filePath(QStringLiteral("Trash"));
    const QString files = QDir(trash).filePath(QStringLiteral("files"));
    const QString info = QDir(trash).filePath(QStringLiteral("info"));
    errno = 0;
    if (!QDir().mkpath(files) || !QDir().mkpath(info))
        return fail(filereason::fromErrno(errno == 0 ? ENOTDIR : errno));

    char *absolute = ::realpath(dirName(file).constData(), nullptr);
    const QByteArray origin = absolute ? QByteArray(absolute) + '/' + name : file;
    std::free(absolute);
    const QByteArray record = "[Trash Info]\nPath=" + origin.toPercentEncoding("/")
        + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";

    const qsizetype longest = std::min(longestName(files), longestName(info));
    for (int n = 1; n < kMaxMoveNames; ++n) {
        const QByteArray trashName = trashEntryName(name, n, longest);
        // The record is made first, and only where none of that name exists: it claims the name.
        const QByteArray infoPath = nativePath(info, trashName + ".trashinfo");
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(filereason::fromErrno(errno));
        }
        int error = writeAllTo(fd, record.constData(), record.size());
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0)
            error = moveExact(file, nativePath(files, trashName));
        if (error == 0)
            return true;
        ::unlink(infoPath.constData());
        if (error != EEXIST)
            return fail(filereason::fromErrno(error));
    }
    return fail(QStringLiteral("空いている名前が見つかりません: ") + displayName(name));
}

} // namespace scorelist
