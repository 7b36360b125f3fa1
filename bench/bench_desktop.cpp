// The program on a desktop as a user meets it: a real X server, a real sound server, real key
// events.
//
//   build/bin/bench_desktop [runs] [rest-seconds] [idle-seconds] [notes] [held-runs] [lit-seconds] [clicks]
//                           [frozen-runs] [menu-tries] [wake-tries]   (default 5 15 30 3 3 12 1 1 3 10)
//
// Starts, in a private folder under TMPDIR or /tmp (its own HOME and XDG_RUNTIME_DIR, no
// configuration of the user's), an Xvfb and a PulseAudio server with one null sink (32-bit
// float, 48 kHz), then measures (`runs` 0 leaves out the start-up times, `idle-seconds` 0 the
// idle cost and the first notes, `held-runs` 0 the held notes, `lit-seconds` 0 the lit keys,
// `clicks` 0 the click track, `frozen-runs` 0 the frozen server, `menu-tries` 0 the menu after
// play, `wake-tries` 0 the output's times; VELKORA_BENCH_STAGES=frozen,menu,... runs only the
// stages it names, see below):
//   window_ms, frame_ms, vmpk_window_ms, vmpk_frame_ms
//                              the medians of `runs` interleaved starts of the program and of
//                              VMPK (a Qt virtual piano, Debian's vmpk), after one start of each
//                              that is not counted, each from just before the process is spawned
//                              to: the X server's MapNotify of its main window (the first
//                              top-level window whose _NET_WM_PID is the process and that is no
//                              splash screen); and its first full frame, the first picture of
//                              that window, read back from the X server, that is not of one
//                              colour and that no later picture changes by more than a text
//                              cursor's worth of pixels (kSamePixels) before the window has
//                              stayed so for 300 ms (kSettledMs); the time is that of the first
//                              read (one every 3 ms) that showed it;
//   vmpk_splash_ms             the MapNotify of VMPK's splash screen, which it shows before its
//                              window;
//   idle_app_cpu_pct, idle_server_cpu_pct
//                              the CPU time (user + system, all threads, from /proc) of the
//                              program and of the sound server over `idle-seconds`, after the
//                              program has sat `rest-seconds` untouched in play mode;
//   first_note_ms              then, from a key event sent with XTest (the computer-keyboard
//                              piano's B key, C4) to the first period of non-silent audio the
//                              program hands to the sound server: the median of `notes` keys,
//                              each after a rest. The moment audio is handed over is taken
//                              inside the program by a preloaded wrapper of pa_stream_write
//                              (bench/desktop/pa_tap.cpp), the call every PulseAudio stream of
//                              the process hands its data to the server through;
//   held_dropouts, held_dropout_ms, held_dropout_max_ms, sound_rest_ms, sound_open_ms, and the
//   same with vmpk_
//                              what the sound server plays of held notes, recorded from the
//                              null sink's monitor (in chunks of 5 ms on PulseAudio, 40 ms on
//                              PipeWire, each the fragment the recorder asks; every time is
//                              read off the recording's sample clock, see anchorClock): the
//                              program and VMPK, each started fresh,
//                              play `held-runs` runs of a rest of 9 s (the program closes its
//                              output after 5 s of silence) and three keys each held 2 s, 0.5 s
//                              apart. A dropout is a stretch of exact silence (every channel's
//                              sample zero) of 1 ms or more inside a note's sound: the server
//                              found the stream empty and mixed silence in, heard as a click.
//                              The dropouts are counted (and their lengths summed, the longest
//                              kept) over all notes; sound_rest_ms is the median time from the
//                              key to the note's first loud sample for the first note of each
//                              run, sound_open_ms for the other two;
//   held_dropouts_per_min, vmpk_held_dropouts_per_min
//                              the dropouts per minute of the notes' sound (their spans from the
//                              first to the last non-zero sample);
//   sine_dropouts, sine_dropouts_per_min, sine_latency_ms
//                              while the program's notes are played, paplay --latency-msec=N plays
//                              a 440 Hz sine at -12 dBFS (a WAV file the bench writes) to a
//                              second null sink, "sine", restarted each run with N the latency the
//                              program has said so far (20 until it says one); that sink's monitor
//                              is recorded too and its dropouts counted the same way (each run's
//                              sine is one span); sine_latency_ms is the last N;
//   settled_latency_ms, notes_before_settled
//                              the program's output says on stderr "... keeps N ms ahead ..."
//                              each time its latency changes, and remembers N in
//                              $XDG_DATA_HOME/Velkora/sound.json (or ~/.local/share/...), which the
//                              bench removes before the program starts: the last N said (20 when
//                              none), and how many notes had been pressed before that line was
//                              read from the program's log (0 when none);
//   the same with pw_ (pw_held_dropouts, pw_vmpk_sound_open_ms, pw_sine_dropouts, ...)
//                              the held notes again on a private PipeWire (pipewire, wireplumber
//                              and pipewire-pulse in a folder of their own, no session bus; two
//                              null sinks made with pw-cli), the programs reaching it through
//                              pipewire-pulse (PULSE_SERVER), after PulseAudio has been stopped.
//                              Left out, saying so on a '#' line, where PipeWire is not installed
//                              or does not come up;
//   pw_quantum_sounding, pw_quantum_silent_1s, pw_vmpk_quantum_sounding, pw_default_quantum
//                              after the held notes (the recorders closed), the PipeWire graph's
//                              quantum as pw-profiler reports its cycles (their period times 48 kHz,
//                              the median over 0.5 s; 0 when no cycle ran: the graph idle) while a
//                              key is held, and (the program) 3 s after its release, when its
//                              sound has died away; and the settings' clock.quantum (pw-metadata),
//                              the quantum with no stream asking for less;
//   pw_quantum_recorders_alone, pw_quantum_recording, pw_vmpk_quantum_recording
//                              the bench sink's graph's quantum the same way while its recorder
//                              runs: before the program starts (the recorder alone), and with a
//                              key of the program, of VMPK, held after the runs;
//   click_starts, click_cuts_at_starts, click_lost_frames_at_starts, click_cuts_other,
//   vmpk_click_cuts, click_gains, and the same with pw_
//                              on each server after the held notes, paplay --latency-msec=500
//                              plays to the bench sink a click track the bench writes (a doublet
//                              +0.5, -0.5 every 4800 frames) while the program is started and
//                              plays notes with rests that cork and close its stream, and then
//                              VMPK is started twice and plays a few notes; the sink's monitor is
//                              recorded and the server's streams are listed every 20 ms. Each
//                              interval between two clicks that is not 4800 frames is put down to
//                              what happened then: the program's stream opened or went on (its
//                              starts: how many there were, how many cut the track, the frames
//                              cut), anything else (cuts other), VMPK's start, notes or end
//                              (vmpk cuts); click_gains counts intervals made longer;
//   lit_after_heard_ms, lit_after_heard_max_ms, lit_after_heard_raised_ms
//                              on PulseAudio, before the held notes: the program opens a score of
//                              six single eighth notes with three eighth rests after each, and
//                              its play button is clicked (XTest); for `lit-seconds` the window's
//                              piano is read every 3 ms while the monitor is recorded. For each
//                              note heard, the time from its first loud sample to the first read
//                              that showed a key newly lit (pixels of the piano changed from the
//                              unlit picture; negative: lit before heard): the median and the
//                              largest, with sound.json removed, and the median with
//                              {"outputLatencyMs": 70} written to it before the start;
//   lit_after_heard_stalled_before_ms, lit_after_heard_stalled_after_ms,
//   lit_after_heard_stalled_after_first_ms, lit_after_heard_stalled_after_second_ms,
//   lit_after_heard_stalled_max_abs_ms
//                              then a score of twelve such notes, during which the server is
//                              stopped (SIGSTOP, then SIGCONT) for 80 ms, 50 ms after the 3rd and
//                              the 7th keys light: for each key lit, its time less that of the
//                              note heard nearest; the median of the keys before the first stop,
//                              after it, between the stops, after the second, and the largest
//                              |lit - heard| after the first;
//   lit_after_heard_stalled_before_max_abs_ms, lit_after_heard_stalled_between_max_abs_ms,
//   lit_after_heard_stalled_after_second_max_abs_ms, stalled80_latency_ms, and the same with
//   stalled200 for the server stopped 200 ms at a time
//                              the largest |lit - heard| of the keys before the first stop,
//                              between the stops and after the second; and the latency the
//                              program's output came to by the end of the score (the last
//                              "keeps N ms ahead" of its log, else sound.json's, else 20);
//   pw_lit_after_heard_ms, pw_lit_after_heard_max_abs_ms, pw_lit_after_heard_stalled_...,
//   pw_stalled80_latency_ms
//                              on PipeWire, after the frozen server, with the graph's quantum
//                              held at 1024 (pw-metadata clock.force-quantum): the six-note
//                              score's median and largest |lit - heard|, and the stalled score
//                              (pipewire and pipewire-pulse stopped 80 ms at a time, 150 ms after
//                              the keys light; the sample clock's spans stop at each stop) as
//                              above;
//   pw_lit_rests_after_heard_ms, pw_lit_rests_max_abs_ms, pw_lit_rests_first_ms, and the same with
//   pw_lit_rests1024_
//                              on PipeWire, a score of six such notes with seven eighth rests
//                              after each (1,920 ms apart: the stream stands still and goes on
//                              around each note; at 960 ms the piano's tail keeps it playing), at
//                              the graph's own pace and then with the quantum held at 1024: for
//                              each key lit, its time less that of the note heard nearest (the
//                              sample clock's spans stop 100 ms before each key after the first
//                              lights, in the rest where the stream went on again and the graph
//                              changed its pace): the median, the largest |lit - heard| and the
//                              first key's (the pass's start);
//   menu_after_play_stopped_ms, menu_after_play_ms
//                              on PulseAudio, the program started afresh on the six-note score
//                              each time: a key, 3 s (the output stands still), the server
//                              stopped (SIGSTOP) or not, play clicked, and the File menu clicked
//                              100 ms later: from that click to the MapNotify of the menu's
//                              pop-up (a new override-redirect window of the process), the
//                              median of `menu-tries` with the server stopped and as many with
//                              it running;
//   frozen_keys_heard, frozen_first_key_heard, frozen_burst_ratio, frozen_play_heard, frozen_keys,
//   the same with frozen_playing_ and frozen_closed_, and all of them with pw_
//                              on each server, the program started afresh on the six-note score,
//                              `frozen-runs` times each way its stream may stand when the server
//                              stops (standing still: 3 s after a short key; playing: a key held;
//                              closed: 6 s after a short key): the server stopped (PulseAudio;
//                              pipewire and pipewire-pulse), six keys 0.5 s apart, the server let
//                              go on 3 s after the last, a key 1, 3, 5, 8, 12 and 20 s after that,
//                              and play clicked 21.5 s after it. A key sounded when the loudest
//                              sample (sample clock) of the 400 ms after its press is a quarter
//                              of one note's (the first key's) or more, above -40 dBFS and twice
//                              the 50 ms before it: the keys after the return heard/pressed, the
//                              first of them heard (runs), the loudest sample from 200 ms after
//                              the stop to the first key after the return against one note's
//                              (the largest), play heard (runs, the loudest of the 3 s after the
//                              click against the same floor), and a digit per key after the
//                              return (1 heard), '-' between runs;
//   frozen_short_keys_heard, frozen_short_last_heard, frozen_short_earlier_heard, frozen_short_together,
//   frozen_short_heard_after_press_max_ms, frozen_short_loudest_ratio, frozen_short_back_heard,
//   frozen_short_twice_back_heard, frozen_short_keys, the same with frozen_playing_short_ and
//   frozen_closed_short_, and all of them with pw_
//                              after each frozen-server run, the program started afresh (its
//                              output's debug lines on) on a score of its own, for each way the
//                              stream may stand: C4, E4, G4 and E5 each pressed alone 0.15 s
//                              (their notes alone); then, for each of stops of 0.3, 0.6, 1, 1.5 and
//                              3 s, E5 pressed (held in the playing case, let go early in the stop),
//                              the server stopped as above, short presses (0.15 s) of G4, E4, C4
//                              at 0.9, 0.5, 0.1 s before the return (those that fall in the stop),
//                              the server let go on, E5 1 s after the return; then two stops of 1 s
//                              0.3 s apart, E4 in the first, C4 in the second, E5 after them. A
//                              stop's key is heard when the tone of its pitch (150 ms Hann windows,
//                              every 5 ms, from 50 ms before the return, the last ending at the E5
//                              after it) comes
//                              to a quarter of what its press alone gave; its time is the middle of
//                              the first such window. The keys heard/pressed, the stops whose last
//                              key was heard/stops, the keys heard that were not their stop's last
//                              (0 wanted), the stops with two keys heard within 100 ms of each other
//                              (0 wanted), the largest time from a press to its key heard (400 at
//                              most wanted), the loudest sample from a return to the E5 after it
//                              against one note (the loudest of the presses alone; 1.25 at most
//                              wanted), the E5s after the returns heard/pressed (a quarter of its
//                              note alone, twice the tone just before), the E5 after the two stops
//                              heard/runs, and per stop a digit per key ('1' heard), '-' between
//                              stops, '/' between runs;
//   frozen_play_after_failure_notes_heard, frozen_play_after_failure_in_order,
//   frozen_play_after_failure_stop_key_heard, frozen_play_after_failure_spacing_max_ms,
//   frozen_play_after_failure_failed_said_ms, frozen_quit_stopped_ms, the same with
//   frozen_playing_ and frozen_closed_, and all of them with pw_
//                              then, in the same session, the server stopped as the stream stands,
//                              C4 pressed 0.3 s into the stop, play clicked once the program's log
//                              says the output failed (a move "-> failed"; 8 s at most), and the
//                              server let go on 1 s after the click; listened to for 16 s. The
//                              score: twelve eighth notes, D4 up to D5 by semitones but C5, each
//                              with three eighth rests. An onset: a 5 ms stretch whose loudest sample is
//                              a quarter of one note or more, above -40 dBFS and twice the 50 ms
//                              before the 50 ms before it (a note's attack takes some 40 ms),
//                              150 ms after the last; named by the loudest of the
//                              score's pitches' and C4's tones in the 150 ms from 20 ms after it.
//                              The score's notes named/notes, runs whose onsets were exactly the
//                              score's notes in order/runs, C4 heard (its tone as above, from 50 ms
//                              before the return on; 0 wanted), the largest difference of the time
//                              between two onsets (the recording's frames) from their median, and
//                              the median time from the
//                              stop to the log's "-> failed". Last, 1 s on, the server stopped again,
//                              C4 pressed, and Ctrl+Q 0.3 s later: the time to the process gone (the
//                              largest over the runs; 5000 when it did not end within 5 s);
//   go_on_ms, go_on_max_ms, go_on_count, open_ms, open_max_ms, open_count, and the same with pw_
//                              on each server after the frozen server, the program started afresh
//                              (its output's debug lines on): `wake-tries` keys (C4, 0.15 s), each
//                              0.5 s after its log said the output stood still ("-> standing"), then
//                              as many each 1 s after it said the output closed ("-> closed"; it
//                              closes after 5 s of silence, 60 s where it was slow to open, so these
//                              end after 200 s, or when no close came within 70 s): from
//                              the log's "demand: standing -> going on" to the "went on" after it,
//                              and from "demand: closed -> opening" to the "opened" after it (both
//                              times of the program's steady clock), the median, the largest and
//                              how many there were (a demand that ended otherwise is said on a '#'
//                              line). Beside busy loops, start them around the bench;
//   load                       VELKORA_BENCH_LOAD=N: N busy loops (sh, while :; do :; done) run
//                              during the held notes and the click track of each server, started
//                              and ended by the bench; the other stages run without them.
// VELKORA_BENCH_PROGRAM names another build of the program to measure, VELKORA_BENCH_VMPK another
// VMPK; VELKORA_BENCH_PROGRAM_ENV adds NAME=value pairs (separated by spaces) to the program's
// environment only (PULSE_LATENCY_MSEC=20, say); VELKORA_BENCH_HELD_WAV=folder writes there the
// held notes', the click track's, the stalled lit keys', PipeWire's lit keys' (the rests score's
// too) and the frozen server's recordings as WAV files, with the times of the keys and events and
// each chunk's receipt;
// VELKORA_BENCH_LOAD=N runs N busy loops beside the held notes and the click track;
// VELKORA_BENCH_STAGES=names (startup, idle, lit, held, clicks, frozen, menu, wake; commas or spaces
// between) runs only those stages, the others left out as their argument 0 would;
// VELKORA_BENCH_KEEP=1 keeps the private folder with the servers' and programs' logs;
// VELKORA_BENCH_FRAMES=folder writes there, for each counted start, the first full frame and
// the picture the window showed just before it, as PNG files, and lists every picture read.
// Prints its details on lines starting with '#', then one summary line. Every process it
// starts is ended before it exits, also when interrupted.

// Qt before Xlib, whose macros (Status, None, ...) would clash with Qt's names.
#include <QImage>
#include <QString>

#include "../tests/support/private_pipewire.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// ---- Processes

constexpr int kMaxChildren = 64;
volatile pid_t gChildren[kMaxChildren] = {};

void remember(pid_t pid)
{
    for (auto &c : gChildren) {
        if (c == 0) {
            c = pid;
            return;
        }
    }
}

void forget(pid_t pid)
{
    for (auto &c : gChildren)
        if (c == pid)
            c = 0;
}

void killAllNow()
{
    for (auto &c : gChildren) {
        if (c > 0) {
            kill(-c, SIGKILL);   // each child leads its own process group
            kill(c, SIGKILL);
        }
    }
}

void onSignal(int)
{
    killAllNow();
    _exit(130);
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000.0)));
}

// Spawns argv[0] (searched on PATH) with the given environment, in a process group of its own,
// its output into logPath. Descriptors without close-on-exec stay open in it.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &logPath)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "# cannot start %s: %s\n", argv[0], std::strerror(rc));
        return -1;
    }
    remember(pid);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    const double until = nowMs() + 3000;
    while (nowMs() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            forget(pid);
            return;
        }
        sleepMs(10);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    forget(pid);
}

bool alive(pid_t pid)
{
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// Spawns a command and waits for it to end (ended after timeoutMs); its exit status, -1 when it
// did not start or end by itself.
int runToEnd(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &logPath,
             double timeoutMs = 10000)
{
    const pid_t pid = spawn(args, env, logPath);
    for (const double until = nowMs() + timeoutMs; pid > 0 && nowMs() < until;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            forget(pid);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        sleepMs(5);
    }
    stop(pid);
    return -1;
}

// An environment with NAME=value set (in place of any NAME= it had).
std::vector<std::string> withVariable(std::vector<std::string> env, const std::string &pair)
{
    const std::string prefix = pair.substr(0, pair.find('=') + 1);
    std::erase_if(env, [&](const std::string &e) { return e.compare(0, prefix.size(), prefix) == 0; });
    env.push_back(pair);
    return env;
}

// CPU time (user + system of all threads) of a process, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atof(f.c_str());
        if (i == 15)
            stime = std::atof(f.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string exeDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string path(buf);
    return path.substr(0, path.rfind('/'));
}

bool exists(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

std::string findOnPath(const std::string &name)
{
    for (const char *dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return {};
}

// ---- The X server

struct XServer {
    pid_t pid = -1;
    int number = -1;
};

XServer startXvfb(const std::vector<std::string> &env, const std::string &log)
{
    XServer x;
    int fds[2];
    if (pipe(fds) != 0)
        return x;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    x.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                   "-noreset"},
                  env, log);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const double until = nowMs() + 10000;
    while (nowMs() < until && number.find('\n') == std::string::npos) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, size_t(n));
        }
    }
    close(fds[0]);
    if (!number.empty())
        x.number = std::atoi(number.c_str());
    return x;
}

// Errors of requests about windows that have just gone (a program ended, a splash closed) are
// expected here: they are counted, not fatal as with Xlib's own handler.
int gXErrors = 0;

int onXError(Display *, XErrorEvent *)
{
    ++gXErrors;
    return 0;
}

// One CARDINAL or ATOM list property of a window; empty when it has none (or is gone).
std::vector<unsigned long> windowProperty(Display *dpy, Window w, const char *name, Atom type)
{
    const Atom atom = XInternAtom(dpy, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(dpy, w, atom, 0, 32, False, type, &actual, &format, &items, &after, &data) == Success
        && data && format == 32) {
        const auto *v = reinterpret_cast<unsigned long *>(data);
        values.assign(v, v + items);
    }
    if (data)
        XFree(data);
    return values;
}

pid_t windowPid(Display *dpy, Window w)
{
    const auto v = windowProperty(dpy, w, "_NET_WM_PID", XA_CARDINAL);
    return v.size() == 1 ? pid_t(v[0]) : 0;
}

bool isSplash(Display *dpy, Window w)
{
    const Atom splash = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    const auto types = windowProperty(dpy, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    return std::find(types.begin(), types.end(), splash) != types.end();
}

// What an outside observer sees of one start, in ms on the monotonic clock (NAN: not seen).
struct Shown {
    double splash = NAN;   // MapNotify of a splash screen of the process
    double mapped = NAN;   // MapNotify of its main window
    Window window = 0;
    int width = 0, height = 0;
};

// Waits for the MapNotify of the main window of `pid`: a top-level window (not
// override-redirect) whose _NET_WM_PID is the process and that is not a splash screen. The time
// is when the event was read.
Shown waitMapped(Display *dpy, pid_t pid, double timeoutMs)
{
    Shown shown;
    const double until = nowMs() + timeoutMs;
    const int fd = ConnectionNumber(dpy);
    while (nowMs() < until) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            const double at = nowMs();
            if (e.type != MapNotify || e.xmap.override_redirect || windowPid(dpy, e.xmap.window) != pid)
                continue;
            if (isSplash(dpy, e.xmap.window)) {
                if (std::isnan(shown.splash))
                    shown.splash = at;
                continue;
            }
            XWindowAttributes wa{};
            if (!XGetWindowAttributes(dpy, e.xmap.window, &wa))
                continue;
            shown.mapped = at;
            shown.window = e.xmap.window;
            shown.width = wa.width;
            shown.height = wa.height;
            return shown;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    return shown;
}

// ---- The window's pixels, read back from the X server

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;   // 0xRRGGBB, row after row
};

// Reads a window's pixels into a Pixels: through a shared-memory segment where the server
// offers MIT-SHM (a copy in the server, nothing on the socket), else with XGetImage.
class WindowReader {
public:
    explicit WindowReader(Display *dpy) : dpy_(dpy)
    {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        shm_ = XShmQueryVersion(dpy, &major, &minor, &pixmaps);
    }
    ~WindowReader() { release(); }
    WindowReader(const WindowReader &) = delete;
    WindowReader &operator=(const WindowReader &) = delete;

    // False when the window cannot be read now (being resized, gone).
    bool read(Window w, int width, int height, Pixels &out)
    {
        const int errors = gXErrors;
        XImage *image = nullptr;
        if (shm_) {
            if (!image_ || image_->width != width || image_->height != height) {
                if (!attach(w, width, height))
                    return false;
            }
            XShmGetImage(dpy_, w, image_, 0, 0, AllPlanes);
            XSync(dpy_, False);
            image = image_;
        } else {
            image = XGetImage(dpy_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        }
        const bool ok = image && gXErrors == errors && image->bits_per_pixel == 32;
        if (ok) {
            out.width = width;
            out.height = height;
            out.rgb.resize(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y) {
                const auto *row = reinterpret_cast<const uint32_t *>(image->data + size_t(y) * image->bytes_per_line);
                for (int x = 0; x < width; ++x)
                    out.rgb[size_t(y) * size_t(width) + size_t(x)] = row[x] & 0xffffff;
            }
        }
        if (image && image != image_)
            XDestroyImage(image);
        return ok;
    }

private:
    bool attach(Window w, int width, int height)
    {
        release();
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(dpy_, w, &wa))
            return false;
        image_ = XShmCreateImage(dpy_, wa.visual, unsigned(wa.depth), ZPixmap, nullptr, &segment_, unsigned(width),
                                 unsigned(height));
        if (!image_)
            return false;
        segment_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            XDestroyImage(image_);
            image_ = nullptr;
            shm_ = false;
            return false;
        }
        void *memory = shmat(segment_.shmid, nullptr, 0);
        if (memory == reinterpret_cast<void *>(-1)) {
            shmctl(segment_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image_);
            image_ = nullptr;
            shm_ = false;
            return false;
        }
        segment_.shmaddr = image_->data = static_cast<char *>(memory);
        segment_.readOnly = False;
        const int errors = gXErrors;
        XShmAttach(dpy_, &segment_);
        XSync(dpy_, False);
        shmctl(segment_.shmid, IPC_RMID, nullptr);   // goes once both sides have let go
        if (gXErrors != errors) {
            // A server that cannot attach it (another machine's): the pixels come over the socket.
            shmdt(segment_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            shm_ = false;
            return false;
        }
        return true;
    }

