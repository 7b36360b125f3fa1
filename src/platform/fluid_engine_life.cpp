// The output's life (output_life.h) and its keeper. Every change of the state goes through
// moveLocked(), with mutex_ held, from whichever thread saw the event; the action a move returns
// is carried out by the keeper's own thread (at the start, by the loading thread, before the
// keeper runs), outside the lock: opening an output, letting it go on, standing it still and
// closing it may wait for a server that does not answer, and nothing else ever does.
#include "platform/fluid_sound_engine.h"

#include "platform/fluid_engine_internal.h"

#include <QtDebug>

#include <algorithm>
#include <system_error>

using namespace fluid_engine;

namespace {
// An open output that has rendered nothing for this long has lost its sound server; the
// keeper looks this often while an output is open.
constexpr auto kDeadAfter = std::chrono::milliseconds(1000);
// A new output whose server has not yet taken a period beyond its buffer is given longer: a
// server may hold a starting stream a second or two, never this long (it went away meanwhile).
constexpr auto kStartDeadAfter = std::chrono::milliseconds(5000);
constexpr auto kWatchEvery = std::chrono::milliseconds(500);

std::atomic<bool> gSilentReported{false};
}

bool FluidSynthEngine::hasAudio() const
{
    return options_.withAudio && output_life::works(state_);
}

bool FluidSynthEngine::outputOpen() const
{
    return state_ == State::Playing;
}

void FluidSynthEngine::startAudio()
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

FluidSynthEngine::Action FluidSynthEngine::moveLocked(Event event)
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

void FluidSynthEngine::enteredLocked(State from, State to, Event event)
{
    const auto now = std::chrono::steady_clock::now();
    if (from == State::Playing) {
        // The synthesizer's time stands still from here; lost, from its last period, and what it
        // had to play waits for the new output. What going on owed the time line is forgotten.
        if (event == Event::Dead)
            asleepLocked(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastPeriodNs_.load())), true);
        else
            asleepLocked(now, false);
        makeUpFrames_ = 0;
        std::lock_guard timeline(timelineMutex_);
        checkGoingOn_ = false;
    }
    if (from == State::GoingOn && to != State::Playing) {
        std::lock_guard timeline(timelineMutex_);
        checkGoingOn_ = false;   // no stream carries on from where it stood
    }
    if (to == State::Opening || to == State::Retrying || to == State::GoingOn) {
        // No audio thread renders now; the one that starts tells the next silence anew.
        sounding_ = true;
        std::lock_guard keeper(keeperMutex_);
        silenceNoticed_ = false;
        standTried_ = false;
    }
    if (to == State::GoingOn) {
        // What it plays from now on is heard on a time line of its own, told by its first period.
        std::lock_guard timeline(timelineMutex_);
        timelineKnown_ = false;
        checkGoingOn_ = stoodStill_.known;
        stoodStill_.known = false;
        heardSinceGoingOn_ = false;
        makeUpFrames_ = 0;
    }
    if (to == State::Playing) {
        // A server may hold a stream back for a while as it starts or goes on.
        lastPeriodNs_ = steadyNs();
        periodsSinceOpen_ = 0;
        playsAgainLocked();
    }
}

void FluidSynthEngine::demandLocked()
{
    const State before = state_;
    if (before == State::Playing)
        return;
    if (!rest_.asked) {
        // The synthesizer's time stood still with nothing to wait for it: dead time, taken out
        // of its tie to the clock. From now on the sound waits for the output. What the server
        // held as the output stood still is dropped as it goes on, never heard: the time it
        // rendered is taken out too, so that what comes next keeps its distance from what was
        // heard before.
        const auto now = std::chrono::steady_clock::now();
        const double held = before == State::Standing && output_ ? output_->heldUs() : 0.0;
        anchorUs_.store(anchorUs_.load() + std::chrono::duration<double, std::micro>(now - rest_.since).count() - held);
        qCDebug(lcOutput, "%.1f ms the tie moves on by %.1f ms asleep less %.1f ms held", double(steadyNs()) / 1e6,
                std::chrono::duration<double, std::milli>(now - rest_.since).count(), held / 1000.0);
        askedLocked(now, held);
    }
    const Action action = moveLocked(Event::Demand);
    // After a failure with no try due yet, the keeper tries when it is, if the note still waits.
    if (action != Action::None || state_ == State::Failed)
        askKeeper(action);
}

void FluidSynthEngine::askKeeper(Action action)
{
    {
        std::lock_guard lock(keeperMutex_);
        // Only the keeper leaves the states these actions lead to: none is asked twice.
        if (action != Action::None)
            keeperAction_ = action;
        ++keeperPokes_;
    }
    keeperCv_.notify_one();
}

