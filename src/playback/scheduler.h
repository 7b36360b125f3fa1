#pragma once
// The playback scheduler: sends the events of the playback list to the score player on time.
//
// An event is due when the clock minus startT reaches its time times the tempo factor d.
// Events go out one by one in list order; a late event is sent late, never skipped and never
// twice. A change of d takes effect from that moment: startT moves so that the list time
// reached so far stays reached, and what is still to come follows at the new tempo.
//
// With a thread (the real clock), the thread sleeps until the next event is due and sounds it
// itself, so the moment a note starts never waits for the window. What was sent is collected
// for the window, which is woken to follow with key lights, cell marks and paging. Without a
// thread (a fake clock in tests) the window's timer calls tick() on each firing instead.
//
// With a sound queue (the real synthesizer's engine), the sound does not wait for any wake-up at
// all: each event is queued between kFeedAtUs and kLookAheadUs before it is due (the thread
// wakes to queue the next one kFeedAtUs ahead, with whatever falls due soon after it), for the
// exact time it is due, and the thread that renders the synthesizer starts it in its block. The look-ahead
// covers the worst oversleeping seen on a loaded virtual machine (~50 ms) twice over, and costs
// nothing: a new factor takes back what is queued and queues it again at once, a stop takes
// it all back.
// The window follows each event when it is heard: when it is due by the clock, and, with the
// queue, as much later as the sound output holds ahead of what it plays (the sound server's
// reckoning, which changes as the output goes on) and as the sound has fallen behind the clock
// (each time the server or the machine stood still, the rest of the pass sounds that much
// later), so that a key lights with its sound.

#include "platform/platform.h"

#include <QObject>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace playback {

class PlaybackScheduler {
public:
    using SoundFn = std::function<void(int key, int velocity)>;
    using WakeFn = std::function<void()>;
    // For measurements: each event sent, its due time (with the queue, when it is heard by the
    // queue's reckoning) and the moment it was sent (µs).
    using RecordFn = std::function<void(int index, double dueUs, double sentUs)>;

    PlaybackScheduler(std::shared_ptr<Clock> clock, bool threaded);
    ~PlaybackScheduler();
    PlaybackScheduler(const PlaybackScheduler &) = delete;
    PlaybackScheduler &operator=(const PlaybackScheduler &) = delete;

    // Where the events sound; called on the playback thread (or in tick()).
    void setSound(SoundFn sound);
    // Told after each event sent and when the list has ended; on the playback thread.
    void setWake(WakeFn wake);
    void setRecorder(RecordFn record);
    // Events go to the queue on `channel` ahead of time instead of to the sound function;
    // null: back to the sound function. Set before load().
    void setQueue(std::shared_ptr<SoundQueue> queue, int channel);
    bool queued() const;
    static constexpr double kLookAheadUs = 400000.0;
    static constexpr double kFeedAtUs = 380000.0;
    // A note-off due this little before the next event wakes the window with that event.
    static constexpr double kFollowTogetherUs = 10000.0;
    // With the queue, the least the thread sleeps when nothing is due yet.
    static constexpr double kLeastWaitUs = 1000.0;
    // With the queue, how often the thread looks while the output has not told when its sound
    // is heard (from going on until its first period is told: a few ms).
    static constexpr double kUnknownLookUs = 2000.0;

    // A new list (element 0 of each array is no event); the next event is 1.
    void load(const QVector<double> &times, const QVector<int> &keys, const QVector<int> &velocities,
              double startT);
    // On: due events go out. Off: nothing is sent (stopped, or pausing between passes).
    void setSending(bool on);
    bool sending() const;
    // From event 1 again, with time 0 at startT.
    void restart(double startT);
    // A new tempo factor, from now on (see above).
    void setFactor(float d);
    // The clock value at which the list's time 0 lies (moved by each change of factor).
    double startTime() const;

    // One due test: sends the next event when it is due; true when one was sent.
    bool tick();

    struct Progress {
        QVector<int> sent;    // indexes of the events sent since the last call, in order
        bool ended = false;   // the last event of the list went out since the last call
        int next = 1;         // index of the next event to send
    };
    // For the window's thread only. It takes no lock, so the window never holds up the
    // playback thread (which may run at a higher priority) however busy the machine is.
    Progress takeProgress();

    bool threaded() const { return threaded_; }
    // CPU time the playback thread has used, in seconds (0 without a thread).
    double threadCpuSeconds() const;
    int next() const;
    int count() const;

private:
    void run();
    // Changes the state under the lock, then wakes the thread to look again.
    template <class F>
    void change(F &&f);
    void resetLocked(double startT);   // from event 1, time 0 at startT
    // With mutex_ held: sends the next event if it is due at `now`; true when sent.
    bool sendIfDueLocked(double now);
    double dueTimeLocked() const;   // absolute clock time the window follows the next event
    double followUsLocked() const;  // how long after its time an event queued is heard
    double dueOfLocked(int index) const;
    // With the queue: queues every event due within the look-ahead of `now`.
    void feedLocked(double now);
    // With the queue: takes back what is queued; the feed goes on after the last one played.
    void unqueueLocked();
    double nextWakeLocked(double now) const;   // when the thread has something to do

    std::shared_ptr<Clock> clock_;
    const bool threaded_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool quit_ = false;

    SoundFn sound_;
    WakeFn wake_;
    RecordFn record_;
    QVector<double> times_{0.0};
    QVector<int> keys_{0};
    QVector<int> velocities_{0};
    double startT_ = 0;
    float d_ = 1.0f;
    int next_ = 1;
    bool sending_ = false;
    std::shared_ptr<SoundQueue> queue_;
    int queueChannel_ = 1;
    int feedNext_ = 1;   // the next event to queue
    // Events go out in list order, so what was sent is the range 1..sentUpTo_: the playback
    // thread publishes it, the window's thread reads it.
    std::atomic<int> sentUpTo_{0};
    // The window's side (written only on its thread, and by load and restart).
    int count_ = 0;
    int taken_ = 0;
    bool endTold_ = false;
};

// Wakes the window's thread from the playback thread: the thread writes to an event counter,
// which costs it one system call and no lock; the window's event loop emits woken().
class Wakeup : public QObject {
    Q_OBJECT
public:
    explicit Wakeup(QObject *parent = nullptr);
    ~Wakeup() override;
    int fd() const { return fd_; }
signals:
    void woken();

private:
    int fd_ = -1;
};

} // namespace playback