    void release()
    {
        if (!image_)
            return;
        XShmDetach(dpy_, &segment_);
        XSync(dpy_, False);
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(segment_.shmaddr);
        image_ = nullptr;
    }

    Display *dpy_;
    bool shm_ = false;
    XImage *image_ = nullptr;
    XShmSegmentInfo segment_{};
};

// A picture changed by at most this many pixels is the same frame: a text cursor that blinks
// (2 x 20) stays under it, a label drawn late does not.
constexpr long kSamePixels = 64;
// The first full frame is the picture that then stays (up to kSamePixels) for this long.
constexpr double kSettledMs = 300;
// Reads are this far apart (start to start), or back to back when a read takes longer.
constexpr double kReadEveryMs = 3;

long pixelsDiffering(const Pixels &a, const Pixels &b)
{
    if (a.width != b.width || a.height != b.height)
        return std::max(long(a.rgb.size()), long(b.rgb.size()));
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        n += a.rgb[i] != b.rgb[i];
    return n;
}

bool oneColour(const Pixels &p)
{
    return std::all_of(p.rgb.begin(), p.rgb.end(), [&](uint32_t c) { return c == p.rgb.front(); });
}

void savePng(const Pixels &p, const std::string &path)
{
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(image.scanLine(y), p.rgb.data() + size_t(y) * size_t(p.width), size_t(p.width) * 4);
    image.save(QString::fromStdString(path));
}

struct FirstFrame {
    double at = NAN;       // when the read that first showed it was sent
    int before = 0;        // the different pictures the window showed before it
    double readMs = NAN;   // the median time one read took
    Pixels frame, previous;
};

// Reads the window's pixels from its MapNotify on, until a picture that is not of one colour
// has stayed (up to kSamePixels) for kSettledMs; that picture is the first full frame. Its
// time is that of the first read that showed it: the program finished drawing it at most one
// read interval (plus a read) earlier. A larger change within kSettledMs (a late picture, a
// second paint) makes the changed picture the candidate instead.
FirstFrame waitFirstFrame(Display *dpy, const Shown &shown, double timeoutMs, const std::string &listPath)
{
    FirstFrame result;
    WindowReader reader(dpy);
    std::FILE *list = listPath.empty() ? nullptr : std::fopen(listPath.c_str(), "w");
    int width = shown.width, height = shown.height;
    Pixels last, candidate, read;
    double candidateAt = NAN;
    bool candidateBlank = true;
    int pictures = 0;
    std::vector<double> readTimes;
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        bool gone = false;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == shown.window) {
                width = e.xconfigure.width;
                height = e.xconfigure.height;
            } else if ((e.type == UnmapNotify && e.xunmap.window == shown.window)
                       || (e.type == DestroyNotify && e.xdestroywindow.window == shown.window)) {
                gone = true;
            }
        }
        if (gone)
            break;
        const double sent = nowMs();
        const bool ok = reader.read(shown.window, width, height, read);
        const double done = nowMs();
        readTimes.push_back(done - sent);
        if (ok && (last.rgb.empty() || pixelsDiffering(read, last) > 0)) {
            if (list)
                std::fprintf(list, "%.1f %d %ld %d\n", sent - shown.mapped, pictures,
                             last.rgb.empty() ? long(read.rgb.size()) : pixelsDiffering(read, last),
                             int(oneColour(read)));
            ++pictures;
            if (candidate.rgb.empty() || pixelsDiffering(read, candidate) > kSamePixels) {
                result.previous = last;
                result.before = pictures - 1;
                candidate = read;
                candidateAt = sent;
                candidateBlank = oneColour(read);
            }
            last = read;
        }
        if (!candidate.rgb.empty() && !candidateBlank && done - candidateAt >= kSettledMs) {
            result.at = candidateAt;
            result.frame = std::move(candidate);
            break;
        }
        const double next = sent + kReadEveryMs;
        if (nowMs() < next)
            sleepMs(next - nowMs());
    }
    if (list)
        std::fclose(list);
    result.readMs = median(readTimes);
    return result;
}

// ---- The tap's file: one line per start of sound, in CLOCK_MONOTONIC nanoseconds

long long firstSoundAfter(const std::string &path, long long sinceNs, double timeoutMs)
{
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        std::ifstream in(path);
        long long t = 0;
        while (in >> t) {
            if (t >= sinceNs)
                return t;
        }
        sleepMs(1);
    }
    return -1;
}

// Gives a program's new window the keyboard, once it has settled: the pointer into it and the
// focus set directly (there is no window manager).
void giveKeyboard(Display *dpy, Window window)
{
    sleepMs(500);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, window, &wa);
    XWarpPointer(dpy, None, window, 0, 0, 0, 0, wa.width / 2, 60);
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
}

// ---- The sound server, asked about its state

// PulseAudio's description of a stream's samples: format, rate and channels.
using AudioFormat = pa_sample_spec;

// Runs one introspection request on a short-lived connection to `server`; `start` issues it on
// the ready context and returns its operation, whose callback sets `done`.
template <typename Start>
bool askServer(const std::string &server, bool &done, Start start)
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = loop ? pa_context_new(pa_mainloop_get_api(loop), "bench_desktop") : nullptr;
    bool ok = false;
    if (context && pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_operation *operation = nullptr;
        for (const double until = nowMs() + 5000; nowMs() < until && !done;) {
            pa_mainloop_iterate(loop, 0, nullptr);
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !operation && !(operation = start(context)))
                break;
            if (!done)
                sleepMs(1);
        }
        ok = done;
        if (operation)
            pa_operation_unref(operation);
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    if (loop)
        pa_mainloop_free(loop);
    return ok;
}

// The sample format, rate and channels of one of the server's sources.
bool sourceFormat(const std::string &server, const char *source, AudioFormat &audio)
{
    struct Answer {
        bool done = false, found = false;
        AudioFormat audio{};
    } answer;
    const bool asked = askServer(server, answer.done, [&](pa_context *c) {
        return pa_context_get_source_info_by_name(
            c, source,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *a = static_cast<Answer *>(data);
                if (info) {
                    a->audio = info->sample_spec;
                    a->found = true;
                }
                if (eol)
                    a->done = true;
            },
            &answer);
    });
    if (asked && answer.found)
        audio = answer.audio;
    return asked && answer.found;
}

// The server's playback streams now: how many (-1 when it cannot tell), and the latencies of the
// last one listed: what its buffer holds ahead, and the sink's own latency.
struct Streams {
    int count = -1;
    double bufferMs = NAN, sinkMs = NAN;
};

Streams playbackStreams(const std::string &server)
{
    struct Answer {
        bool done = false;
        Streams streams{0};
    } answer;
    const bool asked = askServer(server, answer.done, [&](pa_context *c) {
        return pa_context_get_sink_input_info_list(
            c,
            [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
                auto *a = static_cast<Answer *>(data);
                // The bench's own sine (paplay) is not counted.
                const char *binary =
                    info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
                if (info && !(binary && std::strcmp(binary, "paplay") == 0)) {
                    ++a->streams.count;
                    a->streams.bufferMs = double(info->buffer_usec) / 1000;
                    a->streams.sinkMs = double(info->sink_usec) / 1000;
                }
                if (eol)
                    a->done = true;
            },
            &answer);
    });
    return asked ? answer.streams : Streams{};
}

// Makes `sink` the server's default sink, where streams that name none go.
bool setDefaultSink(const std::string &server, const char *sink)
{
    struct Answer {
        bool done = false, ok = false;
    } answer;
    const bool asked = askServer(server, answer.done, [&](pa_context *c) {
        return pa_context_set_default_sink(
            c, sink,
            [](pa_context *, int success, void *data) {
                auto *a = static_cast<Answer *>(data);
                a->ok = success;
                a->done = true;
            },
            &answer);
    });
    return asked && answer.ok;
}

// Watches the server's playback streams from a connection of its own: lists them every 20 ms
// and notes each change of a stream (it came, was corked, went on, went) with the times of the
// list that first showed it and of the list before (the change lies between the two).
class StreamWatcher {
public:
    enum State { Gone, Corked, Playing };
    struct Change {
        long long sinceNs = 0, atNs = 0;
        uint32_t index = 0;
        std::string who;   // "velkora" (the stream named Velkora), else the process's binary
        State from = Gone, to = Gone;
    };

    explicit StreamWatcher(const std::string &server) : thread_([this, server] { run(server); }) {}
    ~StreamWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    StreamWatcher(const StreamWatcher &) = delete;
    StreamWatcher &operator=(const StreamWatcher &) = delete;

    std::vector<Change> changes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    // Whether the lists came (false: not connected, or the connection failed).
    bool listed() const { return lists_ > 0; }

    // The state of `who`'s stream as the last list before `ns` showed it.
    static State stateAt(const std::vector<Change> &changes, const std::string &who, long long ns)
    {
        State state = Gone;
        for (const Change &c : changes)
            if (c.who == who && c.atNs <= ns)
                state = c.to;
        return state;
    }

private:
    struct Seen {
        std::string who;
        State state = Gone;
    };
    using Listing = std::vector<std::pair<uint32_t, Seen>>;

    static void onInput(pa_context *, const pa_sink_input_info *info, int, void *data)
    {
        if (!info)
            return;
        Seen seen;
        const char *binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        seen.who = info->name && std::strcmp(info->name, "Velkora") == 0 ? "velkora" : binary ? binary : "?";
        seen.state = info->corked ? Corked : Playing;
        static_cast<Listing *>(data)->emplace_back(info->index, seen);
    }

    void run(const std::string &server)
    {
        pa_mainloop *loop = pa_mainloop_new();
        pa_context *context = loop ? pa_context_new(pa_mainloop_get_api(loop), "bench_desktop") : nullptr;
        if (context && pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            Listing before, listing;
            pa_operation *operation = nullptr;
            long long askedNs = 0, previousNs = 0;
            while (!stop_) {
                pa_mainloop_iterate(loop, 0, nullptr);
                const pa_context_state_t state = pa_context_get_state(context);
                if (!PA_CONTEXT_IS_GOOD(state))
                    break;
                if (state == PA_CONTEXT_READY && !operation && nowNs() >= askedNs + 20000000LL) {
                    listing.clear();
                    previousNs = askedNs;
                    askedNs = nowNs();
                    operation = pa_context_get_sink_input_info_list(context, &StreamWatcher::onInput, &listing);
                }
                if (operation && pa_operation_get_state(operation) != PA_OPERATION_RUNNING) {
                    pa_operation_unref(operation);
                    operation = nullptr;
                    compare(before, listing, previousNs ? previousNs : askedNs, askedNs);
                    before = listing;
                    ++lists_;
                }
                sleepMs(2);
            }
            if (operation)
                pa_operation_unref(operation);
            pa_context_disconnect(context);
        }
        if (context)
            pa_context_unref(context);
        if (loop)
            pa_mainloop_free(loop);
    }

    void compare(const Listing &before, const Listing &now, long long sinceNs, long long atNs)
    {
        auto find = [](const Listing &l, uint32_t index) -> const Seen * {
            for (const auto &[i, seen] : l)
                if (i == index)
                    return &seen;
            return nullptr;
        };
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[index, seen] : now) {
            const Seen *was = find(before, index);
            if (!was || was->state != seen.state)
                changes_.push_back({sinceNs, atNs, index, seen.who, was ? was->state : Gone, seen.state});
        }
        for (const auto &[index, seen] : before)
            if (!find(now, index))
                changes_.push_back({sinceNs, atNs, index, seen.who, seen.state, Gone});
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> lists_{0};
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::thread thread_;
};

// ---- The sound servers: the private PulseAudio, or a private PipeWire with its PulseAudio
// protocol server (pipewire-pulse) and its session manager (WirePlumber)

struct SoundServer {
    std::string name;                // "PulseAudio", "PipeWire"
    std::string prefix;              // of its summary keys: "" or "pw_"
    std::string server;              // the PulseAudio protocol's address, for libpulse
    std::vector<std::string> toolEnv;   // the environment of the server's own tools (pw-cli, ...)
    std::vector<pid_t> pids;         // the server's processes, its main one first
    bool pipewire = false;
    std::string dir;                 // its private folder (PipeWire: where pw-profiler writes)
    long benchNode = -1;             // PipeWire: the "bench" sink's node, the driver of its graph
};

// Waits for a file (a socket) to appear; false after timeoutMs.
bool waitFor(const std::string &path, double timeoutMs)
{
    for (const double until = nowMs() + timeoutMs; nowMs() < until; sleepMs(20))
        if (exists(path))
            return true;
    return false;
}

// The server's two null sinks, 32-bit float stereo at 48 kHz: "bench", the default, where the
// programs play, and "sine", where the bench's own sine plays.
constexpr const char *kSinks[] = {"bench", "sine"};

// Starts PipeWire 0.3, WirePlumber and pipewire-pulse in a folder of their own under `root`
// (their own HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME; no session bus), and makes the two null
// sinks. An empty server (no pids) when one of them is not installed or did not come up.
SoundServer startPipeWire(const std::string &root, const std::vector<std::string> &baseEnv, const std::string &logs)
{
    SoundServer pw;
    pw.name = "PipeWire";
    pw.prefix = "pw_";
    pw.pipewire = true;
    for (const char *tool : {"pipewire", "wireplumber", "pipewire-pulse", "pw-cli", "pw-profiler", "pw-metadata"}) {
        if (findOnPath(tool).empty()) {
            std::fprintf(stderr, "# %s is not installed (scripts/install-deps.sh bench): no PipeWire figures\n", tool);
            return pw;
        }
    }
    pw.dir = root + "/pipewire";
    const std::string runtime = pw.dir + "/run", home = pw.dir + "/home", config = pw.dir + "/config";
    for (const auto &d : {pw.dir, runtime, home, config, config + "/wireplumber", config + "/wireplumber/main.lua.d"})
        mkdir(d.c_str(), 0700);
    // WirePlumber without what needs a session bus (private_pipewire.h); the sinks are made below.
    std::ofstream(config + "/wireplumber/wireplumber.conf") << private_pipewire::kWirePlumberConf;
    std::ofstream(config + "/wireplumber/main.lua.d/51-private.lua") << private_pipewire::kWirePlumberLua;
    pw.toolEnv = baseEnv;
    for (const std::string &pair : {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + config,
                                    std::string("PIPEWIRE_LOG_SYSTEMD=false")})
        pw.toolEnv = withVariable(pw.toolEnv, pair);
    pw.pids.push_back(spawn({"pipewire"}, pw.toolEnv, logs + "/pipewire.log"));
    if (waitFor(runtime + "/pipewire-0", 10000)) {
        pw.pids.push_back(spawn({"wireplumber"}, pw.toolEnv, logs + "/wireplumber.log"));
        pw.pids.push_back(spawn({"pipewire-pulse"}, pw.toolEnv, logs + "/pipewire-pulse.log"));
    }
    const std::string socket = runtime + "/pulse/native";
    pw.server = "unix:" + socket;
    bool up = waitFor(socket, 10000);
    for (const char *sink : kSinks) {
        up = up
            && runToEnd({"pw-cli", "create-node", "adapter",
                         std::string("{ factory.name=support.null-audio-sink node.name=") + sink
                             + private_pipewire::kNullSinkProperties},
                        pw.toolEnv, logs + "/pw-cli.log")
                == 0;
    }
    // The sinks are there once pipewire-pulse lists their monitors; WirePlumber, once running,
    // keeps the default that is set.
    AudioFormat audio{};
    for (const double until = nowMs() + 10000; up && nowMs() < until && !sourceFormat(pw.server, "sine.monitor", audio);)
        sleepMs(50);
    up = up && std::all_of(pw.pids.begin(), pw.pids.end(), alive) && pw.pids.size() == 3
        && setDefaultSink(pw.server, kSinks[0]);
    if (!up) {
        std::fprintf(stderr, "# PipeWire did not come up (logs in %s): no PipeWire figures\n", logs.c_str());
        for (pid_t pid : pw.pids)
            stop(pid);
        pw.pids.clear();
    }
    return pw;
}

// The id of a node of the PipeWire graph by its node.name, as `pw-cli ls Node` lists it; -1
// when it is not listed.
long nodeId(const SoundServer &pw, const std::string &name)
{
    const std::string out = pw.dir + "/nodes.txt";
    std::remove(out.c_str());
    runToEnd({"pw-cli", "ls", "Node"}, pw.toolEnv, out);
    std::ifstream in(out);
    long id = -1;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("id ");
        if (at != std::string::npos && line.find_first_not_of(" \t") == at && line.find("type ") != std::string::npos)
            id = std::atol(line.c_str() + at + 3);
        else if (line.find("node.name = \"" + name + "\"") != std::string::npos)
            return id;
    }
    return -1;
}

// The PipeWire graph's quantum (frames per cycle, at its 48 kHz) over the next `ms`: pw-profiler
// reports each cycle of the driving sink with its period in microseconds (the fourth column);
// the median of the cycles. 0 when no cycle ran (nothing plays: the graph is idle). pw-profiler
// follows the first driver it hears of ("logging driver N" on its output); while the "sine"
// sink has a reader it cycles too, so a run that followed another driver than `driver` (the
// "bench" sink's node) is made again, up to five times. NAN when none followed it.
double graphQuantum(const SoundServer &pw, double ms, long driver = -1)
{
    const std::string out = pw.dir + "/profiler.log", said = pw.dir + "/pw-profiler.out";
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::remove(out.c_str());
        std::remove(said.c_str());
        // It writes its plotting scripts into the folder it runs in: the server's own.
        const pid_t pid = spawn({"sh", "-c", "cd \"$0\" && exec pw-profiler -o \"$1\"", pw.dir, out}, pw.toolEnv,
                                said);
        sleepMs(ms);
        stop(pid);
        long followed = -1;
        std::ifstream saidIn(said);
        for (std::string line; std::getline(saidIn, line);) {
            const auto at = line.find("logging driver ");
            if (at != std::string::npos)
                followed = std::atol(line.c_str() + at + std::strlen("logging driver "));
        }
        std::ifstream in(out);
        std::vector<double> quanta;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            double f[4] = {};
            if (fields >> f[0] >> f[1] >> f[2] >> f[3])
                quanta.push_back(std::round(f[3] * 48000.0 / 1e6));
        }
        if (quanta.empty())
            return 0;
        if (driver < 0 || followed == driver)
            return median(quanta);
        std::fprintf(stderr, "# pw-profiler followed driver %ld, not the bench sink (%ld): again\n", followed, driver);
    }
    return NAN;
}

// The quantum the PipeWire graph runs at when no stream asks for a smaller one: its settings'
// clock.quantum, as pw-metadata reports it. NAN when it does not say.
double defaultQuantum(const SoundServer &pw)
{
    const std::string out = pw.dir + "/settings.txt";
    runToEnd({"pw-metadata", "-n", "settings", "0", "clock.quantum"}, pw.toolEnv, out);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("key:'clock.quantum' value:'");
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + std::strlen("key:'clock.quantum' value:'"));
    }
    return NAN;
}

// ---- What the sound server plays, recorded from the null sink's monitor

// The recorder reads the monitor in chunks of this much audio, and asks the server to hand it
// over in fragments of that size. On PulseAudio 5 ms, as a level meter or a recorder open on a
// desktop would: it holds the sink's latency to 5 ms at most while it runs. On PipeWire a
// reader's fragment is a latency the graph runs at (a 5 ms one held every stream at a quantum
// of 256), so there it asks 40 ms (1920 frames), more than the graph's own quantum (1024): the
// graph then runs at the pace the programs set.
constexpr pa_usec_t kChunkUs = 5000;
constexpr pa_usec_t kPipeWireChunkUs = 40000;

pa_usec_t chunkUsFor(const SoundServer &sound)
{
    return sound.pipewire ? kPipeWireChunkUs : kChunkUs;
}

struct Recording {
    int rate = 0, channels = 0;
    size_t chunkFrames = 0;
    std::vector<float> samples;           // interleaved, as the monitor gave them (16-bit scaled to ±1)
    std::vector<long long> receivedNs;    // when the read of each chunk returned, CLOCK_MONOTONIC
    bool failed = false;                  // a read failed: the recording ends there
    // The sample clock: a null sink mixes at the pace of the system's clock, so within a stretch
    // of the recording frame i was mixed at zeroNs + i / rate. For each chunk, zeroNs is its
    // receipt less the time of the end of its last frame, the least such over the chunks around
    // it (the chunk that came soonest after its audio): see anchorClock. Empty until anchored.
    std::vector<double> zeroNs;

    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    bool anchored() const { return !zeroNs.empty(); }
    long long receivedAt(size_t frame) const
    {
        return receivedNs[std::min(frame / chunkFrames, receivedNs.size() - 1)];
    }
    // The time of a frame on the sample clock.
    long long timeOf(size_t frame) const
    {
        const double zero = zeroNs[std::min(frame / chunkFrames, zeroNs.size() - 1)];
        return static_cast<long long>(zero + double(frame) * 1e9 / rate);
    }
    // The first frame whose time on the sample clock is `ns` or later (frames() if none).
    size_t frameAt(long long ns) const
    {
        for (size_t c = 0; c < zeroNs.size(); ++c) {
            const size_t end = std::min(frames(), (c + 1) * chunkFrames);
            if (timeOf(end - 1) < ns)
                continue;
            for (size_t f = c * chunkFrames; f < end; ++f)
                if (timeOf(f) >= ns)
                    return f;
        }
        return frames();
    }
};

// The anchor of the sample clock is sought in the chunks this far either side of each chunk.
constexpr double kAnchorSpanS = 1.0;

// Anchors the sample clock. A chunk's lateness, its receipt less the time its last frame ends
// at on a clock anchored at frame 0, stays at or above a floor while the monitor hands over
// every frame mixed: the soonest chunks. On PulseAudio the floor holds for the whole recording
// (the null sink renders by the clock, and catches up after the server stood still). On
// PipeWire 0.3 the monitor drops frames where the graph's quantum gets smaller, and hands
// whole quanta over at once (a larger quantum, sooner): the floor steps there. So each chunk's
// anchor is the higher of the least lateness of the kAnchorSpanS before it and of the
// kAnchorSpanS after it (each taken up to the chunk itself), which follows a step at once on
// either side of it and passes by a stretch of late chunks shorter than kAnchorSpanS.
//
// `cutsNs`: moments the server was stopped, where PipeWire's monitor loses the frames of the
// stop (its anchor steps by them). A chunk received after a cut lies in the stretch after it,
// and the spans do not reach across a cut: the side cut short is not taken (the few chunks left
// there, each up to a cycle late for its place in the graph's cycle, would put the anchor late
// by as much), only the other; a stretch shorter than both spans takes its least lateness.
void anchorClock(Recording &rec, const std::vector<long long> &cutsNs = {})
{
    const size_t n = rec.receivedNs.size();
    if (n == 0 || rec.rate <= 0)
        return;
    std::vector<double> late(n);
    for (size_t c = 0; c < n; ++c)
        late[c] = double(rec.receivedNs[c]) - double((c + 1) * rec.chunkFrames) * 1e9 / rec.rate;
    const size_t span = std::max<size_t>(1, size_t(kAnchorSpanS * rec.rate) / rec.chunkFrames);
    // The first and the last chunk of each chunk's stretch (the whole recording without cuts).
    std::vector<size_t> first(n, 0), last(n, n - 1);
    for (size_t c = 1; c < n; ++c) {
        const bool cut = std::any_of(cutsNs.begin(), cutsNs.end(), [&](long long t) {
            return rec.receivedNs[c - 1] <= t && t < rec.receivedNs[c];
        });
        first[c] = cut ? c : first[c - 1];
    }
    for (size_t c = n - 1; c-- > 0;)
        last[c] = first[c + 1] == first[c] ? last[c + 1] : c;
    rec.zeroNs.assign(n, 0);
    for (size_t c = 0; c < n; ++c) {
        const size_t lo = std::max(first[c], c - std::min(c, span)), hi = std::min(last[c] + 1, c + span + 1);
        const auto from = late.begin() + long(lo), at = late.begin() + long(c), to = late.begin() + long(hi);
        const double before = *std::min_element(from, at + 1), after = *std::min_element(at, to);
        // A side cut short by a cut (not by the recording's ends) is left out.
        const bool beforeCut = first[c] > 0 && c - first[c] < span;
        const bool afterCut = last[c] + 1 < n && last[c] - c < span;
        if (beforeCut && afterCut)
            rec.zeroNs[c] = *std::min_element(late.begin() + long(first[c]), late.begin() + long(last[c] + 1));
        else if (beforeCut)
            rec.zeroNs[c] = after;
        else if (afterCut)
            rec.zeroNs[c] = before;
        else
            rec.zeroNs[c] = std::max(before, after);
    }
}