void FluidSynthEngine::carryOut(Action action)
{
    switch (action) {
    case Action::None:
        break;
    case Action::Open:
        openNow();
        break;
    case Action::GoOn:
        goOnNow();
        break;
    case Action::StandStill:
        standStillNow();
        break;
    case Action::Close:
        closeNow();
        break;
    case Action::Reopen:
        closeNow();
        openNow();
        break;
    }
}

void FluidSynthEngine::keep()
{
    using Clock = std::chrono::steady_clock;
    const auto quickIdle = std::chrono::milliseconds(options_.idleCloseMs);
    const auto slowIdle = std::max(quickIdle, std::chrono::milliseconds(options_.slowOpenIdleCloseMs));
    const auto pauseAfter = std::chrono::milliseconds(options_.pauseAfterMs);
    const bool closes = options_.idleCloseMs > 0;
    std::unique_lock lock(keeperMutex_);
    auto nextWatch = Clock::now() + kWatchEvery;
    while (!keeperQuit_) {
        if (latencyToRemember_ != 0) {
            const int ms = std::exchange(latencyToRemember_, 0);
            lock.unlock();
            rememberLatency(ms);
            lock.lock();
            continue;
        }
        if (keeperAction_ != Action::None) {
            const Action action = std::exchange(keeperAction_, Action::None);
            lock.unlock();
            if (!closing_)
                carryOut(action);
            lock.lock();
            nextWatch = Clock::now() + kWatchEvery;
            continue;
        }
        const auto now = Clock::now();
        const State state = state_;
        // A sound server may hold a new output back for a second or two while the stream
        // starts: until it has taken a period beyond those the output renders ahead (its
        // buffer's), an output is given longer.
        if (state == State::Playing && now >= nextWatch) {
            nextWatch = now + kWatchEvery;
            const auto last = Clock::time_point(std::chrono::nanoseconds(lastPeriodNs_.load(std::memory_order_relaxed)));
            const bool playedOn = periodsSinceOpen_.load(std::memory_order_relaxed) > periodsAhead_.load(std::memory_order_relaxed);
            if (now - last >= (playedOn ? kDeadAfter : kStartDeadAfter)) {
                // Its thread has ended or hangs: closed, and opened again at once.
                lock.unlock();
                closeIfDead();
                lock.lock();
                nextWatch = Clock::now() + kWatchEvery;
                continue;
            }
        }
        // After a failure, notes that wait (a score's, or a key still to be heard) try again
        // once the retry is due.
        bool retryWanted = false;
        Clock::time_point retryAt;
        if (state == State::Failed) {
            const unsigned pokes = keeperPokes_;
            lock.unlock();
            {
                std::lock_guard life(mutex_);
                retryAt = Clock::time_point(std::chrono::nanoseconds(life_.retryAtNs()));
            }
            retryWanted = queuedAhead() || keyWaits(steadyNs());
            if (retryWanted && Clock::now() >= retryAt) {
                retryIfWaiting();
                lock.lock();
                continue;
            }
            lock.lock();
            if (keeperPokes_ != pokes || keeperQuit_)
                continue;   // asked again meanwhile: looked at anew
        }
        if (closes && silenceNoticed_ && (state == State::Playing || state == State::Standing)) {
            // Armed only while all is silent; sound, or a note, disarms it. The output stands
            // still first, where it can, and closes later.
            const bool pauseFirst = state == State::Playing && !standTried_ && options_.pauseAfterMs > 0
                && options_.pauseAfterMs < options_.idleCloseMs;
            const auto idle = slowToOpen_ ? slowIdle : quickIdle;
            const auto due = silentSince_ + (pauseFirst ? pauseAfter : idle);
            if (now < due) {
                keeperCv_.wait_until(lock, state == State::Playing ? std::min(due, nextWatch) : due);
                continue;
            }
            if (pauseFirst)
                standTried_ = true;
            else
                silenceNoticed_ = false;
            const unsigned seen = silenceActivity_;
            const auto armedAt = silentSince_;
            lock.unlock();
            const Idle result = closeIfStill(seen, pauseFirst);
            lock.lock();
            // Unless the audio thread has heard sound or silence anew meanwhile:
            if (result == Idle::Touched && silenceNoticed_ == pauseFirst && silentSince_ == armedAt) {
                // A note came that made no sound (or none yet): the silence counts from it.
                silenceNoticed_ = true;
                standTried_ = false;
                silentSince_ = Clock::now();
                silenceActivity_ = activity_.load();
            }
            continue;
        }
        if (state == State::Playing)
            keeperCv_.wait_until(lock, nextWatch);
        else if (retryWanted)
            keeperCv_.wait_until(lock, retryAt);
        else
            keeperCv_.wait(lock);
    }
}

