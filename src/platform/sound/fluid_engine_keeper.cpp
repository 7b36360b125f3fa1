// The keeper (fluid_engine_life.h): a thread of the engine's own, the only one that ever waits
// for the output or its server. It carries out what the moves of the output's life ask (opening
// an output, letting it go on, standing it still, closing it, starting and stopping the
// stand-in, handing over from it), each of which may wait for a server that does not answer; and
// it watches: an output's first word since it opened or went on (it counts from then), an output
// that renders no more or whose server never plays it, the silence that stands it still and
// closes it, a try after a failure, a pass that has waited long enough for the output. Called on
// the keeper's thread (carryOut also on the loading thread at the start; othersStopped and
// outputHeard on the output's).
#include "platform/sound/fluid_engine_life.h"

#include "platform/sound/fluid_engine_instruments.h"
#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/fluid_engine_keys.h"
#include "platform/sound/fluid_engine_queue.h"
#include "platform/sound/fluid_engine_timeline.h"

#include <QtDebug>

#include <algorithm>
#include <thread>

using namespace fluid_engine;

void Output::carryOut(Action action)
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
    case Action::HandOver:
        handOverNow();
        break;
    case Action::CloseForStandIn:
        closeNow();
        startStandInNow();
        break;
    }
}

void Output::keep()
{
    using Clock = std::chrono::steady_clock;
    const auto quickIdle = std::chrono::milliseconds(options_.idleCloseMs);
    const auto slowIdle = std::max(quickIdle, std::chrono::milliseconds(options_.slowOpenIdleCloseMs));
    const auto pauseAfter = std::chrono::milliseconds(options_.pauseAfterMs);
    const bool closes = options_.idleCloseMs > 0;
    // While an output is open, the keeper looks whether it is dead (output_life::dead()) twice in
    // the time that makes it so: every half second.
    const auto watchEvery = std::chrono::nanoseconds(options_.waits.deadAfterNs / 2);
    std::unique_lock lock(keeperMutex_);
    auto nextWatch = Clock::now() + watchEvery;
    while (!keeperQuit_) {
        takeSoundNewsLocked();
        if (const int ms = latencyToRemember_.exchange(0); ms != 0) {
            lock.unlock();
            rememberLatency(ms);
            lock.lock();
            continue;
        }
        if (keeperAction_ != Action::None) {
            const Action action = std::exchange(keeperAction_, Action::None);
            lock.unlock();
            if (!flags_.closing)
                carryOut(action);
            lock.lock();
            nextWatch = Clock::now() + watchEvery;
            continue;
        }
        const auto now = Clock::now();
        const State state = state_;
        const bool open = state == State::Playing || state == State::Joining;
        // The output's first word since it opened or went on: it counts from now.
        if (open && heardOutput_.load() != 0) {
            lock.unlock();
            const bool moved = takeHeard();
            lock.lock();
            if (moved)
                continue;
        }
        // An output that renders no more (its thread has ended or hangs), or whose server has not
        // played it long after it opened: closed, and opened again at once, or tried again later.
        if (open && now >= nextWatch) {
            nextWatch = now + watchEvery;
            lock.unlock();
            const bool closed = closeIfDead();
            lock.lock();
            if (closed) {
                nextWatch = Clock::now() + watchEvery;
                continue;
            }
        }
        // A pass that waits for an output not yet heard plays on with the stand-in once it has
        // waited as long as it may.
        auto playOnAt = Clock::time_point::max();
        if (state == State::Playing) {
            const unsigned pokes = keeperPokes_;
            lock.unlock();
            long long atNs = 0;
            {
                std::lock_guard life(mutex_);
                atNs = state_ == State::Playing ? passPlaysOnAtNs() : 0;
            }
            if (atNs > 0 && steadyNs() >= atNs) {
                passWaitedForUnheard(atNs);
                lock.lock();
                continue;
            }
            lock.lock();
            if (atNs > 0)
                playOnAt = Clock::time_point(std::chrono::nanoseconds(atNs));
            if (keeperPokes_ != pokes || keeperQuit_)
                continue;   // asked again meanwhile: looked at anew
        }
        const auto watchAt = std::min(nextWatch, playOnAt);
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
            retryWanted = state == State::StandIn || passWaits || keys_.pressWaits(steadyNs());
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
        const bool standIn = state == State::StandIn || state == State::Joining;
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
                keeperBell_.waitUntil(lock, open ? std::min(due, watchAt) : standIn ? std::min(due, wakeAt) : due);
                continue;
            }
            silence_.acted(pauseFirst);
            const unsigned seen = silence_.activity();
            const long long armedAt = silence_.sinceNs();
            lock.unlock();
            const Idle result = closeIfStill(seen, pauseFirst);
            lock.lock();
            takeSoundNewsLocked();
            // Unless the audio thread has heard sound or silence anew meanwhile:
            if (result == Idle::Touched && silence_.noticed() == pauseFirst && silence_.sinceNs() == armedAt) {
                // A note came that made no sound (or none yet): the silence counts from it.
                silence_.fell(steadyNs(), activity_.load());
            }
            continue;
        }
        if (open)
            keeperBell_.waitUntil(lock, watchAt);
        else if (retryWanted)
            keeperBell_.waitUntil(lock, wakeAt);
        else
            keeperBell_.waitUntil(lock);
    }
}

