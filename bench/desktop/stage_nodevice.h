// The program with no sound at all ("nodevice"): does ▶ still play the score on screen?
#pragma once

#include "desktop.h"

#include <cmath>

namespace desktop {

struct NoDeviceFigures {
    bool ran = false;
    int lit = 0, notes = 0;      // keys newly lit in turn during the pass, the score's notes
    double firstLitMs = NAN;     // ▶ to the first key lit
    int viewChanges = 0;         // reads whose score view differed from the one before
};

// The program started with no sound server and no ALSA device on the twelve-note score.
NoDeviceFigures noDevice(Desktop &d);

// Its summary keys.
void noDeviceKeys(Summary &s, const NoDeviceFigures &f);

} // namespace desktop
