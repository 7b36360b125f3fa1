// Instrument changes under a held note, on PulseAudio after the program with no sound:
//   changes_dropouts, changes_early_dropouts
//                              the program started afresh (no score), the sink's monitor recorded;
//                              twice, once as soon as its window showed and had the keyboard
//                              (its sound font still loading) and once kLaterS after that: C4 (B)
//                              held down, and kChanges changes on each of the window's two
//                              instrument menus in turn (the score player's, BBI1, and the
//                              keyboard's, BBI3): the menu clicked (XTest), Down pressed 1 to 4
//                              times and Return, each change followed by a short key (E4 or G4);
//                              C4 let go 0.5 s after the last change, and 1.5 s listened to. The
//                              dropouts of the held note's sound as the held notes count them
//                              (stretches of exact silence of 1 ms or more between its first and
//                              last non-zero sample, from the press to the end of the listening):
//                              the later session's, and the early one's.

#include "stage_changes.h"

#include "recording.h"
#include "stage_held.h"

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>

namespace desktop {

namespace {

constexpr int kChanges = 20;   // on each menu
constexpr double kLaterS = 8.0;
// The instrument menus' middles (the layout's BBI1 and BBI3, below the 24-pixel menu bar).
constexpr int kMenuX = 1255 + 137 / 2;
constexpr int kScoreMenuY = 267 + 24 + 8, kKeyboardMenuY = 207 + 24 + 8;

void press(Display *dpy, KeySym sym, double ms)
{
    sendKey(dpy, sym, true);
    sleepMs(ms);
    sendKey(dpy, sym, false);
}

// C4 held through the changes; its HeldNote for measureHeld.
HeldNote changesUnderKey(Display *dpy, Window window, int run)
{
    HeldNote note;
    note.run = run;
    note.key = "B";
    note.pressNs = sendKey(dpy, XK_b, true);
    sleepMs(300);
    for (int i = 0; i < 2 * kChanges; ++i) {
        clickAt(dpy, window, kMenuX, i % 2 == 0 ? kScoreMenuY : kKeyboardMenuY);
        sleepMs(150);
        for (int down = 0; down < 1 + i / 2 % 4; ++down) {
            press(dpy, XK_Down, 20);
            sleepMs(20);
        }
        press(dpy, XK_Return, 20);
        sleepMs(100);
        press(dpy, i % 4 < 2 ? XK_m : XK_period, 120);
        sleepMs(60);
    }
    sleepMs(500);
    note.releaseNs = sendKey(dpy, XK_b, false);
    sleepMs(1500);
    note.endNs = nowNs();
    return note;
}

} // namespace

ChangeFigures instrumentChanges(Desktop &d, const SoundServer &sound)
{
    ChangeFigures figures;
    AudioFormat audio{};
    Recorder recorder;
    if (!sourceFormat(sound.server, "bench.monitor", audio)
        || !recorder.start(sound.server, "bench.monitor", audio, 120, chunkUsFor(sound))) {
        d.status = 1;
        return figures;
    }
    std::remove(d.soundJson.c_str());
    XSync(d.dpy, True);
    const pid_t pid = spawn({d.program}, d.programEnv(sound), d.logs + "/velkora-changes.log");
    const Shown shown = pid > 0 ? waitMapped(d.dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show for the instrument changes\n");
        recorder.stop();
        stop(pid);
        d.status = 1;
        return figures;
    }
    const long long mappedNs = nowNs();
    giveKeyboard(d.dpy, shown.window);
    HeldNote early = changesUnderKey(d.dpy, shown.window, 0);
    sleepUntilNs(mappedNs + static_cast<long long>(kLaterS * 1e9));
    HeldNote later = changesUnderKey(d.dpy, shown.window, 1);
    const bool died = !alive(pid);
    stop(pid);
    Recording rec = recorder.stop();
    describeRecording("the instrument changes on " + sound.name, rec, audio);
    if (!d.wavDir.empty()) {
        std::filesystem::create_directories(d.wavDir);
        saveWav(rec, d.wavDir + "/changes.wav");
        saveChunks(d.wavDir + "/changes", rec);
    }
    if (died)
        std::fprintf(stderr, "# the program ended by itself during the instrument changes\n");
    measureHeld(rec, early);
    measureHeld(rec, later);
    for (const HeldNote *n : {&early, &later})
        std::fprintf(stderr, "#   instrument changes %s: the held key sounded %.1f ms after its press, for %.0f ms; "
                     "%d dropouts (%d while held), %.1f ms in all, longest %.1f ms; %d shorter\n",
                     n->run == 0 ? "right after the start" : "later", n->latencyMs, n->spanMs, n->dropouts,
                     n->heldDropouts, n->dropoutMs, n->longestMs, n->shorter);
    figures.ran = !died && !rec.failed && !rec.receivedNs.empty();
    if (figures.ran) {
        figures.earlyDropouts = early.dropouts;
        figures.dropouts = later.dropouts;
    } else {
        d.status = 1;
    }
    return figures;
}

void changeKeys(Summary &s, const ChangeFigures &f)
{
    s.key("changes_dropouts", f.dropouts, 0);
    s.key("changes_early_dropouts", f.earlyDropouts, 0);
}

} // namespace desktop
