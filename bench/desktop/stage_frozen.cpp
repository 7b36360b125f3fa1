// The frozen server, on each server after the click track:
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

#include "stage_frozen.h"

#include "recording.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace desktop {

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

FrozenPlan frozenPlan(const Desktop &d, const SoundServer &sound, const std::vector<pid_t> &pids)
{
    FrozenPlan plan;
    plan.sound = &sound;
    plan.path = d.program;
    plan.env = withVariable(d.velkoraEnv, "PULSE_SERVER=" + sound.server);
    plan.score = d.score;
    plan.soundJson = d.soundJson;
    plan.logs = d.logs;
    plan.wavDir = d.wavDir;
    plan.stopPids = pids;
    plan.failScore = d.failScore;
    return plan;
}

FrozenServerFigures frozenOnServer(Desktop &d, const SoundServer &sound, const std::vector<pid_t> &stopPids,
                                   int frozenRuns)
{
    Display *dpy = d.dpy;
    int &status = d.status;
    const auto plan = [&] { return frozenPlan(d, sound, stopPids); };
    std::array<FrozenFigures, 3> stood;
    std::array<ShortFigures, 3> shortStood;
    for (int run = 0; run < frozenRuns; ++run) {
        for (size_t v = 0; v < std::size(kStreamsAt); ++v) {
            std::fprintf(stderr, "# the frozen server on %s, the stream %s (run %d)\n", sound.name.c_str(),
                         streamAtName(kStreamsAt[v]), run + 1);
            const FrozenRun measured = frozenRun(dpy, plan(), kStreamsAt[v], run);
            if (!measured.ran)
                status = 1;
            addFrozen(stood[v], measured);
            std::fprintf(stderr, "# short stops on %s, the stream %s (run %d)\n", sound.name.c_str(),
                         streamAtName(kStreamsAt[v]), run + 1);
            const ShortRun shortRun = shortStopsRun(dpy, plan(), kStreamsAt[v], run);
            if (!shortRun.ran)
                status = 1;
            addShort(shortStood[v], shortRun);
        }
    }
    return {stood, shortStood};
}

void frozenKeys(Summary &s, const std::string &p, const std::array<FrozenFigures, 3> &stood)
{
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
    const auto textKey = [&](const std::string &name, const std::string &value) { s.text(name, value); };
    for (size_t v = 0; v < std::size(kStreamsAt); ++v) {
        const FrozenFigures &f = stood[v];
        const std::string base = p + "frozen_" + streamAtKey(kStreamsAt[v]);
        const bool ran = f.runs > 0;
        textKey(base + "keys_heard", ran ? std::to_string(f.heard) + "/" + std::to_string(f.pressed) : "nan");
        key(base + "first_key_heard", ran ? f.firstHeard : NAN, 0);
        key(base + "burst_ratio", f.burstRatio, 2);
        key(base + "play_heard", ran ? f.playHeard : NAN, 0);
        textKey(base + "keys", ran ? f.pattern : "nan");
    }
}

} // namespace desktop
