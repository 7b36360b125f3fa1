// A frozen server ("frozen"): the server stopped while keys are pressed, then let go on; and,
// in the same stage, keys in a frozen server's last second, ▶ after the output failed, and
// quitting while it is stopped (stage_short.cpp).
#pragma once

#include "desktop.h"

#include <X11/keysym.h>

#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace desktop {

// How the program's stream stands when the server stops: standing still (corked, 3 s after a
// short note: its sound died away and 0.3 s of silence passed), playing (a key held down), or
// closed (6 s after a short note: the output closes after 5 s of silence).
enum class StreamAt { Still, Playing, Closed };
constexpr StreamAt kStreamsAt[] = {StreamAt::Still, StreamAt::Playing, StreamAt::Closed};

inline const char *streamAtName(StreamAt at)
{
    return at == StreamAt::Still ? "standing still" : at == StreamAt::Playing ? "playing" : "closed";
}

// Its summary keys' part: frozen_..., frozen_playing_..., frozen_closed_...
inline const char *streamAtKey(StreamAt at)
{
    return at == StreamAt::Still ? "" : at == StreamAt::Playing ? "playing_" : "closed_";
}

// The schedule: a key held kFrozenHoldS (in the playing case held on until kFrozenReleaseS after
// the stop), the server stopped kFrozenStillS, kFrozenPlayingS or kFrozenClosedS after its
// press; kFrozenBurstKeys keys pressed kFrozenBurstGapS apart from kFrozenBurstGapS after the
// stop, each held kFrozenBurstHoldS; the server let go on kFrozenReturnS after the last of them;
// a key at each of kFrozenLaterS after that, held kFrozenHoldS; and play clicked kFrozenPlayS
// after it, listened to for kFrozenPlayListenS.
constexpr double kFrozenHoldS = 0.3, kFrozenStillS = 3.0, kFrozenPlayingS = 1.0, kFrozenClosedS = 6.0,
                 kFrozenReleaseS = 0.25;
constexpr int kFrozenBurstKeys = 6;
constexpr double kFrozenBurstGapS = 0.5, kFrozenBurstHoldS = 0.2, kFrozenReturnS = 3.0;
constexpr double kFrozenLaterS[] = {1, 3, 5, 8, 12, 20};
constexpr int kFrozenLaterKeys = int(std::size(kFrozenLaterS));
constexpr double kFrozenPlayS = 21.5, kFrozenPlayListenS = 3.0;
// A key sounded when the loudest sample of the kFrozenListenMs after its press is at least
// kFrozenHeardShare of one note's (the first key's, before the stop: -12 dB of it), above -40 dBFS,
// and at least twice the loudest of the 50 ms before the press (the sound rose at the key).
constexpr double kFrozenListenMs = 400, kFrozenHeardShare = 0.25, kFrozenRise = 2.0;
// The keys pressed while the server is stopped burst out when it goes on if the loudest sample
// from kFrozenBurstFromMs after the stop (past what the stream held then, 150 ms at most) to the
// first key after the return stands out against one note's.
constexpr double kFrozenBurstFromMs = 200;

struct FrozenPlan {
    const SoundServer *sound = nullptr;
    std::string path, score, soundJson, logs, wavDir;
    std::string failScore;         // the score ▶ plays after the output failed (writeFailScore)
    std::vector<std::string> env;
    std::vector<pid_t> stopPids;   // the server's processes that are stopped together
};

struct FrozenRun {
    bool ran = false;
    double notePeak = NAN;                       // the first key's loudest sample (one note)
    std::array<bool, kFrozenLaterKeys> heard{};   // the keys after the return
    double burstRatio = NAN;                     // the loudest from the stop to the first later key, against one note
    bool playHeard = false;
};

// The frozen server's figures for one way the stream stood, over the runs.
struct FrozenFigures {
    int runs = 0;                 // the runs measured
    int pressed = 0, heard = 0;   // the keys after the return
    int firstHeard = 0, playHeard = 0;
    double burstRatio = NAN;      // the largest
    std::string pattern;          // per run, a digit per key after the return (1 heard, 0 not), '-' between runs
};

// The frozen server's plan on a server: the program on the six-note score, the server's
// processes `pids` stopped (also the menu's and the output's times' plans).
FrozenPlan frozenPlan(const Desktop &d, const SoundServer &sound, const std::vector<pid_t> &pids);

// Starts the program on the plan's score and plays the schedule above with the stream as `at`
// says when the server stops (see stage_frozen.cpp).
FrozenRun frozenRun(Display *dpy, const FrozenPlan &plan, StreamAt at, int run);
void addFrozen(FrozenFigures &f, const FrozenRun &r);

// ---- Keys in a frozen server's last second, ▶ after the output failed, quitting while it is
// stopped (stage_short.cpp), after each run of the frozen server

