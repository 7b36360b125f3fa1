// The main window's look: the body styles, the body-style button and the broken-glass mask.

#include "app/mw.h"
#include "harmony/random_source.h"
#include "layout/pictures.h"
#include "menus/bodystyles.h"
#include "menus/glass.h"
#include "menus/prefwindow.h"

#include <QColor>
#include <QComboBox>
#include <QPainter>

void MW::SetBodyStyle(int n)
{
    setBackdrop(PictureItem::byName(bodystyles::pictureName(n)));
    Label *caption = ST(26);
    if (caption)
        caption->setTextColor(QColor(0, 255, 255));
    backFlag = n;
    // A preferences window made for this call applies the layout and the style once more and
    // names the style; it is closed again before the call returns.
    const bool wasOpen = ExistingPrefWindow() != nullptr;
    PrefWindow *prefs = PrefWindowInstance(this);
    QComboBox *styles = prefs->backPM();
    if (caption) {
        // A style without a row in the pop-up shows the last style's picture, so its name.
        const bool hasRow = styles && styles->currentIndex() >= 0;
        caption->setText(hasRow ? styles->currentText() : bodystyles::name(n));
    }
    if (!wasOpen)
        PrefWindowInstance(this)->Close();
}

bool MW::BCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (c) {
        c->setBackdrop(PictureItem::byName(QStringLiteral("PianoIcon1")));
        c->repaint();
    }
    backFlag = bodystyles::nextStyle(backFlag);
    SetBodyStyle(backFlag);
    return true;
}

void MW::BCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (c)
        c->setBackdrop(PictureItem::byName(QStringLiteral("PianoIcon2")));
}

void MW::BCV_MouseEnter(Canvas *c)
{
    if (c)
        c->setBackdrop(PictureItem::byName(QStringLiteral("PianoIcon2")));
}

void MW::BCV_MouseExit(Canvas *c)
{
    if (c)
        c->setBackdrop(PictureItem::byName(QStringLiteral("PianoIcon0")));
}

void MW::GlassBrake(int x, int y)
{
    // Without a picture there is no mask to draw into.
    if (canvasMasc.isNull())
        return;
    // The mask: black (opaque) where nothing has been drawn yet.
    if (canvasMascMask.size() != canvasMasc.size()) {
        canvasMascMask = QImage(canvasMasc.size(), QImage::Format_RGB32);
        canvasMascMask.fill(Qt::black);
    }
    harmony::RandomSource &random = globalRandom();
    {
        QPainter g(&canvasMascMask);
        const QColor crack(0, 255, 0);
        g.setPen(crack);   // the outline too, so that the thin spikes show
        g.setBrush(crack);
        for (int pass = 0; pass < 2; ++pass)
            g.drawPolygon(glass::crackCorners(x, y, [&random] { return random.real(); }));
    }
    glassMaskColor = QColor(0, 200, 0);
    // The mask sets the picture's transparency: black opaque, white clear, greys between.
    canvasMasc = canvasMasc.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < canvasMasc.height(); ++row) {
        auto *pixels = reinterpret_cast<QRgb *>(canvasMasc.scanLine(row));
        const auto *mask = reinterpret_cast<const QRgb *>(canvasMascMask.constScanLine(row));
        for (int col = 0; col < canvasMasc.width(); ++col)
            pixels[col] = qRgba(qRed(pixels[col]), qGreen(pixels[col]), qBlue(pixels[col]), 255 - qGray(mask[col]));
    }
}
