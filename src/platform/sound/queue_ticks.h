#pragma once
// The ticks of the notes queued ahead in FluidSynth's sequencer (fluid_engine_queue.cpp), apart
// from the synthesizer, so that the arithmetic is tested with made-up ticks.
//
// The sequencer runs on the synthesizer's rendered samples, one tick a sample, and counts them in
// 32 bits: after 2^32 samples (24.85 hours at 48 kHz) its tick starts again from 0. Its queue
// knows nothing of that: it hands over every event whose tick is at or before the present one, so
// an event queued before the wrap for a tick after it would be handed over at once, and one
// queued for the last ticks before the wrap, which the sequencer never reaches (it is told the
// time once a block, in whole milliseconds), would wait for the next wrap, a day later.
//
// So our ticks count on in 64 bits, a lap of 2^32 ticks after the other, and an event reaches the
// sequencer only within its own lap, which it ends in:
// - unwrap() (and Ticks, for several threads): the 64-bit tick of the sequencer's 32-bit one;
// - reachable(): a tick of the last stretch of its lap, which the sequencer may never reach,
//   moves to the start of the next lap;
// - HandOver: what the thread that renders the sequencer hands it, as it renders, and with which
//   32-bit tick: an event of the lap being rendered with its own, one of a lap to come not yet.

#include <atomic>
#include <cstdint>
#include <optional>

namespace queue_ticks {

constexpr long long kLap = 1LL << 32;

// The 64-bit tick of the sequencer's `tick`, read within 2^31 ticks (half a day) of `seen`,
// before or after it.
long long unwrap(long long seen, unsigned int tick);

// The last ticks of each lap that the sequencer, told the time at the start of each block of
// `blockFrames` samples in whole milliseconds, may never reach before it wraps.
long long unreachedTicks(double ticksPerSecond, int blockFrames);

// A tick the sequencer reaches: one of the last `unreached` ticks of its lap moves to the start
// of the next lap (it comes that much later, at most a few milliseconds).
long long reachable(long long tick, long long unreached);

// The 64-bit tick of the sequencer's present one, as any thread reads it: each read unwraps it
// from the newest seen, which the thread that renders keeps fresh.
class Ticks {
public:
    long long see(unsigned int tick);

private:
    std::atomic<long long> seen_{0};
};

// The hand-over of queued events to the sequencer, in the order they were queued, by the thread
// that renders it, just before it runs to the tick `now` (64-bit): an event of that lap goes with
// its own tick; one of a lap already gone (it came too late: the sequencer wrapped before it was
// handed over) goes at once, and one of a lap to come waits, and everything queued after it.
// Whatever goes is handed after everything handed before it, on a tick of its own, so that
// events of one moment keep their order.
class HandOver {
public:
    // The 32-bit tick to hand the event queued for `tick` over with; none while it has to wait.
    std::optional<unsigned int> hand(long long tick, long long now);
    // Nothing handed over is left in the sequencer (all taken back).
    void reset() { last_ = -1; }

private:
    long long last_ = -1;   // the last tick handed over
};

}
