// The held notes, on each server (PulseAudio, then PipeWire):
//   held_dropouts, held_dropout_ms, held_dropout_max_ms, sound_rest_ms, sound_open_ms, and the
//   same with vmpk_
//                              what the sound server plays of held notes, recorded from the
//                              null sink's monitor (in chunks of 5 ms on PulseAudio, or
//                              VELKORA_BENCH_PULSE_CHUNK_MS, 40 ms on
//                              PipeWire, each the fragment the recorder asks; every time is
//                              read off the recording's sample clock, see anchorClock): the
//                              program and VMPK, each started fresh,
//                              play `held-runs` runs of a rest of 9 s (the program's output
//                              stands still through it, and closes after 60 s of silence;
//                              VELKORA_BENCH_HELD_REST_S sets another) and three keys each held 2 s, 0.5 s
//                              apart. A dropout is a stretch of exact silence (every channel's
//                              sample zero) of 1 ms or more inside a note's sound: the server
//                              found the stream empty and mixed silence in, heard as a click.
//                              The dropouts are counted (and their lengths summed, the longest
//                              kept) over all notes; sound_rest_ms is the median time from the
//                              key to the note's first loud sample for the first note of each
//                              run, sound_open_ms for the other two;
//   held_dropouts_per_min, vmpk_held_dropouts_per_min
//                              the dropouts per minute of the notes' sound (their spans from the
//                              first to the last non-zero sample);
//   sine_dropouts, sine_dropouts_per_min, sine_latency_ms
//                              while the program's notes are played, paplay --latency-msec=N plays
//                              a 440 Hz sine at -12 dBFS (a WAV file the bench writes) to a
//                              second null sink, "sine", restarted each run with N the latency the
//                              program has said so far (20 until it says one); that sink's monitor
//                              is recorded too and its dropouts counted the same way (each run's
//                              sine is one span); sine_latency_ms is the last N;
//   settled_latency_ms, notes_before_settled
//                              the program's output says on stderr "... keeps N ms ahead ..."
//                              each time its latency changes, and remembers N in
//                              $XDG_DATA_HOME/Velkora/sound.json (or ~/.local/share/...), which the
//                              bench removes before the program starts: the last N said (20 when
//                              none), and how many notes had been pressed before that line was
//                              read from the program's log (0 when none);
//   the same with pw_ (pw_held_dropouts, pw_vmpk_sound_open_ms, pw_sine_dropouts, ...)
//                              the held notes again on a private PipeWire (pipewire, wireplumber
//                              and pipewire-pulse in a folder of their own, no session bus; two
//                              null sinks made with pw-cli), the programs reaching it through
//                              pipewire-pulse (PULSE_SERVER), after PulseAudio has been stopped.
//                              Left out, saying so on a '#' line, where PipeWire is not installed
//                              or does not come up;
//   pw_quantum_sounding, pw_quantum_silent_1s, pw_vmpk_quantum_sounding, pw_default_quantum
//                              after the held notes (the recorders closed), the PipeWire graph's
//                              quantum as pw-profiler reports its cycles (their period times 48 kHz,
//                              the median over 0.5 s; 0 when no cycle ran: the graph idle) while a
//                              key is held, and (the program) 3 s after its release, when its
//                              sound has died away; and the settings' clock.quantum (pw-metadata),
//                              the quantum with no stream asking for less;
//   pw_quantum_recorders_alone, pw_quantum_recording, pw_vmpk_quantum_recording
//                              the bench sink's graph's quantum the same way while its recorder
//                              runs: before the program starts (the recorder alone), and with a
//                              key of the program, of VMPK, held after the runs;

#include "stage_held.h"

#include "program_log.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace desktop {

