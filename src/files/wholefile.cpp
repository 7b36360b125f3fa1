#include "files/wholefile.h"

#include "files/reasons.h"

#include <QMutex>
#include <QMutexLocker>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wholefile {

namespace {

QMutex hookMutex;
FailureHook failureHook;

QString injectedFailure(Step step, const QString &path)
{
    QMutexLocker lock(&hookMutex);
    return failureHook ? failureHook(step, path) : QString();
}

// The reason for a failed step, from the error number it left (a full disk, a file-size limit
// and the like show only there: Qt sometimes reports them as "Unknown error").
QString reason(int savedErrno, const QFileDevice &file)
{
    return filereason::fromDevice(savedErrno, file.error(), file.errorString());
}

} // namespace

void setFailureHook(FailureHook hook)
{
    QMutexLocker lock(&hookMutex);
    failureHook = std::move(hook);
}

bool write(const QString &path, const QByteArray &bytes, QString *errorText)
{
    QSaveFile file(path);
    // The reason is taken before the temporary file is dropped, which may change it.
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why.isEmpty() ? filereason::fromErrno(0) : why;
        file.cancelWriting();
        return false;
    };

    QString injected = injectedFailure(Step::Open, path);
    if (!injected.isEmpty())
        return fail(injected);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return fail(reason(errno, file));

    // A buffered write "succeeds" even when the disk is full; each one is still checked.
    injected = injectedFailure(Step::Write, path);
    if (!injected.isEmpty())
        return fail(injected);
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(reason(errno, file));
        done += n;
    }

    // The flush is where a full disk shows: checked here, because commit() would otherwise
    // put a short temporary file in place of the old one.
    injected = injectedFailure(Step::Flush, path);
    if (!injected.isEmpty())
        return fail(injected);
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(reason(errno, file));

    injected = injectedFailure(Step::Commit, path);
    if (!injected.isEmpty())
        return fail(injected);
    errno = 0;
    if (!file.commit()) {
        // commit() has already dropped the temporary file.
        if (errorText)
            *errorText = reason(errno, file);
        return false;
    }
    return true;
}

ReadStatus read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorText)
{
    return readNative(QFile::encodeName(path), maxBytes, bytes, errorText);
}

ReadStatus readNative(const QByteArray &path, qint64 maxBytes, QByteArray *bytes, QString *errorText)
{
    bytes->clear();
    auto fail = [&](ReadStatus status, const QString &why) {
        bytes->clear();
        if (errorText)
            *errorText = why;
        return status;
    };
    // Opened without waiting for a writer, then looked at through the open descriptor, so
    // that what is read is what was checked.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(ReadStatus::CannotOpen, filereason::fromErrno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const QString why = filereason::fromErrno(errno);
        ::close(fd);
        return fail(ReadStatus::CannotOpen, why);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ReadStatus::NotRegular, QStringLiteral("通常のファイルではありません。"));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return fail(ReadStatus::TooLarge, filereason::fromErrno(EFBIG));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(ReadStatus::CannotOpen, file.errorString());
    }
    errno = 0;
    const QByteArray got = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(ReadStatus::ReadError, reason(errno, file));
    if (got.size() > maxBytes)
        return fail(ReadStatus::TooLarge, filereason::fromErrno(EFBIG));
    *bytes = got;
    return ReadStatus::Ok;
}

} // namespace wholefile
