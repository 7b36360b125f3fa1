// The program with no sound, on its own after the menu after play:
//   nodevice_lit, nodevice_first_lit_ms, nodevice_view_moved
//                              the program started with no sound to be had: XDG_RUNTIME_DIR an
//                              empty folder (no server's socket there), PULSE_SERVER a socket that
//                              does not exist, ALSA_CONFIG_PATH an empty file (no ALSA device;
//                              whether /dev/snd is there is said on a '#' line), on the score of
//                              twelve single eighth notes (960 ms apart); play clicked (XTest) 2 s
//                              after its window showed, and its window read every 3 ms for the
//                              score's length and 3 s more: the keys of the on-screen piano newly
//                              lit (a read differing from the unlit piano by more than kLitPixels,
//                              after one that did not) / the score's notes, the time from the
//                              click to the first, and whether the score view (MCV) changed during
//                              the pass (1: it did). VELKORA_BENCH_FRAMES=folder writes there the
//                              window before the click and 3 s after it (nodevice-*.png).

#include "stage_nodevice.h"

#include "stage_lit.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace desktop {

namespace {

// The score view in the window (the layout's MCV, below the 24-pixel menu bar).
constexpr int kViewLeft = 120, kViewTop = 60 + 24, kViewWidth = 868, kViewHeight = 188;
constexpr double kNoteMs = 960, kListenAfterMs = 3000;

} // namespace

NoDeviceFigures noDevice(Desktop &d)
{
    NoDeviceFigures figures;
    figures.notes = kStalledNotes;
    const std::string run = d.root + "/nodevice-run", alsa = d.root + "/nodevice-alsa.conf";
    mkdir(run.c_str(), 0700);
    std::ofstream(alsa).flush();
    std::vector<std::string> env = d.velkoraEnv;
    for (const std::string &pair : {"XDG_RUNTIME_DIR=" + run, "PULSE_SERVER=unix:" + run + "/no-server",
                                    "ALSA_CONFIG_PATH=" + alsa, "PIPEWIRE_RUNTIME_DIR=" + run})
        env = withVariable(env, pair);
    struct stat st{};
    std::fprintf(stderr, "# no sound device: /dev/snd is %s; the program's runtime folder is empty, PULSE_SERVER "
                 "names no socket, ALSA_CONFIG_PATH an empty file\n",
                 stat("/dev/snd", &st) == 0 ? "there (ALSA's configuration names no device)" : "absent");
    const std::string log = d.logs + "/velkora-nodevice.log";
    std::remove(d.soundJson.c_str());
    XSync(d.dpy, True);
    const pid_t pid = spawn({d.program, d.stalledScore}, env, log);
    const Shown shown = pid > 0 ? waitMapped(d.dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show with no sound device\n");
        stop(pid);
        d.status = 1;
        return figures;
    }
    giveKeyboard(d.dpy, shown.window);
    sleepMs(2000);   // the panels are revealed 1.5 s after the window opens
    WindowReader reader(d.dpy);
    Pixels unlit, last, read;
    if (!reader.read(shown.window, shown.width, shown.height, unlit)) {
        std::fprintf(stderr, "# the window could not be read (no sound device)\n");
        stop(pid);
        d.status = 1;
        return figures;
    }
    last = unlit;
    const long long playNs = clickAt(d.dpy, shown.window, kPlayX, kPlayY);
    bool wasLit = false, saved = false;
    const char *framesEnv = std::getenv("VELKORA_BENCH_FRAMES");
    const std::string framesDir = framesEnv ? framesEnv : "";
    if (!framesDir.empty()) {
        std::filesystem::create_directories(framesDir);
        savePng(unlit, framesDir + "/nodevice-before-play.png");
    }
    const double until = nowMs() + kStalledNotes * kNoteMs + kListenAfterMs;
    while (nowMs() < until) {
        const double sent = nowMs();
        const long long sentNs = nowNs();
        if (reader.read(shown.window, shown.width, shown.height, read)) {
            const bool lit = pixelsIn(read, unlit, kPianoLeft, kPianoTop, kPianoWidth, kPianoHeight) > kLitPixels;
            if (lit && !wasLit) {
                ++figures.lit;
                if (std::isnan(figures.firstLitMs))
                    figures.firstLitMs = double(sentNs - playNs) / 1e6;
            }
            wasLit = lit;
            if (!framesDir.empty() && !saved && sentNs - playNs > 3000000000LL) {
                savePng(read, framesDir + "/nodevice-playing.png");
                saved = true;
            }
            figures.viewChanges += pixelsIn(read, last, kViewLeft, kViewTop, kViewWidth, kViewHeight) > kSamePixels;
            last = read;
        }
        if (nowMs() < sent + kReadEveryMs)
            sleepMs(sent + kReadEveryMs - nowMs());
    }
    const bool died = !alive(pid);
    stop(pid);
    figures.ran = !died;
    if (died)
        std::fprintf(stderr, "# the program ended by itself with no sound device\n");
    std::fprintf(stderr, "# no sound device: %d keys lit in turn of %d notes, the first %.0f ms after play was "
                 "clicked; the score view changed in %d reads\n", figures.lit, figures.notes, figures.firstLitMs,
                 figures.viewChanges);
    std::ifstream in(log);
    int said = 0;
    for (std::string line; std::getline(in, line) && said < 6;) {
        if (line.find("sound") != std::string::npos || line.find("audio") != std::string::npos
            || line.find("device") != std::string::npos) {
            std::fprintf(stderr, "#   the program said: %s\n", line.c_str());
            ++said;
        }
    }
    return figures;
}

void noDeviceKeys(Summary &s, const NoDeviceFigures &f)
{
    s.text("nodevice_lit", f.ran ? std::to_string(std::min(f.lit, f.notes)) + "/" + std::to_string(f.notes) : "nan");
    s.key("nodevice_first_lit_ms", f.firstLitMs, 0);
    s.key("nodevice_view_moved", f.ran ? double(f.viewChanges > 0) : NAN, 0);
}

} // namespace desktop
