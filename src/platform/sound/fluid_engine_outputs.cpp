// The synthesizer's audio output (fluid_engine_life.h), chosen the first time among the sound
// server's stream (our own, pulse_output.h) and FluidSynth's ALSA driver; the one that opened
// first stays chosen. Opened on the keeper's thread (or the loading thread, at the start), never
// with the engine's lock held. And the stand-in, which plays to nowhere while no output can be
// had, started and stopped by the keeper. What each output's thread calls: the engine's
// rendering of a period (Periods), and, gated by which output is live, the time line, the keys'
// word for the stream and the keeper.
#include "platform/sound/fluid_engine_life.h"

#include "platform/sound/fluid_engine_instruments.h"
#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/fluid_engine_keys.h"
#include "platform/sound/fluid_engine_timeline.h"
#include "platform/sound/pulse_output.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace fluid_engine;

namespace {
// A sound server first, else the sound card. The server's stream is our own (see
// pulse_output.h); the card's is FluidSynth's driver, with kAudioPeriods periods.
const char *const kPulseDriver = "pulseaudio";
const char *const kAudioDrivers[] = {kPulseDriver, "alsa"};

// Whether ALSA has anything to open: a sound card's PCM device, or a configuration that may
// route elsewhere. Without either, trying it only fills the terminal with ALSA's complaints.
bool alsaMayWork()
{
    const QStringList pcms = QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcm*")}, QDir::System);
    return !pcms.isEmpty() || QFileInfo::exists(QStringLiteral("/etc/asound.conf"))
        || QFileInfo::exists(QDir::homePath() + QStringLiteral("/.asoundrc"));
}

// FluidSynth's audio driver with our render function as its callback. Each period rendered is
// heard once the card has played the periods of its buffer ahead of it.
class FluidOutput : public FluidSynthEngine::AudioOutput {
public:
    FluidOutput(FluidSynthEngine::RenderPeriod render, std::function<void(double)> written, double bufferUs)
        : render_(std::move(render)), written_(std::move(written)), bufferUs_(bufferUs)
    {
    }
    ~FluidOutput() override
    {
        if (driver_)
            fl()->delete_fluid_audio_driver(driver_);   // joins the audio thread
    }
    bool open(fluid_settings_t *settings)
    {
        driver_ = fl()->new_fluid_audio_driver2(settings, &FluidOutput::callback, this);
        return driver_ != nullptr;
    }
    bool tellsWhenHeard() const override { return true; }

private:
    static int callback(void *data, int len, int, float *[], int nout, float *out[])
    {
        auto *self = static_cast<FluidOutput *>(data);
        if (nout >= 2 && out[0] && out[1]) {
            self->render_(out[0], out[1], len);
            self->written_(self->bufferUs_);
        }
        return FLUID_OK;
    }
    FluidSynthEngine::RenderPeriod render_;
    std::function<void(double)> written_;
    double bufferUs_;
    fluid_audio_driver_t *driver_ = nullptr;
};
}

namespace {
// Plays to nowhere at the clock's pace: a thread of its own renders one period each time the
// clock reaches it, so that the synthesizer's time (and the pass queued on it) moves on as if it
// were heard. Held up by a busy machine, it renders what it missed at once, so that the pass
// keeps its beat (as an output skips what a dropout cost); after a longer stall (the machine
// suspended) it goes on from the clock's time rather than in a burst.
class StandInOutput : public FluidSynthEngine::AudioOutput {
public:
    StandInOutput(FluidSynthEngine::RenderPeriod render, std::function<void(double)> written, double sampleRate,
                  int periodFrames, std::chrono::steady_clock::time_point startAt)
        : render_(std::move(render)), written_(std::move(written)), frames_(periodFrames), startAt_(startAt),
          period_(std::chrono::nanoseconds((long long)(periodFrames * 1e9 / sampleRate))),
          left_(size_t(periodFrames)), right_(size_t(periodFrames))
    {
        thread_ = std::thread([this] { run(); });
    }
    bool tellsWhenHeard() const override { return true; }
    ~StandInOutput() override
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(mutex_);
        // Armed ahead of its time, it plays nothing before it: an output that opens meanwhile
        // takes over with nothing missed.
        wake_.wait_until(lock, startAt_, [this] { return quit_; });
        // Started late (the output it stands in for took a while to close, or its thread to
        // start), it begins at its time all the same, the periods missed rendered at once: the
        // pass keeps its place.
        const auto begun = Clock::now();
        auto next = begun - startAt_ <= kLatestCatchUp ? std::min(startAt_, begun) : begun;
        while (!quit_) {
            lock.unlock();
            render_(left_.data(), right_.data(), frames_);
            // What it rendered is "heard" as the clock passes through the period.
            written_(std::chrono::duration<double, std::micro>(next + period_ - Clock::now()).count());
            lock.lock();
            next += period_;
            // Held up: the periods missed follow at once, unless it was for long.
            if (const auto now = Clock::now(); now - next > kLatestCatchUp)
                next = now;
            wake_.wait_until(lock, next, [this] { return quit_; });
        }
    }
    FluidSynthEngine::RenderPeriod render_;
    std::function<void(double)> written_;
    const int frames_;
    // The most it catches up, at its start or after a stall, rather than going on from the clock.
    static constexpr std::chrono::milliseconds kLatestCatchUp{300};
    const std::chrono::steady_clock::time_point startAt_;
    const std::chrono::nanoseconds period_;
    std::vector<float> left_, right_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread thread_;
};

