#include "platform/input/input_time.h"

#include <algorithm>
#include <chrono>

namespace input_time {

namespace {
// The stamp's range: 2^32 milliseconds, in ns.
constexpr long long kRangeNs = (1LL << 32) * kMsNs;

long long wrapped(long long ns)
{
    const long long r = ns % kRangeNs;
    return r < 0 ? r + kRangeNs : r;
}

// a - b, both taken modulo the range: the nearest way round.
long long difference(long long a, long long b)
{
    const long long d = wrapped(a - b);
    return d >= kRangeNs / 2 ? d - kRangeNs : d;
}

thread_local std::optional<long long> handledInput;
ServerNow askServer;
}

long long steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long StampClock::steadyNs(quint64 stampMs, long long handledNs, const ServerNow &serverNow)
{
    const long long stampNs = static_cast<long long>(stampMs & 0xffffffffULL) * kMsNs;
    const long long seen = wrapped(handledNs - stampNs);
    if (known_) {
        // (The time since is bounded so that the rise stays far below the range.)
        const long long since = std::clamp(handledNs - leastAtNs_, 0LL, kRangeNs);
        const long long least = leastNs_ + since / 1'000'000 * kRisePerMillion;
        if (const long long late = difference(seen, least); late > 0 && late <= kMostLateNs) {
            if (late <= kStepNs) {
                lateSinceNs_.reset();
                return handledNs - late;
            }
            // Later than a step: a window that stood still, or a clock set back. The window
            // system's clock tells which (asked once a step at most: what it taught holds).
            if (serverNow && (!askedAtNs_ || handledNs - *askedAtNs_ >= kStepNs)) {
                askedAtNs_ = handledNs;
                if (const std::optional<quint32> nowMs = serverNow()) {
                    leastNs_ = wrapped(handledNs - static_cast<long long>(*nowMs) * kMsNs);
                    leastAtNs_ = handledNs;
                    lateSinceNs_.reset();
                    return handledNs - std::clamp(difference(seen, leastNs_), 0LL, kLongestStillNs);
                }
            }
            // Where it cannot tell, taken as the first until the window has gone on taking such
            // events for a step of its own time.
            if (!lateSinceNs_ || difference(seen, lateLeastNs_) < 0) {
                lateLeastNs_ = seen;
                lateLeastAtNs_ = handledNs;
            }
            if (!lateSinceNs_)
                lateSinceNs_ = handledNs;
            if (handledNs - *lateSinceNs_ < kStepNs)
                return handledNs - std::min(late, kLongestStillNs);
            // Still as late a step after the first of them: the clock was set back. It learns
            // from the soonest of them.
            leastNs_ = lateLeastNs_;
            leastAtNs_ = lateLeastAtNs_;
            lateSinceNs_.reset();
            return handledNs - std::clamp(difference(seen, leastNs_), 0LL, kLongestStillNs);
        }
    }
    // The soonest an event has been handled after it was made (or the first seen, or the first
    // of a clock set anew).
    known_ = true;
    leastNs_ = seen;
    leastAtNs_ = handledNs;
    lateSinceNs_.reset();
    return handledNs;
}

long long eventSteadyNs(quint64 stampMs)
{
    static StampClock windowSystem;
    const long long now = steadyNowNs();
    return stampMs == 0 ? now : windowSystem.steadyNs(stampMs, now, askServer);
}

void setServerNow(ServerNow serverNow)
{
    askServer = std::move(serverNow);
}

std::optional<long long> current()
{
    return handledInput;
}

long long currentOr(long long otherwiseNs)
{
    return handledInput.value_or(otherwiseNs);
}

Scope::Scope(long long atNs)
    : previous_(handledInput)
{
    handledInput = atNs;
}

Scope::~Scope()
{
    handledInput = previous_;
}

}
