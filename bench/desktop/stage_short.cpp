// The short stops and ▶ after the failure, after each frozen-server run:
//   frozen_short_keys_heard, frozen_short_last_heard, frozen_short_earlier_heard, frozen_short_together,
//   frozen_short_heard_after_press_max_ms, frozen_short_loudest_ratio, frozen_short_back_heard,
//   frozen_short_twice_back_heard, frozen_short_keys, the same with frozen_playing_short_ and
//   frozen_closed_short_, and all of them with pw_
//                              after each frozen-server run, the program started afresh (its
//                              output's debug lines on) on a score of its own, for each way the
//                              stream may stand: C4, E4, G4 and E5 each pressed alone 0.15 s
//                              (their notes alone); then, for each of stops of 0.3, 0.6, 1, 1.5 and
//                              3 s, E5 pressed (held in the playing case, let go early in the stop),
//                              the server stopped as above, short presses (0.15 s) of G4, E4, C4
//                              at 0.9, 0.5, 0.1 s before the return (those that fall in the stop),
//                              the server let go on, E5 1 s after the return; then two stops of 1 s
//                              0.3 s apart, E4 in the first, C4 in the second, E5 after them. A
//                              stop's key is heard when the tone of its pitch (150 ms Hann windows,
//                              every 5 ms, from 50 ms before the return, the last ending at the E5
//                              after it) comes
//                              to a quarter of what its press alone gave; its time is the middle of
//                              the first such window. The keys heard/pressed, the stops whose last
//                              key was heard/stops, the keys heard that were not their stop's last
//                              (0 wanted), the stops with two keys heard within 100 ms of each other
//                              (0 wanted), the largest time from a press to its key heard (400 at
//                              most wanted), the loudest sample from a return to the E5 after it
//                              against one note (the loudest of the presses alone; 1.25 at most
//                              wanted), the E5s after the returns heard/pressed (a quarter of its
//                              note alone, twice the tone just before), the E5 after the two stops
//                              heard/runs, and per stop a digit per key ('1' heard), '-' between
//                              stops, '/' between runs;
//   frozen_play_after_failure_notes_heard, frozen_play_after_failure_in_order,
//   frozen_play_after_failure_stop_key_heard, frozen_play_after_failure_spacing_max_ms,
//   frozen_play_after_failure_failed_said_ms, frozen_quit_stopped_ms, the same with
//   frozen_playing_ and frozen_closed_, and all of them with pw_
//                              then, in the same session, the server stopped as the stream stands,
//                              C4 pressed 0.3 s into the stop, play clicked once the program's log
//                              says the output failed (a move "-> failed"; 8 s at most), and the
//                              server let go on 1 s after the click; listened to for 16 s. The
//                              score: twelve eighth notes, D4 up to D5 by semitones but C5, each
//                              with three eighth rests. An onset: a 5 ms stretch whose loudest sample is
//                              a quarter of one note or more, above -40 dBFS and twice the 50 ms
//                              before the 50 ms before it (a note's attack takes some 40 ms),
//                              150 ms after the last; named by the loudest of the
//                              score's pitches' and C4's tones in the 150 ms from 20 ms after it.
//                              The score's notes named/notes, runs whose onsets were exactly the
//                              score's notes in order/runs, C4 heard (its tone as above, from 50 ms
//                              before the return on; 0 wanted), the largest difference of the time
//                              between two onsets (the recording's frames) from their median, and
//                              the median time from the
//                              stop to the log's "-> failed". Last, 1 s on, the server stopped again,
//                              C4 pressed, and Ctrl+Q 0.3 s later: the time to the process gone (the
//                              largest over the runs; 5000 when it did not end within 5 s);

#include "stage_frozen.h"

#include "program_log.h"
#include "recording.h"
#include "scores.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace desktop {

