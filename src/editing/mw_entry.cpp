// Entering cells: a double press on the score canvas, a key of the piano in edit mode
// (InScore), and MIDI keys laid out by the accompaniment patterns (InScore1, InScore2).

#include "app/mw.h"
#include "editing/entry.h"
#include "score/event_loop.h"
#include "score/notecv.h"
#include "score/score_pictures.h"
#include "score/staff.h"

#include <QPointer>

void MW::markEdited()
{
    unsavedEdits = true;
}

bool MW::scanOverlap(NoteCV *cell, bool rest)
{
    QPointer<NoteCV> self(cell);
    score::OverlapScan scan(cell->Left(), cell->Top(), cell->Index,
                            rest ? score::OverlapScan::Rest : score::OverlapScan::Note);
    while (!scan.done()) {
        scan.setOwnIndex(self->Index);   // earlier cells closed meanwhile move this one down
        const NoteCV *other = ICV(scan.index());
        scan.visit(other != nullptr, other ? other->Left() : 0, other ? other->Top() : 0);
        if (scan.top() != self->Top())
            self->setTop(scan.top());
        score::yieldToEventLoop();
        if (!self || self->isClosed())
            return false;
    }
    return true;
}

void MW::showNewCell(NoteCV *cell, const score::CellState &s)
{
    cell->setState(s);
    cell->setBackdrop(score::scorePicture(score::cellPictureName(s)));
    cell->setVisibleFlag(true);
    cell->Refresh(true);
    markEdited();
}

// ---- the score canvas

bool MW::MCV_MouseDown(Canvas *c, int x, int y)
{
    if (busy())
        return false;
    if (const KeyState *keys = platform().keys.get())
        if (keys->optionKey() || keys->shiftKey() || keys->controlKey())
            return false;
    preNote[0] = editing::pressLeft(x);
    preNote[1] = editing::pressTop(y);
    noteChangedCheck();
    preCord[0] = x / 144;
    // A contextual click chooses the bar the canvas menu acts on; it never enters a cell.
    if (c && c->IsContextualClick())
        return false;
    // Timed from the press as it was made, not as it was handled: a window that stalls
    // between the two presses of a double click still takes them for one.
    const int now = platform().clock ? platform().clock->Ticks() : 0;
    const PressTime press = PressTime::of(now, c ? c->PressStamp() : 0);
    if (!isDoublePress(dCTPress_, press, 25)) {
        dCTPress_ = press;
        dCT = press.ticks();
        return false;
    }
    const bool rest = preNBB >= 16;
    score::CellState s = editing::canvasPlace(preNote[0], preNote[1], rest);
    NoteCV *cell = NewICV();
    cell->setLeft(s.left);
    cell->setTop(s.top);
    if (!scanOverlap(cell, rest))
        return false;
    s.top = cell->Top();
    editing::canvasFinish(s, preNBB, preVBB, keyN);
    showNewCell(cell, s);
    preNote[0] = s.left + noteSpace;
    preNote[1] = s.top;
    return true;
}

void MW::MCV_MouseDrag(Canvas *c, int x, int y)
{
    // Nothing: a press on the staff only places the insertion point or enters a cell.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::MCV_MouseUp(Canvas *c, int x, int y)
{
    // Nothing: the press did all there is to do.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::MCV_MouseEnter(Canvas *c)
{
    // Nothing: the staff keeps the window's cursor.
    Q_UNUSED(c);
}

// ---- the piano

void MW::InScore(int key, int accidental)
{
    editing::respellAgainstSignature(key, accidental, keyN);
    const bool rest = preNBB >= 16;
    score::CellState s = editing::pianoPlace(key, preNote[0], rest);
    NoteCV *cell = NewICV();
    cell->nline = key;
    cell->setLeft(s.left);
    cell->setTop(s.top);
    if (!scanOverlap(cell, rest))
        return;
    s.top = cell->Top();
    editing::pianoFinish(s, key, accidental, preNBB, preVBB, keyN);
    showNewCell(cell, s);
    preNote[0] = s.left + (rest ? noteSpace : 32);
    preNote[1] = s.top;
}

// ---- MIDI keys

void MW::InScore1(int x, int key, const QString &ve, const QString &dr)
{
    showNewCell(NewICV(), editing::midiKeyCell(x, key, ve, dr, keyN));
}

void MW::InScore2(int x, int key, const QString &ve, const QString &dr)
{
    showNewCell(NewICV(), editing::midiKeyCell2(x, key, ve, dr, keyN, keySF));
}
