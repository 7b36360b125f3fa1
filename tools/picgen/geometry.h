#pragma once
// The geometry the pictures must fit: the staff rows of the score canvas, where a note cell's
// head sits, the piano's key layout. All staff values are window pixels unless a name says
// otherwise.

#include <array>

namespace geo {

// Staff rows: 3 pixels per diatonic step, C4 on row 144; a note cell's Top is its row.
constexpr int kRowC4 = 144;
constexpr int kStep = 3;

// A note cell is 15 x 35. Its head is centred on pixel row 17 of the cell, so a cell on row
// y shows its head on pixel row y + 17 of the window. That puts the top treble line (F5,
// row 114) on pixel row 131 and the bottom bass line (G2, row 174) on 191, exactly the span
// of the time-signature canvas (top 131, 61 high); the sign pictures drawn at (0, 6) centre
// on the head too. Coordinates below are pixel edges: row 17 is the band 17.0 to 18.0.
constexpr int kCellW = 15;
constexpr int kCellH = 35;
constexpr int kHeadRow = 17;
constexpr double kHeadY = kHeadRow + 0.5;
constexpr double kHeadX = 7.75;     // centre of the head; the sign stands left of it

// Diatonic step from C4 (C4 = 0, D4 = 1, B3 = -1).
constexpr int rowOfStep(int step) { return kRowC4 - kStep * step; }
constexpr double headYOfStep(int step) { return rowOfStep(step) + kHeadY; }
// The window pixel row of a staff line (or ledger line) on that step.
constexpr int lineRowOfStep(int step) { return rowOfStep(step) + kHeadRow; }

// The staff lines by diatonic step: treble E4 G4 B4 D5 F5, bass G2 B2 D3 F3 A3.
constexpr std::array<int, 5> kTrebleLines = {2, 4, 6, 8, 10};
constexpr std::array<int, 5> kBassLines = {-10, -8, -6, -4, -2};
// Ledger-line steps outside the staves (C4 between them; up to C8, down to B0).
constexpr std::array<int, 9> kLedgerAbove = {12, 14, 16, 18, 20, 22, 24, 26, 28};
constexpr int kLedgerMiddle = 0;
constexpr std::array<int, 6> kLedgerBelow = {-12, -14, -16, -18, -20, -22};

// Rests stand on rows 136 (upper staff) and 172 (lower staff); each staff's middle line
// then lies on pixel row 7 of the cell.
constexpr int kRestUpperRow = 136;
constexpr double kRestMiddleY = 7.5;

// Score canvas MCV: window 120, 60; bars 144 wide from its left edge. The staff sheet must
// cover the scroll range (0 to 9504) plus the 870 columns drawn.
constexpr int kScoreLeft = 120;
constexpr int kScoreTop = 60;
constexpr int kBar = 144;
constexpr int kSheetMinWidth = 9504 + 870;

// Piano: 36 white keys 33 apart from x 1, black keys at fixed offsets in each octave of 231.
constexpr int kWhiteKeyPitch = 33;
constexpr int kWhiteKeyW = 32;
constexpr int kWhiteKeyH = 188;
constexpr int kBlackKeyW = 24;
constexpr int kBlackKeyH = 120;     // the black-key band of the piano is y 0 to 120
constexpr int kPianoW = 1190;
constexpr int kPianoH = 190;
constexpr std::array<int, 5> kBlackOffsets = {20, 60, 119, 156, 192};   // C# D# F# G# A#
constexpr int kOctave = 231;

}  // namespace geo
