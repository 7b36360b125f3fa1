// Key and time signatures from the score head's menus, and moving the notes by staff steps
// (transposing from tonic to tonic, octaves).

#include "app/mw.h"
#include "editing/entry.h"
#include "score/event_loop.h"
#include "score/notecv.h"
#include "score/score_pictures.h"

#include <QPointer>
#include <QScopedValueRollback>

namespace {

// Appends the items of a menu of the score head or the score canvas, in table order.
void appendMenu(MenuItem *base, const QString &menu)
{
    for (const editing::MenuEntry &e : editing::menuEntries(menu))
        base->Append(new MenuItem(e.text));
}

} // namespace

bool MW::KCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;   // only the contextual menu changes the key
}

void MW::KCV_MouseDrag(Canvas *c, int x, int y)
{
    // Nothing: the press is never taken.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::KCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    appendMenu(base, QStringLiteral("key"));
    return true;
}

bool MW::KCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    if (scoreCommandRunning_ || readingScore())
        return true;   // the notes are still moving for the last choice, or being read
    const QScopedValueRollback<bool> running(scoreCommandRunning_, true);
    const int oldTonic = editing::tonicSteps(keyN);
    int steps = 0;
    const editing::MenuEntry *e = hitItem ? editing::menuAction(QStringLiteral("key"), hitItem->Text) : nullptr;
    if (e && e->action == QLatin1String("key")) {
        if (keyN != e->number)
            markEdited();
        keyN = e->number;
        if (Canvas *k = KCV())
            k->setBackdrop(score::scorePicture(e->pictures.value(0)));
        steps = oldTonic - editing::tonicSteps(keyN);
    } else if (e && e->action == QLatin1String("octave")) {
        steps = e->number;
    }
    MoveNotes(steps);
    return true;
}

bool MW::TCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;   // only the contextual menu changes the time
}

void MW::TCV_MouseDrag(Canvas *c, int x, int y)
{
    // Nothing: the press is never taken.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::TCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    appendMenu(base, QStringLiteral("time"));
    return true;
}

bool MW::TCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    const editing::MenuEntry *e = hitItem ? editing::menuAction(QStringLiteral("time"), hitItem->Text) : nullptr;
    if (e && e->action == QLatin1String("time")) {
        if (Canvas *t = TCV())
            t->setBackdrop(score::scorePicture(e->pictures.value(0)));
        if (Canvas *staff = MCV())
            staff->setBackdrop(score::scorePicture(e->pictures.value(1)));
        if (timeN != e->number)
            markEdited();
        timeN = e->number;
    }
    if (Canvas *staff = MCV())
        staff->Refresh(true);
    return true;
}

void MW::MoveNotes(int steps)
{
    if (steps == 0)
        return;
    bool moved = false;
    for (int i = 1;; ++i) {
        NoteCV *cell = ICV(i);
        if (!cell)
            break;
        if (cell->ve != QLatin1String("0")) {
            score::CellState s = cell->state();
            editing::moveNote(s, steps, keyN);
            cell->setState(s);
            cell->setBackdrop(score::scorePicture(score::cellPictureName(s)));
            cell->setVisibleFlag(true);
            cell->Refresh(true);
            moved = true;
        }
        cell = nullptr;   // not kept across the turn of the event loop
        score::yieldToEventLoop();
    }
    if (moved)
        markEdited();
}
