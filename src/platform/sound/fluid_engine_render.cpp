// The rendering of the synthesizer. Only the output's thread renders (or the stand-in's while
// it plays, or, without an audio output by choice, the caller of render()); at the start of each
// period it passes over, unrendered, what a dropout cost, then gives the synthesizer the keys
// handed over since the last (fluid_engine_keys.cpp), and renders the period, the queued notes
// started in their blocks (fluid_engine_queue.cpp). It takes no lock another thread holds but the
// synthesizer's own (fluid_engine_impl.h), and formats no debug line (logLater()).
#include "platform/sound/fluid_engine_impl.h"

#include "platform/sound/fluid_engine_internal.h"

#include <algorithm>
#include <cmath>

using namespace fluid_engine;

namespace {
// A period whose samples all lie below a step of 16-bit sound is silence.
constexpr float kAudible = 1.0f / 32768.0f;
// The most the synthesizer's time skips as an output takes over from the stand-in: a stream's
// lead and the hand-over take far less.
constexpr double kLongestHandOverUs = 2'000'000.0;
// How long the effects ring on once every voice is silent, to far below hearing (the reverb's
// tail of a loud chord falls by some 30 dB each half second). What rings on of a sound let go
// is not heard: the effects' return is shut for as long, and opened again in steps, one a period.
constexpr double kEffectsRingUs = 1'500'000.0;
constexpr int kEffectsOpenSteps = 8;
}

// Counts a render by a thread other than the one that renders the open output, and one begun
// while another runs: neither ever happens.
class FluidSynthEngine::Impl::Rendering {
public:
    explicit Rendering(Impl &engine) : engine_(engine)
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
    Impl &engine_;
};

int FluidSynthEngine::Impl::rendersOverlapped() const
{
    return rendersOverlapped_.load();
}

bool FluidSynthEngine::Impl::queuedAhead() const
{
    return queueOn_ && lastOnTick_.load(std::memory_order_relaxed) >= synthFrames_.load(std::memory_order_relaxed);
}

void FluidSynthEngine::Impl::catchUpAfterHandOver()
{
    // What the stand-in started was due before the output came: none of it is heard late, on
    // top of what comes next. The voices stop within the synthesizer's next block, and what it
    // had rendered of the block before is still to come: that block is rendered to nowhere.
    for (int channel = 0; channel < kChannels; ++channel)
        fl()->fluid_synth_all_sounds_off(synth_, channel);
    writeSynth(kBlockFrames, blockLeft_.data(), blockRight_.data());
    framesRendered_.fetch_add(kBlockFrames, std::memory_order_relaxed);
    // Where the stand-in's time line would have this period heard: the synthesizer's time skips
    // to there (passed over, not rendered), so that the pass goes on from where it has come to,
    // on its own beat, rather than from where the stand-in stopped, late by the stream's lead and
    // the hand-over. The notes due within the lead the stream keeps ahead of now (its latency)
    // start with this period, heard that little late, rather than being passed over; what a sink
    // holds beyond it (a deep one's hundreds of milliseconds) is passed over, lit and not heard,
    // as what fell due during the hand-over.
    const long long stoodFrames = handOverFrames_.load(std::memory_order_relaxed);
    const double joinerHeardUs = joinerHeardUs_.load(std::memory_order_relaxed);
    if (stoodFrames >= 0 && joinerHeardUs > 0) {
        const double nowUs = double(steadyNs()) / 1000.0;
        const double firstHeardUs = std::max(
            nowUs, joinerHeardUs + double(joinerSilentFrames_.load(std::memory_order_relaxed)) * 1e6 / options_.sampleRate);
        const double aheadUs = std::min(firstHeardUs - handOverHeardUs_.load(std::memory_order_relaxed), kLongestHandOverUs);
        const long long skip = stoodFrames + (long long)(aheadUs * options_.sampleRate / 1e6) - framesRendered_.load(std::memory_order_relaxed);
        const long long n = skip / kBlockFrames * kBlockFrames;
        if (n > 0) {
            const double leadUs = std::min(firstHeardUs - nowUs, latencyMs_.load(std::memory_order_relaxed) * 1000.0);
            skipSynth(n, synthFrames_.load(std::memory_order_relaxed) + n - (long long)(leadUs * options_.sampleRate / 1e6));
            framesRendered_.fetch_add(n, std::memory_order_relaxed);
        }
    }
    logLater("%.1f ms the output renders the pass from where it has come to", msNow());
}

