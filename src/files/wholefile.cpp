#include "files/wholefile.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace wholefile {

namespace {

QMutex hookMutex;
FailureHook failureHook;

QString injectedFailure(Step step, const QString &path)
{
    QMutexLocker lock(&hookMutex);
    return failureHook ? failureHook(step, path) : QString();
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
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(file.errorString());
        done += n;
    }

    // The flush is where a full disk shows: checked here, because commit() would otherwise
    // put a short temporary file in place of the old one.
    injected = injectedFailure(Step::Flush, path);
    if (!injected.isEmpty())
        return fail(injected);
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());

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

} // namespace wholefile
