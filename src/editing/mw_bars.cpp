// Bar commands: cut, copy, paste, clear and insert a bar, double the score, delete all notes,
// from the score canvas's contextual menu and from the Edit menu.

#include "app/mw.h"
#include "editing/entry.h"
#include "score/event_loop.h"
#include "score/notecv.h"

#include <QScopedValueRollback>

namespace {

// The furthest score place a cell can be entered at and scrolled to: the last scroll
// position plus the rightmost place of a note in the view.
constexpr int kLastReachablePlace = 9504 + 968;
// Bar insert moves no cell that lies beyond this score place.
constexpr int kInsertLimit = 10224;

} // namespace

bool MW::MCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    for (const editing::MenuEntry &e : editing::menuEntries(QStringLiteral("score")))
        base->Append(new MenuItem(e.text));
    return true;
}

bool MW::MCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    const editing::MenuEntry *e = hitItem ? editing::menuAction(QStringLiteral("score"), hitItem->Text) : nullptr;
    if (!e || e->action != QLatin1String("bar"))
        return true;
    // Refused while busy, as the same commands of the menu bar are: a playback under way
    // holds the cells it sounds and marks, and the current bar may be another than the one
    // the pointer is on.
    const bool fileCommand = e->number == 7 || e->number == 8;
    const bool refused = fileCommand ? (noteReading || randomP || playflag || repeatflag) : busy();
    if (!refused)
        runBarCommand(e->number, false);
    return true;
}

bool MW::_EditBar_Action(int index)
{
    if (!busy())
        runBarCommand(index, true);
    return false;
}

void MW::runBarCommand(int number, bool fromEditMenu)
{
    if (scoreCommandRunning_ || readingScore())
        return;
    const QScopedValueRollback<bool> running(scoreCommandRunning_, true);
    switch (number) {
    case 0: BarDelete(); break;
    case 1: preCord[1] = preCord[0]; break;
    case 2: BarCopy(); break;
    case 3: BarClear(); break;
    case 4: BarAdd(); break;
    case 5: BarDouble(); break;
    case 6:
        if (fromEditMenu) {
            NoteDeleteDialog2();
        } else if (NoteChanged || unsavedEdits) {
            NoteDeleteDialog();
        } else {
            const bool hadCells = ICV(1) != nullptr;
            ClearNotes();
            if (hadCells)
                markEdited();
        }
        break;
    case 7: OpenFile(); break;
    case 8: SaveFile(); break;
    default: break;
    }
}

bool MW::clearBar(int bar)
{
    bool closed = false;
    for (int i = 1; NoteCV *cell = ICV(i);) {
        if (editing::inBar(cell->Left(), bar)) {
            cell->Close();   // the later cells move down: the same index is looked at again
            closed = true;
        } else {
            ++i;
        }
        cell = nullptr;
        score::yieldToEventLoop();
    }
    if (closed)
        markEdited();
    return closed;
}

void MW::BarClear()
{
    clearBar(preCord[0]);
}

void MW::BarDelete()
{
    const int bar = preCord[0];
    clearBar(bar);
    const int right = 264 + 144 * bar;
    bool moved = false;
    for (int i = 1; NoteCV *cell = ICV(i); ++i) {
        if (cell->Left() >= right) {
            cell->setLeft(cell->Left() - 144);
            moved = true;
        }
        cell = nullptr;
        score::yieldToEventLoop();
    }
    if (moved)
        markEdited();
}

void MW::BarCopy()
{
    const int to = preCord[0];
    const int from = preCord[1];
    const int offset = 144 * (to - from);
    const score::CellBatch batch(MCV());
    clearBar(to);
    for (int i = 1; NoteCV *cell = ICV(i); ++i) {
        if (editing::inBar(cell->Left(), from)) {
            const score::CellState s = cell->state();
            CopyNote(s.left + offset, s.top, s.position, s.noteNo, s.nline, s.sf, s.sib, s.ks, s.ve, s.dr, s.note);
        }
        cell = nullptr;
        score::yieldToEventLoop();
    }
}

void MW::BarAdd()
{
    const int start = 120 + 144 * preCord[0];
    const int scroll = MSB() ? MSB()->Value() : 0;
    bool moved = false;
    for (int i = 0; NoteCV *cell = ICV(i); ++i) {
        // Measured in score places, so no cell is pushed beyond where the view can reach.
        if (cell->Left() + scroll > kInsertLimit)
            break;
        if (cell->Left() >= start) {
            cell->setLeft(cell->Left() + 144);
            moved = moved || i > 0;
        }
        cell = nullptr;
        score::yieldToEventLoop();
    }
    if (moved)
        markEdited();
}

void MW::BarDouble()
{
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    int rightmost = 0;
    int count = 0;
    for (int i = 1; NoteCV *cell = ICV(i); ++i) {
        rightmost = std::max(rightmost, cell->Left());
        count = i;
        cell = nullptr;
        score::yieldToEventLoop();
    }
    const int bars = editing::doublingShift(rightmost);
    // The copy must stay where the view can reach it.
    if (bars > 36 || rightmost + 144 * bars > kLastReachablePlace)
        return;
    const score::CellBatch batch(MCV());
    for (int i = 1; i <= count; ++i) {
        const NoteCV *cell = ICV(i);
        if (!cell)
            break;   // cells went meanwhile
        const score::CellState s = cell->state();
        cell = nullptr;
        CopyNote(s.left + 144 * bars, s.top, s.position, s.noteNo, s.nline, s.sf, s.sib, s.ks, s.ve, s.dr, s.note);
        score::yieldToEventLoop();
    }
}

void MW::CopyNote(int x, int y, bool position, int noteNo, int nline, int sf, int sib, int ks, const QString &ve,
                  const QString &dr, const QString &note)
{
    score::CellState s;
    s.left = x;
    s.top = y;
    s.position = position;
    s.noteNo = noteNo;
    s.nline = nline;
    s.sf = sf;
    s.sib = sib;
    s.ks = ks;
    s.ve = ve;
    s.dr = dr;
    s.note = note;
    showNewCell(NewICV(), s);
}

bool MW::_EditNote_Action()
{
    if (busy())
        return false;
    while (NoteCV *cell = ICV(1)) {
        cell->Close();
        score::yieldToEventLoop();
    }
    for (int i = 0; i < 24; ++i) {
        NoteCV *cell = NewICV();
        cell->setLeft(80 + 32 * i + 16 * (i / 4));
        cell->setVisibleFlag(true);
        score::yieldToEventLoop();
    }
    markEdited();
    return false;
}
