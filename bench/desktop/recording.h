// What the sound server plays, recorded from a null sink's monitor, with the sample clock that
// times it.
#pragma once

#include "servers.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace desktop {

// The recorder reads the monitor in chunks of this much audio, and asks the server to hand it
// over in fragments of that size. On PulseAudio 5 ms, as a level meter or a recorder open on a
// desktop would: it holds the sink's latency to 5 ms at most while it runs. On PipeWire a
// reader's fragment is a latency the graph runs at (a 5 ms one held every stream at a quantum
// of 256), so there it asks 40 ms (1920 frames), more than the graph's own quantum (1024): the
// graph then runs at the pace the programs set.
constexpr pa_usec_t kChunkUs = 5000;
constexpr pa_usec_t kPipeWireChunkUs = 40000;

// The chunk of the recorders that follow the server: kPipeWireChunkUs on PipeWire; on PulseAudio
// kChunkUs, or VELKORA_BENCH_PULSE_CHUNK_MS (1 to 100 ms) where it is set. A reader of 10 ms holds
// the null sink's latency to 10 ms instead of 5: the sink then mixes a stream's new sound in at
// its next wake-up up to 10 ms later, as on a desktop where a meter or a recorder reads at 10 ms.
pa_usec_t chunkUsFor(const SoundServer &sound);

struct Recording {
    int rate = 0, channels = 0;
    size_t chunkFrames = 0;
    std::vector<float> samples;           // interleaved, as the monitor gave them (16-bit scaled to ±1)
    std::vector<long long> receivedNs;    // when the read of each chunk returned, CLOCK_MONOTONIC
    bool failed = false;                  // a read failed: the recording ends there
    // The sample clock: a null sink mixes at the pace of the system's clock, so within a stretch
    // of the recording frame i was mixed at zeroNs + i / rate. For each chunk, zeroNs is its
    // receipt less the time of the end of its last frame, the least such over the chunks around
    // it (the chunk that came soonest after its audio): see anchorClock. Empty until anchored.
    std::vector<double> zeroNs;

    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    bool anchored() const { return !zeroNs.empty(); }
    long long receivedAt(size_t frame) const
    {
        return receivedNs[std::min(frame / chunkFrames, receivedNs.size() - 1)];
    }
    // The time of a frame on the sample clock.
    long long timeOf(size_t frame) const
    {
        const double zero = zeroNs[std::min(frame / chunkFrames, zeroNs.size() - 1)];
        return static_cast<long long>(zero + double(frame) * 1e9 / rate);
    }
    // The first frame whose time on the sample clock is `ns` or later (frames() if none).
    size_t frameAt(long long ns) const
    {
        for (size_t c = 0; c < zeroNs.size(); ++c) {
            const size_t end = std::min(frames(), (c + 1) * chunkFrames);
            if (timeOf(end - 1) < ns)
                continue;
            for (size_t f = c * chunkFrames; f < end; ++f)
                if (timeOf(f) >= ns)
                    return f;
        }
        return frames();
    }
};

// The anchor of the sample clock is sought in the chunks this far either side of each chunk.
constexpr double kAnchorSpanS = 1.0;

// Anchors the sample clock (see recording.cpp). `cutsNs`: moments the server was stopped, where
// PipeWire's monitor loses the frames of the stop; the anchor's spans do not reach across them.
void anchorClock(Recording &rec, const std::vector<long long> &cutsNs = {});

// How the sample clock fits the receipts: each chunk's lateness (its receipt less the end of
// its last frame on the sample clock, 0 for the soonest chunks), and how far the anchor moved
// over the recording: up where the monitor dropped frames (or handed them over later), down
// where it handed them over sooner.
struct ClockFit {
    double lateMedianMs = NAN, lateMaxMs = NAN;
    double anchorLowMs = NAN, anchorHighMs = NAN, anchorEndMs = NAN;   // against the first chunk's
};

ClockFit clockFit(const Recording &rec);

// Records a source of the server in its own sample format and rate (32-bit float or 16-bit;
// the server then neither converts nor resamples, so exact silence stays exact zeros), in
// chunks of `chunkUs` read by a thread of its own, each stamped when its read returned.
class Recorder {
public:
    ~Recorder()
    {
        if (thread_.joinable())
            stop();
    }

