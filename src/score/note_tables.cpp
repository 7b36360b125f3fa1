/*
 * Holds the lookup texts that turn keys, digits and staff rows into names and numbers. A value is
 * found only by its place between the commas, so a field added or dropped shifts those after it.
 */
#include "score/note_tables.h"

namespace score::tables {

const char *const kSharpNames =
    "00,-C#,-D,-D#,-E,-F,-F#,-G,-G#,-A,-A#,-B,"
    "C0,C0#,D0,D0#,E0,F0,F0#,G0,G0#,A0,A0#,B0,"
    "C1,C1#,D1,D1#,E1,F1,F1#,G1,G1#,A1,A1#,B1,"
    "C2,C2#,D2,D2#,E2,F2,F2#,G2,G2#,A2,A2#,B2,"
    "C3,C3#,D3,D3#,E3,F3,F3#,G3,G3#,A3,A3#,B3,"
    "C4,C4#,D4,D4#,E4,F4,F4#,G4,G4#,A4,A4#,B4,"
    "C5,C5#,D5,D5#,E5,F5,F5#,G5,G5#,A5,A5#,B5,"
    "C6,C6#,D6,D6#,E6,F6,F6#,G6,G6#,A6,A6#,B6,"
    "C7,C7#,D7,D7#,E7,F7,F7#,G7,G7#,A7,A7#,B7,"
    "C8";

// Runs in step with kSharpNames: key 61 is C4# there and D4b here. The sign comes last, so
// cellFromToken can take the natural key from the first two characters.
const char *const kFlatNames =
    "00,-Db,-D,-Eb,-E,-F,-Gb,-G,-Ab,-A,-Bb,-B,"
    "C0,D0b,D0,E0b,E0,F0,G0b,G0,A0b,A0,B0b,B0,"
    "C1,D1b,D1,E1b,E1,F1,G1b,G1,A1b,A1,B1b,B1,"
    "C2,D2b,D2,E2b,E2,F2,G2b,G2,A2b,A2,B2b,B2,"
    "C3,D3b,D3,E3b,E3,F3,G3b,G3,A3b,A3,B3b,B3,"
    "C4,D4b,D4,E4b,E4,F4,G4b,G4,A4b,A4,B4b,B4,"
    "C5,D5b,D5,E5b,E5,F5,G5b,G5,A5b,A5,B5b,B5,"
    "C6,D6b,D6,E6b,E6,F6,G6b,G6,A6b,A6,B6b,B6,"
    "C7,D7b,D7,E7b,E7,F7,G7b,G7,A7b,A7,B7b,B7,"
    "C8";

const char *const kVelocities = "0,5,10,20,30,40,50,60,70,75,85,90,100,110,120,127";

const char *const kDurationTicks = "1920,1440,960,720,480,420,360,320,240,180,160,120,80,60,40,30";

// Row 144 gives (144 - 57) / 3 = 29, and the 29th field is 60.
const char *const kWhiteKeys =
    "108,107,105,103,101,100,98,96,95,93,91,89,88,86,84,83,81,79,77,76,74,72,71,69,67,65,64,62,"
    "60,59,57,55,53,52,50,48,47,45,43,41,40,38,36,35,33,31,29,28,26,24,23,21";

} // namespace score::tables