namespace {

// The magnitude of the tone at `hz` (both channels summed, Hann window of kToneWindowMs) in the
// window starting at frame `from`.
double toneAtFrame(const Recording &rec, size_t from, double hz)
{
    return toneAt(rec, from, hz, kToneWindowMs);
}

struct ToneRise {
    double peak = 0;       // the largest over the windows
    long long atNs = -1;   // the middle of the first window that came to the floor (sample clock), -1 none
};

// The tone at `hz` in windows from `fromNs` to `toNs` (sample clock), and when it first came to `floor`.
ToneRise toneBetween(const Recording &rec, long long fromNs, long long toNs, double hz, double floor)
{
    ToneRise rise;
    if (!rec.anchored())
        return rise;
    const size_t hop = std::max<size_t>(1, size_t(kToneHopMs / 1000 * rec.rate));
    const size_t half = size_t(kToneWindowMs / 2000 * rec.rate);
    const size_t from = rec.frameAt(fromNs), to = rec.frameAt(toNs);
    for (size_t f = from; f < to; f += hop) {
        const double v = toneAtFrame(rec, f, hz);
        rise.peak = std::max(rise.peak, v);
        if (rise.atNs < 0 && floor > 0 && v >= floor)
            rise.atNs = rec.timeOf(std::min(f + half, rec.frames() - 1));
    }
    return rise;
}

} // namespace

