// A sound server that comes during a pass ("fresh"): the program plays with none, and one starts.
#pragma once

#include "desktop.h"

#include <cmath>

namespace desktop {

struct FreshFigures {
    bool ran = false;
    int notes = 0;                     // the score's notes
    int lit = 0;                       // keys newly lit in turn during the pass
    int heard = 0;                     // the pass's notes heard
    double firstAfterServerMs = NAN;   // the server's start to the first note heard
    double firstAfterSinkMs = NAN;     // the sink's first sound (its monitor's first frame) to it
    double gridOffsetMs = NAN;         // the median offset of the notes heard from the keys' grid
    double gridOffsetMaxAbsMs = NAN;   // the largest |offset|
};

// The program started with no sound server on the twelve-note score, ▶ clicked, and a fresh
// PulseAudio started kFreshServerAfterS after the click.
FreshFigures freshServer(Desktop &d);

// Its summary keys.
void freshKeys(Summary &s, const FreshFigures &f);

} // namespace desktop
