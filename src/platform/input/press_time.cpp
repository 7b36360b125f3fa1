/*
 * Reduces stamps and tick counts to one unit, 60ths of a second, so that a double press is judged
 * by a single signed gap.
 */
#include "platform/input/press_time.h"

namespace {
constexpr qint64 kTicksPerSecond = 60;

int ticksOfMs(qint64 ms)
{
    // Multiplied in 64 bits, then cut toward zero: 70 ms gives 4200 / 1000 = 4 ticks.
    return int(ms * kTicksPerSecond / 1000);
}
}

PressTime PressTime::of(int handledTicks, quint64 eventStamp)
{
    PressTime t;
    t.handledTicks = handledTicks;
    // X's stamps are 32 bits wide; Qt hands them on unchanged in its 64-bit field.
    if (eventStamp != 0)
        t.stampMs = quint32(eventStamp);
    return t;
}

int PressTime::ticks() const
{
    return stampMs ? ticksOfMs(*stampMs) : handledTicks;
}

int ticksBetween(const PressTime &earlier, const PressTime &later)
{
    // Unsigned subtraction carries over the wrap: 4294967290 to 10 is 16 ms.
    if (earlier.stampMs && later.stampMs)
        return ticksOfMs(qint32(quint32(*later.stampMs - *earlier.stampMs)));
    return later.handledTicks - earlier.handledTicks;
}

bool isDoublePress(const PressTime &earlier, const PressTime &later, int limitTicks)
{
    const int gap = ticksBetween(earlier, later);
    return gap >= 0 && gap < limitTicks;
}
