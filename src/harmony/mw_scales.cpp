// The Scale menu: the chosen scale becomes the score (one octave up and down from C4) and the
// current scale that the scale composition draws from.

#include "app/mw.h"
#include "harmony/flag_mark.h"
#include "harmony/scales.h"

bool MW::_Scales_Action(int index)
{
    if (busy())
        return false;
    const harmony::ScaleEntry *scale = harmony::scaleAt(index);
    MenuItem *chosen = Scales(index);
    if (!scale || !chosen)
        return false;
    // Asked before the score, the title, the check mark or the current scale changes.
    if (!mayReplaceScore(QStringLiteral("スケールを読み込む前に、変更した楽譜を保存しますか？")))
        return false;
    harmony::FlagMark mark(composing_);
    showNotePage();
    if (MenuItem *previous = Scales(mIndex[0]))
        previous->Checked = false;
    chosen->Checked = true;
    mIndex[0] = index;
    syncMenuBar();
    scaleSt = scale->rangeText;
    ChangeTarvo(scale->octaveText);
    if (TextArea *t = EF(0))
        t->setText(chosen->Text + QStringLiteral("スケール"));
    return false;
}
