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
// stages it names, see below), in this order, each stage in a file of its own under
// bench/desktop/ with the summary keys it adds described at its top:
//   startup  stage_startup.cpp  window_ms, frame_ms, vmpk_window_ms, vmpk_frame_ms, vmpk_splash_ms
//   idle     stage_idle.cpp     idle_app_cpu_pct, idle_server_cpu_pct, first_note_ms
//   lit      stage_lit.cpp      lit_after_heard_..., on PulseAudio here, on PipeWire after wake
//   menu     stage_menu.cpp     menu_after_play_stopped_ms, menu_after_play_ms
//   nodevice stage_nodevice.cpp nodevice_lit, nodevice_first_lit_ms, nodevice_view_moved
//   changes  stage_changes.cpp  changes_dropouts, changes_early_dropouts
//   fresh    stage_fresh.cpp    fresh_lit, fresh_heard, fresh_first_after_server_ms, fresh_grid_offset_...
//   pipesink stage_pipesink.cpp pipesink_first_lit_ms, pipesink_lit, pipesink_notice, pipesink_streams
//   slowsinks stage_slowsinks.cpp slowsink_<KiB>_ms, _keys, _key_ms, _key_max_ms, _heard, _lit,
//                              _lit_after_heard_max_abs_ms, _beat_max_ms, _notice, _dead
//   firstkey stage_firstkey.cpp firstkey_heard, firstkey_after_press_ms, firstkey_after_press_max_ms
// then on each server in turn (PulseAudio, then PipeWire; the PipeWire keys begin with pw_):
//   held     stage_held.cpp     held_dropouts, sound_open_ms, sine_dropouts, ..., pw_quantum_...
//   clicks   stage_clicks.cpp   click_starts, click_cuts_at_starts, ...
//   frozen   stage_frozen.cpp   frozen_keys_heard, ...; stage_short.cpp: frozen_short_...,
//                               frozen_play_after_failure_..., frozen_quit_stopped_ms
//   wake     stage_wake.cpp     go_on_ms, open_ms, ...
//   rests    stage_rests.cpp    rests_stood
//   stalls   stage_stalls.cpp   stall_shift_ms_max, stall_after_shift_ms
//   lit      stage_lit.cpp      on PipeWire: pw_lit_after_heard_..., pw_lit_rests_...; then
//                               lit_first_max_abs_ms (and pw_) over the lit passes of each server
//   load                        VELKORA_BENCH_LOAD=N: N busy loops (sh, while :; do :; done) run
//                               during the held notes, the click track and the stalled pass of
//                               each server, and the fresh, pipesink and firstkey stages, started
//                               and ended by the bench; the other stages run without them.
// The stages without an argument (nodevice, changes, fresh, pipesink, firstkey, rests, stalls) run
// unless VELKORA_BENCH_STAGES leaves them out.
// The helpers they share: desktop/process (processes, the clock), desktop/xwindow (Xvfb, windows,
// their pixels, XTest), desktop/servers (PulseAudio, PipeWire, what they are asked),
// desktop/recording (the monitor's recorder and its sample clock), desktop/program_log (the tap's
// file, the program's log), desktop/scores (the scores the program opens), desktop/desktop (the
// session and the summary line); desktop/pa_tap.cpp is the preloaded tap.
// VELKORA_BENCH_PROGRAM names another build of the program to measure, VELKORA_BENCH_VMPK another
// VMPK; VELKORA_BENCH_PROGRAM_ENV adds NAME=value pairs (separated by spaces) to the program's
// environment only (PULSE_LATENCY_MSEC=20, say); VELKORA_BENCH_HELD_WAV=folder writes there the
// held notes', the click track's, the stalled lit keys', PipeWire's lit keys' (the rests score's
// too) and the frozen server's recordings as WAV files, with the times of the keys and events and
// each chunk's receipt;
// VELKORA_BENCH_LOAD=N runs N busy loops beside the held notes, the click track, the stalled pass and
// the fresh, pipesink and firstkey stages;
// VELKORA_BENCH_STAGES=names (startup, idle, lit, held, clicks, frozen, menu, wake, nodevice, changes,
// fresh, pipesink, firstkey, rests, stalls; commas or spaces between) runs only those stages, the
// others left out as their argument 0 would;
// VELKORA_BENCH_PULSE_CHUNK_MS=N reads PulseAudio's monitors in chunks of N ms (1 to 100) instead
// of 5 (desktop/recording.h: chunkUsFor), holding the null sink's latency to N ms;
// VELKORA_BENCH_HELD_REST_S=S rests S seconds (0.5 to 120) before each run of the held notes
// instead of 9 (desktop/stage_held.cpp: under 5 s the program's output stands still and goes on);
// VELKORA_BENCH_KEEP=1 keeps the private folder with the servers' and programs' logs;
// VELKORA_BENCH_FRAMES=folder writes there, for each counted start, the first full frame and
// the picture the window showed just before it, as PNG files, and lists every picture read.
// Prints its details on lines starting with '#', then one summary line. Every process it
// starts is ended before it exits, also when interrupted.