void FluidSynthEngine::Impl::shutEffects()
{
    if (!options_.effects)
        return;
    if (effectsShutUntil_ < 0) {
        fl()->fluid_synth_get_reverb_group_level(synth_, 0, &reverbLevel_);
        fl()->fluid_synth_get_chorus_group_level(synth_, 0, &chorusLevel_);
    }
    fl()->fluid_synth_set_reverb_group_level(synth_, -1, 0.0);
    fl()->fluid_synth_set_chorus_group_level(synth_, -1, 0.0);
    // Counted in frames rendered: the effects ring on only while the synthesizer renders, not
    // through the time a skip passes over.
    effectsShutUntil_ = effectsRungFrames_ + (long long)(kEffectsRingUs * options_.sampleRate / 1e6);
    effectsOpened_ = 0;
}

void FluidSynthEngine::Impl::openEffectsInTime()
{
    if (effectsShutUntil_ < 0 || effectsRungFrames_ < effectsShutUntil_)
        return;
    // What rang on has died away: the effects' return opens again, a step a period, so that
    // the effects of what sounds meanwhile come in without a click.
    ++effectsOpened_;
    const double share = double(effectsOpened_) / kEffectsOpenSteps;
    fl()->fluid_synth_set_reverb_group_level(synth_, -1, reverbLevel_ * share);
    fl()->fluid_synth_set_chorus_group_level(synth_, -1, chorusLevel_ * share);
    if (effectsOpened_ >= kEffectsOpenSteps)
        effectsShutUntil_ = -1;
}

void FluidSynthEngine::Impl::forgetWhatWasLost()
{
    // Every voice stops, and what the effects still hold of them is not heard: nothing is
    // rendered for it, and a key pressed now starts at once.
    for (int channel = 0; channel < kChannels; ++channel)
        fl()->fluid_synth_all_sounds_off(synth_, channel);
    shutEffects();
    logLater("%.1f ms what sounded as the output was lost is let go", msNow());
}

