#pragma once
// The fields of one note cell as plain values, so that the rules that fill and change a cell
// can be worked out (and tested) without a widget.

#include <QString>

namespace score {

struct CellState {
    int left = 0;          // window pixels: the place in time
    int top = 0;           // window pixels: the staff row
    QString dr;            // duration digit
    QString ve;            // velocity digit, "0" for a rest
    int sib = 0;           // sign drawn: 0 none, 1 sharp, 2 flat, 3 natural
    QString note;          // NoteToken
    int noteNo = 0;        // sounding key
    int sf = 0;            // alteration by the cell's own sign
    bool position = false; // picture set: true u, false n
    int nline = 0;         // natural key of the row
    int ks = 0;            // alteration by the key signature

    bool isRest() const { return ve == QLatin1String("0"); }
};

// The cell's own name of a key: flat names when it carries a flat of its own.
QString cellNoteStr(const CellState &c, int key);

// noteNo = nline + sf + ks (kept within the keys a token can name) and note = the name of
// noteNo + ve + dr: what every paint and every drop of a note re-establishes.
void updateNote(CellState &c);

// Picture item names: the set's letter ("n", "u", "r") and the duration digit; the empty
// text (no picture) for a text that is not one of the 16 digits.
QString pictureName(QChar set, const QString &digit);
// The picture a cell shows: r for a rest, else u or n by its position.
QString cellPictureName(const CellState &c);

} // namespace score
