// Play and edit modes, and the refusal of mode changes while busy.

#include "app/mw.h"

void MW::RBT_Action(RadioButton *c)
{
    if (c->Index == 0) {
        // Play mode: the computer keyboard is a piano; the text fields are locked.
        if (Timer *t = Ti0()) {
            t->setMode(2);
            t->wake();   // one run at once: keys let go while editing are released
        }
        for (ControlWidget *w : {static_cast<ControlWidget *>(EF(0)), static_cast<ControlWidget *>(EF(1)),
                                 static_cast<ControlWidget *>(EFC())})
            if (w)
                w->setEnabled(false);
    } else if (c->Index == 1) {
        if (Timer *t = Ti0())
            t->setMode(0);
        // The keyboard piano no longer hears the keys: what it holds would sound on unseen.
        releaseKeyboardPiano();
        for (ControlWidget *w : {static_cast<ControlWidget *>(EF(0)), static_cast<ControlWidget *>(EF(1)),
                                 static_cast<ControlWidget *>(EFC())})
            if (w)
                w->setEnabled(true);
    }
}

bool MW::RBT_MouseDown(RadioButton *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return busy();
}

bool MW::RBL_MouseDown(RadioButton *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return busy();
}

void MW::RBL_Action(RadioButton *c)
{
    // The transport reads the live/manual choice when playback starts; choosing does nothing.
    Q_UNUSED(c);
}

void MW::RBL_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);   // no hover effect
}

void MW::RBL_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);   // no hover effect
}

void MW::RBT_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);   // no hover effect
}

void MW::RBT_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);   // no hover effect
}
