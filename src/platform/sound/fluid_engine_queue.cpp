// The notes of a pass, queued ahead in FluidSynth's own sequencer, which runs on the rendered
// samples: a queued note starts in the block of samples it is due, however late the caller woke.
// Anchored and queued on the scheduler's thread (never waiting for the output); the thread that
// renders hands the notes to the sequencer before each write of the synthesizer, and the
// sequencer hands them to the synthesizer as it renders, and tells them back there.
//
// The sequencer's tick wraps after 2^32 samples, a day of sound, and its queue knows nothing of
// it (queue_ticks.h): our ticks count on in 64 bits, a note the sequencer would reach only after
// a wrap waits with us until the write that begins that lap, and no write renders across a wrap.
#include "platform/sound/fluid_engine_impl.h"

#include "platform/sound/fluid_engine_internal.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace fluid_engine;

namespace {
bool validChannel(int channel)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels;
}
}

double FluidSynthEngine::Impl::handOverUs() const
{
    // The sequencer is told the time in whole milliseconds at the start of each block of
    // kBlockFrames samples and hands a note over in the first block whose millisecond is at or
    // past the note's tick; the note's voice starts with the block after. Queued that much
    // early (half a millisecond for the rounding), notes start within half a millisecond and a
    // block of their due time instead of up to a millisecond and two blocks late.
    return kBlockFrames * 1e6 / tickScale_ + 500.0;
}

bool FluidSynthEngine::Impl::queueReady() const
{
    // The sequencer's time moves only while something renders: the audio output (opened again
    // for the queue when it was closed for silence, or tried again when it failed: the pass
    // waits for it, whatever its state), or the caller of render() when the engine has none by
    // choice.
    std::lock_guard lock(mutex_);
    return ready_ && sequencer_ != nullptr;
}

double FluidSynthEngine::Impl::usToTickLocked(double us) const
{
    return double(anchorTick_.load()) + (us - anchorUs_) * tickScale_ / 1e6;
}

void FluidSynthEngine::Impl::anchor(double nowUs)
{
    const auto called = std::chrono::steady_clock::now();
    unqueueAll();
    std::lock_guard lock(mutex_);
    if (!sequencer_)
        return;
    ++activity_;
    // A new tie to the clock: what an earlier dropout put the synthesizer's time behind (and a
    // skip still waiting for silence) belongs to the tie before.
    skipFrames_.store(0, std::memory_order_relaxed);
    // The frames and the sequencer's time of one moment (a period rendered between the two
    // reads would put them a period apart).
    long long frames = 0;
    do {
        frames = framesRendered_.load();
        anchorTick_ = ticks_.see(fl()->fluid_sequencer_get_tick(sequencer_));
    } while (frames != framesRendered_.load());
    anchorFrames_ = frames;
    anchored_ = true;
    {
        std::lock_guard timeline(timelineMutex_);
        stoodStill_.known = false;   // a new tie: nothing to carry on from
        shiftUs_ = 0;
        shiftWindowStartNs_ = 0;
    }
    anchorUs_ = nowUs;
    clockMinusSteadyUs_ = nowUs - usOf(called);
    lastTick_ = -1;
    lastOnTick_ = -1;
    firstOnTickAsleep_ = kNoTick;
    playedTag_ = 0;
    if (state_ == State::Standing) {
        // Standing still for silence, it goes on for the pass's first note, in time for it, as
        // after a rest of a pass: a pass that begins with a rest does not wake it only for it
        // to stand still again before the note. Till then its time stands still with nothing
        // waiting: dead time, taken out of the tie as the note asks.
        rest_ = Rest{called, false, 0.0, true};
        waitingSinceUs_ = 0;
        waitedUntilUs_ = 0;
        return;
    }
    if ((state_ != State::Playing || !life_.heard()) && !output_life::standIn(state_)) {
        life_.passAsked();
        // The synthesizer's time stands still from the tie on, until the output plays (and, one
        // not yet heard, until its server does): the pass starts when it can, and is heard that
        // much later.
        askedLocked(called, 0.0);
    }
    demandLocked();
}

void FluidSynthEngine::Impl::queueNote(int channel, int key, int velocity, double atUs, int tag)
{
    if (!ready_ || !validChannel(channel) || key < 0 || key > 127)
        return;
    velocity = qBound(0, velocity, 127);
    std::lock_guard lock(mutex_);
    if (!sequencer_)
        return;
    const long long now = ticks_.see(fl()->fluid_sequencer_get_tick(sequencer_));
    // A note's end makes no sound: it neither keeps the output from standing still in a rest nor
    // wakes it. While it stands still (all is silent) with no note to come, the end is handed
    // over at once, before whatever comes next, whose time the tie will have moved.
    const bool sounds = velocity > 0;
    const bool asleep = state_ != State::Playing && !output_life::standIn(state_);
    const bool atOnce = !sounds && asleep && lastOnTick_.load() < now;
    if (sounds) {
        ++activity_;
        // The output is asked for before the tick is worked out: the time that stood still with
        // nothing waiting is taken out of the tie first.
        if (state_ != State::Playing)
            demandLocked();
    }
    // Never before now (it would wait for nothing), and a tick after the note queued before
    // it, so that notes of one moment sound in the order they came; one the sequencer would not
    // reach before its tick wraps comes as it wraps.
    const long long tick = queue_ticks::reachable(
        atOnce ? std::max(now, lastTick_.load() + 1)
               : std::max({std::llround(usToTickLocked(atUs - handOverUs())), now, lastTick_.load() + 1}),
        unreachedTicks_);
    lastTick_ = tick;
    if (sounds)
        lastOnTick_ = tick;
    if (sounds && asleep)
        firstOnTickAsleep_.store(std::min(firstOnTickAsleep_.load(std::memory_order_relaxed), tick), std::memory_order_relaxed);
    {
        std::lock_guard hand(handMutex_);
        toHand_.push_back({tick, channel, key, velocity, tag});
        anyToHand_.store(true, std::memory_order_release);
    }
    if (state_ == State::Failed)
        askKeeper(Action::None);   // the note waits for a try after the failure: the keeper looks
}

