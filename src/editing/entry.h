#pragma once
// The rules of score editing, without widgets: the palette's values, where a new cell goes and
// how it is written (from the score canvas, the piano and MIDI keys), the overlap scan, moving
// notes by staff steps, the menus of the score head and the score canvas, and the bar
// arithmetic of the bar commands. Tables come from the files in tables/.

#include "score/cell_state.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace editing {

// ---- the entry palette

// The duration digit "0".."F" of a number 0..15 (upper case).
QString hexDigit(int d);
// The velocity digit of velocity button i (0..8).
QString paletteVelocityDigit(int i);
// How far the insertion point moves on after a cell of note-value button i (0..31).
int noteSpaceFor(int noteButton);
// The gate factor of articulation button i (0..2).
float gateFor(int articulationButton);

// ---- a cell from a press on the score canvas (press at canvas pixels x, y)

// The insertion point of a press: the nearest 8-px column and 3-px row in window pixels.
int pressLeft(int x);
int pressTop(int y);
// The place of a new cell before its overlap scan: bar-line nudge, rest rows, staff limits.
score::CellState canvasPlace(int left, int top, bool rest);
// The fields of the cell after its scan: picture set, pitch from the row under the key
// signature, digits and token.
void canvasFinish(score::CellState &c, int noteButton, int velocityButton, int keyN);

// ---- a cell from the piano: key a white key, accidental 0 none, 1 sharp, 2 flat

// A flat on a white key that a sharp key signature sharpens (or a sharp on one that a flat
// signature flattens) would be written as a key other than the one sounded: such a key is
// spelled from its other white neighbour instead, so the cell sounds what was heard.
void respellAgainstSignature(int &key, int &accidental, int keyN);
score::CellState pianoPlace(int key, int left, bool rest);
void pianoFinish(score::CellState &c, int key, int accidental, int noteButton, int velocityButton, int keyN);

// ---- a cell from a MIDI key (the accompaniment patterns)

// Keys above the highest row of the staff (C8, 108) come down by octaves.
int keyOnStaff(int key);
// InScore1: the key spelled under the key signature; noteNo always equals the key.
score::CellState midiKeyCell(int x, int key, const QString &ve, const QString &dr, int keyN);
// InScore2: black keys spelled by the chord's preference (+1 sharps, -1 flats); no sign drawn.
score::CellState midiKeyCell2(int x, int key, const QString &ve, const QString &dr, int keyN, int keySF);

// ---- moving notes by staff steps (positive: down the staff)

// The new row: moved by 3 px a step, brought back onto the staff by octaves.
int movedRow(int top, int steps);
// A note moved to a new row: picture set, natural key, key-signature alteration, pitch, token.
void moveNote(score::CellState &c, int steps, int keyN);
// Diatonic steps of a key signature's tonic above C; 0 outside 0..14.
int tonicSteps(int keyN);

// ---- menus

struct MenuEntry {
    QString text;
    QString action;    // "title", "separator", "key", "octave", "time", "bar"
    int number = 0;    // key, steps, time or bar command number
    QStringList pictures;
};
// The items of a menu: "key", "time" or "score".
const QVector<MenuEntry> &menuEntries(const QString &menu);
// The entry whose text is the chosen item's, or nullptr (a title, or no such text).
const MenuEntry *menuAction(const QString &menu, const QString &text);

// ---- bars of the view

// Bar b holds the cells with 120 + 144 b <= left < 264 + 144 b.
bool inBar(int left, int bar);
// Doubling: the bars by which the copy of the whole score is shifted, given its rightmost left.
int doublingShift(int rightmost);

} // namespace editing
