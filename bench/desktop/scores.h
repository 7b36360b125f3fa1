// The scores the bench writes for the program to open (its one-line score format).
#pragma once

#include <string>

namespace desktop {

// Writes a one-line score of `notes` single eighth notes (C4, E4, G4, over again), each with
// `rests` eighth rests after it (three: 960 ms from note to note), at tempo step 7.
void writeLitScore(const std::string &path, int notes, int rests = 3);

// The score ▶ plays after the output failed: kFailNotes eighth notes, each with three eighth
// rests after it, of pitches D4 up to C#5 by semitones but C5 (none the octave of another, none
// C4 or a harmonic of it but C5, which is left out).
constexpr int kFailNotes = 12;
constexpr int kFailPitches[kFailNotes] = {62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 73, 74};

// The frequency of a key (MIDI number), A4 at 440 Hz.
double pitchHz(int key);

// Writes the score ▶ plays after the failure (see kFailPitches).
void writeFailScore(const std::string &path);

} // namespace desktop