#include "desktop/desktop.h"
#include "desktop/program_log.h"
#include "desktop/recording.h"
#include "desktop/scores.h"
#include "desktop/stage_changes.h"
#include "desktop/stage_clicks.h"
#include "desktop/stage_firstkey.h"
#include "desktop/stage_fresh.h"
#include "desktop/stage_frozen.h"
#include "desktop/stage_held.h"
#include "desktop/stage_idle.h"
#include "desktop/stage_lit.h"
#include "desktop/stage_menu.h"
#include "desktop/stage_nodevice.h"
#include "desktop/stage_pipesink.h"
#include "desktop/stage_slowsinks.h"
#include "desktop/stage_rests.h"
#include "desktop/stage_stalls.h"
#include "desktop/stage_startup.h"
#include "desktop/stage_wake.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace desktop;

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
    // The stages without an argument.
    bool nodevice = true, changes = true, fresh = true, pipesink = true, slowsinks = true, firstkey = true, rests = true,
         stalls = true;
    // VELKORA_BENCH_STAGES names the parts to run (startup, idle, lit, held, clicks, frozen,
    // menu; separated by commas or spaces): the others are left out, as their argument 0 would.
    if (const char *stagesEnv = std::getenv("VELKORA_BENCH_STAGES")) {
        std::string names(stagesEnv);
        std::replace(names.begin(), names.end(), ',', ' ');
        std::istringstream words(names);
        const std::vector<std::string> known = {"startup", "idle",    "lit",   "held",     "clicks",   "frozen",
                                                "menu",    "wake",    "nodevice", "changes", "fresh", "pipesink",
                                                "slowsinks", "firstkey", "rests", "stalls"};
        std::vector<std::string> chosen;
        for (std::string w; words >> w;) {
            if (std::find(known.begin(), known.end(), w) == known.end()) {
                std::fprintf(stderr, "# VELKORA_BENCH_STAGES: no stage %s (startup, idle, lit, held, clicks, frozen, "
                             "menu, wake, nodevice, changes, fresh, pipesink, slowsinks, firstkey, rests, stalls)\n", w.c_str());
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
        nodevice = has("nodevice");
        changes = has("changes");
        fresh = has("fresh");
        pipesink = has("pipesink");
        slowsinks = has("slowsinks");
        firstkey = has("firstkey");
        rests = has("rests");
        stalls = has("stalls");
    }

    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, onSignal);
    signal(SIGPIPE, SIG_IGN);

    Desktop d;
    const char *loadEnv = std::getenv("VELKORA_BENCH_LOAD");
    d.load = loadEnv ? std::max(0, std::atoi(loadEnv)) : 0;
    const std::string bin = exeDir();
    const char *programEnv = std::getenv("VELKORA_BENCH_PROGRAM");   // another build to measure
    d.program = programEnv ? programEnv : bin + "/velkora";
    d.tap = bin + "/libbench_desktop_tap.so";
    const char *vmpkEnv = std::getenv("VELKORA_BENCH_VMPK");
    d.vmpk = vmpkEnv ? vmpkEnv : findOnPath("vmpk");
    const std::string &program = d.program, &tap = d.tap, &vmpk = d.vmpk;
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
    d.root = tmpl;
    d.home = d.root + "/home";
    d.logs = d.root + "/log";
    const std::string &root = d.root, &home = d.home, &logs = d.logs;
    const std::string runtime = root + "/run";
    for (const auto &dir : {home, runtime, logs, home + "/.config"})
        mkdir(dir.c_str(), 0700);
    const std::string clientConf = root + "/client.conf";
    std::ofstream(clientConf) << "autospawn = no\n";
    d.tapFile = root + "/sound-starts";

    d.env = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + home + "/.config", "LANG=C.UTF-8", "PULSE_CLIENTCONFIG=" + clientConf,
        // No session bus: nothing may start one for us (and outlive the run).
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus",
    };
    // The bench's own connections to the sound server (the recorder, its questions) read the
    // private client configuration and cookie, never the user's (nor create them).
    setenv("PULSE_CLIENTCONFIG", clientConf.c_str(), 1);
    setenv("PULSE_COOKIE", (home + "/.config/pulse/cookie").c_str(), 1);
    std::vector<std::string> &env = d.env;

    XServer x = startXvfb(env, logs + "/xvfb.log");
    if (x.number < 0) {
        std::fprintf(stderr, "# Xvfb did not start (see %s/xvfb.log)\n", logs.c_str());
        killAllNow();
        return 1;
    }
    const pid_t pulse = d.pulse = startPulseAudio(env, logs);
    env.push_back("DISPLAY=:" + std::to_string(x.number));
    const std::string socket = d.pulseSocket = runtime + "/pulse/native";
    for (double until = nowMs() + 10000; nowMs() < until && !exists(socket);)
        sleepMs(20);
    Display *dpy = d.dpy = XOpenDisplay((":" + std::to_string(x.number)).c_str());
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
    d.velkoraEnv = env;
    std::vector<std::string> &velkoraEnv = d.velkoraEnv;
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
    const StartupFigures startup = startupTimes(d, runs);

    // ---- Idle cost, then the first note after a rest
    IdleFigures idle;
    if (idleS > 0) {
        idle = idleCost(d, restS, idleS, notes);
        if (!idle.shown) {
            killAllNow();
            return 1;
        }
    }

    // Where the program remembers the latency its output settled on.
    std::string dataHome = home + "/.local/share";
    for (const std::string &e : velkoraEnv)
        if (e.rfind("XDG_DATA_HOME=", 0) == 0)
            dataHome = e.substr(std::strlen("XDG_DATA_HOME="));
    d.soundJson = dataHome + "/Velkora/sound.json";

    // ---- Lit keys against the sound, on PulseAudio: a score of six single eighth notes (C4, E4,
    // G4, twice) with three eighth rests after each, played by the program at its smallest
    // latency, then with 70 ms remembered; then a score of twelve such notes with the server
    // stopped for 80 ms during the 3rd and the 7th, and again stopped for 200 ms
    SoundServer pulseServer{"PulseAudio", "", "unix:" + socket, env, {pulse}, false, root};
    const char *wavEnv = std::getenv("VELKORA_BENCH_HELD_WAV");
    d.wavDir = wavEnv ? wavEnv : "";
    writeLitScores(d);
    d.failScore = root + "/after-failure.note";
    writeFailScore(d.failScore);
    LitFigures lit;
    if (litS > 0)
        litOnPulseAudio(d, pulseServer, litS, lit);

    // ---- A menu opened 100 ms after play was clicked, with the output standing still and the
    // server stopped, and with it running (PulseAudio)
    MenuFigures menu;
    if (menuTries > 0) {
        std::fprintf(stderr, "# the menu after play on PulseAudio\n");
        menu = menuAfterPlay(dpy, frozenPlan(d, pulseServer, {pulse}), menuTries);
        if (menu.stoppedMs.empty() || menu.runningMs.empty())
            d.status = 1;
    }

    // ---- The program with no sound at all: ▶ on the twelve-note score, its piano read
    NoDeviceFigures noSound;
    if (nodevice) {
        std::fprintf(stderr, "# the program with no sound device\n");
        noSound = noDevice(d);
    }

    // ---- Instrument changes under a held note, right after the start and later (PulseAudio)
    ChangeFigures changed;
    if (changes) {
        std::fprintf(stderr, "# instrument changes under a held note on PulseAudio\n");
        changed = instrumentChanges(d, pulseServer);
    }

    // ---- A server that comes during a pass: ▶ with none, a fresh PulseAudio 5 s after the click
    FreshFigures freshFigures;
    if (fresh) {
        std::fprintf(stderr, "# a sound server that comes during a pass\n");
        freshFigures = freshServer(d);
    }

    // ---- A server that takes the stream and never plays it: ▶ on a PulseAudio with a pipe sink
    PipeSinkFigures pipeSinkFigures;
    if (pipesink) {
        std::fprintf(stderr, "# a sound server that never plays the stream\n");
        pipeSinkFigures = pipeSink(d);
    }

    // ---- Sinks slow by nature: pipe sinks read at the clock's pace, their FIFO their delay
    std::vector<SlowSinkFigures> slowSinkFigures;
    if (slowsinks) {
        std::fprintf(stderr, "# sinks slow by nature: pipe sinks read at the clock's pace\n");
        // VELKORA_BENCH_SLOWSINKS: the FIFOs' sizes in KiB, separated by commas (4,8,64,128,1024).
        std::vector<int> sizes;
        std::string list = std::getenv("VELKORA_BENCH_SLOWSINKS") ? std::getenv("VELKORA_BENCH_SLOWSINKS") : "4,8,64,128,1024";
        std::replace(list.begin(), list.end(), ',', ' ');
        std::istringstream words(list);
        for (int kib = 0; words >> kib;)
            sizes.push_back(kib);
        slowSinkFigures = slowSinks(d, sizes);
    }

    // ---- A key once the program's first stream has closed, after another program's sound (PulseAudio)
    FirstKeyFigures firstKeyFigures;
    if (firstkey) {
        std::fprintf(stderr, "# a key once the first stream has closed on PulseAudio\n");
        firstKeyFigures = firstKeys(d, pulseServer, kFirstKeyRuns);
    }

    // ---- Each sound server in turn (PulseAudio, then PipeWire): the held notes, the program
    // then VMPK, each started fresh, and the click track beside the program and VMPK, all beside
    // VELKORA_BENCH_LOAD busy loops; then, quiet, the frozen server, the output's times, and on
    // PipeWire the lit keys
    std::vector<SoundServer> servers;
    std::vector<std::pair<HeldFigures, HeldFigures>> held;   // ours and VMPK's, per server
    std::vector<ClickFigures> clickFigures;                  // per server
    std::vector<FrozenServerFigures> frozen;                 // per server
    std::vector<WakeFigures> wakes;                          // per server
    std::vector<RestFigures> restFigures;                    // per server
    std::vector<StallFigures> stallFigures;                  // per server
    double defaultQuantumPw = NAN;
    const int load = d.load;
    if (heldRuns > 0 || clicks || frozenRuns > 0 || litS > 0 || wakeTries > 0 || rests || stalls) {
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
            held.push_back(heldOnServer(d, sound, s, heldRuns, sineWav));
            clickFigures.push_back(clicks ? clicksOnServer(d, sound, clickWav) : ClickFigures{});
            for (pid_t pid : busy)
                stop(pid);

            // The frozen server: each run, the stream standing still, playing, closed when it stops.
            frozen.push_back(frozenOnServer(d, sound, stopPids, frozenRuns));

            // The output's times to go on and to open anew.
            if (wakeTries > 0) {
                std::fprintf(stderr, "# the output's times on %s\n", sound.name.c_str());
                wakes.push_back(wakeTimes(dpy, frozenPlan(d, sound, stopPids), wakeTries));
            } else {
                wakes.emplace_back();
            }

            // The output standing still in the rests score's rests.
            if (rests) {
                std::fprintf(stderr, "# the rests score on %s\n", sound.name.c_str());
                restFigures.push_back(restsOnServer(d, sound));
            } else {
                restFigures.emplace_back();
            }

            // The notes' spacing across short stops of the server, beside VELKORA_BENCH_LOAD busy loops.
            if (stalls) {
                std::fprintf(stderr, "# a stalled server during a pass on %s\n", sound.name.c_str());
                stallFigures.push_back(stallsOnServer(d, sound, stopPids));
            } else {
                stallFigures.emplace_back();
            }

            // The lit keys on PipeWire: the rests score at the graph's own pace, then with its
            // quantum held at 1024 the plain score, the stalled one and the rests score.
            if (sound.pipewire && litS > 0)
                litOnPipeWire(d, sound, stopPids, litS, lit);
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
    Summary summary;
    startupKeys(summary, startup);
    idleKeys(summary, idle);
    if (held.empty())
        held.emplace_back();   // no held notes: their keys say nan
    clickFigures.resize(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        const std::string p = i == 0 ? "" : servers[i].prefix;
        heldKeys(summary, p, held[i], i > 0 && servers[i].pipewire, defaultQuantumPw);
        clickKeys(summary, p, clickFigures[i]);
    }
    litKeys(summary, lit, litS, servers.size() > 1);
    // The menu after play: medians of the tries.
    menuKeys(summary, menu);
    // The frozen server, per server and per way the stream stood when it stopped.
    if (frozen.empty())
        frozen.emplace_back();   // not run: its keys say nan
    for (size_t i = 0; i < frozen.size(); ++i)
        frozenKeys(summary, i == 0 ? "" : servers[i].prefix, frozen[i].stood);
    // The short stops and ▶ after the failure, per server and way the stream stood.
    for (size_t i = 0; i < frozen.size(); ++i)
        shortKeys(summary, i == 0 ? "" : servers[i].prefix, frozen[i].shortStood);
    // The output's times, per server.
    if (wakes.empty())
        wakes.emplace_back();
    for (size_t i = 0; i < wakes.size(); ++i)
        wakeKeys(summary, i == 0 ? "" : servers[i].prefix, wakes[i]);
    // The program with no sound, the instrument changes, a server that comes during a pass, one that
    // never plays, a key after the first stream closed; the rests and the stalled pass per server.
    noDeviceKeys(summary, noSound);
    changeKeys(summary, changed);
    freshKeys(summary, freshFigures);
    pipeSinkKeys(summary, pipeSinkFigures);
    slowSinkKeys(summary, slowSinkFigures);
    firstKeyKeys(summary, firstKeyFigures);
    if (restFigures.empty())
        restFigures.emplace_back();
    for (size_t i = 0; i < restFigures.size(); ++i)
        restKeys(summary, i == 0 ? "" : servers[i].prefix, restFigures[i]);
    if (stallFigures.empty())
        stallFigures.emplace_back();
    for (size_t i = 0; i < stallFigures.size(); ++i)
        stallKeys(summary, i == 0 ? "" : servers[i].prefix, stallFigures[i]);
    summary.key("load", load, 0);
    std::printf("desktop%s\n", summary.line().c_str());
    std::fflush(stdout);
    // The private folder goes (its logs with it) unless asked to keep it.
    if (!std::getenv("VELKORA_BENCH_KEEP")) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    } else {
        std::fprintf(stderr, "# kept %s\n", root.c_str());
    }
    return d.status;
}
