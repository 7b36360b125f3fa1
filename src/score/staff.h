#pragma once
// Staff geometry: rows, grid, limits and the placement rules of note cells.
//
// Window pixels throughout. Bars are 144 px wide from x 120; rows are y = 57 + 3k for the 52
// natural keys, C8 at y 60 down to A0 at y 213, C4 at y 144.

#include <QSet>
#include <QString>

namespace score {

constexpr int kScoreLeft = 120;       // x of the first bar
constexpr int kBarWidth = 144;
constexpr int kTopRow = 60;           // C8
constexpr int kBottomRow = 213;       // A0
constexpr int kDropRightLimit = 960;  // the rightmost x a dropped cell keeps
constexpr int kWrapRow = 171;         // where the overlap scan wraps to from below the staff
constexpr int kCellWidth = 15;
constexpr int kCellHeight = 35;

// Row of a natural key by arithmetic; a black key lands on the row of the natural key below
// it, key 0 on 249 (below the canvas).
int noteLine(int key);
// Row of any key 21 to 108; a black key takes the row of the natural key above it. Every
// other key gives 213, the row of A0.
int notePosition(int key);
// The natural key of a row (WhiteKeyTable field (top - 57) / 3); 0 outside the staff.
int whiteKeyAtRow(int top);
// True for the natural keys (C, D, E, F, G, A, B).
bool isWhiteKey(int key);

// KeySignatureTable: the alteration (+1, -1 or 0) that key signature keyN (0 none, 1-7
// sharps, 8-14 flats) gives the natural key nline.
int keySignatureAlteration(int keyN, int nline);

// NotePictureRule: three bounds b1 < b2 < b3 pick the picture set from a note's row.
struct PictureBounds {
    int b1, b2, b3;
};
constexpr PictureBounds kPlacedBounds{105, 147, 189};   // rebuilt, entered from the piano, moved
constexpr PictureBounds kDropBounds{102, 144, 183};     // a dragged cell dropped, a click on the staff
constexpr PictureBounds kMenuBounds{75, 117, 159};      // the cell menu turning a rest into a note
// True: the u set (position True); false: the n set.
bool upperPictureSet(int top, PictureBounds b);

// Grid snaps: the nearest multiple of 8 in x and of 3 in y, halves away from zero.
int snapLeft(int left);
int snapTop(int top);
// BarLineNudge with an upper limit: below 120 becomes 120; else the two grid columns before
// each of the view's first five bar lines are moved off them; else beyond the limit becomes
// the limit.
int barLineNudge(int left, int upperLimit);
// Below the top row becomes the top row; else below the bottom row becomes the bottom row.
int clampRow(int top);
// RestRows: a rest above 147 stands at 136, any other at 172.
int restRow(int top);
// The rows of the cell menu's "make a rest" item: 106 above 117, else 142.
int menuRestRow(int top);

// The alteration a sign gives: sharp +1, flat -1, natural cancels the key signature; no
// sign keeps the current alteration.
int sfFromSib(int sib, int ks, int currentSf);

// Keeps the sounding key nline + sf + ks of a note within the keys a token can name and be
// read back: A0 to C8 for a note on the staff (0 to 108 for a cell off the staff, nline 0).
// Only sf moves; sib follows so that the sign drawn is the one sounding.
void keepKeyInRange(int nline, int &sf, int &sib, int ks);

// The overlap scan of a dropped or new note: while another cell stands on its place, the note
// moves two rows down, and from below the bottom row it wraps to row 171 (a new rest moves six
// rows down instead and never wraps). The scan looks at the
// cells by index, from 0 in the first pass and from 1 after each move. Once it has come back
// to a row it already tried (every reachable row taken), it ends, and the note keeps the row
// it was dropped on.
class OverlapScan {
public:
    // A note moves 6 px a time and wraps; a new rest moves 18 px a time, with no bound.
    enum Kind { Note, Rest };
    OverlapScan(int left, int top, int ownIndex, Kind kind = Note);
    bool done() const { return done_; }
    int index() const { return index_; }
    int top() const { return top_; }
    // The dropped cell's own index, which falls when cells before it are closed meanwhile.
    void setOwnIndex(int index) { own_ = index; }
    // What stands at index(): exists false ends the scan.
    void visit(bool exists, int left, int top);

private:
    Kind kind_;
    int left_;
    int start_;
    int top_;
    int own_;
    int index_ = 0;
    bool done_ = false;
    QSet<int> tried_;
};

} // namespace score
