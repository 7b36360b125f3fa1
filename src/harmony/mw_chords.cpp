// The current chord and the chord palette: the register buttons, the root and type buttons,
// the chord display, and the four keys the palette sounds.

#include "app/mw.h"
#include "harmony/chords.h"

#include <utility>

void MW::CordChange(int type, int root)
{
    const harmony::ChordKeys keys = harmony::voiceChord(type, root, fP);
    for (int i = 0; i < 8; ++i)
        kN[i] = keys[i];
}

// ---- register buttons RBC(0..2): high, middle, low

void MW::RBC_Open(RadioButton *c)
{
    Q_UNUSED(c);
    fP = 0;
    CordChange(0, 60);
}

void MW::RBC_Action(RadioButton *c)
{
    // Runs for the member that became chosen; the others were cleared by the radio group.
    if (!c->Value())
        return;
    switch (c->Index) {
    case 0: fP = 1; break;
    case 1: fP = 0; break;
    case 2: fP = -1; break;
    default: return;
    }
    CordChange(preCNBB, preNNBB);
}

bool MW::RBC_MouseDown(RadioButton *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return busy();   // a press while busy is consumed: the register stays
}

void MW::RBC_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);   // the register buttons have no hover behaviour
}

void MW::RBC_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);   // the register buttons have no hover behaviour
}

// ---- the palette

namespace {

// The previously chosen button of a row shown released, then the new one pressed.
void showOnlyPressed(BevelButton *previous, BevelButton *chosen)
{
    if (previous)
        previous->setValue(false);
    chosen->setValue(true);
}

} // namespace

void MW::CordOn()
{
    for (int i = 1; i <= 4; ++i) {
        KeyPush(kN[i], 50);
        if (!paletteKeys_.contains(kN[i]))
            paletteKeys_.append(kN[i]);
    }
}

void MW::CordOff()
{
    // Not kN as it is now: a laid progression may have changed it since the chord sounded.
    const QVector<int> sounded = std::exchange(paletteKeys_, {});
    if (sounded.isEmpty())
        return;
    const QSet<int> held = keysPlaybackHolds();
    for (int key : sounded)
        if (!held.contains(key))
            KeyPush(key, 0);
}

void MW::CKBB_Open(BevelButton *c)
{
    Q_UNUSED(c);
    preNNBB = 60;
}

void MW::CKBB_Action(BevelButton *c)
{
    if (busy())
        return;
    const int index = c->Index;
    showOnlyPressed(CKBB(preKNBB), c);
    preKNBB = index;
    preNNBB = harmony::rootKey(index);
    CordChange(preCNBB, preNNBB);
    if (Label *name = CST(0))
        name->setText(harmony::rootName(index));
    if (Label *spelling = CST(3))
        spelling->setText(harmony::spellingEntry(CordString, index));
    CordOn();
}

void MW::CKBB_MouseExit(BevelButton *c)
{
    Q_UNUSED(c);
    CordOff();
}

void MW::CTBB_Open(BevelButton *c)
{
    Q_UNUSED(c);
    CordString = harmony::spellingRow(0);
}

void MW::CTBB_Action(BevelButton *c)
{
    if (busy())
        return;
    const int index = c->Index;
    showOnlyPressed(CTBB(preCNBB), c);
    preCNBB = index;
    CordChange(index, preNNBB);
    CordString = harmony::spellingRow(index);
    if (Label *quality = CST(1))
        quality->setText(harmony::qualityPart(index));
    if (Label *tension = CST(2))
        tension->setText(harmony::tensionPart(index));
    if (Label *spelling = CST(3))
        spelling->setText(harmony::spellingEntry(CordString, preKNBB));
    CordOn();
}

void MW::CTBB_MouseExit(BevelButton *c)
{
    Q_UNUSED(c);
    CordOff();
}
