#include "recording.h"

#include "process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>

namespace desktop {

pa_usec_t chunkUsFor(const SoundServer &sound)
{
    if (sound.pipewire)
        return kPipeWireChunkUs;
    static const pa_usec_t pulseChunkUs = [] {
        const char *ms = std::getenv("VELKORA_BENCH_PULSE_CHUNK_MS");
        const int asked = ms ? std::atoi(ms) : 0;
        if (ms && (asked < 1 || asked > 100))
            std::fprintf(stderr, "# VELKORA_BENCH_PULSE_CHUNK_MS=%s: not 1 to 100 ms; the recorders read %d ms\n", ms,
                         int(kChunkUs / 1000));
        const pa_usec_t us = asked >= 1 && asked <= 100 ? pa_usec_t(asked) * 1000 : kChunkUs;
        if (us != kChunkUs)
            std::fprintf(stderr, "# the recorders read PulseAudio's monitors in chunks of %d ms\n", int(us / 1000));
        return us;
    }();
    return pulseChunkUs;
}

// Anchors the sample clock. A chunk's lateness, its receipt less the time its last frame ends
// at on a clock anchored at frame 0, stays at or above a floor while the monitor hands over
// every frame mixed: the soonest chunks. On PulseAudio the floor holds for the whole recording
// (the null sink renders by the clock, and catches up after the server stood still). On
// PipeWire 0.3 the monitor drops frames where the graph's quantum gets smaller, and hands
// whole quanta over at once (a larger quantum, sooner): the floor steps there. So each chunk's
// anchor is the higher of the least lateness of the kAnchorSpanS before it and of the
// kAnchorSpanS after it (each taken up to the chunk itself), which follows a step at once on
// either side of it and passes by a stretch of late chunks shorter than kAnchorSpanS.
//
// `cutsNs`: moments the server was stopped, where PipeWire's monitor loses the frames of the
// stop (its anchor steps by them). A chunk received after a cut lies in the stretch after it,
// and the spans do not reach across a cut: the side cut short is not taken (the few chunks left
// there, each up to a cycle late for its place in the graph's cycle, would put the anchor late
// by as much), only the other; a stretch shorter than both spans takes its least lateness.
void anchorClock(Recording &rec, const std::vector<long long> &cutsNs)
{
    const size_t n = rec.receivedNs.size();
    if (n == 0 || rec.rate <= 0)
        return;
    std::vector<double> late(n);
    for (size_t c = 0; c < n; ++c)
        late[c] = double(rec.receivedNs[c]) - double((c + 1) * rec.chunkFrames) * 1e9 / rec.rate;
    const size_t span = std::max<size_t>(1, size_t(kAnchorSpanS * rec.rate) / rec.chunkFrames);
    // The first and the last chunk of each chunk's stretch (the whole recording without cuts).
    std::vector<size_t> first(n, 0), last(n, n - 1);
    for (size_t c = 1; c < n; ++c) {
        const bool cut = std::any_of(cutsNs.begin(), cutsNs.end(), [&](long long t) {
            return rec.receivedNs[c - 1] <= t && t < rec.receivedNs[c];
        });
        first[c] = cut ? c : first[c - 1];
    }
    for (size_t c = n - 1; c-- > 0;)
        last[c] = first[c + 1] == first[c] ? last[c + 1] : c;
    rec.zeroNs.assign(n, 0);
    for (size_t c = 0; c < n; ++c) {
        const size_t lo = std::max(first[c], c - std::min(c, span)), hi = std::min(last[c] + 1, c + span + 1);
        const auto from = late.begin() + long(lo), at = late.begin() + long(c), to = late.begin() + long(hi);
        const double before = *std::min_element(from, at + 1), after = *std::min_element(at, to);
        // A side cut short by a cut (not by the recording's ends) is left out.
        const bool beforeCut = first[c] > 0 && c - first[c] < span;
        const bool afterCut = last[c] + 1 < n && last[c] - c < span;
        if (beforeCut && afterCut)
            rec.zeroNs[c] = *std::min_element(late.begin() + long(first[c]), late.begin() + long(last[c] + 1));
        else if (beforeCut)
            rec.zeroNs[c] = after;
        else if (afterCut)
            rec.zeroNs[c] = before;
        else
            rec.zeroNs[c] = std::max(before, after);
    }
}

ClockFit clockFit(const Recording &rec)
{
    ClockFit fit;
    if (!rec.anchored())
        return fit;
    std::vector<double> late;
    for (size_t c = 0; c < rec.receivedNs.size(); ++c)
        late.push_back(double(rec.receivedNs[c] - rec.timeOf((c + 1) * rec.chunkFrames - 1)) / 1e6
                       - 1e3 / rec.rate);
    fit.lateMedianMs = median(late);
    fit.lateMaxMs = *std::max_element(late.begin(), late.end());
    const auto [low, high] = std::minmax_element(rec.zeroNs.begin(), rec.zeroNs.end());
    fit.anchorLowMs = (*low - rec.zeroNs.front()) / 1e6;
    fit.anchorHighMs = (*high - rec.zeroNs.front()) / 1e6;
    fit.anchorEndMs = (rec.zeroNs.back() - rec.zeroNs.front()) / 1e6;
    return fit;
}

// Writes a recording as a WAV file of 32-bit float samples.
void saveWav(const Recording &rec, const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const auto bytes = uint32_t(rec.samples.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);   // IEEE float
    u16(uint16_t(rec.channels));
    u32(uint32_t(rec.rate));
    u32(uint32_t(rec.rate * rec.channels * 4));
    u16(uint16_t(rec.channels * 4));
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char *>(rec.samples.data()), std::streamsize(bytes));
}

