#include "platform/sound/later_log.h"

#include "platform/sound/bell.h"

#include <QtDebug>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

namespace later_log {
namespace {

// A bounded ring of several producers and one consumer, each slot with its own turn counter:
// a producer takes a place by a compare-and-swap, fills the slot and hands it over by its
// counter; the consumer takes slots in order as they are handed over.
class Ring {
public:
    static constexpr std::size_t kSlots = 1024;

    bool push(const QLoggingCategory &category, const char *format, Print print, const void *arguments, std::size_t bytes)
    {
        std::size_t at = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Slot &slot = slots_[at % kSlots];
            const std::size_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == at) {
                if (tail_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed))
                    break;
            } else if (turn < at) {
                return false;   // full
            } else {
                at = tail_.load(std::memory_order_relaxed);
            }
        }
        Slot &slot = slots_[at % kSlots];
        slot.category = &category;
        slot.format = format;
        slot.print = print;
        std::memcpy(slot.arguments, arguments, bytes);
        slot.turn.store(at + 1, std::memory_order_release);
        return true;
    }

    // The consumer's: logs what is handed over; false when there was nothing.
    bool drain()
    {
        bool any = false;
        for (;;) {
            Slot &slot = slots_[head_ % kSlots];
            if (slot.turn.load(std::memory_order_acquire) != head_ + 1)
                return any;
            slot.print(*slot.category, slot.format, slot.arguments);
            slot.turn.store(head_ + kSlots, std::memory_order_release);
            ++head_;
            done_.store(head_, std::memory_order_release);
            any = true;
        }
    }

    std::size_t posted() const { return tail_.load(std::memory_order_acquire); }
    std::size_t done() const { return done_.load(std::memory_order_acquire); }

    Ring()
    {
        for (std::size_t i = 0; i < kSlots; ++i)
            slots_[i].turn.store(i, std::memory_order_relaxed);
    }

private:
    struct Slot {
        std::atomic<std::size_t> turn{0};
        const QLoggingCategory *category = nullptr;
        const char *format = nullptr;
        Print print = nullptr;
        alignas(8) unsigned char arguments[kTextBytes];   // the arguments, or a text
    };
    std::array<Slot, kSlots> slots_;
    alignas(64) std::atomic<std::size_t> tail_{0};
    alignas(64) std::size_t head_ = 0;   // the consumer's
    std::atomic<std::size_t> done_{0};
};

struct Logger {
    Ring ring;
    Bell bell;
    std::atomic<int> dropped{0};
    int droppedTold = 0;   // the logging thread's
    std::mutex mutex;      // the logging thread's wait, and its start
    std::thread thread;
    bool running = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            lock.unlock();
            ring.drain();
            if (const int lost = dropped.load(std::memory_order_relaxed); lost != droppedTold) {
                qDebug("Velkora: %d debug lines of the rendering thread dropped (their ring was full)", lost - droppedTold);
                droppedTold = lost;
            }
            lock.lock();
            bell.waitUntil(lock);
        }
    }
};

Logger &logger()
{
    // Made by start(), before any thread posts; it lives, and its thread runs, to the end.
    static Logger *const made = new Logger;
    return *made;
}

}

void start()
{
    Logger &log = logger();
    std::lock_guard lock(log.mutex);
    if (log.running)
        return;
    try {
        log.thread = std::thread([&log] { log.run(); });
        log.thread.detach();
        log.running = true;
    } catch (const std::system_error &) {
        // No thread to be had: the lines are dropped.
    }
}

void post(const QLoggingCategory &category, const char *format, Print print, const void *arguments, std::size_t bytes)
{
    Logger &log = logger();
    if (!log.ring.push(category, format, print, arguments, bytes)) {
        log.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    log.bell.ring();
}

void flush()
{
    Logger &log = logger();
    const std::size_t posted = log.ring.posted();
    while (log.running && log.ring.done() < posted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int dropped()
{
    return logger().dropped.load(std::memory_order_relaxed);
}

namespace {
void printText(const QLoggingCategory &category, const char *format, const unsigned char *text)
{
    QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning(format, reinterpret_cast<const char *>(text));
}
}

void warning(const QLoggingCategory &category, const char *format, const char *text)
{
    char copy[kTextBytes];
    std::size_t n = 0;
    while (n + 1 < kTextBytes && text && text[n] != '\0') {
        copy[n] = text[n];
        ++n;
    }
    copy[n] = '\0';
    post(category, format, &printText, copy, n + 1);
}

}
