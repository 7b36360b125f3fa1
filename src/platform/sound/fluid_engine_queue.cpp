// The notes of a pass, queued ahead and started by the thread that renders, in the block of
// samples each is due: a queued note starts on its time, however late the caller woke.
// Anchored and queued on the scheduler's thread (never waiting for the output), they pass to
// the rendering thread through a ring allocated once, which that thread takes from without a
// lock; it starts each note as it renders the synthesizer up to the note's block, tells it back
// there, and passes over, without rendering them, the stretches a skip leaves out.
//
// The queue's time is the synthesizer's own, in frames rendered and skipped, counted in 64 bits.
// Notes come off the ring in the order queued, one tick (a frame) apart at least, so the ring is
// in the order they start. Taking the queue back (unqueueAll) marks what is in the ring as of an
// old take, which the rendering thread passes over unplayed; the two meet only on a flag the
// rendering thread raises while it starts notes, which the taker waits to see lowered.
#include "platform/sound/fluid_engine_impl.h"

#include "platform/sound/fluid_engine_internal.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

using namespace fluid_engine;

namespace {
bool validChannel(int channel)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels;
}

// A note due at `frame` starts at the block boundary nearest to it: FluidSynth renders in blocks
// of kBlockFrames, and a note given to it between two writes starts with the next block it
// renders (the one beginning at the frame written last, when that ends a block).
long long startFrameOf(long long frame)
{
    return (frame + kBlockFrames / 2) / kBlockFrames * kBlockFrames;
}
}

bool FluidSynthEngine::Impl::queueReady() const
{
    // The queue's time moves only while something renders: the audio output (opened again for
    // the queue when it was closed for silence, or tried again when it failed: the pass waits
    // for it, whatever its state), or the caller of render() when the engine has none by choice.
    std::lock_guard lock(mutex_);
    return ready_ && queueOn_;
}

double FluidSynthEngine::Impl::usToTickLocked(double us) const
{
    return double(anchorTick_.load()) + (us - anchorUs_) * options_.sampleRate / 1e6;
}

double FluidSynthEngine::Impl::usOfTick(long long tick) const
{
    return anchorUs_.load(std::memory_order_relaxed)
        + double(tick - anchorTick_.load(std::memory_order_relaxed)) * 1e6 / options_.sampleRate;
}