Output::Idle Output::closeIfStill(unsigned activitySeen, bool pauseOnly)
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        const State state = state_;
        const bool standIn = state == State::StandIn || state == State::Joining;
        if (flags_.closing || (!standIn && (!output_ || (state != State::Playing && state != State::Standing))))
            return Idle::Closed;
        // Still sounding: the audio thread tells again when it stops. An output not yet heard that
        // a pass waits for keeps on until it is heard or the pass plays on without it.
        if (sounding_ || queue_.queuedAhead() || !life_.silenceActs(queue_.queuedAhead()))
            return Idle::Sounding;
        if (activity_.load() != activitySeen)
            return Idle::Touched;
        // Another program plays: standing still and going on would cut its sound each time.
        // The output plays on (silence) until it stops, and is told then.
        if (!standIn && output_->othersPlaying())
            return Idle::Kept;
        // A sink slow by nature is not let run down: the output plays on until it closes.
        if (!standIn && pauseOnly && output_->playsThroughSilence())
            return Idle::Kept;
        if (pauseOnly && state != State::Playing && !standIn)
            return Idle::Paused;
        action = moveLocked(pauseOnly ? Event::Silence : Event::Idle);
    }
    carryOut(action);
    instruments_.letGoOfLeftPresetsIfFree();   // all is silent: the instruments left may go
    return pauseOnly ? Idle::Paused : Idle::Closed;
}

void Output::standStillNow()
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

void Output::closeNow()
{
    std::unique_ptr<AudioOutput> output, retiring;
    {
        std::lock_guard lock(mutex_);
        liveOutput_.store(0, std::memory_order_release);
        joiningOutput_.store(0, std::memory_order_release);
        outputId_ = 0;
        output = std::move(output_);
        retiring = std::move(retiring_);
    }
    retiring.reset();
    output.reset();   // waits for the audio thread's last period, outside the lock
}

bool Output::closeIfDead()
{
    Action action = Action::None;
    bool neverHeard = false;
    {
        std::lock_guard lock(mutex_);
        if ((state_ != State::Playing && state_ != State::Joining) || flags_.closing)
            return false;
        // A server may hold a new output back for a second or two while the stream starts: until
        // it has taken a period beyond those the output renders ahead (its buffer's), or until it
        // has been heard at all, an output is given longer.
        const bool heard = state_ == State::Playing && life_.heard();
        const bool playedOn = periodsSinceOpen_.load(std::memory_order_relaxed) > periodsAhead_.load(std::memory_order_relaxed);
        if (!output_life::dead(heard, playedOn, steadyNs(), lastPeriodNs_.load(std::memory_order_relaxed), outputSinceNs_,
                               options_.waits))
            return false;
        neverHeard = !heard;
        action = moveLocked(Event::Dead);
    }
    carryOut(action);
    if (neverHeard && !flags_.closing) {
        // Its server took it and never played it: as an output that could not be opened.
        if (!gSilentReported.exchange(true))
            qWarning("Velkora: the sound server does not play the output; it is tried again at the next note");
        tellNoOutput(NoOutput::NotPlayed);
    }
    return true;
}

bool Output::takeHeard()
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if ((state_ != State::Playing && state_ != State::Joining) || outputId_ == 0 || life_.heard()
            || heardOutput_.load() != outputId_)
            return false;
        action = moveLocked(Event::Heard);
    }
    if (gSilentReported.exchange(false))
        qInfo("Velkora: the sound output plays again");
    carryOut(action);
    return true;
}

void Output::passWaitedForUnheard(long long atNs)
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Playing || life_.heard() || flags_.closing)
            return;
        standInFromNs_ = atNs;
        action = moveLocked(Event::PassWaited);
    }
    carryOut(action);
    if (action != Action::None && !flags_.closing) {
        if (!gSilentReported.exchange(true))
            qWarning("Velkora: the sound server has not played the output; playing silently, it is tried again");
        tellNoOutput(NoOutput::NotPlayed);
    }
}

void Output::outputHeard(unsigned id)
{
    if (heardOutput_.exchange(id, std::memory_order_acq_rel) == id)
        return;
    ++keeperPokes_;
    keeperBell_.ring();
}

