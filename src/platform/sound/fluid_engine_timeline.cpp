// The sound's own time line: where the synthesizer's frames are heard, and how much later than
// they were due the window's keys should light. The output's thread (or the stand-in's) tells
// what it handed over (framesWritten), and finds a dropout there that the rendering skips; the
// moves of the output's life, with mutex_ held (on whichever thread made them: the keeper's,
// the window's or the scheduler's for a note or an anchor), tell
// where the synthesizer's time stood still and since when the sound waited for the output; the
// scheduler's thread asks heardAfterUs() and heardKnown().
#include "platform/sound/fluid_engine_impl.h"

#include "platform/sound/fluid_engine_internal.h"

#include <algorithm>
#include <cmath>

using namespace fluid_engine;

namespace {
// A stream that goes on may start sooner than the one that stood still went on to play (a
// PipeWire graph starts again a cycle early or late): a note after a rest would come that
// much early. Told by the first period after going on, up to this much is made up with silence.
constexpr double kLongestMakeUpUs = 30000.0;
constexpr double kLeastMakeUpUs = 2000.0;
// The sound heard later than its time line by at least this much, all through this long, is
// brought back to its beat: more than a PipeWire graph's cycle at 1024 frames (21.3 ms), by which
// the server's own figure may waver as a stream goes on. Within a few such spans of a stall the
// stream found (the server stood still), far less: what it cost is known then, and kept.
constexpr double kLeastShiftUs = 25000.0;
constexpr double kLeastStallShiftUs = 8000.0;
constexpr long long kShiftHeldNs = 500'000'000;
constexpr long long kStallTellsForNs = 3 * kShiftHeldNs;
}

void FluidSynthEngine::Impl::asleepLocked(std::chrono::steady_clock::time_point since, bool waited)
{
    rest_ = Rest{since, waited, 0.0};
    waitingSinceUs_ = waited ? usOf(since) : 0.0;
    waitedUntilUs_ = 0;
    // Nothing it hands over from here on is heard until it plays again. Where its time line
    // stood is kept: the tie's move takes the time asleep out, and the stream that goes on
    // should carry on from there.
    std::lock_guard lock(timelineMutex_);
    stoodStill_.known = timelineKnown_ && anchored_;
    stoodStill_.frames = framesHanded_;
    stoodStill_.heardUs = lastHeardUs_;
    stoodStill_.anchorUs = anchorUs_.load();
    timelineKnown_ = false;
    awaitingWord_ = false;   // the rest tells how long the sound waits
}

void FluidSynthEngine::Impl::askedLocked(std::chrono::steady_clock::time_point now, double droppedHeldUs)
{
    rest_.since = now;
    rest_.asked = true;
    rest_.droppedTiedUs = droppedHeldUs;
    waitingSinceUs_ = usOf(now);
    waitedUntilUs_ = 0;
}

void FluidSynthEngine::Impl::wentOnLocked(double droppedUs)
{
    // What was dropped as it went on had moved the synthesizer's time on without being heard;
    // the tie took out what the server had told of it when the output was asked for, and
    // takes out the rest now.
    anchorUs_.store(anchorUs_.load() - (droppedUs - rest_.droppedTiedUs));
}

void FluidSynthEngine::Impl::playsAgainLocked()
{
    // The sound waited for the output until now: that much later is it heard (until the
    // output's own timeline tells it).
    if (waitingSinceUs_.load() > 0)
        waitedUntilUs_ = double(steadyNs()) / 1000.0;
    rest_ = Rest{};
}

