// The window's side of the preferences file: gathering the values at closing and applying
// them, in their fixed order, at opening.

#include "app/mw.h"
#include "files/prefs.h"
#include "files/reasons.h"
#include "platform/print/printer_setup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

#include <exception>

namespace {

// The areas a saved position must stay reachable on. With no real screens (a headless or
// offscreen run) there is nothing to check against.
QList<QRect> screenAreas()
{
    const QString platformName = QGuiApplication::platformName();
    if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
        return {};
    QList<QRect> areas;
    for (const QScreen *s : QGuiApplication::screens())
        areas << s->availableGeometry();
    return areas;
}

void openPreferences(MW &w)
{
    prefs::Limits limits;
    limits.screens = screenAreas();
    if (BevelButton *groups = w.BBI2())
        limits.groupMenuRows = groups->ListCount();
    const prefs::ReadResult read = prefs::readFile(w.platform().dataFolder, limits);
    for (const QString &p : read.problems)
        qWarning("preferences: %s (the default is kept)", qPrintable(p));
    const prefs::Values &v = read.values;

    if (v.MWLeft && v.MWTop)
        w.move(*v.MWLeft, *v.MWTop);
    if (v.keyboardFlag)
        w.keyboardFlag = *v.keyboardFlag;
    if (v.Sl0Value && w.SL(0))
        w.SL(0)->setValue(*v.Sl0Value);
    if (v.Sl1Value && w.SL(1))
        w.SL(1)->setValue(*v.Sl1Value);
    // The group first: the instrument index is a row of the group's own list.
    if (v.BBI2MenuValue) {
        w.BBI2Action(*v.BBI2MenuValue);
        int instrument = v.BBI3MenuValue.value_or(0);
        if (BevelButton *instruments = w.BBI3()) {
            const int rows = instruments->ListCount();
            if (rows > 0 && instrument >= rows) {
                qWarning("preferences: BBI3MenuValue %d is beyond the group's %d instruments; "
                         "the first is taken", instrument, rows);
                instrument = 0;
            }
        }
        w.BBI3Action(instrument);
    }
    if (v.backFlag)
        w.backFlag = *v.backFlag;
    if (v.printerSetup) {
        // A set-up of ours must also leave room on its paper; another form is kept as it is
        // (the printer leaves it aside).
        QString why;
        if (printing::inOwnForm(*v.printerSetup) && !printing::pageLayoutOf(*v.printerSetup, &why))
            qWarning("preferences: printerSetupStr: %s (the default is kept)", qPrintable(why));
        else
            PrinterSetupString() = *v.printerSetup;
    }
}

// Writes the preferences; the reason when they could not be written, empty when they were.
QString savePreferences(MW &w)
{
    prefs::Snapshot s;
    const QPoint at = w.FullScreen() ? w.normalGeometry().topLeft() : w.pos();
    s.MWLeft = at.x();
    s.MWTop = at.y();
    s.keyboardFlag = w.keyboardFlag;
    if (Slider *volume = w.SL(0))
        s.Sl0Value = volume->Value();
    if (Slider *tempo = w.SL(1))
        s.Sl1Value = tempo->Value();
    if (BevelButton *groups = w.BBI2())
        s.BBI2MenuValue = groups->MenuValue();
    if (BevelButton *instruments = w.BBI3())
        s.BBI3MenuValue = instruments->MenuValue();
    s.backFlag = w.backFlag;
    s.printerSetup = PrinterSetupString();

    QString error;
    if (!prefs::writeFile(w.platform().dataFolder, s, &error))
        return error.isEmpty() ? filereason::fromErrno(0) : error;
    return QString();
}

} // namespace

void MW::PrefFile(const QString &mode)
{
    // Neither direction may stop the window from opening or closing.
    try {
        if (mode == QLatin1String("open"))
            openPreferences(*this);
        else if (mode == QLatin1String("save")) {
            const QString error = savePreferences(*this);
            if (!error.isEmpty())
                tellFileProblem(QStringLiteral("設定を保存できませんでした。"), error);
        }
    } catch (const std::exception &e) {
        qWarning("preferences (%s): %s", qPrintable(mode), e.what());
    } catch (...) {
        qWarning("preferences (%s) failed", qPrintable(mode));
    }
}
