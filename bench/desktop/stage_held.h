// The held notes ("held"): what the sound server plays of held keys, the program's and VMPK's.
#pragma once

#include "desktop.h"
#include "recording.h"

#include <cmath>
#include <string>
#include <utility>

namespace desktop {

// Exact silence (every channel's sample exactly zero) at least this long, with sound on both
// sides, is a dropout: the server found the stream empty and mixed silence in.
constexpr double kDropoutMinMs = 1.0;

// One note (or the sine's segment of a run) and what its recording showed.
struct HeldNote {
    int run = 0, index = 0;   // index 0: after the rest; 1 and 2: the output is open
    const char *key = "";
    long long pressNs = 0, releaseNs = 0, endNs = 0;   // endNs: the end of the gap after it
    int streamsBefore = -1;                            // the server's playback streams before the press
    // Measured from the recording:
    double latencyMs = NAN;            // the press to its first loud sample, on the sample clock
    double receiptMs = NAN;            // the press to the receipt of the chunk with that sample
    double oneAnchorMs = NAN;          // the same sample by the recording's least anchor throughout
    double handedMs = NAN;             // the press to the tap's start of sound (the program only)
    double beforeDb = -INFINITY;       // the loudest sample of the 50 ms recorded before the press
    double spanMs = 0;                 // from the first to the last non-zero sample of the note
    int dropouts = 0, heldDropouts = 0;   // heldDropouts: those that began before the release was heard
    int shorter = 0;                      // stretches of exact silence too short to count (2 frames to 1 ms)
    double dropoutMs = 0, longestMs = 0;
};

// Measures a note from the recording: its first loud sample, its span, its dropouts.
void measureHeld(const Recording &rec, HeldNote &note);

struct HeldFigures {
    bool ran = false;
    double dropouts = NAN, dropoutMs = NAN, longestMs = NAN;   // over all notes of all runs
    double openMs = NAN, restMs = NAN;                          // medians of the notes' latencies
    double openReceiptMs = NAN, restReceiptMs = NAN;            // the same by the chunks' receipts
    double perMin = NAN;                                        // dropouts per minute of the notes' sound
    bool allSounded = false;
    // The program's: the sine played beside its notes, and the latency its output settled on.
    double sineDropouts = NAN, sinePerMin = NAN, sineLatencyMs = NAN;
    double settledMs = NAN, notesBefore = NAN;
    // On PipeWire: the graph's quantum with a key held, and 3 s after its release, once the
    // recorders are closed; with a key held while they run; and with the recorders alone,
    // before the program starts (the program's session only).
    double quantumSounding = NAN, quantumSilent = NAN, quantumRecording = NAN, quantumRecordersAlone = NAN;
};

// The held notes on one server: the program's, then VMPK's (where it is installed), each
// started fresh, `runs` runs each; `sineWav` plays beside the program's. Sets d.status when a
// session did not run or a note made no sound.
std::pair<HeldFigures, HeldFigures> heldOnServer(Desktop &d, const SoundServer &sound, int server, int runs,
                                                 const std::string &sineWav);

// Their summary keys, with the server's prefix; the quanta on PipeWire.
void heldKeys(Summary &s, const std::string &prefix, const std::pair<HeldFigures, HeldFigures> &held, bool pipewire,
              double defaultQuantumPw);

} // namespace desktop
