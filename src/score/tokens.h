#pragma once
// Note names, velocity and duration digits: the text forms of a note cell.
//
// NoteName: letter, octave digit ("C4" = MIDI 60; the octave changes at C) and, for a black
// key, "#" (sharp list) or "b" (flat list); "00" names key 0 and every rest.
// NoteToken: NoteName + velocity digit + duration digit ("C498", "E4b98"; a rest "0008").

#include <QString>

namespace score {

constexpr int kLowestReadKey = 21;    // "A0": the lowest name read back
constexpr int kHighestKey = 108;      // "C8": the highest key with a name

// Key of a name, the window's form: the sharp names "A0" to "C8"; "00" gives 60 (a rest reads
// as middle C); any other text gives 0.
int notePit(const QString &name);
// Key of a name, the cell's form: "A0" to "C8" with each black key under both its names;
// "00" and any other text give 0.
int noteNot(const QString &name);
// Alteration by the last character: "#" +1, "b" -1, else 0.
int noteSf(const QString &name);
// Sign code by the last character: "#" 1, "b" 2, else 0 (never 3, the natural).
int noteSib(const QString &name);

// MIDI velocity of a velocity digit; 0 for a digit with no table entry.
int noteVel(const QString &digit);
// Ticks of a duration digit (480 per quarter note); 0 for a digit with no table entry.
int durationTicks(const QString &digit);
// Length of a duration digit in microseconds at the tempo factor d. The factor is kept in
// single precision, as the window holds it, and widened unchanged: at 0.9 a quarter lasts
// 431999 microseconds, not 432000.
int noteDur(const QString &digit, float d);

// Name of a key 0 to 108 from the sharp or the flat list; the empty text for any other key.
QString noteStr(int key, bool flats);
// The window's form: flat names while the pressed chord-root button is one of those captioned
// "Db", "E", "Gb", "A" and "B" (indexes 2, 6, 9, 13, 16).
QString windowNoteStr(int key, int preKNBB);

// The parts of a token, read from its end: duration digit last, velocity digit before it,
// the name in front.
QString tokenName(const QString &token);
QString tokenVelocity(const QString &token);
QString tokenDuration(const QString &token);

// True for the 16 digits "0" to "9", "A" to "F".
bool isDigitText(const QString &digit);

} // namespace score
