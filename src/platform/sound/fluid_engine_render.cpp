// The rendering of the synthesizer (FluidSynthEngine::Impl::renderPeriod(), render()) and the
// effects' return (fluid_engine_render.h). Only the output's thread renders (or the stand-in's
// while it plays, or, without an audio output by choice, the caller of render()); at the start of
// each period it passes over, unrendered, what a dropout cost (the time line's, fluid_engine_timeline.h),
// then gives the synthesizer the keys handed over since the last (fluid_engine_keys.h), and
// renders the period, the queued notes started in their blocks (fluid_engine_queue.h), and tells
// the keeper when sound starts or stops (fluid_engine_life.h). It waits for no lock another thread
// holds: the synthesizer's hold it only tries, and FluidSynth's own lock it takes only with the
// hold (fluid_engine_impl.h); it formats no debug line (logLater()).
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

Effects::Effects(bool on, double sampleRate)
    : on_(on), sampleRate_(sampleRate)
{
}

void Effects::shut()
{
    if (!on_)
        return;
    if (shutUntil_ < 0) {
        fl()->fluid_synth_get_reverb_group_level(synth_, 0, &reverbLevel_);
        fl()->fluid_synth_get_chorus_group_level(synth_, 0, &chorusLevel_);
    }
    fl()->fluid_synth_set_reverb_group_level(synth_, -1, 0.0);
    fl()->fluid_synth_set_chorus_group_level(synth_, -1, 0.0);
    // Counted in frames rendered: the effects ring on only while the synthesizer renders, not
    // through the time a skip passes over.
    shutUntil_ = rungFrames_ + (long long)(kEffectsRingUs * sampleRate_ / 1e6);
    opened_ = 0;
}

void Effects::openInTime()
{
    if (shutUntil_ < 0 || rungFrames_ < shutUntil_)
        return;
    // What rang on has died away: the effects' return opens again, a step a period, so that
    // the effects of what sounds meanwhile come in without a click.
    ++opened_;
    const double share = double(opened_) / kEffectsOpenSteps;
    fl()->fluid_synth_set_reverb_group_level(synth_, -1, reverbLevel_ * share);
    fl()->fluid_synth_set_chorus_group_level(synth_, -1, chorusLevel_ * share);
    if (opened_ >= kEffectsOpenSteps)
        shutUntil_ = -1;
}

void Effects::allSoundsOff()
{
    for (int channel = 0; channel < FluidSynthEngine::kChannels; ++channel)
        fl()->fluid_synth_all_sounds_off(synth_, channel);
}

void Effects::forgetWhatWasLost()
{
    // Every voice stops, and what the effects still hold of them is not heard: nothing is
    // rendered for it, and a key pressed now starts at once.
    allSoundsOff();
    shut();
    logLater("%.1f ms what sounded as the output was lost is let go", msNow());
}

void FluidSynthEngine::Impl::catchUpAfterHandOver()
{
    // What the stand-in started was due before the output came: none of it is heard late, on
    // top of what comes next. The voices stop within the synthesizer's next block, and what it
    // had rendered of the block before is still to come: that block is rendered to nowhere.
    effects_.allSoundsOff();
    queue_.write(kBlockFrames, blockLeft_.data(), blockRight_.data());
    effects_.rung(kBlockFrames);
    timeLine_.rendered(kBlockFrames);
    // Where the stand-in's time line would have this period heard: the synthesizer's time skips
    // to there (passed over, not rendered), so that the pass goes on from where it has come to,
    // on its own beat, rather than from where the stand-in stopped, late by the stream's lead and
    // the hand-over. The notes due within the lead the stream keeps ahead of now (its latency)
    // start with this period, heard that little late, rather than being passed over; what a sink
    // holds beyond it (a deep one's hundreds of milliseconds) is passed over, lit and not heard,
    // as what fell due during the hand-over.
    long long stoodFrames = 0;
    double handOverHeardUs = 0;
    const bool stood = timeLine_.whereHandedOver(&stoodFrames, &handOverHeardUs);
    const double joinerHeardUs = output_.joinerHeardUs();
    if (stood && joinerHeardUs > 0) {
        const double nowUs = double(steadyNs()) / 1000.0;
        const double firstHeardUs
            = std::max(nowUs, joinerHeardUs + double(output_.joinerSilentFrames()) * 1e6 / options_.sampleRate);
        const double aheadUs = std::min(firstHeardUs - handOverHeardUs, kLongestHandOverUs);
        const long long skip = stoodFrames + (long long)(aheadUs * options_.sampleRate / 1e6) - timeLine_.framesRendered();
        const long long n = skip / kBlockFrames * kBlockFrames;
        if (n > 0) {
            const double leadUs = std::min(firstHeardUs - nowUs, output_.latencyMs() * 1000.0);
            queue_.skip(n, queue_.frames() + n - (long long)(leadUs * options_.sampleRate / 1e6));
            timeLine_.rendered(n);
        }
    }
    logLater("%.1f ms the output renders the pass from where it has come to", msNow());
}

