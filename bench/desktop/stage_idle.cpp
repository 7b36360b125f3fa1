// The idle cost and the first notes, after the start-up times, on PulseAudio:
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

#include "stage_idle.h"

#include "program_log.h"
#include "recording.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>

namespace desktop {

IdleFigures idleCost(Desktop &d, double restS, double idleS, int notes)
{
    Display *dpy = d.dpy;
    const std::string &logs = d.logs, &program = d.program, &tap = d.tap, &tapFile = d.tapFile;
    const std::vector<std::string> &velkoraEnv = d.velkoraEnv;
    const pid_t pulse = d.pulse;
    IdleFigures figures;
    double &appPct = figures.appPct, &serverPct = figures.serverPct;
    std::vector<double> &firsts = figures.firsts;
    std::vector<std::string> tapped = velkoraEnv;
    tapped.push_back("LD_PRELOAD=" + tap);
    tapped.push_back("VELKORA_BENCH_TAP=" + tapFile);
    XSync(dpy, True);
    const pid_t app = spawn({program}, tapped, logs + "/velkora-idle.log");
    const Window window = waitMapped(dpy, app, 15000).window;
    if (!window) {
        std::fprintf(stderr, "# the program's window did not show\n");
        figures.shown = false;
        return figures;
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

    // The sink kept awake while the keys are pressed (the recording itself is not read).
    AudioFormat audio{};
    Recorder awake;
    const bool reading = sourceFormat("unix:" + d.pulseSocket, "bench.monitor", audio)
        && awake.start("unix:" + d.pulseSocket, "bench.monitor", audio, notes * (restS + 4) + 5, kChunkUs);
    if (!reading)
        std::fprintf(stderr, "# the bench sink's monitor cannot be read: the keys are pressed with the sink idle\n");
    else
        sleepMs(2500);   // past the idle sink's wake-up, from which it runs at the reader's pace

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
    if (reading)
        awake.stop();
    if (firsts.empty())
        d.status = 1;
    stop(app);
    return figures;
}

void idleKeys(Summary &s, const IdleFigures &f)
{
    s.key("idle_app_cpu_pct", f.appPct, 2);
    s.key("idle_server_cpu_pct", f.serverPct, 2);
    s.key("first_note_ms", median(f.firsts), 1);
}

} // namespace desktop
