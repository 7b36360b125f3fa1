// A sound server that takes the program's stream and never plays it ("pipesink").
#pragma once

#include "desktop.h"

#include <cmath>

namespace desktop {

struct PipeSinkFigures {
    bool ran = false;
    bool neverPlays = false;     // the bench's own check: paplay of 1 s had not ended after 4 s
    int notes = 0, lit = 0;      // the score's notes, keys newly lit in turn during the pass
    double firstLitMs = NAN;     // ▶ to the first key lit
    bool notice = false;         // the window showed 音を出せません
    double noticeMs = NAN;       // ▶ to the first read that showed it
    int warned = 0;              // the log's "has not played the output" warnings
    int streams = -1;            // the program's streams the server listed during the pass (-1: not listed)
    int opened = 0;              // the program's log's "output N open" during the pass
};

// The program on the twelve-note score, on a PulseAudio whose only sink writes to a FIFO that
// nobody reads.
PipeSinkFigures pipeSink(Desktop &d);

// Starts a PulseAudio (its runtime folder in `env`) whose only sink is module-pipe-sink
// ("pipe", 32-bit float stereo at 48 kHz) writing to `fifo`; its pid (-1: not spawned).
pid_t startPipeSinkServer(const std::vector<std::string> &env, const std::string &fifo, const std::string &logPath);

// The notice 音を出せません in the score view: its pink's pixels in `p` where `before` had none; it
// shows with more than kNoticeShown of them.
long noticePixels(const Pixels &p, const Pixels &before);
constexpr long kNoticeShown = 40;

// Its summary keys.
void pipeSinkKeys(Summary &s, const PipeSinkFigures &f);

} // namespace desktop
