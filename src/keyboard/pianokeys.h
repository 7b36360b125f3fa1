#pragma once
// The rules of the pianos, without widgets: where each key of the on-screen piano is drawn and
// with which pictures, which key a press on the piano hits, and the keys of the computer
// keyboard that play the second piano. The tables are read from the files in tables/.

#include <QString>
#include <QVector>

#include <optional>

namespace keyboard {

// One key as the on-screen piano draws it: its x from the canvas's left edge (every picture
// is drawn from the top edge) and the names of its picture at rest and lit.
struct KeyLook {
    int x = 0;
    QString normal;
    QString lit;
    bool operator==(const KeyLook &) const = default;
};

constexpr int kPianoLow = 36;    // C2, the leftmost key of the on-screen piano
constexpr int kPianoHigh = 96;   // C7, its rightmost
constexpr int kShiftedLow = 41;  // F2..C6: the keys of the 44-key piano drawn 100 px further left
constexpr int kShiftedHigh = 84;
constexpr int kShiftedOffset = 100;

// The key of the 61-key piano (36..96); none outside it.
std::optional<KeyLook> pianoKey(int note);
// The key of the 44-key piano (41..84), laid out from x 0; none outside it. Its top C6 is an
// ordinary C.
std::optional<KeyLook> pianoKeyH(int note);

// A press on the on-screen piano at canvas pixels (x, y).
struct PianoHit {
    enum Kind {
        NoColumn,    // between keys or off the keyboard: note 0
        EmptySlot,   // the upper band where no black key lies: nothing happens
        Hit,
    };
    Kind kind = NoColumn;
    int note = 0;       // the key sounded
    int scoreKey = 0;   // the white key the entry writes (the black key's neighbour)
    int accidental = 0; // 0 none, 1 sharp, 2 flat
    bool operator==(const PianoHit &) const = default;
};
PianoHit pianoHit(int x, int y);

// One key of the computer-keyboard piano.
struct KeyboardKey {
    int code = -1;             // a Mac virtual key code, or -1 when layoutPosition names it
    int layoutPosition = -1;   // 0..4: the code is the layout's code at that position
    int note = 0;
    int flagSlot = 0;          // the element of the key-state flags it owns
};
// The 45 keys in the order they are tried.
const QVector<KeyboardKey> &keyboardPianoMap();
// The code a key is tested with, given the layout's five codes.
int keyCode(const KeyboardKey &k, const QVector<int> &layoutCodes);

} // namespace keyboard
