// The click track ("clicks"): what the program's stream costs another program's sound.
#pragma once

#include "desktop.h"

#include <cmath>
#include <string>

namespace desktop {

struct ClickFigures {
    bool ran = false;
    double starts = NAN;          // the program's stream opened or went on
    double cutsAtStarts = NAN;    // of those, how many cut the track
    double lostAtStarts = NAN;    // the frames they cut, in all
    double cutsOther = NAN;       // cuts at no start of a stream (the program's nor VMPK's)
    double vmpkCuts = NAN;        // cuts at VMPK's start, its notes or its end
    double gains = NAN;           // intervals the server made longer (silence mixed in)
};

// The track's length: longer than the phase takes on a slow machine.
constexpr double kClickTrackS = 150;

// Writes the click track (see stage_clicks.cpp) as a 16-bit stereo WAV file.
void writeClickTrack(const std::string &path, double seconds);

// The click track on one server beside the program, then VMPK; sets d.status when it did not run.
ClickFigures clicksOnServer(Desktop &d, const SoundServer &sound, const std::string &clickWav);

// Its summary keys, with the server's prefix.
void clickKeys(Summary &s, const std::string &prefix, const ClickFigures &c);

} // namespace desktop