// How the sample clock fits the receipts: each chunk's lateness (its receipt less the end of
// its last frame on the sample clock, 0 for the soonest chunks), and how far the anchor moved
// over the recording: up where the monitor dropped frames (or handed them over later), down
// where it handed them over sooner.
struct ClockFit {
    double lateMedianMs = NAN, lateMaxMs = NAN;
    double anchorLowMs = NAN, anchorHighMs = NAN, anchorEndMs = NAN;   // against the first chunk's
};

ClockFit clockFit(const Recording &rec)
{
    ClockFit fit;
    if (!rec.anchored())
        return fit;
    std::vector<double> late;
    for (size_t c = 0; c < rec.receivedNs.size(); ++c)
        late.push_back(double(rec.receivedNs[c] - rec.timeOf((c + 1) * rec.chunkFrames - 1)) / 1e6
                       - 1e3 / rec.rate);
    fit.lateMedianMs = median(late);
    fit.lateMaxMs = *std::max_element(late.begin(), late.end());
    const auto [low, high] = std::minmax_element(rec.zeroNs.begin(), rec.zeroNs.end());
    fit.anchorLowMs = (*low - rec.zeroNs.front()) / 1e6;
    fit.anchorHighMs = (*high - rec.zeroNs.front()) / 1e6;
    fit.anchorEndMs = (rec.zeroNs.back() - rec.zeroNs.front()) / 1e6;
    return fit;
}

// Records a source of the server in its own sample format and rate (32-bit float or 16-bit;
// the server then neither converts nor resamples, so exact silence stays exact zeros), in
// chunks of `chunkUs` read by a thread of its own, each stamped when its read returned.
class Recorder {
public:
    ~Recorder()
    {
        if (thread_.joinable())
            stop();
    }

    bool start(const std::string &server, const char *source, const AudioFormat &audio, double expectS,
               pa_usec_t chunkUs)
    {
        if (audio.format != PA_SAMPLE_FLOAT32NE && audio.format != PA_SAMPLE_S16NE) {
            std::fprintf(stderr, "# the monitor gives %s samples; only 32-bit float and 16-bit are read\n",
                         pa_sample_format_to_string(audio.format));
            return false;
        }
        rec_ = Recording{};
        rec_.rate = int(audio.rate);
        rec_.channels = audio.channels;
        rec_.chunkFrames = std::max<size_t>(1, pa_usec_to_bytes(chunkUs, &audio) / pa_frame_size(&audio));
        const size_t chunkBytes = rec_.chunkFrames * pa_frame_size(&audio);
        // The fragment is also the latency the stream asks of the source (libpulse-simple
        // connects with PA_STREAM_ADJUST_LATENCY).
        pa_buffer_attr attr{};
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(chunkBytes);
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "bench_desktop", PA_STREAM_RECORD, source, "held notes", &audio,
                                nullptr, &attr, &error);
        if (!stream_) {
            std::fprintf(stderr, "# cannot record %s: %s\n", source, pa_strerror(error));
            return false;
        }
        const size_t chunks = size_t(expectS * 1e6 / double(chunkUs)) + 1;
        rec_.samples.reserve(chunks * rec_.chunkFrames * size_t(rec_.channels));
        rec_.receivedNs.reserve(chunks);
        stop_ = false;
        const bool floats = audio.format == PA_SAMPLE_FLOAT32NE;
        thread_ = std::thread([this, chunkBytes, floats] { run(chunkBytes, floats); });
        return true;
    }

    Recording stop()
    {
        stop_ = true;
        thread_.join();   // the monitor delivers a chunk every chunk's time, silent or not
        pa_simple_free(stream_);
        stream_ = nullptr;
        anchorClock(rec_);
        return std::move(rec_);
    }

private:
    void run(size_t chunkBytes, bool floats)
    {
        // Real-time where allowed, so that a busy machine does not delay the reads (and with
        // them the times taken); the server keeps what was not read yet meanwhile.
        sched_param param{};
        param.sched_priority = 50;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::vector<unsigned char> chunk(chunkBytes);
        while (!stop_) {
            int error = 0;
            if (pa_simple_read(stream_, chunk.data(), chunk.size(), &error) < 0) {
                rec_.failed = true;
                return;
            }
            rec_.receivedNs.push_back(nowNs());
            if (floats) {
                const auto *f = reinterpret_cast<const float *>(chunk.data());
                rec_.samples.insert(rec_.samples.end(), f, f + chunkBytes / sizeof(float));
            } else {
                const auto *s = reinterpret_cast<const int16_t *>(chunk.data());
                for (size_t i = 0; i < chunkBytes / sizeof(int16_t); ++i)
                    rec_.samples.push_back(float(s[i]) / 32768.0f);
            }
        }
    }

    pa_simple *stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    Recording rec_;
};

// Writes a recording as a WAV file of 32-bit float samples.
void saveWav(const Recording &rec, const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const auto bytes = uint32_t(rec.samples.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);   // IEEE float
    u16(uint16_t(rec.channels));
    u32(uint32_t(rec.rate));
    u32(uint32_t(rec.rate * rec.channels * 4));
    u16(uint16_t(rec.channels * 4));
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char *>(rec.samples.data()), std::streamsize(bytes));
}

// ---- Held notes

// A sample above this is "loud": the key's sound has come (-40 dBFS). It must also stand 12 dB
// above the loudest sample of the 50 ms before the press, so that the tail of the note before
// (VMPK's is still near -45 dBFS 0.5 s after its release) is never taken for it.
constexpr float kLoud = 0.01f;
constexpr float kLoudOverBefore = 4.0f;
// Exact silence (every channel's sample exactly zero) at least this long, with sound on both
// sides, is a dropout: the server found the stream empty and mixed silence in.
constexpr double kDropoutMinMs = 1.0;
// The schedule of a run: a rest long enough for the program to close its output (after 5 s of
// silence), then three keys each held, with a gap after each.
constexpr double kHeldRestS = 9.0, kHoldS = 2.0, kHeldGapS = 0.5;
constexpr int kHeldNotes = 3;

struct HeldNote {
    int run = 0, index = 0;   // index 0: after the rest; 1 and 2: the output is open
    const char *key = "";
    long long pressNs = 0, releaseNs = 0, endNs = 0;   // endNs: the end of the gap after it
    int streamsBefore = -1;                            // the server's playback streams before the press
    // Measured from the recording:
    double latencyMs = NAN;            // the press to its first loud sample, on the sample clock
    double receiptMs = NAN;            // the press to the receipt of the chunk with that sample
    double oneAnchorMs = NAN;          // the same sample by the recording's least anchor throughout
    double handedMs = NAN;             // the press to the tap's start of sound (the program only)
    double beforeDb = -INFINITY;       // the loudest sample of the 50 ms recorded before the press
    double spanMs = 0;                 // from the first to the last non-zero sample of the note
    int dropouts = 0, heldDropouts = 0;   // heldDropouts: those that began before the release was heard
    int shorter = 0;                      // stretches of exact silence too short to count (2 frames to 1 ms)
    double dropoutMs = 0, longestMs = 0;
};

void measureHeld(const Recording &rec, HeldNote &note)
{
    if (rec.chunkFrames == 0 || rec.receivedNs.empty() || !rec.anchored())
        return;
    const size_t ch = size_t(rec.channels);
    // The note owns the frames mixed after its press, up to the end of its gap (the next press),
    // on the sample clock.
    const size_t from = rec.frameAt(note.pressNs), to = rec.frameAt(note.endNs);
    const float *s = rec.samples.data();
    float before = 0;
    for (size_t f = from - std::min(from, size_t(rec.rate / 20)); f < from; ++f)
        for (size_t c = 0; c < ch; ++c)
            before = std::max(before, std::fabs(s[f * ch + c]));
    note.beforeDb = before > 0 ? 20 * std::log10(double(before)) : -INFINITY;
    auto silent = [&](size_t f) {
        for (size_t c = 0; c < ch; ++c)
            if (s[f * ch + c] != 0.0f)
                return false;
        return true;
    };
    const float loud = std::max(kLoud, kLoudOverBefore * before);
    for (size_t f = from; f < to && std::isnan(note.latencyMs); ++f)
        for (size_t c = 0; c < ch; ++c)
            if (std::fabs(s[f * ch + c]) > loud) {
                note.latencyMs = double(rec.timeOf(f) - note.pressNs) / 1e6;
                note.receiptMs = double(rec.receivedAt(f) - note.pressNs) / 1e6;
                const double least = *std::min_element(rec.zeroNs.begin(), rec.zeroNs.end());
                note.oneAnchorMs = note.latencyMs - (rec.zeroNs[std::min(f / rec.chunkFrames, rec.zeroNs.size() - 1)] - least) / 1e6;
                break;
            }
    // The release is heard as late after the key's release as the press was after its press.
    const size_t released =
        rec.frameAt(note.releaseNs + (std::isnan(note.latencyMs) ? 0 : static_cast<long long>(note.latencyMs * 1e6)));
    size_t first = from, last = to;
    while (first < to && silent(first))
        ++first;
    while (last > first && silent(last - 1))
        --last;
    if (first >= last)
        return;
    note.spanMs = double(last - first) * 1000.0 / rec.rate;
    const auto minFrames = size_t(std::ceil(kDropoutMinMs * rec.rate / 1000.0 - 1e-9));
    for (size_t f = first; f < last;) {
        if (!silent(f)) {
            ++f;
            continue;
        }
        size_t end = f;
        while (end < last && silent(end))
            ++end;
        if (end - f >= minFrames) {
            const double ms = double(end - f) * 1000.0 / rec.rate;
            ++note.dropouts;
            note.heldDropouts += f < released;
            note.dropoutMs += ms;
            note.longestMs = std::max(note.longestMs, ms);
        } else if (end - f >= 2) {
            ++note.shorter;
        }
        f = end;
    }
}

struct HeldFigures {
    bool ran = false;
    double dropouts = NAN, dropoutMs = NAN, longestMs = NAN;   // over all notes of all runs
    double openMs = NAN, restMs = NAN;                          // medians of the notes' latencies
    double openReceiptMs = NAN, restReceiptMs = NAN;            // the same by the chunks' receipts
    double perMin = NAN;                                        // dropouts per minute of the notes' sound
    bool allSounded = false;
    // The program's: the sine played beside its notes, and the latency its output settled on.
    double sineDropouts = NAN, sinePerMin = NAN, sineLatencyMs = NAN;
    double settledMs = NAN, notesBefore = NAN;
    // On PipeWire: the graph's quantum with a key held, and 3 s after its release, once the
    // recorders are closed; with a key held while they run; and with the recorders alone,
    // before the program starts (the program's session only).
    double quantumSounding = NAN, quantumSilent = NAN, quantumRecording = NAN, quantumRecordersAlone = NAN;
};

struct HeldKey {
    KeySym sym;
    const char *name;
};

// What a held-notes session is given besides the program, its environment and its keys.
struct HeldPlan {
    const SoundServer *sound = nullptr;
    int runs = 0;
    std::string logs, wavDir;
    std::string tapFile;     // the tap's file (the program's session only)
    std::string soundJson;   // the program's remembered latency: removed before it starts, and
                             // its changes read from its log (the program's session only)
    std::string sineWav;     // played to the "sine" sink beside the notes (the program's session only)
};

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

long long sendKey(Display *dpy, KeySym sym, bool down)
{
    const long long at = nowNs();
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
    XFlush(dpy);
    return at;
}

// The recorder's own account: a chunk is due every chunk's length of audio; a long wait between
// receipts means the reads (and so the times taken) fell behind. Then how late the chunks came
// after their audio by the sample clock.
void describeRecording(const std::string &what, const Recording &rec, const AudioFormat &audio)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < rec.receivedNs.size(); ++i)
        intervals.push_back(double(rec.receivedNs[i] - rec.receivedNs[i - 1]) / 1e6);
    const double audioS = double(rec.frames()) / std::max(1, rec.rate);
    const double wallS = rec.receivedNs.size() > 1
        ? double(rec.receivedNs.back() - rec.receivedNs.front()) / 1e9 + double(rec.chunkFrames) / rec.rate
        : 0;
    const ClockFit fit = clockFit(rec);
    std::fprintf(stderr, "# %s: recorded %zu chunks of %zu frames (%s %d ch %d Hz), %.2f s of audio "
                 "over %.2f s; a chunk every %.2f ms (median), at most %.2f ms apart%s; received %.1f ms "
                 "(median), at most %.1f ms after the sample clock's end of their audio; the clock's anchor "
                 "moved %+.1f to %+.1f ms, %+.1f ms at the end\n",
                 what.c_str(), rec.receivedNs.size(), rec.chunkFrames, pa_sample_format_to_string(audio.format),
                 rec.channels, rec.rate, audioS, wallS, median(intervals),
                 intervals.empty() ? NAN : *std::max_element(intervals.begin(), intervals.end()),
                 rec.failed ? "; a read FAILED" : "", fit.lateMedianMs, fit.lateMaxMs, fit.anchorLowMs,
                 fit.anchorHighMs, fit.anchorEndMs);
}

// Writes the receipt of each chunk of a recording, and its sample clock's anchor.
void saveChunks(const std::string &stem, const Recording &rec)
{
    std::ofstream chunks(stem + "-chunks.txt");
    chunks << "# chunks of " << rec.chunkFrames << " frames: receipt_s (CLOCK_MONOTONIC), the sample clock's "
           << "anchor_s (the time of frame 0)\n";
    for (size_t c = 0; c < rec.receivedNs.size(); ++c)
        chunks << std::fixed << std::setprecision(6) << double(rec.receivedNs[c]) / 1e9 << ' '
               << (rec.anchored() ? rec.zeroNs[c] / 1e9 : NAN) << '\n';
}

// Writes a recording as a WAV file, with the times of its notes (the segments of its sine) and
// of its chunks' receipts.
void saveHeld(const std::string &stem, const Recording &rec, const std::vector<HeldNote> &notes)
{
    saveWav(rec, stem + ".wav");
    // The notes' times as frames of the WAV, by its sample clock.
    std::ofstream list(stem + ".txt");
    auto at = [&](long long ns) { return rec.anchored() ? double(rec.frameAt(ns)) / rec.rate : NAN; };
    list << "# run note key press_s release_s end_s (seconds into the WAV, by its sample clock)\n";
    for (const HeldNote &n : notes)
        list << n.run + 1 << ' ' << n.index + 1 << ' ' << n.key << ' ' << at(n.pressNs) << ' ' << at(n.releaseNs)
             << ' ' << at(n.endNs) << '\n';
    saveChunks(stem, rec);
}

// Dropouts per minute of sound (the notes' spans, from the first to the last non-zero sample).
double perMinute(double dropouts, const std::vector<HeldNote> &notes)
{
    double ms = 0;
    for (const HeldNote &n : notes)
        ms += n.spanMs;
    return ms > 0 ? dropouts * 60000.0 / ms : NAN;
}

// Starts `path` fresh, gives its window the keyboard, and plays the plan's runs of the held-note
// schedule on `keys` while the monitor is recorded; then measures each note. For the program,
// a sine plays meanwhile to the second sink (recorded from its monitor too), at the latency
// the program has said so far. On PipeWire the graph's quantum is read with the recorders alone
// (before the start), with a key held while they run (after the runs), and with a key held and
// after its release once they are closed.
HeldFigures heldNotes(Display *dpy, const std::string &name, const std::string &path,
                      const std::vector<std::string> &env, const HeldKey (&keys)[kHeldNotes], const HeldPlan &plan)
{
    HeldFigures figures;
    const SoundServer &sound = *plan.sound;
    const std::string &server = sound.server;
    const int runs = plan.runs;
    const std::string label = name + (sound.pipewire ? "-held-pw" : "-held");
    const double expectS = 30 + runs * (kHeldRestS + kHeldNotes * (kHoldS + kHeldGapS));
    // The monitors are read as they are now; while they are read, the sinks cannot change format.
    AudioFormat audio{}, sineAudio{};
    const bool sine = !plan.sineWav.empty();
    if (!sourceFormat(server, "bench.monitor", audio) || (sine && !sourceFormat(server, "sine.monitor", sineAudio))) {
        std::fprintf(stderr, "# %s did not say what its monitors give; no held notes\n", sound.name.c_str());
        return figures;
    }
    // On PipeWire the bench sink's graph is read with its recorder alone first; the sine's
    // recorder, on the other sink's graph, starts after that (pw-profiler follows one graph, the
    // first it hears of, and two that run at one quantum may give it the other).
    Recorder recorder, sineRecorder;
    if (!recorder.start(server, "bench.monitor", audio, expectS, chunkUsFor(sound)))
        return figures;
    if (sound.pipewire) {
        sleepMs(500);
        figures.quantumRecordersAlone = graphQuantum(sound, 500, sound.benchNode);
    }
    if (sine && !sineRecorder.start(server, "sine.monitor", sineAudio, expectS, chunkUsFor(sound))) {
        recorder.stop();
        return figures;
    }
    XSync(dpy, True);
    if (!plan.soundJson.empty())
        std::remove(plan.soundJson.c_str());   // every session starts at the smallest latency
    const std::string log = plan.logs + "/" + label + ".log";
    const long long startedNs = nowNs();
    const pid_t pid = spawn({path}, env, log);
    LatencyWatcher watcher(log);
    const Window window = pid > 0 ? waitMapped(dpy, pid, 15000).window : 0;
    if (!window) {
        std::fprintf(stderr, "# %s: its window did not show; no held notes\n", name.c_str());
        recorder.stop();
        if (sine)
            sineRecorder.stop();
        stop(pid);
        return figures;
    }
    giveKeyboard(dpy, window);

    std::vector<HeldNote> notes, sines;
    std::vector<Streams> playing(size_t(std::max(0, runs)));
    for (int run = 0; run < runs; ++run) {
        // The sine, restarted each run at the latency the program has said so far.
        pid_t paplay = -1;
        HeldNote segment;
        segment.run = run;
        segment.key = "sine";
        if (sine) {
            figures.sineLatencyMs = watcher.latest(kFirstLatencyMs);
            segment.pressNs = nowNs();
            paplay = spawn({"paplay", "--server=" + server, "--device=sine",
                            "--latency-msec=" + std::to_string(int(figures.sineLatencyMs)), plan.sineWav},
                           sound.toolEnv, plan.logs + "/paplay.log");
        }
        sleepMs(kHeldRestS * 1000 - 200);
        const int streams = playbackStreams(server).count;
        sleepMs(200);
        for (int k = 0; k < kHeldNotes; ++k) {
            HeldNote note;
            note.run = run;
            note.index = k;
            note.key = keys[k].name;
            note.streamsBefore = k == 0 ? streams : -1;
            note.pressNs = sendKey(dpy, keys[k].sym, true);
            sleepMs(kHoldS * 1000);
            note.releaseNs = sendKey(dpy, keys[k].sym, false);
            sleepMs(kHeldGapS * 1000);
            note.endNs = nowNs();
            notes.push_back(note);
        }
        // Asked after the notes (not during them): the program's output stays open a while.
        playing[size_t(run)] = playbackStreams(server);
        if (sine) {
            segment.releaseNs = segment.endNs = nowNs();
            if (!alive(paplay))
                std::fprintf(stderr, "# the sine's paplay ended early in run %d (see paplay.log)\n", run + 1);
            stop(paplay);
            sines.push_back(segment);
        }
    }
    const Recording sineRec = sine ? sineRecorder.stop() : Recording{};
    // The graph's quantum with the first key held, read from 1 s after the press.
    const auto quantumWithKeyHeld = [&](int heldAfterMs) {
        sleepMs(1000);
        sendKey(dpy, keys[0].sym, true);
        sleepMs(1000);
        const double quantum = graphQuantum(sound, 500, sound.benchNode);
        sleepMs(heldAfterMs);
        sendKey(dpy, keys[0].sym, false);
        return quantum;
    };
    if (sound.pipewire) {
        // While the bench sink's recorder runs; the note lies after the last run's and is not
        // measured.
        figures.quantumRecording = quantumWithKeyHeld(200);
        sleepMs(500);
    }
    const Recording rec = recorder.stop();
    if (sound.pipewire) {
        // Once the recorders are closed, and 3 s after the key's release: its sound has died
        // away (about 2 s) and a second has passed.
        figures.quantumSounding = quantumWithKeyHeld(500);
        sleepMs(3000);
        figures.quantumSilent = graphQuantum(sound, 500, sound.benchNode);
        std::fprintf(stderr, "# %s on PipeWire: the graph's quantum %.0f with the recorders alone, %.0f with a key "
                     "held while they ran; once they were closed, %.0f with a key held, %.0f 3 s after its release "
                     "(0: the graph idle)\n", name.c_str(), figures.quantumRecordersAlone, figures.quantumRecording,
                     figures.quantumSounding, figures.quantumSilent);
    }
    const bool died = !alive(pid);
    stop(pid);
    if (died)
        std::fprintf(stderr, "# %s ended by itself during the held notes\n", name.c_str());
    describeRecording(name + " held notes on " + sound.name, rec, audio);
    if (!plan.wavDir.empty()) {
        std::filesystem::create_directories(plan.wavDir);
        saveHeld(plan.wavDir + "/" + label, rec, notes);
        if (sine)
            saveHeld(plan.wavDir + "/" + label + "-sine", sineRec, sines);
    }

    std::vector<long long> starts;
    if (!plan.tapFile.empty()) {
        std::ifstream in(plan.tapFile);
        for (long long t = 0; in >> t;)
            starts.push_back(t);
    }
    std::vector<double> open, rest, openReceipt, restReceipt, openOne, restOne;
    int beforeHanded = 0, handed = 0;   // notes whose sound the sample clock puts before the tap's moment
    double dropouts = 0, dropoutMs = 0, longest = 0;
    figures.allSounded = true;
    for (int run = 0; run < runs; ++run) {
        int runDropouts = 0;
        double runMs = 0;
        for (HeldNote &n : notes) {
            if (n.run != run)
                continue;
            measureHeld(rec, n);
            for (long long t : starts) {
                if (t >= n.pressNs && t < n.releaseNs) {
                    n.handedMs = double(t - n.pressNs) / 1e6;
                    break;
                }
            }
            if (std::isnan(n.latencyMs)) {
                figures.allSounded = false;
            } else {
                (n.index == 0 ? rest : open).push_back(n.latencyMs);
                (n.index == 0 ? restReceipt : openReceipt).push_back(n.receiptMs);
                (n.index == 0 ? restOne : openOne).push_back(n.oneAnchorMs);
                if (!std::isnan(n.handedMs)) {
                    ++handed;
                    beforeHanded += n.latencyMs < n.handedMs;
                }
            }
            runDropouts += n.dropouts;
            runMs += n.dropoutMs;
            dropouts += n.dropouts;
            dropoutMs += n.dropoutMs;
            longest = std::max(longest, n.longestMs);
            char state[64];
            if (n.index != 0)
                std::snprintf(state, sizeof state, "output open");
            else if (n.streamsBefore >= 0)
                std::snprintf(state, sizeof state, "after %.0f s rest, %d stream%s playing", kHeldRestS,
                              n.streamsBefore, n.streamsBefore == 1 ? "" : "s");
            else
                std::snprintf(state, sizeof state, "after %.0f s rest", kHeldRestS);
            char handedText[48] = "";
            if (!std::isnan(n.handedMs))
                std::snprintf(handedText, sizeof handedText, " (handed over %.1f ms)", n.handedMs);
            std::fprintf(stderr, "#   %s run %d note %d (key %s, %s): sound %.1f ms after the key (received "
                         "%.1f ms)%s, %.0f dBFS before it; sounded %.0f ms; %d dropouts (%d while held), %.1f ms in all, "
                         "longest %.1f ms; %d shorter\n",
                         name.c_str(), run + 1, n.index + 1, n.key, state, n.latencyMs, n.receiptMs, handedText,
                         n.beforeDb, n.spanMs, n.dropouts, n.heldDropouts, n.dropoutMs, n.longestMs, n.shorter);
        }
        const Streams &p = playing[size_t(run)];
        std::fprintf(stderr, "# %s run %d: %d dropouts, %.1f ms of silence in held notes; then %d stream%s playing "
                     "(buffer %.1f ms, sink %.1f ms)\n",
                     name.c_str(), run + 1, runDropouts, runMs, p.count, p.count == 1 ? "" : "s", p.bufferMs,
                     p.sinkMs);
    }
    figures.ran = !rec.failed && !rec.receivedNs.empty();
    if (figures.ran) {
        figures.dropouts = dropouts;
        figures.dropoutMs = dropoutMs;
        figures.longestMs = longest;
        figures.openMs = median(open);
        figures.restMs = median(rest);
        figures.openReceiptMs = median(openReceipt);
        figures.restReceiptMs = median(restReceipt);
        std::fprintf(stderr, "# %s on %s: key to sound %.1f ms with the output open, %.1f ms after the rest (medians, "
                     "sample clock); by the chunks' receipts %.1f and %.1f ms; by one anchor for the whole recording "
                     "%.1f and %.1f ms%s\n",
                     name.c_str(), sound.name.c_str(), figures.openMs, figures.restMs, figures.openReceiptMs,
                     figures.restReceiptMs, median(openOne), median(restOne), handed ? "" : "; no tap");
        if (handed)
            std::fprintf(stderr, "# %s on %s: %d of %d notes sounded, by the sample clock, before the program had "
                         "handed its first loud audio over (the tap)\n",
                         name.c_str(), sound.name.c_str(), beforeHanded, handed);
    }
    if (!figures.allSounded)
        std::fprintf(stderr, "# %s: some held notes made no loud sound (above -40 dBFS)\n", name.c_str());
    if (figures.ran)
        figures.perMin = perMinute(dropouts, notes);

    if (sine) {
        describeRecording("the sine beside " + name + " on " + sound.name, sineRec, sineAudio);
        double sineDropouts = 0;
        for (HeldNote &segment : sines) {
            measureHeld(sineRec, segment);
            sineDropouts += segment.dropouts;
            std::fprintf(stderr, "#   sine run %d (paplay --latency-msec=%.0f): sounded %.0f ms; %d dropouts, %.1f ms "
                         "in all, longest %.1f ms; %d shorter\n",
                         segment.run + 1, figures.sineLatencyMs, segment.spanMs, segment.dropouts, segment.dropoutMs,
                         segment.longestMs, segment.shorter);
        }
        if (!sineRec.failed && !sineRec.receivedNs.empty()) {
            figures.sineDropouts = sineDropouts;
            figures.sinePerMin = perMinute(sineDropouts, sines);
        }
    }
    if (!plan.soundJson.empty()) {
        // The last change the program said, and how many notes had been pressed before it.
        const auto changes = watcher.changes();
        figures.settledMs = changes.empty() ? kFirstLatencyMs : changes.back().ms;
        figures.notesBefore = 0;
        for (const auto &change : changes)
            std::fprintf(stderr, "#   %s said its output keeps %.0f ms ahead, %.1f s after its start\n", name.c_str(),
                         change.ms, double(change.seenNs - startedNs) / 1e9);
        for (const HeldNote &n : notes)
            figures.notesBefore += !changes.empty() && n.pressNs < changes.back().seenNs;
    }
    return figures;
}


