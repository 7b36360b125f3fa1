// The rendering of the synthesizer, and the keys that reach it. Only the output's thread renders
// (or, without an audio output by choice, the caller of render()); a key pressed or released on
// any thread is handed over with its time, and the rendering thread gives it to the synthesizer
// at the start of the next period: started while it can still be heard in time, or dropped.
#include "platform/fluid_sound_engine.h"

#include "platform/fluid_engine_internal.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

using namespace fluid_engine;

namespace {
// A period whose samples all lie below a step of 16-bit sound is silence.
constexpr float kAudible = 1.0f / 32768.0f;
// Keys handed over and not yet taken, while no output renders them (it is closed, or cannot be
// opened): releases pile up with the presses; past this many they become one release of all.
constexpr size_t kMostKeysWaiting = 4096;

bool validChannel(int channel)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels;
}
}

// Counts a render by a thread other than the one that renders the open output, and one begun
// while another runs: neither ever happens.
class FluidSynthEngine::Rendering {
public:
    explicit Rendering(FluidSynthEngine &engine) : engine_(engine)
    {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id renderer;
        const bool other = !engine_.renderer_.compare_exchange_strong(renderer, me) && renderer != me;
        if (engine_.rendering_.fetch_add(1, std::memory_order_acq_rel) != 0 || other)
            engine_.rendersOverlapped_.fetch_add(1, std::memory_order_relaxed);
    }
    ~Rendering() { engine_.rendering_.fetch_sub(1, std::memory_order_acq_rel); }
    Rendering(const Rendering &) = delete;
    Rendering &operator=(const Rendering &) = delete;

private:
    FluidSynthEngine &engine_;
};

int FluidSynthEngine::rendersOverlapped() const
{
    return rendersOverlapped_.load();
}

int FluidSynthEngine::keysDropped() const
{
    return keysDropped_.load();
}

void FluidSynthEngine::playNote(int channel, int key, int velocity)
{
    if (!ready_ || !validChannel(channel) || key < 0 || key > 127)
        return;
    velocity = qBound(0, velocity, 127);
    pushKey({channel, key, velocity, steadyNs()});
    if (velocity > 0) {
        ++activity_;
        // The key waits for the output to take it; the window does not.
        std::lock_guard lock(mutex_);
        demandLocked();
    }
}

void FluidSynthEngine::allNotesOff()
{
    if (!ready_)
        return;
    // After every key handed over before it, never before one of them.
    pushKey({-1, 0, 0, steadyNs()});
}

void FluidSynthEngine::pushKey(const KeyEvent &event)
{
    std::lock_guard lock(keysMutex_);
    if (keys_.size() >= kMostKeysWaiting) {
        // Nothing renders (the output is away): presses too old to be heard go, and should the
        // releases alone still be too many, they are one release of all.
        const long long stale = event.atNs - std::chrono::nanoseconds(std::chrono::milliseconds(kKeyHeardWithinMs)).count();
        std::erase_if(keys_, [stale](const KeyEvent &k) { return k.velocity > 0 && k.atNs < stale; });
        if (keys_.size() >= kMostKeysWaiting / 2) {
            keys_.clear();
            keys_.push_back({-1, 0, 0, event.atNs});
        }
    }
    keys_.push_back(event);
    keysWaiting_.store(true, std::memory_order_release);
}

bool FluidSynthEngine::keyWaits(long long nowNs)
{
    const long long within = std::chrono::nanoseconds(std::chrono::milliseconds(kKeyHeardWithinMs)).count();
    std::lock_guard lock(keysMutex_);
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const KeyEvent &k) { return k.velocity > 0 && nowNs - k.atNs < within; });
}

