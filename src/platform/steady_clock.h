#pragma once
// The machine's steady clock, counted from the moment the clock is made (the program's start).

#include "platform/platform.h"

#include <QElapsedTimer>

class SteadyClock : public Clock {
public:
    SteadyClock();
    int Ticks() const override;            // 60 per second
    double Microseconds() const override;

private:
    QElapsedTimer elapsed_;
};