// The recorder's own account: a chunk is due every chunk's length of audio; a long wait between
// receipts means the reads (and so the times taken) fell behind. Then how late the chunks came
// after their audio by the sample clock.
void describeRecording(const std::string &what, const Recording &rec, const AudioFormat &audio)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < rec.receivedNs.size(); ++i)
        intervals.push_back(double(rec.receivedNs[i] - rec.receivedNs[i - 1]) / 1e6);
    const double audioS = double(rec.frames()) / std::max(1, rec.rate);
    const double wallS = rec.receivedNs.size() > 1
        ? double(rec.receivedNs.back() - rec.receivedNs.front()) / 1e9 + double(rec.chunkFrames) / rec.rate
        : 0;
    const ClockFit fit = clockFit(rec);
    std::fprintf(stderr, "# %s: recorded %zu chunks of %zu frames (%s %d ch %d Hz), %.2f s of audio "
                 "over %.2f s; a chunk every %.2f ms (median), at most %.2f ms apart%s; received %.1f ms "
                 "(median), at most %.1f ms after the sample clock's end of their audio; the clock's anchor "
                 "moved %+.1f to %+.1f ms, %+.1f ms at the end\n",
                 what.c_str(), rec.receivedNs.size(), rec.chunkFrames, pa_sample_format_to_string(audio.format),
                 rec.channels, rec.rate, audioS, wallS, median(intervals),
                 intervals.empty() ? NAN : *std::max_element(intervals.begin(), intervals.end()),
                 rec.failed ? "; a read FAILED" : "", fit.lateMedianMs, fit.lateMaxMs, fit.anchorLowMs,
                 fit.anchorHighMs, fit.anchorEndMs);
}

// Writes the receipt of each chunk of a recording, and its sample clock's anchor.
void saveChunks(const std::string &stem, const Recording &rec)
{
    std::ofstream chunks(stem + "-chunks.txt");
    chunks << "# chunks of " << rec.chunkFrames << " frames: receipt_s (CLOCK_MONOTONIC), the sample clock's "
           << "anchor_s (the time of frame 0)\n";
    for (size_t c = 0; c < rec.receivedNs.size(); ++c)
        chunks << std::fixed << std::setprecision(6) << double(rec.receivedNs[c]) / 1e9 << ' '
               << (rec.anchored() ? rec.zeroNs[c] / 1e9 : NAN) << '\n';
}

float loudestBetween(const Recording &rec, long long fromNs, long long toNs)
{
    if (!rec.anchored())
        return 0;
    const size_t ch = size_t(rec.channels), from = rec.frameAt(fromNs), to = rec.frameAt(toNs);
    float peak = 0;
    for (size_t f = from; f < to; ++f)
        for (size_t c = 0; c < ch; ++c)
            peak = std::max(peak, std::fabs(rec.samples[f * ch + c]));
    return peak;
}

std::vector<size_t> noteOnsetFrames(const Recording &rec)
{
    std::vector<size_t> onsets;
    const size_t ch = size_t(rec.channels), block = size_t(std::max(1, rec.rate / 200));
    std::vector<float> peaks;
    for (size_t f = 0; rec.anchored() && f + block <= rec.frames(); f += block) {
        float peak = 0;
        for (size_t i = f * ch; i < (f + block) * ch; ++i)
            peak = std::max(peak, std::fabs(rec.samples[i]));
        peaks.push_back(peak);
    }
    const size_t window = 10, apart = 60;   // 50 ms, 300 ms
    size_t last = 0;
    for (size_t b = window; b < peaks.size(); ++b) {
        // The stretch right before counts only when it is loud itself: a note's attack may begin
        // at its very end, under kLoud, and four times that would hide the stretch that is loud.
        const float lastOne = peaks[b - 1] > kLoud ? peaks[b - 1] : 0.0f;
        const float before =
            std::max(lastOne, *std::max_element(peaks.begin() + long(b - window), peaks.begin() + long(b - 1)));
        const float loud = std::max(kLoud, kLoudOverBefore * before);
        if (peaks[b] <= loud || (!onsets.empty() && b - last < apart))
            continue;
        last = b;
        size_t f = b * block;
        while (f + 1 < (b + 1) * block) {
            bool over = false;
            for (size_t c = 0; c < ch; ++c)
                over = over || std::fabs(rec.samples[f * ch + c]) > loud;
            if (over)
                break;
            ++f;
        }
        onsets.push_back(f);
    }
    return onsets;
}

double toneAt(const Recording &rec, size_t from, double hz, double windowMs)
{
    const size_t n = size_t(windowMs / 1000 * rec.rate), ch = size_t(rec.channels);
    if (n < 2 || from + n > rec.frames())
        return 0;
    double re = 0, im = 0, weights = 0;
    const double w = 2 * M_PI * hz / rec.rate;
    for (size_t i = 0; i < n; ++i) {
        double x = 0;
        for (size_t c = 0; c < ch; ++c)
            x += rec.samples[(from + i) * ch + c];
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        re += hann * x * std::cos(w * double(i));
        im -= hann * x * std::sin(w * double(i));
        weights += hann;
    }
    return 2 * std::hypot(re, im) / weights / double(ch);
}

} // namespace desktop
