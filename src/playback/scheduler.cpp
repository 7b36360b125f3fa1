#include "playback/scheduler.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace playback {

PlaybackScheduler::PlaybackScheduler(std::shared_ptr<Clock> clock, bool threaded)
    : clock_(std::move(clock)), threaded_(threaded)
{
    if (threaded_)
        thread_ = std::thread([this] { run(); });
}

PlaybackScheduler::~PlaybackScheduler()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PlaybackScheduler::setSound(SoundFn sound)
{
    std::lock_guard lock(mutex_);
    sound_ = std::move(sound);
}

void PlaybackScheduler::setWake(WakeFn wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void PlaybackScheduler::setRecorder(RecordFn record)
{
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
}

void PlaybackScheduler::setQueue(std::shared_ptr<SoundQueue> queue, int channel)
{
    change([&] {
        if (queue_)
            unqueueLocked();
        queue_ = std::move(queue);
        queueChannel_ = channel;
    });
}

bool PlaybackScheduler::queued() const
{
    std::lock_guard lock(mutex_);
    return queue_ != nullptr;
}

template <class F>
void PlaybackScheduler::change(F &&f)
{
    {
        std::lock_guard lock(mutex_);
        f();
    }
    changed_.notify_all();
}

void PlaybackScheduler::resetLocked(double startT)
{
    startT_ = startT;
    next_ = 1;
    feedNext_ = 1;
    if (queue_)
        queue_->anchor(clock_->Microseconds());
    sentUpTo_ = 0;
    taken_ = 0;
    endTold_ = false;
}

void PlaybackScheduler::load(const QVector<double> &times, const QVector<int> &keys,
                             const QVector<int> &velocities, double startT)
{
    change([&] {
        const int n = int(std::min({times.size(), keys.size(), velocities.size()}));
        times_ = times.mid(0, n);
        keys_ = keys.mid(0, n);
        velocities_ = velocities.mid(0, n);
        if (times_.isEmpty()) {
            times_ = {0.0};
            keys_ = {0};
            velocities_ = {0};
        }
        count_ = int(times_.size()) - 1;
        resetLocked(startT);
    });
}

void PlaybackScheduler::setSending(bool on)
{
    change([&] {
        if (!on && sending_ && queue_)
            unqueueLocked();
        sending_ = on;
    });
}

bool PlaybackScheduler::sending() const
{
    std::lock_guard lock(mutex_);
    return sending_;
}

void PlaybackScheduler::restart(double startT)
{
    change([&] { resetLocked(startT); });
}

void PlaybackScheduler::setFactor(float d)
{
    change([&] {
        if (d == d_)
            return;
        // The music goes on from where it is: the list time reached by now stays reached, and
        // only what lies ahead of it takes the new factor.
        double pivot = clock_->Microseconds();
        if (queue_ && sending_) {
            // What is queued was timed with the old factor: it is taken back and queued anew
            // (by the thread, woken at once, or by the next tick).
            unqueueLocked();
            // The synthesizer keeps its own time, its samples, which falls behind the clock
            // when it is starved of them: the music is then not yet at the first event it has
            // not played, and goes on from there.
            if (feedNext_ < times_.size())
                pivot = std::min(pivot, dueOfLocked(feedNext_));
        }
        // Time 0 moves so that the list time reached at the pivot, scaled by the new factor,
        // still ends at the pivot.
        if (d_ > 0 && d > 0 && pivot > startT_)
            startT_ = pivot - (pivot - startT_) * double(d) / double(d_);
        d_ = d;
    });
}

double PlaybackScheduler::startTime() const
{
    std::lock_guard lock(mutex_);
    return startT_;
}

void PlaybackScheduler::unqueueLocked()
{
    const int played = queue_->unqueueAll();
    feedNext_ = std::clamp(played + 1, 1, feedNext_);
}

double PlaybackScheduler::dueOfLocked(int index) const
{
    return startT_ + times_[index] * double(d_);
}

void PlaybackScheduler::feedLocked(double now)
{
    const int count = int(times_.size()) - 1;
    while (sending_ && feedNext_ <= count && dueOfLocked(feedNext_) - now <= kLookAheadUs) {
        queue_->queueNote(queueChannel_, keys_[feedNext_], velocities_[feedNext_], dueOfLocked(feedNext_), feedNext_);
        ++feedNext_;
    }
}

double PlaybackScheduler::nextWakeLocked(double now) const
{
    const int count = int(times_.size()) - 1;
    double wake = next_ <= count ? dueTimeLocked() : now + 3600e6;
    // With the queue a key's end is already sounding on time; when the next event follows it
    // closely, the window learns of both at once, so the thread need not wake for the first.
    if (queue_ && next_ < count && velocities_[next_] == 0 && dueOfLocked(next_ + 1) - wake < kFollowTogetherUs)
        wake = dueOfLocked(next_ + 1);
    if (queue_ && feedNext_ <= count)
        wake = std::min(wake, dueOfLocked(feedNext_) - kFeedAtUs);
    return wake;
}

double PlaybackScheduler::threadCpuSeconds() const
{
    if (!threaded_)
        return 0.0;
    clockid_t id{};
    if (pthread_getcpuclockid(const_cast<std::thread &>(thread_).native_handle(), &id) != 0)
        return 0.0;
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int PlaybackScheduler::next() const
{
    std::lock_guard lock(mutex_);
    return next_;
}

int PlaybackScheduler::count() const
{
    std::lock_guard lock(mutex_);
    return int(times_.size()) - 1;
}

double PlaybackScheduler::followUsLocked() const
{
    return queue_ ? std::max(0.0, queue_->heardAfterUs()) : 0.0;
}

double PlaybackScheduler::dueTimeLocked() const
{
    // The due test in double precision, the single-precision factor widened.
    return startT_ + times_[next_] * double(d_) + followUsLocked();
}

bool PlaybackScheduler::sendIfDueLocked(double now)
{
    const int count = int(times_.size()) - 1;
    if (!sending_ || next_ > count)
        return false;
    const double due = dueTimeLocked();
    if (now - followUsLocked() - startT_ < times_[next_] * double(d_))
        return false;
    // Followed by the sound as the output plays it, never by a guess of before.
    if (queue_ && !queue_->heardKnown())
        return false;
    const int index = next_;
    if (queue_) {
        // Sounded by the queue already (fed here too in case the thread was late for it).
        feedLocked(now);
        if (record_)
            record_(index, due, clock_->Microseconds());
    } else {
        if (record_)
            record_(index, due, clock_->Microseconds());
        if (sound_)
            sound_(keys_[index], velocities_[index]);
    }
    ++next_;
    sentUpTo_.store(index, std::memory_order_release);
    return true;
}

bool PlaybackScheduler::tick()
{
    WakeFn wake;
    bool sent = false;
    {
        std::lock_guard lock(mutex_);
        const double now = clock_->Microseconds();
        if (queue_)
            feedLocked(now);
        sent = sendIfDueLocked(now);
        if (sent)
            wake = wake_;
    }
    if (wake)
        wake();
    return sent;
}

PlaybackScheduler::Progress PlaybackScheduler::takeProgress()
{
    Progress p;
    const int upTo = sentUpTo_.load(std::memory_order_acquire);
    for (int i = taken_ + 1; i <= upTo; ++i)
        p.sent.append(i);
    taken_ = std::max(taken_, upTo);
    // Told once, in the call that takes the last event.
    if (count_ > 0 && taken_ >= count_ && !endTold_) {
        p.ended = true;
        endTold_ = true;
    }
    p.next = taken_ + 1;
    return p;
}

void PlaybackScheduler::run()
{
    // Notes must start on time also while the machine is busy: the thread asks for real-time
    // scheduling, as audio programs do. Where the system refuses, it keeps the normal priority.
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 9);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    // A key going dark just before the next note is told to the window together with that
    // note: one repaint instead of two, and the key goes dark at most kFollowTogetherUs late.
    std::unique_lock lock(mutex_);
    bool held = false;
    double heldUntil = 0;
    const auto wakeWindow = [&] {
        held = false;
        WakeFn wake = wake_;
        lock.unlock();
        if (wake)
            wake();
        lock.lock();
    };
    while (!quit_) {
        const int count = int(times_.size()) - 1;
        const bool feeding = queue_ && feedNext_ <= count;
        if (!sending_ || (next_ > count && !feeding)) {
            if (held) {
                wakeWindow();
                continue;
            }
            changed_.wait(lock);
            continue;
        }
        double now = clock_->Microseconds();
        if (queue_) {
            feedLocked(now);
            // Queuing may have been held up (the machine busy, the engine's lock taken a moment):
            // what is due is judged from now.
            now = clock_->Microseconds();
        }
        double wakeAt = nextWakeLocked(now);
        if (held)
            wakeAt = std::min(wakeAt, heldUntil);
        const double wait = wakeAt - now;
        if (wait > 0) {
            // Sleep until the event is due; a new factor, list or stop wakes the thread early.
            // With the queue, only the window waits for it, and while the sound stands still
            // the time it is heard moves on with the clock: the thread looks again a little
            // later each time, never spinning.
            double sleep = queue_ ? std::max(wait, kLeastWaitUs) : wait;
            // Until the output tells when it is heard, the guess may be too late: look again
            // shortly, so that the figure, once told, is followed at once.
            if (queue_ && !queue_->heardKnown())
                sleep = std::min(sleep, kUnknownLookUs);
            changed_.wait_for(lock, std::chrono::nanoseconds(qint64(sleep * 1000.0)));
            continue;
        }
        if (held && now >= heldUntil) {
            wakeWindow();
            continue;
        }
        if (!sendIfDueLocked(now)) {
            // Due by one reckoning and not by the other (a rounding apart), or the output has
            // not told yet when it is heard: look again shortly, never spinning.
            const bool unknown = queue_ && !queue_->heardKnown();
            changed_.wait_for(lock, std::chrono::microseconds(unknown ? qint64(kUnknownLookUs) : 50));
            continue;
        }
        // The events of one moment (a chord, its notes' ends) wake the window once.
        if (next_ <= count && dueTimeLocked() <= now)
            continue;
        const int sent = next_ - 1;
        if (velocities_[sent] == 0 && next_ <= count && dueTimeLocked() - now < kFollowTogetherUs) {
            if (!held) {
                held = true;
                heldUntil = now + kFollowTogetherUs;
            }
            continue;
        }
        wakeWindow();
    }
}

} // namespace playback