void FluidSynthEngine::Impl::framesWritten(double heardInUs, bool standIn)
{
    const long long frames = framesRendered_.load(std::memory_order_relaxed);
    const double heardUs = double(steadyNs()) / 1000.0 + heardInUs;
    leadNs_.store((long long)(std::max(0.0, heardInUs) * 1000.0), std::memory_order_relaxed);
    std::unique_lock lock(timelineMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;   // the next period tells it again
    // A period handed over just as the output stood still (or went) is told after it did: its
    // frames are not heard on the timeline the output will play on when it goes on.
    const State state = state_.load();
    if (standIn ? !output_life::standIn(state) : state != State::Playing)
        return;
    if (!timelineKnown_) {
        shiftUs_ = 0;
        shiftWindowStartNs_ = 0;
        framesOutSeen_ = framesOut_.load(std::memory_order_relaxed);
        logLater("%.1f ms heard again: the last frame in %.1f ms", double(steadyNs()) / 1e6, heardInUs / 1000.0);
        if (std::exchange(checkGoingOn_, false))
            makeUpAfterGoingOnLocked(frames, heardUs);
    }
    else if (!standIn)
        catchUpAfterDropoutLocked(heardUs);
    timelineKnown_ = true;
    awaitingWord_ = false;
    waitingSinceUs_ = 0;   // heard again: the timeline tells the rest
    waitedUntilUs_ = 0;
    framesHanded_ = frames;
    lastHeardUs_ = heardUs;
}

void FluidSynthEngine::Impl::catchUpAfterDropoutLocked(double heardUs)
{
    // Where these frames would be heard had the sound gone on as the stream told before: heard
    // later, the server played something else meanwhile (silence, when it found the stream
    // empty, or nothing at all while it stood still), and everything after would come that much
    // late for good. The server's own figure wavers by up to a cycle of its graph, so only a
    // shift that holds for a while counts.
    const long long out = framesOut_.load(std::memory_order_relaxed);
    const double expectedUs = lastHeardUs_ + double(out - framesOutSeen_) * 1e6 / options_.sampleRate;
    framesOutSeen_ = out;
    shiftUs_ += heardUs - expectedUs;
    const long long nowNs = steadyNs();
    if (shiftWindowStartNs_ == 0) {
        shiftWindowStartNs_ = nowNs;
        shiftLeastUs_ = shiftUs_;
    }
    shiftLeastUs_ = std::min(shiftLeastUs_, shiftUs_);
    if (nowNs - shiftWindowStartNs_ < kShiftHeldNs)
        return;
    // Held for the window: the rest of the sound is brought back to its beat by skipping as much
    // of the synthesizer's time (the gap costs what fell in it; the beat is kept).
    const bool afterStall = nowNs - stallSeenNs_.load(std::memory_order_relaxed) < kStallTellsForNs;
    if (shiftLeastUs_ >= (afterStall ? kLeastStallShiftUs : kLeastShiftUs)) {
        logLater("%.1f ms the sound fell %.1f ms behind its time line: skipped", double(nowNs) / 1e6,
                shiftLeastUs_ / 1000.0);
        skipFrames_.fetch_add((long long)(shiftLeastUs_ * options_.sampleRate / 1e6), std::memory_order_relaxed);
        shiftUs_ -= shiftLeastUs_;
    } else if (shiftUs_ < 0) {
        shiftUs_ = 0;   // heard sooner (a step down of the latency): nothing to take back
    }
    shiftWindowStartNs_ = nowNs;
    shiftLeastUs_ = shiftUs_;
}

void FluidSynthEngine::Impl::serverStalled()
{
    stallSeenNs_.store(steadyNs(), std::memory_order_relaxed);
}

void FluidSynthEngine::Impl::makeUpAfterGoingOnLocked(long long frames, double heardUs)
{
    // Where the time line that stood still, moved on by the tie, has these frames heard.
    const double expectedUs = stoodStill_.heardUs + double(frames - stoodStill_.frames) * 1e6 / options_.sampleRate
        + (anchorUs_.load() - stoodStill_.anchorUs);
    const double earlyUs = expectedUs - heardUs;
    logLater("%.1f ms going on, heard %.1f ms before the time line's place%s", double(steadyNs()) / 1e6,
            earlyUs / 1000.0, heardSinceGoingOn_ ? " (sounding already)" : "");
    // Heard early, with nothing sounding yet: what comes next waits as long, in silence. (Heard
    // late, it stays late: skipping time could cut into a note; the window follows it.)
    if (earlyUs < kLeastMakeUpUs || heardSinceGoingOn_)
        return;
    makeUpFrames_.store((long long)(std::min(earlyUs, kLongestMakeUpUs) * options_.sampleRate / 1e6),
                        std::memory_order_relaxed);
}

bool FluidSynthEngine::Impl::heardKnown() const
{
    if (!options_.withAudio)
        return true;   // rendered by the caller: heard as it is rendered
    // Unknown while something waits for the output (from a note's or an anchor's ask until the
    // output tells), and from a hand-over until the output that took over tells its own; an
    // output standing still with nothing asked of it has its old figure, and what is due
    // meanwhile (a rest, a note's end) sounds nothing.
    std::lock_guard lock(timelineMutex_);
    return anchored_ && (timelineKnown_ || (waitingSinceUs_.load() <= 0 && !awaitingWord_));
}

double FluidSynthEngine::Impl::heardAfterUs() const
{
    long long handed = 0;
    double lastHeardUs = 0;
    {
        std::lock_guard lock(timelineMutex_);
        if (!timelineKnown_ || !anchored_) {
            // The output has only just opened or gone on, or is still to: what waits for it
            // is heard later by every moment that passes.
            const double waitingSince = waitingSinceUs_.load();
            if (waitingSince <= 0)
                return lastLagUs_;
            const double waitedUntil = waitedUntilUs_.load();
            const double until = waitedUntil > 0 ? waitedUntil : double(steadyNs()) / 1000.0;
            return lastLagUs_ + std::max(0.0, until - waitingSince);
        }
        handed = framesHanded_;
        lastHeardUs = lastHeardUs_;
    }
    // The last frame handed over was due (by the anchor's tie between the clock and the
    // synthesizer's frames) this long before it is heard: so is every note due by then.
    const double anchorSteadyUs = anchorUs_.load() - clockMinusSteadyUs_;
    const double lastDueUs = anchorSteadyUs + double(handed - anchorFrames_) * 1e6 / options_.sampleRate;
    const double lag = lastHeardUs - lastDueUs;
    if (std::fabs(lag - lastLagUs_) >= 5000)
        qCDebug(lcOutput, "%.1f ms heard %.1f ms after due (was %.1f)", double(steadyNs()) / 1e6, lag / 1000.0,
                lastLagUs_ / 1000.0);
    lastLagUs_ = lag;
    // Once the server has played all it was given (it, or this machine, stands still), what
    // is not yet with it is heard later by every moment that passes.
    const double nowUs = double(steadyNs()) / 1000.0;
    double after = lastLagUs_ + std::max(0.0, nowUs - lastHeardUs);
    // The figure is that of the frames handed over last. Since a skip after a dropout, those
    // are heard that much sooner after their time than the ones rendered before it, still on
    // their way: a note due now that was rendered before the skip is heard as late as before,
    // and one that fell in the skipped stretch is heard (what is left of it) where it ends.
    const double dueFrame = double(anchorFrames_) + (nowUs - after - anchorSteadyUs) * options_.sampleRate / 1e6;
    double laterUs = 0;
    for (const Skip &skip : skips_) {
        const double atFrame = double(skip.atFrame.load(std::memory_order_acquire));
        const double us = skip.us.load(std::memory_order_relaxed);
        if (atFrame > dueFrame)
            laterUs += us;
        else if (atFrame + us * options_.sampleRate / 1e6 > dueFrame)
            laterUs += (atFrame - dueFrame) * 1e6 / options_.sampleRate + us;
    }
    return after + laterUs;
}

