// The output standing still in rests ("rests"): the rests score, and what the program's log said
// of its output between the notes.
#pragma once

#include "desktop.h"

#include <cmath>
#include <string>

namespace desktop {

struct RestFigures {
    bool ran = false;
    int stood = 0, rests = 0;   // the rests between notes heard in which the output stood still, of all
    double gridMaxAbsMs = NAN;  // the largest |offset| of a note from its pass's grid
    double gridLastMs = NAN;    // the median offset of the passes' last notes
};

// The program plays the rests score on `sound` with its output's debug lines on, three passes,
// beside VELKORA_BENCH_LOAD busy loops.
RestFigures restsOnServer(Desktop &d, const SoundServer &sound);

// Its summary keys, with the server's prefix.
void restKeys(Summary &s, const std::string &prefix, const RestFigures &f);

} // namespace desktop