namespace {

// The schedule of a run: a rest (the program's output stands still through it; it closes after
// 60 s of silence, 5 s before 2026-12-16), then three keys each held, with a gap after each.
constexpr double kHeldRestS = 9.0, kHoldS = 2.0, kHeldGapS = 0.5;
constexpr int kHeldNotes = 3;

// The rest before each run's first key: kHeldRestS, or VELKORA_BENCH_HELD_REST_S (0.5 to 120 s)
// where it is set. Under 60 s the program's output stands still through the rest and goes on for
// the key, rather than closing and opening anew.
double heldRestS()
{
    static const double restS = [] {
        const char *text = std::getenv("VELKORA_BENCH_HELD_REST_S");
        const double asked = text ? std::atof(text) : 0;
        if (!text)
            return kHeldRestS;
        if (asked < 0.5 || asked > 120) {
            std::fprintf(stderr, "# VELKORA_BENCH_HELD_REST_S=%s: not 0.5 to 120 s; the rest is %.0f s\n", text,
                         kHeldRestS);
            return kHeldRestS;
        }
        std::fprintf(stderr, "# the held notes' runs each begin after a rest of %.1f s\n", asked);
        return asked;
    }();
    return restS;
}

struct HeldKey {
    KeySym sym;
    const char *name;
};

// What a held-notes session is given besides the program, its environment and its keys.
struct HeldPlan {
    const SoundServer *sound = nullptr;
    int runs = 0;
    std::string logs, wavDir;
    std::string tapFile;     // the tap's file (the program's session only)
    std::string soundJson;   // the program's remembered latency: removed before it starts, and
                             // its changes read from its log (the program's session only)
    std::string sineWav;     // played to the "sine" sink beside the notes (the program's session only)
};

// Writes a recording as a WAV file, with the times of its notes (the segments of its sine) and
// of its chunks' receipts.
void saveHeld(const std::string &stem, const Recording &rec, const std::vector<HeldNote> &notes)
{
    saveWav(rec, stem + ".wav");
    // The notes' times as frames of the WAV, by its sample clock.
    std::ofstream list(stem + ".txt");
    auto at = [&](long long ns) { return rec.anchored() ? double(rec.frameAt(ns)) / rec.rate : NAN; };
    list << "# run note key press_s release_s end_s (seconds into the WAV, by its sample clock)\n";
    for (const HeldNote &n : notes)
        list << n.run + 1 << ' ' << n.index + 1 << ' ' << n.key << ' ' << at(n.pressNs) << ' ' << at(n.releaseNs)
             << ' ' << at(n.endNs) << '\n';
    saveChunks(stem, rec);
}

// Dropouts per minute of sound (the notes' spans, from the first to the last non-zero sample).
double perMinute(double dropouts, const std::vector<HeldNote> &notes)
{
    double ms = 0;
    for (const HeldNote &n : notes)
        ms += n.spanMs;
    return ms > 0 ? dropouts * 60000.0 / ms : NAN;
}

// Starts `path` fresh, gives its window the keyboard, and plays the plan's runs of the held-note
// schedule on `keys` while the monitor is recorded; then measures each note. For the program,
// a sine plays meanwhile to the second sink (recorded from its monitor too), at the latency
// the program has said so far. On PipeWire the graph's quantum is read with the recorders alone
// (before the start), with a key held while they run (after the runs), and with a key held and
// after its release once they are closed.
HeldFigures heldNotes(Display *dpy, const std::string &name, const std::string &path,
                      const std::vector<std::string> &env, const HeldKey (&keys)[kHeldNotes], const HeldPlan &plan)
{
    HeldFigures figures;
    const SoundServer &sound = *plan.sound;
    const std::string &server = sound.server;
    const int runs = plan.runs;
    const std::string label = name + (sound.pipewire ? "-held-pw" : "-held");
    const double expectS = 30 + runs * (heldRestS() + kHeldNotes * (kHoldS + kHeldGapS));
    // The monitors are read as they are now; while they are read, the sinks cannot change format.
    AudioFormat audio{}, sineAudio{};
    const bool sine = !plan.sineWav.empty();
    if (!sourceFormat(server, "bench.monitor", audio) || (sine && !sourceFormat(server, "sine.monitor", sineAudio))) {
        std::fprintf(stderr, "# %s did not say what its monitors give; no held notes\n", sound.name.c_str());
        return figures;
    }
    // On PipeWire the bench sink's graph is read with its recorder alone first; the sine's
    // recorder, on the other sink's graph, starts after that (pw-profiler follows one graph, the
    // first it hears of, and two that run at one quantum may give it the other).
    Recorder recorder, sineRecorder;
    if (!recorder.start(server, "bench.monitor", audio, expectS, chunkUsFor(sound)))
        return figures;
    if (sound.pipewire) {
        sleepMs(500);
        figures.quantumRecordersAlone = graphQuantum(sound, 500, sound.benchNode);
    }
    if (sine && !sineRecorder.start(server, "sine.monitor", sineAudio, expectS, chunkUsFor(sound))) {
        recorder.stop();
        return figures;
    }
    XSync(dpy, True);
    if (!plan.soundJson.empty())
        std::remove(plan.soundJson.c_str());   // every session starts at the smallest latency
    const std::string log = plan.logs + "/" + label + ".log";
    const long long startedNs = nowNs();
    const pid_t pid = spawn({path}, env, log);
    LatencyWatcher watcher(log);
    const Window window = pid > 0 ? waitMapped(dpy, pid, 15000).window : 0;
    if (!window) {
        std::fprintf(stderr, "# %s: its window did not show; no held notes\n", name.c_str());
        recorder.stop();
        if (sine)
            sineRecorder.stop();
        stop(pid);
        return figures;
    }
    giveKeyboard(dpy, window);

    std::vector<HeldNote> notes, sines;
    std::vector<Streams> playing(size_t(std::max(0, runs)));
    for (int run = 0; run < runs; ++run) {
        // The sine, restarted each run at the latency the program has said so far.
        pid_t paplay = -1;
        HeldNote segment;
        segment.run = run;
        segment.key = "sine";
        if (sine) {
            figures.sineLatencyMs = watcher.latest(kFirstLatencyMs);
            segment.pressNs = nowNs();
            paplay = spawn({"paplay", "--server=" + server, "--device=sine",
                            "--latency-msec=" + std::to_string(int(figures.sineLatencyMs)), plan.sineWav},
                           sound.toolEnv, plan.logs + "/paplay.log");
        }
        sleepMs(heldRestS() * 1000 - 200);
        const int streams = playbackStreams(server).count;
        sleepMs(200);
        for (int k = 0; k < kHeldNotes; ++k) {
            HeldNote note;
            note.run = run;
            note.index = k;
            note.key = keys[k].name;
            note.streamsBefore = k == 0 ? streams : -1;
            note.pressNs = sendKey(dpy, keys[k].sym, true);
            sleepMs(kHoldS * 1000);
            note.releaseNs = sendKey(dpy, keys[k].sym, false);
            sleepMs(kHeldGapS * 1000);
            note.endNs = nowNs();
            notes.push_back(note);
        }
        // Asked after the notes (not during them): the program's output stays open a while.
        playing[size_t(run)] = playbackStreams(server);
        if (sine) {
            segment.releaseNs = segment.endNs = nowNs();
            if (!alive(paplay))
                std::fprintf(stderr, "# the sine's paplay ended early in run %d (see paplay.log)\n", run + 1);
            stop(paplay);
            sines.push_back(segment);
        }
    }
    const Recording sineRec = sine ? sineRecorder.stop() : Recording{};
    // The graph's quantum with the first key held, read from 1 s after the press.
    const auto quantumWithKeyHeld = [&](int heldAfterMs) {
        sleepMs(1000);
        sendKey(dpy, keys[0].sym, true);
        sleepMs(1000);
        const double quantum = graphQuantum(sound, 500, sound.benchNode);
        sleepMs(heldAfterMs);
        sendKey(dpy, keys[0].sym, false);
        return quantum;
    };
    if (sound.pipewire) {
        // While the bench sink's recorder runs; the note lies after the last run's and is not
        // measured.
        figures.quantumRecording = quantumWithKeyHeld(200);
        sleepMs(500);
    }
    const Recording rec = recorder.stop();
    if (sound.pipewire) {
        // Once the recorders are closed, and 3 s after the key's release: its sound has died
        // away (about 2 s) and a second has passed.
        figures.quantumSounding = quantumWithKeyHeld(500);
        sleepMs(3000);
        figures.quantumSilent = graphQuantum(sound, 500, sound.benchNode);
        std::fprintf(stderr, "# %s on PipeWire: the graph's quantum %.0f with the recorders alone, %.0f with a key "
                     "held while they ran; once they were closed, %.0f with a key held, %.0f 3 s after its release "
                     "(0: the graph idle)\n", name.c_str(), figures.quantumRecordersAlone, figures.quantumRecording,
                     figures.quantumSounding, figures.quantumSilent);
    }
    const bool died = !alive(pid);
    stop(pid);
    if (died)
        std::fprintf(stderr, "# %s ended by itself during the held notes\n", name.c_str());
    describeRecording(name + " held notes on " + sound.name, rec, audio);
    if (!plan.wavDir.empty()) {
        std::filesystem::create_directories(plan.wavDir);
        saveHeld(plan.wavDir + "/" + label, rec, notes);
        if (sine)
            saveHeld(plan.wavDir + "/" + label + "-sine", sineRec, sines);
    }

    std::vector<long long> starts;
    if (!plan.tapFile.empty()) {
        std::ifstream in(plan.tapFile);
        for (long long t = 0; in >> t;)
            starts.push_back(t);
    }
    std::vector<double> open, rest, openReceipt, restReceipt, openOne, restOne;
    int beforeHanded = 0, handed = 0;   // notes whose sound the sample clock puts before the tap's moment
    double dropouts = 0, dropoutMs = 0, longest = 0;
    figures.allSounded = true;
    for (int run = 0; run < runs; ++run) {
        int runDropouts = 0;
        double runMs = 0;
        for (HeldNote &n : notes) {
            if (n.run != run)
                continue;
            measureHeld(rec, n);
            for (long long t : starts) {
                if (t >= n.pressNs && t < n.releaseNs) {
                    n.handedMs = double(t - n.pressNs) / 1e6;
                    break;
                }
            }
            if (std::isnan(n.latencyMs)) {
                figures.allSounded = false;
            } else {
                (n.index == 0 ? rest : open).push_back(n.latencyMs);
                (n.index == 0 ? restReceipt : openReceipt).push_back(n.receiptMs);
                (n.index == 0 ? restOne : openOne).push_back(n.oneAnchorMs);
                if (!std::isnan(n.handedMs)) {
                    ++handed;
                    beforeHanded += n.latencyMs < n.handedMs;
                }
            }
            runDropouts += n.dropouts;
            runMs += n.dropoutMs;
            dropouts += n.dropouts;
            dropoutMs += n.dropoutMs;
            longest = std::max(longest, n.longestMs);
            char state[64];
            if (n.index != 0)
                std::snprintf(state, sizeof state, "output open");
            else if (n.streamsBefore >= 0)
                std::snprintf(state, sizeof state, "after %g s rest, %d stream%s playing", heldRestS(),
                              n.streamsBefore, n.streamsBefore == 1 ? "" : "s");
            else
                std::snprintf(state, sizeof state, "after %g s rest", heldRestS());
            char handedText[48] = "";
            if (!std::isnan(n.handedMs))
                std::snprintf(handedText, sizeof handedText, " (handed over %.1f ms)", n.handedMs);
            std::fprintf(stderr, "#   %s run %d note %d (key %s, %s): sound %.1f ms after the key (received "
                         "%.1f ms)%s, %.0f dBFS before it; sounded %.0f ms; %d dropouts (%d while held), %.1f ms in all, "
                         "longest %.1f ms; %d shorter\n",
                         name.c_str(), run + 1, n.index + 1, n.key, state, n.latencyMs, n.receiptMs, handedText,
                         n.beforeDb, n.spanMs, n.dropouts, n.heldDropouts, n.dropoutMs, n.longestMs, n.shorter);
        }
        const Streams &p = playing[size_t(run)];
        std::fprintf(stderr, "# %s run %d: %d dropouts, %.1f ms of silence in held notes; then %d stream%s playing "
                     "(buffer %.1f ms, sink %.1f ms)\n",
                     name.c_str(), run + 1, runDropouts, runMs, p.count, p.count == 1 ? "" : "s", p.bufferMs,
                     p.sinkMs);
    }
    figures.ran = !rec.failed && !rec.receivedNs.empty();
    if (figures.ran) {
        figures.dropouts = dropouts;
        figures.dropoutMs = dropoutMs;
        figures.longestMs = longest;
        figures.openMs = median(open);
        figures.restMs = median(rest);
        figures.openReceiptMs = median(openReceipt);
        figures.restReceiptMs = median(restReceipt);
        std::fprintf(stderr, "# %s on %s: key to sound %.1f ms with the output open, %.1f ms after the rest (medians, "
                     "sample clock); by the chunks' receipts %.1f and %.1f ms; by one anchor for the whole recording "
                     "%.1f and %.1f ms%s\n",
                     name.c_str(), sound.name.c_str(), figures.openMs, figures.restMs, figures.openReceiptMs,
                     figures.restReceiptMs, median(openOne), median(restOne), handed ? "" : "; no tap");
        if (handed)
            std::fprintf(stderr, "# %s on %s: %d of %d notes sounded, by the sample clock, before the program had "
                         "handed its first loud audio over (the tap)\n",
                         name.c_str(), sound.name.c_str(), beforeHanded, handed);
    }
    if (!figures.allSounded)
        std::fprintf(stderr, "# %s: some held notes made no loud sound (above -40 dBFS)\n", name.c_str());
    if (figures.ran)
        figures.perMin = perMinute(dropouts, notes);

    if (sine) {
        describeRecording("the sine beside " + name + " on " + sound.name, sineRec, sineAudio);
        double sineDropouts = 0;
        for (HeldNote &segment : sines) {
            measureHeld(sineRec, segment);
            sineDropouts += segment.dropouts;
            std::fprintf(stderr, "#   sine run %d (paplay --latency-msec=%.0f): sounded %.0f ms; %d dropouts, %.1f ms "
                         "in all, longest %.1f ms; %d shorter\n",
                         segment.run + 1, figures.sineLatencyMs, segment.spanMs, segment.dropouts, segment.dropoutMs,
                         segment.longestMs, segment.shorter);
        }
        if (!sineRec.failed && !sineRec.receivedNs.empty()) {
            figures.sineDropouts = sineDropouts;
            figures.sinePerMin = perMinute(sineDropouts, sines);
        }
    }
    if (!plan.soundJson.empty()) {
        // The last change the program said, and how many notes had been pressed before it.
        const auto changes = watcher.changes();
        figures.settledMs = changes.empty() ? kFirstLatencyMs : changes.back().ms;
        figures.notesBefore = 0;
        for (const auto &change : changes)
            std::fprintf(stderr, "#   %s said its output keeps %.0f ms ahead, %.1f s after its start\n", name.c_str(),
                         change.ms, double(change.seenNs - startedNs) / 1e9);
        for (const HeldNote &n : notes)
            figures.notesBefore += !changes.empty() && n.pressNs < changes.back().seenNs;
    }
    return figures;
}

} // namespace

