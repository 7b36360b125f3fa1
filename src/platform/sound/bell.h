#pragma once
// A wake-up any thread may give, the rendering thread included: ringing takes no lock, allocates
// nothing and never waits, and a ring is never lost (one given before the waiter sleeps wakes it
// at once). A POSIX semaphore; rings given while nobody waits count as one.

#include <semaphore.h>

#include <chrono>
#include <mutex>

class Bell {
public:
    Bell();
    ~Bell();
    Bell(const Bell &) = delete;
    Bell &operator=(const Bell &) = delete;

    void ring();
    // Lets `lock` go, sleeps until rung (or until `until`; time_point::max(): no end), takes
    // every ring given meanwhile, and takes `lock` again. It may wake for a ring given before
    // the waiter looked at what it waits for: waiters look again.
    void waitUntil(std::unique_lock<std::mutex> &lock,
                   std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

private:
    sem_t sem_;
};
