// The Scale menu: the chosen scale becomes the score (one octave up and down from C4) and the
// current scale that the scale composition draws from.

#include "app/mw.h"
#include "harmony/scales.h"

bool MW::_Scales_Action(int index)
{
    if (busy())
        return false;
    const harmony::ScaleEntry *scale = harmony::scaleAt(index);
    MenuItem *chosen = Scales(index);
    if (!scale || !chosen)
        return false;
    if (PagePanel *p = NPP())
        p->setValue(0);
    if (MenuItem *previous = Scales(mIndex[0]))
        previous->Checked = false;
    chosen->Checked = true;
    mIndex[0] = index;
    syncMenuBar();
    scaleSt = scale->rangeText;
    composing_ = true;
    ChangeTarvo(scale->octaveText);
    composing_ = false;
    if (TextArea *t = EF(0))
        t->setText(chosen->Text + QStringLiteral("スケール"));
    return false;
}
