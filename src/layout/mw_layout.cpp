// The window's control creation: seven steps, each one creation table (layout/tables).

#include "app/mw.h"
#include "layout/creation.h"

#include <QDebug>

namespace {

void createStep(MW *mw, int step)
{
    const QStringList problems = layout::runCreationStep(mw, step);
    for (const QString &p : problems)
        qWarning().noquote() << "control creation:" << p;
}

}  // namespace

void MW::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
    _CreateControls2();
    _CreateControls3();
    _CreateControls4();
    _CreateControls5();
    _CreateControls6();
}

void MW::_CreateControls0() { createStep(this, 0); }
void MW::_CreateControls1() { createStep(this, 1); }
void MW::_CreateControls2() { createStep(this, 2); }
void MW::_CreateControls3()
{
    createStep(this, 3);
    // The chord-progression caption is black on the dark entry panel: it is drawn on a plate
    // of its own, seen with the chord page only.
    if (Label *caption = ST(16))
        caption->Nameplate = true;
}
void MW::_CreateControls4() { createStep(this, 4); }
void MW::_CreateControls5() { createStep(this, 5); }
void MW::_CreateControls6()
{
    createStep(this, 6);
    // The stage caption lies on the display DCanvas(1). Its text keeps to the display's glass,
    // a little in from the bezel, so that a long hall's name is set smaller rather than run
    // into the bezel at either end.
    Label *stage = ST(26);
    const Canvas *display = DCanvas(1);
    if (stage && display) {
        constexpr int kBezel = 3;   // the display picture's rim, up to where its glass begins
        constexpr int kClear = 2;   // between the glass's edge and the text
        const QRect glass = display->geometry().adjusted(kBezel, kBezel, -kBezel, -kBezel);
        const QRect box = stage->geometry();
        const QRect text = glass.adjusted(kClear, 0, -kClear, 0) & box;
        if (!text.isEmpty())
            stage->TextMargins = QMargins(text.left() - box.left(), text.top() - box.top(),
                                          box.right() - text.right(), box.bottom() - text.bottom());
    }
}
