// The menu after play, on PulseAudio before the held notes:
//   menu_after_play_stopped_ms, menu_after_play_ms
//                              on PulseAudio, the program started afresh on the six-note score
//                              each time: a key, 3 s (the output stands still), the server
//                              stopped (SIGSTOP) or not, play clicked, and the File menu clicked
//                              100 ms later: from that click to the MapNotify of the menu's
//                              pop-up (a new override-redirect window of the process), the
//                              median of `menu-tries` with the server stopped and as many with
//                              it running;

#include "stage_menu.h"

#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>

#include <cmath>
#include <cstdio>

namespace desktop {

namespace {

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

} // namespace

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

void menuKeys(Summary &s, const MenuFigures &menu)
{
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
    key("menu_after_play_stopped_ms", median(menu.stoppedMs), 0);
    key("menu_after_play_ms", median(menu.runningMs), 0);
}

} // namespace desktop
