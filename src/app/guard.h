#pragma once
// Window code reached straight from Qt (an event override, a queued call, the start-up road)
// runs through runGuarded, so that no exception leaves it for Qt's event loop. A failure is
// logged; the caller decides what a failed step means.

#include <QtGlobal>

#include <exception>
#include <utility>

// Runs f; true when it returned normally, false when it threw.
template <class F>
bool runGuarded(const char *what, F &&f)
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception &e) {
        qWarning("%s failed: %s", what, e.what());
    } catch (...) {
        qWarning("%s failed", what);
    }
    return false;
}
