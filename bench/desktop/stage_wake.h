// The output's times ("wake"): how long the program's output takes to go on and to open anew,
// from real keys.
#pragma once

#include "stage_frozen.h"

#include <string>
#include <vector>

namespace desktop {

struct WakeFigures {
    std::vector<double> goOnMs, openMs;
    int goOnOther = 0, openOther = 0;   // demands that ended otherwise (gone, unanswered, failed)
};

// `tries` keys once the output stood still, as many once it closed (see stage_wake.cpp), on the
// server of the plan; the times from its log.
WakeFigures wakeTimes(Display *dpy, const FrozenPlan &plan, int tries);

// Their summary keys, with the server's prefix.
void wakeKeys(Summary &s, const std::string &prefix, const WakeFigures &w);

} // namespace desktop
