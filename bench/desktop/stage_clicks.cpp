// The click track, on each server (PulseAudio, then PipeWire):
//   click_starts, click_cuts_at_starts, click_lost_frames_at_starts, click_cuts_other,
//   vmpk_click_cuts, click_gains, and the same with pw_
//                              on each server after the held notes, paplay --latency-msec=500
//                              plays to the bench sink a click track the bench writes (a doublet
//                              +0.5, -0.5 every 4800 frames) while the program is started and
//                              plays notes with rests that cork and close its stream, and then
//                              VMPK is started twice and plays a few notes; the sink's monitor is
//                              recorded and the server's streams are listed every 20 ms. Each
//                              interval between two clicks that is not 4800 frames is put down to
//                              what happened then: the program's stream opened or went on (its
//                              starts: how many there were, how many cut the track, the frames
//                              cut), anything else (cuts other), VMPK's start, notes or end
//                              (vmpk cuts); click_gains counts intervals made longer;

#include "stage_clicks.h"

#include "recording.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace desktop {

namespace {

// The click track the bench plays to the programs' own sink: a doublet (+kClickLevel on one
// frame, -kClickLevel on the next) every kClickEvery frames, silence otherwise. On the monitor a
// click is a frame that steps down from the one before by kClickStep or more on every channel
// (the doublet's 2 x 0.5); a piano's sound steps far less from one sample to the next, which
// each recording checks (its largest step away from the clicks). Between two clicks lie exactly
// kClickEvery frames unless the server dropped some of the track (fewer) or mixed silence into
// it (more).
constexpr int kClickRate = 48000, kClickEvery = 4800;   // 100 ms
constexpr float kClickLevel = 0.5f, kClickStep = 0.75f;
// The phase: the click track alone for kClickLeadS; the program started, its first note
// (its stream, opened at its start, plays), and kClickCloseRestS (closed after 5 s of silence);
// kClickCycles cycles of: a note (a new stream), a second kClickOpenGapS after it (the stream
// open), two more each after kClickCorkRestS (the stream corked 0.3 s after the sound died
// away: it goes on), and kClickCloseRestS. Every key is held kClickHoldS. Then the program
// ends, and VMPK is started kVmpkClickStarts times, each time playing kVmpkClickNotes notes
// kVmpkClickGapS apart before it ends.
constexpr double kClickLeadS = 2.0, kClickHoldS = 0.2, kClickOpenGapS = 0.4, kClickCorkRestS = 1.5,
                 kClickCloseRestS = 7.0, kVmpkClickGapS = 1.5;
constexpr int kClickCycles = 4, kVmpkClickStarts = 2, kVmpkClickNotes = 3;

// The frames of interleaved samples where a click's step down lies.
std::vector<size_t> findClicks(const std::vector<float> &samples, size_t ch)
{
    std::vector<size_t> clicks;
    const size_t frames = ch ? samples.size() / ch : 0;
    const float *s = samples.data();
    for (size_t f = 1; f < frames; ++f) {
        bool click = true;
        for (size_t c = 0; c < ch && click; ++c)
            click = s[f * ch + c] - s[(f - 1) * ch + c] <= -kClickStep;
        if (click)
            clicks.push_back(f);
    }
    return clicks;
}

// Something that may cut the track, and where a cut it makes can fall (ns, CLOCK_MONOTONIC).
struct ClickEvent {
    enum Kind { OurStart, VmpkStart, OurNote, VmpkNote, OurStop, VmpkStop } kind;
    long long fromNs = 0, toNs = 0, atNs = 0;
    std::string what;
    long long lost = 0;   // frames cut at it
    int cuts = 0;
};

// Plays the click track to the programs' sink with paplay --latency-msec=500 while the program
// and then VMPK play the phase's notes, records the sink's monitor and a StreamWatcher follows
// the streams; then finds the clicks and puts each interval that is not kClickEvery frames long
// down to what happened then: the program's stream opened or went on (its starts), VMPK's
// started, a note of either with its stream already playing, a stream corked, closed or ended.
ClickFigures clickPhase(Display *dpy, const SoundServer &sound, const std::string &program,
                        const std::vector<std::string> &programEnv, const std::string &vmpk,
                        const std::vector<std::string> &vmpkEnv, const std::string &clickWav,
                        const std::string &soundJson, const std::string &logs, const std::string &wavDir)
{
    ClickFigures figures;
    const std::string &server = sound.server;
    const std::string label = sound.pipewire ? "clicks-pw" : "clicks";
    AudioFormat audio{};
    if (!sourceFormat(server, "bench.monitor", audio) || int(audio.rate) != kClickRate) {
        std::fprintf(stderr, "# %s: the bench sink's monitor is not at %d Hz (or did not say); no click track\n",
                     sound.name.c_str(), kClickRate);
        return figures;
    }
    Recorder recorder;
    if (!recorder.start(server, "bench.monitor", audio, kClickTrackS + 30, chunkUsFor(sound)))
        return figures;
    StreamWatcher watcher(server);
    sleepMs(300);
    const pid_t paplay = spawn({"paplay", "--server=" + server, "--device=bench", "--latency-msec=500", clickWav},
                               sound.toolEnv, logs + "/paplay-" + label + ".log");
    const long long clicksFromNs = nowNs();
    sleepMs(kClickLeadS * 1000);
    const long long countFromNs = nowNs();

    struct Press {
        long long atNs;
        bool ours;
    };
    std::vector<Press> presses;
    auto note = [&](KeySym sym, bool ours) {
        presses.push_back({sendKey(dpy, sym, true), ours});
        sleepMs(kClickHoldS * 1000);
        sendKey(dpy, sym, false);
    };
    std::remove(soundJson.c_str());   // the program starts at its smallest latency
    XSync(dpy, True);
    const pid_t app = spawn({program}, programEnv, logs + "/velkora-" + label + ".log");
    const Window window = app > 0 ? waitMapped(dpy, app, 15000).window : 0;
    if (window) {
        giveKeyboard(dpy, window);
        sleepMs(1500);
        note(XK_b, true);
        sleepMs(kClickCloseRestS * 1000);
        for (int cycle = 0; cycle < kClickCycles; ++cycle) {
            note(XK_b, true);
            sleepMs((kClickOpenGapS - kClickHoldS) * 1000);
            note(XK_m, true);
            sleepMs(kClickCorkRestS * 1000);
            note(XK_b, true);
            sleepMs(kClickCorkRestS * 1000);
            note(XK_m, true);
            sleepMs(kClickCloseRestS * 1000);
        }
    } else {
        std::fprintf(stderr, "# the program's window did not show for the click track on %s\n", sound.name.c_str());
    }
    stop(app);
    for (int start = 0; start < kVmpkClickStarts && !vmpk.empty(); ++start) {
        XSync(dpy, True);
        const pid_t other = spawn({vmpk}, vmpkEnv, logs + "/vmpk-" + label + ".log");
        const Window theirs = other > 0 ? waitMapped(dpy, other, 15000).window : 0;
        if (theirs) {
            giveKeyboard(dpy, theirs);
            sleepMs(1500);
            for (int k = 0; k < kVmpkClickNotes; ++k) {
                note(XK_q, false);
                sleepMs((kVmpkClickGapS - kClickHoldS) * 1000);
            }
        } else {
            std::fprintf(stderr, "# VMPK's window did not show for the click track on %s\n", sound.name.c_str());
        }
        stop(other);
        sleepMs(1000);
    }
    const long long countToNs = nowNs();
    const bool clicking = alive(paplay);
    const Recording rec = recorder.stop();
    stop(paplay);
    const auto changes = watcher.changes();
    if (!clicking)
        std::fprintf(stderr, "# the click track's paplay ended before the phase did (see paplay-%s.log)\n",
                     label.c_str());
    if (!watcher.listed())
        std::fprintf(stderr, "# the streams could not be listed on %s: starts are not told apart\n",
                     sound.name.c_str());
    describeRecording("the click track on " + sound.name, rec, audio);
    if (rec.failed || rec.receivedNs.empty())
        return figures;

    // The clicks, and the largest step of the sound elsewhere.
    const size_t ch = size_t(rec.channels), frames = rec.frames();
    const float *s = rec.samples.data();
    const std::vector<size_t> clicks = findClicks(rec.samples, ch);
    float largest = 0;
    for (size_t f = 1, next = 0; f < frames; ++f) {
        while (next < clicks.size() && clicks[next] + 2 < f)
            ++next;
        if (next < clicks.size() && f + 2 >= clicks[next])
            continue;   // the doublet and the frames either side
        for (size_t c = 0; c < ch; ++c)
            largest = std::max(largest, std::fabs(s[f * ch + c] - s[(f - 1) * ch + c]));
    }

    // What happened, and where a cut it made can lie on the sample clock: from just before it
    // (the clock may place a frame a little before it was mixed) to well after it.
    const long long ms = 1000000;
    std::vector<ClickEvent> events;
    int pressesIn[3] = {0, 0, 0};   // the program's presses with its stream gone, corked, playing
    std::vector<std::pair<uint32_t, long long>> openedCorked;   // streams that came corked, and when
    for (const auto &c : changes) {
        if (c.atNs < countFromNs || c.sinceNs > countToNs)
            continue;
        const bool ours = c.who == "velkora";
        if (!ours && c.who != "vmpk")
            continue;   // the click track itself
        ClickEvent e{};
        e.fromNs = c.sinceNs - 50 * ms;
        e.toNs = c.atNs + 300 * ms;
        e.atNs = c.atNs;
        const std::string who = ours ? "velkora's stream" : "vmpk's stream";
        if (c.from == StreamWatcher::Gone && c.to == StreamWatcher::Corked) {
            // A stream that comes corked plays nothing yet: it starts when it goes on.
            openedCorked.emplace_back(c.index, c.atNs);
            continue;
        }
        if (c.from == StreamWatcher::Gone) {
            e.kind = ours ? ClickEvent::OurStart : ClickEvent::VmpkStart;
            e.what = who + " opened";
        } else if (c.from == StreamWatcher::Corked && c.to == StreamWatcher::Playing) {
            const bool justOpened = std::any_of(openedCorked.begin(), openedCorked.end(), [&](const auto &o) {
                return o.first == c.index && c.atNs - o.second < 1000 * ms;
            });
            e.kind = ours ? ClickEvent::OurStart : ClickEvent::VmpkStart;
            e.what = who + (justOpened ? " opened (corked at first)" : " went on");
        } else {
            e.kind = ours ? ClickEvent::OurStop : ClickEvent::VmpkStop;
            e.what = who + (c.to == StreamWatcher::Gone ? " closed" : " corked");
        }
        events.push_back(e);
    }
    for (const Press &p : presses) {
        if (p.atNs < countFromNs || p.atNs > countToNs)
            continue;
        ClickEvent e{};
        e.kind = p.ours ? ClickEvent::OurNote : ClickEvent::VmpkNote;
        e.fromNs = p.atNs - 50 * ms;
        e.toNs = p.atNs + 400 * ms;
        e.atNs = p.atNs;
        if (p.ours) {
            const auto state = StreamWatcher::stateAt(changes, "velkora", p.atNs);
            ++pressesIn[state];
            e.what = std::string("velkora's note, its stream ")
                + (state == StreamWatcher::Gone ? "closed" : state == StreamWatcher::Corked ? "corked" : "playing");
        } else {
            e.what = "vmpk's note";
        }
        events.push_back(e);
    }

    // Each interval between two clicks within the counted time; a deviation is put down to the
    // first kind of event (in the order of Kind) whose span it overlaps, the nearest of that kind.
    const double zeroS = double(clicksFromNs) / 1e9;
    int intervals = 0, missing = 0;
    int cutsOther = 0, vmpkCuts = 0, gains = 0, unexplained = 0;
    std::vector<std::string> lines;
    for (size_t i = 0; i + 1 < clicks.size(); ++i) {
        const long long a = rec.timeOf(clicks[i]), b = rec.timeOf(clicks[i + 1]);
        if (a < countFromNs || b > countToNs)
            continue;
        ++intervals;
        const auto length = static_cast<long long>(clicks[i + 1] - clicks[i]);
        const long long periods = std::max(1LL, std::llround(double(length) / kClickEvery));
        const long long deviation = length - periods * kClickEvery;
        missing += int(periods - 1);
        if (deviation == 0)
            continue;
        ClickEvent *cause = nullptr;
        for (ClickEvent &e : events) {
            if (e.fromNs > b || e.toNs < a)
                continue;
            if (!cause || e.kind < cause->kind
                || (e.kind == cause->kind && std::llabs(e.atNs - a) < std::llabs(cause->atNs - a)))
                cause = &e;
        }
        if (deviation > 0) {
            ++gains;
        } else {
            if (cause)
                cause->lost += -deviation, ++cause->cuts;
            if (!cause || (cause->kind != ClickEvent::OurStart && cause->kind != ClickEvent::VmpkStart))
                ++cutsOther;
            if (cause && (cause->kind == ClickEvent::VmpkStart || cause->kind == ClickEvent::VmpkNote
                          || cause->kind == ClickEvent::VmpkStop))
                ++vmpkCuts;
            unexplained += !cause;
        }
        char line[256];
        if (cause)
            std::snprintf(line, sizeof line, "#   %.3f s: %lld frames between two clicks (%+lld), at: %s (%.3f s)",
                          double(a) / 1e9 - zeroS, length, deviation, cause->what.c_str(),
                          double(cause->atNs) / 1e9 - zeroS);
        else
            std::snprintf(line, sizeof line, "#   %.3f s: %lld frames between two clicks (%+lld), at nothing the bench "
                          "did", double(a) / 1e9 - zeroS, length, deviation);
        lines.push_back(line);
    }
    int starts = 0, startsCut = 0;
    long long lostAtStarts = 0;
    for (const ClickEvent &e : events) {
        if (e.kind != ClickEvent::OurStart)
            continue;
        ++starts;
        startsCut += e.lost > 0;
        lostAtStarts += e.lost;
    }
    std::fprintf(stderr, "# the click track on %s (paplay --latency-msec=500, a doublet every %d frames): %zu clicks, "
                 "%d intervals counted over %.1f s, %d clicks missing, %d cuts at nothing the bench did; the largest "
                 "step of the sound away from the clicks %.3f (a click's %.2f or more)\n",
                 sound.name.c_str(), kClickEvery, clicks.size(), intervals, double(countToNs - countFromNs) / 1e9,
                 missing, unexplained, double(largest), double(kClickStep));
    std::fprintf(stderr, "#   the program's %d notes: %d with its stream closed, %d corked, %d playing\n",
                 pressesIn[0] + pressesIn[1] + pressesIn[2], pressesIn[0], pressesIn[1], pressesIn[2]);
    for (const std::string &line : lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    for (const ClickEvent &e : events)
        if (e.kind == ClickEvent::OurStart || e.kind == ClickEvent::VmpkStart || e.cuts > 0)
            std::fprintf(stderr, "#   %.3f s %s: %s\n", double(e.atNs) / 1e9 - zeroS, e.what.c_str(),
                         e.cuts ? ("cut " + std::to_string(e.lost) + " frames").c_str() : "no cut");
    if (largest >= kClickStep / 2)
        std::fprintf(stderr, "# the sound steps by %.3f away from the clicks: clicks may be missed or false\n",
                     double(largest));
    if (!wavDir.empty()) {
        std::filesystem::create_directories(wavDir);
        saveWav(rec, wavDir + "/" + label + ".wav");
        saveChunks(wavDir + "/" + label, rec);
        std::ofstream list(wavDir + "/" + label + ".txt");
        list << "# seconds into the WAV (its sample clock): what happened; then the intervals that were not "
             << kClickEvery << " frames\n";
        for (const ClickEvent &e : events)
            list << double(rec.frameAt(e.atNs)) / rec.rate << ' ' << e.what << '\n';
        for (size_t i = 0; i + 1 < clicks.size(); ++i)
            if (clicks[i + 1] - clicks[i] != size_t(kClickEvery))
                list << double(clicks[i]) / rec.rate << " interval " << clicks[i + 1] - clicks[i] << '\n';
    }
    figures.ran = intervals > 0;
    if (figures.ran) {
        figures.starts = starts;
        figures.cutsAtStarts = startsCut;
        figures.lostAtStarts = double(lostAtStarts);
        figures.cutsOther = cutsOther;
        figures.vmpkCuts = vmpk.empty() ? NAN : vmpkCuts;
        figures.gains = gains;
    } else {
        std::fprintf(stderr, "# no clicks were found on %s's monitor: no click figures\n", sound.name.c_str());
    }
    return figures;
}

} // namespace

// Writes the click track as a 16-bit stereo WAV file at kClickRate.
void writeClickTrack(const std::string &path, double seconds)
{
    const auto frames = uint32_t(seconds * kClickRate);
    std::vector<int16_t> samples(size_t(frames) * 2, 0);
    const auto level = int16_t(std::lround(kClickLevel * 32768));
    for (size_t f = kClickEvery / 2; f + 1 < frames; f += kClickEvery) {
        samples[2 * f] = samples[2 * f + 1] = level;
        samples[2 * f + 2] = samples[2 * f + 3] = int16_t(-level);
    }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t bytes = frames * 4;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);   // PCM
    u16(2);
    u32(kClickRate);
    u32(kClickRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(bytes));
}

ClickFigures clicksOnServer(Desktop &d, const SoundServer &sound, const std::string &clickWav)
{
    ClickFigures clicked;
    std::fprintf(stderr, "# the click track on %s\n", sound.name.c_str());
    clicked = clickPhase(d.dpy, sound, d.program, withVariable(d.velkoraEnv, "PULSE_SERVER=" + sound.server),
                         d.vmpk, withVariable(d.env, "PULSE_SERVER=" + sound.server), clickWav, d.soundJson,
                         d.logs, d.wavDir);
    if (!clicked.ran)
        d.status = 1;
    return clicked;
}

void clickKeys(Summary &s, const std::string &p, const ClickFigures &c)
{
    const auto key = [&](const std::string &name, double value, int decimals) { s.key(name, value, decimals); };
    key(p + "click_starts", c.starts, 0);
    key(p + "click_cuts_at_starts", c.cutsAtStarts, 0);
    key(p + "click_lost_frames_at_starts", c.lostAtStarts, 0);
    key(p + "click_cuts_other", c.cutsOther, 0);
    key(p + "vmpk_click_cuts", c.vmpkCuts, 0);
    key(p + "click_gains", c.gains, 0);
}

} // namespace desktop
