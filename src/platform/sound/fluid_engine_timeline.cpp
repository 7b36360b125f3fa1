// The sound's own time line (fluid_engine_timeline.h): where the synthesizer's frames are heard,
// and how much later than they were due the window's keys should light. The output's thread (or
// the stand-in's) tells what it handed over (written()), and finds a dropout there that the
// rendering skips; the moves of the output's life, with the engine's lock held, tell where the
// synthesizer's time stood still and since when the sound waited for the output; the
// scheduler's thread anchors and asks heardAfterUs() and heardKnown().
#include "platform/sound/fluid_engine_timeline.h"

#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/fluid_engine_queue.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

using namespace fluid_engine;
using output_life::State;

namespace {
// A stream that goes on may start sooner or later than the one that stood still went on to play
// (a PipeWire graph starts again a cycle early or late, and takes the stream up over its next
// cycles): a note after a rest would come that much early or late. Told by each period until the
// first sound after going on, up to this much is made up with silence in all, or the silence
// before the note is skipped; a difference under the least is left (asked every 20 ms as the
// stream settles, the figure wavers by 2 to 3 ms from span to span: taken each time, those
// added up over a pass's rests to 7 ms early by its sixth note).
constexpr double kLongestMakeUpUs = 30000.0;
constexpr double kLeastMakeUpUs = 4000.0;
// More than a PipeWire graph's cycle at 1024 frames (21.3 ms).
constexpr long long kFollowSpanNs = 30'000'000;
// The sound heard later than its time line by at least this much, all through this long, is
// brought back to its beat: more than a PipeWire graph's cycle at 1024 frames (21.3 ms), by which
// the server's own figure may waver as a stream goes on. In the window after a stall the stream
// found (the server stood still), far less, once: what it cost is known then. (On PipeWire the
// figure may climb by a cycle or two more after that window, which is not all sound lost: only a
// shift that counts as any other is skipped then.)
constexpr double kLeastShiftUs = 25000.0;
constexpr double kLeastStallShiftUs = 8000.0;
constexpr long long kShiftHeldNs = 500'000'000;
}

TimeLine::TimeLine(double sampleRate, NoteQueue &queue)
    : sampleRate_(sampleRate), queue_(queue)
{
}

void TimeLine::asleepLocked(std::chrono::steady_clock::time_point since, bool waited)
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
    // A skip still owed (it waits for a note of the pass, and none came before the stand) is
    // owed by the time line the output goes on from: the silence before the next note takes it.
    // So is what a stall the stream told cost, when it stands still before the shift has held
    // for its window (a PipeWire graph stalls at times just as the sound dies away).
    double owedUs = double(skipFrames_.load(std::memory_order_relaxed)) * 1e6 / sampleRate_;
    if (stallWindow_ && shiftWindowStartNs_ > 0 && std::min(shiftUs_, shiftLeastUs_) >= kLeastStallShiftUs)
        owedUs += std::min(shiftUs_, shiftLeastUs_);
    stallWindow_ = false;
    stoodStill_.heardUs = lastHeardUs_ - owedUs;
    stoodStill_.anchorUs = queue_.tieUs();
    timelineKnown_ = false;
    awaitingWord_ = false;   // the rest tells how long the sound waits
    queue_.forgetFirstAsleep();
}

void TimeLine::askLocked(std::chrono::steady_clock::time_point now, double droppedHeldUs)
{
    rest_.since = now;
    rest_.asked = true;
    rest_.droppedTiedUs = droppedHeldUs;
    waitingSinceUs_ = usOf(now);
    waitedUntilUs_ = 0;
}

void TimeLine::wentOnLocked(double droppedUs)
{
    // What was dropped as it went on had moved the synthesizer's time on without being heard;
    // the tie took out what the server had told of it when the output was asked for, and
    // takes out the rest now.
    queue_.moveTie(-(droppedUs - rest_.droppedTiedUs));
}