// The stand-in's period: long enough to cost little, short enough that the keys it lights and
// the notes it passes on keep the clock's pace (the queued notes start within a period, in their blocks).
constexpr double kStandInPeriodMs = 10.0;
}

std::unique_ptr<FluidSynthEngine::AudioOutput> Output::openStandIn(std::chrono::steady_clock::time_point startAt)
{
    const FluidSynthEngine::RenderPeriod render = [this](float *left, float *right, int frames) {
        // Until it is stopped, the stand-in is what renders; an output that opens meanwhile
        // plays silence until the keeper hands over to it.
        periods_.renderPeriod(left, right, frames, true);
    };
    const FluidSynthEngine::FramesWritten written = [this](double heardInUs) { periods_.framesWritten(heardInUs, true); };
    try {
        return std::make_unique<StandInOutput>(render, written, options_.sampleRate,
                                               int(kStandInPeriodMs * options_.sampleRate / 1000.0), startAt);
    } catch (const std::system_error &) {
        return nullptr;   // no thread to be had: the pass waits for the output as it can
    }
}

std::unique_ptr<FluidSynthEngine::AudioOutput> Output::openOutput(unsigned *idOut)
{
    const bool beside = standInRenders_;
    if (!beside) {
        // Nothing of the new output is heard yet (beside the stand-in, what it plays is heard
        // until the hand-over).
        timeLine_.forgetWhereHeard();
    }
    // Only the output the state has made live renders the synthesizer. One opened beside the
    // stand-in plays silence until its server plays it and the keeper hands over to it (what it
    // tells until then says when the pass can be heard on it); one the state has let go of, still
    // playing until the keeper has closed it, plays silence too: a key pressed meanwhile is for
    // the next output, and its figures are no one's.
    const unsigned id = ++outputsMade_;
    *idOut = id;
    if (beside) {
        joinerHeardUs_ = 0;
        joinerSilentFrames_ = 0;
        joiningOutput_.store(id, std::memory_order_release);
    } else {
        liveOutput_.store(id, std::memory_order_release);
    }
    const FluidSynthEngine::RenderPeriod render = [this, id](float *left, float *right, int frames) {
        if (liveOutput_.load(std::memory_order_acquire) == id && !standInRenders_.load(std::memory_order_acquire)) {
            periods_.renderPeriod(left, right, frames, false);
            return;
        }
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        if (joiningOutput_.load(std::memory_order_acquire) == id)
            joinerSilentFrames_.fetch_add(frames, std::memory_order_relaxed);
    };
    const FluidSynthEngine::FramesWritten written = [this, id](double heardInUs) {
        if (liveOutput_.load(std::memory_order_acquire) == id && !standInRenders_.load(std::memory_order_acquire)) {
            periods_.framesWritten(heardInUs, false);
            outputHeard(id);
        } else if (joiningOutput_.load(std::memory_order_acquire) == id) {
            joinerHeardUs_.store(double(steadyNs()) / 1000.0 + heardInUs, std::memory_order_relaxed);
            joinerSilentFrames_.store(0, std::memory_order_relaxed);
            outputHeard(id);
        }
    };
    if (options_.openOutput)
        return options_.openOutput(render, written);
    // The first time, the drivers are tried in turn; the one that opened stays chosen.
    setQuietLog(true);
    const bool chosen = chosenDriver_ != nullptr;
    std::unique_ptr<AudioOutput> opened;
    for (const char *name : kAudioDrivers) {
        if (chosen && qstrcmp(name, chosenDriver_) != 0)
            continue;
        if (qstrcmp(name, kPulseDriver) == 0) {
            // A sound server: our own stream, which keeps as far ahead as the machine needs.
            pulse_output::Stream stream;
            stream.latencyMs = latencyMs_;
            stream.changed = [this](int ms) { latencyChanged(ms); };
            stream.written = written;
            stream.goingOn = [this, id](double heardInUs) {
                // Keys need not wait for the server's word: the stream's own account serves them
                // until it comes (the pass's time line waits for the word).
                if (liveOutput_.load(std::memory_order_acquire) == id && !standInRenders_.load(std::memory_order_acquire))
                    timeLine_.setLead((long long)(std::max(0.0, heardInUs) * 1000.0));
            };
            stream.pressWaits = [this, id] {
                // Asked on the stream's thread, which renders it (not the stand-in's).
                return liveOutput_.load(std::memory_order_acquire) == id && !standInRenders_.load(std::memory_order_acquire)
                    && keys_.pressesWait();
            };
            stream.othersStopped = [this] { othersStopped(); };
            stream.stalled = [this, id] {
                if (liveOutput_.load(std::memory_order_acquire) == id && !standInRenders_.load(std::memory_order_acquire))
                    timeLine_.stalled();
            };
            stream.cancel = &flags_.closing;
            stream.stepDown = &stepDown_;
            opened = pulse_output::open(render, options_.sampleRate, kAudioPeriodSize, stream);
        } else {
            if (!chosen && qstrcmp(name, "alsa") == 0 && !alsaMayWork())
                continue;
            fl()->fluid_settings_setstr(instruments_.settings(), "audio.driver", name);
            // The card's buffer: its periods, played one after the other.
            auto output = std::make_unique<FluidOutput>(
                render, written,
                kAudioPeriods * kAudioPeriodSize * 1e6 / options_.sampleRate);
            if (output->open(instruments_.settings()))
                opened = std::move(output);
        }
        if (opened) {
            chosenDriver_ = name;
            break;
        }
    }
    setQuietLog(false);
    return opened;
}