// ---- What the program's stream costs another program's sound: a click track beside it

// The click track the bench plays to the programs' own sink: a doublet (+kClickLevel on one
// frame, -kClickLevel on the next) every kClickEvery frames, silence otherwise. On the monitor a
// click is a frame that steps down from the one before by kClickStep or more on every channel
// (the doublet's 2 x 0.5); a piano's sound steps far less from one sample to the next, which
// each recording checks (its largest step away from the clicks). Between two clicks lie exactly
// kClickEvery frames unless the server dropped some of the track (fewer) or mixed silence into
// it (more).
constexpr int kClickRate = 48000, kClickEvery = 4800;   // 100 ms
constexpr float kClickLevel = 0.5f, kClickStep = 0.75f;
// The phase: the click track alone for kClickLeadS; the program started, its first note
// (its stream, opened at its start, plays), and kClickCloseRestS (closed after 5 s of silence);
// kClickCycles cycles of: a note (a new stream), a second kClickOpenGapS after it (the stream
// open), two more each after kClickCorkRestS (the stream corked 0.3 s after the sound died
// away: it goes on), and kClickCloseRestS. Every key is held kClickHoldS. Then the program
// ends, and VMPK is started kVmpkClickStarts times, each time playing kVmpkClickNotes notes
// kVmpkClickGapS apart before it ends.
constexpr double kClickLeadS = 2.0, kClickHoldS = 0.2, kClickOpenGapS = 0.4, kClickCorkRestS = 1.5,
                 kClickCloseRestS = 7.0, kVmpkClickGapS = 1.5;
constexpr int kClickCycles = 4, kVmpkClickStarts = 2, kVmpkClickNotes = 3;
// The track's length: longer than the phase takes on a slow machine.
constexpr double kClickTrackS = 150;

// Writes the click track as a 16-bit stereo WAV file at kClickRate.
void writeClickTrack(const std::string &path, double seconds)
{
    const auto frames = uint32_t(seconds * kClickRate);
    std::vector<int16_t> samples(size_t(frames) * 2, 0);
    const auto level = int16_t(std::lround(kClickLevel * 32768));
    for (size_t f = kClickEvery / 2; f + 1 < frames; f += kClickEvery) {
        samples[2 * f] = samples[2 * f + 1] = level;
        samples[2 * f + 2] = samples[2 * f + 3] = int16_t(-level);
    }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t bytes = frames * 4;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);   // PCM
    u16(2);
    u32(kClickRate);
    u32(kClickRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(bytes));
}

// The frames of interleaved samples where a click's step down lies.
std::vector<size_t> findClicks(const std::vector<float> &samples, size_t ch)
{
    std::vector<size_t> clicks;
    const size_t frames = ch ? samples.size() / ch : 0;
    const float *s = samples.data();
    for (size_t f = 1; f < frames; ++f) {
        bool click = true;
        for (size_t c = 0; c < ch && click; ++c)
            click = s[f * ch + c] - s[(f - 1) * ch + c] <= -kClickStep;
        if (click)
            clicks.push_back(f);
    }
    return clicks;
}

struct ClickFigures {
    bool ran = false;
    double starts = NAN;          // the program's stream opened or went on
    double cutsAtStarts = NAN;    // of those, how many cut the track
    double lostAtStarts = NAN;    // the frames they cut, in all
    double cutsOther = NAN;       // cuts at no start of a stream (the program's nor VMPK's)
    double vmpkCuts = NAN;        // cuts at VMPK's start, its notes or its end
    double gains = NAN;           // intervals the server made longer (silence mixed in)
};

// Something that may cut the track, and where a cut it makes can fall (ns, CLOCK_MONOTONIC).
struct ClickEvent {
    enum Kind { OurStart, VmpkStart, OurNote, VmpkNote, OurStop, VmpkStop } kind;
    long long fromNs = 0, toNs = 0, atNs = 0;
    std::string what;
    long long lost = 0;   // frames cut at it
    int cuts = 0;
};

// Plays the click track to the programs' sink with paplay --latency-msec=500 while the program
// and then VMPK play the phase's notes, records the sink's monitor and a StreamWatcher follows
// the streams; then finds the clicks and puts each interval that is not kClickEvery frames long
// down to what happened then: the program's stream opened or went on (its starts), VMPK's
// started, a note of either with its stream already playing, a stream corked, closed or ended.
ClickFigures clickPhase(Display *dpy, const SoundServer &sound, const std::string &program,
                        const std::vector<std::string> &programEnv, const std::string &vmpk,
                        const std::vector<std::string> &vmpkEnv, const std::string &clickWav,
                        const std::string &soundJson, const std::string &logs, const std::string &wavDir)
{
    ClickFigures figures;
    const std::string &server = sound.server;
    const std::string label = sound.pipewire ? "clicks-pw" : "clicks";
    AudioFormat audio{};
    if (!sourceFormat(server, "bench.monitor", audio) || int(audio.rate) != kClickRate) {
        std::fprintf(stderr, "# %s: the bench sink's monitor is not at %d Hz (or did not say); no click track\n",
                     sound.name.c_str(), kClickRate);
        return figures;
    }
    Recorder recorder;
    if (!recorder.start(server, "bench.monitor", audio, kClickTrackS + 30, chunkUsFor(sound)))
        return figures;
    StreamWatcher watcher(server);
    sleepMs(300);
    const pid_t paplay = spawn({"paplay", "--server=" + server, "--device=bench", "--latency-msec=500", clickWav},
                               sound.toolEnv, logs + "/paplay-" + label + ".log");
    const long long clicksFromNs = nowNs();
    sleepMs(kClickLeadS * 1000);
    const long long countFromNs = nowNs();

    struct Press {
        long long atNs;
        bool ours;
    };
    std::vector<Press> presses;
    auto note = [&](KeySym sym, bool ours) {
        presses.push_back({sendKey(dpy, sym, true), ours});
        sleepMs(kClickHoldS * 1000);
        sendKey(dpy, sym, false);
    };
    std::remove(soundJson.c_str());   // the program starts at its smallest latency
    XSync(dpy, True);
    const pid_t app = spawn({program}, programEnv, logs + "/velkora-" + label + ".log");
    const Window window = app > 0 ? waitMapped(dpy, app, 15000).window : 0;
    if (window) {
        giveKeyboard(dpy, window);
        sleepMs(1500);
        note(XK_b, true);
        sleepMs(kClickCloseRestS * 1000);
        for (int cycle = 0; cycle < kClickCycles; ++cycle) {
            note(XK_b, true);
            sleepMs((kClickOpenGapS - kClickHoldS) * 1000);
            note(XK_m, true);
            sleepMs(kClickCorkRestS * 1000);
            note(XK_b, true);
            sleepMs(kClickCorkRestS * 1000);
            note(XK_m, true);
            sleepMs(kClickCloseRestS * 1000);
        }
    } else {
        std::fprintf(stderr, "# the program's window did not show for the click track on %s\n", sound.name.c_str());
    }
    stop(app);
    for (int start = 0; start < kVmpkClickStarts && !vmpk.empty(); ++start) {
        XSync(dpy, True);
        const pid_t other = spawn({vmpk}, vmpkEnv, logs + "/vmpk-" + label + ".log");
        const Window theirs = other > 0 ? waitMapped(dpy, other, 15000).window : 0;
        if (theirs) {
            giveKeyboard(dpy, theirs);
            sleepMs(1500);
            for (int k = 0; k < kVmpkClickNotes; ++k) {
                note(XK_q, false);
                sleepMs((kVmpkClickGapS - kClickHoldS) * 1000);
            }
        } else {
            std::fprintf(stderr, "# VMPK's window did not show for the click track on %s\n", sound.name.c_str());
        }
        stop(other);
        sleepMs(1000);
    }
    const long long countToNs = nowNs();
    const bool clicking = alive(paplay);
    const Recording rec = recorder.stop();
    stop(paplay);
    const auto changes = watcher.changes();
    if (!clicking)
        std::fprintf(stderr, "# the click track's paplay ended before the phase did (see paplay-%s.log)\n",
                     label.c_str());
    if (!watcher.listed())
        std::fprintf(stderr, "# the streams could not be listed on %s: starts are not told apart\n",
                     sound.name.c_str());
    describeRecording("the click track on " + sound.name, rec, audio);
    if (rec.failed || rec.receivedNs.empty())
        return figures;

    // The clicks, and the largest step of the sound elsewhere.
    const size_t ch = size_t(rec.channels), frames = rec.frames();
    const float *s = rec.samples.data();
    const std::vector<size_t> clicks = findClicks(rec.samples, ch);
    float largest = 0;
    for (size_t f = 1, next = 0; f < frames; ++f) {
        while (next < clicks.size() && clicks[next] + 2 < f)
            ++next;
        if (next < clicks.size() && f + 2 >= clicks[next])
            continue;   // the doublet and the frames either side
        for (size_t c = 0; c < ch; ++c)
            largest = std::max(largest, std::fabs(s[f * ch + c] - s[(f - 1) * ch + c]));
    }

    // What happened, and where a cut it made can lie on the sample clock: from just before it
    // (the clock may place a frame a little before it was mixed) to well after it.
    const long long ms = 1000000;
    std::vector<ClickEvent> events;
    int pressesIn[3] = {0, 0, 0};   // the program's presses with its stream gone, corked, playing
    std::vector<std::pair<uint32_t, long long>> openedCorked;   // streams that came corked, and when
    for (const auto &c : changes) {
        if (c.atNs < countFromNs || c.sinceNs > countToNs)
            continue;
        const bool ours = c.who == "velkora";
        if (!ours && c.who != "vmpk")
            continue;   // the click track itself
        ClickEvent e{};
        e.fromNs = c.sinceNs - 50 * ms;
        e.toNs = c.atNs + 300 * ms;
        e.atNs = c.atNs;
        const std::string who = ours ? "velkora's stream" : "vmpk's stream";
        if (c.from == StreamWatcher::Gone && c.to == StreamWatcher::Corked) {
            // A stream that comes corked plays nothing yet: it starts when it goes on.
            openedCorked.emplace_back(c.index, c.atNs);
            continue;
        }
        if (c.from == StreamWatcher::Gone) {
            e.kind = ours ? ClickEvent::OurStart : ClickEvent::VmpkStart;
            e.what = who + " opened";
        } else if (c.from == StreamWatcher::Corked && c.to == StreamWatcher::Playing) {
            const bool justOpened = std::any_of(openedCorked.begin(), openedCorked.end(), [&](const auto &o) {
                return o.first == c.index && c.atNs - o.second < 1000 * ms;
            });
            e.kind = ours ? ClickEvent::OurStart : ClickEvent::VmpkStart;
            e.what = who + (justOpened ? " opened (corked at first)" : " went on");
        } else {
            e.kind = ours ? ClickEvent::OurStop : ClickEvent::VmpkStop;
            e.what = who + (c.to == StreamWatcher::Gone ? " closed" : " corked");
        }
        events.push_back(e);
    }
    for (const Press &p : presses) {
        if (p.atNs < countFromNs || p.atNs > countToNs)
            continue;
        ClickEvent e{};
        e.kind = p.ours ? ClickEvent::OurNote : ClickEvent::VmpkNote;
        e.fromNs = p.atNs - 50 * ms;
        e.toNs = p.atNs + 400 * ms;
        e.atNs = p.atNs;
        if (p.ours) {
            const auto state = StreamWatcher::stateAt(changes, "velkora", p.atNs);
            ++pressesIn[state];
            e.what = std::string("velkora's note, its stream ")
                + (state == StreamWatcher::Gone ? "closed" : state == StreamWatcher::Corked ? "corked" : "playing");
        } else {
            e.what = "vmpk's note";
        }
        events.push_back(e);
    }

    // Each interval between two clicks within the counted time; a deviation is put down to the
    // first kind of event (in the order of Kind) whose span it overlaps, the nearest of that kind.
    const double zeroS = double(clicksFromNs) / 1e9;
    int intervals = 0, missing = 0;
    int cutsOther = 0, vmpkCuts = 0, gains = 0, unexplained = 0;
    std::vector<std::string> lines;
    for (size_t i = 0; i + 1 < clicks.size(); ++i) {
        const long long a = rec.timeOf(clicks[i]), b = rec.timeOf(clicks[i + 1]);
        if (a < countFromNs || b > countToNs)
            continue;
        ++intervals;
        const auto length = static_cast<long long>(clicks[i + 1] - clicks[i]);
        const long long periods = std::max(1LL, std::llround(double(length) / kClickEvery));
        const long long deviation = length - periods * kClickEvery;
        missing += int(periods - 1);
        if (deviation == 0)
            continue;
        ClickEvent *cause = nullptr;
        for (ClickEvent &e : events) {
            if (e.fromNs > b || e.toNs < a)
                continue;
            if (!cause || e.kind < cause->kind
                || (e.kind == cause->kind && std::llabs(e.atNs - a) < std::llabs(cause->atNs - a)))
                cause = &e;
        }
        if (deviation > 0) {
            ++gains;
        } else {
            if (cause)
                cause->lost += -deviation, ++cause->cuts;
            if (!cause || (cause->kind != ClickEvent::OurStart && cause->kind != ClickEvent::VmpkStart))
                ++cutsOther;
            if (cause && (cause->kind == ClickEvent::VmpkStart || cause->kind == ClickEvent::VmpkNote
                          || cause->kind == ClickEvent::VmpkStop))
                ++vmpkCuts;
            unexplained += !cause;
        }
        char line[256];
        if (cause)
            std::snprintf(line, sizeof line, "#   %.3f s: %lld frames between two clicks (%+lld), at: %s (%.3f s)",
                          double(a) / 1e9 - zeroS, length, deviation, cause->what.c_str(),
                          double(cause->atNs) / 1e9 - zeroS);
        else
            std::snprintf(line, sizeof line, "#   %.3f s: %lld frames between two clicks (%+lld), at nothing the bench "
                          "did", double(a) / 1e9 - zeroS, length, deviation);
        lines.push_back(line);
    }
    int starts = 0, startsCut = 0;
    long long lostAtStarts = 0;
    for (const ClickEvent &e : events) {
        if (e.kind != ClickEvent::OurStart)
            continue;
        ++starts;
        startsCut += e.lost > 0;
        lostAtStarts += e.lost;
    }
    std::fprintf(stderr, "# the click track on %s (paplay --latency-msec=500, a doublet every %d frames): %zu clicks, "
                 "%d intervals counted over %.1f s, %d clicks missing, %d cuts at nothing the bench did; the largest "
                 "step of the sound away from the clicks %.3f (a click's %.2f or more)\n",
                 sound.name.c_str(), kClickEvery, clicks.size(), intervals, double(countToNs - countFromNs) / 1e9,
                 missing, unexplained, double(largest), double(kClickStep));
    std::fprintf(stderr, "#   the program's %d notes: %d with its stream closed, %d corked, %d playing\n",
                 pressesIn[0] + pressesIn[1] + pressesIn[2], pressesIn[0], pressesIn[1], pressesIn[2]);
    for (const std::string &line : lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    for (const ClickEvent &e : events)
        if (e.kind == ClickEvent::OurStart || e.kind == ClickEvent::VmpkStart || e.cuts > 0)
            std::fprintf(stderr, "#   %.3f s %s: %s\n", double(e.atNs) / 1e9 - zeroS, e.what.c_str(),
                         e.cuts ? ("cut " + std::to_string(e.lost) + " frames").c_str() : "no cut");
    if (largest >= kClickStep / 2)
        std::fprintf(stderr, "# the sound steps by %.3f away from the clicks: clicks may be missed or false\n",
                     double(largest));
    if (!wavDir.empty()) {
        std::filesystem::create_directories(wavDir);
        saveWav(rec, wavDir + "/" + label + ".wav");
        saveChunks(wavDir + "/" + label, rec);
        std::ofstream list(wavDir + "/" + label + ".txt");
        list << "# seconds into the WAV (its sample clock): what happened; then the intervals that were not "
             << kClickEvery << " frames\n";
        for (const ClickEvent &e : events)
            list << double(rec.frameAt(e.atNs)) / rec.rate << ' ' << e.what << '\n';
        for (size_t i = 0; i + 1 < clicks.size(); ++i)
            if (clicks[i + 1] - clicks[i] != size_t(kClickEvery))
                list << double(clicks[i]) / rec.rate << " interval " << clicks[i + 1] - clicks[i] << '\n';
    }
    figures.ran = intervals > 0;
    if (figures.ran) {
        figures.starts = starts;
        figures.cutsAtStarts = startsCut;
        figures.lostAtStarts = double(lostAtStarts);
        figures.cutsOther = cutsOther;
        figures.vmpkCuts = vmpk.empty() ? NAN : vmpkCuts;
        figures.gains = gains;
    } else {
        std::fprintf(stderr, "# no clicks were found on %s's monitor: no click figures\n", sound.name.c_str());
    }
    return figures;
}


// ---- Lit keys against the sound: a score played by the program, its piano's keys read back

// The on-screen piano in the window (the layout's PianoCV, below the 24-pixel menu bar), and
// the play button's middle (PlayCV(0)).
constexpr int kPianoLeft = 35, kPianoTop = 375 + 24, kPianoWidth = 1190, kPianoHeight = 190;
constexpr int kPlayX = 916 + 18, kPlayY = 324 + 24 + 18;
// A read of the piano differing from the unlit one by more than this many pixels shows a lit key.
constexpr long kLitPixels = 100;

// Writes a one-line score of `notes` single eighth notes (C4, E4, G4, over again), each with
// `rests` eighth rests after it (three: 960 ms from note to note), at tempo step 7.
void writeLitScore(const std::string &path, int notes, int rests = 3)
{
    std::ofstream line(path);
    const int cells = rests + 1;
    for (int i = 0; i < cells * notes; ++i) {
        const bool note = i % cells == 0;
        const int pitch = note ? std::array{60, 64, 67}[size_t(i / cells % 3)] : 60;
        const char *name = pitch == 60 ? "C4" : pitch == 64 ? "E4" : "G4";
        line << 128 + 32 * i << ",144,0," << pitch << ',' << pitch << ",0,0,0," << (note ? '9' : '0') << ",8,"
             << name << (note ? '9' : '0') << "8 ";
    }
    line << ";lit;bench;0;0;7;0;0;\n";
}

// Clicks the first mouse button at a point of a window (XTest); the time just before the press.
long long clickAt(Display *dpy, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(dpy, -1, rootX, rootY, CurrentTime);
    XFlush(dpy);
    const long long at = nowNs();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    return at;
}

// The latency the program's log last said its output keeps ("... keeps N ms ahead ..."); NAN
// when it said none.
double saidLatency(const std::string &logPath)
{
    std::ifstream in(logPath);
    double ms = NAN;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("keeps ");
        if (at == std::string::npos)
            continue;
        char *after = nullptr;
        const double n = std::strtod(line.c_str() + at + 6, &after);
        if (after != line.c_str() + at + 6 && std::strncmp(after, " ms ahead", 9) == 0)
            ms = n;
    }
    return ms;
}

// The latency the program remembers in sound.json (its "outputLatencyMs"); NAN when the file or
// the figure is not there.
double rememberedLatency(const std::string &soundJson)
{
    std::ifstream in(soundJson);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"outputLatencyMs\"");
    if (at == std::string::npos)
        return NAN;
    const auto colon = text.find(':', at);
    return colon == std::string::npos ? NAN : std::atof(text.c_str() + colon + 1);
}

// The lit keys' session: the program on a score, on a server, and the server stopped (SIGSTOP of
// its processes, then SIGCONT) for stallMs during some of the notes.
struct LitPlan {
    const SoundServer *sound = nullptr;
    std::string path, score, soundJson, log;
    std::vector<std::string> env;
    double latencyMs = 0;       // remembered before the start (0: sound.json removed)
    double seconds = 0;         // the piano is read this long at most
    int notes = 0;              // the score's notes: reading ends 1.5 s after the last is lit
    std::vector<int> stallAt;   // the server is stopped stallAfterLitMs after these keys are lit (1: the first)
    double stallMs = 80;        // for this long each time
    double stallAfterLitMs = 50;   // how long after the key lights each stop begins
    std::vector<pid_t> stallPids;   // the server's processes that are stopped
    std::string wavStem;            // where the recording is written (VELKORA_BENCH_HELD_WAV), or none
    // Above 0: the sample clock's spans stop this long before each key after the first lights
    // (in the rest before its note, after the stream went on again).
    double cutBeforeKeysMs = 0;
};

