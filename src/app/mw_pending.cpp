// Handlers and methods whose parts of the program are not written yet: each does nothing.
// A part that implements one moves its body into its own folder and deletes it here.

#include "app/mw.h"

#include <QPainter>

void MW::ScreenTimer_Action(Timer *c)
{
    Q_UNUSED(c);
}

bool MW::BCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::BCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::BCV_MouseEnter(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::BCV_MouseExit(Canvas *c)
{
    Q_UNUSED(c);
}

bool MW::_EditSelectAll_Action()
{
    return false;
}

bool MW::_prefarance_Action()
{
    return false;
}

bool MW::_help_Action()
{
    return false;
}

bool MW::_about_Action()
{
    return false;
}

void MW::Event_EnableMenuItems()
{
}

