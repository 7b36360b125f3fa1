// The bench's session on the desktop: the X display, the private folder, the program and its
// environment, the scores it opens; and the summary line the stages add their keys to.
#pragma once

#include "process.h"
#include "servers.h"
#include "xwindow.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace desktop {

struct Desktop {
    Display *dpy = nullptr;
    std::string program;   // the program measured (build/bin/velkora or VELKORA_BENCH_PROGRAM)
    std::string vmpk;      // VMPK, empty where it is not installed
    std::string tap;       // the preloaded wrapper of pa_stream_write (bench/desktop/pa_tap.cpp)
    std::string root, home, logs;   // the private folder, its HOME, the servers' and programs' logs
    std::string tapFile;            // where the tap writes (the idle stage's program)
    std::string soundJson;          // where the program remembers its output's latency
    std::string wavDir;             // VELKORA_BENCH_HELD_WAV, or empty
    std::vector<std::string> env;          // the private environment: the servers', VMPK's
    std::vector<std::string> velkoraEnv;   // the program's: env and VELKORA_BENCH_PROGRAM_ENV's pairs
    pid_t pulse = -1;                      // the private PulseAudio
    std::string pulseSocket;               // its native protocol's socket
    // The scores (see scores.h): six lit notes, twelve for the stalled server, six with seven
    // rests after each, and the one ▶ plays after the output failed.
    std::string score, stalledScore, restsScore, failScore;
    int load = 0;     // VELKORA_BENCH_LOAD
    int status = 0;   // 1 once a stage did not run as it should

    // The program's environment with its sound going to `sound`.
    std::vector<std::string> programEnv(const SoundServer &sound) const
    {
        return withVariable(velkoraEnv, "PULSE_SERVER=" + sound.server);
    }
};

// VELKORA_BENCH_LOAD busy loops (sh, while :; do :; done) beside a stage: started when made (none
// when the load is 0), ended when it goes.
class BusyLoops {
public:
    BusyLoops(const Desktop &d, const std::string &beside);
    ~BusyLoops();
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;

private:
    std::vector<pid_t> pids_;
};

// The summary line: " name=value" pairs after "desktop".
class Summary {
public:
    void key(const std::string &name, double value, int decimals);
    void text(const std::string &name, const std::string &value) { line_ += " " + name + "=" + value; }
    const std::string &line() const { return line_; }

private:
    std::string line_;
};

// The largest |v| of a list; NAN when it is empty.
double largestAbs(const std::vector<double> &v);

} // namespace desktop
