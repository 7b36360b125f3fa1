// The output's times, on each server after the frozen server:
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

#include "stage_wake.h"

#include "program_log.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace desktop {

namespace {

// `tries` keys (C4, a short press) each once the output has stood still (its log's "-> standing")
// and kWakeStandingRestS passed, then `tries` each once it has closed ("-> closed") and
// kWakeClosedRestS passed; from the log's times (the steady clock): "demand: standing -> going on"
// to the "went on" after it, and "demand: closed -> opening" to the "opened" after it.
// The output closes after 5 s of silence, or 60 s where it was slow to open (PipeWire, a busy
// machine): a close is waited for kWakeCloseWaitS, and the closed tries end once kWakeClosedS
// have passed.
constexpr double kWakeStandingRestS = 0.5, kWakeClosedRestS = 1.0, kWakeWaitS = 12.0, kWakeCloseWaitS = 70.0,
                 kWakeClosedS = 200.0;

} // namespace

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

void wakeKeys(Summary &s, const std::string &p, const WakeFigures &w)
{
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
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

} // namespace desktop
