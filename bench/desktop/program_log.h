// What the program says of itself: the tap's file of its sound's starts, and its log.
#pragma once

#include "process.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace desktop {

// The tap's file: one line per start of sound, in CLOCK_MONOTONIC nanoseconds. The first at or
// after `sinceNs`, waited for up to timeoutMs; -1 when none came.
long long firstSoundAfter(const std::string &path, long long sinceNs, double timeoutMs);

// The latency the program says its output keeps ahead: its lines "... keeps N ms ahead ...".
// Reads the program's log as it grows and takes the time each such line was first seen.
class LatencyWatcher {
public:
    explicit LatencyWatcher(const std::string &path) : thread_([this, path] { run(path); }) {}
    ~LatencyWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    LatencyWatcher(const LatencyWatcher &) = delete;
    LatencyWatcher &operator=(const LatencyWatcher &) = delete;

    struct Change {
        long long seenNs = 0;
        double ms = 0;
    };
    std::vector<Change> changes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    double latest(double otherwise)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_.empty() ? otherwise : changes_.back().ms;
    }

private:
    void run(const std::string &path)
    {
        std::string pending;
        std::streamoff offset = 0;
        for (bool last = false; !last; sleepMs(5)) {
            last = stop_;   // one more read after being told to stop
            std::ifstream in(path, std::ios::binary);
            in.seekg(offset);
            std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            offset += std::streamoff(more.size());
            pending += more;
            const long long seen = nowNs();
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                const auto at = line.find("keeps ");
                if (at == std::string::npos)
                    continue;
                char *after = nullptr;
                const double ms = std::strtod(line.c_str() + at + 6, &after);
                if (after != line.c_str() + at + 6 && std::strncmp(after, " ms ahead", 9) == 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    changes_.push_back({seen, ms});
                }
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::thread thread_;
};

// The latency the program's output keeps when it has said none.
constexpr double kFirstLatencyMs = 20;

// The latency the program's log last said its output keeps ("... keeps N ms ahead ..."); NAN
// when it said none.
double saidLatency(const std::string &logPath);

// The latency the program remembers in sound.json (its "outputLatencyMs"); NAN when the file or
// the figure is not there.
double rememberedLatency(const std::string &soundJson);

// The time (steady clock, ns) of the first line of the program's log at or after `afterNs` that
// holds `text` ("%.1f ms <event>: <from> -> <to>..."), -1 when none.
long long loggedAfter(const std::string &logPath, const std::string &text, long long afterNs);
// The times (CLOCK_MONOTONIC, ns) of every line of the program's log that holds `text`, read as
// "<ms> ms <event>: ...".
std::vector<long long> loggedTimes(const std::string &logPath, const std::string &text);

// An environment whose program logs its sound output's and its stream's debug lines: the
// rules added to any QT_LOGGING_RULES it has (the later rules win).
std::vector<std::string> withSoundDebug(std::vector<std::string> env);

// The lines of the program's log that hold one of `texts` and carry a time ("<ms> ms ...") from
// `fromNs` up to `toNs` (CLOCK_MONOTONIC), each with its time.
struct LoggedLine {
    long long atNs = 0;
    std::string text;
};
std::vector<LoggedLine> loggedLines(const std::string &logPath, const std::vector<std::string> &texts, long long fromNs,
                                    long long toNs);

} // namespace desktop
