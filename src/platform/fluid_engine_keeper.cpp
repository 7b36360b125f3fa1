// The keeper: a thread of the engine's own, the only one that ever waits for the output or its
// server. It carries out what the moves of the output's life ask (opening an output, letting it
// go on, standing it still, closing it, starting and stopping the stand-in), each of which may
// wait for a server that does not answer; and it watches: an output that renders no more, the
// silence that stands it still and closes it, a try after a failure, a pass that has waited
// long enough for the output. Called on the keeper's thread (carryOut also on the loading thread
// at the start; othersStopped on the output's).
#include "platform/fluid_engine_impl.h"

#include "platform/fluid_engine_internal.h"

#include <QtDebug>

#include <algorithm>

using namespace fluid_engine;

namespace {
// An open output that has rendered nothing for this long has lost its sound server; the
// keeper looks this often while an output is open.
constexpr auto kDeadAfter = std::chrono::milliseconds(1000);
// A new output whose server has not yet taken a period beyond its buffer is given longer: a
// server may hold a starting stream a second or two, never this long (it went away meanwhile).
constexpr auto kStartDeadAfter = std::chrono::milliseconds(5000);
constexpr auto kWatchEvery = std::chrono::milliseconds(500);
}

void FluidSynthEngine::Impl::carryOut(Action action)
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
    case Action::StartStandIn:
        startStandInNow();
        break;
    case Action::StopStandIn:
        stopStandInNow();
        break;
    }
}

void FluidSynthEngine::Impl::keep()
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
        // once the retry is due; beside the stand-in, the output is tried whenever it is. A
        // pass that waits plays on with the stand-in once it has waited as long as it may, or
        // before a try that could keep it waiting longer than that.
        bool retryWanted = false;
        Clock::time_point retryAt, wakeAt = Clock::time_point::max();
        if (state == State::Failed || state == State::StandIn) {
            const unsigned pokes = keeperPokes_;
            lock.unlock();
            long long playOnAtNs = 0;
            {
                std::lock_guard life(mutex_);
                retryAt = Clock::time_point(std::chrono::nanoseconds(life_.retryAtNs()));
                playOnAtNs = state == State::Failed ? passPlaysOnAtNs() : 0;
            }
            const auto playOnAt = Clock::time_point(std::chrono::nanoseconds(playOnAtNs));
            const bool passWaits = playOnAtNs > 0;
            retryWanted = state == State::StandIn || passWaits || keyWaits(steadyNs());
            const auto at = Clock::now();
            if (passWaits && (at >= playOnAt || at >= retryAt)) {
                // Armed before a try (which may wait for a server that does not answer), the
                // stand-in starts playing only once the pass has waited as long as it may.
                passPlaysOnNow(playOnAtNs);
                lock.lock();
                continue;
            }
            if (retryWanted && at >= retryAt) {
                retryIfWaiting();
                lock.lock();
                continue;
            }
            wakeAt = passWaits ? std::min(retryAt, playOnAt) : retryAt;
            lock.lock();
            if (keeperPokes_ != pokes || keeperQuit_)
                continue;   // asked again meanwhile: looked at anew
        }
        const bool standIn = state == State::StandIn;
        if (closes && silence_.noticed() && (state == State::Playing || state == State::Standing || standIn)) {
            // Armed only while all is silent; sound, or a note, disarms it. The output stands
            // still first, where it can, and closes later; the stand-in stops.
            const bool pauseFirst = standIn
                || silence_.standsFirst(state == State::Playing && options_.pauseAfterMs > 0
                                        && options_.pauseAfterMs < options_.idleCloseMs);
            const auto idle = slowToOpen_ ? slowIdle : quickIdle;
            const auto due = Clock::time_point(std::chrono::nanoseconds(silence_.dueNs(
                pauseFirst, std::chrono::nanoseconds(pauseAfter).count(), std::chrono::nanoseconds(idle).count())));
            if (now < due) {
                keeperCv_.wait_until(lock, state == State::Playing ? std::min(due, nextWatch)
                                           : standIn           ? std::min(due, wakeAt)
                                                               : due);
                continue;
            }
            silence_.acted(pauseFirst);
            const unsigned seen = silence_.activity();
            const long long armedAt = silence_.sinceNs();
            lock.unlock();
            const Idle result = closeIfStill(seen, pauseFirst);
            lock.lock();
            // Unless the audio thread has heard sound or silence anew meanwhile:
            if (result == Idle::Touched && silence_.noticed() == pauseFirst && silence_.sinceNs() == armedAt) {
                // A note came that made no sound (or none yet): the silence counts from it.
                silence_.fell(steadyNs(), activity_.load());
            }
            continue;
        }
        if (state == State::Playing)
            keeperCv_.wait_until(lock, nextWatch);
        else if (retryWanted)
            keeperCv_.wait_until(lock, wakeAt);
        else
            keeperCv_.wait(lock);
    }
}

