#include "platform/sound/stream_rules.h"

#include "platform/sound/output_latency.h"

#include <algorithm>
#include <utility>

namespace stream_rules {

namespace {
std::uint32_t framesIn(double rate, double ms)
{
    return std::uint32_t(rate * ms / 1000.0 + 0.5);
}
}

Buffer bufferFor(double rate, int latencyMs, bool pipewire)
{
    Buffer buffer;
    buffer.targetBytes = framesIn(rate, latencyMs) * std::uint32_t(kFrameBytes);
    buffer.requestBytes = pipewire ? framesIn(rate, kPipeWireRequestMs) * std::uint32_t(kFrameBytes) : 0;
    return buffer;
}

int periodsAhead(double rate, int latencyMs, int periodFrames)
{
    const int target = int(framesIn(rate, latencyMs));
    return (target + periodFrames - 1) / periodFrames + 1;
}

int smallestMs(bool pipewire)
{
    return pipewire ? kPipeWireSmallestMs : output_latency::kSmallestMs;
}

int raisedMs(int ms, bool pipewire)
{
    if (pipewire)
        return std::min(ms + kPipeWireStepMs, output_latency::kLargestMs);
    return output_latency::raisedMs(ms);
}

int loweredMs(int ms, bool pipewire)
{
    if (pipewire)
        return std::max(ms - kPipeWireStepMs, kPipeWireSmallestMs);
    return output_latency::loweredMs(ms);
}

bool RequestPace::request(long long nowNs, long long askedNs)
{
    const long long gap = nowNs - lastNs_;
    lastNs_ = nowNs;
    const long long expected = std::max(usualNs_, askedNs);
    const bool stall = gap > kStallNs && (gap > 2 * expected || gap > output_latency::kLargestMs * kMsNs);
    usualNs_ += ((stall ? 2 * expected : gap) - usualNs_) / 8;
    if (stall) {
        stallEndNs_ = nowNs;
        stallNs_ = gap - std::min(gap, expected);
    }
    return stall;
}

void AnswerTimes::answered(long long nowNs, long long tookNs)
{
    if (nowNs - spanStartNs_ >= 2 * kAnswersSpanNs) {
        spanStartNs_ = nowNs;
        longestNs_ = spanBeforeNs_ = 0;
    } else if (nowNs - spanStartNs_ >= kAnswersSpanNs) {
        spanStartNs_ += kAnswersSpanNs;
        spanBeforeNs_ = std::exchange(longestNs_, 0);
    }
    longestNs_ = std::max(longestNs_, tookNs);
}

long long AnswerTimes::longestNs(long long nowNs) const
{
    // The span that started at spanStartNs_ holds every answer since; the one before it, those
    // up to a span earlier.
    if (nowNs - spanStartNs_ >= 2 * kAnswersSpanNs)
        return 0;
    if (nowNs - spanStartNs_ >= kAnswersSpanNs)
        return longestNs_;
    return std::max(longestNs_, spanBeforeNs_);
}

Dropout judgeDropout(const DryFacts &f)
{
    // Only a gap in what sounds is heard; silence that runs dry is silence still.
    if (f.nowNs - f.lastHeardNs > (f.latencyMs + 200) * kMsNs)
        return Dropout::NotCounted;
    // A stream that has just started, or gone on after standing still, may be found empty
    // while the server sets its sink's latency anew (a sink that sat idle plays far ahead).
    if (f.nowNs - f.startedNs < kSettlingNs)
        return Dropout::NotCounted;
    // The server (or the stream's thread) stood still for longer than the largest latency would
    // cover: it was stopped, and a larger latency would only delay every note from now on. The
    // server says the stream ran dry before its first request after the stop, or (as a rule)
    // just after it, when the stall test has found it.
    const long long largestNs = output_latency::kLargestMs * kMsNs;
    if (f.nowNs - f.lastRequestNs > largestNs)
        return Dropout::NotCounted;
    if (f.stallEndNs != 0 && f.stallNs > largestNs && f.nowNs - f.stallEndNs < kAfterStopNs)
        return Dropout::NotCounted;
    // Every request of the server's was answered at once, and still it found the stream empty:
    // the server stood still by itself (on PipeWire the graph skipped a cycle or two, and asks
    // for them at once after the gap). It drops that much whatever the stream keeps ahead, so a
    // larger latency would only delay every note from now on; and it is no sign that a lower
    // one cannot hold.
    if (f.longestAnswerNs <= f.latencyMs * kMsNs / kAnsweredAtOnceParts)
        return Dropout::NotCounted;
    // One step at a time.
    if (f.lastRaiseNs != 0 && f.nowNs - f.lastRaiseNs < kRaiseEveryNs)
        return Dropout::Counted;
    return Dropout::Raise;
}

bool StepDown::played(long long ns, bool heard)
{
    if (heard)
        heardNs_ += ns;
    if (heardNs_ < neededNs_)
        return false;
    onTrial_ = false;   // the last step down has held as long as it had to
    return true;
}

void StepDown::steppedDown()
{
    heardNs_ = 0;
    onTrial_ = true;
}

void StepDown::droppedOut()
{
    if (onTrial_)
        neededNs_ *= 2;
    onTrial_ = false;
    heardNs_ = 0;
}

}
