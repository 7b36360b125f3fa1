/*
 * Settles a dropped cell in two stages: dropPlace fixes its place, then dropPitch works out the
 * pitch from the resulting row.
 */
#include "score/drop.h"

#include "score/staff.h"

namespace score {

bool dropPlace(CellState &c)
{
    c.left = barLineNudge(snapLeft(c.left), kDropRightLimit);
    c.top = clampRow(snapTop(c.top));
    if (c.isRest()) {
        c.top = restRow(c.top);
        return false;
    }
    return true;
}

void dropPitch(CellState &c, int keyN)
{
    c.position = upperPictureSet(c.top, kDropBounds);
    c.nline = whiteKeyAtRow(c.top);
    c.ks = keySignatureAlteration(keyN, c.nline);
    // Needs the ks just set for the new row.
    c.sf = sfFromSib(c.sib, c.ks, c.sf);
    updateNote(c);
}

} // namespace score