struct LitResult {
    std::vector<double> afterHeard;   // for each note heard, its newly lit key's time less its own
    std::vector<double> perKey;       // for each key lit, less the time of the note heard nearest (NAN: none)
    int stalls = 0;                   // the stops made
    // The latency the program's output came to: the last its log said, and what sound.json
    // held once it had ended (NAN: none).
    double saidMs = NAN, rememberedMs = NAN;
};

// Starts the program on the plan's score, clicks play, and reads the piano's pixels every
// kReadEveryMs while the monitor is recorded. A note is heard at the first sample (on the
// sample clock) of the first 5 ms of the recording whose loudest sample is above -40 dBFS and
// 12 dB above the 50 ms before it, 300 ms or more after the note before. For each note heard,
// the time from it to the first read that showed a key newly lit, the nearest within 500 ms
// either side (negative: lit before heard); and for each key lit, the same from the nearest
// note heard. The server is stopped during the notes the plan says, timed from their keys'
// lighting.
LitResult litAfterHeard(Display *dpy, const LitPlan &plan)
{
    LitResult result;
    const SoundServer &sound = *plan.sound;
    std::filesystem::create_directories(std::filesystem::path(plan.soundJson).parent_path());
    if (plan.latencyMs > 0)
        std::ofstream(plan.soundJson) << "{\"outputLatencyMs\": " << plan.latencyMs << "}\n";
    else
        std::remove(plan.soundJson.c_str());
    AudioFormat audio{};
    Recorder recorder;
    if (!sourceFormat(sound.server, "bench.monitor", audio)
        || !recorder.start(sound.server, "bench.monitor", audio, plan.seconds + 30, chunkUsFor(sound)))
        return result;
    XSync(dpy, True);
    std::remove(plan.log.c_str());
    const pid_t pid = spawn({plan.path, plan.score}, plan.env, plan.log);
    LatencyWatcher watcher(plan.log);
    const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        recorder.stop();
        stop(pid);
        return result;
    }
    giveKeyboard(dpy, shown.window);
    sleepMs(2000);   // the panels are revealed 1.5 s after the window opens
    WindowReader reader(dpy);
    Pixels unlit, read;
    auto litPixels = [&](const Pixels &p) {
        long n = 0;
        for (int y = kPianoTop; y < std::min(p.height, kPianoTop + kPianoHeight); ++y)
            for (int x = kPianoLeft; x < std::min(p.width, kPianoLeft + kPianoWidth); ++x)
                n += p.rgb[size_t(y) * size_t(p.width) + size_t(x)] != unlit.rgb[size_t(y) * size_t(p.width) + size_t(x)];
        return n;
    };
    const bool baseline = reader.read(shown.window, shown.width, shown.height, unlit);
    const long long playNs = clickAt(dpy, shown.window, kPlayX, kPlayY);
    std::vector<long long> litAt;   // reads that showed a key newly lit
    struct Stall {
        long long stoppedNs = 0, wentOnNs = 0;
        int key = 0;
    };
    std::vector<Stall> stalls(plan.stallAt.size());
    std::vector<std::thread> stoppers;
    bool wasLit = false;
    for (const double until = nowMs() + plan.seconds * 1000; baseline && nowMs() < until;) {
        const double sent = nowMs();
        const long long sentNs = nowNs();
        if (reader.read(shown.window, shown.width, shown.height, read)) {
            const bool lit = litPixels(read) > kLitPixels;
            if (lit && !wasLit) {
                litAt.push_back(sentNs);
                for (size_t i = 0; i < plan.stallAt.size(); ++i) {
                    if (plan.stallAt[i] != int(litAt.size()))
                        continue;
                    // The server's processes stand still together, then go on together.
                    stoppers.emplace_back([pids = plan.stallPids, &stall = stalls[i], key = plan.stallAt[i],
                                           stallMs = plan.stallMs, afterMs = plan.stallAfterLitMs] {
                        sleepMs(afterMs);
                        stall.key = key;
                        stall.stoppedNs = nowNs();
                        for (pid_t p : pids)
                            kill(p, SIGSTOP);
                        sleepMs(stallMs);
                        for (pid_t p : pids)
                            kill(p, SIGCONT);
                        stall.wentOnNs = nowNs();
                    });
                }
            }
            wasLit = lit;
        }
        if (plan.notes > 0 && int(litAt.size()) >= plan.notes && sentNs - litAt.back() > 1500000000LL)
            break;
        if (nowMs() < sent + kReadEveryMs)
            sleepMs(sent + kReadEveryMs - nowMs());
    }
    for (std::thread &t : stoppers)
        t.join();
    Recording rec = recorder.stop();
    stop(pid);
    std::vector<long long> cuts;
    for (const Stall &st : stalls) {
        result.stalls += st.stoppedNs != 0;
        if (st.stoppedNs != 0)
            cuts.push_back(st.stoppedNs);
    }
    // PipeWire's monitor loses the frames of each stop, and of each change of the graph's pace
    // as the stream stands still and goes on: the sample clock's spans stop at them.
    for (size_t k = 1; plan.cutBeforeKeysMs > 0 && k < litAt.size(); ++k)
        cuts.push_back(litAt[k] - (long long)(plan.cutBeforeKeysMs * 1e6));
    if (sound.pipewire && !cuts.empty())
        anchorClock(rec, cuts);
    result.saidMs = saidLatency(plan.log);
    result.rememberedMs = rememberedLatency(plan.soundJson);

    // The notes heard, 5 ms at a time.
    struct Heard {
        long long atNs, receivedNs;
    };
    std::vector<Heard> heard;
    const size_t ch = size_t(rec.channels), block = size_t(std::max(1, rec.rate / 200));
    std::vector<float> peaks;
    for (size_t f = 0; rec.anchored() && f + block <= rec.frames(); f += block) {
        float peak = 0;
        for (size_t i = f * ch; i < (f + block) * ch; ++i)
            peak = std::max(peak, std::fabs(rec.samples[i]));
        peaks.push_back(peak);
    }
    const size_t window = 10, apart = 60;   // 50 ms, 300 ms
    size_t last = 0;
    for (size_t b = window; b < peaks.size(); ++b) {
        const float before = *std::max_element(peaks.begin() + long(b - window), peaks.begin() + long(b));
        const float loud = std::max(kLoud, kLoudOverBefore * before);
        if (peaks[b] <= loud || (!heard.empty() && b - last < apart))
            continue;
        last = b;
        size_t f = b * block;
        while (f + 1 < (b + 1) * block) {
            bool over = false;
            for (size_t c = 0; c < ch; ++c)
                over = over || std::fabs(rec.samples[f * ch + c]) > loud;
            if (over)
                break;
            ++f;
        }
        heard.push_back({rec.timeOf(f), rec.receivedAt(f)});
    }
    auto nearest = [](long long from, const auto &times, auto timeOf) {
        double best = NAN;
        for (const auto &t : times) {
            const double ms = double(timeOf(t) - from) / 1e6;
            if (std::fabs(ms) <= 500 && (std::isnan(best) || std::fabs(ms) < std::fabs(best)))
                best = ms;
        }
        return best;
    };
    std::vector<double> byReceipt;
    for (const Heard &h : heard) {
        const double ms = nearest(h.atNs, litAt, [](long long t) { return t; });
        if (std::isnan(ms))
            continue;
        result.afterHeard.push_back(ms);
        byReceipt.push_back(nearest(h.receivedNs, litAt, [](long long t) { return t; }));
    }
    for (long long t : litAt)
        result.perKey.push_back(-nearest(t, heard, [](const Heard &h) { return h.atNs; }));

    std::string remembered = plan.latencyMs > 0 ? std::to_string(int(plan.latencyMs)) + " ms" : "none";
    if (!plan.stallAt.empty())
        remembered += ", the server stopped " + std::to_string(int(plan.stallMs)) + " ms at a time";
    std::fprintf(stderr, "# lit keys on %s (remembered latency %s): %zu notes heard, %zu keys lit, %zu paired%s; "
                 "then the output said it keeps %.0f ms ahead (nan: it said nothing), sound.json held %.0f\n",
                 sound.name.c_str(), remembered.c_str(), heard.size(), litAt.size(), result.afterHeard.size(),
                 baseline ? "" : "; the window could not be read", result.saidMs, result.rememberedMs);
    describeRecording("the lit keys on " + sound.name, rec, audio);
    if (!plan.wavStem.empty()) {
        std::filesystem::create_directories(std::filesystem::path(plan.wavStem).parent_path());
        saveWav(rec, plan.wavStem + ".wav");
        saveChunks(plan.wavStem, rec);
        std::ofstream list(plan.wavStem + ".txt");
        list << "# seconds into the WAV (its sample clock): the keys newly lit, then the notes heard\n";
        for (long long t : litAt)
            list << double(rec.frameAt(t)) / rec.rate << " lit\n";
        for (const Heard &h : heard)
            list << double(rec.frameAt(h.atNs)) / rec.rate << " heard\n";
    }
    if (plan.stallAt.empty()) {
        for (size_t i = 0; i < result.afterHeard.size(); ++i)
            std::fprintf(stderr, "#   lit %.1f ms after heard (%.1f ms after the chunk's receipt)\n",
                         result.afterHeard[i], byReceipt[i]);
        return result;
    }
    for (const Stall &st : stalls)
        std::fprintf(stderr, "#   the server stopped %.3f s after play was clicked, %.0f ms after key %d lit, for "
                     "%.1f ms\n",
                     double(st.stoppedNs - playNs) / 1e9, plan.stallAfterLitMs, st.key,
                     double(st.wentOnNs - st.stoppedNs) / 1e6);
    for (const auto &change : watcher.changes())
        std::fprintf(stderr, "#   the output said it keeps %.0f ms ahead %.3f s after play was clicked\n", change.ms,
                     double(change.seenNs - playNs) / 1e9);
    for (size_t k = 0; k < litAt.size(); ++k) {
        int stopsBefore = 0;
        for (const Stall &st : stalls)
            stopsBefore += st.stoppedNs != 0 && st.stoppedNs < litAt[k];
        std::fprintf(stderr, "#   key %zu lit %.3f s after play was clicked, %.1f ms after its note was heard "
                     "(%d stop%s before it)\n",
                     k + 1, double(litAt[k] - playNs) / 1e9, result.perKey[k], stopsBefore, stopsBefore == 1 ? "" : "s");
    }
    return result;
}


// ---- A frozen server: the server stopped while keys are pressed, then let go on

// How the program's stream stands when the server stops: standing still (corked, 3 s after a
// short note: its sound died away and 0.3 s of silence passed), playing (a key held down), or
// closed (6 s after a short note: the output closes after 5 s of silence).
enum class StreamAt { Still, Playing, Closed };
constexpr StreamAt kStreamsAt[] = {StreamAt::Still, StreamAt::Playing, StreamAt::Closed};

const char *streamAtName(StreamAt at)
{
    return at == StreamAt::Still ? "standing still" : at == StreamAt::Playing ? "playing" : "closed";
}

// Its summary keys' part: frozen_..., frozen_playing_..., frozen_closed_...
const char *streamAtKey(StreamAt at)
{
    return at == StreamAt::Still ? "" : at == StreamAt::Playing ? "playing_" : "closed_";
}

// The schedule: a key held kFrozenHoldS (in the playing case held on until kFrozenReleaseS after
// the stop), the server stopped kFrozenStillS, kFrozenPlayingS or kFrozenClosedS after its
// press; kFrozenBurstKeys keys pressed kFrozenBurstGapS apart from kFrozenBurstGapS after the
// stop, each held kFrozenBurstHoldS; the server let go on kFrozenReturnS after the last of them;
// a key at each of kFrozenLaterS after that, held kFrozenHoldS; and play clicked kFrozenPlayS
// after it, listened to for kFrozenPlayListenS.
constexpr double kFrozenHoldS = 0.3, kFrozenStillS = 3.0, kFrozenPlayingS = 1.0, kFrozenClosedS = 6.0,
                 kFrozenReleaseS = 0.25;
constexpr int kFrozenBurstKeys = 6;
constexpr double kFrozenBurstGapS = 0.5, kFrozenBurstHoldS = 0.2, kFrozenReturnS = 3.0;
constexpr double kFrozenLaterS[] = {1, 3, 5, 8, 12, 20};
constexpr int kFrozenLaterKeys = int(std::size(kFrozenLaterS));
constexpr double kFrozenPlayS = 21.5, kFrozenPlayListenS = 3.0;
// A key sounded when the loudest sample of the kFrozenListenMs after its press is at least
// kFrozenHeardShare of one note's (the first key's, before the stop: -12 dB of it), above -40 dBFS,
// and at least twice the loudest of the 50 ms before the press (the sound rose at the key).
constexpr double kFrozenListenMs = 400, kFrozenHeardShare = 0.25, kFrozenRise = 2.0;
// The keys pressed while the server is stopped burst out when it goes on if the loudest sample
// from kFrozenBurstFromMs after the stop (past what the stream held then, 150 ms at most) to the
// first key after the return stands out against one note's.
constexpr double kFrozenBurstFromMs = 200;

struct FrozenPlan {
    const SoundServer *sound = nullptr;
    std::string path, score, soundJson, logs, wavDir;
    std::string failScore;         // the score ▶ plays after the output failed (writeFailScore)
    std::vector<std::string> env;
    std::vector<pid_t> stopPids;   // the server's processes that are stopped together
};

struct FrozenRun {
    bool ran = false;
    double notePeak = NAN;                       // the first key's loudest sample (one note)
    std::array<bool, kFrozenLaterKeys> heard{};   // the keys after the return
    double burstRatio = NAN;                     // the loudest from the stop to the first later key, against one note
    bool playHeard = false;
};

// Sleeps until a moment on CLOCK_MONOTONIC (ns).
void sleepUntilNs(long long ns)
{
    const long long now = nowNs();
    if (ns > now)
        sleepMs(double(ns - now) / 1e6);
}

// The loudest sample (any channel) mixed, by the sample clock, from `fromNs` up to `toNs`.
float loudestBetween(const Recording &rec, long long fromNs, long long toNs)
{
    if (!rec.anchored())
        return 0;
    const size_t ch = size_t(rec.channels), from = rec.frameAt(fromNs), to = rec.frameAt(toNs);
    float peak = 0;
    for (size_t f = from; f < to; ++f)
        for (size_t c = 0; c < ch; ++c)
            peak = std::max(peak, std::fabs(rec.samples[f * ch + c]));
    return peak;
}

// Starts the program on the plan's score and plays the schedule above with the stream as `at`
// says when the server stops, recording the bench sink's monitor; then tells which keys after
// the return sounded, whether the keys pressed while the server was stopped burst out, and
// whether the score sounded when played.
FrozenRun frozenRun(Display *dpy, const FrozenPlan &plan, StreamAt at, int run)
{
    FrozenRun result;
    const SoundServer &sound = *plan.sound;
    const char *stood = at == StreamAt::Still ? "still" : at == StreamAt::Playing ? "playing" : "closed";
    const std::string label =
        std::string("frozen-") + stood + (sound.pipewire ? "-pw-" : "-") + std::to_string(run + 1);
    AudioFormat audio{};
    Recorder recorder;
    if (!sourceFormat(sound.server, "bench.monitor", audio)
        || !recorder.start(sound.server, "bench.monitor", audio, 90, chunkUsFor(sound)))
        return result;
    std::remove(plan.soundJson.c_str());   // the program starts at its smallest latency
    XSync(dpy, True);
    const pid_t pid = spawn({plan.path, plan.score}, plan.env, plan.logs + "/velkora-" + label + ".log");
    const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show for the frozen server on %s\n", sound.name.c_str());
        recorder.stop();
        stop(pid);
        return result;
    }
    giveKeyboard(dpy, shown.window);
    sleepMs(2000);   // the panels are revealed 1.5 s after the window opens

    const auto ns = [](double s) { return static_cast<long long>(s * 1e9); };
    const long long firstNs = sendKey(dpy, XK_b, true);
    if (at != StreamAt::Playing) {
        sleepUntilNs(firstNs + ns(kFrozenHoldS));
        sendKey(dpy, XK_b, false);
    }
    sleepUntilNs(firstNs + ns(at == StreamAt::Still ? kFrozenStillS : at == StreamAt::Playing ? kFrozenPlayingS
                                                                                              : kFrozenClosedS));
    const long long stoppedNs = nowNs();
    for (pid_t p : plan.stopPids)
        kill(p, SIGSTOP);
    if (at == StreamAt::Playing) {
        sleepUntilNs(stoppedNs + ns(kFrozenReleaseS));
        sendKey(dpy, XK_b, false);
    }
    // The computer-keyboard piano's B, M and full stop (C4, E4, G4), twice.
    const KeySym burstKeys[3] = {XK_b, XK_m, XK_period};
    long long lastBurstNs = stoppedNs;
    for (int k = 0; k < kFrozenBurstKeys; ++k) {
        sleepUntilNs(stoppedNs + ns(kFrozenBurstGapS * (k + 1)));
        lastBurstNs = sendKey(dpy, burstKeys[k % 3], true);
        sleepMs(kFrozenBurstHoldS * 1000);
        sendKey(dpy, burstKeys[k % 3], false);
    }
    sleepUntilNs(lastBurstNs + ns(kFrozenReturnS));
    for (pid_t p : plan.stopPids)
        kill(p, SIGCONT);
    const long long returnNs = nowNs();
    std::array<long long, kFrozenLaterKeys> laterNs{};
    for (int k = 0; k < kFrozenLaterKeys; ++k) {
        sleepUntilNs(returnNs + ns(kFrozenLaterS[k]));
        laterNs[size_t(k)] = sendKey(dpy, XK_b, true);
        sleepMs(kFrozenHoldS * 1000);
        sendKey(dpy, XK_b, false);
    }
    sleepUntilNs(returnNs + ns(kFrozenPlayS));
    const long long playNs = clickAt(dpy, shown.window, kPlayX, kPlayY);
    sleepMs(kFrozenPlayListenS * 1000);
    const bool died = !alive(pid);
    stop(pid);
    const Recording rec = recorder.stop();
    if (died)
        std::fprintf(stderr, "# the program ended by itself during the frozen server (%s)\n", label.c_str());
    describeRecording("the frozen server on " + sound.name + ", the stream " + streamAtName(at), rec, audio);
    if (rec.failed || rec.receivedNs.empty() || !rec.anchored())
        return result;
    result.ran = true;

    const auto listen = ns(kFrozenListenMs / 1000);
    const double note = loudestBetween(rec, firstNs, firstNs + listen);
    result.notePeak = note;
    const double floor = std::max(double(kLoud), kFrozenHeardShare * note);
    const auto dB = [](double v) { return v > 0 ? 20 * std::log10(v) : -INFINITY; };
    std::string keys;
    for (int k = 0; k < kFrozenLaterKeys; ++k) {
        const long long t = laterNs[size_t(k)];
        const double peak = loudestBetween(rec, t, t + listen), before = loudestBetween(rec, t - ns(0.05), t);
        const bool heard = peak >= floor && peak >= kFrozenRise * before;
        result.heard[size_t(k)] = heard;
        char text[128];
        std::snprintf(text, sizeof text, "%s%.0f s %.2f of a note (%.0f dBFS before)%s", k ? ", " : "",
                      kFrozenLaterS[k], note > 0 ? peak / note : NAN, dB(before), heard ? "" : " SILENT");
        keys += text;
    }
    const double burst = loudestBetween(rec, stoppedNs + ns(kFrozenBurstFromMs / 1000), laterNs[0]);
    result.burstRatio = note > 0 ? burst / note : NAN;
    const double play = loudestBetween(rec, playNs, playNs + ns(kFrozenPlayListenS));
    result.playHeard = play >= floor;
    std::fprintf(stderr, "# frozen server on %s, the stream %s when it stopped (run %d): one note %.3f (%.1f dBFS); "
                 "stopped %.2f s after it for %.2f s, %d keys meanwhile; from %.0f ms after the stop to the first "
                 "key after the return the loudest %.3f (%.2f of a note)\n",
                 sound.name.c_str(), streamAtName(at), run + 1, note, dB(note), double(stoppedNs - firstNs) / 1e9,
                 double(returnNs - stoppedNs) / 1e9, kFrozenBurstKeys, kFrozenBurstFromMs, burst,
                 result.burstRatio);
    std::fprintf(stderr, "#   keys after the return: %s; play clicked %.1f s after the return: %.2f of a note%s\n",
                 keys.c_str(), kFrozenPlayS, note > 0 ? play / note : NAN, result.playHeard ? "" : " SILENT");
    if (!plan.wavDir.empty()) {
        std::filesystem::create_directories(plan.wavDir);
        const std::string stem = plan.wavDir + "/" + label;
        saveWav(rec, stem + ".wav");
        saveChunks(stem, rec);
        std::ofstream list(stem + ".txt");
        auto in = [&](long long t) { return double(rec.frameAt(t)) / rec.rate; };
        list << "# seconds into the WAV (its sample clock): what happened\n"
             << in(firstNs) << " first key\n" << in(stoppedNs) << " server stopped\n"
             << in(returnNs) << " server went on\n";
        for (int k = 0; k < kFrozenLaterKeys; ++k)
            list << in(laterNs[size_t(k)]) << " key " << kFrozenLaterS[k] << " s after the return\n";
        list << in(playNs) << " play clicked\n";
    }
    return result;
}

// The frozen server's figures for one way the stream stood, over the runs.
struct FrozenFigures {
    int runs = 0;                 // the runs measured
    int pressed = 0, heard = 0;   // the keys after the return
    int firstHeard = 0, playHeard = 0;
    double burstRatio = NAN;      // the largest
    std::string pattern;          // per run, a digit per key after the return (1 heard, 0 not), '-' between runs
};

void addFrozen(FrozenFigures &f, const FrozenRun &r)
{
    if (!r.ran)
        return;
    ++f.runs;
    if (!f.pattern.empty())
        f.pattern += '-';
    for (bool h : r.heard) {
        ++f.pressed;
        f.heard += h;
        f.pattern += h ? '1' : '0';
    }
    f.firstHeard += r.heard[0];
    f.playHeard += r.playHeard;
    if (!std::isnan(r.burstRatio))
        f.burstRatio = std::isnan(f.burstRatio) ? r.burstRatio : std::max(f.burstRatio, r.burstRatio);
}


// ---- Keys in a frozen server's last second, ▶ after the output failed, quitting while it is stopped

