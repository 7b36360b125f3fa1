#include "files/wholefile.h"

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

// The system's own words for a failed write (a full disk, a file-size limit...), which Qt
// sometimes reports only as "Unknown error".
QString systemReason(int savedErrno, const QString &qtText)
{
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return qtText;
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
            *errorText = why.isEmpty() ? QStringLiteral("unknown error") : why;
        file.cancelWriting();
        return false;
    };

    QString injected = injectedFailure(Step::Open, path);
    if (!injected.isEmpty())
        return fail(injected);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());

    // A buffered write "succeeds" even when the disk is full; each one is still checked.
    injected = injectedFailure(Step::Write, path);
    if (!injected.isEmpty())
        return fail(injected);
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(systemReason(errno, file.errorString()));
        done += n;
    }

    // The flush is where a full disk shows: checked here, because commit() would otherwise
    // put a short temporary file in place of the old one.
    injected = injectedFailure(Step::Flush, path);
    if (!injected.isEmpty())
        return fail(injected);
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(systemReason(errno, file.errorString()));

    injected = injectedFailure(Step::Commit, path);
    if (!injected.isEmpty())
        return fail(injected);
    if (!file.commit()) {
        // commit() has already dropped the temporary file.
        if (errorText)
            *errorText = file.errorString().isEmpty() ? QStringLiteral("unknown error")
                                                      : file.errorString();
        return false;
    }
    return true;
}

ReadStatus read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorText)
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(ReadStatus::CannotOpen, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return fail(ReadStatus::CannotOpen, why);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ReadStatus::NotRegular, QStringLiteral("not a regular file"));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return fail(ReadStatus::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(ReadStatus::CannotOpen, file.errorString());
    }
    const QByteArray got = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(ReadStatus::ReadError, file.errorString());
    if (got.size() > maxBytes)
        return fail(ReadStatus::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    *bytes = got;
    return ReadStatus::Ok;
}

} // namespace wholefile
