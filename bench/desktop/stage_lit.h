// The lit keys ("lit"): the on-screen piano's keys against the sound, a score played by the
// program.
#pragma once

#include "desktop.h"

#include <cmath>
#include <string>
#include <vector>

namespace desktop {

// The lit keys' session: the program on a score, on a server, and the server stopped (SIGSTOP of
// its processes, then SIGCONT) for stallMs during some of the notes.
struct LitPlan {
    const SoundServer *sound = nullptr;
    std::string path, score, soundJson, log;
    std::vector<std::string> env;
    double latencyMs = 0;       // remembered before the start (0: sound.json removed)
    double seconds = 0;         // the piano is read this long at most
    int notes = 0;              // the score's notes: reading ends 1.5 s after the last is lit
    std::vector<int> stallAt;   // the server is stopped stallAfterLitMs after these keys are lit (1: the first)
    double stallMs = 80;        // for this long each time
    std::vector<double> stallMsEach;   // when given, the length of each stop in turn (in place of stallMs)
    // When given, the server is stopped at these times after play was clicked (ms), not after keys
    // light (the stops' lengths as above).
    std::vector<double> stallAtMs;
    double stallAfterLitMs = 50;   // how long after the key lights each stop begins
    std::vector<pid_t> stallPids;   // the server's processes that are stopped
    std::string wavStem;            // where the recording is written (VELKORA_BENCH_HELD_WAV), or none
    // Above 0: the sample clock's spans stop this long before each key after the first lights
    // (in the rest before its note, after the stream went on again).
    double cutBeforeKeysMs = 0;
};

struct LitResult {
    std::vector<double> afterHeard;   // for each note heard, its newly lit key's time less its own
    std::vector<double> perKey;       // for each key lit, less the time of the note heard nearest (NAN: none)
    int stalls = 0;                   // the stops made
    // The moments (CLOCK_MONOTONIC, ns): the reads that showed a key newly lit, the notes heard (on
    // the sample clock), the stops; and the first key's time less that of the note heard nearest to
    // it however far (NAN: no note heard).
    std::vector<long long> litNs, heardNs, stallNs;
    double firstKeyMs = NAN;
    // The latency the program's output came to: the last its log said, and what sound.json
    // held once it had ended (NAN: none).
    double saidMs = NAN, rememberedMs = NAN;
};

// Starts the program on the plan's score, clicks play, and reads the piano's pixels while the
// monitor is recorded (see stage_lit.cpp).
LitResult litAfterHeard(Display *dpy, const LitPlan &plan);

// The stalled score's stops: the server is stopped after these keys light (1: the first).
constexpr int kStallAt[] = {3, 7};
constexpr int kStalledNotes = 12;
// The rests score: notes 1,920 ms apart, the stream standing still between them (at 960 the
// piano's tail keeps it playing).
constexpr int kRestsNotes = 6;

// Writes the lit keys' scores into the private folder and notes their paths in `d`: six notes,
// the stalled score's twelve, and the rests score's six with seven eighth rests after each.
void writeLitScores(Desktop &d);

// The lit keys' plans on a server: the plain score, the stalled one with the server's processes
// `pids` stopped for `stallMs`, and the rests score.
LitPlan litPlan(const Desktop &d, const SoundServer &sound, const std::string &name, double litS);
LitPlan stalledPlan(const Desktop &d, const SoundServer &sound, const std::string &name,
                    const std::vector<pid_t> &pids, double stallMs, double litS);
LitPlan restsPlan(const Desktop &d, const SoundServer &sound, const std::string &name, double litS);

struct LitFigures {
    LitResult smallest, raised, stalled, stalled200;    // PulseAudio
    LitResult pw, pwStalled, pwRests, pwRests1024;      // PipeWire
};

// On PulseAudio (`pulse`, its process stopped for the stalled scores).
void litOnPulseAudio(const Desktop &d, const SoundServer &pulse, double litS, LitFigures &f);
// On PipeWire: the rests score at the graph's own pace, then with its quantum held at 1024 the
// plain score, the stalled one (`stopPids` stopped) and the rests score.
void litOnPipeWire(const Desktop &d, const SoundServer &pw, const std::vector<pid_t> &stopPids, double litS,
                   LitFigures &f);

// The summary keys; the pw_ ones when PipeWire ran.
void litKeys(Summary &s, const LitFigures &f, double litS, bool pipewire);

} // namespace desktop
