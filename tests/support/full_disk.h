#pragma once
// A real "disk full" for tests that cannot mount a small file system: while the object lives,
// the kernel refuses to let any file of this process grow past `bytes` (the buffered write
// succeeds and the flush fails, as on a full disk).

#include "files/wholefile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead
        rlimit tight = saved_;
        tight.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// The two ways a window test fills the disk while a save runs: the kernel's file-size limit,
// or a flush failure injected through the writer helper. A data column "injected" chooses.
class FullDisk {
public:
    explicit FullDisk(bool injected)
    {
        if (injected)
            hook_ = std::make_unique<wholefile::ScopedFailureHook>([](wholefile::Step s, const QString &) {
                return s == wholefile::Step::Flush ? QStringLiteral("No space left on device") : QString();
            });
        else
            limit_ = std::make_unique<FileSizeLimit>(64);
    }
    bool ok() const { return !limit_ || limit_->ok(); }

    static void addRows()
    {
        QTest::addColumn<bool>("injected");
        QTest::newRow("file size limit") << false;
        QTest::newRow("injected flush failure") << true;
    }

private:
    std::unique_ptr<FileSizeLimit> limit_;
    std::unique_ptr<wholefile::ScopedFailureHook> hook_;
};

// A real full file system: the test program runs again as the root of a user and mount
// namespace of its own, where it can mount a small tmpfs; `variable` names `dir` for it, and its
// main hands over to the child's part when the variable is set. Where no namespace or mount is
// to be had the test is skipped (`skip` says why); `failure` says how the child failed, if it did.
struct TmpfsChildRun {
    QString skip;
    QString failure;
    QByteArray out;   // what the child printed
};

inline TmpfsChildRun runTmpfsChild(const char *variable, const QString &dir)
{
    TmpfsChildRun run;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(variable), dir);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                            QStringLiteral("--mount"), QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted(10000)) {
        run.skip = QStringLiteral("unshare is not available: no small file system can be mounted here");
        return run;
    }
    if (!child.waitForFinished(30000)) {
        run.failure = QStringLiteral("the child did not end within 30 s");
        return run;
    }
    run.out = child.readAllStandardOutput() + child.readAllStandardError();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        run.skip = QStringLiteral("no tmpfs can be mounted here");
    else if (child.exitCode() == 1 && run.out.contains("unshare"))
        run.skip = QStringLiteral("no user namespace here: ") + QString::fromLocal8Bit(run.out);
    else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        run.failure = QStringLiteral("exit %1: %2").arg(child.exitCode()).arg(QString::fromLocal8Bit(run.out));
    return run;
}

// Skips or fails the calling test as the run asks.
#define VERIFY_TMPFS_CHILD(run)                                    \
    do {                                                           \
        if (!(run).skip.isEmpty())                                 \
            QSKIP(qPrintable((run).skip));                         \
        QVERIFY2((run).failure.isEmpty(), qPrintable((run).failure)); \
    } while (false)