void measureHeld(const Recording &rec, HeldNote &note)
{
    if (rec.chunkFrames == 0 || rec.receivedNs.empty() || !rec.anchored())
        return;
    const size_t ch = size_t(rec.channels);
    // The note owns the frames mixed after its press, up to the end of its gap (the next press),
    // on the sample clock.
    const size_t from = rec.frameAt(note.pressNs), to = rec.frameAt(note.endNs);
    const float *s = rec.samples.data();
    float before = 0;
    for (size_t f = from - std::min(from, size_t(rec.rate / 20)); f < from; ++f)
        for (size_t c = 0; c < ch; ++c)
            before = std::max(before, std::fabs(s[f * ch + c]));
    note.beforeDb = before > 0 ? 20 * std::log10(double(before)) : -INFINITY;
    auto silent = [&](size_t f) {
        for (size_t c = 0; c < ch; ++c)
            if (s[f * ch + c] != 0.0f)
                return false;
        return true;
    };
    const float loud = std::max(kLoud, kLoudOverBefore * before);
    for (size_t f = from; f < to && std::isnan(note.latencyMs); ++f)
        for (size_t c = 0; c < ch; ++c)
            if (std::fabs(s[f * ch + c]) > loud) {
                note.latencyMs = double(rec.timeOf(f) - note.pressNs) / 1e6;
                note.receiptMs = double(rec.receivedAt(f) - note.pressNs) / 1e6;
                const double least = *std::min_element(rec.zeroNs.begin(), rec.zeroNs.end());
                note.oneAnchorMs = note.latencyMs - (rec.zeroNs[std::min(f / rec.chunkFrames, rec.zeroNs.size() - 1)] - least) / 1e6;
                break;
            }
    // The release is heard as late after the key's release as the press was after its press.
    const size_t released =
        rec.frameAt(note.releaseNs + (std::isnan(note.latencyMs) ? 0 : static_cast<long long>(note.latencyMs * 1e6)));
    size_t first = from, last = to;
    while (first < to && silent(first))
        ++first;
    while (last > first && silent(last - 1))
        --last;
    if (first >= last)
        return;
    note.spanMs = double(last - first) * 1000.0 / rec.rate;
    const auto minFrames = size_t(std::ceil(kDropoutMinMs * rec.rate / 1000.0 - 1e-9));
    for (size_t f = first; f < last;) {
        if (!silent(f)) {
            ++f;
            continue;
        }
        size_t end = f;
        while (end < last && silent(end))
            ++end;
        if (end - f >= minFrames) {
            const double ms = double(end - f) * 1000.0 / rec.rate;
            ++note.dropouts;
            note.heldDropouts += f < released;
            note.dropoutMs += ms;
            note.longestMs = std::max(note.longestMs, ms);
        } else if (end - f >= 2) {
            ++note.shorter;
        }
        f = end;
    }
}

