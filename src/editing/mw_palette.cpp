// The entry palette's page switch and the selections its buttons start with.

#include "app/mw.h"

void MW::ChangeBB_Action(BevelButton *c)
{
    // Not refused while busy: it only shows the other page of the palette.
    const int page = c->Index == 1 ? 1 : 0;
    if (PagePanel *panel = NPP())
        panel->setValue(page);
    if (BevelButton *notes = ChangeBB(0))
        notes->setValue(page == 0);
    if (BevelButton *chords = ChangeBB(1))
        chords->setValue(page == 1);
}

void MW::NBB_Open(BevelButton *c)
{
    Q_UNUSED(c);
    preNBB = 4;
    noteSpace = 32;
}

void MW::VBB_Open(BevelButton *c)
{
    Q_UNUSED(c);
    preVBB = 4;
}

void MW::VBB_Action(BevelButton *c)
{
    // Not refused while busy: it only chooses the velocity of the next entries.
    c->setValue(true);
    if (c->Index != preVBB)
        if (BevelButton *previous = VBB(preVBB))
            previous->setValue(false);
    preVBB = c->Index;
}

void MW::RBN_Open(RadioButton *c)
{
    Q_UNUSED(c);
    tGT = 0.95f;
}
