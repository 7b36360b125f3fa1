#pragma once
// How long the machine kept threads from running when they were due to: the kernel's count of
// the time each waited for a processor while ready to run (/proc/<pid>/task/<tid>/schedstat,
// its second figure), read every 2 ms by a thread of its own, which does not count itself; and
// how late a thread kept on each processor (pinned to it, asleep 2 ms at a time) woke beyond its
// sleep and its own wait to run. The second sees what the first cannot: in a virtual machine the
// host may not run a processor of the guest for a while (beside twelve busy loops here, 100 ms at
// a time, several times in 20 s), and a thread whose wake-up falls then wakes that much late with
// no wait counted.
// This process's threads are always watched; `watch` adds another process's (a sound server's,
// a recorder's). The timing tests use it to tell a miss the machine made from one of the
// program's own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>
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
        cpu_set_t mine;
        if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (CPU_ISSET(cpu, &mine))
                    ticks_.emplace_back([this, cpu] { tick(cpu); });
            }
        }
        // What the threads had waited before counts from the first look, made before this returns.
        while (!looked_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ThreadWaits()
    {
        stop_ = true;
        thread_.join();
        for (std::thread &t : ticks_)
            t.join();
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

    // How much shorter than what the machine took a hold may be counted: the threads' waits are
    // read 2 ms apart (a wait after the last look in a span is not in it), and a processor's
    // stall is seen through a 2 ms sleep (one that begins during the sleep counts from its end).
    static constexpr double kShortByMs = 2;

    // The most one thread waited so between `fromUs` and `toUs` (of the steady clock), a thread
    // begun meanwhile counting its wait from its start, or a processor's thread woke late in that
    // span, whichever is more. -1: nothing read (no schedstat here).
    // The kernel counts a wait once the thread runs again, and this thread, held up as the others
    // are, may not look for a while: a thread that waited until the span's end (and then lit a
    // key, or rendered a period) shows it only in the first look after the span, which is taken
    // where there is one. (Beside twelve busy loops and six sanitized test processes, keys lit
    // 16 to 82 ms beyond their bound with no wait at all seen in their span; in one of them the
    // output's thread had not handed over a period for 52 and then 61 ms. Read so, none of 38
    // such spans was without one.)
    double mostHeldMs(double fromUs, double toUs)
    {
        std::lock_guard lock(mutex_);
        double lateMs = 0;
        for (const Late &l : lates_) {
            if (l.toUs > fromUs && l.fromUs < toUs)
                lateMs = std::max(lateMs, l.ms);
        }
        std::map<int, long long> before, by;
        bool read = false;
        double afterUs = -1;   // the first look after the span
        for (const Look &l : looks_) {
            if (l.us > toUs) {
                if (afterUs < 0)
                    afterUs = l.us;
                if (l.us != afterUs)
                    break;
            }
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
        return std::max(double(most) / 1e6, lateMs);
    }

private:
    struct Look {
        double us;
        int tid;
        long long waitedNs;
    };
    // A processor that did not run for more than a millisecond while its thread slept from
    // `fromUs` to `toUs`: `ms` of it, beyond the thread's own wait for it.
    struct Late {
        double fromUs, toUs, ms;
    };
    // A thread's count of its waits for a processor (ns), from its schedstat file; -1 when it
    // cannot be read (the thread ended, or no schedstat here).
    static long long runDelayNs(const QString &schedstat)
    {
        QFile stat(schedstat);
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> figures = stat.readAll().split(' ');
        return figures.size() >= 2 ? figures[1].toLongLong() : -1;
    }
    // Kept on `cpu`: each time it wakes later than its sleep by more than it waited for the
    // processor, the rest is time the processor did not run at all.
    void tick(int cpu)
    {
        {
            std::lock_guard lock(mutex_);
            ticking_.insert(int(gettid()));
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        constexpr double kSleepUs = 2000;
        const QString own = QStringLiteral("/proc/thread-self/schedstat");
        while (!stop_) {
            const long long waitedBefore = runDelayNs(own);
            const double from = nowUs();
            std::this_thread::sleep_for(std::chrono::microseconds(int(kSleepUs)));
            const double to = nowUs();
            const long long waited = runDelayNs(own);
            if (waitedBefore < 0 || waited < 0)
                return;
            const double stoodMs = (to - from - kSleepUs) / 1000.0 - double(waited - waitedBefore) / 1e6;
            if (stoodMs > 1) {
                std::lock_guard lock(mutex_);
                lates_.push_back({from, to, stoodMs});
            }
        }
    }
    void look()
    {
        const double at = nowUs();
        QStringList folders{QStringLiteral("/proc/self/task")};
        std::set<int> ticking;
        {
            std::lock_guard lock(mutex_);
            folders += others_;
            ticking = ticking_;
        }
        std::vector<Look> found;
        for (const QString &folder : folders) {
            for (const QString &tid : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (tid.toInt() == self_ || ticking.count(tid.toInt()))
                    continue;
                const long long waitedNs = runDelayNs(folder + QStringLiteral("/%1/schedstat").arg(tid));
                if (waitedNs >= 0)   // (else ended meanwhile)
                    found.push_back({at, tid.toInt(), waitedNs});
            }
        }
        std::lock_guard lock(mutex_);
        looks_.insert(looks_.end(), found.begin(), found.end());
    }
    std::thread thread_;
    std::vector<std::thread> ticks_;
    std::atomic<bool> stop_{false}, looked_{false};
    std::atomic<int> self_{0};
    std::mutex mutex_;
    QStringList others_;
    std::vector<Look> looks_;
    std::vector<Late> lates_;
    std::set<int> ticking_;   // the processors' threads, not counted among the watched
};