void Output::othersStopped()
{
    // Silence counts from now, if all is silent (else the audio thread tells it when it is).
    if (sounding_)
        return;
    othersNews_.tell(false, steadyNs(), activity_.load());
    keeperBell_.ring();
}

void Output::SoundNews::tell(bool nowSounding, long long ns, unsigned activitySeen)
{
    // One writer a slot: the version is odd while the figures change, and moves on after.
    const unsigned v = version.load(std::memory_order_relaxed);
    version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    sounding.store(nowSounding, std::memory_order_relaxed);
    atNs.store(ns, std::memory_order_relaxed);
    activity.store(activitySeen, std::memory_order_relaxed);
    version.store(v + 2, std::memory_order_release);
}

void Output::takeSoundNewsLocked()
{
    struct News {
        bool sounding;
        long long atNs;
        unsigned activity;
    };
    News told[2];
    int count = 0;
    for (SoundNews *news : {&heardNews_, &othersNews_}) {
        for (;;) {
            const unsigned v = news->version.load(std::memory_order_acquire);
            if (v == news->seen)
                break;
            if (v & 1u) {
                std::this_thread::yield();   // being written: a few stores
                continue;
            }
            const News n{news->sounding.load(std::memory_order_relaxed), news->atNs.load(std::memory_order_relaxed),
                         news->activity.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (news->version.load(std::memory_order_relaxed) != v)
                continue;
            news->seen = v;
            told[count++] = n;
            break;
        }
    }
    // In the order they happened.
    if (count == 2 && told[1].atNs < told[0].atNs)
        std::swap(told[0], told[1]);
    for (int i = 0; i < count; ++i) {
        if (told[i].sounding)
            silence_.forget();
        else
            silence_.fell(told[i].atNs, told[i].activity);
    }
}

bool Output::retryIfWaiting()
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

void Output::goOnNow()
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
            timeLine_.wentOnLocked(standing->droppedUs());
            action = moveLocked(Event::WentOn);
            outputSinceNs_ = steadyNs();
            if (!outputTells_) {
                timeLine_.setLead(0);
                heardOutput_ = outputId_;
            }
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

void Output::openNow()
{
    // No output renders now (the last one has been closed): the new one's thread is the renderer.
    // While the stand-in plays (the output is tried beside it), the new output joins it: it plays
    // silence until its server plays it, then takes over (handOverNow()).
    if (!standInRenders_)
        renderer_ = std::thread::id();
    unsigned id = 0;
    std::unique_ptr<AudioOutput> output = flags_.closing ? nullptr : openOutput(&id);
    bool atStart = false;
    {
        std::lock_guard lock(mutex_);
        if (output) {
            periodsAhead_ = unsigned(std::max(1, output->periodsAhead()));
            slowToOpen_ = output->slowToOpen();
            outputTells_ = output->tellsWhenHeard();
            outputId_ = id;
            outputSinceNs_ = steadyNs();
            output_ = std::move(output);
            moveLocked(Event::Opened);
            if (!outputTells_) {
                // It never tells: heard as it renders.
                if (state_ == State::Playing)
                    timeLine_.setLead(0);
                heardOutput_ = id;
            }
            qCDebug(lcOutput, "%.1f ms output %u open%s", msNow(), id, state_ == State::Joining ? " beside the stand-in" : "");
            return;
        }
        atStart = !life_.everOpened();
        moveLocked(Event::OpenFailed);
    }
    if (flags_.closing)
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

void Output::handOverNow()
{
    // The stand-in's last period ends before the output renders its first.
    std::unique_ptr<AudioOutput> standIn;
    {
        std::lock_guard lock(mutex_);
        standIn = std::move(standIn_);
    }
    standIn.reset();
    {
        std::lock_guard lock(mutex_);
        // Where the stand-in's time line stood: the output's first period takes the pass on from
        // there, by the time it is heard (FluidSynthEngine::Impl::catchUpAfterHandOver()).
        timeLine_.handOverLocked(outputTells_);
        liveOutput_.store(joiningOutput_.exchange(0), std::memory_order_release);
        handOverPending_.store(true, std::memory_order_release);
    }
    renderer_ = std::thread::id();
    standInRenders_.store(false, std::memory_order_release);
    qCDebug(lcOutput, "%.1f ms the output takes over from the stand-in", msNow());
}

void Output::passPlaysOnNow(long long fromNs)
{
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Failed || flags_.closing)
            return;
        standInFromNs_ = fromNs;
        action = moveLocked(Event::PassWaited);
    }
    carryOut(action);
}

void Output::startStandInNow()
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
        = flags_.closing ? nullptr : openStandIn(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(fromNs)));
    std::lock_guard lock(mutex_);
    if (standIn) {
        standIn_ = std::move(standIn);
        return;
    }
    standInRenders_ = false;
    moveLocked(Event::Silence);   // none to be had: the pass waits for the output after all
}

void Output::stopStandInNow()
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
