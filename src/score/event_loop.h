#pragma once
// Long loops over the note cells give the event loop a turn after each step. Whatever runs
// meanwhile may close cells: after a turn, cells are looked up again by index, never kept.

#include <QCoreApplication>

namespace score {

inline void yieldToEventLoop()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace score