std::pair<HeldFigures, HeldFigures> heldOnServer(Desktop &d, const SoundServer &sound, int server, int runs,
                                                 const std::string &sineWav)
{
    Display *dpy = d.dpy;
    const std::string &program = d.program, &vmpk = d.vmpk;
    const int s = server, heldRuns = runs;
    int &status = d.status;
    const std::string &logs = d.logs, &wavDir = d.wavDir, &root = d.root, &soundJson = d.soundJson, &tap = d.tap;
    const std::vector<std::string> &velkoraEnv = d.velkoraEnv, &env = d.env;
    HeldFigures ours, theirs;
    if (heldRuns > 0) {
        std::fprintf(stderr, "# held notes on %s (%s)\n", sound.name.c_str(), sound.server.c_str());
        HeldPlan plan;
        plan.sound = &sound;
        plan.runs = heldRuns;
        plan.logs = logs;
        plan.wavDir = wavDir;
        plan.tapFile = root + "/held-sound-starts-" + std::to_string(s);
        plan.soundJson = soundJson;
        plan.sineWav = sineWav;
        std::vector<std::string> tapped = withVariable(velkoraEnv, "PULSE_SERVER=" + sound.server);
        tapped.push_back("LD_PRELOAD=" + tap);
        tapped.push_back("VELKORA_BENCH_TAP=" + plan.tapFile);
        // The computer-keyboard piano in play mode: B is C4, M E4, the full stop G4.
        const HeldKey ourKeys[kHeldNotes] = {{XK_b, "B"}, {XK_m, "M"}, {XK_period, "."}};
        ours = heldNotes(dpy, "velkora", program, tapped, ourKeys, plan);
        if (!vmpk.empty()) {
            // VMPK's own keyboard map, as it comes: its upper letter row starts an octave
            // above the base octave (1): Q is C2, E E2, T G2.
            const HeldKey theirKeys[kHeldNotes] = {{XK_q, "Q"}, {XK_e, "E"}, {XK_t, "T"}};
            plan.tapFile = plan.soundJson = plan.sineWav = "";
            theirs = heldNotes(dpy, "vmpk", vmpk, withVariable(env, "PULSE_SERVER=" + sound.server),
                               theirKeys, plan);
        }
        if (!ours.ran || !ours.allSounded || (!vmpk.empty() && (!theirs.ran || !theirs.allSounded)))
            status = 1;
    }
    return {ours, theirs};
}

