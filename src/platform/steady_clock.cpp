#include "platform/steady_clock.h"

SteadyClock::SteadyClock()
{
    elapsed_.start();
}

int SteadyClock::Ticks() const
{
    // Wraps like the 32-bit tick counter it stands for (after about 414 days).
    return int(quint32(elapsed_.nsecsElapsed() * 60 / 1000000000));
}

double SteadyClock::Microseconds() const
{
    return double(elapsed_.nsecsElapsed()) / 1000.0;
}