void FluidSynthEngine::Impl::renderPeriod(float *left, float *right, int frames, bool standIn)
{
    const Output::Rendering rendering(output_);
    // A change of instrument holds the synthesizer (a preset's samples going in, which can take
    // longer than a period): this period does not wait for it. It renders on, giving the
    // synthesizer no key and no queued note, which wait, in order, for the next period; what the
    // keeper left for a period (a hand-over, a loss to decide, a skip) waits with them.
    std::unique_lock synthesizer(instruments_.hold(), std::try_to_lock);
    const bool free = synthesizer.owns_lock();
    if (free && !standIn && output_.takeHandOver())
        catchUpAfterHandOver();
    // What sounded as the output was lost: rendered by the stand-in, it has rung out to nowhere;
    // else it is let go as the keys of this period are applied, before any that starts now (no
    // key is held through the loss any more by then), unless a pass waits to go on from where it
    // stopped (a pause).
    if (free && output_.takeLostSounding())
        keys_.forgetOnNextKeys(!standIn && !queue_.queuedAhead());
    const long long nowNs = steadyNs();
    timeLine_.handedOut(frames);
    // The sound fell behind its time line (a dropout): the synthesizer's time skips ahead, what
    // fell in the gap rendered to nowhere, so that what comes next keeps its beat. Only a queued
    // note of a pass has a beat to keep: while none is ahead, the skip waits (a key still sounding
    // after the server's stop, or its tail, is not cut; with no pass there is nothing to skip for).
    if (const long long skip = free ? timeLine_.skipOwed() : 0; skip > 0 && queue_.queuedAhead()) {
        // Passed over, not rendered (NoteQueue::skip()): the notes due in the gap that still
        // sound at its end start there; the period costs no more than any other.
        const long long n = (skip + kBlockFrames / 2) / kBlockFrames * kBlockFrames;
        if (n > 0)
            queue_.skip(n, queue_.frames());
        timeLine_.skipped(n, skip);
    }
    // A key is judged by when this period is heard. A new stream (or one going on) has not told
    // that yet: its presses wait for the word (releases do not). Beside the stand-in, an output
    // joins that will take over once its server plays it: presses wait for it, not for nowhere.
    const long long leadNs = timeLine_.lead();
    Keys::When when;
    when.known = leadNs >= 0 && !(standIn && output_.joining());
    when.leadNs = leadNs;
    when.latencyNs = (long long)output_.latencyMs() * key_rules::kMsNs;
    when.answering = !output_.standInRenders();
    if (free) {
        keys_.apply(nowNs, true, when);
        keys_.publishSetAside();
        effects_.openInTime();
    }
    // Silence owed to the time line first (see TimeLine::followGoingOnLocked()): the
    // synthesizer's time waits for it, and the period still ends on a frame of the synthesizer's.
    const int owed = timeLine_.takeMakeUp(frames - 1);
    if (owed > 0) {
        std::fill(left, left + owed, 0.0f);
        std::fill(right, right + owed, 0.0f);
    }
    // Rendering takes no lock of the synthesizer's (only a key or a queued note given to it
    // does).
    queue_.write(frames - owed, left + owed, right + owed, free);
    effects_.rung(frames - owed);
    timeLine_.rendered(frames - owed);
    output_.periodRendered(steadyNs());
    bool audible = false;
    for (int i = 0; i < frames && !audible; ++i)
        audible = std::fabs(left[i]) >= kAudible || std::fabs(right[i]) >= kAudible;
    if (audible)
        timeLine_.soundHeard();
    // A press waiting for the stream's word counts as sound: the output does not stand still
    // under it, nor close.
    const bool sounding = audible || queue_.queuedAhead() || keys_.setAside() > 0;
    if (!free)
        logLater("%.1f ms a period rendered around a change of instrument: its keys and notes wait", msNow());
    if (output_.tellThisPeriod()) {
        logLater("%.1f ms a period (begun at %.1f ms): %zu keys taken, %zu waiting, lead %s, %s", msNow(),
                 double(nowNs) / 1e6, free ? keys_.taken() : std::size_t(0), keys_.setAside(),
                 when.known ? "known" : "unknown", audible ? "audible" : "silent");
    }
    output_.soundingIs(sounding, nowNs);
}

void FluidSynthEngine::Impl::framesWritten(double heardInUs, bool standIn)
{
    timeLine_.written(heardInUs, standIn, output_.state());
}

bool FluidSynthEngine::Impl::render(float *left, float *right, int frames)
{
    if (options_.withAudio || !flags_.ready || !left || !right || frames <= 0)
        return false;
    const Output::Rendering rendering(output_);
    // The caller's own rendering has no card to keep up with: it waits for a change that holds
    // the synthesizer, and for the engine's lock (the synthesizer goes with the engine).
    std::lock_guard lock(mutex_);
    if (!flags_.ready)
        return false;
    const std::lock_guard synthesizer(instruments_.hold());
    // Rendered when the caller likes: every key is taken, however long ago.
    keys_.apply(steadyNs(), false, Keys::When());
    const bool written = queue_.write(frames, left, right);
    effects_.rung(frames);
    return written;
}
