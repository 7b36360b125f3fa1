// The lit keys, on PulseAudio before the held notes, and on PipeWire after the frozen server:
//   lit_after_heard_ms, lit_after_heard_max_ms, lit_after_heard_raised_ms
//                              on PulseAudio, before the held notes: the program opens a score of
//                              six single eighth notes with three eighth rests after each, and
//                              its play button is clicked (XTest); for `lit-seconds` the window's
//                              piano is read every 3 ms while the monitor is recorded. For each
//                              note heard, the time from its first loud sample to the first read
//                              that showed a key newly lit (pixels of the piano changed from the
//                              unlit picture; negative: lit before heard): the median and the
//                              largest, with sound.json removed, and the median with
//                              {"outputLatencyMs": 70} written to it before the start;
//   lit_after_heard_stalled_before_ms, lit_after_heard_stalled_after_ms,
//   lit_after_heard_stalled_after_first_ms, lit_after_heard_stalled_after_second_ms,
//   lit_after_heard_stalled_max_abs_ms
//                              then a score of twelve such notes, during which the server is
//                              stopped (SIGSTOP, then SIGCONT) for 80 ms, 50 ms after the 3rd and
//                              the 7th keys light: for each key lit, its time less that of the
//                              note heard nearest; the median of the keys before the first stop,
//                              after it, between the stops, after the second, and the largest
//                              |lit - heard| after the first;
//   lit_after_heard_stalled_before_max_abs_ms, lit_after_heard_stalled_between_max_abs_ms,
//   lit_after_heard_stalled_after_second_max_abs_ms, stalled80_latency_ms, and the same with
//   stalled200 for the server stopped 200 ms at a time
//                              the largest |lit - heard| of the keys before the first stop,
//                              between the stops and after the second; and the latency the
//                              program's output came to by the end of the score (the last
//                              "keeps N ms ahead" of its log, else sound.json's, else 20);
//   pw_lit_after_heard_ms, pw_lit_after_heard_max_abs_ms, pw_lit_after_heard_stalled_...,
//   pw_stalled80_latency_ms
//                              on PipeWire, after the frozen server, with the graph's quantum
//                              held at 1024 (pw-metadata clock.force-quantum): the six-note
//                              score's median and largest |lit - heard|, and the stalled score
//                              (pipewire and pipewire-pulse stopped 80 ms at a time, 150 ms after
//                              the keys light; the sample clock's spans stop at each stop) as
//                              above;
//   pw_lit_rests_after_heard_ms, pw_lit_rests_max_abs_ms, pw_lit_rests_first_ms, and the same with
//   pw_lit_rests1024_
//                              on PipeWire, a score of six such notes with seven eighth rests
//                              after each (1,920 ms apart: the stream stands still and goes on
//                              around each note; at 960 ms the piano's tail keeps it playing), at
//                              the graph's own pace and then with the quantum held at 1024: for
//                              each key lit, its time less that of the note heard nearest (the
//                              sample clock's spans stop 100 ms before each key after the first
//                              lights, in the rest where the stream went on again and the graph
//                              changed its pace): the median, the largest |lit - heard| and the
//                              first key's (the pass's start);

#include "stage_lit.h"

#include "program_log.h"
#include "recording.h"
#include "scores.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>

