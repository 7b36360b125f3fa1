#pragma once
// How long the machine kept threads waiting for a processor while they were ready to run: the
// kernel's count of it (/proc/<pid>/task/<tid>/schedstat, its second figure), read every 2 ms by
// a thread of its own, which does not count itself. This process's threads are always watched;
// `watch` adds another process's (a sound server's, a recorder's). The timing tests use it to
// tell a miss the machine made (a thread that could not run) from one of the program's own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

class ThreadWaits {
public:
    // Microseconds of the steady clock, the scale the spans are given in.
    static double nowUs()
    {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    ThreadWaits()
    {
        thread_ = std::thread([this] {
            self_ = int(gettid());
            while (!stop_) {
                look();
                looked_ = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // What the threads had waited before counts from the first look, made before this returns.
        while (!looked_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ThreadWaits()
    {
        stop_ = true;
        thread_.join();
    }
    ThreadWaits(const ThreadWaits &) = delete;
    ThreadWaits &operator=(const ThreadWaits &) = delete;

    // Watches `pid`'s threads too, from the next look on.
    void watch(qint64 pid)
    {
        if (pid <= 0)
            return;
        std::lock_guard lock(mutex_);
        others_.push_back(QStringLiteral("/proc/%1/task").arg(pid));
    }

    // The most one thread waited so between `fromUs` and `toUs` (of the steady clock); a thread
    // begun meanwhile counts its wait from its start. -1: nothing read (no schedstat here).
    double mostHeldMs(double fromUs, double toUs)
    {
        std::lock_guard lock(mutex_);
        std::map<int, long long> before, by;
        bool read = false;
        for (const Look &l : looks_) {
            if (l.us > toUs)
                break;
            read = true;
            if (l.us <= fromUs)
                before[l.tid] = l.waitedNs;
            by[l.tid] = l.waitedNs;
        }
        if (!read)
            return -1;
        long long most = 0;
        for (const auto &[tid, waitedNs] : by) {
            const auto b = before.find(tid);
            most = std::max(most, waitedNs - (b == before.end() ? 0 : b->second));
        }
        return double(most) / 1e6;
    }

private:
    struct Look {
        double us;
        int tid;
        long long waitedNs;
    };
    void look()
    {
        const double at = nowUs();
        QStringList folders{QStringLiteral("/proc/self/task")};
        {
            std::lock_guard lock(mutex_);
            folders += others_;
        }
        std::vector<Look> found;
        for (const QString &folder : folders) {
            for (const QString &tid : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (tid.toInt() == self_)
                    continue;
                QFile stat(folder + QStringLiteral("/%1/schedstat").arg(tid));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;   // (ended meanwhile)
                const QList<QByteArray> figures = stat.readAll().split(' ');
                if (figures.size() >= 2)
                    found.push_back({at, tid.toInt(), figures[1].toLongLong()});
            }
        }
        std::lock_guard lock(mutex_);
        looks_.insert(looks_.end(), found.begin(), found.end());
    }
    std::thread thread_;
    std::atomic<bool> stop_{false}, looked_{false};
    std::atomic<int> self_{0};
    std::mutex mutex_;
    QStringList others_;
    std::vector<Look> looks_;
};