void FluidSynthEngine::Impl::renderPeriod(float *left, float *right, int frames, bool standIn)
{
    const Rendering rendering(*this);
    if (!standIn && handOverPending_.exchange(false, std::memory_order_acq_rel))
        catchUpAfterHandOver();
    // What sounded as the output was lost: rendered by the stand-in, it has rung out to nowhere;
    // else it is let go as the keys of this period are applied, before any that starts now (no
    // key is held through the loss any more by then), unless a pass waits to go on from where it
    // stopped (a pause).
    if (lostSounding_.load(std::memory_order_relaxed) && lostSounding_.exchange(false, std::memory_order_acq_rel))
        forgetPending_ = !standIn && !queuedAhead();
    const long long nowNs = steadyNs();
    framesOut_.fetch_add(frames, std::memory_order_relaxed);
    // The sound fell behind its time line (a dropout): the synthesizer's time skips ahead, what
    // fell in the gap rendered to nowhere, so that what comes next keeps its beat. Only a queued
    // note of a pass has a beat to keep: while none is ahead, the skip waits (a key still sounding
    // after the server's stop, or its tail, is not cut; with no pass there is nothing to skip for).
    if (const long long skip = skipFrames_.load(std::memory_order_relaxed); skip > 0 && queuedAhead()) {
        // Passed over, not rendered (skipSynth()): the notes due in the gap that still sound at
        // its end start there; the period costs no more than any other.
        const long long n = (skip + kBlockFrames / 2) / kBlockFrames * kBlockFrames;
        if (n > 0) {
            skipSynth(n, synthFrames_.load(std::memory_order_relaxed));
            // Where the skip lies, for the notes rendered before it and not yet heard (see
            // heardAfterUs()).
            Skip &done = skips_[nextSkip_++ % skips_.size()];
            done.us.store(double(n) * 1e6 / options_.sampleRate, std::memory_order_relaxed);
            done.atFrame.store(framesRendered_.fetch_add(n, std::memory_order_relaxed), std::memory_order_release);
        }
        // (A new anchor may have dropped what was left meanwhile.)
        long long left = skip;
        while (left > 0 && !skipFrames_.compare_exchange_weak(left, std::max(0LL, left - skip), std::memory_order_relaxed)) {
        }
    }
    // A key is judged by when this period is heard. A new stream (or one going on) has not told
    // that yet: its presses wait for the word (releases do not). Beside the stand-in, an output
    // joins that will take over once its server plays it: presses wait for it, not for nowhere.
    const bool leadKnown = leadNs_.load(std::memory_order_relaxed) >= 0
        && !(standIn && joiningOutput_.load(std::memory_order_relaxed) != 0);
    applyKeys(nowNs, true, leadKnown);
    pressesWait_.store(setAside_ > 0, std::memory_order_relaxed);
    openEffectsInTime();
    // Silence owed to the time line first (see makeUpAfterGoingOnLocked()): the synthesizer's
    // time waits for it, and the period still ends on a frame of the synthesizer's.
    int owed = 0;
    if (const long long makeUp = makeUpFrames_.load(std::memory_order_relaxed); makeUp > 0) {
        owed = int(std::min<long long>(makeUp, frames - 1));
        std::fill(left, left + owed, 0.0f);
        std::fill(right, right + owed, 0.0f);
        makeUpFrames_.fetch_sub(owed, std::memory_order_relaxed);
    }
    // Rendering takes no lock of the synthesizer's (only a key or a queued note given to it
    // does); asking it anything would, and another thread may hold that lock (a change of
    // instrument, for memory work only).
    writeSynth(frames - owed, left + owed, right + owed);
    framesRendered_.fetch_add(frames - owed, std::memory_order_relaxed);
    lastPeriodNs_.store(steadyNs(), std::memory_order_relaxed);
    periodsSinceOpen_.fetch_add(1, std::memory_order_relaxed);
    bool audible = false;
    for (int i = 0; i < frames && !audible; ++i)
        audible = std::fabs(left[i]) >= kAudible || std::fabs(right[i]) >= kAudible;
    if (audible)
        heardSinceGoingOn_ = true;
    // A press waiting for the stream's word counts as sound: the output does not stand still
    // under it, nor close.
    const bool sounding = audible || queuedAhead() || setAside_ > 0;
    if (periodsToTell_.load(std::memory_order_relaxed) > 0 && lcOutput().isDebugEnabled()) {
        periodsToTell_.fetch_sub(1, std::memory_order_relaxed);
        logLater("%.1f ms a period (begun at %.1f ms): %zu keys taken, %zu waiting, lead %s, %s", msNow(),
                double(nowNs) / 1e6, keysTaken_, setAside_, leadKnown ? "known" : "unknown", audible ? "audible" : "silent");
    }
    if (sounding == sounding_)
        return;
    // Sound started or stopped: the keeper is told without its lock, and rung.
    sounding_ = sounding;
    logLater("%.1f ms %s", msNow(), sounding ? "sound" : "all fell silent");
    heardNews_.tell(sounding, nowNs, activity_.load());
    keeperBell_.ring();
}

bool FluidSynthEngine::Impl::render(float *left, float *right, int frames)
{
    if (options_.withAudio || !ready_ || !left || !right || frames <= 0)
        return false;
    const Rendering rendering(*this);
    std::lock_guard lock(mutex_);
    if (!synth_)
        return false;
    // Rendered when the caller likes: every key is taken, however long ago.
    applyKeys(steadyNs(), false);
    return writeSynth(frames, left, right);
}