namespace desktop {

// Starts the program on the plan's score, clicks play, and reads the piano's pixels every
// kReadEveryMs while the monitor is recorded. A note is heard at the first sample (on the
// sample clock) of the first 5 ms of the recording whose loudest sample is above -40 dBFS and
// 12 dB above the 50 ms before it, 300 ms or more after the note before. For each note heard,
// the time from it to the first read that showed a key newly lit, the nearest within 500 ms
// either side (negative: lit before heard); and for each key lit, the same from the nearest
// note heard. The server is stopped during the notes the plan says, timed from their keys'
// lighting.
LitResult litAfterHeard(Display *dpy, const LitPlan &plan)
{
    LitResult result;
    const SoundServer &sound = *plan.sound;
    std::filesystem::create_directories(std::filesystem::path(plan.soundJson).parent_path());
    if (plan.latencyMs > 0)
        std::ofstream(plan.soundJson) << "{\"outputLatencyMs\": " << plan.latencyMs << "}\n";
    else
        std::remove(plan.soundJson.c_str());
    AudioFormat audio{};
    Recorder recorder;
    if (!sourceFormat(sound.server, "bench.monitor", audio)
        || !recorder.start(sound.server, "bench.monitor", audio, plan.seconds + 30, chunkUsFor(sound)))
        return result;
    XSync(dpy, True);
    std::remove(plan.log.c_str());
    const pid_t pid = spawn({plan.path, plan.score}, plan.env, plan.log);
    LatencyWatcher watcher(plan.log);
    const Shown shown = pid > 0 ? waitMapped(dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        recorder.stop();
        stop(pid);
        return result;
    }
    giveKeyboard(dpy, shown.window);
    sleepMs(2000);   // the panels are revealed 1.5 s after the window opens
    WindowReader reader(dpy);
    Pixels unlit, read;
    auto litPixels = [&](const Pixels &p) {
        long n = 0;
        for (int y = kPianoTop; y < std::min(p.height, kPianoTop + kPianoHeight); ++y)
            for (int x = kPianoLeft; x < std::min(p.width, kPianoLeft + kPianoWidth); ++x)
                n += p.rgb[size_t(y) * size_t(p.width) + size_t(x)] != unlit.rgb[size_t(y) * size_t(p.width) + size_t(x)];
        return n;
    };
    const bool baseline = reader.read(shown.window, shown.width, shown.height, unlit);
    const long long playNs = clickAt(dpy, shown.window, kPlayX, kPlayY);
    std::vector<long long> litAt;   // reads that showed a key newly lit
    struct Stall {
        long long stoppedNs = 0, wentOnNs = 0;
        int key = 0;
    };
    // The server's processes stand still together for stallMs from atNs, then go on together.
    const auto stopServer = [pids = plan.stallPids](Stall &stall, int key, int stallMs, long long atNs) {
        sleepUntilNs(atNs);
        stall.key = key;
        stall.stoppedNs = nowNs();
        for (pid_t p : pids)
            kill(p, SIGSTOP);
        sleepMs(stallMs);
        for (pid_t p : pids)
            kill(p, SIGCONT);
        stall.wentOnNs = nowNs();
    };
    std::vector<Stall> stalls(std::max(plan.stallAt.size(), plan.stallAtMs.size()));
    std::vector<std::thread> stoppers;
    // Stops timed from the click on play.
    for (size_t i = 0; i < plan.stallAtMs.size(); ++i) {
        stoppers.emplace_back(stopServer, std::ref(stalls[i]), int(i + 1),
                              i < plan.stallMsEach.size() ? plan.stallMsEach[i] : plan.stallMs,
                              playNs + static_cast<long long>(plan.stallAtMs[i] * 1e6));
    }
    bool wasLit = false;
    for (const double until = nowMs() + plan.seconds * 1000; baseline && nowMs() < until;) {
        const double sent = nowMs();
        const long long sentNs = nowNs();
        if (reader.read(shown.window, shown.width, shown.height, read)) {
            const bool lit = litPixels(read) > kLitPixels;
            if (lit && !wasLit) {
                litAt.push_back(sentNs);
                for (size_t i = 0; i < plan.stallAt.size(); ++i) {
                    if (plan.stallAt[i] != int(litAt.size()))
                        continue;
                    stoppers.emplace_back(stopServer, std::ref(stalls[i]), plan.stallAt[i],
                                          i < plan.stallMsEach.size() ? plan.stallMsEach[i] : plan.stallMs,
                                          sentNs + static_cast<long long>(plan.stallAfterLitMs * 1e6));
                }
            }
            wasLit = lit;
        }
        if (plan.notes > 0 && int(litAt.size()) >= plan.notes && sentNs - litAt.back() > 1500000000LL)
            break;
        if (nowMs() < sent + kReadEveryMs)
            sleepMs(sent + kReadEveryMs - nowMs());
    }
    for (std::thread &t : stoppers)
        t.join();
    Recording rec = recorder.stop();
    stop(pid);
    std::vector<long long> cuts;
    for (const Stall &st : stalls) {
        result.stalls += st.stoppedNs != 0;
        if (st.stoppedNs != 0)
            cuts.push_back(st.stoppedNs);
    }
    // PipeWire's monitor loses the frames of each stop, and of each change of the graph's pace
    // as the stream stands still and goes on: the sample clock's spans stop at them.
    for (size_t k = 1; plan.cutBeforeKeysMs > 0 && k < litAt.size(); ++k)
        cuts.push_back(litAt[k] - (long long)(plan.cutBeforeKeysMs * 1e6));
    if (sound.pipewire && !cuts.empty())
        anchorClock(rec, cuts);
    result.saidMs = saidLatency(plan.log);
    result.rememberedMs = rememberedLatency(plan.soundJson);

    // The notes heard, 5 ms at a time.
    struct Heard {
        long long atNs, receivedNs;
    };
    std::vector<Heard> heard;
    for (size_t f : noteOnsetFrames(rec))
        heard.push_back({rec.timeOf(f), rec.receivedAt(f)});
    auto nearest = [](long long from, const auto &times, auto timeOf) {
        double best = NAN;
        for (const auto &t : times) {
            const double ms = double(timeOf(t) - from) / 1e6;
            if (std::fabs(ms) <= 500 && (std::isnan(best) || std::fabs(ms) < std::fabs(best)))
                best = ms;
        }
        return best;
    };
    std::vector<double> byReceipt;
    for (const Heard &h : heard) {
        const double ms = nearest(h.atNs, litAt, [](long long t) { return t; });
        if (std::isnan(ms))
            continue;
        result.afterHeard.push_back(ms);
        byReceipt.push_back(nearest(h.receivedNs, litAt, [](long long t) { return t; }));
    }
    for (long long t : litAt)
        result.perKey.push_back(-nearest(t, heard, [](const Heard &h) { return h.atNs; }));
    result.litNs = litAt;
    for (const Heard &h : heard)
        result.heardNs.push_back(h.atNs);
    for (const Stall &st : stalls)
        if (st.stoppedNs != 0)
            result.stallNs.push_back(st.stoppedNs);
    for (const Heard &h : heard) {
        if (litAt.empty())
            break;
        const double ms = double(litAt.front() - h.atNs) / 1e6;
        if (std::isnan(result.firstKeyMs) || std::fabs(ms) < std::fabs(result.firstKeyMs))
            result.firstKeyMs = ms;
    }

    std::string remembered = plan.latencyMs > 0 ? std::to_string(int(plan.latencyMs)) + " ms" : "none";
    if (!plan.stallAt.empty())
        remembered += ", the server stopped " + std::to_string(int(plan.stallMs)) + " ms at a time";
    std::fprintf(stderr, "# lit keys on %s (remembered latency %s): %zu notes heard, %zu keys lit, %zu paired%s; "
                 "then the output said it keeps %.0f ms ahead (nan: it said nothing), sound.json held %.0f\n",
                 sound.name.c_str(), remembered.c_str(), heard.size(), litAt.size(), result.afterHeard.size(),
                 baseline ? "" : "; the window could not be read", result.saidMs, result.rememberedMs);
    describeRecording("the lit keys on " + sound.name, rec, audio);
    if (!plan.wavStem.empty()) {
        std::filesystem::create_directories(std::filesystem::path(plan.wavStem).parent_path());
        saveWav(rec, plan.wavStem + ".wav");
        saveChunks(plan.wavStem, rec);
        std::ofstream list(plan.wavStem + ".txt");
        list << "# seconds into the WAV (its sample clock): the keys newly lit, then the notes heard\n";
        for (long long t : litAt)
            list << double(rec.frameAt(t)) / rec.rate << " lit\n";
        for (const Heard &h : heard)
            list << double(rec.frameAt(h.atNs)) / rec.rate << " heard\n";
    }
    if (plan.stallAt.empty()) {
        for (size_t i = 0; i < result.afterHeard.size(); ++i)
            std::fprintf(stderr, "#   lit %.1f ms after heard (%.1f ms after the chunk's receipt)\n",
                         result.afterHeard[i], byReceipt[i]);
        return result;
    }
    for (const Stall &st : stalls)
        std::fprintf(stderr, "#   the server stopped %.3f s after play was clicked, %.0f ms after key %d lit, for "
                     "%.1f ms\n",
                     double(st.stoppedNs - playNs) / 1e9, plan.stallAfterLitMs, st.key,
                     double(st.wentOnNs - st.stoppedNs) / 1e6);
    for (const auto &change : watcher.changes())
        std::fprintf(stderr, "#   the output said it keeps %.0f ms ahead %.3f s after play was clicked\n", change.ms,
                     double(change.seenNs - playNs) / 1e9);
    for (size_t k = 0; k < litAt.size(); ++k) {
        int stopsBefore = 0;
        for (const Stall &st : stalls)
            stopsBefore += st.stoppedNs != 0 && st.stoppedNs < litAt[k];
        std::fprintf(stderr, "#   key %zu lit %.3f s after play was clicked, %.1f ms after its note was heard "
                     "(%d stop%s before it)\n",
                     k + 1, double(litAt[k] - playNs) / 1e9, result.perKey[k], stopsBefore, stopsBefore == 1 ? "" : "s");
    }
    return result;
}

void writeLitScores(Desktop &d)
{
    d.score = d.root + "/lit.note";
    d.stalledScore = d.root + "/lit-stalled.note";
    d.restsScore = d.root + "/lit-rests.note";
    writeLitScore(d.score, 6);
    writeLitScore(d.stalledScore, kStalledNotes);
    writeLitScore(d.restsScore, kRestsNotes, 7);
}

LitPlan litPlan(const Desktop &d, const SoundServer &sound, const std::string &name, double litS)
{
    LitPlan plan;
    plan.sound = &sound;
    plan.path = d.program;
    plan.env = withVariable(d.velkoraEnv, "PULSE_SERVER=" + sound.server);
    plan.score = d.score;
    plan.soundJson = d.soundJson;
    plan.seconds = litS;
    plan.log = d.logs + "/velkora-" + name + ".log";
    plan.wavStem = d.wavDir.empty() ? "" : d.wavDir + "/" + name;
    return plan;
}

LitPlan stalledPlan(const Desktop &d, const SoundServer &sound, const std::string &name,
                    const std::vector<pid_t> &pids, double stallMs, double litS)
{
    LitPlan plan = litPlan(d, sound, name, litS);
    plan.score = d.stalledScore;
    plan.notes = kStalledNotes;
    plan.seconds = 3 * litS;
    plan.stallAt.assign(std::begin(kStallAt), std::end(kStallAt));
    plan.stallPids = pids;
    plan.stallMs = stallMs;
    return plan;
}

// The rests score: the stream stands still and goes on around each note; the sample clock's
// spans stop 100 ms before each key lights (the stream goes on some 190 ms before, its note is
// heard within a few ms of it).
LitPlan restsPlan(const Desktop &d, const SoundServer &sound, const std::string &name, double litS)
{
    LitPlan plan = litPlan(d, sound, name, litS);
    plan.score = d.restsScore;
    plan.notes = kRestsNotes;
    plan.seconds = 2 * litS;
    plan.cutBeforeKeysMs = 100;
    return plan;
}

// Lit keys against the sound, on PulseAudio: a score of six single eighth notes (C4, E4, G4,
// twice) with three eighth rests after each, played by the program at its smallest latency, then
// with 70 ms remembered; then a score of twelve such notes with the server stopped for 80 ms
// during the 3rd and the 7th, and again stopped for 200 ms.
void litOnPulseAudio(const Desktop &d, const SoundServer &pulse, double litS, LitFigures &f)
{
    LitPlan plan = litPlan(d, pulse, "lit", litS);
    plan.wavStem.clear();
    f.smallest = litAfterHeard(d.dpy, plan);
    plan.latencyMs = 70;
    plan.log = d.logs + "/velkora-lit-raised.log";
    f.raised = litAfterHeard(d.dpy, plan);
    f.stalled = litAfterHeard(d.dpy, stalledPlan(d, pulse, "lit-stalled", pulse.pids, 80, litS));
    f.stalled200 = litAfterHeard(d.dpy, stalledPlan(d, pulse, "lit-stalled200", pulse.pids, 200, litS));
}

void litOnPipeWire(const Desktop &d, const SoundServer &sound, const std::vector<pid_t> &stopPids, double litS,
                   LitFigures &f)
{
    Display *dpy = d.dpy;
    const std::string &logs = d.logs;
    // The rests score at the graph's own pace.
    std::fprintf(stderr, "# lit keys after rests on PipeWire, at the graph's own pace\n");
    f.pwRests = litAfterHeard(dpy, restsPlan(d, sound, "lit-rests-pw", litS));
    // The lit keys on PipeWire with its quantum held at 1024 (clock.force-quantum), so that the
    // program's stream starting, corking and going on does not change the graph's pace and its
    // monitor drops no frames there: the plain score, then the stalled one (80 ms), then the
    // rests score.
    runToEnd({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "1024"}, sound.toolEnv,
             logs + "/pw-metadata.log");
    std::fprintf(stderr, "# lit keys on PipeWire, the quantum held at 1024 (clock.force-quantum)\n");
    f.pw = litAfterHeard(dpy, litPlan(d, sound, "lit-pw", litS));
    // The stops come 150 ms after the keys light, not 50: a note is heard there some 20 ms after
    // its key lights by the sample clock, and the 40 ms chunk holding its start must come before
    // the stop (a chunk received after it is put in the stretch after it, the frames of the stop
    // later).
    LitPlan stalled = stalledPlan(d, sound, "lit-stalled-pw", stopPids, 80, litS);
    stalled.stallAfterLitMs = 150;
    f.pwStalled = litAfterHeard(dpy, stalled);
    f.pwRests1024 = litAfterHeard(dpy, restsPlan(d, sound, "lit-rests-pw-1024", litS));
    runToEnd({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "0"}, sound.toolEnv,
             logs + "/pw-metadata.log");
}

void litKeys(Summary &s, const LitFigures &f, double litS, bool pipewire)
{
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
    const auto &smallest = f.smallest.afterHeard;
    key("lit_after_heard_ms", median(smallest), 1);
    key("lit_after_heard_max_ms", smallest.empty() ? NAN : *std::max_element(smallest.begin(), smallest.end()), 1);
    key("lit_after_heard_raised_ms", median(f.raised.afterHeard), 1);
    // The stalled score's keys, per stretch: before the first stop, after it (and before the
    // second), after the second, after the first in all, and the largest |lit - heard| there and
    // in each stretch; then the latency the output came to.
    auto stalledKeys = [&](const std::string &base, const LitResult &r, const std::string &latencyKey) {
        auto stretch = [&](size_t from, size_t to) {
            std::vector<double> v;
            for (size_t k = from; k < std::min(to, r.perKey.size()); ++k)
                if (!std::isnan(r.perKey[k]))
                    v.push_back(r.perKey[k]);
            return v;
        };
        auto largest = [](const std::vector<double> &v) {
            double most = NAN;
            for (double ms : v)
                most = std::isnan(most) ? std::fabs(ms) : std::max(most, std::fabs(ms));
            return most;
        };
        const bool stopped = r.stalls == int(std::size(kStallAt));
        if (litS > 0 && !stopped)
            std::fprintf(stderr, "# the server was not stopped twice during a stalled score (%d stops): its %s "
                         "after keys say nan\n", r.stalls, base.c_str());
        const size_t first = size_t(kStallAt[0]), second = size_t(kStallAt[1]);
        const auto after = stretch(first, SIZE_MAX);
        key(base + "before_ms", median(stretch(0, first)), 1);
        key(base + "after_ms", stopped ? median(after) : NAN, 1);
        key(base + "after_first_ms", stopped ? median(stretch(first, second)) : NAN, 1);
        key(base + "after_second_ms", stopped ? median(stretch(second, SIZE_MAX)) : NAN, 1);
        key(base + "max_abs_ms", stopped ? largest(after) : NAN, 1);
        key(base + "before_max_abs_ms", largest(stretch(0, first)), 1);
        key(base + "between_max_abs_ms", stopped ? largest(stretch(first, second)) : NAN, 1);
        key(base + "after_second_max_abs_ms", stopped ? largest(stretch(second, SIZE_MAX)) : NAN, 1);
        // What the log said last, else what sound.json held, else the first latency (the run
        // made, nothing said).
        const double came = !std::isnan(r.saidMs) ? r.saidMs
            : !std::isnan(r.rememberedMs)          ? r.rememberedMs
            : r.perKey.empty()                     ? NAN
                                                   : kFirstLatencyMs;
        key(latencyKey, came, 0);
    };
    stalledKeys("lit_after_heard_stalled_", f.stalled, "stalled80_latency_ms");
    stalledKeys("lit_after_heard_stalled200_", f.stalled200, "stalled200_latency_ms");
    if (pipewire) {
        // PipeWire, its quantum held at 1024.
        key("pw_lit_after_heard_ms", median(f.pw.afterHeard), 1);
        key("pw_lit_after_heard_max_abs_ms", largestAbs(f.pw.afterHeard), 1);
        stalledKeys("pw_lit_after_heard_stalled_", f.pwStalled, "pw_stalled80_latency_ms");
        // The rests score: the median, the largest |lit - heard| and the first key's.
        auto restsKeys = [&](const std::string &base, const LitResult &r) {
            std::vector<double> paired;
            for (double ms : r.perKey)
                if (!std::isnan(ms))
                    paired.push_back(ms);
            key(base + "after_heard_ms", median(paired), 1);
            key(base + "max_abs_ms", largestAbs(paired), 1);
            key(base + "first_ms", r.perKey.empty() ? NAN : r.perKey.front(), 1);
        };
        restsKeys("pw_lit_rests_", f.pwRests);
        restsKeys("pw_lit_rests1024_", f.pwRests1024);
    }
    // Every pass's keys on a server, each pass's first key included however far from it its note
    // was heard: the largest |lit - heard|.
    const auto firstIncluded = [&](const std::string &name, std::initializer_list<std::pair<const char *, const LitResult *>> passes) {
        std::vector<double> all;
        for (const auto &[pass, r] : passes) {
            std::vector<double> keys;
            for (size_t k = 1; k < r->perKey.size(); ++k)
                if (!std::isnan(r->perKey[k]))
                    keys.push_back(r->perKey[k]);
            if (!std::isnan(r->firstKeyMs))
                keys.push_back(r->firstKeyMs);
            all.insert(all.end(), keys.begin(), keys.end());
            if (!r->litNs.empty())
                std::fprintf(stderr, "# %s: the pass's first key lit %.1f ms after its note was heard, the largest "
                             "|lit - heard| of its keys %.1f ms\n", pass, r->firstKeyMs, largestAbs(keys));
        }
        key(name, largestAbs(all), 1);
    };
    firstIncluded("lit_first_max_abs_ms", {{"lit", &f.smallest}, {"lit, 70 ms remembered", &f.raised},
                                           {"lit, stalled 80 ms", &f.stalled}, {"lit, stalled 200 ms", &f.stalled200}});
    if (pipewire)
        firstIncluded("pw_lit_first_max_abs_ms", {{"pw lit", &f.pw}, {"pw lit, stalled 80 ms", &f.pwStalled},
                                                  {"pw lit rests", &f.pwRests}, {"pw lit rests, 1024", &f.pwRests1024}});
}

} // namespace desktop
