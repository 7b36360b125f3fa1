// Sinks slow by nature ("slowsinks"): pipe sinks whose FIFO, read at the clock's pace, is their delay.
#pragma once

#include "desktop.h"

#include <cmath>
#include <vector>

namespace desktop {

struct SlowSinkFigures {
    int fifoKiB = 0;
    double sinkMs = NAN;                 // the FIFO's delay, as read (its size over the clock's pace)
    double missingPct = NAN;             // from the click to the last note, what the FIFO did not hold
    int keys = 0;                        // presses made
    std::vector<double> keyAfterPressMs; // each key heard: its onset less its press
    int notes = 0;                       // the score's notes
    int heard = 0;                       // the pass's notes heard
    int lit = 0;                         // keys newly lit in turn
    std::vector<double> litAfterHeardMs; // each key lit, less the note heard nearest it
    double beatMaxMs = NAN;              // the largest |onset spacing - the score's|
    bool notice = false;                 // the window showed 音を出せません
    int dead = 0;                        // the log's streams found dead
    bool ran = false;
};

// The program on PulseAudios whose only sink is module-pipe-sink writing to a FIFO of each size,
// read at the clock's pace: four presses of C4, then ▶ of the twelve-note score.
std::vector<SlowSinkFigures> slowSinks(Desktop &d, const std::vector<int> &fifoKiB);

// Their summary keys.
void slowSinkKeys(Summary &s, const std::vector<SlowSinkFigures> &f);

} // namespace desktop
