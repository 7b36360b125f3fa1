// The notes of a pass, queued ahead (fluid_engine_queue.h): queued on the scheduler's thread
// (never waiting for the output), started by the rendering thread in the block each is due, and
// passed over, unrendered, in the stretches a skip leaves out.
#include "platform/sound/fluid_engine_queue.h"

#include "platform/sound/fluid_engine_internal.h"

#include <algorithm>
#include <cmath>
#include <thread>

using namespace fluid_engine;

namespace {
constexpr std::size_t kMostStartedInASkip = 16 * 128;   // every key of every channel

// A note due at `frame` starts at the block boundary nearest to it: FluidSynth renders in blocks
// of kBlockFrames, and a note given to it between two writes starts with the next block it
// renders (the one beginning at the frame written last, when that ends a block).
long long startFrameOf(long long frame)
{
    return (frame + kBlockFrames / 2) / kBlockFrames * kBlockFrames;
}
}

NoteQueue::NoteQueue(double sampleRate)
    : sampleRate_(sampleRate), skippedOn_(kMostStartedInASkip)
{
}

void NoteQueue::attachLocked(fluid_synth_t *synth)
{
    synth_ = synth;
    on_ = true;
}

double NoteQueue::tickOf(double us) const
{
    return double(anchorTick_.load()) + (us - anchorUs_) * sampleRate_ / 1e6;
}

double NoteQueue::usOfTick(long long tick) const
{
    return anchorUs_.load(std::memory_order_relaxed)
        + double(tick - anchorTick_.load(std::memory_order_relaxed)) * 1e6 / sampleRate_;
}

void NoteQueue::anchorLocked(long long tick, double nowUs)
{
    anchorTick_ = tick;
    anchorUs_ = nowUs;
    lastTick_ = -1;
    lastOnTick_ = -1;
    firstOnTickAsleep_ = kNoTick;
    playedTag_ = 0;
}

NoteQueue::Place NoteQueue::placeLocked(bool sounds, bool asleep) const
{
    // A note's end makes no sound: it neither keeps the output from standing still in a rest nor
    // wakes it. While it stands still (all is silent) with no note to come, the end is handed
    // over at once, before whatever comes next, whose time the tie will have moved.
    const long long now = synthFrames_.load();
    return {now, !sounds && asleep && lastOnTick_.load() < now};
}

void NoteQueue::pushLocked(const Place &place, int channel, int key, int velocity, double atUs, int tag, bool asleep)
{
    const bool sounds = velocity > 0;
    // Never before now (it would wait for nothing), and a tick after the note queued before
    // it, so that notes of one moment sound in the order they came.
    const long long tick = place.atOnce ? std::max(place.now, lastTick_.load() + 1)
                                        : std::max({std::llround(tickOf(atUs)), place.now, lastTick_.load() + 1});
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
}

int NoteQueue::takeBackLocked()
{
    if (!on_)
        return playedTag_;
    queueTake_.fetch_add(1, std::memory_order_seq_cst);
    while (startingQueued_.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    lastTick_ = -1;
    lastOnTick_ = -1;
    return playedTag_.load(std::memory_order_acquire);
}

void NoteQueue::setPlayedRecorder(PlayedFn fn)
{
    std::lock_guard lock(playedMutex_);
    played_ = std::move(fn);
}

bool NoteQueue::queuedAhead() const
{
    return on_ && lastOnTick_.load(std::memory_order_relaxed) >= synthFrames_.load(std::memory_order_relaxed);
}

const NoteQueue::Queued *NoteQueue::nextQueued(unsigned long long take)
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

void NoteQueue::tellPlayed(int tag, double us)
{
    playedTag_.store(tag, std::memory_order_release);
    std::unique_lock lock(playedMutex_, std::try_to_lock);
    if (lock.owns_lock() && played_)
        played_(tag, us);
}

void NoteQueue::startQueued()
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

long long NoteQueue::nextQueuedFrame()
{
    const Queued *q = nextQueued(queueTake_.load(std::memory_order_acquire));
    // Given to the synthesizer after the last write that ends before its block.
    return q ? startFrameOf(q->tick) - kBlockFrames + 1 : -1;
}

bool NoteQueue::write(int frames, float *left, float *right, bool startNotes)
{
    if (!startNotes) {
        const bool written = fl()->fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
        synthFrames_.store(synthFrames_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
        return written;
    }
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
        done += n;
    }
    return written;
}

void NoteQueue::skip(long long frames, long long heardFrom)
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
