// The output's life (output_life.h, fluid_engine_life.h): where it stands, and every move of it.
// Every change of the state goes through moveLocked(), with the engine's lock held, on whichever
// thread saw the event (the window's or the scheduler's for a note or an anchor; the keeper's for
// all it watches: an output lost, one whose server never played it, an output's first word, the
// silence, a try due, a pass that waited); the action a move returns is carried out by the keeper
// (fluid_engine_keeper.cpp), outside the lock. The output's thread makes no move: it tells the
// keeper (outputHeard(), the silence). At the start the loading thread makes the first move and
// carries it out, before the keeper runs. What the rendering thread tells the keeper is here too.
#include "platform/sound/fluid_engine_life.h"

#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/fluid_engine_keys.h"
#include "platform/sound/fluid_engine_queue.h"
#include "platform/sound/fluid_engine_timeline.h"
#include "platform/sound/output_latency.h"

#include <QtDebug>

#include <system_error>

using namespace fluid_engine;

Output::Output(const FluidSynthEngine::Options &options, const Flags &flags, std::mutex &engineLock, Periods &periods,
               TimeLine &timeLine, Keys &keys, NoteQueue &queue, Instruments &instruments)
    : options_(options), flags_(flags), mutex_(engineLock), periods_(periods), timeLine_(timeLine), keys_(keys),
      queue_(queue), instruments_(instruments), life_(options.waits), latencyMs_(output_latency::kSmallestMs)
{
}

void Output::close()
{
    {
        std::lock_guard lock(keeperMutex_);
        keeperQuit_ = true;
    }
    keeperBell_.ring();
    if (keeper_.joinable())
        keeper_.join();
    std::unique_ptr<AudioOutput> output, standIn, retiring;
    int latencyToRemember = 0;
    {
        std::lock_guard lock(keeperMutex_);
        latencyToRemember = latencyToRemember_.exchange(0);
    }
    {
        std::lock_guard lock(mutex_);
        output = std::move(output_);
        standIn = std::move(standIn_);
        retiring = std::move(retiring_);
    }
    standIn.reset();
    retiring.reset();
    output.reset();   // stops the audio thread before the synth goes
    if (latencyToRemember != 0)
        rememberLatency(latencyToRemember);   // no keeper ran, or it had no time left to
}

bool Output::hasAudio() const
{
    return options_.withAudio && output_life::works(state_);
}

void Output::start()
{
    // The first open is a move like any other, carried out by the keeper as every move after
    // it: the loading thread goes on at once (the loader, the changes of instrument asked),
    // however long a slow server takes to answer. Should it fail, the output is tried again as
    // after any failure.
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        timeLine_.stillSinceLocked(std::chrono::steady_clock::now());
        action = moveLocked(Event::Demand);
    }
    askKeeper(action);
    try {
        keeper_ = std::thread([this] { keep(); });
    } catch (const std::system_error &) {
        // No thread to be had: the first open is made here, and the output stays as it is.
        qWarning("Velkora: no thread for the sound output's keeper; the output is never closed or opened again");
        Action asked = Action::None;
        {
            std::lock_guard lock(keeperMutex_);
            asked = std::exchange(keeperAction_, Action::None);
        }
        carryOut(asked);
    }
}

Output::Action Output::moveLocked(Event event)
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

void Output::enteredLocked(State from, State to, Event event)
{
    const auto now = std::chrono::steady_clock::now();
    if (from == State::Playing) {
        // The synthesizer's time stands still from here; lost, from its last period, and what it
        // had to play waits for the new output; given up before it was heard, the pass that waited
        // for it goes on waiting from its ask, until the stand-in plays it. What going on owed the
        // time line is forgotten.
        const double askedUs = timeLine_.waitingSinceUs();
        if (event == Event::Dead && sounding_)
            lostSounding_ = true;
        if (event == Event::Dead)
            timeLine_.stoppedLocked(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastPeriodNs_.load())), true);
        else if (event == Event::PassWaited && askedUs > 0)
            timeLine_.stoppedLocked(std::chrono::steady_clock::time_point(std::chrono::nanoseconds((long long)(askedUs * 1000.0))), true);
        else
            timeLine_.stoppedLocked(now, false);
    }
    if (from == State::StandIn && to == State::Failed) {
        // Nothing left for the stand-in to play: the synthesizer's time stands still again, with
        // nothing waiting for it.
        timeLine_.standInStoppedLocked(now);
    }
    if (from == State::GoingOn && to != State::Playing)
        timeLine_.notGoingOnLocked();
    if (to == State::Opening || to == State::Retrying || to == State::GoingOn
        || (to == State::StandIn && (from == State::Failed || from == State::Playing))) {
        // No audio thread renders now; the one that starts tells the next silence anew, and when
        // what it renders is heard: a stream going on, too, has no figure until it tells its own
        // (no key counts on the one it had).
        sounding_ = true;
        timeLine_.setLead(-1);
        periodsToTell_ = 24;
        if (to == State::GoingOn || to == State::Opening || to == State::Retrying)
            heardOutput_ = 0;
        std::lock_guard keeper(keeperMutex_);
        takeSoundNewsLocked();
        silence_.forget();
    }
    if (to == State::GoingOn)
        timeLine_.goingOnLocked();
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
        timeLine_.playsAgainLocked();
    }
}

