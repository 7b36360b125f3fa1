// Scrolling the score by whole bars: the cells, the insertion point and the current bar move
// with the view; the staff sheet follows the time signature.

#include "app/mw.h"
#include "score/score_pictures.h"

#include <QPainter>

void MW::MSB_ValueChanged(ScrollBar *c)
{
    const int v = (c->Value() / 144) * 144;
    if (c->Value() != v)
        c->setValue(v);   // may run this handler again inside: that run makes the shift
    const int d = oldSBValue[0] - v;
    if (Canvas *score = MCV())
        if (d != 0)
            score->Scroll(d, 0);
    preNote[0] += d;
    // The current bar and the bar remembered by bar copy keep naming the same bars of the
    // score, so a paste after a scroll pastes the bar that was copied.
    preCord[0] += d / 144;
    preCord[1] += d / 144;
    oldSBValue[0] = v;
    if (Canvas *score = MCV())
        score->Refresh(true);
}

void MW::MSB_MouseEnter(ScrollBar *c)
{
    if (busy())
        c->setEnabledFlag(false);
}

void MW::MSB_MouseExit(ScrollBar *c)
{
    c->setEnabledFlag(true);
}

bool MW::MSB_MouseDown(ScrollBar *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;   // the scroll bar handles its own press
}

void MW::MSB_Open(ScrollBar *c)
{
    // Nothing: the design values set the range and steps.
    Q_UNUSED(c);
}

void MW::MCV_Paint(Canvas *c, QPainter &g, const QVector<QRect> &areas)
{
    Q_UNUSED(c);
    Q_UNUSED(areas);
    const Picture sheet = score::scorePicture(timeN == 1 || timeN == 2 ? QStringLiteral("Sheet2")
                                                                       : QStringLiteral("Sheet1"));
    const int from = MSB() ? MSB()->Value() : 0;
    if (!sheet.isNull())
        g.drawImage(QRect(0, 0, 870, 188), sheet, QRect(from, 0, 870, 188));
}
