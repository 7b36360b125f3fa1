/*
 * Derives a cell's key, token and picture name from its plain fields, keeping no state of its own.
 */
#include "score/cell_state.h"

#include "score/staff.h"
#include "score/tokens.h"

namespace score {

QString cellNoteStr(const CellState &c, int key)
{
    return noteStr(key, c.sf == -1);
}

void updateNote(CellState &c)
{
    // Comes first because the sum and the name below are built from these fields.
    keepKeyInRange(c.nline, c.sf, c.sib, c.ks);
    c.noteNo = c.nline + c.sf + c.ks;
    c.note = cellNoteStr(c, c.noteNo) + c.ve + c.dr;
}

QString pictureName(QChar set, const QString &digit)
{
    if (!isDigitText(digit))
        return QString();
    return QString(set) + digit;
}

QString cellPictureName(const CellState &c)
{
    if (c.isRest())
        return pictureName(u'r', c.dr);
    return pictureName(c.position ? u'u' : u'n', c.dr);
}

} // namespace score
