// A sound server that takes the program's stream and never plays it, on its own after the
// instrument changes:
//   pipesink_first_lit_ms, pipesink_lit, pipesink_notice, pipesink_streams
//                              a PulseAudio of its own (its own runtime folder) whose only sink is
//                              module-pipe-sink writing to a FIFO that nobody reads: the sink fills
//                              the FIFO once and then plays nothing more, so a stream is taken and
//                              never played (checked first: paplay of a 1 s WAV must not have
//                              ended after 4 s; the '#' line says whether it had). The program,
//                              its output's debug lines on and ALSA_CONFIG_PATH an empty file,
//                              opens the twelve-note score (960 ms apart) on it; play clicked
//                              (XTest) 2 s after its window showed, and the window read every 3 ms
//                              for kReadAfterClickMs (the pass waits at most 2 s for the stream,
//                              then plays on silently: the score's length and 4 s more), while a
//                              connection of the bench's own lists the server's playback streams
//                              every 20 ms. pipesink_first_lit_ms: the click to the first key of
//                              the on-screen piano newly lit (as for nodevice); pipesink_lit: the
//                              keys newly lit in turn / the notes; pipesink_notice: whether the
//                              window showed the notice 音を出せません (1: more than kNoticeShown
//                              pixels of its pink, #ff4f9a, in the score view where the unlit
//                              picture had none; its time on the '#' line); pipesink_streams: how
//                              many streams of the program's (named Velkora) the server listed
//                              that came after the click (the program tries again). The '#' lines
//                              add the program's own account: its log's "output N open" lines and
//                              its warnings. VELKORA_BENCH_FRAMES=folder keeps the window before
//                              the click and at the first read that showed the notice
//                              (pipesink-*.png). All of it
//                              beside VELKORA_BENCH_LOAD busy loops.

#include "stage_pipesink.h"

#include "program_log.h"
#include "recording.h"
#include "stage_lit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace desktop {

namespace {

// The score view in the window (the layout's MCV, below the 24-pixel menu bar), where the notice
// is laid.
constexpr int kViewLeft = 120, kViewTop = 60 + 24, kViewWidth = 868, kViewHeight = 188;
constexpr double kNoteMs = 960, kReadAfterClickMs = 2000 + kStalledNotes * kNoteMs + 4000;
constexpr double kCheckWaitMs = 4000;

} // namespace

// The notice's words in #ff4f9a on its dark ground: strongly red and blue, little green.
static bool pink(uint32_t rgb)
{
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    return r >= 0xd0 && g <= 0x90 && b >= 0x70 && b <= 0xd0 && r - g >= 0x70;
}

long noticePixels(const Pixels &p, const Pixels &before)
{
    if (p.width != before.width || p.height != before.height)
        return 0;
    long n = 0;
    for (int y = kViewTop; y < std::min(p.height, kViewTop + kViewHeight); ++y) {
        for (int x = kViewLeft; x < std::min(p.width, kViewLeft + kViewWidth); ++x) {
            const size_t i = size_t(y) * size_t(p.width) + size_t(x);
            n += pink(p.rgb[i]) && !pink(before.rgb[i]);
        }
    }
    return n;
}

pid_t startPipeSinkServer(const std::vector<std::string> &env, const std::string &fifo, const std::string &logPath)
{
    return spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                  "--log-target=stderr", "-L",
                  "module-pipe-sink sink_name=pipe file=" + fifo + " format=float32le rate=48000 channels=2", "-L",
                  "module-native-protocol-unix"},
                 env, logPath);
}