void TimeLine::playsAgainLocked()
{
    // The sound waited for the output until now: that much later is it heard (until the
    // output's own timeline tells it).
    if (waitingSinceUs_.load() > 0)
        waitedUntilUs_ = double(steadyNs()) / 1000.0;
    rest_ = Rest{};
}

void TimeLine::written(double heardInUs, bool standIn, output_life::State state)
{
    const long long frames = framesRendered_.load(std::memory_order_relaxed);
    const double heardUs = double(steadyNs()) / 1000.0 + heardInUs;
    leadNs_.store((long long)(std::max(0.0, heardInUs) * 1000.0), std::memory_order_relaxed);
    std::unique_lock lock(timelineMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;   // the next period tells it again
    // A period handed over just as the output stood still (or went) is told after it did: its
    // frames are not heard on the timeline the output will play on when it goes on.
    if (standIn ? !output_life::standIn(state) : state != State::Playing)
        return;
    if (!timelineKnown_) {
        shiftUs_ = 0;
        shiftWindowStartNs_ = 0;
        framesOutSeen_ = framesOut_.load(std::memory_order_relaxed);
        logLater("%.1f ms heard again: the last frame in %.1f ms", double(steadyNs()) / 1e6, heardInUs / 1000.0);
        followingGoingOn_ = std::exchange(checkGoingOn_, false);
        followingFromFirst_ = std::exchange(followFromFirstPeriod_, false) && followingGoingOn_;
        if (followingFromFirst_) {
            stoodStill_.frames = frames;
            stoodStill_.heardUs = heardUs;
            stoodStill_.anchorUs = queue_.tieUs();
        }
    }
    if (followingGoingOn_ && !standIn) {
        // Until the first sound after going on, its place follows the server's figure, period by
        // period; from the first sound on, a shift is a dropout's.
        // (The graph's change of pace as the stream goes on may look like a stall: what it moved is
        // followed here.)
        stallWhileFollowing_ = stallToSkip_.exchange(false, std::memory_order_relaxed) || stallWhileFollowing_;
        shiftUs_ = 0;
        shiftWindowStartNs_ = 0;
        framesOutSeen_ = framesOut_.load(std::memory_order_relaxed);
        if (heardSinceGoingOn_) {
            // What the silence could not take back (the stream stalled, or the graph took it up
            // later, just before the note) is behind the time line from here: it counts as a
            // shift from the first, as the stall the stream told counts as one. (Not so for a
            // pass's first note: its beat is where it is heard, however late the stream took it
            // up on a busy machine, and the notes after it keep that beat.)
            followingGoingOn_ = false;
            shiftUs_ = followingFromFirst_ ? 0.0 : followLeftUs();
            stallWindow_ = std::exchange(stallWhileFollowing_, false) && shiftUs_ > 0;
        } else {
            followGoingOnLocked(frames, heardUs);
        }
    } else if (timelineKnown_ && !standIn) {
        catchUpAfterDropoutLocked(heardUs);
    }
    timelineKnown_ = true;
    awaitingWord_ = false;
    waitingSinceUs_ = 0;   // heard again: the timeline tells the rest
    waitedUntilUs_ = 0;
    framesHanded_ = frames;
    lastHeardUs_ = heardUs;
}

void TimeLine::catchUpAfterDropoutLocked(double heardUs)
{
    // Where these frames would be heard had the sound gone on as the stream told before: heard
    // later, the server played something else meanwhile (silence, when it found the stream
    // empty, or nothing at all while it stood still), and everything after would come that much
    // late for good. The server's own figure wavers by up to a cycle of its graph, so only a
    // shift that holds for a while counts.
    const long long out = framesOut_.load(std::memory_order_relaxed);
    const double expectedUs = lastHeardUs_ + double(out - framesOutSeen_) * 1e6 / sampleRate_;
    framesOutSeen_ = out;
    const long long nowNs = steadyNs();
    // A stall the stream found: what it cost is what the sound falls behind from here. What the
    // figure had drifted before it, short of a shift that counts, is none of the stall's (the
    // notes before it were heard so): taken with it, the notes after it came a cycle or two
    // early. (A second stall before the first was skipped adds to it.)
    if (stallToSkip_.exchange(false, std::memory_order_relaxed)) {
        if (!stallWindow_)
            shiftUs_ = 0;
        stallWindow_ = true;
        shiftWindowStartNs_ = 0;
    }
    shiftUs_ += heardUs - expectedUs;
    if (shiftWindowStartNs_ == 0) {
        shiftWindowStartNs_ = nowNs;
        shiftLeastUs_ = shiftUs_;
    }
    shiftLeastUs_ = std::min(shiftLeastUs_, shiftUs_);
    if (nowNs - shiftWindowStartNs_ < kShiftHeldNs)
        return;
    // Held for the window: the rest of the sound is brought back to its beat by skipping as much
    // of the synthesizer's time (the gap costs what fell in it; the beat is kept).
    if (shiftLeastUs_ >= (stallWindow_ ? kLeastStallShiftUs : kLeastShiftUs)) {
        logLater("%.1f ms the sound fell %.1f ms behind its time line%s: skipped", double(nowNs) / 1e6,
                shiftLeastUs_ / 1000.0, stallWindow_ ? " at a stall" : "");
        skipFrames_.fetch_add((long long)(shiftLeastUs_ * sampleRate_ / 1e6), std::memory_order_relaxed);
        shiftUs_ -= shiftLeastUs_;
    } else if (shiftUs_ < 0) {
        shiftUs_ = 0;   // heard sooner (a step down of the latency): nothing to take back
    }
    // The stall is settled, skipped or not: from here a shift counts as any other.
    stallWindow_ = false;
    shiftWindowStartNs_ = nowNs;
    shiftLeastUs_ = shiftUs_;
}

void TimeLine::stalled()
{
    stallToSkip_.store(true, std::memory_order_relaxed);
}

void TimeLine::followGoingOnLocked(long long frames, double heardUs)
{
    // Where the time line that stood still, moved on by the tie, has these frames heard.
    const double expectedUs = stoodStill_.heardUs + double(frames - stoodStill_.frames) * 1e6 / sampleRate_
        + (queue_.tieUs() - stoodStill_.anchorUs);
    // What was owed before is settled first: these frames were told before it was.
    const long long nowNs = steadyNs();
    if (makeUpFrames_.load(std::memory_order_relaxed) > 0 || skipFrames_.load(std::memory_order_relaxed) > 0) {
        followSpanStartNs_ = 0;
        return;
    }
    // The server's first word after going on is not its last: a PipeWire graph takes the stream up
    // again over its next cycles (at its own pace, 1024 frames, while the stream stood still), and
    // its figure moves by up to such a cycle meanwhile. So the periods until the first sound are
    // followed, and the silence before the note with them: heard early, it is made longer (up to
    // kLongestMakeUpUs in all); heard late, the synthesizer's time skips as much, short of the
    // note that woke the output, so that it and the notes after it keep their place. Period by
    // period the figure also saws by a cycle of the graph (what was written since the server's
    // word runs ahead of what it has read): each span of kFollowSpanNs counts by its earliest.
    // (The first period counts at once: a note close behind the going on may sound before a
    // span has passed.)
    const double periodEarlyUs = expectedUs - heardUs;
    lastFollowEarlyUs_ = periodEarlyUs;
    const bool first = followSpanStartNs_ < 0;
    if (followSpanStartNs_ <= 0) {
        followSpanStartNs_ = nowNs;
        followEarlyUs_ = periodEarlyUs;
    }
    followEarlyUs_ = std::max(followEarlyUs_, periodEarlyUs);
    if (!first && nowNs - followSpanStartNs_ < kFollowSpanNs)
        return;
    const double earlyUs = followEarlyUs_;
    followSpanStartNs_ = 0;
    if (earlyUs >= kLeastMakeUpUs && madeUpUs_ < kLongestMakeUpUs) {
        const double us = std::min(earlyUs, kLongestMakeUpUs - madeUpUs_);
        madeUpUs_ += us;
        logLater("%.1f ms going on, heard %.1f ms before the time line's place: %.1f ms silence more",
                double(nowNs) / 1e6, earlyUs / 1000.0, us / 1000.0);
        makeUpFrames_.store((long long)(us * sampleRate_ / 1e6), std::memory_order_relaxed);
    } else if (-earlyUs >= kLeastMakeUpUs) {
        const double roomUs = silenceAheadUs() - kLeastMakeUpUs;
        const double us = std::min(-earlyUs, roomUs);
        logLater("%.1f ms going on, heard %.1f ms after the time line's place: %.1f ms skipped",
                double(nowNs) / 1e6, -earlyUs / 1000.0, std::max(0.0, us) / 1000.0);
        if (us >= kLeastMakeUpUs)
            skipFrames_.store((long long)(us * sampleRate_ / 1e6), std::memory_order_relaxed);
    }
}

double TimeLine::followLeftUs() const
{
    // The span under way counts by its earliest period (the figure saws by a cycle); with none
    // under way, the last period followed. Owed silence or a skip not yet made: nothing is known.
    if (makeUpFrames_.load(std::memory_order_relaxed) > 0 || skipFrames_.load(std::memory_order_relaxed) > 0)
        return 0;
    const double earlyUs = followSpanStartNs_ > 0 ? followEarlyUs_ : lastFollowEarlyUs_;
    return -earlyUs >= kLeastMakeUpUs ? -earlyUs : 0.0;
}

double TimeLine::silenceAheadUs() const
{
    // The first note queued since the output stood still, against the synthesizer's time now.
    const long long first = queue_.firstAsleepTick();
    if (first == NoteQueue::kNoTick)
        return 0;
    return double(first - queue_.frames()) * 1e6 / sampleRate_;
}

bool TimeLine::heardKnown() const
{
    // Unknown while something waits for the output (from a note's or an anchor's ask until the
    // output tells), and from a hand-over until the output that took over tells its own; an
    // output standing still with nothing asked of it has its old figure, and what is due
    // meanwhile (a rest, a note's end) sounds nothing.
    std::lock_guard lock(timelineMutex_);
    return anchored_ && (timelineKnown_ || (waitingSinceUs_.load() <= 0 && !awaitingWord_));
}

double TimeLine::heardAfterUs() const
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
    const double anchorSteadyUs = queue_.tieUs() - clockMinusSteadyUs_;
    const double lastDueUs = anchorSteadyUs + double(handed - anchorFrames_) * 1e6 / sampleRate_;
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
    const double dueFrame = double(anchorFrames_) + (nowUs - after - anchorSteadyUs) * sampleRate_ / 1e6;
    double laterUs = 0;
    for (const Skip &skip : skips_) {
        const double atFrame = double(skip.atFrame.load(std::memory_order_acquire));
        const double us = skip.us.load(std::memory_order_relaxed);
        if (atFrame > dueFrame)
            laterUs += us;
        else if (atFrame + us * sampleRate_ / 1e6 > dueFrame)
            laterUs += (atFrame - dueFrame) * 1e6 / sampleRate_ + us;
    }
    return after + laterUs;
}


