// The start-up times, first:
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

#include "stage_startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace desktop {

namespace {

std::vector<double> column(const std::vector<Start> &starts, double Start::*field)
{
    std::vector<double> v;
    for (const Start &s : starts)
        if (!std::isnan(s.*field))
            v.push_back(s.*field);
    return v;
}

} // namespace

StartupFigures startupTimes(const Desktop &d, int runs)
{
    Display *dpy = d.dpy;
    const std::string &logs = d.logs, &program = d.program, &vmpk = d.vmpk;
    const std::vector<std::string> &velkoraEnv = d.velkoraEnv, &env = d.env;
    StartupFigures figures;
    std::vector<Start> &ours = figures.ours, &theirs = figures.theirs;
    const char *framesEnv = std::getenv("VELKORA_BENCH_FRAMES");
    const std::string framesDir = framesEnv ? framesEnv : "";
    if (!framesDir.empty())
        std::filesystem::create_directories(framesDir);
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
    for (int i = runs > 0 ? -1 : 0; i < runs; ++i) {
        std::fprintf(stderr, "# start %s:\n", i < 0 ? "(not counted)" : std::to_string(i + 1).c_str());
        const Start a = timeStart(program, velkoraEnv, "velkora", i);
        const Start b = vmpk.empty() ? Start{} : timeStart(vmpk, env, "vmpk", i);
        if (i >= 0) {
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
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
    return figures;
}

void startupKeys(Summary &s, const StartupFigures &f)
{
    const std::vector<Start> &ours = f.ours, &theirs = f.theirs;
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
    key("window_ms", median(column(ours, &Start::mapped)), 0);
    key("frame_ms", median(column(ours, &Start::frame)), 0);
    key("vmpk_window_ms", median(column(theirs, &Start::mapped)), 0);
    key("vmpk_frame_ms", median(column(theirs, &Start::frame)), 0);
    key("vmpk_splash_ms", median(column(theirs, &Start::splash)), 0);
}

} // namespace desktop