void FluidSynthEngine::Impl::anchor(double nowUs)
{
    const auto called = std::chrono::steady_clock::now();
    unqueueAll();
    std::lock_guard lock(mutex_);
    if (!queueOn_)
        return;
    ++activity_;
    // A new tie to the clock: what an earlier dropout put the synthesizer's time behind (and a
    // skip still waiting for silence) belongs to the tie before.
    skipFrames_.store(0, std::memory_order_relaxed);
    // The frames heard and the synthesizer's time of one moment (a period rendered between the
    // two reads would put them a period apart).
    long long frames = 0;
    do {
        frames = framesRendered_.load();
        anchorTick_ = synthFrames_.load();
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
    if (!queueOn_)
        return;
    const long long now = synthFrames_.load();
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
    // it, so that notes of one moment sound in the order they came.
    const long long tick = atOnce ? std::max(now, lastTick_.load() + 1)
                                  : std::max({std::llround(usToTickLocked(atUs)), now, lastTick_.load() + 1});
    const std::uint64_t tail = queuedTail_.load(std::memory_order_relaxed);
    if (tail - queuedHead_.load(std::memory_order_acquire) >= kMostQueued) {
        queueDropped_.fetch_add(1, std::memory_order_relaxed);   // thousands of notes not taken: never in a pass
        return;
    }
    lastTick_ = tick;
    if (sounds)
        lastOnTick_ = tick;
    if (sounds && asleep)
        firstOnTickAsleep_.store(std::min(firstOnTickAsleep_.load(std::memory_order_relaxed), tick), std::memory_order_relaxed);
    queued_[tail % kMostQueued] = {tick, channel, key, velocity, tag, queueTake_.load(std::memory_order_relaxed)};
    queuedTail_.store(tail + 1, std::memory_order_release);
    if (state_ == State::Failed)
        askKeeper(Action::None);   // the note waits for a try after the failure: the keeper looks
}

int FluidSynthEngine::Impl::unqueueAll()
{
    std::lock_guard lock(mutex_);
    if (!queueOn_)
        return playedTag_;
    // Every note queued so far belongs to a take that is over: the rendering thread starts none
    // of them from the moment it sees this, and one it is starting now is waited for (it takes
    // no lock: a few notes given to the synthesizer), so that the tag told back is the last.
    queueTake_.fetch_add(1, std::memory_order_seq_cst);
    while (startingQueued_.load(std::memory_order_seq_cst))
        std::this_thread::yield();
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

const FluidSynthEngine::Impl::Queued *FluidSynthEngine::Impl::nextQueued(unsigned long long take)
{
    // Those of an earlier take are passed over; one of a later take (queued since `take` was
    // read) waits for the next look.
    for (;;) {
        const std::uint64_t head = queuedHead_.load(std::memory_order_relaxed);
        if (head == queuedTail_.load(std::memory_order_acquire))
            return nullptr;
        const Queued &q = queued_[head % kMostQueued];
        if (q.take == take)
            return &q;
        if (q.take > take)
            return nullptr;
        queuedHead_.store(head + 1, std::memory_order_release);
    }
}

void FluidSynthEngine::Impl::tellPlayed(int tag, double us)
{
    playedTag_.store(tag, std::memory_order_release);
    std::unique_lock lock(playedMutex_, std::try_to_lock);
    if (lock.owns_lock() && played_)
        played_(tag, us);
}

void FluidSynthEngine::Impl::startQueued()
{
    // The notes whose start the next block rendered is the nearest to (or that are late): given
    // to the synthesizer now, they start with that block.
    const long long at = synthFrames_.load(std::memory_order_relaxed);
    const long long block = (at + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    startingQueued_.store(true, std::memory_order_seq_cst);
    const unsigned long long take = queueTake_.load(std::memory_order_seq_cst);
    while (const Queued *q = nextQueued(take)) {
        if (startFrameOf(q->tick) > block)
            break;
        if (q->velocity > 0)
            fl()->fluid_synth_noteon(synth_, q->channel, q->key, q->velocity);
        else
            fl()->fluid_synth_noteoff(synth_, q->channel, q->key);
        tellPlayed(q->tag, usOfTick(std::max(block, startFrameOf(q->tick))));
        queuedHead_.fetch_add(1, std::memory_order_release);
    }
    startingQueued_.store(false, std::memory_order_release);
}

long long FluidSynthEngine::Impl::nextQueuedFrame()
{
    const Queued *q = nextQueued(queueTake_.load(std::memory_order_acquire));
    // Given to the synthesizer after the last write that ends before its block.
    return q ? startFrameOf(q->tick) - kBlockFrames + 1 : -1;
}

bool FluidSynthEngine::Impl::writeSynth(int frames, float *left, float *right)
{
    bool written = true;
    for (int done = 0; done < frames;) {
        const long long at = synthFrames_.load(std::memory_order_relaxed);
        startQueued();
        // Up to the last frame before the next note's block at most: it is given to the
        // synthesizer before that block is rendered.
        int n = frames - done;
        if (const long long next = nextQueuedFrame(); next > at)
            n = int(std::min<long long>(n, next - at));
        written = fl()->fluid_synth_write_float(synth_, n, left, done, 1, right, done, 1) == FLUID_OK && written;
        synthFrames_.store(at + n, std::memory_order_relaxed);
        effectsRungFrames_ += n;
        done += n;
    }
    return written;
}

void FluidSynthEngine::Impl::skipSynth(long long frames, long long heardFrom)
{
    // Passed over without rendering: the synthesizer's time moves on, and the notes queued in
    // the stretch are told back as they come. A note that ends in it never starts; one still
    // sounding at its end starts there, if it was due from `heardFrom` on (what comes after a
    // stall, and at a hand-over what was due within the stream's lead: heard, a little late,
    // rather than lost).
    const long long end = synthFrames_.load(std::memory_order_relaxed) + frames;
    std::size_t waiting = 0;
    startingQueued_.store(true, std::memory_order_seq_cst);
    const unsigned long long take = queueTake_.load(std::memory_order_seq_cst);
    while (const Queued *q = nextQueued(take)) {
        if (startFrameOf(q->tick) >= end)
            break;
        if (q->velocity > 0) {
            if (q->tick >= heardFrom && waiting < skippedOn_.size())
                skippedOn_[waiting++] = {q->channel, q->key, q->velocity};
        } else {
            const auto started = std::find_if(skippedOn_.begin(), skippedOn_.begin() + std::ptrdiff_t(waiting),
                                              [q](const SkippedOn &s) { return s.channel == q->channel && s.key == q->key; });
            if (started != skippedOn_.begin() + std::ptrdiff_t(waiting)) {
                *started = skippedOn_[--waiting];
            } else {
                fl()->fluid_synth_noteoff(synth_, q->channel, q->key);
            }
        }
        tellPlayed(q->tag, usOfTick(std::max(startFrameOf(q->tick), end)));
        queuedHead_.fetch_add(1, std::memory_order_release);
    }
    startingQueued_.store(false, std::memory_order_release);
    synthFrames_.store(end, std::memory_order_relaxed);
    for (std::size_t i = 0; i < waiting; ++i)
        fl()->fluid_synth_noteon(synth_, skippedOn_[i].channel, skippedOn_[i].key, skippedOn_[i].velocity);
}