void TimeLine::skipped(long long frames, long long owed)
{
    if (frames > 0) {
        // Where the skip lies, for the notes rendered before it and not yet heard (see
        // heardAfterUs()).
        Skip &done = skips_[nextSkip_++ % skips_.size()];
        done.us.store(double(frames) * 1e6 / sampleRate_, std::memory_order_relaxed);
        done.atFrame.store(framesRendered_.fetch_add(frames, std::memory_order_relaxed), std::memory_order_release);
    }
    // (A new anchor may have dropped what was left meanwhile.)
    long long left = owed;
    while (left > 0 && !skipFrames_.compare_exchange_weak(left, std::max(0LL, left - owed), std::memory_order_relaxed)) {
    }
}

int TimeLine::takeMakeUp(int most)
{
    const long long makeUp = makeUpFrames_.load(std::memory_order_relaxed);
    if (makeUp <= 0)
        return 0;
    const int owed = int(std::min<long long>(makeUp, most));
    makeUpFrames_.fetch_sub(owed, std::memory_order_relaxed);
    return owed;
}

bool TimeLine::whereHandedOver(long long *frames, double *heardUs) const
{
    *frames = handOverFrames_.load(std::memory_order_relaxed);
    *heardUs = handOverHeardUs_.load(std::memory_order_relaxed);
    return *frames >= 0;
}

