#pragma once
// A real "disk full" for tests that cannot mount a small file system: while the object lives,
// the kernel refuses to let any file of this process grow past `bytes` (the buffered write
// succeeds and the flush fails, as on a full disk).

#include "files/wholefile.h"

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
