#include "platform/sound/key_queue.h"

// The ring's order rests on two counts: a producer writes a slot, then moves tail_ on (release);
// the consumer reads tail_ (acquire), then the slots, then moves head_ on (release), which a
// producer reads (acquire) before it writes over a slot.
//
// What is kept beside the full ring rests on one order (sequentially consistent): the consumer,
// at the mark, frees the ring past it, says it has passed it (passed_), then collects the masks
// and the flag; a producer sets its bit, then looks whether the mark has been passed. If it has
// not, the consumer collects the bit after. If it has, the bit may have come too late for the
// collection: the producer takes it back, and the key goes into the ring, after the mark; when
// the bit is gone already, it was collected at the mark. Either way each kept key is handed over
// once, and before everything pushed after it.

namespace {
bool isPress(const key_rules::KeyEvent &event)
{
    return event.channel >= 0 && event.velocity > 0;
}
}

KeyQueue::KeyQueue()
    : ring_(std::make_unique<KeyEvent[]>(kCapacity))
{
    taken_.reserve(kMostTaken);
}

KeyQueue::Pushed KeyQueue::push(const KeyEvent &event)
{
    std::lock_guard lock(producers_);
    const bool allOff = event.channel == key_rules::kAllNotesOff;
    if (!allOff && (event.channel < 0 || event.channel >= key_rules::kChannels || event.key < 0 || event.key >= key_rules::kKeys))
        return Pushed::Dropped;   // not a key: nothing to hand over
    std::uint64_t *releasedAt = allOff ? nullptr : &releasedAt_[event.channel][event.key];
    if (releasedAt && event.velocity > 0) {
        *releasedAt = 0;
    } else if (releasedAt && *releasedAt > 0 && *releasedAt - 1 >= head_.load(std::memory_order_acquire)) {
        // Let go by a release the consumer has not taken yet, and not pressed since. (Should
        // the consumer be taking that one just now, it is let go a period sooner.)
        return Pushed::Merged;
    }
    for (;;) {
        if (full_ && passed_.load() == marks_)
            full_ = false;
        if (!full_) {
            const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
            if (tail - head_.load(std::memory_order_acquire) < kCapacity - 1) {
                ring_[tail % kCapacity] = event;
                if (isPress(event)) {
                    newestPressNs_.store(event.atNs, std::memory_order_relaxed);
                    pressesPushed_.fetch_add(1, std::memory_order_release);
                } else if (releasedAt) {
                    *releasedAt = tail + 1;
                }
                tail_.store(tail + 1, std::memory_order_release);
                return Pushed::InOrder;
            }
            // Room for the mark alone: from here on, until the consumer has passed it, keys are
            // kept beside the ring.
            ++marks_;
            ring_[tail % kCapacity] = {kMark, 0, 0, (long long)marks_};
            tail_.store(tail + 1, std::memory_order_release);
            full_ = true;
        }
        if (isPress(event)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return Pushed::Dropped;
        }
        if (keep(event))
            return Pushed::Kept;
        // The consumer passed the mark meanwhile, and has collected the key, or it was taken
        // back: then it goes into the ring now.
        full_ = false;
        const std::uint64_t bit = allOff ? 0 : std::uint64_t(1) << (event.key % 64);
        const bool takenBack = allOff ? allOff_.exchange(false)
                                      : (released_[event.channel][event.key / 64].fetch_and(~bit) & bit) != 0;
        if (!takenBack)
            return Pushed::Kept;
    }
}

bool KeyQueue::keep(const KeyEvent &event)
{
    // The time first: whoever collects the key finds it (or a later one).
    keptNs_.store(event.atNs);
    if (event.channel == key_rules::kAllNotesOff)
        allOff_.store(true);
    else
        released_[event.channel][event.key / 64].fetch_or(std::uint64_t(1) << (event.key % 64));
    return passed_.load() != marks_;
}

std::span<const KeyQueue::KeyEvent> KeyQueue::take()
{
    taken_.clear();
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    if (head == tail)
        return {};
    std::uint64_t presses = 0;
    for (; head != tail; ++head) {
        const KeyEvent &event = ring_[head % kCapacity];
        if (event.channel != kMark) {
            presses += isPress(event) ? 1 : 0;
            taken_.push_back(event);
            continue;
        }
        // Nothing follows the mark before it is passed: the ring is free to its producers again.
        head_.store(head + 1, std::memory_order_release);
        passed_.store(std::uint64_t(event.atNs));
        collect();
    }
    head_.store(tail, std::memory_order_release);
    if (presses > 0)
        pressesTaken_.fetch_add(presses, std::memory_order_release);
    return taken_;
}

void KeyQueue::collect()
{
    std::array<std::array<std::uint64_t, kWords>, key_rules::kChannels> released{};
    for (int channel = 0; channel < key_rules::kChannels; ++channel) {
        for (int word = 0; word < kWords; ++word)
            released[channel][word] = released_[channel][word].exchange(0);
    }
    const bool allOff = allOff_.exchange(false);
    const long long atNs = keptNs_.load();
    for (int channel = 0; channel < key_rules::kChannels; ++channel) {
        for (int key = 0; key < key_rules::kKeys; ++key) {
            if (released[channel][key / 64] & (std::uint64_t(1) << (key % 64)))
                taken_.push_back({channel, key, 0, atNs});
        }
    }
    if (allOff)
        taken_.push_back({key_rules::kAllNotesOff, 0, 0, atNs});
}

bool KeyQueue::pressWaiting(long long nowNs, long long withinNs) const
{
    if (pressesTaken_.load(std::memory_order_acquire) >= pressesPushed_.load(std::memory_order_acquire))
        return false;
    return nowNs - newestPressNs_.load(std::memory_order_relaxed) < withinNs;
}

std::size_t KeyQueue::size() const
{
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    return std::size_t(tail_.load(std::memory_order_acquire) - head);
}
