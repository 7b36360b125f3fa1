#pragma once
// The score's tables, each held as the comma-separated text it is written in and read field
// by field (see fields.h).

namespace score::tables {

// NoteNameTable: the NoteName of keys 0 to 108, field k + 1 naming key k.
extern const char *const kSharpNames;
extern const char *const kFlatNames;

// VelocityTable: MIDI velocity of velocity digits 0 to F.
extern const char *const kVelocities;

// DurationTickTable: ticks (480 per quarter note) of duration digits 0 to F.
extern const char *const kDurationTicks;

// WhiteKeyTable: the 52 natural keys from the top staff row (C8, y 60) down to A0 (y 213).
extern const char *const kWhiteKeys;

} // namespace score::tables