// Each cycle: a key (E5) held kFrozenHoldS (in the playing case held on into the stop), the
// server stopped as the stream stands (kFrozenStillS, kFrozenPlayingS or kFrozenClosedS after the
// key), for each of kShortStopsS in turn; while it is stopped a short press (kShortPressS) at each
// of kShortBeforeReturnS before the return that falls inside the stop, G4, E4 and C4 in that order
// (the last is C4); the server let go on, E5 again kShortBackS after the return, and the next cycle
// kShortCycleGapS after it. Then two stops in a row (1 s, 0.3 s apart, a key in each), E5 after
// them; then ▶ after the output failed; then Ctrl+Q with the server stopped.
constexpr double kShortStopsS[] = {0.3, 0.6, 1.0, 1.5, 3.0};
constexpr double kShortBeforeReturnS[] = {0.9, 0.5, 0.1};
constexpr KeySym kShortKeys[] = {XK_period, XK_m, XK_b};   // G4, E4, C4
constexpr double kShortPitchHz[] = {392.00, 329.63, 261.63};
constexpr int kShortKeyCount = int(std::size(kShortKeys));
// E5: the cycle's own key and the key after the return; none of its harmonics near the stop's
// keys or the score's notes.
constexpr KeySym kShortOtherKey = XK_i;
constexpr double kShortOtherHz = 659.26;
constexpr double kShortPressS = 0.15, kShortBackS = 1.0, kShortCycleGapS = 1.0;
constexpr double kShortTwiceStopS = 1.0, kShortTwiceGapS = 0.3;
// A key pressed while the server was stopped is heard when the tone of its pitch (Hann window of
// kToneWindowMs, every kToneHopMs, from kShortListenFromMs before the return to the key after it,
// the last window ending at that key's press)
// comes to kFrozenHeardShare of what the same press gave alone at the start; its time is the
// first window's middle that did. None may be heard later than kShortHeardWithinMs after its press,
// none but the last of a stop at all, no two of a stop together (within kShortTogetherMs), and
// nothing from the return to the key after it louder than kShortOneNoteMost of one note (the
// loudest of the presses alone).
constexpr double kToneWindowMs = 150, kToneHopMs = 5, kShortListenFromMs = 50;
constexpr double kShortHeardWithinMs = 400, kShortTogetherMs = 100, kShortOneNoteMost = 1.25;
// ▶ after the output failed: the server stopped as the stream stands, C4 pressed kFailKeyS after
// the stop; once the program's log says the output failed (a move "-> failed"; waited for at most
// kFailWaitS) play is clicked, and the server let go on kFailReturnS after the click; listened to
// for kFailListenS. The score: kFailNotes eighth notes, each with three eighth rests after it, of
// pitches D4 up to C#5 by semitones but C5 (none the octave of another, none C4 or a harmonic of
// it but C5, which is left out).
constexpr double kFailKeyS = 0.3, kFailWaitS = 8.0, kFailReturnS = 1.0, kFailListenS = 16.0;
constexpr int kFailNotes = 12;
constexpr int kFailPitches[kFailNotes] = {62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 73, 74};
// Quitting: the server stopped kQuitAfterS after the last of the above, C4 pressed, Ctrl+Q
// kQuitKeyS later; the process waited for kQuitWaitS.
constexpr double kQuitAfterS = 1.0, kQuitKeyS = 0.3, kQuitWaitS = 5.0;

double pitchHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// Writes the score ▶ plays after the failure (see kFailPitches).
void writeFailScore(const std::string &path)
{
    static const char *const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const int steps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    std::ofstream line(path);
    for (int i = 0; i < 4 * kFailNotes; ++i) {
        const bool note = i % 4 == 0;
        const int pitch = note ? kFailPitches[i / 4] : 60;
        const int octave = pitch / 12 - 1, inOctave = pitch % 12;
        const bool sharp = names[inOctave][1] == '#';
        const std::string name =
            note ? std::string(1, names[inOctave][0]) + std::to_string(octave) + (sharp ? "#" : "") : "00";
        const int row = note ? 144 - 3 * ((octave - 4) * 7 + steps[inOctave]) : 144;
        // A black key is written on its white key's row (nline), raised by the sharp (sf).
        line << 128 + 32 * i << ',' << row << ",0," << pitch << ',' << pitch - (sharp ? 1 : 0) << ','
             << (sharp ? 1 : 0) << ',' << (sharp ? 1 : 0) << ",0," << (note ? '9' : '0') << ",8," << name << (note ? '9' : '0') << "8 ";
    }
    line << ";after failure;bench;0;0;7;0;0;\n";
}

// The magnitude of the tone at `hz` (both channels summed, Hann window of kToneWindowMs) in the
// window starting at frame `from`.
double toneAtFrame(const Recording &rec, size_t from, double hz)
{
    const size_t n = size_t(kToneWindowMs / 1000 * rec.rate), ch = size_t(rec.channels);
    if (from + n > rec.frames())
        return 0;
    double re = 0, im = 0, weights = 0;
    const double w = 2 * M_PI * hz / rec.rate;
    for (size_t i = 0; i < n; ++i) {
        double x = 0;
        for (size_t c = 0; c < ch; ++c)
            x += rec.samples[(from + i) * ch + c];
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        re += hann * x * std::cos(w * double(i));
        im -= hann * x * std::sin(w * double(i));
        weights += hann;
    }
    return 2 * std::hypot(re, im) / weights / double(ch);
}

struct ToneRise {
    double peak = 0;       // the largest over the windows
    long long atNs = -1;   // the middle of the first window that came to the floor (sample clock), -1 none
};

// The tone at `hz` in windows from `fromNs` to `toNs` (sample clock), and when it first came to `floor`.
ToneRise toneBetween(const Recording &rec, long long fromNs, long long toNs, double hz, double floor)
{
    ToneRise rise;
    if (!rec.anchored())
        return rise;
    const size_t hop = std::max<size_t>(1, size_t(kToneHopMs / 1000 * rec.rate));
    const size_t half = size_t(kToneWindowMs / 2000 * rec.rate);
    const size_t from = rec.frameAt(fromNs), to = rec.frameAt(toNs);
    for (size_t f = from; f < to; f += hop) {
        const double v = toneAtFrame(rec, f, hz);
        rise.peak = std::max(rise.peak, v);
        if (rise.atNs < 0 && floor > 0 && v >= floor)
            rise.atNs = rec.timeOf(std::min(f + half, rec.frames() - 1));
    }
    return rise;
}

struct ShortStop {
    long long stoppedNs = 0, returnNs = 0, backNs = 0;   // backNs 0: no key after this return
    std::vector<std::pair<int, long long>> keys;        // (index into kShortKeys, press)
};

// One way the stream stood: what the keys of the short stops did, ▶ after the failure, quitting.
struct ShortRun {
    bool ran = false;
    std::string pattern;            // per stop a digit per key (1 heard), '-' between stops
    int keys = 0, heard = 0;        // keys pressed during the stops, heard
    int lastHeard = 0, stops = 0;   // stops whose last key was heard, stops
    int earlierHeard = 0;           // keys heard that were not their stop's last
    int together = 0;               // stops with two keys heard together
    double lateMaxMs = NAN;         // the largest press-to-heard of a heard key
    double loudestRatio = NAN;      // the loudest from a return to the key after it, against one note
    int back = 0, backs = 0;        // keys after the returns heard
    int twiceBack = 0;              // after two stops in a row, the key heard (0/1)
    int failNotes = 0;              // ▶ after the failure: the score's notes heard
    bool failInOrder = false;       // their pitches in the score's order
    int failStopKeyHeard = 0;       // the stop's key heard
    double failSaidMs = NAN;        // stop to the log's "-> failed" (NAN: never said)
    double failSpacingMs = NAN;     // the largest difference of a note's distance from the last from the median
    double quitMs = NAN;            // Ctrl+Q to the process gone, the server stopped (NAN: not within kQuitWaitS)
};

// The time (steady clock, ns) of the first line of the program's log at or after `afterNs` that
// holds `text` ("%.1f ms <event>: <from> -> <to>..."), -1 when none.
long long loggedAfter(const std::string &logPath, const std::string &text, long long afterNs)
{
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos)
            continue;
        const auto ms = line.find(" ms ");
        if (ms == std::string::npos)
            continue;
        const auto start = line.find_last_of(' ', ms == 0 ? 0 : ms - 1);
        const double at = std::atof(line.c_str() + (start == std::string::npos ? 0 : start + 1)) * 1e6;
        if (at >= double(afterNs))
            return static_cast<long long>(at);
    }
    return -1;
}

// Sends Ctrl+Q.
long long sendQuit(Display *dpy)
{
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L), q = XKeysymToKeycode(dpy, XK_q);
    XTestFakeKeyEvent(dpy, control, True, CurrentTime);
    const long long at = nowNs();
    XTestFakeKeyEvent(dpy, q, True, CurrentTime);
    XTestFakeKeyEvent(dpy, q, False, CurrentTime);
    XTestFakeKeyEvent(dpy, control, False, CurrentTime);
    XFlush(dpy);
    return at;
}

ShortRun shortStopsRun(Display *dpy, const FrozenPlan &plan, StreamAt at, int run)
{
    ShortRun result;
    const SoundServer &sound = *plan.sound;
    const char *stood = at == StreamAt::Still ? "still" : at == StreamAt::Playing ? "playing" : "closed";
    const std::string label =
        std::string("short-") + stood + (sound.pipewire ? "-pw-" : "-") + std::to_string(run + 1);
    const std::string log = plan.logs + "/velkora-" + label + ".log";
    AudioFormat audio{};
    Recorder recorder;
    if (!sourceFormat(sound.server, "bench.monitor", audio)
        || !recorder.start(sound.server, "bench.monitor", audio, 150, chunkUsFor(sound)))
        return result;
    std::remove(plan.soundJson.c_str());
    XSync(dpy, True);
    const pid_t pid = spawn({plan.path, plan.failScore},
                            withVariable(plan.env, "QT_LOGGING_RULES=velkora.sound.output.debug=true"), log);
    const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show for the short stops on %s\n", sound.name.c_str());
        recorder.stop();
        stop(pid);
        return result;
    }
    giveKeyboard(dpy, shown.window);
    sleepMs(2000);
    const auto ns = [](double s) { return static_cast<long long>(s * 1e9); };
    const auto press = [&](KeySym key, double holdS) {
        const long long t = sendKey(dpy, key, true);
        sleepMs(holdS * 1000);
        sendKey(dpy, key, false);
        return t;
    };
    const auto serverStop = [&] {
        const long long t = nowNs();
        for (pid_t p : plan.stopPids)
            kill(p, SIGSTOP);
        return t;
    };
    const auto serverGo = [&] {
        for (pid_t p : plan.stopPids)
            kill(p, SIGCONT);
        return nowNs();
    };
    // The presses alone: one note of each pitch.
    std::array<long long, kShortKeyCount + 1> aloneNs{};
    for (int k = 0; k <= kShortKeyCount; ++k) {
        aloneNs[size_t(k)] = press(k < kShortKeyCount ? kShortKeys[k] : kShortOtherKey, kShortPressS);
        sleepMs(1500 - kShortPressS * 1000);
    }
    // The stream stood as `at` says, from a key of E5 pressed now; the stop: its time.
    const auto stopAsStood = [&](double firstKeyAfterS) {
        const long long keyNs = sendKey(dpy, kShortOtherKey, true);
        if (at != StreamAt::Playing) {
            sleepUntilNs(keyNs + ns(kFrozenHoldS));
            sendKey(dpy, kShortOtherKey, false);
        }
        sleepUntilNs(keyNs + ns(at == StreamAt::Still ? kFrozenStillS : at == StreamAt::Playing ? kFrozenPlayingS
                                                                                                : kFrozenClosedS));
        const long long stoppedNs = serverStop();
        if (at == StreamAt::Playing) {
            sleepUntilNs(stoppedNs + ns(std::min(kFrozenReleaseS, firstKeyAfterS / 2)));
            sendKey(dpy, kShortOtherKey, false);
        }
        return stoppedNs;
    };
    // The stops' keys: at each of kShortBeforeReturnS before the return inside the stop.
    // (A press's release may fall after the return: the return keeps its time.)
    const auto keysInStop = [&](ShortStop &s, double stopS, const std::vector<int> &which) {
        struct Step {
            double atS;
            int key;      // -1: the return
            bool down;
        };
        std::vector<Step> steps{{stopS, -1, false}};
        for (int k : which) {
            steps.push_back({stopS - kShortBeforeReturnS[k], k, true});
            steps.push_back({stopS - kShortBeforeReturnS[k] + kShortPressS, k, false});
        }
        std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.atS < b.atS; });
        for (const Step &step : steps) {
            sleepUntilNs(s.stoppedNs + ns(step.atS));
            if (step.key < 0)
                s.returnNs = serverGo();
            else if (step.down)
                s.keys.emplace_back(step.key, sendKey(dpy, kShortKeys[step.key], true));
            else
                sendKey(dpy, kShortKeys[step.key], false);
        }
    };
    const auto inStop = [](double stopS) {
        std::vector<int> which;
        for (int k = 0; k < kShortKeyCount; ++k)
            if (kShortBeforeReturnS[k] < stopS - 0.05)
                which.push_back(k);
        return which;
    };
    std::vector<ShortStop> stops;
    for (double stopS : kShortStopsS) {
        const std::vector<int> which = inStop(stopS);
        ShortStop s;
        s.stoppedNs = stopAsStood(stopS - kShortBeforeReturnS[which.front()]);
        keysInStop(s, stopS, which);
        sleepUntilNs(s.returnNs + ns(kShortBackS));
        s.backNs = press(kShortOtherKey, kShortPressS);
        sleepUntilNs(s.backNs + ns(kShortCycleGapS));
        stops.push_back(s);
    }
    // Two stops in a row: E4 in the first, C4 in the second.
    {
        ShortStop first, second;
        first.stoppedNs = stopAsStood(kShortTwiceStopS - kShortBeforeReturnS[1]);
        keysInStop(first, kShortTwiceStopS, {1});
        sleepUntilNs(first.returnNs + ns(kShortTwiceGapS));
        second.stoppedNs = serverStop();
        keysInStop(second, kShortTwiceStopS, {2});
        sleepUntilNs(second.returnNs + ns(kShortBackS));
        second.backNs = press(kShortOtherKey, kShortPressS);
        sleepUntilNs(second.backNs + ns(kShortCycleGapS));
        stops.push_back(first);
        stops.push_back(second);
    }
    // ▶ after the failure.
    const long long failStopNs = stopAsStood(kFailKeyS);
    sleepUntilNs(failStopNs + ns(kFailKeyS));
    const long long failKeyNs = press(kShortKeys[2], kShortPressS);
    long long saidNs = -1;
    for (const long long until = failStopNs + ns(kFailWaitS); saidNs < 0 && nowNs() < until;) {
        sleepMs(50);
        saidNs = loggedAfter(log, "-> failed", failStopNs);
    }
    sleepMs(100);
    const long long playNs = clickAt(dpy, shown.window, kPlayX, kPlayY);
    sleepUntilNs(playNs + ns(kFailReturnS));
    const long long failReturnNs = serverGo();
    sleepUntilNs(failReturnNs + ns(kFailListenS));
    // Quitting with the server stopped.
    sleepMs(kQuitAfterS * 1000);
    serverStop();
    sleepMs(100);
    press(kShortKeys[2], kShortPressS);
    sleepMs(kQuitKeyS * 1000);
    const long long quitNs = sendQuit(dpy);
    bool quit = false;
    for (const long long until = quitNs + ns(kQuitWaitS); nowNs() < until;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            quit = true;
            result.quitMs = double(nowNs() - quitNs) / 1e6;
            forget(pid);
            break;
        }
        sleepMs(1);
    }
    serverGo();
    if (!quit) {
        std::fprintf(stderr, "# the program did not end within %.0f s of Ctrl+Q with the server stopped (%s)\n",
                     kQuitWaitS, label.c_str());
        stop(pid);
    }
    sleepMs(300);
    const Recording rec = recorder.stop();
    describeRecording("the short stops on " + sound.name + ", the stream " + streamAtName(at), rec, audio);
    if (rec.failed || rec.receivedNs.empty() || !rec.anchored())
        return result;
    result.ran = true;

    // One note of each pitch, and the loudest of them.
    const auto listen = ns(kFrozenListenMs / 1000);
    std::array<double, kShortKeyCount> toneAlone{};
    double oneNote = 0;
    for (int k = 0; k <= kShortKeyCount; ++k) {
        const long long t = aloneNs[size_t(k)];
        oneNote = std::max(oneNote, double(loudestBetween(rec, t, t + listen)));
        if (k < kShortKeyCount)
            toneAlone[size_t(k)] = toneBetween(rec, t, t + listen, kShortPitchHz[k], 0).peak;
    }
    const double otherAlone = toneBetween(rec, aloneNs[kShortKeyCount], aloneNs[kShortKeyCount] + listen,
                                          kShortOtherHz, 0).peak;
    std::string details;
    for (size_t i = 0; i < stops.size(); ++i) {
        const ShortStop &s = stops[i];
        const long long untilNs = s.backNs ? s.backNs : (i + 1 < stops.size() ? stops[i + 1].stoppedNs : s.returnNs + ns(1));
        std::vector<long long> heardAt;
        if (!result.pattern.empty())
            result.pattern += '-';
        char text[160];
        std::snprintf(text, sizeof text, "%s%.1f s stop:", i ? "; " : "", double(s.returnNs - s.stoppedNs) / 1e9);
        details += text;
        for (size_t j = 0; j < s.keys.size(); ++j) {
            const auto [k, pressNs] = s.keys[j];
            const ToneRise rise = toneBetween(rec, s.returnNs - ns(kShortListenFromMs / 1000),
                                              untilNs - ns(kToneWindowMs / 1000), kShortPitchHz[k],
                                              kFrozenHeardShare * toneAlone[size_t(k)]);
            const bool heard = rise.atNs >= 0;
            ++result.keys;
            result.pattern += heard ? '1' : '0';
            const double afterMs = heard ? double(rise.atNs - pressNs) / 1e6 : NAN;
            if (heard) {
                ++result.heard;
                heardAt.push_back(rise.atNs);
                if (j + 1 < s.keys.size())
                    ++result.earlierHeard;
                result.lateMaxMs = std::isnan(result.lateMaxMs) ? afterMs : std::max(result.lateMaxMs, afterMs);
            }
            std::snprintf(text, sizeof text, " key %.1f s before the return %.2f of its note alone",
                          double(s.returnNs - pressNs) / 1e9,
                          toneAlone[size_t(k)] > 0 ? rise.peak / toneAlone[size_t(k)] : NAN);
            details += text;
            if (heard) {
                std::snprintf(text, sizeof text, " (heard %.0f ms after its press)", afterMs);
                details += text;
            }
        }
        ++result.stops;
        result.lastHeard += !heardAt.empty() && result.pattern.back() == '1';
        std::sort(heardAt.begin(), heardAt.end());
        for (size_t j = 1; j < heardAt.size(); ++j)
            if (double(heardAt[j] - heardAt[j - 1]) / 1e6 <= kShortTogetherMs) {
                ++result.together;
                break;
            }
        const double loud = loudestBetween(rec, s.returnNs, untilNs);
        const double ratio = oneNote > 0 ? loud / oneNote : NAN;
        if (!std::isnan(ratio))
            result.loudestRatio = std::isnan(result.loudestRatio) ? ratio : std::max(result.loudestRatio, ratio);
        std::snprintf(text, sizeof text, ", the loudest after the return %.2f of a note", ratio);
        details += text;
        if (s.backNs) {
            const ToneRise after = toneBetween(rec, s.backNs, s.backNs + listen, kShortOtherHz,
                                               kFrozenHeardShare * otherAlone);
            const double before = toneBetween(rec, s.backNs - ns(kToneWindowMs / 1000 + 0.05),
                                              s.backNs - ns(kToneWindowMs / 1000), kShortOtherHz, 0).peak;
            const bool heard = after.atNs >= 0 && after.peak >= kFrozenRise * before;
            ++result.backs;
            result.back += heard;
            if (i + 1 == stops.size())
                result.twiceBack = heard;
            std::snprintf(text, sizeof text, ", E5 %.0f s after it %s", kShortBackS, heard ? "heard" : "SILENT");
            details += text;
        }
    }
    std::fprintf(stderr, "# short stops on %s, the stream %s (run %d): one note %.3f; %s\n", sound.name.c_str(),
                 streamAtName(at), run + 1, oneNote, details.c_str());

    // ▶ after the failure: the onsets from the return on (a rise to a quarter of one note, twice
    // the loudest of the 100 ms to 50 ms before it, 150 ms after the last), each named by the loudest of the candidates'
    // tones in the window from 20 ms after it.
    result.failSaidMs = saidNs >= 0 ? double(saidNs - failStopNs) / 1e6 : NAN;
    const long long listenFrom = failReturnNs - ns(kShortListenFromMs / 1000), listenTo = failReturnNs + ns(kFailListenS);
    const ToneRise stopKey = toneBetween(rec, listenFrom, listenTo, kShortPitchHz[2],
                                         kFrozenHeardShare * toneAlone[2]);
    result.failStopKeyHeard = stopKey.atNs >= 0;
    std::vector<long long> onsets;
    std::vector<size_t> onsetFrames;
    {
        const size_t ch = size_t(rec.channels), hop = size_t(0.005 * rec.rate);
        const size_t from = rec.frameAt(listenFrom), to = rec.frameAt(listenTo);
        const double floor = std::max(double(kLoud), kFrozenHeardShare * oneNote);
        std::vector<float> hops;   // the loudest of each 5 ms
        for (size_t f = from; f + hop <= to; f += hop) {
            float peak = 0;
            for (size_t i = f * ch; i < (f + hop) * ch; ++i)
                peak = std::max(peak, std::fabs(rec.samples[i]));
            hops.push_back(peak);
        }
        long long last = -1;
        // A note's attack takes some 40 ms: its rise is told against the 50 ms before that.
        for (size_t h = 20; h < hops.size(); ++h) {
            float before = 0;
            for (size_t b = h - 20; b < h - 10; ++b)
                before = std::max(before, hops[b]);
            const long long t = rec.timeOf(from + h * hop);
            if (hops[h] >= floor && hops[h] >= kFrozenRise * before && (last < 0 || t - last > ns(0.15))) {
                onsets.push_back(t);
                onsetFrames.push_back(from + h * hop);
                last = t;
            }
        }
    }
    std::string named;
    std::vector<int> sequence;
    for (long long t : onsets) {
        int best = -1;
        double bestTone = 0;
        for (int n = 0; n <= kFailNotes; ++n) {
            const double hz = n < kFailNotes ? pitchHz(kFailPitches[n]) : kShortPitchHz[2];
            const double v = toneAtFrame(rec, rec.frameAt(t + ns(0.02)), hz);
            if (v > bestTone) {
                bestTone = v;
                best = n;
            }
        }
        sequence.push_back(best);
        char at[48];
        std::snprintf(at, sizeof at, "@%.2f", double(rec.frameAt(t)) / rec.rate);
        named += (named.empty() ? "" : " ") + (best == kFailNotes ? std::string("C4(key)") : std::to_string(best + 1)) + at;
    }
    std::vector<bool> found(kFailNotes);
    for (int n : sequence)
        if (n >= 0 && n < kFailNotes)
            found[size_t(n)] = true;
    result.failNotes = int(std::count(found.begin(), found.end(), true));
    result.failInOrder = sequence.size() == size_t(kFailNotes);
    for (size_t n = 0; result.failInOrder && n < sequence.size(); ++n)
        result.failInOrder = sequence[n] == int(n);
    if (onsets.size() > 2) {
        // By the recording's own frames: after the return they come without a break.
        std::vector<double> gaps;
        for (size_t n = 1; n < onsets.size(); ++n)
            gaps.push_back(double(onsetFrames[n] - onsetFrames[n - 1]) * 1000.0 / rec.rate);
        const double mid = median(gaps);
        result.failSpacingMs = 0;
        for (double g : gaps)
            result.failSpacingMs = std::max(result.failSpacingMs, std::fabs(g - mid));
    }
    std::fprintf(stderr, "#   play after the failure: the log said it failed %.0f ms after the stop; the first onset "
                 "%.0f ms after the return, %zu onsets, the notes (@ s into the recording) %s; the stop's key %s (%.2f of its note); "
                 "spacing off by %.0f ms at most; Ctrl+Q with the server stopped: %.0f ms\n",
                 result.failSaidMs, onsets.empty() ? NAN : double(onsets.front() - failReturnNs) / 1e6,
                 onsets.size(), named.c_str(), result.failStopKeyHeard ? "HEARD" : "not heard",
                 toneAlone[2] > 0 ? stopKey.peak / toneAlone[2] : NAN, result.failSpacingMs, result.quitMs);
    if (!plan.wavDir.empty()) {
        std::filesystem::create_directories(plan.wavDir);
        const std::string stem = plan.wavDir + "/" + label;
        saveWav(rec, stem + ".wav");
        std::ofstream list(stem + ".txt");
        auto in = [&](long long t) { return double(rec.frameAt(t)) / rec.rate; };
        list << "# seconds into the WAV (its sample clock): what happened\n";
        for (const ShortStop &s : stops) {
            list << in(s.stoppedNs) << " server stopped\n";
            for (const auto &[k, t] : s.keys)
                list << in(t) << " key " << kShortPitchHz[k] << " Hz\n";
            list << in(s.returnNs) << " server went on\n";
            if (s.backNs)
                list << in(s.backNs) << " E5\n";
        }
        list << in(failStopNs) << " server stopped\n" << in(failKeyNs) << " C4\n" << in(playNs) << " play clicked\n"
             << in(failReturnNs) << " server went on\n";
    }
    (void)failKeyNs;
    return result;
}