ShortRun shortStopsRun(Display *dpy, const FrozenPlan &plan, StreamAt at, int run)
{
    ShortRun result;
    const SoundServer &sound = *plan.sound;
    const char *stood = at == StreamAt::Still ? "still" : at == StreamAt::Playing ? "playing" : "closed";
    const std::string label =
        std::string("short-") + stood + (sound.pipewire ? "-pw-" : "-") + std::to_string(run + 1);
    const std::string log = plan.logs + "/velkora-" + label + ".log";
    AudioFormat audio{};
    Recorder recorder;
    if (!sourceFormat(sound.server, "bench.monitor", audio)
        || !recorder.start(sound.server, "bench.monitor", audio, 150, chunkUsFor(sound)))
        return result;
    std::remove(plan.soundJson.c_str());
    XSync(dpy, True);
    const pid_t pid = spawn({plan.path, plan.failScore},
                            withVariable(plan.env, "QT_LOGGING_RULES=velkora.sound.output.debug=true"), log);
    const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show for the short stops on %s\n", sound.name.c_str());
        recorder.stop();
        stop(pid);
        return result;
    }
    giveKeyboard(dpy, shown.window);
    sleepMs(2000);
    const auto ns = [](double s) { return static_cast<long long>(s * 1e9); };
    const auto press = [&](KeySym key, double holdS) {
        const long long t = sendKey(dpy, key, true);
        sleepMs(holdS * 1000);
        sendKey(dpy, key, false);
        return t;
    };
    const auto serverStop = [&] {
        const long long t = nowNs();
        for (pid_t p : plan.stopPids)
            kill(p, SIGSTOP);
        return t;
    };
    const auto serverGo = [&] {
        for (pid_t p : plan.stopPids)
            kill(p, SIGCONT);
        return nowNs();
    };
    // The presses alone: one note of each pitch.
    std::array<long long, kShortKeyCount + 1> aloneNs{};
    for (int k = 0; k <= kShortKeyCount; ++k) {
        aloneNs[size_t(k)] = press(k < kShortKeyCount ? kShortKeys[k] : kShortOtherKey, kShortPressS);
        sleepMs(1500 - kShortPressS * 1000);
    }
    // The stream stood as `at` says, from a key of E5 pressed now; the stop: its time.
    const auto stopAsStood = [&](double firstKeyAfterS) {
        const long long keyNs = sendKey(dpy, kShortOtherKey, true);
        if (at != StreamAt::Playing) {
            sleepUntilNs(keyNs + ns(kFrozenHoldS));
            sendKey(dpy, kShortOtherKey, false);
        }
        sleepUntilNs(keyNs + ns(at == StreamAt::Still ? kFrozenStillS : at == StreamAt::Playing ? kFrozenPlayingS
                                                                                                : kFrozenClosedS));
        const long long stoppedNs = serverStop();
        if (at == StreamAt::Playing) {
            sleepUntilNs(stoppedNs + ns(std::min(kFrozenReleaseS, firstKeyAfterS / 2)));
            sendKey(dpy, kShortOtherKey, false);
        }
        return stoppedNs;
    };
    // The stops' keys: at each of kShortBeforeReturnS before the return inside the stop.
    // (A press's release may fall after the return: the return keeps its time.)
    const auto keysInStop = [&](ShortStop &s, double stopS, const std::vector<int> &which) {
        struct Step {
            double atS;
            int key;      // -1: the return
            bool down;
        };
        std::vector<Step> steps{{stopS, -1, false}};
        for (int k : which) {
            steps.push_back({stopS - kShortBeforeReturnS[k], k, true});
            steps.push_back({stopS - kShortBeforeReturnS[k] + kShortPressS, k, false});
        }
        std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.atS < b.atS; });
        for (const Step &step : steps) {
            sleepUntilNs(s.stoppedNs + ns(step.atS));
            if (step.key < 0)
                s.returnNs = serverGo();
            else if (step.down)
                s.keys.emplace_back(step.key, sendKey(dpy, kShortKeys[step.key], true));
            else
                sendKey(dpy, kShortKeys[step.key], false);
        }
    };
    const auto inStop = [](double stopS) {
        std::vector<int> which;
        for (int k = 0; k < kShortKeyCount; ++k)
            if (kShortBeforeReturnS[k] < stopS - 0.05)
                which.push_back(k);
        return which;
    };
    std::vector<ShortStop> stops;
    for (double stopS : kShortStopsS) {
        const std::vector<int> which = inStop(stopS);
        ShortStop s;
        s.stoppedNs = stopAsStood(stopS - kShortBeforeReturnS[which.front()]);
        keysInStop(s, stopS, which);
        sleepUntilNs(s.returnNs + ns(kShortBackS));
        s.backNs = press(kShortOtherKey, kShortPressS);
        sleepUntilNs(s.backNs + ns(kShortCycleGapS));
        stops.push_back(s);
    }
    // Two stops in a row: E4 in the first, C4 in the second.
    {
        ShortStop first, second;
        first.stoppedNs = stopAsStood(kShortTwiceStopS - kShortBeforeReturnS[1]);
        keysInStop(first, kShortTwiceStopS, {1});
        sleepUntilNs(first.returnNs + ns(kShortTwiceGapS));
        second.stoppedNs = serverStop();
        keysInStop(second, kShortTwiceStopS, {2});
        sleepUntilNs(second.returnNs + ns(kShortBackS));
        second.backNs = press(kShortOtherKey, kShortPressS);
        sleepUntilNs(second.backNs + ns(kShortCycleGapS));
        stops.push_back(first);
        stops.push_back(second);
    }
    // ▶ after the failure.
    const long long failStopNs = stopAsStood(kFailKeyS);
    sleepUntilNs(failStopNs + ns(kFailKeyS));
    const long long failKeyNs = press(kShortKeys[2], kShortPressS);
    long long saidNs = -1;
    for (const long long until = failStopNs + ns(kFailWaitS); saidNs < 0 && nowNs() < until;) {
        sleepMs(50);
        saidNs = loggedAfter(log, "-> failed", failStopNs);
    }
    sleepMs(100);
    const long long playNs = clickAt(dpy, shown.window, kPlayX, kPlayY);
    sleepUntilNs(playNs + ns(kFailReturnS));
    const long long failReturnNs = serverGo();
    sleepUntilNs(failReturnNs + ns(kFailListenS));
    // Quitting with the server stopped.
    sleepMs(kQuitAfterS * 1000);
    serverStop();
    sleepMs(100);
    press(kShortKeys[2], kShortPressS);
    sleepMs(kQuitKeyS * 1000);
    const long long quitNs = sendQuit(dpy);
    bool quit = false;
    for (const long long until = quitNs + ns(kQuitWaitS); nowNs() < until;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            quit = true;
            result.quitMs = double(nowNs() - quitNs) / 1e6;
            forget(pid);
            break;
        }
        sleepMs(1);
    }
    serverGo();
    if (!quit) {
        std::fprintf(stderr, "# the program did not end within %.0f s of Ctrl+Q with the server stopped (%s)\n",
                     kQuitWaitS, label.c_str());
        stop(pid);
    }
    sleepMs(300);
    const Recording rec = recorder.stop();
    describeRecording("the short stops on " + sound.name + ", the stream " + streamAtName(at), rec, audio);
    if (rec.failed || rec.receivedNs.empty() || !rec.anchored())
        return result;
    result.ran = true;

    // One note of each pitch, and the loudest of them.
    const auto listen = ns(kFrozenListenMs / 1000);
    std::array<double, kShortKeyCount> toneAlone{};
    double oneNote = 0;
    for (int k = 0; k <= kShortKeyCount; ++k) {
        const long long t = aloneNs[size_t(k)];
        oneNote = std::max(oneNote, double(loudestBetween(rec, t, t + listen)));
        if (k < kShortKeyCount)
            toneAlone[size_t(k)] = toneBetween(rec, t, t + listen, kShortPitchHz[k], 0).peak;
    }
    const double otherAlone = toneBetween(rec, aloneNs[kShortKeyCount], aloneNs[kShortKeyCount] + listen,
                                          kShortOtherHz, 0).peak;
    std::string details;
    for (size_t i = 0; i < stops.size(); ++i) {
        const ShortStop &s = stops[i];
        const long long untilNs = s.backNs ? s.backNs : (i + 1 < stops.size() ? stops[i + 1].stoppedNs : s.returnNs + ns(1));
        std::vector<long long> heardAt;
        if (!result.pattern.empty())
            result.pattern += '-';
        char text[160];
        std::snprintf(text, sizeof text, "%s%.1f s stop:", i ? "; " : "", double(s.returnNs - s.stoppedNs) / 1e9);
        details += text;
        for (size_t j = 0; j < s.keys.size(); ++j) {
            const auto [k, pressNs] = s.keys[j];
            const ToneRise rise = toneBetween(rec, s.returnNs - ns(kShortListenFromMs / 1000),
                                              untilNs - ns(kToneWindowMs / 1000), kShortPitchHz[k],
                                              kFrozenHeardShare * toneAlone[size_t(k)]);
            const bool heard = rise.atNs >= 0;
            ++result.keys;
            result.pattern += heard ? '1' : '0';
            const double afterMs = heard ? double(rise.atNs - pressNs) / 1e6 : NAN;
            if (heard) {
                ++result.heard;
                heardAt.push_back(rise.atNs);
                if (j + 1 < s.keys.size())
                    ++result.earlierHeard;
                result.lateMaxMs = std::isnan(result.lateMaxMs) ? afterMs : std::max(result.lateMaxMs, afterMs);
            }
            std::snprintf(text, sizeof text, " key %.1f s before the return %.2f of its note alone",
                          double(s.returnNs - pressNs) / 1e9,
                          toneAlone[size_t(k)] > 0 ? rise.peak / toneAlone[size_t(k)] : NAN);
            details += text;
            if (heard) {
                std::snprintf(text, sizeof text, " (heard %.0f ms after its press)", afterMs);
                details += text;
            }
        }
        ++result.stops;
        result.lastHeard += !heardAt.empty() && result.pattern.back() == '1';
        std::sort(heardAt.begin(), heardAt.end());
        for (size_t j = 1; j < heardAt.size(); ++j)
            if (double(heardAt[j] - heardAt[j - 1]) / 1e6 <= kShortTogetherMs) {
                ++result.together;
                break;
            }
        const double loud = loudestBetween(rec, s.returnNs, untilNs);
        const double ratio = oneNote > 0 ? loud / oneNote : NAN;
        if (!std::isnan(ratio))
            result.loudestRatio = std::isnan(result.loudestRatio) ? ratio : std::max(result.loudestRatio, ratio);
        std::snprintf(text, sizeof text, ", the loudest after the return %.2f of a note", ratio);
        details += text;
        if (s.backNs) {
            const ToneRise after = toneBetween(rec, s.backNs, s.backNs + listen, kShortOtherHz,
                                               kFrozenHeardShare * otherAlone);
            const double before = toneBetween(rec, s.backNs - ns(kToneWindowMs / 1000 + 0.05),
                                              s.backNs - ns(kToneWindowMs / 1000), kShortOtherHz, 0).peak;
            const bool heard = after.atNs >= 0 && after.peak >= kFrozenRise * before;
            ++result.backs;
            result.back += heard;
            if (i + 1 == stops.size())
                result.twiceBack = heard;
            std::snprintf(text, sizeof text, ", E5 %.0f s after it %s", kShortBackS, heard ? "heard" : "SILENT");
            details += text;
        }
    }
    std::fprintf(stderr, "# short stops on %s, the stream %s (run %d): one note %.3f; %s\n", sound.name.c_str(),
                 streamAtName(at), run + 1, oneNote, details.c_str());

    // ▶ after the failure: the onsets from the return on (a rise to a quarter of one note, twice
    // the loudest of the 100 ms to 50 ms before it, 150 ms after the last), each named by the loudest of the candidates'
    // tones in the window from 20 ms after it.
    result.failSaidMs = saidNs >= 0 ? double(saidNs - failStopNs) / 1e6 : NAN;
    const long long listenFrom = failReturnNs - ns(kShortListenFromMs / 1000), listenTo = failReturnNs + ns(kFailListenS);
    const ToneRise stopKey = toneBetween(rec, listenFrom, listenTo, kShortPitchHz[2],
                                         kFrozenHeardShare * toneAlone[2]);
    result.failStopKeyHeard = stopKey.atNs >= 0;
    std::vector<long long> onsets;
    std::vector<size_t> onsetFrames;
    {
        const size_t ch = size_t(rec.channels), hop = size_t(0.005 * rec.rate);
        const size_t from = rec.frameAt(listenFrom), to = rec.frameAt(listenTo);
        const double floor = std::max(double(kLoud), kFrozenHeardShare * oneNote);
        std::vector<float> hops;   // the loudest of each 5 ms
        for (size_t f = from; f + hop <= to; f += hop) {
            float peak = 0;
            for (size_t i = f * ch; i < (f + hop) * ch; ++i)
                peak = std::max(peak, std::fabs(rec.samples[i]));
            hops.push_back(peak);
        }
        long long last = -1;
        // A note's attack takes some 40 ms: its rise is told against the 50 ms before that.
        for (size_t h = 20; h < hops.size(); ++h) {
            float before = 0;
            for (size_t b = h - 20; b < h - 10; ++b)
                before = std::max(before, hops[b]);
            const long long t = rec.timeOf(from + h * hop);
            if (hops[h] >= floor && hops[h] >= kFrozenRise * before && (last < 0 || t - last > ns(0.15))) {
                onsets.push_back(t);
                onsetFrames.push_back(from + h * hop);
                last = t;
            }
        }
    }
    std::string named;
    std::vector<int> sequence;
    for (long long t : onsets) {
        int best = -1;
        double bestTone = 0;
        for (int n = 0; n <= kFailNotes; ++n) {
            const double hz = n < kFailNotes ? pitchHz(kFailPitches[n]) : kShortPitchHz[2];
            const double v = toneAtFrame(rec, rec.frameAt(t + ns(0.02)), hz);
            if (v > bestTone) {
                bestTone = v;
                best = n;
            }
        }
        sequence.push_back(best);
        char at[48];
        std::snprintf(at, sizeof at, "@%.2f", double(rec.frameAt(t)) / rec.rate);
        named += (named.empty() ? "" : " ") + (best == kFailNotes ? std::string("C4(key)") : std::to_string(best + 1)) + at;
    }
    std::vector<bool> found(kFailNotes);
    for (int n : sequence)
        if (n >= 0 && n < kFailNotes)
            found[size_t(n)] = true;
    result.failNotes = int(std::count(found.begin(), found.end(), true));
    result.failInOrder = sequence.size() == size_t(kFailNotes);
    for (size_t n = 0; result.failInOrder && n < sequence.size(); ++n)
        result.failInOrder = sequence[n] == int(n);
    if (onsets.size() > 2) {
        // By the recording's own frames: after the return they come without a break.
        std::vector<double> gaps;
        for (size_t n = 1; n < onsets.size(); ++n)
            gaps.push_back(double(onsetFrames[n] - onsetFrames[n - 1]) * 1000.0 / rec.rate);
        const double mid = median(gaps);
        result.failSpacingMs = 0;
        for (double g : gaps)
            result.failSpacingMs = std::max(result.failSpacingMs, std::fabs(g - mid));
    }
    std::fprintf(stderr, "#   play after the failure: the log said it failed %.0f ms after the stop; the first onset "
                 "%.0f ms after the return, %zu onsets, the notes (@ s into the recording) %s; the stop's key %s (%.2f of its note); "
                 "spacing off by %.0f ms at most; Ctrl+Q with the server stopped: %.0f ms\n",
                 result.failSaidMs, onsets.empty() ? NAN : double(onsets.front() - failReturnNs) / 1e6,
                 onsets.size(), named.c_str(), result.failStopKeyHeard ? "HEARD" : "not heard",
                 toneAlone[2] > 0 ? stopKey.peak / toneAlone[2] : NAN, result.failSpacingMs, result.quitMs);
    if (!plan.wavDir.empty()) {
        std::filesystem::create_directories(plan.wavDir);
        const std::string stem = plan.wavDir + "/" + label;
        saveWav(rec, stem + ".wav");
        std::ofstream list(stem + ".txt");
        auto in = [&](long long t) { return double(rec.frameAt(t)) / rec.rate; };
        list << "# seconds into the WAV (its sample clock): what happened\n";
        for (const ShortStop &s : stops) {
            list << in(s.stoppedNs) << " server stopped\n";
            for (const auto &[k, t] : s.keys)
                list << in(t) << " key " << kShortPitchHz[k] << " Hz\n";
            list << in(s.returnNs) << " server went on\n";
            if (s.backNs)
                list << in(s.backNs) << " E5\n";
        }
        list << in(failStopNs) << " server stopped\n" << in(failKeyNs) << " C4\n" << in(playNs) << " play clicked\n"
             << in(failReturnNs) << " server went on\n";
    }
    (void)failKeyNs;
    return result;
}

