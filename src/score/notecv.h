#pragma once
// NoteCV: the note cell, one per note or rest of the score, a 15 x 35 canvas on the score
// canvas MCV. Its x is its place in time, its y its staff row.
//
// The cell handles its own key, paint, open, mouse and contextual-menu events; its pointer
// enter and exit go to the window (ICV_MouseEnter, ICV_MouseExit) through the hooks the
// control array gives it.

#include "platform/input/press_time.h"
#include "platform/toolkit/toolkit.h"
#include "score/cell_state.h"

class NoteCV : public Canvas {
    Q_OBJECT
public:
    explicit NoteCV(QWidget *parent = nullptr, bool visible = true);

    int mX = 0;
    int mY = 0;
    QString dr;          // duration digit
    QString ve;          // velocity digit, "0" for a rest
    int doubleCT = 0;
    int sib = 0;         // sign drawn: 0 none, 1 sharp, 2 flat, 3 natural
    QString note;        // its NoteToken
    int noteNo = 0;      // sounding MIDI key
    int sf = 0;          // +1, -1 or 0
    bool position = false;
    int nline = 0;       // MIDI key of the row's natural note
    int ks = 0;          // key-signature alteration
    int oldNoteNo = 0;

    // Removes the cell from the score: later cells move down one index at once. The cell is
    // hidden and deleted when the event loop next turns.
    void Close();
    bool isClosed() const { return closed_; }

    // Draws the ledger lines of a note on window row `top` into a cell whose top left corner
    // is at `at`: those on the cell's rows from firstRow up to endRow (see score/ledger.h).
    static void paintLedgerLines(QPainter &g, QPoint at, int top, int firstRow, int endRow);

    // The cell's own events.
    void Open() override;
    void Paint(QPainter &g, const QVector<QRect> &areas) override;
    bool KeyDown(const QString &key) override;
    bool MouseDown(int x, int y) override;
    void MouseDrag(int x, int y) override;
    void MouseUp(int x, int y) override;
    bool ConstructContextualMenu(MenuItem *base, int x, int y) override;
    bool ContextualMenuAction(MenuItem *hitItem) override;

    // The cell's own conversions.
    int NoteVel(const QString &digit) const;
    QString NoteStr(int key) const;       // flat names when the cell carries a flat
    int NoteNot(const QString &name) const;
    // The n or u picture of a duration digit; for a text that is not a digit, no picture, and
    // position becomes false (n) or true (u).
    Picture nNotePicture(const QString &digit);
    Picture uNotePicture(const QString &digit);

    // The fields and place as plain values, and back (mX, mY, doubleCT and oldNoteNo are
    // not part of them).
    score::CellState state() const;
    void setState(const score::CellState &s);

    // noteNo and note worked out from the pitch fields, as every paint does.
    void updateNote();

private:
    bool closed_ = false;
    bool pressedOnce_ = false;   // an accepted press happened: only then can a press be double
    PressTime doubleCTPress_;    // the accepted press that doubleCT holds, with its stamp
    bool dropping_ = false;      // the drop's overlap scan is running
};