// The figures of the short stops for one way the stream stood, over the runs.
struct ShortFigures {
    int runs = 0;
    ShortRun sum;          // counts summed, largest kept
    int failInOrder = 0;
    double quitMaxMs = NAN;
    std::vector<double> failSaidMs;   // the runs whose log said it
};

void addShort(ShortFigures &f, const ShortRun &r)
{
    if (!r.ran)
        return;
    const auto most = [](double &into, double v) {
        if (!std::isnan(v))
            into = std::isnan(into) ? v : std::max(into, v);
    };
    ++f.runs;
    ShortRun &s = f.sum;
    s.pattern += (s.pattern.empty() ? "" : "/") + r.pattern;
    s.keys += r.keys;
    s.heard += r.heard;
    s.lastHeard += r.lastHeard;
    s.stops += r.stops;
    s.earlierHeard += r.earlierHeard;
    s.together += r.together;
    most(s.lateMaxMs, r.lateMaxMs);
    most(s.loudestRatio, r.loudestRatio);
    s.back += r.back;
    s.backs += r.backs;
    s.twiceBack += r.twiceBack;
    s.failNotes += r.failNotes;
    f.failInOrder += r.failInOrder;
    s.failStopKeyHeard += r.failStopKeyHeard;
    most(s.failSpacingMs, r.failSpacingMs);
    if (!std::isnan(r.failSaidMs))
        f.failSaidMs.push_back(r.failSaidMs);
    // A quit that did not come within the wait counts as the wait.
    most(f.quitMaxMs, std::isnan(r.quitMs) ? kQuitWaitS * 1000 : r.quitMs);
}


// ---- How long the program's output takes to go on and to open anew, from real keys

// `tries` keys (C4, a short press) each once the output has stood still (its log's "-> standing")
// and kWakeStandingRestS passed, then `tries` each once it has closed ("-> closed") and
// kWakeClosedRestS passed; from the log's times (the steady clock): "demand: standing -> going on"
// to the "went on" after it, and "demand: closed -> opening" to the "opened" after it.
// The output closes after 5 s of silence, or 60 s where it was slow to open (PipeWire, a busy
// machine): a close is waited for kWakeCloseWaitS, and the closed tries end once kWakeClosedS
// have passed.
constexpr double kWakeStandingRestS = 0.5, kWakeClosedRestS = 1.0, kWakeWaitS = 12.0, kWakeCloseWaitS = 70.0,
                 kWakeClosedS = 200.0;

struct WakeFigures {
    std::vector<double> goOnMs, openMs;
    int goOnOther = 0, openOther = 0;   // demands that ended otherwise (gone, unanswered, failed)
};

WakeFigures wakeTimes(Display *dpy, const FrozenPlan &plan, int tries)
{
    WakeFigures figures;
    const SoundServer &sound = *plan.sound;
    const std::string log = plan.logs + "/velkora-wake" + (sound.pipewire ? "-pw" : "") + ".log";
    std::remove(plan.soundJson.c_str());
    XSync(dpy, True);
    const pid_t pid = spawn({plan.path, plan.score},
                            withVariable(plan.env, "QT_LOGGING_RULES=velkora.sound.output.debug=true"), log);
    const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show for the output's times on %s\n", sound.name.c_str());
        stop(pid);
        return figures;
    }
    giveKeyboard(dpy, shown.window);
    sleepMs(2000);
    const long long firstNs = nowNs();
    long long keyNs = firstNs;
    const auto key = [&] {
        keyNs = sendKey(dpy, XK_b, true);
        sleepMs(kShortPressS * 1000);
        sendKey(dpy, XK_b, false);
    };
    const auto waitLogged = [&](const char *text, double waitS) {
        for (const long long until = keyNs + static_cast<long long>(waitS * 1e9); nowNs() < until;) {
            if (loggedAfter(log, text, keyNs) >= 0)
                return true;
            sleepMs(20);
        }
        std::fprintf(stderr, "# the output's log did not say \"%s\" within %.0f s of a key\n", text, waitS);
        return false;
    };
    for (int i = 0; i < tries; ++i) {
        key();
        waitLogged("-> standing", kWakeWaitS);
        sleepMs(kWakeStandingRestS * 1000);
    }
    const long long closedUntil = nowNs() + static_cast<long long>(kWakeClosedS * 1e9);
    for (int i = 0; i < tries && nowNs() < closedUntil; ++i) {
        if (!waitLogged("-> closed", kWakeCloseWaitS))
            break;
        sleepMs(kWakeClosedRestS * 1000);
        key();
    }
    waitLogged("-> standing", kWakeWaitS);
    sleepMs(500);
    stop(pid);
    // The moves, in order, from the first key on.
    std::ifstream in(log);
    std::string pending;   // "going on" or "opening" after a demand
    double pendingMs = 0;
    for (std::string line; std::getline(in, line);) {
        const auto ms = line.find(" ms ");
        if (ms == std::string::npos || line.find(" -> ") == std::string::npos)
            continue;
        const auto start = line.find_last_of(' ', ms - 1);
        const double at = std::atof(line.c_str() + (start == std::string::npos ? 0 : start + 1));
        if (at * 1e6 < double(firstNs))
            continue;
        if (line.find("demand: standing -> going on") != std::string::npos) {
            pending = "going on";
            pendingMs = at;
        } else if (line.find("demand: closed -> opening") != std::string::npos) {
            pending = "opening";
            pendingMs = at;
        } else if (!pending.empty() && line.find(": " + pending + " -> ") != std::string::npos) {
            const bool went = pending == "going on" ? line.find("went on: going on -> playing") != std::string::npos
                                                    : line.find("opened: opening -> playing") != std::string::npos;
            if (went)
                (pending == "going on" ? figures.goOnMs : figures.openMs).push_back(at - pendingMs);
            else
                ++(pending == "going on" ? figures.goOnOther : figures.openOther);
            if (!went)
                std::fprintf(stderr, "# the output did not come on: %s\n", line.c_str());
            pending.clear();
        }
    }
    const auto list = [](const std::vector<double> &v) {
        std::string s;
        for (double ms : v)
            s += (s.empty() ? "" : " ") + std::to_string(int(std::lround(ms)));
        return s;
    };
    std::fprintf(stderr, "# the output's times on %s: went on after %s ms; opened anew after %s ms; %d and %d "
                 "came on otherwise\n", sound.name.c_str(), list(figures.goOnMs).c_str(),
                 list(figures.openMs).c_str(), figures.goOnOther, figures.openOther);
    return figures;
}


// ---- A menu opened just after play was clicked, with the server stopped and running

// The File menu's title ("ファイル") in the window's menu bar.
constexpr int kFileMenuX = 36, kFileMenuY = 12;
// Play is clicked this long before the menu.
constexpr double kMenuAfterPlayMs = 100;
// The menu is waited for this long with the server stopped; then the server goes on, and the
// menu is waited for as long again.
constexpr double kMenuWaitMs = 6000;

// Waits for the MapNotify of a new override-redirect window of `pid` (a window that names no
// process is taken too) whose top-left corner lies under the File menu's title: the menu's
// pop-up, not a tool tip elsewhere. The time the event was read; NAN when none came.
double waitPopup(Display *dpy, pid_t pid, double timeoutMs)
{
    const int fd = ConnectionNumber(dpy);
    for (const double until = nowMs() + timeoutMs; nowMs() < until;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            const double at = nowMs();
            if (e.type != MapNotify || !e.xmap.override_redirect)
                continue;
            const pid_t owner = windowPid(dpy, e.xmap.window);
            if (owner != 0 && owner != pid)
                continue;
            XWindowAttributes wa{};
            if (!XGetWindowAttributes(dpy, e.xmap.window, &wa))
                continue;
            if (wa.x < 200 && wa.y >= 12 && wa.y < 80)
                return at;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);
    }
    return NAN;
}

struct MenuFigures {
    std::vector<double> stoppedMs, runningMs;   // click on the menu to its pop-up mapped
};

