#include "platform/sound/queue_ticks.h"

#include <algorithm>
#include <cmath>

namespace queue_ticks {

long long unwrap(long long seen, unsigned int tick)
{
    // The difference modulo 2^32, taken as signed: a tick read a little before the one seen
    // (another thread saw a later one meanwhile) is as good as one after it.
    return seen + std::int32_t(tick - std::uint32_t(seen));
}

long long unreachedTicks(double ticksPerSecond, int blockFrames)
{
    // Its last time before the wrap is at the start of the last block, rounded down to a
    // millisecond: a block and a millisecond short of the wrap at most; a block more to spare.
    return 2LL * blockFrames + (long long)std::ceil(ticksPerSecond / 1000.0);
}

long long reachable(long long tick, long long unreached)
{
    const long long inLap = tick % kLap;
    return inLap >= kLap - unreached ? tick - inLap + kLap : tick;
}

long long Ticks::see(unsigned int tick)
{
    long long seen = seen_.load(std::memory_order_relaxed);
    const long long now = unwrap(seen, tick);
    // The newest is kept: a reader that went on from an older one stays within half a lap of it.
    while (now > seen && !seen_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return now;
}

std::optional<unsigned int> HandOver::hand(long long tick, long long now)
{
    const long long lapStart = now - now % kLap;
    const long long at = std::max({tick, lapStart, last_ + 1});
    if (at >= lapStart + kLap)
        return std::nullopt;
    last_ = at;
    return static_cast<unsigned int>(at - lapStart);
}

}
