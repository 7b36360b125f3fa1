#include "platform/pulse_output.h"

#include <pulse/simple.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace pulse_output {
namespace {

struct SimpleLibrary {
    decltype(&::pa_simple_new) simpleNew = nullptr;
    decltype(&::pa_simple_write) simpleWrite = nullptr;
    decltype(&::pa_simple_free) simpleFree = nullptr;
};

// Null when libpulse-simple is not on the machine (then there is no server to reach either).
const SimpleLibrary *library()
{
    static const SimpleLibrary *const loaded = []() -> const SimpleLibrary * {
        void *handle = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static SimpleLibrary functions;
        functions.simpleNew = reinterpret_cast<decltype(functions.simpleNew)>(dlsym(handle, "pa_simple_new"));
        functions.simpleWrite = reinterpret_cast<decltype(functions.simpleWrite)>(dlsym(handle, "pa_simple_write"));
        functions.simpleFree = reinterpret_cast<decltype(functions.simpleFree)>(dlsym(handle, "pa_simple_free"));
        if (!functions.simpleNew || !functions.simpleWrite || !functions.simpleFree)
            return nullptr;
        return &functions;   // stays open for the life of the program
    }();
    return loaded;
}

constexpr std::uint32_t kServersChoice = std::numeric_limits<std::uint32_t>::max();
constexpr int kChannels = 2;
constexpr std::uint32_t kFrameBytes = kChannels * sizeof(float);
// As FluidSynth's audio threads: real-time, above the playback thread that queues the notes.
constexpr int kRealtimePriority = 60;

class PulseOutput : public FluidSynthEngine::AudioOutput {
public:
    PulseOutput(const SimpleLibrary *pa, pa_simple *stream, FluidSynthEngine::RenderPeriod render, int periodFrames,
                int targetFrames)
        : pa_(pa), stream_(stream), render_(std::move(render)), frames_(periodFrames), targetFrames_(targetFrames)
    {
        thread_ = std::thread([this] { run(); });   // may throw: the caller frees the stream then
    }
    int periodsAhead() const override
    {
        // The stream's buffer, then the period that waits for room in it.
        return (targetFrames_ + frames_ - 1) / frames_ + 1;
    }
    ~PulseOutput() override
    {
        stop_ = true;
        thread_.join();   // a write waits only until the server takes its next few milliseconds
        pa_->simpleFree(stream_);
    }

private:
    void run()
    {
        sched_param param{};
        param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_FIFO));
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);   // where refused, normal priority

        std::vector<float> left(static_cast<size_t>(frames_)), right(static_cast<size_t>(frames_));
        std::vector<float> both(static_cast<size_t>(frames_) * kChannels);
        while (!stop_) {
            render_(left.data(), right.data(), frames_);
            for (int i = 0; i < frames_; ++i) {
                both[size_t(i) * 2] = left[size_t(i)];
                both[size_t(i) * 2 + 1] = right[size_t(i)];
            }
            // Waits while the server holds all it was asked to. An error: the server went away,
            // and the output renders no more.
            int error = 0;
            if (pa_->simpleWrite(stream_, both.data(), both.size() * sizeof(float), &error) < 0)
                break;
        }
    }

    const SimpleLibrary *pa_;
    pa_simple *stream_;
    FluidSynthEngine::RenderPeriod render_;
    int frames_;
    int targetFrames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}

std::unique_ptr<FluidSynthEngine::AudioOutput> open(const FluidSynthEngine::RenderPeriod &render, double sampleRate,
                                                    int periodFrames)
{
    const SimpleLibrary *pa = library();
    if (!pa || periodFrames <= 0)
        return nullptr;
    pa_sample_spec audio{};
    audio.format = PA_SAMPLE_FLOAT32NE;
    audio.channels = kChannels;
    audio.rate = std::uint32_t(sampleRate);
    // The whole latency is the target: the server splits it between the stream's buffer and
    // the sink's (the stream adjusts the sink's latency), and starts playing once that much
    // has come. How much it asks for at a time is its own choice.
    pa_buffer_attr attributes{};
    attributes.maxlength = kServersChoice;
    const int targetFrames = int(sampleRate * kLatencyMs / 1000.0 + 0.5);
    attributes.tlength = std::uint32_t(targetFrames) * kFrameBytes;
    attributes.prebuf = kServersChoice;
    attributes.minreq = kServersChoice;
    attributes.fragsize = kServersChoice;   // for recording only
    int error = 0;
    pa_simple *stream = pa->simpleNew(nullptr, "Velkora", PA_STREAM_PLAYBACK, nullptr, "Velkora", &audio, nullptr,
                                      &attributes, &error);
    if (!stream)
        return nullptr;
    try {
        return std::make_unique<PulseOutput>(pa, stream, render, periodFrames, targetFrames);
    } catch (const std::system_error &) {
        pa->simpleFree(stream);   // no thread to be had
        return nullptr;
    }
}

}