PipeSinkFigures pipeSink(Desktop &d)
{
    PipeSinkFigures figures;
    const BusyLoops busy(d, "the pipe sink");
    figures.notes = kStalledNotes;
    const std::string run = d.root + "/pipesink-run", fifo = d.root + "/pipesink.fifo",
                      alsa = d.root + "/pipesink-alsa.conf";
    mkdir(run.c_str(), 0700);
    std::ofstream(alsa).flush();
    const std::string socket = run + "/pulse/native", server = "unix:" + socket;
    const std::vector<std::string> serverEnv = withVariable(d.env, "XDG_RUNTIME_DIR=" + run);
    // The sink makes the FIFO itself, and opens it for reading and writing, so that it need not
    // wait for a reader.
    const pid_t pulse = startPipeSinkServer(serverEnv, fifo, d.logs + "/pulseaudio-pipesink.log");
    if (pulse <= 0 || !waitFor(socket, 10000) || !alive(pulse)) {
        std::fprintf(stderr, "# the PulseAudio with a pipe sink did not come up (see %s/pulseaudio-pipesink.log)\n",
                     d.logs.c_str());
        if (pulse > 0)
            stop(pulse);
        d.status = 1;
        return figures;
    }
    // The bench's own check: a stream of 1 s is taken and never played to its end.
    Recording second;
    second.rate = 48000;
    second.channels = 2;
    for (int i = 0; i < second.rate; ++i)
        second.samples.insert(second.samples.end(), 2, float(0.25 * std::sin(2 * M_PI * 440.0 * i / second.rate)));
    const std::string secondWav = d.root + "/one-second.wav";
    saveWav(second, secondWav);
    const double checkMs = nowMs();
    const int paplay = runToEnd({"paplay", "--server=" + server, secondWav}, serverEnv,
                                d.logs + "/paplay-pipesink.log", kCheckWaitMs);
    figures.neverPlays = paplay == -1;
    std::fprintf(stderr, "# a PulseAudio whose only sink writes to a FIFO nobody reads: paplay of 1 s %s\n",
                 figures.neverPlays ? "had not ended after 4 s (the stream is taken and never played)"
                                    : ("ended after " + std::to_string(int(nowMs() - checkMs)) + " ms (status "
                                       + std::to_string(paplay) + "): the sink plays")
                                          .c_str());

    std::vector<std::string> env = withSoundDebug(d.velkoraEnv);
    for (const std::string &pair : {"PULSE_SERVER=" + server, "ALSA_CONFIG_PATH=" + alsa})
        env = withVariable(env, pair);
    const std::string log = d.logs + "/velkora-pipesink.log";
    std::remove(d.soundJson.c_str());
    XSync(d.dpy, True);
    StreamWatcher watcher(server);
    const pid_t pid = spawn({d.program, d.stalledScore}, env, log);
    const Shown shown = pid > 0 ? waitMapped(d.dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show on the pipe sink\n");
        stop(pid);
        stop(pulse);
        d.status = 1;
        return figures;
    }
    giveKeyboard(d.dpy, shown.window);
    sleepMs(2000);   // the panels are revealed 1.5 s after the window opens
    WindowReader reader(d.dpy);
    Pixels unlit, read;
    if (!reader.read(shown.window, shown.width, shown.height, unlit)) {
        std::fprintf(stderr, "# the window could not be read (pipe sink)\n");
        stop(pid);
        stop(pulse);
        d.status = 1;
        return figures;
    }
    const char *framesEnv = std::getenv("VELKORA_BENCH_FRAMES");
    const std::string framesDir = framesEnv ? framesEnv : "";
    if (!framesDir.empty()) {
        std::filesystem::create_directories(framesDir);
        savePng(unlit, framesDir + "/pipesink-before-play.png");
    }
    const long long playNs = clickAt(d.dpy, shown.window, kPlayX, kPlayY);
    const auto ms = [](long long ns) { return double(ns) / 1e6; };
    bool wasLit = false;
    long mostPink = 0;
    const long long untilNs = playNs + static_cast<long long>(kReadAfterClickMs * 1e6);
    while (nowNs() < untilNs) {
        const double sent = nowMs();
        const long long sentNs = nowNs();
        if (reader.read(shown.window, shown.width, shown.height, read)) {
            const bool lit = pixelsIn(read, unlit, kPianoLeft, kPianoTop, kPianoWidth, kPianoHeight) > kLitPixels;
            if (lit && !wasLit) {
                ++figures.lit;
                if (std::isnan(figures.firstLitMs))
                    figures.firstLitMs = ms(sentNs - playNs);
            }
            wasLit = lit;
            const long shows = noticePixels(read, unlit);
            mostPink = std::max(mostPink, shows);
            if (shows > kNoticeShown && !figures.notice) {
                figures.notice = true;
                figures.noticeMs = ms(sentNs - playNs);
                if (!framesDir.empty())
                    savePng(read, framesDir + "/pipesink-notice.png");
            }
        }
        if (nowMs() < sent + kReadEveryMs)
            sleepMs(sent + kReadEveryMs - nowMs());
    }
    const long long endNs = nowNs();
    const auto changes = watcher.changes();
    const bool listed = watcher.listed();
    const bool died = !alive(pid);
    stop(pid);
    stop(pulse);
    figures.ran = !died;
    if (died) {
        std::fprintf(stderr, "# the program ended by itself on the pipe sink\n");
        d.status = 1;
    }
    // The program's streams the server listed: those that came after the click, and before it.
    std::set<uint32_t> after, before;
    for (const StreamWatcher::Change &c : changes) {
        if (c.who != "velkora" || c.from != StreamWatcher::Gone)
            continue;
        (c.atNs >= playNs ? after : before).insert(c.index);
    }
    figures.streams = listed ? int(after.size()) : -1;
    const auto opened = loggedLines(log, {" ms output "}, playNs, endNs);
    figures.opened = int(opened.size());
    std::fprintf(stderr, "# on the pipe sink: %d keys lit in turn of %d notes, the first %.0f ms after play was "
                 "clicked; the notice %s (at most %ld of its pixels in a read); the server listed %d of the "
                 "program's streams coming in the %.1f s after the click (%zu before it)%s\n",
                 figures.lit, figures.notes, figures.firstLitMs,
                 figures.notice ? ("showed " + std::to_string(int(figures.noticeMs)) + " ms after the click").c_str()
                                : "did not show",
                 mostPink, figures.streams, kReadAfterClickMs / 1000, before.size(),
                 listed ? "" : " (the server's streams could not be listed)");
    for (const StreamWatcher::Change &c : changes)
        if (c.who == "velkora" && c.atNs >= playNs)
            std::fprintf(stderr, "#   stream %u of the program's: %s -> %s between %.3f and %.3f s after the click\n",
                         c.index, c.from == StreamWatcher::Gone ? "none" : c.from == StreamWatcher::Corked ? "corked" : "playing",
                         c.to == StreamWatcher::Gone ? "gone" : c.to == StreamWatcher::Corked ? "corked" : "playing",
                         ms(c.sinceNs - playNs) / 1000, ms(c.atNs - playNs) / 1000);
    for (const LoggedLine &l : opened)
        std::fprintf(stderr, "#   the program's log, %.3f s after the click: %s\n", ms(l.atNs - playNs) / 1000,
                     l.text.c_str());
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Velkora: ") == std::string::npos)
            continue;
        figures.warned += line.find("has not played the output") != std::string::npos;
        std::fprintf(stderr, "#   the program said: %s\n", line.c_str());
    }
    std::fprintf(stderr, "# the program's log said %d time%s that the server has not played the output; it said "
                 "\"output N open\" %d time%s after the click\n", figures.warned, figures.warned == 1 ? "" : "s",
                 figures.opened, figures.opened == 1 ? "" : "s");
    return figures;
}

void pipeSinkKeys(Summary &s, const PipeSinkFigures &f)
{
    s.key("pipesink_first_lit_ms", f.firstLitMs, 0);
    s.text("pipesink_lit",
           f.ran ? std::to_string(std::min(f.lit, f.notes)) + "/" + std::to_string(f.notes) : std::string("nan"));
    s.key("pipesink_notice", f.ran ? double(f.notice) : NAN, 0);
    s.key("pipesink_streams", f.ran && f.streams >= 0 ? double(f.streams) : NAN, 0);
}

} // namespace desktop