void addShort(ShortFigures &f, const ShortRun &r)
{
    if (!r.ran)
        return;
    const auto most = [](double &into, double v) {
        if (!std::isnan(v))
            into = std::isnan(into) ? v : std::max(into, v);
    };
    ++f.runs;
    ShortRun &s = f.sum;
    s.pattern += (s.pattern.empty() ? "" : "/") + r.pattern;
    s.keys += r.keys;
    s.heard += r.heard;
    s.lastHeard += r.lastHeard;
    s.stops += r.stops;
    s.earlierHeard += r.earlierHeard;
    s.together += r.together;
    most(s.lateMaxMs, r.lateMaxMs);
    most(s.loudestRatio, r.loudestRatio);
    s.back += r.back;
    s.backs += r.backs;
    s.twiceBack += r.twiceBack;
    s.failNotes += r.failNotes;
    f.failInOrder += r.failInOrder;
    s.failStopKeyHeard += r.failStopKeyHeard;
    most(s.failSpacingMs, r.failSpacingMs);
    if (!std::isnan(r.failSaidMs))
        f.failSaidMs.push_back(r.failSaidMs);
    // A quit that did not come within the wait counts as the wait.
    most(f.quitMaxMs, std::isnan(r.quitMs) ? kQuitWaitS * 1000 : r.quitMs);
}

