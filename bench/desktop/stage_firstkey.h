// A key after the program's first stream closed ("firstkey"): is it heard, and when?
#pragma once

#include "desktop.h"

#include <vector>

namespace desktop {

struct FirstKeyFigures {
    int runs = 0;                      // runs in which the first stream closed and the key was pressed
    std::vector<double> afterPressMs;  // for each key heard, its press to its onset
};

constexpr int kFirstKeyRuns = 10;

// `runs` times, the program started afresh on PulseAudio (`pulse`): another program's short
// sound, the monitor recorded, the program's first stream closed, then a key (see
// stage_firstkey.cpp).
FirstKeyFigures firstKeys(Desktop &d, const SoundServer &pulse, int runs);

// Its summary keys.
void firstKeyKeys(Summary &s, const FirstKeyFigures &f);

} // namespace desktop