FluidSynthEngine::Impl::Idle FluidSynthEngine::Impl::closeIfStill(unsigned activitySeen, bool pauseOnly)
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        const State state = state_;
        const bool standIn = state == State::StandIn;
        if (closing_ || (!standIn && (!output_ || (state != State::Playing && state != State::Standing))))
            return Idle::Closed;
        // Still sounding: the audio thread tells again when it stops.
        if (sounding_ || queuedAhead())
            return Idle::Sounding;
        if (activity_.load() != activitySeen)
            return Idle::Touched;
        // Another program plays: standing still and going on would cut its sound each time.
        // The output plays on (silence) until it stops, and is told then.
        if (!standIn && output_->othersPlaying())
            return Idle::Kept;
        if (pauseOnly && state != State::Playing && !standIn)
            return Idle::Paused;
        action = moveLocked(pauseOnly ? Event::Silence : Event::Idle);
    }
    carryOut(action);
    return pauseOnly ? Idle::Paused : Idle::Closed;
}

void FluidSynthEngine::Impl::standStillNow()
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

void FluidSynthEngine::Impl::closeNow()
{
    std::unique_ptr<AudioOutput> output, retiring;
    {
        std::lock_guard lock(mutex_);
        liveOutput_.store(0, std::memory_order_release);
        output = std::move(output_);
        retiring = std::move(retiring_);
    }
    retiring.reset();
    output.reset();   // waits for the audio thread's last period, outside the lock
}

bool FluidSynthEngine::Impl::closeIfDead()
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

void FluidSynthEngine::Impl::othersStopped()
{
    // Silence counts from now, if all is silent (else the audio thread tells it when it is).
    {
        std::lock_guard lock(keeperMutex_);
        if (sounding_)
            return;
        silence_.fell(steadyNs(), activity_.load());
    }
    keeperCv_.notify_one();
}

bool FluidSynthEngine::Impl::retryIfWaiting()
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if ((state_ != State::Failed && state_ != State::StandIn) || !life_.retryDue(steadyNs()))
            return false;
        action = moveLocked(Event::RetryDue);
    }
    carryOut(action);
    return true;
}

void FluidSynthEngine::Impl::goOnNow()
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

void FluidSynthEngine::Impl::openNow()
{
    // No output renders now (the last one has been closed): the new one's thread is the renderer,
    // or, while the stand-in plays on beside it, becomes it once the stand-in has stopped.
    if (!standInRenders_)
        renderer_ = std::thread::id();
    std::unique_ptr<AudioOutput> output = closing_ ? nullptr : openOutput();
    if (output && standInRenders_) {
        // The hand-over: the stand-in's last period ends before the output renders its first,
        // and what it plays from then on is heard on a time line of its own.
        std::unique_ptr<AudioOutput> standIn;
        {
            std::lock_guard lock(mutex_);
            standIn = std::move(standIn_);
        }
        standIn.reset();
        {
            // What the stand-in started was due before the output came: none of it is heard
            // late, on top of what comes next.
            std::lock_guard lock(mutex_);
            for (int channel = 0; channel < kChannels; ++channel)
                fl()->fluid_synth_all_sounds_off(synth_, channel);
            // The voices stop within the synthesizer's next block: that block is skipped, not heard.
            skipFrames_ = kBlockFrames;
            std::lock_guard timeline(timelineMutex_);
            timelineKnown_ = false;
        }
        renderer_ = std::thread::id();
        leadNs_ = -1;
        standInRenders_.store(false, std::memory_order_release);
        qCDebug(lcOutput, "%.1f ms the output takes over from the stand-in", msNow());
    }
    bool atStart = false;
    {
        std::lock_guard lock(mutex_);
        if (output) {
            periodsAhead_ = unsigned(std::max(1, output->periodsAhead()));
            slowToOpen_ = output->slowToOpen();
            output_ = std::move(output);
            moveLocked(Event::Opened);
            return;
        }
        atStart = !life_.everOpened();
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

void FluidSynthEngine::Impl::passPlaysOnNow(long long fromNs)
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Failed || closing_)
            return;
        standInFromNs_ = fromNs;
        action = moveLocked(Event::PassWaited);
    }
    carryOut(action);
}

void FluidSynthEngine::Impl::startStandInNow()
{
    // Failed: no output renders, so the stand-in's thread is the renderer.
    renderer_ = std::thread::id();
    standInRenders_.store(true, std::memory_order_release);
    long long fromNs = 0;
    {
        std::lock_guard lock(mutex_);
        fromNs = standInFromNs_;
    }
    std::unique_ptr<AudioOutput> standIn
        = closing_ ? nullptr : openStandIn(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(fromNs)));
    std::lock_guard lock(mutex_);
    if (standIn) {
        standIn_ = std::move(standIn);
        return;
    }
    standInRenders_ = false;
    moveLocked(Event::Silence);   // none to be had: the pass waits for the output after all
}

void FluidSynthEngine::Impl::stopStandInNow()
{
    std::unique_ptr<AudioOutput> standIn;
    {
        std::lock_guard lock(mutex_);
        standIn = std::move(standIn_);
    }
    standIn.reset();   // its last period ends first
    renderer_ = std::thread::id();
    standInRenders_.store(false, std::memory_order_release);
}
