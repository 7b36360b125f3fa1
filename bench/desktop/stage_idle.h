// The idle cost and the first notes ("idle").
#pragma once

#include "desktop.h"

#include <cmath>
#include <vector>

namespace desktop {

struct IdleFigures {
    bool shown = true;                     // false: the program's window did not show
    double appPct = NAN, serverPct = NAN;  // of one core
    std::vector<double> firsts;            // key to sound handed over, per note
};

// The program started with the tap, left `restS` in play mode, its CPU time and the server's
// over `idleS`; then `notes` keys each after `restS`. Sets d.status when no note sounded.
IdleFigures idleCost(Desktop &d, double restS, double idleS, int notes);

// Its summary keys.
void idleKeys(Summary &s, const IdleFigures &f);

} // namespace desktop