void heldKeys(Summary &s, const std::string &prefix, const std::pair<HeldFigures, HeldFigures> &held, bool pipewire,
              double defaultQuantumPw)
{
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
    const std::string &p = prefix;
    for (const auto &[who, f] : {std::pair{std::string(), held.first}, {std::string("vmpk_"), held.second}}) {
        key(p + who + "held_dropouts", f.dropouts, 0);
        key(p + who + "held_dropout_ms", f.dropoutMs, 1);
        key(p + who + "held_dropout_max_ms", f.longestMs, 1);
        key(p + who + "sound_open_ms", f.openMs, 1);
        key(p + who + "sound_rest_ms", f.restMs, 1);
    }
    key(p + "held_dropouts_per_min", held.first.perMin, 2);
    key(p + "vmpk_held_dropouts_per_min", held.second.perMin, 2);
    key(p + "sine_dropouts", held.first.sineDropouts, 0);
    key(p + "sine_dropouts_per_min", held.first.sinePerMin, 2);
    key(p + "sine_latency_ms", held.first.sineLatencyMs, 0);
    key(p + "settled_latency_ms", held.first.settledMs, 0);
    key(p + "notes_before_settled", held.first.notesBefore, 0);
    if (pipewire) {
        key(p + "quantum_sounding", held.first.quantumSounding, 0);
        key(p + "quantum_silent_1s", held.first.quantumSilent, 0);
        key(p + "vmpk_quantum_sounding", held.second.quantumSounding, 0);
        key(p + "default_quantum", defaultQuantumPw, 0);
        key(p + "quantum_recorders_alone", held.first.quantumRecordersAlone, 0);
        key(p + "quantum_recording", held.first.quantumRecording, 0);
        key(p + "vmpk_quantum_recording", held.second.quantumRecording, 0);
    }
}

} // namespace desktop
