#pragma once
// A timing case played again where a busy machine, not the program, made it miss: `once(judgeBusy,
// &busy)` plays it and sets `busy` where every miss it found was no more than the machine took
// meanwhile; it is then played again (after `between`, which clears what the case left), up to
// five times, the last judged however busy. `why` says what the machine did. (Five: with the
// sanitizers beside twelve busy loops, a case once found the machine holding its threads 157 and
// 365 ms on its first two tries, and on the third lost 2.4 s to a thread held past the 300 ms the
// stand-in output catches up.)

#include <QTest>

#include <functional>

inline void triedAgainWhereBusy(const std::function<void(bool judgeBusy, bool *busy)> &once, const char *why,
                                const std::function<void()> &between = {})
{
    constexpr int kTries = 5;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        bool busy = false;
        once(attempt == kTries, &busy);
        if (!busy || QTest::currentTestFailed())
            return;
        qInfo("attempt %d: %s, tried again", attempt, why);
        if (between)
            between();
    }
}