// Each cycle: a key (E5) held kFrozenHoldS (in the playing case held on into the stop), the
// server stopped as the stream stands (kFrozenStillS, kFrozenPlayingS or kFrozenClosedS after the
// key), for each of kShortStopsS in turn; while it is stopped a short press (kShortPressS) at each
// of kShortBeforeReturnS before the return that falls inside the stop, G4, E4 and C4 in that order
// (the last is C4); the server let go on, E5 again kShortBackS after the return, and the next cycle
// kShortCycleGapS after it. Then two stops in a row (1 s, 0.3 s apart, a key in each), E5 after
// them; then ▶ after the output failed; then Ctrl+Q with the server stopped.
constexpr double kShortStopsS[] = {0.3, 0.6, 1.0, 1.5, 3.0};
constexpr double kShortBeforeReturnS[] = {0.9, 0.5, 0.1};
constexpr KeySym kShortKeys[] = {XK_period, XK_m, XK_b};   // G4, E4, C4
constexpr double kShortPitchHz[] = {392.00, 329.63, 261.63};
constexpr int kShortKeyCount = int(std::size(kShortKeys));
// E5: the cycle's own key and the key after the return; none of its harmonics near the stop's
// keys or the score's notes.
constexpr KeySym kShortOtherKey = XK_i;
constexpr double kShortOtherHz = 659.26;
constexpr double kShortPressS = 0.15, kShortBackS = 1.0, kShortCycleGapS = 1.0;
constexpr double kShortTwiceStopS = 1.0, kShortTwiceGapS = 0.3;
// A key pressed while the server was stopped is heard when the tone of its pitch (Hann window of
// kToneWindowMs, every kToneHopMs, from kShortListenFromMs before the return to the key after it,
// the last window ending at that key's press)
// comes to kFrozenHeardShare of what the same press gave alone at the start; its time is the
// first window's middle that did. None may be heard later than kShortHeardWithinMs after its press,
// none but the last of a stop at all, no two of a stop together (within kShortTogetherMs), and
// nothing from the return to the key after it louder than kShortOneNoteMost of one note (the
// loudest of the presses alone).
constexpr double kToneWindowMs = 150, kToneHopMs = 5, kShortListenFromMs = 50;
constexpr double kShortHeardWithinMs = 400, kShortTogetherMs = 100, kShortOneNoteMost = 1.25;
// ▶ after the output failed: the server stopped as the stream stands, C4 pressed kFailKeyS after
// the stop; once the program's log says the output failed (a move "-> failed"; waited for at most
// kFailWaitS) play is clicked, and the server let go on kFailReturnS after the click; listened to
// for kFailListenS. The score: kFailNotes eighth notes, each with three eighth rests after it, of
// pitches D4 up to C#5 by semitones but C5 (none the octave of another, none C4 or a harmonic of
// it but C5, which is left out).
constexpr double kFailKeyS = 0.3, kFailWaitS = 8.0, kFailReturnS = 1.0, kFailListenS = 16.0;
// Quitting: the server stopped kQuitAfterS after the last of the above, C4 pressed, Ctrl+Q
// kQuitKeyS later; the process waited for kQuitWaitS.
constexpr double kQuitAfterS = 1.0, kQuitKeyS = 0.3, kQuitWaitS = 5.0;

struct ShortStop {
    long long stoppedNs = 0, returnNs = 0, backNs = 0;   // backNs 0: no key after this return
    std::vector<std::pair<int, long long>> keys;        // (index into kShortKeys, press)
};

// One way the stream stood: what the keys of the short stops did, ▶ after the failure, quitting.
struct ShortRun {
    bool ran = false;
    std::string pattern;            // per stop a digit per key (1 heard), '-' between stops
    int keys = 0, heard = 0;        // keys pressed during the stops, heard
    int lastHeard = 0, stops = 0;   // stops whose last key was heard, stops
    int earlierHeard = 0;           // keys heard that were not their stop's last
    int together = 0;               // stops with two keys heard together
    double lateMaxMs = NAN;         // the largest press-to-heard of a heard key
    double loudestRatio = NAN;      // the loudest from a return to the key after it, against one note
    int back = 0, backs = 0;        // keys after the returns heard
    int twiceBack = 0;              // after two stops in a row, the key heard (0/1)
    int failNotes = 0;              // ▶ after the failure: the score's notes heard
    bool failInOrder = false;       // their pitches in the score's order
    int failStopKeyHeard = 0;       // the stop's key heard
    double failSaidMs = NAN;        // stop to the log's "-> failed" (NAN: never said)
    double failSpacingMs = NAN;     // the largest difference of a note's distance from the last from the median
    double quitMs = NAN;            // Ctrl+Q to the process gone, the server stopped (NAN: not within kQuitWaitS)
};

ShortRun shortStopsRun(Display *dpy, const FrozenPlan &plan, StreamAt at, int run);

// The figures of the short stops for one way the stream stood, over the runs.
struct ShortFigures {
    int runs = 0;
    ShortRun sum;          // counts summed, largest kept
    int failInOrder = 0;
    double quitMaxMs = NAN;
    std::vector<double> failSaidMs;   // the runs whose log said it
};

void addShort(ShortFigures &f, const ShortRun &r);

// The stage on one server: `frozenRuns` runs of each way the stream stands, each followed by the
// short stops; sets d.status when a run did not run.
struct FrozenServerFigures {
    std::array<FrozenFigures, 3> stood;      // per way the stream stood (kStreamsAt)
    std::array<ShortFigures, 3> shortStood;  // the same, the short stops
};
FrozenServerFigures frozenOnServer(Desktop &d, const SoundServer &sound, const std::vector<pid_t> &stopPids,
                                   int frozenRuns);

// Their summary keys, with the server's prefix: the frozen server's, and the short stops'.
void frozenKeys(Summary &s, const std::string &prefix, const std::array<FrozenFigures, 3> &stood);
void shortKeys(Summary &s, const std::string &prefix, const std::array<ShortFigures, 3> &shortStood);

} // namespace desktop