void shortKeys(Summary &out, const std::string &p, const std::array<ShortFigures, 3> &shortStood)
{
    const auto key = [&](const std::string &name, double value, int decimals) { out.key(name, value, decimals); };
    const auto textKey = [&](const std::string &name, const std::string &value) { out.text(name, value); };
    for (size_t v = 0; v < std::size(kStreamsAt); ++v) {
        const ShortFigures &f = shortStood[v];
        const ShortRun &s = f.sum;
        const std::string base = p + "frozen_" + streamAtKey(kStreamsAt[v]) + "short_";
        const bool ran = f.runs > 0;
        const auto ratio = [&](int a, int b) { return ran ? std::to_string(a) + "/" + std::to_string(b) : "nan"; };
        textKey(base + "keys_heard", ratio(s.heard, s.keys));
        textKey(base + "last_heard", ratio(s.lastHeard, s.stops));
        key(base + "earlier_heard", ran ? s.earlierHeard : NAN, 0);
        key(base + "together", ran ? s.together : NAN, 0);
        key(base + "heard_after_press_max_ms", s.lateMaxMs, 0);
        key(base + "loudest_ratio", s.loudestRatio, 2);
        textKey(base + "back_heard", ratio(s.back, s.backs));
        textKey(base + "twice_back_heard", ratio(s.twiceBack, f.runs));
        textKey(base + "keys", ran ? s.pattern : "nan");
        const std::string play = p + "frozen_" + streamAtKey(kStreamsAt[v]) + "play_after_failure_";
        textKey(play + "notes_heard", ratio(s.failNotes, kFailNotes * f.runs));
        textKey(play + "in_order", ratio(f.failInOrder, f.runs));
        key(play + "stop_key_heard", ran ? s.failStopKeyHeard : NAN, 0);
        key(play + "spacing_max_ms", s.failSpacingMs, 0);
        key(play + "failed_said_ms", ran ? median(f.failSaidMs) : NAN, 0);
        key(p + "frozen_" + streamAtKey(kStreamsAt[v]) + "quit_stopped_ms", f.quitMaxMs, 0);
    }
}

} // namespace desktop
