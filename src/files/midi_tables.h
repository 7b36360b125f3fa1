#pragma once
// The MIDI export's fixed texts and tables, held as the hexadecimal or comma-separated text
// they are written in and read field by field.

namespace midi::tables {

// "MThd", length 6, format 0, one track, 480 ticks per quarter note, "MTrk".
extern const char *const kFileHeader;
// The track's opening events up to the text event, as hexadecimal pairs.
extern const char *const kOpening;
// Delta 0 and the program-change status of channel 1; the program byte follows.
extern const char *const kProgramChange;
extern const char *const kEndOfTrack;
extern const char *const kNoteOn;

// The velocity of each velocity digit 0 to F as two hexadecimal digits.
extern const char *const kVelocityHex;
// Ticks (480 per quarter note) of each duration digit 0 to F.
extern const char *const kDurationTicks;

// The single-note conversion's own tables: the delta time of each duration digit, already in
// variable-length form, and "name=key" pairs of the note names it knows.
extern const char *const kConvertDurations;
extern const char *const kConvertKeys;

} // namespace midi::tables
