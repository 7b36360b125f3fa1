// The output's life (output_life.h): where it stands, and every move of it. Every change of the
// state goes through moveLocked(), with mutex_ held, on whichever thread saw the event (the
// window's or the scheduler's for a note or an anchor; the keeper's for all it watches: an output
// lost, one whose server never played it, an output's first word, the silence, a try due, a pass
// that waited); the action a move returns is carried out by the keeper (fluid_engine_keeper.cpp),
// outside the lock. The output's thread makes no move: it tells the keeper (outputHeard(), the
// silence). At the start the loading thread makes the first move and carries it out, before the
// keeper runs.
#include "platform/sound/fluid_engine_impl.h"

#include "platform/sound/fluid_engine_internal.h"

#include <QtDebug>

#include <system_error>

using namespace fluid_engine;

bool FluidSynthEngine::Impl::hasAudio() const
{
    return options_.withAudio && output_life::works(state_);
}

bool FluidSynthEngine::Impl::outputOpen() const
{
    return state_ == State::Playing;
}

void FluidSynthEngine::Impl::startAudio()
{
    // The first open is a move like any other; should it fail, the output is tried again as
    // after any failure. The keeper carries out every move from then on.
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        rest_.since = std::chrono::steady_clock::now();
        action = moveLocked(Event::Demand);
    }
    carryOut(action);
    try {
        keeper_ = std::thread([this] { keep(); });
    } catch (const std::system_error &) {
        // No thread to be had: the output stays as it is.
        qWarning("Velkora: no thread for the sound output's keeper; the output is never closed or opened again");
    }
}

FluidSynthEngine::Impl::Action FluidSynthEngine::Impl::moveLocked(Event event)
{
    const State from = state_;
    const long long now = steadyNs();
    const bool due = life_.retryDue(now);
    const output_life::Step step = life_.move(event, now);
    if (lcOutput().isDebugEnabled() && (step.next != from || event != Event::Demand)) {
        qCDebug(lcOutput, "%.1f ms %s: %s -> %s%s%s%s", double(now) / 1e6, output_life::nameOf(event),
                output_life::nameOf(from), output_life::nameOf(step.next), from == State::Failed && !due ? " (retry not due)" : "",
                step.action == Action::None ? "" : ", ", step.action == Action::None ? "" : output_life::nameOf(step.action));
    }
    state_ = step.next;
    if (step.next != from)
        enteredLocked(from, step.next, event);
    return step.action;
}

void FluidSynthEngine::Impl::enteredLocked(State from, State to, Event event)
{
    const auto now = std::chrono::steady_clock::now();
    if (from == State::Playing) {
        // The synthesizer's time stands still from here; lost, from its last period, and what it
        // had to play waits for the new output; given up before it was heard, the pass that waited
        // for it goes on waiting from its ask, until the stand-in plays it. What going on owed the
        // time line is forgotten.
        const double askedUs = waitingSinceUs_.load();
        if (event == Event::Dead && sounding_)
            lostSounding_ = true;
        if (event == Event::Dead)
            asleepLocked(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastPeriodNs_.load())), true);
        else if (event == Event::PassWaited && askedUs > 0)
            asleepLocked(std::chrono::steady_clock::time_point(std::chrono::nanoseconds((long long)(askedUs * 1000.0))), true);
        else
            asleepLocked(now, false);
        makeUpFrames_ = 0;
        skipFrames_ = 0;
        std::lock_guard timeline(timelineMutex_);
        checkGoingOn_ = false;
    }
    if (from == State::StandIn && to == State::Failed) {
        // Nothing left for the stand-in to play: the synthesizer's time stands still again, with
        // nothing waiting for it.
        asleepLocked(now, false);
    }
    if (from == State::GoingOn && to != State::Playing) {
        std::lock_guard timeline(timelineMutex_);
        checkGoingOn_ = false;   // no stream carries on from where it stood
    }
    if (to == State::Opening || to == State::Retrying || to == State::GoingOn
        || (to == State::StandIn && (from == State::Failed || from == State::Playing))) {
        // No audio thread renders now; the one that starts tells the next silence anew, and when
        // what it renders is heard: a stream going on, too, has no figure until it tells its own
        // (no key counts on the one it had).
        sounding_ = true;
        leadNs_ = -1;
        periodsToTell_ = 24;
        if (to == State::GoingOn || to == State::Opening || to == State::Retrying)
            heardOutput_ = 0;
        std::lock_guard keeper(keeperMutex_);
        takeSoundNewsLocked();
        silence_.forget();
    }
    if (to == State::GoingOn) {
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
    if (to == State::Closed || to == State::Failed) {
        // No output while closed or failed: the one left is the keeper's to close (its last
        // period may still be under way), never the state's.
        liveOutput_.store(0, std::memory_order_release);
        if (output_)
            retiring_ = std::move(output_);
    }
    if (to == State::Playing) {
        // A server may hold a stream back for a while as it starts or goes on.
        lastPeriodNs_ = steadyNs();
        periodsSinceOpen_ = 0;
        playsAgainLocked();
    }
}

void FluidSynthEngine::Impl::demandLocked()
{
    const State before = state_;
    if (before == State::Playing)
        return;
    if (!rest_.asked && !output_life::standIn(before)) {
        // The synthesizer's time stood still with nothing to wait for it: dead time, taken out
        // of its tie to the clock. From now on the sound waits for the output. What the server
        // held as the output stood still is dropped as it goes on, never heard: the time it
        // rendered is taken out too, so that what comes next keeps its distance from what was
        // heard before.
        // (Anchored since it stood still, the tie is new: what the server held belongs to the one
        // before, and moves nothing of this one.)
        const auto now = std::chrono::steady_clock::now();
        const double held = before == State::Standing && output_ ? output_->heldUs() : 0.0;
        const double heldTied = rest_.newTie ? 0.0 : held;
        anchorUs_.store(anchorUs_.load() + std::chrono::duration<double, std::micro>(now - rest_.since).count() - heldTied);
        qCDebug(lcOutput, "%.1f ms the tie moves on by %.1f ms asleep less %.1f ms held", double(steadyNs()) / 1e6,
                std::chrono::duration<double, std::milli>(now - rest_.since).count(), heldTied / 1000.0);
        askedLocked(now, held);
    }
    const Action action = moveLocked(Event::Demand);
    // After a failure with no try due yet, the keeper tries when it is, if the note still waits.
    if (action != Action::None || state_ == State::Failed)
        askKeeper(action);
}

void FluidSynthEngine::Impl::askKeeper(Action action)
{
    {
        std::lock_guard lock(keeperMutex_);
        // Only the keeper leaves the states these actions lead to: none is asked twice.
        if (action != Action::None)
            keeperAction_ = action;
        ++keeperPokes_;
    }
    keeperBell_.ring();
}

long long FluidSynthEngine::Impl::passPlaysOnAtNs() const
{
    // A pass waits while its notes are queued (or it was anchored, its first still to be
    // queued) and nothing renders them.
    return life_.passPlaysOnAtNs(queuedAhead(), (long long)(waitingSinceUs_.load() * 1000.0));
}
