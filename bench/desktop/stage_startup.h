// The start-up times ("startup"): the program's window and first full frame, and VMPK's.
#pragma once

#include "desktop.h"

#include <cmath>
#include <vector>

namespace desktop {

struct Start {
    double splash = NAN, mapped = NAN, frame = NAN;   // ms from just before the spawn
};

struct StartupFigures {
    std::vector<Start> ours, theirs;   // the program's and VMPK's counted starts
};

// `runs` interleaved starts of the program and of VMPK, after one of each not counted.
StartupFigures startupTimes(const Desktop &d, int runs);

// Its summary keys.
void startupKeys(Summary &s, const StartupFigures &f);

} // namespace desktop
