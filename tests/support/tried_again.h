#pragma once
// A timing case played again where a busy machine, not the program, made it miss: `once(judgeBusy,
// &busy)` plays it and sets `busy` where every miss it found was no more than the machine took
// meanwhile; it is then played again (after `between`, which clears what the case left), up to
// three times, the last judged however busy. `why` says what the machine did.

#include <QTest>

#include <functional>

inline void triedAgainWhereBusy(const std::function<void(bool judgeBusy, bool *busy)> &once, const char *why,
                                const std::function<void()> &between = {})
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        bool busy = false;
        once(attempt == 3, &busy);
        if (!busy || QTest::currentTestFailed())
            return;
        qInfo("attempt %d: %s, tried again", attempt, why);
        if (between)
            between();
    }
}
