#pragma once
// Chords: the 17 roots, the 29 chord types, the voicing of a chord into the eight keys of the
// current chord, and the names and spellings the chord display shows.

#include <QString>

#include <array>

namespace harmony {

constexpr int kChordTypes = 29;
constexpr int kChordRoots = 17;

using ChordKeys = std::array<int, 8>;

// The eight keys kN(0..7) of chord `type` on MIDI key `root` in register fP (octaves):
// root + the type's offset + 12 fP. A type outside 0..28 has all offsets 0.
ChordKeys voiceChord(int type, int root, int fP);

// The caption of chord-type button `type` ("M", "m", ..., "7(-13)"); empty outside 0..28.
QString typeCaption(int type);

// Root index 0..16: its name ("C", "C#", "Db", ...) and its MIDI key (57..68); the name is
// empty and the key 60 outside 0..16.
QString rootName(int index);
int rootKey(int index);
// The index of a root name compared without regard to the case of A-Z; -1 when none.
int rootIndex(const QString &name);

// The two parts of a chord's displayed name after the root: the quality ("m7") and the raised
// tension ("(-5)"); empty for the major type and outside 0..28.
QString qualityPart(int type);
QString tensionPart(int type);

// The spelling row of a type: 17 comma-separated entries, one per root (what CordString holds).
QString spellingRow(int type);
// Entry `rootIndex` of a spelling row ("G Bb D F").
QString spellingEntry(const QString &row, int rootIndex);

// Latin letters A-Z folded to lower case; every other character is left as it is.
QString foldLatin(const QString &s);

} // namespace harmony