    bool start(const std::string &server, const char *source, const AudioFormat &audio, double expectS,
               pa_usec_t chunkUs)
    {
        if (audio.format != PA_SAMPLE_FLOAT32NE && audio.format != PA_SAMPLE_S16NE) {
            std::fprintf(stderr, "# the monitor gives %s samples; only 32-bit float and 16-bit are read\n",
                         pa_sample_format_to_string(audio.format));
            return false;
        }
        rec_ = Recording{};
        rec_.rate = int(audio.rate);
        rec_.channels = audio.channels;
        rec_.chunkFrames = std::max<size_t>(1, pa_usec_to_bytes(chunkUs, &audio) / pa_frame_size(&audio));
        const size_t chunkBytes = rec_.chunkFrames * pa_frame_size(&audio);
        // The fragment is also the latency the stream asks of the source (libpulse-simple
        // connects with PA_STREAM_ADJUST_LATENCY).
        pa_buffer_attr attr{};
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(chunkBytes);
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "bench_desktop", PA_STREAM_RECORD, source, "held notes", &audio,
                                nullptr, &attr, &error);
        if (!stream_) {
            std::fprintf(stderr, "# cannot record %s: %s\n", source, pa_strerror(error));
            return false;
        }
        const size_t chunks = size_t(expectS * 1e6 / double(chunkUs)) + 1;
        rec_.samples.reserve(chunks * rec_.chunkFrames * size_t(rec_.channels));
        rec_.receivedNs.reserve(chunks);
        stop_ = false;
        const bool floats = audio.format == PA_SAMPLE_FLOAT32NE;
        thread_ = std::thread([this, chunkBytes, floats] { run(chunkBytes, floats); });
        return true;
    }

    Recording stop()
    {
        stop_ = true;
        thread_.join();   // the monitor delivers a chunk every chunk's time, silent or not
        pa_simple_free(stream_);
        stream_ = nullptr;
        anchorClock(rec_);
        return std::move(rec_);
    }

private:
    void run(size_t chunkBytes, bool floats)
    {
        // Real-time where allowed, so that a busy machine does not delay the reads (and with
        // them the times taken); the server keeps what was not read yet meanwhile.
        sched_param param{};
        param.sched_priority = 50;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::vector<unsigned char> chunk(chunkBytes);
        while (!stop_) {
            int error = 0;
            if (pa_simple_read(stream_, chunk.data(), chunk.size(), &error) < 0) {
                rec_.failed = true;
                return;
            }
            rec_.receivedNs.push_back(nowNs());
            if (floats) {
                const auto *f = reinterpret_cast<const float *>(chunk.data());
                rec_.samples.insert(rec_.samples.end(), f, f + chunkBytes / sizeof(float));
            } else {
                const auto *s = reinterpret_cast<const int16_t *>(chunk.data());
                for (size_t i = 0; i < chunkBytes / sizeof(int16_t); ++i)
                    rec_.samples.push_back(float(s[i]) / 32768.0f);
            }
        }
    }

    pa_simple *stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    Recording rec_;
};

// Writes a recording as a WAV file of 32-bit float samples.
void saveWav(const Recording &rec, const std::string &path);

// The recorder's own account, and how late the chunks came after their audio by the sample clock.
void describeRecording(const std::string &what, const Recording &rec, const AudioFormat &audio);

// Writes the receipt of each chunk of a recording, and its sample clock's anchor.
void saveChunks(const std::string &stem, const Recording &rec);

// The loudest sample (any channel) mixed, by the sample clock, from `fromNs` up to `toNs`.
float loudestBetween(const Recording &rec, long long fromNs, long long toNs);

// The notes' onsets in a recording, on its sample clock: the first sample of each 5 ms stretch
// whose loudest sample is above kLoud and kLoudOverBefore times the loudest of the 50 ms before
// it (the 5 ms right before only when it is above kLoud itself), 300 ms or more after the onset
// before. Their frames, in order; none when not anchored.
std::vector<size_t> noteOnsetFrames(const Recording &rec);

// The magnitude of the tone at `hz` (both channels summed, a Hann window of `windowMs`) in the
// window starting at frame `from`; 0 where the recording ends before the window does.
double toneAt(const Recording &rec, size_t from, double hz, double windowMs);

// A sample above this is "loud": the key's sound has come (-40 dBFS). It must also stand 12 dB
// above the loudest sample of the 50 ms before the press, so that the tail of the note before
// (VMPK's is still near -45 dBFS 0.5 s after its release) is never taken for it.
constexpr float kLoud = 0.01f;
constexpr float kLoudOverBefore = 4.0f;

} // namespace desktop
