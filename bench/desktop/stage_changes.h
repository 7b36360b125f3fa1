// Instrument changes under a held note ("changes"): the two instrument menus of the window
// changed while a key is held and others are played.
#pragma once

#include "desktop.h"

#include <cmath>

namespace desktop {

struct ChangeFigures {
    bool ran = false;
    double dropouts = NAN, earlyDropouts = NAN;   // in the held note's sound: later, and right after the start
};

// On PulseAudio (`pulse`): one session, the changes right after its window showed, then later.
ChangeFigures instrumentChanges(Desktop &d, const SoundServer &pulse);

// Its summary keys.
void changeKeys(Summary &s, const ChangeFigures &f);

} // namespace desktop