void FluidSynthEngine::Impl::onPlayed(unsigned int time, fluid_event_t *event, fluid_sequencer_t *, void *data)
{
    auto *self = static_cast<Impl *>(data);
    if (fl()->fluid_event_get_type(event) != FLUID_SEQ_TIMER)
        return;
    const int tag = int(reinterpret_cast<intptr_t>(fl()->fluid_event_get_data(event)));
    self->playedTag_.store(tag, std::memory_order_release);
    std::unique_lock lock(self->playedMutex_, std::try_to_lock);
    if (lock.owns_lock() && self->played_) {
        // The time the sequencer handed it over, in the clock's microseconds.
        // The time the voice starts (the block after the hand-over), in the clock's microseconds.
        const double us = self->anchorUs_ + double(self->ticks_.see(time) - self->anchorTick_) * 1e6 / self->tickScale_
            + kBlockFrames * 1e6 / self->tickScale_;
        self->played_(tag, us);
    }
}

int FluidSynthEngine::Impl::unqueueAll()
{
    std::lock_guard lock(mutex_);
    if (!sequencer_)
        return playedTag_;
    {
        // Those not yet handed over and those the sequencer has: the rendering thread hands none
        // over in between. The note and its own event of one tick go in one pass or are taken
        // back together.
        std::lock_guard hand(handMutex_);
        toHand_.clear();
        anyToHand_.store(false, std::memory_order_relaxed);
        handOver_.reset();
        fl()->fluid_sequencer_remove_events(sequencer_, ownId_, -1, -1);
    }
    lastTick_ = -1;
    lastOnTick_ = -1;
    return playedTag_.load(std::memory_order_acquire);
}

int FluidSynthEngine::Impl::playedTag() const
{
    return playedTag_.load(std::memory_order_acquire);
}

void FluidSynthEngine::Impl::setPlayedRecorder(PlayedFn fn)
{
    std::lock_guard lock(playedMutex_);
    played_ = std::move(fn);
}

bool FluidSynthEngine::Impl::writeSynth(int frames, float *left, float *right)
{
    bool written = true;
    for (int done = 0; done < frames;) {
        handQueued();
        // Up to the next wrap of the sequencer's tick at most: the notes of the lap it begins are
        // handed over before the sequencer runs in it.
        const long long at = synthFrames_.load(std::memory_order_relaxed);
        const int n = int(std::min<long long>(frames - done, queue_ticks::kLap - at % queue_ticks::kLap));
        written = fl()->fluid_synth_write_float(synth_, n, left, done, 1, right, done, 1) == FLUID_OK && written;
        synthFrames_.store(at + n, std::memory_order_relaxed);
        done += n;
    }
    // Every other thread unwraps the sequencer's tick from one seen lately (queue_ticks.h).
    if (sequencer_)
        ticks_.see(fl()->fluid_sequencer_get_tick(sequencer_));
    return written;
}

void FluidSynthEngine::Impl::handQueued()
{
    if (!anyToHand_.load(std::memory_order_acquire))
        return;
    std::unique_lock hand(handMutex_, std::try_to_lock);
    if (!hand.owns_lock())
        return;   // a note is being queued: handed over before the next write
    // The sequencer runs next at the start of the synthesizer's next block (one every
    // kBlockFrames frames from its first): in that block's lap.
    const long long next = (synthFrames_.load(std::memory_order_relaxed) + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    std::size_t handed = 0;
    for (const Queued &q : toHand_) {
        const std::optional<unsigned int> at = handOver_.hand(q.tick, next);
        if (!at)
            break;
        fl()->fluid_event_set_source(handNote_, ownId_);
        fl()->fluid_event_set_dest(handNote_, synthId_);
        if (q.velocity > 0)
            fl()->fluid_event_noteon(handNote_, q.channel, short(q.key), short(q.velocity));
        else
            fl()->fluid_event_noteoff(handNote_, q.channel, short(q.key));
        // Our own event on the same tick, queued after the note: it comes back when the note has
        // been handed to the synthesizer (in the same pass), and says which one it was.
        fl()->fluid_event_set_source(handTold_, ownId_);
        fl()->fluid_event_set_dest(handTold_, ownId_);
        fl()->fluid_event_timer(handTold_, reinterpret_cast<void *>(intptr_t(q.tag)));
        fl()->fluid_sequencer_send_at(sequencer_, handNote_, *at, 1);
        fl()->fluid_sequencer_send_at(sequencer_, handTold_, *at, 1);
        ++handed;
    }
    toHand_.erase(toHand_.begin(), toHand_.begin() + std::ptrdiff_t(handed));
    anyToHand_.store(!toHand_.empty(), std::memory_order_release);
}
