// The borderless frame: moving the window by its body, the double press that minimises it,
// and the three window buttons (close, minimise, full screen).

#include "app/body.h"
#include "app/mw.h"
#include "layout/pictures.h"
#include "platform/window_services.h"

#include <QTimer>

namespace {
// A second press on the body sooner than this many ticks after the first minimises the window.
constexpr int kDoublePressTicks = 25;

struct WindowButton {
    const char *normal;
    const char *hover;
};
constexpr WindowButton kWindowButtons[3] = {
    {"rButton", "rButtonX"},   // close
    {"yButton", "yButtonD"},   // minimise
    {"gButton", "gButtonE"},   // full screen
};
}

bool MW::Event_MouseDown(int x, int y)
{
    preClick[0] = this->x();
    preClick[1] = this->y();
    XX = x;
    YY = y;
    // Timed from the presses as they were made (see PressTime). The first press after start
    // never minimises.
    const quint64 stamp = static_cast<Body *>(body_)->PressStamp();
    if (pressCount_ > 0
        && isDoublePress(tCTPress_, PressTime::of(platform_.clock->Ticks(), stamp), kDoublePressTicks))
        MinimizeMainWindow(this);
    ++pressCount_;
    tCTPress_ = PressTime::of(platform_.clock->Ticks(), stamp);
    tCT = tCTPress_.ticks();
    return true;
}

void MW::Event_MouseDrag(int x, int y)
{
    // Two moves, the horizontal one first; x and y are relative to where the window stands now.
    move(this->x() + (x - XX), this->y());
    move(this->x(), this->y() + (y - YY));
}

void MW::Event_MouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::Event_MouseEnter()
{
    setCursor(Qt::PointingHandCursor);
}

void MW::SystemCV_MouseEnter(Canvas *c)
{
    if (c->Index >= 0 && c->Index <= 2)
        c->setBackdrop(PictureItem::byName(QString::fromLatin1(kWindowButtons[c->Index].hover)));
}

void MW::SystemCV_MouseExit(Canvas *c)
{
    if (c->Index >= 0 && c->Index <= 2)
        c->setBackdrop(PictureItem::byName(QString::fromLatin1(kWindowButtons[c->Index].normal)));
}

bool MW::SystemCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    switch (c->Index) {
    case 0:
        // Quitting closes the window the ordinary way, so the save prompt can still refuse.
        QTimer::singleShot(0, this, [this]() { close(); });
        break;
    case 1:
        MinimizeMainWindow(this);
        break;
    case 2:
        setFullScreen(!FullScreen());
        break;
    default:
        break;
    }
    return true;
}

void MW::SystemCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::SystemCV_MouseDrag(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}
