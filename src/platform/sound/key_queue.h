#pragma once
// The keys on their way to the synthesizer's rendering thread (fluid_engine_keys.cpp): pressed
// and released on any thread, taken by the thread that renders, which never waits for a lock.
//
// A ring of kCapacity slots, allocated once, with one consumer: the producers (any thread) wait
// only for each other, on a mutex of their own; the consumer takes no lock, allocates nothing
// and never waits. Each key goes into the ring, in the order the producers pushed it, while the
// ring has room. The last slot is kept for a mark: when nothing has taken the keys for long (the
// output is away), the ring fills, the mark goes in, and from then on, until the consumer has
// passed the mark, a press is dropped (and counted), a release is kept beside the ring in a
// mask of its channel's keys, and every note let go in a flag; nothing else is touched, least
// of all another channel. The consumer hands the masks' releases over where it finds the mark
// (by channel and key), then the note off, if any; what follows the mark in the ring was
// pushed after all of them.
//
// So take() hands over every key pushed and not dropped, in the order pushed, except that the
// releases kept beside a full ring come together at the place it filled (every press between
// them was dropped), and a note off kept with them after them. A release kept there carries the
// time of the newest of them.
//
// A release of a key whose last push was a release still in the ring, not yet taken, is merged
// into that one: the consumer would let the key go twice in one take. So a window that lets
// every key go again and again (Return held down, auto-repeating) while the output stands still
// and takes nothing fills no more of the ring than once, and the press after it is not dropped.

#include "platform/sound/key_rules.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class KeyQueue {
public:
    using KeyEvent = key_rules::KeyEvent;

    static constexpr std::size_t kCapacity = 4096;   // slots, the last of them for the mark
    // The most one take() hands over: a full ring, and the releases and note off kept beside it.
    static constexpr std::size_t kMostTaken = kCapacity + key_rules::kChannels * key_rules::kKeys + 1;

    KeyQueue();
    KeyQueue(const KeyQueue &) = delete;
    KeyQueue &operator=(const KeyQueue &) = delete;

    enum class Pushed {
        InOrder,   // in the ring, in its place
        Kept,      // a release or note off kept beside the full ring
        Dropped,   // a press, the ring full (or not a key at all)
        Merged,    // a release of a key let go by an earlier release not yet taken
    };
    // Any thread. Waits only for another producer.
    Pushed push(const KeyEvent &event);

    // The consumer's (one thread at a time): the keys pushed since the last take, in order (see
    // above); valid until the next take(). Never waits, takes no lock, allocates nothing.
    std::span<const KeyEvent> take();

    // A press pushed and not yet taken was pressed less than `withinNs` before `nowNs`.
    bool pressWaiting(long long nowNs, long long withinNs) const;
    // Presses dropped for want of room.
    int dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Slots in use, as a producer's pacing may ask (it changes meanwhile).
    std::size_t size() const;

    // Holds every producer back while the lock lives: a test shows with it that the consumer
    // never waits for them.
    std::unique_lock<std::mutex> holdProducers() { return std::unique_lock(producers_); }

private:
    static constexpr int kMark = -2;   // the slot's channel: the ring filled here (atNs: which time)
    static constexpr int kWords = key_rules::kKeys / 64;

    bool keep(const KeyEvent &event);   // beside the ring; true while the mark is not yet passed
    void collect();                     // on the consumer's thread, at the mark

    std::unique_ptr<KeyEvent[]> ring_;
    // Counted on for ever (they never wrap): the slot index is the count modulo kCapacity.
    alignas(64) std::atomic<std::uint64_t> tail_{0};   // pushed: written by a producer
    alignas(64) std::atomic<std::uint64_t> head_{0};   // taken: written by the consumer
    alignas(64) std::mutex producers_;
    // The producers' own, with producers_ held.
    bool full_ = false;          // a mark is in the ring, not yet passed
    std::uint64_t marks_ = 0;    // marks put in (the last one's number)
    // By channel and key: one more than the ring's count of the last release of it pushed into
    // the ring with no press of it since (0: none).
    std::array<std::array<std::uint64_t, key_rules::kKeys>, key_rules::kChannels> releasedAt_{};
    // Beside the full ring: the releases by channel, the note off, the newest time of them.
    std::atomic<std::uint64_t> passed_{0};   // the last mark the consumer has passed
    std::array<std::array<std::atomic<std::uint64_t>, kWords>, key_rules::kChannels> released_{};
    std::atomic<bool> allOff_{false};
    std::atomic<long long> keptNs_{0};
    // For pressWaiting(): presses pushed and taken, and the time of the newest pushed.
    std::atomic<std::uint64_t> pressesPushed_{0};
    std::atomic<std::uint64_t> pressesTaken_{0};
    std::atomic<long long> newestPressNs_{0};
    std::atomic<int> dropped_{0};
    std::vector<KeyEvent> taken_;   // the consumer's: reserved once, for kMostTaken
};