void Output::demandLocked()
{
    const State before = state_;
    if (before == State::Playing)
        return;
    if (!timeLine_.askedLocked() && !output_life::standIn(before)) {
        // The synthesizer's time stood still with nothing to wait for it: dead time, taken out
        // of its tie to the clock. From now on the sound waits for the output. What the server
        // held as the output stood still is dropped as it goes on, never heard: the time it
        // rendered is taken out too, so that what comes next keeps its distance from what was
        // heard before.
        const auto now = std::chrono::steady_clock::now();
        const double held = before == State::Standing && output_ ? output_->heldUs() : 0.0;
        timeLine_.demandedLocked(now, held);
    }
    const Action action = moveLocked(Event::Demand);
    // After a failure with no try due yet, the keeper tries when it is, if the note still waits.
    if (action != Action::None || state_ == State::Failed)
        askKeeper(action);
}

void Output::askKeeper(Action action)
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

long long Output::passPlaysOnAtNs() const
{
    // A pass waits while its notes are queued (or it was anchored, its first still to be
    // queued) and nothing renders them.
    return life_.passPlaysOnAtNs(queue_.queuedAhead(), (long long)(timeLine_.waitingSinceUs() * 1000.0));
}

void Output::setNoOutputHandler(NoOutputHandler handler)
{
    // Under the lock: a handler being called holds it, so the old one is done with on return.
    std::lock_guard lock(noOutputMutex_);
    noOutput_ = std::move(handler);
    // A failure before there was a handler to hear of it is told to the first one.
    if (noOutput_ && outputFailed_ && !noOutputTold_) {
        noOutputTold_ = true;
        noOutput_(firstFailure_);
    }
}

void Output::tellNoOutput(NoOutput why)
{
    std::lock_guard lock(noOutputMutex_);
    if (!outputFailed_)
        firstFailure_ = why;
    outputFailed_ = true;
    if (noOutput_ && !noOutputTold_) {
        noOutputTold_ = true;
        noOutput_(firstFailure_);
    }
}

void Output::passAnchoredLocked(std::chrono::steady_clock::time_point called)
{
    if (state_ == State::Standing) {
        // Standing still for silence, it goes on for the pass's first note, in time for it, as
        // after a rest of a pass: a pass that begins with a rest does not wake it only for it
        // to stand still again before the note. Till then its time stands still with nothing
        // waiting: dead time, taken out of the tie as the note asks.
        timeLine_.newTieStandingLocked(called);
        return;
    }
    if ((state_ != State::Playing || !life_.heard()) && !output_life::standIn(state_)) {
        life_.passAsked();
        // The synthesizer's time stands still from the tie on, until the output plays (and, one
        // not yet heard, until its server does): the pass starts when it can, and is heard that
        // much later.
        timeLine_.passAskedLocked(called);
    }
    demandLocked();
}

Output::Rendering::Rendering(Output &output)
    : output_(output)
{
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id renderer;
    const bool other = !output_.renderer_.compare_exchange_strong(renderer, me) && renderer != me;
    if (output_.rendering_.fetch_add(1, std::memory_order_acq_rel) != 0 || other)
        output_.rendersOverlapped_.fetch_add(1, std::memory_order_relaxed);
}

Output::Rendering::~Rendering()
{
    output_.rendering_.fetch_sub(1, std::memory_order_acq_rel);
}

void Output::periodRendered(long long nowNs)
{
    lastPeriodNs_.store(nowNs, std::memory_order_relaxed);
    periodsSinceOpen_.fetch_add(1, std::memory_order_relaxed);
}

bool Output::tellThisPeriod()
{
    if (periodsToTell_.load(std::memory_order_relaxed) <= 0 || !lcOutput().isDebugEnabled())
        return false;
    periodsToTell_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void Output::soundingIs(bool sounding, long long nowNs)
{
    if (sounding == sounding_)
        return;
    // Sound started or stopped: the keeper is told without its lock, and rung.
    sounding_ = sounding;
    logLater("%.1f ms %s", msNow(), sounding ? "sound" : "all fell silent");
    heardNews_.tell(sounding, nowNs, activity_.load());
    keeperBell_.ring();
}
