// A key once the program's first stream has closed, on PulseAudio after the instrument changes:
//   firstkey_heard, firstkey_after_press_ms, firstkey_after_press_max_ms
//                              kFirstKeyRuns times, the program started afresh (its output's and
//                              stream's debug lines on); once its window shows, another program
//                              plays a short sound to the bench sink and stops (paplay of a 0.5 s
//                              WAV, 440 Hz at -12 dBFS, waited for to its end), then the sink's
//                              monitor is recorded (as for the lit keys), and once the program's
//                              log says its first stream closed for silence ("idle: ... ->
//                              closed"; waited for kCloseWaitS at most) and kAfterCloseS more
//                              passed, C4 (the computer keyboard's B) is pressed with XTest and
//                              released kPressS later; the recording goes on kListenS after the
//                              press. A key is heard at the first onset of the recording (as for
//                              the lit keys: above -40 dBFS and 12 dB above the 50 ms before) from
//                              its press to kHeardWithinMs after it. firstkey_heard: keys heard /
//                              runs made (a run whose close did not come has no key, and is said
//                              on a '#' line); firstkey_after_press_ms and _max_ms: the median and
//                              the largest time from a press to its onset. The '#' lines give each
//                              run, with what the program's log said from the press on. All of it
//                              beside VELKORA_BENCH_LOAD busy loops.

#include "stage_firstkey.h"

#include "program_log.h"
#include "recording.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

namespace desktop {

namespace {

constexpr double kCloseWaitS = 70, kAfterCloseS = 1.0, kPressS = 0.3, kListenS = 1.5, kHeardWithinMs = 1000;
constexpr double kShortSoundS = 0.5;

} // namespace

FirstKeyFigures firstKeys(Desktop &d, const SoundServer &sound, int runs)
{
    FirstKeyFigures figures;
    const BusyLoops busy(d, "the first keys");
    Recording tone;
    tone.rate = 48000;
    tone.channels = 2;
    for (int i = 0; i < int(kShortSoundS * tone.rate); ++i)
        tone.samples.insert(tone.samples.end(), 2,
                            float(std::pow(10.0, -12.0 / 20) * std::sin(2 * M_PI * 440.0 * i / tone.rate)));
    const std::string shortWav = d.root + "/short-sound.wav";
    saveWav(tone, shortWav);
    AudioFormat audio{};
    if (!sourceFormat(sound.server, "bench.monitor", audio)) {
        std::fprintf(stderr, "# the bench sink's monitor cannot be recorded (first key)\n");
        d.status = 1;
        return figures;
    }
    const auto ms = [](long long ns) { return double(ns) / 1e6; };
    for (int run = 1; run <= runs; ++run) {
        const std::string log = d.logs + "/velkora-firstkey-" + std::to_string(run) + ".log";
        std::remove(d.soundJson.c_str());
        XSync(d.dpy, True);
        const long long startNs = nowNs();
        const pid_t pid = spawn({d.program}, withSoundDebug(d.programEnv(sound)), log);
        const Shown shown = pid > 0 ? waitMapped(d.dpy, pid, 15000) : Shown{};
        if (!shown.window) {
            std::fprintf(stderr, "# first key, run %d: the program's window did not show\n", run);
            stop(pid);
            d.status = 1;
            continue;
        }
        giveKeyboard(d.dpy, shown.window);
        // Another program's short sound, to its end.
        const int played = runToEnd({"paplay", "--server=" + sound.server, "--device=bench", shortWav}, d.env,
                                    d.logs + "/paplay-firstkey.log");
        const long long playedNs = nowNs();
        Recorder recorder;
        if (!recorder.start(sound.server, "bench.monitor", audio, kCloseWaitS + 10, kChunkUs)) {
            stop(pid);
            d.status = 1;
            continue;
        }
        const long long recordNs = nowNs();
        long long closedNs = -1;
        for (const long long until = startNs + static_cast<long long>(kCloseWaitS * 1e9);
             closedNs < 0 && nowNs() < until; sleepMs(20)) {
            for (const LoggedLine &l : loggedLines(log, {"idle: "}, startNs, nowNs() + 1000000000LL))
                if (l.text.find("-> closed") != std::string::npos) {
                    closedNs = l.atNs;
                    break;
                }
        }
        if (closedNs < 0) {
            recorder.stop();
            stop(pid);
            std::fprintf(stderr, "# first key, run %d: the program's log did not say its stream closed for silence "
                         "within %.0f s: no key\n", run, kCloseWaitS);
            continue;
        }
        sleepMs(kAfterCloseS * 1000);
        const long long pressNs = sendKey(d.dpy, XK_b, true);
        sleepMs(kPressS * 1000);
        sendKey(d.dpy, XK_b, false);
        sleepUntilNs(pressNs + static_cast<long long>(kListenS * 1e9));
        Recording rec = recorder.stop();
        const bool died = !alive(pid);
        stop(pid);
        if (died) {
            std::fprintf(stderr, "# first key, run %d: the program ended by itself\n", run);
            d.status = 1;
            continue;
        }
        ++figures.runs;
        double heardMs = NAN;
        for (size_t f : noteOnsetFrames(rec)) {
            const double after = ms(rec.timeOf(f) - pressNs);
            if (after >= 0 && after <= kHeardWithinMs) {
                heardMs = after;
                break;
            }
        }
        if (!std::isnan(heardMs))
            figures.afterPressMs.push_back(heardMs);
        const std::string heard = std::isnan(heardMs)
            ? std::string("NOT heard")
            : "heard " + std::to_string(int(std::lround(heardMs))) + " ms after the press";
        std::fprintf(stderr, "# first key, run %d: paplay of %.1f s ended (status %d) %.0f ms before the recording "
                     "began; the first stream closed %.3f s after the start; C4 pressed %.0f ms after the close: "
                     "%s; the loudest sample after the press %.4f\n",
                     run, kShortSoundS, played, ms(recordNs - playedNs), ms(closedNs - startNs) / 1000,
                     ms(pressNs - closedNs), heard.c_str(),
                     loudestBetween(rec, pressNs, pressNs + static_cast<long long>(kListenS * 1e9)));
        const double saidUntilMs = std::isnan(heardMs) ? 600 : heardMs + 50;
        const auto said = loggedLines(log, {" ms "}, pressNs - 5000000LL,
                                      pressNs + static_cast<long long>(saidUntilMs * 1e6));
        for (size_t i = 0; i < said.size() && i < 16; ++i)
            std::fprintf(stderr, "#   %+.1f ms from the press: %s\n", ms(said[i].atNs - pressNs), said[i].text.c_str());
    }
    return figures;
}

void firstKeyKeys(Summary &s, const FirstKeyFigures &f)
{
    s.text("firstkey_heard", f.runs > 0 ? std::to_string(f.afterPressMs.size()) + "/" + std::to_string(f.runs)
                                        : std::string("nan"));
    s.key("firstkey_after_press_ms", median(f.afterPressMs), 1);
    s.key("firstkey_after_press_max_ms",
          f.afterPressMs.empty() ? NAN : *std::max_element(f.afterPressMs.begin(), f.afterPressMs.end()), 1);
}

} // namespace desktop