void FluidSynthEngine::applyKeys(long long nowNs, bool judged)
{
    if (!keysWaiting_.load(std::memory_order_acquire))
        return;
    keysTaken_.clear();
    {
        std::lock_guard lock(keysMutex_);
        keys_.swap(keysTaken_);
        keysWaiting_.store(false, std::memory_order_relaxed);
    }
    // The last press among them: one pressed well before it waited for the output with it, and
    // must not start together with it.
    long long lastPressNs = 0;
    for (const KeyEvent &k : keysTaken_) {
        if (k.channel >= 0 && k.velocity > 0)
            lastPressNs = std::max(lastPressNs, k.atNs);
    }
    // When what this period renders is heard.
    const long long heardNs = nowNs + leadNs_.load(std::memory_order_relaxed);
    const long long within = std::chrono::nanoseconds(std::chrono::milliseconds(kKeyHeardWithinMs)).count();
    const long long together = std::chrono::nanoseconds(std::chrono::milliseconds(kKeysTogetherMs)).count();
    for (const KeyEvent &k : keysTaken_) {
        if (k.channel < 0) {
            for (int channel = 0; channel < kChannels; ++channel)
                fl()->fluid_synth_all_notes_off(synth_, channel);
            keysDown_ = {};
        } else if (k.velocity == 0) {
            fl()->fluid_synth_noteoff(synth_, k.channel, k.key);
            keysDown_[k.channel].reset(k.key);
            // Let go long before it can be heard (the output was away): its note would have died
            // away by now, and is not heard dying away later, on top of what is played then. With
            // no other key of the channel down, the channel falls silent at once.
            if (judged && heardNs - k.atNs > within && keysDown_[k.channel].none())
                fl()->fluid_synth_all_sounds_off(synth_, k.channel);
        } else if (judged && (heardNs - k.atNs > within || lastPressNs - k.atNs > together)) {
            keysDropped_.fetch_add(1, std::memory_order_relaxed);
        } else {
            fl()->fluid_synth_noteon(synth_, k.channel, k.key, k.velocity);
            keysDown_[k.channel].set(k.key);
        }
    }
}

bool FluidSynthEngine::queuedAhead() const
{
    return sequencer_ && lastTick_.load(std::memory_order_relaxed) >= double(fl()->fluid_sequencer_get_tick(sequencer_));
}

void FluidSynthEngine::renderPeriod(float *left, float *right, int frames)
{
    const Rendering rendering(*this);
    const long long nowNs = steadyNs();
    applyKeys(nowNs, true);
    // Silence owed to the time line first (see makeUpAfterGoingOnLocked()): the synthesizer's
    // time waits for it, and the period still ends on a frame of the synthesizer's.
    int owed = 0;
    if (const long long makeUp = makeUpFrames_.load(std::memory_order_relaxed); makeUp > 0) {
        owed = int(std::min<long long>(makeUp, frames - 1));
        std::fill(left, left + owed, 0.0f);
        std::fill(right, right + owed, 0.0f);
        makeUpFrames_.fetch_sub(owed, std::memory_order_relaxed);
    }
    // Rendering takes no lock of the synthesizer's (only a queued note being handed over
    // does); asking it anything would, and a program change holds that lock while it loads.
    fl()->fluid_synth_write_float(synth_, frames - owed, left, owed, 1, right, owed, 1);
    framesRendered_.fetch_add(frames - owed, std::memory_order_relaxed);
    lastPeriodNs_.store(steadyNs(), std::memory_order_relaxed);
    periodsSinceOpen_.fetch_add(1, std::memory_order_relaxed);
    bool audible = false;
    for (int i = 0; i < frames && !audible; ++i)
        audible = std::fabs(left[i]) >= kAudible || std::fabs(right[i]) >= kAudible;
    if (audible)
        heardSinceGoingOn_ = true;
    const bool sounding = audible || queuedAhead();
    if (sounding == sounding_)
        return;
    // Sound started or stopped: rare, so the keeper may be told under its lock.
    sounding_ = sounding;
    {
        std::lock_guard lock(keeperMutex_);
        silenceNoticed_ = !sounding;
        standTried_ = false;
        if (!sounding) {
            silentSince_ = std::chrono::steady_clock::now();
            silenceActivity_ = activity_.load();
        }
    }
    if (!sounding)
        keeperCv_.notify_one();
}

bool FluidSynthEngine::render(float *left, float *right, int frames)
{
    if (options_.withAudio || !ready_ || !left || !right || frames <= 0)
        return false;
    const Rendering rendering(*this);
    std::lock_guard lock(mutex_);
    if (!synth_)
        return false;
    // Rendered when the caller likes: every key is taken, however long ago.
    applyKeys(steadyNs(), false);
    return fl()->fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}
