// Handlers and methods whose parts of the program are not written yet: each does nothing.
// A part that implements one moves its body into its own folder and deletes it here.

#include "app/mw.h"

#include <QPainter>

// Receives events from the buttons, sliders, timers and play pictures, nearly all of which it
// ignores. The exceptions are PlayCV_MouseDown and PlayCV_MouseUp, which choose by the canvas's
// Index: 1 ends the random performance on the press, and 4 passes press and release to
// midiButtonDown and midiButtonUp.
void MW::RBL_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBL_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBL_Action(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBT_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBT_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::PlayCV_MouseExit(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::PlayCV_MouseEnter(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::PlayCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // Release half of the pair begun in PlayCV_MouseDown; both must test the same index, or a
    // press would go without its release. The null test comes first because Index is read through
    // c.
    if (c && c->Index == 4)
        midiButtonUp();
}

bool MW::PlayCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // The stop picture also ends the random performance.
    if (c && c->Index == 1)
        stopRandomPerformance();
    // Here the answer comes from midiButtonDown itself.
    if (c && c->Index == 4)
        return midiButtonDown();
    // Index 1 also ends up here: after stopping the performance it returns false like the
    // remaining pictures.
    return false;
}

void MW::SL_Open(Slider *c)
{
    Q_UNUSED(c);
}

void MW::SL_ValueChanged(Slider *c)
{
    Q_UNUSED(c);
}

bool MW::SL_MouseDown(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    // False whatever the position, so a press on a slider changes no state here.
    return false;
}

void MW::SL_MouseMove(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::SL_MouseUp(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::BBI0_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI0_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI1_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI1_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI3_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI3_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::Ti2_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::NP_Open(NotePlayer *c)
{
    Q_UNUSED(c);
}

void MW::Ti1_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti3_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti4_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti21_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti41_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::BBI2_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI2_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI0Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::BBI1Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::BBI2Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::BBI3Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::PlayNotes()
{
}

bool MW::Event_KeyDown(const QString &key)
{
    Q_UNUSED(key);
    // The same answer for every key; the text in key is not looked at.
    return false;
}