void TimeLine::stoppedLocked(std::chrono::steady_clock::time_point since, bool waited)
{
    asleepLocked(since, waited);
    makeUpFrames_ = 0;
    skipFrames_ = 0;
    std::lock_guard timeline(timelineMutex_);
    checkGoingOn_ = false;
}

void TimeLine::demandedLocked(std::chrono::steady_clock::time_point now, double heldUs)
{
    // (Anchored since it stood still, the tie is new: what the server held belongs to the one
    // before, and moves nothing of this one.)
    const double heldTied = rest_.newTie ? 0.0 : heldUs;
    queue_.moveTie(std::chrono::duration<double, std::micro>(now - rest_.since).count() - heldTied);
    qCDebug(lcOutput, "%.1f ms the tie moves on by %.1f ms asleep less %.1f ms held", double(steadyNs()) / 1e6,
            std::chrono::duration<double, std::milli>(now - rest_.since).count(), heldTied / 1000.0);
    askLocked(now, heldUs);
}

void TimeLine::newTieStandingLocked(std::chrono::steady_clock::time_point now)
{
    rest_ = Rest{now, false, 0.0, true};
    waitingSinceUs_ = 0;
    waitedUntilUs_ = 0;
}

void TimeLine::goingOnLocked()
{
    // What it plays from now on is heard on a time line of its own, told by its first period.
    std::lock_guard timeline(timelineMutex_);
    timelineKnown_ = false;
    // A pass that begins after a stand (a new tie) has no time line to carry on from, but
    // its first note waits in silence as a note after a rest does: where the graph takes the
    // stream up is followed from the first period on, so that the first note keeps the beat
    // the notes after it keep.
    followFromFirstPeriod_ = !stoodStill_.known && rest_.newTie && anchored_;
    checkGoingOn_ = stoodStill_.known || followFromFirstPeriod_;
    stoodStill_.known = false;
    heardSinceGoingOn_ = false;
    makeUpFrames_ = 0;
    madeUpUs_ = 0;
    followSpanStartNs_ = -1;   // the first period after going on counts at once
    lastFollowEarlyUs_ = 0;
    stallWhileFollowing_ = false;
}

void TimeLine::notGoingOnLocked()
{
    std::lock_guard timeline(timelineMutex_);
    checkGoingOn_ = false;   // no stream carries on from where it stood
}

void TimeLine::handOverLocked(bool outputTells)
{
    std::lock_guard timeline(timelineMutex_);
    // Where the stand-in's time line stood: the output's first period takes the pass on from
    // there, by the time it is heard.
    handOverFrames_ = timelineKnown_ ? framesHanded_ : -1;
    handOverHeardUs_ = lastHeardUs_;
    timelineKnown_ = false;
    awaitingWord_ = anchored_;
    leadNs_ = outputTells ? -1 : 0;
}

void TimeLine::forgetWhereHeard()
{
    std::lock_guard timeline(timelineMutex_);
    timelineKnown_ = false;
}

void TimeLine::anchoredLocked(long long frames, double clockMinusSteadyUs)
{
    anchorFrames_ = frames;
    anchored_ = true;
    {
        std::lock_guard timeline(timelineMutex_);
        stoodStill_.known = false;   // a new tie: nothing to carry on from
        shiftUs_ = 0;
        shiftWindowStartNs_ = 0;
    }
    clockMinusSteadyUs_ = clockMinusSteadyUs;
}
