/*
 * Builds the wake-up from one semaphore: ringing raises its count, waiting sleeps on it with the
 * caller's lock released and then empties it.
 */
#include "platform/sound/bell.h"

#include <cerrno>
#include <ctime>

Bell::Bell()
{
    sem_init(&sem_, 0, 0);
}

Bell::~Bell()
{
    sem_destroy(&sem_);
}

void Bell::ring()
{
    int rung = 0;
    if (sem_getvalue(&sem_, &rung) == 0 && rung > 0)
        return;
    sem_post(&sem_);
}

void Bell::waitUntil(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until)
{
    lock.unlock();
    if (until == std::chrono::steady_clock::time_point::max()) {
        while (sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    } else {
        // The steady clock is CLOCK_MONOTONIC.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
        const timespec at{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &at) != 0 && errno == EINTR) {
        }
    }
    // Emptied before the lock is retaken, so a ring that comes after this leaves a count for the
    // next wait.
    while (sem_trywait(&sem_) == 0) {
    }
    lock.lock();
}
