/*
 * Writes each score as one line of equal cells whose first field grows by 32, then a closing run
 * of fields that starts with a semicolon. Both writers put a note in the first cell of each group
 * and fill the others with rests, which keep pitch 60 and carry 0 where a note has 9. The
 * frequency function shares no state with them.
 */
#include "scores.h"

#include <array>
#include <cmath>
#include <fstream>

namespace desktop {

void writeLitScore(const std::string &path, int notes, int rests)
{
    std::ofstream line(path);
    const int cells = rests + 1;
    for (int i = 0; i < cells * notes; ++i) {
        const bool note = i % cells == 0;
        // With three rests, i = 0, 4, 8 give 60, 64, 67, and i = 12 is 60 again.
        const int pitch = note ? std::array{60, 64, 67}[size_t(i / cells % 3)] : 60;
        const char *name = pitch == 60 ? "C4" : pitch == 64 ? "E4" : "G4";
        line << 128 + 32 * i << ",144,0," << pitch << ',' << pitch << ",0,0,0," << (note ? '9' : '0') << ",8,"
             << name << (note ? '9' : '0') << "8 ";
    }
    line << ";lit;bench;0;0;7;0;0;\n";
}

double pitchHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

void writeFailScore(const std::string &path)
{
    static const char *const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const int steps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    std::ofstream line(path);
    for (int i = 0; i < 4 * kFailNotes; ++i) {
        const bool note = i % 4 == 0;
        const int pitch = note ? kFailPitches[i / 4] : 60;
        const int octave = pitch / 12 - 1, inOctave = pitch % 12;
        // A one-letter name has its terminating null at index 1, so this read stays in bounds.
        const bool sharp = names[inOctave][1] == '#';
        const std::string name =
            note ? std::string(1, names[inOctave][0]) + std::to_string(octave) + (sharp ? "#" : "") : "00";
        // Three units per white key, upwards from 144 at C4: key 73 is octave 5, step 0, so 144 -
        // 21 = 123.
        const int row = note ? 144 - 3 * ((octave - 4) * 7 + steps[inOctave]) : 144;
        // A black key is written on its white key's row (nline), raised by the sharp (sf).
        line << 128 + 32 * i << ',' << row << ",0," << pitch << ',' << pitch - (sharp ? 1 : 0) << ','
             << (sharp ? 1 : 0) << ',' << (sharp ? 1 : 0) << ",0," << (note ? '9' : '0') << ",8," << name << (note ? '9' : '0') << "8 ";
    }
    line << ";after failure;bench;0;0;7;0;0;\n";
}

} // namespace desktop
