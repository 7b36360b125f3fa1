// The menu after play ("menu"): a menu opened just after play was clicked, with the server
// stopped and running.
#pragma once

#include "stage_frozen.h"

#include <vector>

namespace desktop {

struct MenuFigures {
    std::vector<double> stoppedMs, runningMs;   // click on the menu to its pop-up mapped
};

// `tries` times each, the server stopped and running (see stage_menu.cpp).
MenuFigures menuAfterPlay(Display *dpy, const FrozenPlan &plan, int tries);

// Its summary keys.
void menuKeys(Summary &s, const MenuFigures &menu);

} // namespace desktop
