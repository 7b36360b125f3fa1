// Hover sound: a note sounds on the score player while the pointer is over its cell.

#include "app/mw.h"
#include "score/notecv.h"

void MW::ICV_MouseEnter(NoteCV *c)
{
    if (!c || c->isClosed())
        return;
    // The velocity digit is read from the cell found again by its index.
    const NoteCV *found = ICV(c->Index);
    if (!found || found->ve == QLatin1String("0"))
        return;
    KeyPush(c->noteNo, NoteVel(found->ve));
    c->oldNoteNo = c->noteNo;
}

void MW::ICV_MouseExit(NoteCV *c)
{
    if (!c)
        return;
    KeyPush(c->oldNoteNo, 0);
}
