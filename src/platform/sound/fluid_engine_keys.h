#pragma once
// The keys on their way to the synthesizer, and what becomes of them. Part of the engine
// (fluid_engine_impl.h); not for use outside it.
//
// Threads:
// - any thread (the window's, the playback thread's, through the engine's face): push(); it
//   waits for neither the output nor the rendering thread (only for another key being handed
//   over: key_queue.h);
// - the keeper: pressWaits(), whether a key still to be heard waits for the output;
// - the output's thread (the stream's): pressesWait();
// - the rendering thread, which takes no lock here: apply() at the start of each period, and
//   forgetOnNextKeys(), setAside(), taken();
// - any thread: dropped().
//
// The rendering thread judges the keys taken (key_rules.h) by when the period it renders is
// heard; while a new stream has not told that, its presses wait for its word, set aside.

#include "platform/sound/key_queue.h"
#include "platform/sound/key_rules.h"

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

typedef struct _fluid_synth_t fluid_synth_t;

namespace fluid_engine {

class Effects;

class Keys {
public:
    using KeyEvent = key_rules::KeyEvent;

    explicit Keys(Effects &effects);
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;

    // The loading thread, before the engine is ready: the keys reach this synthesizer.
    void attach(fluid_synth_t *synth) { synth_ = synth; }

    // Any thread: a key pressed (velocity > 0) or released (0) on a channel, or every note let
    // go (channel kAllNotesOff), with the time it happened (steady clock, ns). While nothing
    // takes them (the output is away) the queue may fill: a press is dropped then, a release
    // kept for its own channel.
    void push(const KeyEvent &event) { keys_.push(event); }
    // The keeper's: a key still to be heard waits for the output.
    bool pressWaits(long long nowNs) const;
    // Keys never heard: too late, or pressed well before another that waited with them.
    int dropped() const;

    // ---- The rendering thread's.
    // When what the period rendered now is heard.
    struct When {
        bool known = true;       // the stream rendering it has told (or never tells)
        long long leadNs = 0;    // how long after it is rendered it is heard
        long long latencyNs = 0; // of that, what the stream keeps ahead of the server (the rest is the sink's own delay)
        bool answering = true;   // a stream's period takes the keys (not the stand-in's)
    };
    // The keys handed over since the last period reach the synthesizer; `judged`: those that can
    // no longer be heard in time are dropped (key_rules.h). Takes no lock.
    void apply(long long nowNs, bool judged, const When &when);
    // At the first keys back after the output was lost while it sounded (or the first period
    // without any), what sounded then is let go unless a key is still held (Effects).
    void forgetOnNextKeys(bool forget) { forgetPending_ = forget; }
    // Presses set aside, waiting for the stream's word; told to the stream's thread (pressesWait())
    // once the period has applied its keys (publishSetAside()).
    std::size_t setAside() const { return setAside_; }
    void publishSetAside() { pressesWait_.store(setAside_ > 0, std::memory_order_relaxed); }
    bool pressesWait() const { return pressesWait_.load(std::memory_order_relaxed); }
    // The keys the last period took.
    std::size_t taken() const { return keysTaken_; }

private:
    // `decide`: the keys of a whole take (or all of what waited), after which, at the first period
    // back after the output was lost while it sounded, what sounded then is let go unless a key
    // is still held (forgetUnlessHeld()); before the first key of now that starts.
    void applyJudged(std::span<const KeyEvent> keys, long long heardNs, bool judged, bool decide = true,
                     long long sinkDelayNs = 0);
    void forgetUnlessHeld(const key_rules::KeysDown &held);

    Effects &effects_;
    fluid_synth_t *synth_ = nullptr;
    KeyQueue keys_;   // handed over by any thread, taken by the rendering thread
    // The most keys the rendering thread judges at once: the presses set aside while the stream
    // rendering them has not told when its sound is heard (they may come of several takes), and
    // a whole take after them.
    static constexpr std::size_t kMostJudged = 2 * KeyQueue::kMostTaken;
    // The rendering thread's: what it does with the keys it judges, and the keys it started,
    // still down.
    std::vector<key_rules::Action> keyActions_ = std::vector<key_rules::Action>(kMostJudged);
    key_rules::KeysDown keysDown_{};
    // The rendering thread's: the presses set aside, with room for a whole take after them
    // (allocated once).
    std::vector<KeyEvent> asideKeys_ = std::vector<KeyEvent>(kMostJudged);
    std::size_t setAside_ = 0;
    bool forgetPending_ = false;   // the first period back is still to decide
    std::size_t keysTaken_ = 0;    // the keys its last period took
    // Presses were set aside by the last period: the stream's thread asks it (a new stream whose
    // first word holds drops the silence it holds for them, pulse_output::Stream::pressWaits).
    std::atomic<bool> pressesWait_{false};
    std::atomic<int> keysDropped_{0};   // too late to be heard, or pressed well before another
};

}
