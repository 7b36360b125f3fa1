// A stalled server during a pass ("stalls"): the notes' spacing across short stops of the sound
// server.
#pragma once

#include "desktop.h"

#include <cmath>
#include <string>
#include <vector>

namespace desktop {

struct StallFigures {
    bool ran = false;
    double shiftMaxMs = NAN;     // the largest |spacing - written| across and after the stops
    double afterShiftMs = NAN;   // the median offset of the notes after a stop from the grid before it
    double afterMaxAbsMs = NAN;  // the largest |offset| of those notes
    int onBeat = 0, stops = 0;   // the stops after which every note lay within 5 ms of that grid, of all
};

// The program plays the twelve-note score while the server's processes `stopPids` are stopped
// three times between notes, four passes; VELKORA_BENCH_LOAD busy loops run beside them.
StallFigures stallsOnServer(Desktop &d, const SoundServer &sound, const std::vector<pid_t> &stopPids);

// Its summary keys, with the server's prefix.
void stallKeys(Summary &s, const std::string &prefix, const StallFigures &f);

} // namespace desktop