// `tries` times each, alternately with the server stopped and running: starts the program on
// the plan's score, plays a key (the output opens), waits 3 s (it stands still), stops the server
// (or not), clicks play, clicks the File menu kMenuAfterPlayMs later, and takes the time from that
// click to the MapNotify of the menu's pop-up; then lets the server go on and ends the program.
// Each try starts the program afresh: the first play of a session does work that later ones do
// not (a user meets it once a session).
MenuFigures menuAfterPlay(Display *dpy, const FrozenPlan &plan, int tries)
{
    MenuFigures figures;
    const SoundServer &sound = *plan.sound;
    for (int i = 0; i < 2 * tries; ++i) {
        const bool stopped = i % 2 == 0;
        std::remove(plan.soundJson.c_str());
        XSync(dpy, True);
        const pid_t pid = spawn({plan.path, plan.score}, plan.env, plan.logs + "/velkora-menu.log");
        const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
        if (!shown.window) {
            std::fprintf(stderr, "# the program's window did not show for the menu after play\n");
            stop(pid);
            continue;
        }
        giveKeyboard(dpy, shown.window);
        sleepMs(2000);   // the panels are revealed 1.5 s after the window opens
        sendKey(dpy, XK_b, true);
        sleepMs(kFrozenHoldS * 1000);
        sendKey(dpy, XK_b, false);
        sleepMs((kFrozenStillS - kFrozenHoldS) * 1000);
        if (stopped)
            for (pid_t p : plan.stopPids)
                kill(p, SIGSTOP);
        sleepMs(50);
        XSync(dpy, True);   // drop earlier events
        const long long playNs = clickAt(dpy, shown.window, kPlayX, kPlayY);
        sleepUntilNs(playNs + static_cast<long long>(kMenuAfterPlayMs * 1e6));
        const long long menuNs = clickAt(dpy, shown.window, kFileMenuX, kFileMenuY);
        double mapped = waitPopup(dpy, pid, kMenuWaitMs);
        bool afterReturn = false;
        if (stopped) {
            for (pid_t p : plan.stopPids)
                kill(p, SIGCONT);
            if (std::isnan(mapped)) {
                mapped = waitPopup(dpy, pid, kMenuWaitMs);
                afterReturn = !std::isnan(mapped);
            }
        }
        const double ms = mapped - double(menuNs) / 1e6;
        (stopped ? figures.stoppedMs : figures.runningMs).push_back(ms);
        std::fprintf(stderr, "#   menu after play on %s, the server %s: the pop-up mapped %.1f ms after the click on "
                     "the menu%s\n", sound.name.c_str(), stopped ? "stopped" : "running", ms,
                     afterReturn ? " (only once the server went on)" : "");
        sleepMs(500);
        if (!alive(pid))
            std::fprintf(stderr, "# the program ended by itself during the menu after play\n");
        stop(pid);
        sleepMs(300);
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 5;
    const double restS = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 15.0;
    double idleS = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 30.0;
    const int notes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    int heldRuns = argc > 5 ? std::max(0, std::atoi(argv[5])) : 3;
    double litS = argc > 6 ? std::max(0.0, std::atof(argv[6])) : 12.0;
    bool clicks = argc > 7 ? std::atoi(argv[7]) != 0 : true;
    int frozenRuns = argc > 8 ? std::max(0, std::atoi(argv[8])) : 1;
    int menuTries = argc > 9 ? std::max(0, std::atoi(argv[9])) : 3;
    int wakeTries = argc > 10 ? std::max(0, std::atoi(argv[10])) : 10;
    // VELKORA_BENCH_STAGES names the parts to run (startup, idle, lit, held, clicks, frozen,
    // menu; separated by commas or spaces): the others are left out, as their argument 0 would.
    if (const char *stagesEnv = std::getenv("VELKORA_BENCH_STAGES")) {
        std::string names(stagesEnv);
        std::replace(names.begin(), names.end(), ',', ' ');
        std::istringstream words(names);
        const std::vector<std::string> known = {"startup", "idle", "lit", "held", "clicks", "frozen", "menu", "wake"};
        std::vector<std::string> chosen;
        for (std::string w; words >> w;) {
            if (std::find(known.begin(), known.end(), w) == known.end()) {
                std::fprintf(stderr, "# VELKORA_BENCH_STAGES: no stage %s (startup, idle, lit, held, clicks, frozen, "
                             "menu, wake)\n", w.c_str());
                return 1;
            }
            chosen.push_back(w);
        }
        const auto has = [&](const char *name) { return std::find(chosen.begin(), chosen.end(), name) != chosen.end(); };
        runs = has("startup") ? runs : 0;
        idleS = has("idle") ? idleS : 0;
        litS = has("lit") ? litS : 0;
        heldRuns = has("held") ? heldRuns : 0;
        clicks = has("clicks") && clicks;
        frozenRuns = has("frozen") ? frozenRuns : 0;
        menuTries = has("menu") ? menuTries : 0;
        wakeTries = has("wake") ? wakeTries : 0;
    }

    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, onSignal);
    signal(SIGPIPE, SIG_IGN);

    const std::string bin = exeDir();
    const char *programEnv = std::getenv("VELKORA_BENCH_PROGRAM");   // another build to measure
    const std::string program = programEnv ? programEnv : bin + "/velkora";
    const std::string tap = bin + "/libbench_desktop_tap.so";
    const char *vmpkEnv = std::getenv("VELKORA_BENCH_VMPK");
    const std::string vmpk = vmpkEnv ? vmpkEnv : findOnPath("vmpk");
    for (const auto &[what, path] : {std::pair{"program", program}, {"tap", tap}}) {
        if (!exists(path)) {
            std::fprintf(stderr, "# the %s is missing: %s\n", what, path.c_str());
            return 1;
        }
    }
    if (vmpk.empty())
        std::fprintf(stderr, "# vmpk is not installed (scripts/install-deps.sh bench); its time is not measured\n");
    if (findOnPath("Xvfb").empty() || findOnPath("pulseaudio").empty()) {
        std::fprintf(stderr, "# Xvfb and pulseaudio are needed (scripts/install-deps.sh bench)\n");
        return 1;
    }

    // The private folder: HOME, the runtime folder with the sound server's socket, logs.
    // In TMPDIR where it is set (a folder of one's own, where /tmp is swept by others).
    const char *tmpEnv = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpEnv && *tmpEnv ? tmpEnv : "/tmp") + "/velkora-desktop-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    const std::string home = root + "/home", runtime = root + "/run", logs = root + "/log";
    for (const auto &d : {home, runtime, logs, home + "/.config"})
        mkdir(d.c_str(), 0700);
    const std::string clientConf = root + "/client.conf";
    std::ofstream(clientConf) << "autospawn = no\n";
    const std::string tapFile = root + "/sound-starts";

    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + home + "/.config", "LANG=C.UTF-8", "PULSE_CLIENTCONFIG=" + clientConf,
        // No session bus: nothing may start one for us (and outlive the run).
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus",
    };
    // The bench's own connections to the sound server (the recorder, its questions) read the
    // private client configuration and cookie, never the user's (nor create them).
    setenv("PULSE_CLIENTCONFIG", clientConf.c_str(), 1);
    setenv("PULSE_COOKIE", (home + "/.config/pulse/cookie").c_str(), 1);

    int status = 0;
    XServer x = startXvfb(env, logs + "/xvfb.log");
    if (x.number < 0) {
        std::fprintf(stderr, "# Xvfb did not start (see %s/xvfb.log)\n", logs.c_str());
        killAllNow();
        return 1;
    }
    // The sound server: no configuration script, one null sink, the native protocol's socket.
    // It is not told the display (it would look for a session bus there). The sink mixes in
    // 32-bit float, so that what it plays can be recorded from its monitor as it was mixed, where
    // exact silence is exact zeros (16-bit would round a quiet tail to zero too); and at 48 kHz,
    // the program's rate, where it stays: the server's default rate and its alternate (48 kHz)
    // are then the same, so a stream never switches the sink to another rate, whatever ran
    // before it (the first stream on an idle sink of 44.1 kHz did that, to 48 kHz).
    const pid_t pulse = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--system=no", "--log-target=stderr", "-L",
                               "module-null-sink sink_name=bench format=float32le rate=48000 channels=2", "-L",
                               "module-null-sink sink_name=sine format=float32le rate=48000 channels=2", "-L",
                               "module-native-protocol-unix"},
                              env, logs + "/pulseaudio.log");
    env.push_back("DISPLAY=:" + std::to_string(x.number));
    const std::string socket = runtime + "/pulse/native";
    for (double until = nowMs() + 10000; nowMs() < until && !exists(socket);)
        sleepMs(20);
    Display *dpy = XOpenDisplay((":" + std::to_string(x.number)).c_str());
    if (!alive(pulse) || !exists(socket) || !dpy || !setDefaultSink("unix:" + socket, kSinks[0])) {
        std::fprintf(stderr, "# the sound server or the X display did not come up (logs in %s)\n", logs.c_str());
        killAllNow();
        return 1;
    }
    std::fprintf(stderr, "# Xvfb :%d, PulseAudio pid %d, null sink, runtime %s\n", x.number, int(pulse),
                 runtime.c_str());
    XSetErrorHandler(onXError);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);

    // The program's environment: the private one, and whatever VELKORA_BENCH_PROGRAM_ENV adds
    // (NAME=value pairs, such as the sound server's client settings to try).
    std::vector<std::string> velkoraEnv = env;
    if (const char *extra = std::getenv("VELKORA_BENCH_PROGRAM_ENV")) {
        std::istringstream pairs(extra);
        for (std::string pair; pairs >> pair;) {
            const auto eq = pair.find('=');
            if (eq == 0 || eq == std::string::npos) {
                std::fprintf(stderr, "# VELKORA_BENCH_PROGRAM_ENV: not NAME=value: %s\n", pair.c_str());
                killAllNow();
                return 1;
            }
            velkoraEnv = withVariable(velkoraEnv, pair);
            std::fprintf(stderr, "# the program runs with %s\n", pair.c_str());
        }
    }

    // ---- Window times, interleaved, after one start of each that is not counted
    const char *framesEnv = std::getenv("VELKORA_BENCH_FRAMES");
    const std::string framesDir = framesEnv ? framesEnv : "";
    if (!framesDir.empty())
        std::filesystem::create_directories(framesDir);
    struct Start {
        double splash = NAN, mapped = NAN, frame = NAN;   // ms from just before the spawn
    };
    auto timeStart = [&](const std::string &path, const std::vector<std::string> &environment,
                         const std::string &name, int run) {
        XSync(dpy, True);   // drop earlier events
        const double t0 = nowMs();
        const pid_t pid = spawn({path}, environment, logs + "/" + name + ".log");
        if (pid < 0)
            return Start{};
        const Shown shown = waitMapped(dpy, pid, 15000);
        Start s{shown.splash - t0, shown.mapped - t0, NAN};
        if (shown.window) {
            const std::string stem = framesDir.empty() || run < 0
                ? std::string()
                : framesDir + "/" + name + "-" + std::to_string(run + 1);
            const FirstFrame f = waitFirstFrame(dpy, shown, 15000, stem.empty() ? stem : stem + "-pictures.txt");
            s.frame = f.at - t0;
            if (!std::isnan(s.splash))
                std::fprintf(stderr, "#   %s: splash screen mapped %.1f ms\n", name.c_str(), s.splash);
            std::fprintf(stderr, "#   %s: window %dx%d mapped %.1f ms, first full frame %.1f ms (picture %d it "
                         "showed; a read took %.1f ms)\n",
                         name.c_str(), shown.width, shown.height, s.mapped, s.frame, f.before + 1, f.readMs);
            if (!stem.empty() && !f.frame.rgb.empty()) {
                savePng(f.frame, stem + "-frame.png");
                if (!f.previous.rgb.empty())
                    savePng(f.previous, stem + "-before.png");
            }
        }
        stop(pid);
        sleepMs(300);
        return s;
    };
    std::vector<Start> ours, theirs;
    for (int i = runs > 0 ? -1 : 0; i < runs; ++i) {
        std::fprintf(stderr, "# start %s:\n", i < 0 ? "(not counted)" : std::to_string(i + 1).c_str());
        const Start a = timeStart(program, velkoraEnv, "velkora", i);
        const Start b = vmpk.empty() ? Start{} : timeStart(vmpk, env, "vmpk", i);
        if (i >= 0) {
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
    auto column = [](const std::vector<Start> &starts, double Start::*field) {
        std::vector<double> v;
        for (const Start &s : starts)
            if (!std::isnan(s.*field))
                v.push_back(s.*field);
        return v;
    };
    auto spread = [](const char *what, const std::vector<double> &v) {
        if (v.empty())
            return;
        std::fprintf(stderr, "# %-26s median %6.1f ms, %6.1f to %6.1f ms over %zu starts\n", what, median(v),
                     *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
    };
    spread("velkora window mapped", column(ours, &Start::mapped));
    spread("velkora first full frame", column(ours, &Start::frame));
    spread("vmpk splash screen mapped", column(theirs, &Start::splash));
    spread("vmpk window mapped", column(theirs, &Start::mapped));
    spread("vmpk first full frame", column(theirs, &Start::frame));

    // ---- Idle cost, then the first note after a rest
    double appPct = NAN, serverPct = NAN;
    std::vector<double> firsts;
    if (idleS > 0) {
        std::vector<std::string> tapped = velkoraEnv;
        tapped.push_back("LD_PRELOAD=" + tap);
        tapped.push_back("VELKORA_BENCH_TAP=" + tapFile);
        XSync(dpy, True);
        const pid_t app = spawn({program}, tapped, logs + "/velkora-idle.log");
        const Window window = waitMapped(dpy, app, 15000).window;
        if (!window) {
            std::fprintf(stderr, "# the program's window did not show\n");
            killAllNow();
            return 1;
        }
        giveKeyboard(dpy, window);

        sleepMs(restS * 1000);
        const double app0 = cpuSeconds(app), server0 = cpuSeconds(pulse), w0 = nowMs();
        sleepMs(idleS * 1000);
        const double app1 = cpuSeconds(app), server1 = cpuSeconds(pulse), w1 = nowMs();
        const double wallS = (w1 - w0) / 1000;
        appPct = 100 * (app1 - app0) / wallS;
        serverPct = 100 * (server1 - server0) / wallS;
        std::fprintf(stderr, "# idle over %.1f s after %.0f s of rest: program %.2f %%, server %.2f %% of one core\n",
                     wallS, restS, appPct, serverPct);

        const KeyCode key = XKeysymToKeycode(dpy, XK_b);
        for (int n = 0; n < notes; ++n) {
            if (n > 0)
                sleepMs(restS * 1000);
            const long long t0 = nowNs();
            XTestFakeKeyEvent(dpy, key, True, CurrentTime);
            XFlush(dpy);
            const long long sounded = firstSoundAfter(tapFile, t0, 3000);
            sleepMs(250);
            XTestFakeKeyEvent(dpy, key, False, CurrentTime);
            XFlush(dpy);
            if (sounded < 0) {
                std::fprintf(stderr, "# note %d: no sound reached the server within 3 s\n", n + 1);
                continue;
            }
            firsts.push_back(double(sounded - t0) / 1e6);
            std::fprintf(stderr, "# note %d after %.0f s of rest: first non-silent audio handed over %.1f ms after "
                         "the key event\n", n + 1, restS, firsts.back());
        }
        if (firsts.empty())
            status = 1;
        stop(app);
    }

    // Where the program remembers the latency its output settled on.
    std::string dataHome = home + "/.local/share";
    for (const std::string &e : velkoraEnv)
        if (e.rfind("XDG_DATA_HOME=", 0) == 0)
            dataHome = e.substr(std::strlen("XDG_DATA_HOME="));
    const std::string soundJson = dataHome + "/Velkora/sound.json";

    // ---- Lit keys against the sound, on PulseAudio: a score of six single eighth notes (C4, E4,
    // G4, twice) with three eighth rests after each, played by the program at its smallest
    // latency, then with 70 ms remembered; then a score of twelve such notes with the server
    // stopped for 80 ms during the 3rd and the 7th, and again stopped for 200 ms
    SoundServer pulseServer{"PulseAudio", "", "unix:" + socket, env, {pulse}, false, root};
    const char *wavEnv = std::getenv("VELKORA_BENCH_HELD_WAV");
    const std::string wavDir = wavEnv ? wavEnv : "";
    const std::vector<int> kStallAt = {3, 7};
    constexpr int kStalledNotes = 12;
    // The rests score (PipeWire): notes 1,920 ms apart, the stream standing still between them
    // (at 960 the piano's tail keeps it playing).
    constexpr int kRestsNotes = 6;
    LitResult litSmallest, litRaised, litStalled, litStalled200;
    const std::string score = root + "/lit.note", stalledScore = root + "/lit-stalled.note";
    const std::string restsScore = root + "/lit-rests.note";
    writeLitScore(score, 6);
    writeLitScore(stalledScore, kStalledNotes);
    writeLitScore(restsScore, kRestsNotes, 7);
    const std::string failScore = root + "/after-failure.note";
    writeFailScore(failScore);
    // The lit keys' plans on a server: the plain score, and the stalled one with the server's
    // processes `pids` stopped for `stallMs`.
    auto litPlan = [&](const SoundServer &sound, const std::string &name) {
        LitPlan plan;
        plan.sound = &sound;
        plan.path = program;
        plan.env = withVariable(velkoraEnv, "PULSE_SERVER=" + sound.server);
        plan.score = score;
        plan.soundJson = soundJson;
        plan.seconds = litS;
        plan.log = logs + "/velkora-" + name + ".log";
        plan.wavStem = wavDir.empty() ? "" : wavDir + "/" + name;
        return plan;
    };
    auto stalledPlan = [&](const SoundServer &sound, const std::string &name, const std::vector<pid_t> &pids,
                           double stallMs) {
        LitPlan plan = litPlan(sound, name);
        plan.score = stalledScore;
        plan.notes = kStalledNotes;
        plan.seconds = 3 * litS;
        plan.stallAt = kStallAt;
        plan.stallPids = pids;
        plan.stallMs = stallMs;
        return plan;
    };
    if (litS > 0) {
        LitPlan plan = litPlan(pulseServer, "lit");
        plan.wavStem.clear();
        litSmallest = litAfterHeard(dpy, plan);
        plan.latencyMs = 70;
        plan.log = logs + "/velkora-lit-raised.log";
        litRaised = litAfterHeard(dpy, plan);
        litStalled = litAfterHeard(dpy, stalledPlan(pulseServer, "lit-stalled", {pulse}, 80));
        litStalled200 = litAfterHeard(dpy, stalledPlan(pulseServer, "lit-stalled200", {pulse}, 200));
    }

    // The frozen server's and the menu's plans on a server: the program on the six-note score,
    // the server's processes `pids` stopped.
    auto frozenPlan = [&](const SoundServer &sound, const std::vector<pid_t> &pids) {
        FrozenPlan plan;
        plan.sound = &sound;
        plan.path = program;
        plan.env = withVariable(velkoraEnv, "PULSE_SERVER=" + sound.server);
        plan.score = score;
        plan.soundJson = soundJson;
        plan.logs = logs;
        plan.wavDir = wavDir;
        plan.stopPids = pids;
        plan.failScore = failScore;
        return plan;
    };

    // ---- A menu opened 100 ms after play was clicked, with the output standing still and the
    // server stopped, and with it running (PulseAudio)
    MenuFigures menu;
    if (menuTries > 0) {
        std::fprintf(stderr, "# the menu after play on PulseAudio\n");
        menu = menuAfterPlay(dpy, frozenPlan(pulseServer, {pulse}), menuTries);
        if (menu.stoppedMs.empty() || menu.runningMs.empty())
            status = 1;
    }

    // ---- Each sound server in turn (PulseAudio, then PipeWire): the held notes, the program
    // then VMPK, each started fresh, and the click track beside the program and VMPK, all beside
    // VELKORA_BENCH_LOAD busy loops; then, quiet, the frozen server, and on PipeWire the lit keys
    // with its quantum held at 1024
    std::vector<SoundServer> servers;
    std::vector<std::pair<HeldFigures, HeldFigures>> held;   // ours and VMPK's, per server
    std::vector<ClickFigures> clickFigures;                  // per server
    std::vector<std::array<FrozenFigures, 3>> frozen;        // per server, per way the stream stood (kStreamsAt)
    std::vector<std::array<ShortFigures, 3>> shortStops;     // the same, the short stops
    std::vector<WakeFigures> wakes;                          // per server
    LitResult litPw, litPwStalled, litPwRests, litPwRests1024;
    double defaultQuantumPw = NAN;
    const char *loadEnv = std::getenv("VELKORA_BENCH_LOAD");
    const int load = loadEnv ? std::max(0, std::atoi(loadEnv)) : 0;
    if (heldRuns > 0 || clicks || frozenRuns > 0 || litS > 0 || wakeTries > 0) {
        // The sine played beside the program's notes: 440 Hz at -12 dBFS, longer than a run.
        Recording tone;
        tone.rate = 48000;
        tone.channels = 2;
        for (int i = 0; i < tone.rate * 25; ++i)
            tone.samples.insert(tone.samples.end(), 2,
                                float(std::pow(10.0, -12.0 / 20) * std::sin(2 * M_PI * 440.0 * i / tone.rate)));
        const std::string sineWav = root + "/sine.wav";
        saveWav(tone, sineWav);
        const std::string clickWav = root + "/clicks.wav";
        if (clicks)
            writeClickTrack(clickWav, kClickTrackS);
        for (int s = 0; s < 2; ++s) {
            if (s == 1) {
                stop(pulse);   // the programs cannot reach the one that is not measured
                servers.push_back(startPipeWire(root, env, logs));
                if (servers.back().pids.empty()) {
                    servers.pop_back();
                    break;
                }
                servers.back().benchNode = nodeId(servers.back(), "bench");
                if (servers.back().benchNode < 0)
                    std::fprintf(stderr, "# pw-cli did not list the bench sink's node: the quanta are read from "
                                 "whichever driver pw-profiler follows\n");
                defaultQuantumPw = defaultQuantum(servers.back());
            } else {
                servers.push_back(pulseServer);
            }
            const SoundServer &sound = servers.back();
            // The processes stopped for a frozen server: PulseAudio; PipeWire and pipewire-pulse
            // (not WirePlumber).
            const std::vector<pid_t> stopPids =
                sound.pipewire ? std::vector<pid_t>{sound.pids[0], sound.pids[2]} : std::vector<pid_t>{pulse};
            std::vector<pid_t> busy;
            if (heldRuns > 0 || clicks) {
                for (int i = 0; i < load; ++i)
                    busy.push_back(spawn({"sh", "-c", "while :; do :; done"}, env, logs + "/busy.log"));
                if (load > 0)
                    std::fprintf(stderr, "# %d busy loops run beside the held notes and the click track on %s\n",
                                 load, sound.name.c_str());
            }
            HeldFigures ours, theirs;
            if (heldRuns > 0) {
                std::fprintf(stderr, "# held notes on %s (%s)\n", sound.name.c_str(), sound.server.c_str());
                HeldPlan plan;
                plan.sound = &sound;
                plan.runs = heldRuns;
                plan.logs = logs;
                plan.wavDir = wavDir;
                plan.tapFile = root + "/held-sound-starts-" + std::to_string(s);
                plan.soundJson = soundJson;
                plan.sineWav = sineWav;
                std::vector<std::string> tapped = withVariable(velkoraEnv, "PULSE_SERVER=" + sound.server);
                tapped.push_back("LD_PRELOAD=" + tap);
                tapped.push_back("VELKORA_BENCH_TAP=" + plan.tapFile);
                // The computer-keyboard piano in play mode: B is C4, M E4, the full stop G4.
                const HeldKey ourKeys[kHeldNotes] = {{XK_b, "B"}, {XK_m, "M"}, {XK_period, "."}};
                ours = heldNotes(dpy, "velkora", program, tapped, ourKeys, plan);
                if (!vmpk.empty()) {
                    // VMPK's own keyboard map, as it comes: its upper letter row starts an octave
                    // above the base octave (1): Q is C2, E E2, T G2.
                    const HeldKey theirKeys[kHeldNotes] = {{XK_q, "Q"}, {XK_e, "E"}, {XK_t, "T"}};
                    plan.tapFile = plan.soundJson = plan.sineWav = "";
                    theirs = heldNotes(dpy, "vmpk", vmpk, withVariable(env, "PULSE_SERVER=" + sound.server),
                                       theirKeys, plan);
                }
                if (!ours.ran || !ours.allSounded || (!vmpk.empty() && (!theirs.ran || !theirs.allSounded)))
                    status = 1;
            }
            held.emplace_back(ours, theirs);
            ClickFigures clicked;
            if (clicks) {
                std::fprintf(stderr, "# the click track on %s\n", sound.name.c_str());
                clicked = clickPhase(dpy, sound, program, withVariable(velkoraEnv, "PULSE_SERVER=" + sound.server),
                                     vmpk, withVariable(env, "PULSE_SERVER=" + sound.server), clickWav, soundJson,
                                     logs, wavDir);
                if (!clicked.ran)
                    status = 1;
            }
            clickFigures.push_back(clicked);
            for (pid_t pid : busy)
                stop(pid);

            // The frozen server: each run, the stream standing still, playing, closed when it stops.
            std::array<FrozenFigures, 3> stood;
            std::array<ShortFigures, 3> shortStood;
            for (int run = 0; run < frozenRuns; ++run) {
                for (size_t v = 0; v < std::size(kStreamsAt); ++v) {
                    std::fprintf(stderr, "# the frozen server on %s, the stream %s (run %d)\n", sound.name.c_str(),
                                 streamAtName(kStreamsAt[v]), run + 1);
                    const FrozenRun measured = frozenRun(dpy, frozenPlan(sound, stopPids), kStreamsAt[v], run);
                    if (!measured.ran)
                        status = 1;
                    addFrozen(stood[v], measured);
                    std::fprintf(stderr, "# short stops on %s, the stream %s (run %d)\n", sound.name.c_str(),
                                 streamAtName(kStreamsAt[v]), run + 1);
                    const ShortRun shortRun = shortStopsRun(dpy, frozenPlan(sound, stopPids), kStreamsAt[v], run);
                    if (!shortRun.ran)
                        status = 1;
                    addShort(shortStood[v], shortRun);
                }
            }
            frozen.push_back(stood);
            shortStops.push_back(shortStood);

            // The output's times to go on and to open anew.
            if (wakeTries > 0) {
                std::fprintf(stderr, "# the output's times on %s\n", sound.name.c_str());
                wakes.push_back(wakeTimes(dpy, frozenPlan(sound, stopPids), wakeTries));
            } else {
                wakes.emplace_back();
            }

            // The rests score on PipeWire at the graph's own pace, then held at 1024: the stream
            // stands still and goes on around each note; the sample clock's spans stop 100 ms
            // before each key lights (the stream goes on some 190 ms before, its note is heard
            // within a few ms of it).
            auto restsPlan = [&](const std::string &name) {
                LitPlan plan = litPlan(sound, name);
                plan.score = restsScore;
                plan.notes = kRestsNotes;
                plan.seconds = 2 * litS;
                plan.cutBeforeKeysMs = 100;
                return plan;
            };
            if (sound.pipewire && litS > 0) {
                std::fprintf(stderr, "# lit keys after rests on PipeWire, at the graph's own pace\n");
                litPwRests = litAfterHeard(dpy, restsPlan("lit-rests-pw"));
            }
            // The lit keys on PipeWire with its quantum held at 1024 (clock.force-quantum), so that
            // the program's stream starting, corking and going on does not change the graph's pace
            // and its monitor drops no frames there: the plain score, then the stalled one (80 ms),
            // then the rests score.
            if (sound.pipewire && litS > 0) {
                runToEnd({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "1024"}, sound.toolEnv,
                         logs + "/pw-metadata.log");
                std::fprintf(stderr, "# lit keys on PipeWire, the quantum held at 1024 (clock.force-quantum)\n");
                litPw = litAfterHeard(dpy, litPlan(sound, "lit-pw"));
                // The stops come 150 ms after the keys light, not 50: a note is heard there some
                // 20 ms after its key lights by the sample clock, and the 40 ms chunk holding its
                // start must come before the stop (a chunk received after it is put in the
                // stretch after it, the frames of the stop later).
                LitPlan stalled = stalledPlan(sound, "lit-stalled-pw", stopPids, 80);
                stalled.stallAfterLitMs = 150;
                litPwStalled = litAfterHeard(dpy, stalled);
                litPwRests1024 = litAfterHeard(dpy, restsPlan("lit-rests-pw-1024"));
                runToEnd({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "0"}, sound.toolEnv,
                         logs + "/pw-metadata.log");
            }
        }
        if (servers.size() < 2)
            std::fprintf(stderr, "# no PipeWire figures: the pw_ keys are left out\n");
    }

    XCloseDisplay(dpy);
    for (const SoundServer &sound : servers)
        if (sound.pipewire)
            for (pid_t pid : sound.pids)
                stop(pid);
    if (servers.size() < 2)
        stop(pulse);   // (PipeWire ran after it had been stopped)
    stop(x.pid);
    killAllNow();

    // The summary: the held-notes keys once per server, PipeWire's with the prefix pw_.
    std::string summary;
    auto key = [&](const std::string &name, double value, int decimals) {
        char text[96];
        std::snprintf(text, sizeof text, " %s=%.*f", name.c_str(), decimals, value);
        summary += text;
    };
    auto textKey = [&](const std::string &name, const std::string &value) { summary += " " + name + "=" + value; };
    key("window_ms", median(column(ours, &Start::mapped)), 0);
    key("frame_ms", median(column(ours, &Start::frame)), 0);
    key("vmpk_window_ms", median(column(theirs, &Start::mapped)), 0);
    key("vmpk_frame_ms", median(column(theirs, &Start::frame)), 0);
    key("vmpk_splash_ms", median(column(theirs, &Start::splash)), 0);
    key("idle_app_cpu_pct", appPct, 2);
    key("idle_server_cpu_pct", serverPct, 2);
    key("first_note_ms", median(firsts), 1);
    if (held.empty())
        held.emplace_back();   // no held notes: their keys say nan
    clickFigures.resize(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        const std::string p = i == 0 ? "" : servers[i].prefix;
        for (const auto &[who, f] : {std::pair{std::string(), held[i].first}, {std::string("vmpk_"), held[i].second}}) {
            key(p + who + "held_dropouts", f.dropouts, 0);
            key(p + who + "held_dropout_ms", f.dropoutMs, 1);
            key(p + who + "held_dropout_max_ms", f.longestMs, 1);
            key(p + who + "sound_open_ms", f.openMs, 1);
            key(p + who + "sound_rest_ms", f.restMs, 1);
        }
        key(p + "held_dropouts_per_min", held[i].first.perMin, 2);
        key(p + "vmpk_held_dropouts_per_min", held[i].second.perMin, 2);
        key(p + "sine_dropouts", held[i].first.sineDropouts, 0);
        key(p + "sine_dropouts_per_min", held[i].first.sinePerMin, 2);
        key(p + "sine_latency_ms", held[i].first.sineLatencyMs, 0);
        key(p + "settled_latency_ms", held[i].first.settledMs, 0);
        key(p + "notes_before_settled", held[i].first.notesBefore, 0);
        if (i > 0 && servers[i].pipewire) {
            key(p + "quantum_sounding", held[i].first.quantumSounding, 0);
            key(p + "quantum_silent_1s", held[i].first.quantumSilent, 0);
            key(p + "vmpk_quantum_sounding", held[i].second.quantumSounding, 0);
            key(p + "default_quantum", defaultQuantumPw, 0);
            key(p + "quantum_recorders_alone", held[i].first.quantumRecordersAlone, 0);
            key(p + "quantum_recording", held[i].first.quantumRecording, 0);
            key(p + "vmpk_quantum_recording", held[i].second.quantumRecording, 0);
        }
        const ClickFigures &c = clickFigures[i];
        key(p + "click_starts", c.starts, 0);
        key(p + "click_cuts_at_starts", c.cutsAtStarts, 0);
        key(p + "click_lost_frames_at_starts", c.lostAtStarts, 0);
        key(p + "click_cuts_other", c.cutsOther, 0);
        key(p + "vmpk_click_cuts", c.vmpkCuts, 0);
        key(p + "click_gains", c.gains, 0);
    }
    const auto &smallest = litSmallest.afterHeard;
    key("lit_after_heard_ms", median(smallest), 1);
    key("lit_after_heard_max_ms", smallest.empty() ? NAN : *std::max_element(smallest.begin(), smallest.end()), 1);
    key("lit_after_heard_raised_ms", median(litRaised.afterHeard), 1);
    // The stalled score's keys, per stretch: before the first stop, after it (and before the
    // second), after the second, after the first in all, and the largest |lit - heard| there and
    // in each stretch; then the latency the output came to.
    auto stalledKeys = [&](const std::string &base, const LitResult &r, const std::string &latencyKey) {
        auto stretch = [&](size_t from, size_t to) {
            std::vector<double> v;
            for (size_t k = from; k < std::min(to, r.perKey.size()); ++k)
                if (!std::isnan(r.perKey[k]))
                    v.push_back(r.perKey[k]);
            return v;
        };
        auto largest = [](const std::vector<double> &v) {
            double most = NAN;
            for (double ms : v)
                most = std::isnan(most) ? std::fabs(ms) : std::max(most, std::fabs(ms));
            return most;
        };
        const bool stopped = r.stalls == int(kStallAt.size());
        if (litS > 0 && !stopped)
            std::fprintf(stderr, "# the server was not stopped twice during a stalled score (%d stops): its %s "
                         "after keys say nan\n", r.stalls, base.c_str());
        const size_t first = size_t(kStallAt[0]), second = size_t(kStallAt[1]);
        const auto after = stretch(first, SIZE_MAX);
        key(base + "before_ms", median(stretch(0, first)), 1);
        key(base + "after_ms", stopped ? median(after) : NAN, 1);
        key(base + "after_first_ms", stopped ? median(stretch(first, second)) : NAN, 1);
        key(base + "after_second_ms", stopped ? median(stretch(second, SIZE_MAX)) : NAN, 1);
        key(base + "max_abs_ms", stopped ? largest(after) : NAN, 1);
        key(base + "before_max_abs_ms", largest(stretch(0, first)), 1);
        key(base + "between_max_abs_ms", stopped ? largest(stretch(first, second)) : NAN, 1);
        key(base + "after_second_max_abs_ms", stopped ? largest(stretch(second, SIZE_MAX)) : NAN, 1);
        // What the log said last, else what sound.json held, else the first latency (the run
        // made, nothing said).
        const double came = !std::isnan(r.saidMs) ? r.saidMs
            : !std::isnan(r.rememberedMs)          ? r.rememberedMs
            : r.perKey.empty()                     ? NAN
                                                   : kFirstLatencyMs;
        key(latencyKey, came, 0);
    };
    stalledKeys("lit_after_heard_stalled_", litStalled, "stalled80_latency_ms");
    stalledKeys("lit_after_heard_stalled200_", litStalled200, "stalled200_latency_ms");
    auto largestAbs = [](const std::vector<double> &v) {
        double most = NAN;
        for (double ms : v)
            most = std::isnan(most) ? std::fabs(ms) : std::max(most, std::fabs(ms));
        return most;
    };
    if (servers.size() > 1) {
        // PipeWire, its quantum held at 1024.
        key("pw_lit_after_heard_ms", median(litPw.afterHeard), 1);
        key("pw_lit_after_heard_max_abs_ms", largestAbs(litPw.afterHeard), 1);
        stalledKeys("pw_lit_after_heard_stalled_", litPwStalled, "pw_stalled80_latency_ms");
        // The rests score: the median, the largest |lit - heard| and the first key's.
        auto restsKeys = [&](const std::string &base, const LitResult &r) {
            std::vector<double> paired;
            for (double ms : r.perKey)
                if (!std::isnan(ms))
                    paired.push_back(ms);
            key(base + "after_heard_ms", median(paired), 1);
            key(base + "max_abs_ms", largestAbs(paired), 1);
            key(base + "first_ms", r.perKey.empty() ? NAN : r.perKey.front(), 1);
        };
        restsKeys("pw_lit_rests_", litPwRests);
        restsKeys("pw_lit_rests1024_", litPwRests1024);
    }
    // The menu after play: medians of the tries.
    key("menu_after_play_stopped_ms", median(menu.stoppedMs), 0);
    key("menu_after_play_ms", median(menu.runningMs), 0);
    // The frozen server, per server and per way the stream stood when it stopped.
    if (frozen.empty())
        frozen.emplace_back();   // not run: its keys say nan
    for (size_t i = 0; i < frozen.size(); ++i) {
        const std::string p = i == 0 ? "" : servers[i].prefix;
        for (size_t v = 0; v < std::size(kStreamsAt); ++v) {
            const FrozenFigures &f = frozen[i][v];
            const std::string base = p + "frozen_" + streamAtKey(kStreamsAt[v]);
            const bool ran = f.runs > 0;
            textKey(base + "keys_heard", ran ? std::to_string(f.heard) + "/" + std::to_string(f.pressed) : "nan");
            key(base + "first_key_heard", ran ? f.firstHeard : NAN, 0);
            key(base + "burst_ratio", f.burstRatio, 2);
            key(base + "play_heard", ran ? f.playHeard : NAN, 0);
            textKey(base + "keys", ran ? f.pattern : "nan");
        }
    }
    // The short stops and ▶ after the failure, per server and way the stream stood.
    if (shortStops.empty())
        shortStops.emplace_back();
    for (size_t i = 0; i < shortStops.size(); ++i) {
        const std::string p = i == 0 ? "" : servers[i].prefix;
        for (size_t v = 0; v < std::size(kStreamsAt); ++v) {
            const ShortFigures &f = shortStops[i][v];
            const ShortRun &s = f.sum;
            const std::string base = p + "frozen_" + streamAtKey(kStreamsAt[v]) + "short_";
            const bool ran = f.runs > 0;
            const auto ratio = [&](int a, int b) { return ran ? std::to_string(a) + "/" + std::to_string(b) : "nan"; };
            textKey(base + "keys_heard", ratio(s.heard, s.keys));
            textKey(base + "last_heard", ratio(s.lastHeard, s.stops));
            key(base + "earlier_heard", ran ? s.earlierHeard : NAN, 0);
            key(base + "together", ran ? s.together : NAN, 0);
            key(base + "heard_after_press_max_ms", s.lateMaxMs, 0);
            key(base + "loudest_ratio", s.loudestRatio, 2);
            textKey(base + "back_heard", ratio(s.back, s.backs));
            textKey(base + "twice_back_heard", ratio(s.twiceBack, f.runs));
            textKey(base + "keys", ran ? s.pattern : "nan");
            const std::string play = p + "frozen_" + streamAtKey(kStreamsAt[v]) + "play_after_failure_";
            textKey(play + "notes_heard", ratio(s.failNotes, kFailNotes * f.runs));
            textKey(play + "in_order", ratio(f.failInOrder, f.runs));
            key(play + "stop_key_heard", ran ? s.failStopKeyHeard : NAN, 0);
            key(play + "spacing_max_ms", s.failSpacingMs, 0);
            key(play + "failed_said_ms", ran ? median(f.failSaidMs) : NAN, 0);
            key(p + "frozen_" + streamAtKey(kStreamsAt[v]) + "quit_stopped_ms", f.quitMaxMs, 0);
        }
    }
    // The output's times, per server.
    if (wakes.empty())
        wakes.emplace_back();
    for (size_t i = 0; i < wakes.size(); ++i) {
        const std::string p = i == 0 ? "" : servers[i].prefix;
        const WakeFigures &w = wakes[i];
        const auto largest = [](const std::vector<double> &v) {
            return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
        };
        key(p + "go_on_ms", median(w.goOnMs), 1);
        key(p + "go_on_max_ms", largest(w.goOnMs), 1);
        key(p + "go_on_count", double(w.goOnMs.size()), 0);
        key(p + "open_ms", median(w.openMs), 1);
        key(p + "open_max_ms", largest(w.openMs), 1);
        key(p + "open_count", double(w.openMs.size()), 0);
    }
    key("load", load, 0);
    std::printf("desktop%s\n", summary.c_str());
    std::fflush(stdout);
    // The private folder goes (its logs with it) unless asked to keep it.
    if (!std::getenv("VELKORA_BENCH_KEEP")) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    } else {
        std::fprintf(stderr, "# kept %s\n", root.c_str());
    }
    return status;
}
