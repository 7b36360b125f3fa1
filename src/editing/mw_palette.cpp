// The entry palette's page switch and the selections its buttons start with.

#include "app/mw.h"
#include "editing/entry.h"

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

void MW::NBB_Action(BevelButton *c)
{
    if (busy())
        return;
    if (BevelButton *previous = NBB(preNBB))
        previous->setValue(false);
    c->setValue(true);
    preNBB = c->Index;
    noteSpace = editing::noteSpaceFor(preNBB);
}

void MW::RBN_Action(RadioButton *c)
{
    tGT = editing::gateFor(c->Index);
}

bool MW::RBN_MouseDown(RadioButton *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return busy();   // the articulation does not change under a running score
}

bool MW::RBN_MouseUp(RadioButton *c, int x, int y)
{
    // Nothing: the press decided.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::RBN_MouseEnter(RadioButton *c)
{
    // Nothing: the articulation buttons have no hover look.
    Q_UNUSED(c);
}

void MW::RBN_MouseExit(RadioButton *c)
{
    // Nothing: the articulation buttons have no hover look.
    Q_UNUSED(c);
}