FluidSynthEngine::Idle FluidSynthEngine::closeIfStill(unsigned activitySeen, bool pauseOnly)
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        const State state = state_;
        if (!output_ || closing_ || (state != State::Playing && state != State::Standing))
            return Idle::Closed;
        // Still sounding: the audio thread tells again when it stops.
        if (sounding_ || queuedAhead())
            return Idle::Sounding;
        if (activity_.load() != activitySeen)
            return Idle::Touched;
        // Another program plays: standing still and going on would cut its sound each time.
        // The output plays on (silence) until it stops, and is told then.
        if (output_->othersPlaying())
            return Idle::Kept;
        if (pauseOnly && state != State::Playing)
            return Idle::Paused;
        action = moveLocked(pauseOnly ? Event::Silence : Event::Idle);
    }
    carryOut(action);
    return pauseOnly ? Idle::Paused : Idle::Closed;
}

void FluidSynthEngine::standStillNow()
{
    AudioOutput *output = nullptr;
    {
        std::lock_guard lock(mutex_);
        output = output_.get();
    }
    // Asked without the lock: a server that does not answer holds up the keeper alone. Only
    // this thread closes the output.
    if (output && output->pause())
        return;
    std::lock_guard lock(mutex_);
    moveLocked(Event::StandRefused);   // it stays open until it closes
}

void FluidSynthEngine::closeNow()
{
    std::unique_ptr<AudioOutput> output;
    {
        std::lock_guard lock(mutex_);
        output = std::move(output_);
    }
    output.reset();   // waits for the audio thread's last period, outside the lock
}

bool FluidSynthEngine::closeIfDead()
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Playing || closing_)
            return false;
        action = moveLocked(Event::Dead);
    }
    carryOut(action);
    return true;
}

void FluidSynthEngine::othersStopped()
{
    // Silence counts from now, if all is silent (else the audio thread tells it when it is).
    {
        std::lock_guard lock(keeperMutex_);
        if (sounding_)
            return;
        silenceNoticed_ = true;
        standTried_ = false;
        silentSince_ = std::chrono::steady_clock::now();
        silenceActivity_ = activity_.load();
    }
    keeperCv_.notify_one();
}

bool FluidSynthEngine::retryIfWaiting()
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Failed || !life_.retryDue(steadyNs()))
            return false;
        action = moveLocked(Event::RetryDue);
    }
    carryOut(action);
    return true;
}

void FluidSynthEngine::goOnNow()
{
    AudioOutput *standing = nullptr;
    {
        std::lock_guard lock(mutex_);
        standing = output_.get();
    }
    // Asked without the lock: it waits for the server's word, and the window's notes must not.
    const AudioOutput::GoOn result = standing ? standing->resume() : AudioOutput::GoOn::Gone;
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        switch (result) {
        case AudioOutput::GoOn::Playing:
            wentOnLocked(standing->droppedUs());
            action = moveLocked(Event::WentOn);
            break;
        case AudioOutput::GoOn::Gone:
            action = moveLocked(Event::GoOnGone);
            break;
        case AudioOutput::GoOn::Unanswered:
            action = moveLocked(Event::GoOnUnanswered);
            break;
        }
    }
    carryOut(action);   // a server that came back takes a new output at once
    if (result == AudioOutput::GoOn::Unanswered) {
        if (!gSilentReported.exchange(true))
            qWarning("Velkora: the sound server does not answer; the output is tried again at the next note");
        tellNoOutput(NoOutput::Lost);
    }
}

void FluidSynthEngine::openNow()
{
    // No output renders now (the last one has been closed): the new one's thread is the renderer.
    renderer_ = std::thread::id();
    std::unique_ptr<AudioOutput> output = closing_ ? nullptr : openOutput();
    bool atStart = false;
    {
        std::lock_guard lock(mutex_);
        if (output) {
            periodsAhead_ = unsigned(std::max(1, output->periodsAhead()));
            slowToOpen_ = output->slowToOpen();
            output_ = std::move(output);
            everOpened_ = true;
            moveLocked(Event::Opened);
            return;
        }
        atStart = !everOpened_;
        moveLocked(Event::OpenFailed);
    }
    if (closing_)
        return;
    // The device is away: silent until a later note finds it back (or, for notes that wait,
    // the keeper), tried less often as the failures go on.
    if (!gSilentReported.exchange(true)) {
        if (atStart)
            qWarning("Velkora: no audio device could be opened; playing silently until one can");
        else
            qWarning("Velkora: the audio device could not be opened again; it is tried again at the next note");
    }
    tellNoOutput(atStart ? NoOutput::AtStart : NoOutput::Lost);
}
