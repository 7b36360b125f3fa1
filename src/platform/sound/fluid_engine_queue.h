#pragma once
// The notes of a pass, queued ahead and started by the rendering thread in the block of samples
// each is due: a queued note starts on its time, however late the caller woke. Part of the
// engine (fluid_engine_impl.h); not for use outside it.
//
// Threads:
// - the scheduler's (the thread that anchors and queues, through the engine's face), with the
//   engine's lock held: anchorLocked(), placeLocked(), pushLocked(), takeBackLocked(), and the
//   tie's tickOf() and moveTie() (moveTie() also from the moves of the output's life and the
//   time line's, the lock held, on whichever thread makes them), forgetFirstAsleep() (the time
//   line, as the output stands still);
// - the rendering thread, without a lock: write(), skip();
// - any thread: queuedAhead() (the rendering thread, the keeper), frames() (the rendering
//   thread, the scheduler's as it anchors, the output's in the time line), usOfTick(), tieUs(),
//   firstAsleepTick(), playedTag(), setPlayedRecorder();
// - the loading thread, once: attachLocked().
//
// The queue's time is the synthesizer's own, in frames rendered and skipped, counted in 64 bits:
// the rendering thread moves it on as it renders the synthesizer, or passes a stretch over. The
// tie is the anchor: the synthesizer's frame of one moment of the caller's clock; the time line
// (fluid_engine_timeline.h) moves it on by the time nobody waited for the sound.
//
// The notes pass to the rendering thread through a ring allocated once, written with the engine's
// lock held and taken without a lock. Notes come off the ring in the order queued, one tick (a
// frame) apart at least, so the ring is in the order they start. Taking the queue back marks what
// is in the ring as of an old take, which the rendering thread passes over unplayed; the two meet
// only on a flag the rendering thread raises while it starts notes, which the taker waits to see
// lowered.

#include "platform/platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _fluid_synth_t fluid_synth_t;

namespace fluid_engine {

class NoteQueue {
public:
    using PlayedFn = SoundQueue::PlayedFn;
    static constexpr long long kNoTick = std::numeric_limits<long long>::max();

    explicit NoteQueue(double sampleRate);
    NoteQueue(const NoteQueue &) = delete;
    NoteQueue &operator=(const NoteQueue &) = delete;

    // The loading thread, with the engine's lock held, before the engine is ready: the queue
    // plays on this synthesizer, loaded, from now on (until then it is off).
    void attachLocked(fluid_synth_t *synth);
    bool on() const { return on_.load(); }

    // ---- The tie between the caller's clock and the synthesizer's time.
    // With the engine's lock held: the tick (frame) of the clock's `us`.
    double tickOf(double us) const;
    // The clock's time of a tick, by the tie (the rendering thread, as it tells a note back).
    double usOfTick(long long tick) const;
    // The clock's time the tie stands at, and its tick.
    double tieUs() const { return anchorUs_.load(); }
    // With the engine's lock held: the tie moves on `us` (later, or back where negative).
    void moveTie(double us) { anchorUs_.store(anchorUs_.load() + us); }

    // ---- The scheduler's side, with the engine's lock held.
    // A new pass: the synthesizer's `tick` is the clock's `nowUs`; nothing queued before
    // counts, and nothing has been told back.
    void anchorLocked(long long tick, double nowUs);
    // Where a note queued now goes, worked out before anything else moves (the output asked
    // for, the tie moved by it): the synthesizer's time now, and whether a note's end goes at
    // once (`sounds` false, nothing plays it: `asleep`, and no note's start is to come).
    struct Place {
        long long now = 0;
        bool atOnce = false;
    };
    Place placeLocked(bool sounds, bool asleep) const;
    // Queues a note (velocity 0: its end) for the clock's `atUs`, at `place` or after, a tick
    // after the note queued before it; `asleep`: no output plays now (the first note's start
    // then tells how long the silence before it is, firstAsleepTick()). Dropped, and counted,
    // when thousands are queued and not taken (never in a pass).
    void pushLocked(const Place &place, int channel, int key, int velocity, double atUs, int tag, bool asleep);
    // Takes every note queued so far back: the rendering thread starts none of them from the
    // moment it sees this, and one it is starting now is waited for (it takes no lock: a few
    // notes given to the synthesizer), so that the tag told back is the last. Returns that tag.
    int takeBackLocked();
    int playedTag() const { return playedTag_.load(std::memory_order_acquire); }
    void setPlayedRecorder(PlayedFn fn);

    // ---- The first note queued since the output stood still (with the engine's lock held).
    long long firstAsleepTick() const { return firstOnTickAsleep_.load(std::memory_order_relaxed); }
    void forgetFirstAsleep() { firstOnTickAsleep_.store(kNoTick, std::memory_order_relaxed); }

    // ---- The rendering thread's.
    // The synthesizer's time (also read anywhere).
    long long frames() const { return synthFrames_.load(); }
    // Renders the synthesizer, in place of fluid_synth_write_float(): each queued note is given to
    // it before the block it starts with. False when the synthesizer said it failed. Without
    // `startNotes` (the synthesizer held by a change of instrument), none is given to it: those
    // due start with the first block after (told back as they start).
    bool write(int frames, float *left, float *right, bool startNotes = true);
    // The synthesizer's time moves on `frames` (a multiple of kBlockFrames) without rendering;
    // the notes queued in the stretch are told back, and those due from `heardFrom` on that still
    // sound at its end start there.
    void skip(long long frames, long long heardFrom);
    // A queued note's start is still to be handed to the synthesizer.
    bool queuedAhead() const;

private:
    struct Queued {
        long long tick;
        int channel, key, velocity, tag;
        unsigned long long take;   // the take it was queued in (see takeBackLocked())
    };
    const Queued *nextQueued(unsigned long long take);
    long long nextQueuedFrame();
    void startQueued();
    void tellPlayed(int tag, double us);

    const double sampleRate_;
    fluid_synth_t *synth_ = nullptr;   // set once, before the engine is ready
    std::atomic<bool> on_{false};
    std::atomic<long long> synthFrames_{0};   // the synthesizer's time: by the rendering thread
    // The tie: read on the rendering thread when a note is told back.
    std::atomic<long long> anchorTick_{0};
    std::atomic<double> anchorUs_{0};
    std::atomic<long long> lastTick_{-1};   // the last tick queued for since the anchor
    std::atomic<long long> lastOnTick_{-1}; // and the last a note's start was queued for
    std::atomic<long long> firstOnTickAsleep_{kNoTick};
    // The notes queued, in the order queued (their ticks rising). Allocated once.
    static constexpr std::size_t kMostQueued = 16384;
    std::unique_ptr<Queued[]> queued_ = std::make_unique<Queued[]>(kMostQueued);
    alignas(64) std::atomic<std::uint64_t> queuedTail_{0};
    alignas(64) std::atomic<std::uint64_t> queuedHead_{0};
    std::atomic<unsigned long long> queueTake_{0};   // counts the takes back
    std::atomic<bool> startingQueued_{false};        // the rendering thread gives notes to the synthesizer
    std::atomic<int> queueDropped_{0};
    // The rendering thread's, during a skip: the notes started in it and not yet ended.
    struct SkippedOn {
        int channel, key, velocity;
    };
    std::vector<SkippedOn> skippedOn_;
    std::atomic<int> playedTag_{0};
    std::mutex playedMutex_;   // the rendering thread only tries it, never waits
    PlayedFn played_;          // called on the rendering thread
};

}
