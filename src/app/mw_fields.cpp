// The title and composer fields, and the inert canvas at the right edge of the score.

#include "app/mw.h"

// Tracks which text field has the focus in focusEF, starting at 0, and marks the score as changed
// whenever a field's text changes. The RMCV handlers ignore their input.
void MW::EF_Open(TextArea *c)
{
    Q_UNUSED(c);
    focusEF = 0;
}

void MW::EF_GotFocus(TextArea *c)
{
    focusEF = c->Index;
}

void MW::EF_LostFocus(TextArea *c)
{
    c->Refresh(true);
}

void MW::EF_TextChange(TextArea *c)
{
    Q_UNUSED(c);
    // Event_CancelClose reads this flag, so even a change of title alone brings up the save
    // prompt.
    NoteChanged = true;
    markEdited();
}

bool MW::RMCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::RMCV_MouseDrag(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::RMCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(base);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::RMCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    Q_UNUSED(hitItem);
    return false;
}
