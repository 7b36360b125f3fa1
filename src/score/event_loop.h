#pragma once
// Long loops over the note cells give the event loop a turn after each step. Whatever runs
// meanwhile may close cells: after a turn, cells are looked up again by index, never kept.

#include "platform/toolkit/toolkit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace score {

inline void yieldToEventLoop()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The turns of a long loop over many cells: the first step gives the event loop a turn, and
// later ones only when a few milliseconds of work have passed since the last. The window
// answers at once, and thousands of cells do not pay for thousands of turns. After a turn
// (turn() true) the loop checks whether a clear or rebuild started meanwhile.
class LoopTurns {
public:
    static constexpr qint64 kEveryMs = 8;
    bool turn()
    {
        if (since_.isValid() && since_.elapsed() < kEveryMs)
            return false;
        yieldToEventLoop();
        since_.start();
        return true;
    }

private:
    QElapsedTimer since_;
};

// Holds back the painting of a widget and its children while a long loop changes many of them,
// and paints it once at the end. The cells are transparent and may overlap: painting after
// each one would repaint every cell below it, a cost that grows with the square of their
// number. Input and timers still run at each turn of the event loop. Nested pauses restore
// the state they found.
class PaintPause {
public:
    explicit PaintPause(QWidget *widget) : widget_(widget)
    {
        if (widget_) {
            wasEnabled_ = widget_->updatesEnabled();
            widget_->setUpdatesEnabled(false);
        }
    }
    ~PaintPause()
    {
        if (widget_ && wasEnabled_)
            resumeUpdates(widget_);
    }
    PaintPause(const PaintPause &) = delete;
    PaintPause &operator=(const PaintPause &) = delete;

    // Lets a widget held back paint again, once, children included. Not
    // setUpdatesEnabled(true): that asks every child for an update of its own, and each of
    // those looks through all the siblings above it, which is again the square of the number
    // of cells. The flags it would clear are cleared here instead.
    static void resumeUpdates(QWidget *widget)
    {
        widget->setAttribute(Qt::WA_ForceUpdatesDisabled, false);
        widget->setAttribute(Qt::WA_UpdatesDisabled, false);
        enableChildren(widget);
        widget->update();
    }

private:
    // Children held back on their own stay so, with theirs.
    static void enableChildren(QWidget *parent)
    {
        for (QObject *o : parent->children()) {
            auto *child = qobject_cast<QWidget *>(o);
            if (!child || child->isWindow() || child->testAttribute(Qt::WA_ForceUpdatesDisabled))
                continue;
            child->setAttribute(Qt::WA_UpdatesDisabled, false);
            enableChildren(child);
        }
    }

    QPointer<QWidget> widget_;
    bool wasEnabled_ = false;
};

// Many cells made at once: the score canvas is taken off the screen, so a cell shown costs no
// trip to the display server (Qt asks it where the pointer is each time a control appears on
// a visible parent), and a picture of the canvas as it was stands in its place meanwhile. At
// the end the canvas comes back with every new cell and only its own area is painted again.
// The event loop still turns meanwhile; the picture takes the clicks on the canvas's area.
// A batch inside another one leaves the canvas to the outer one.
class CellBatch {
public:
    explicit CellBatch(ControlWidget *staff) : staff_(staff)
    {
        if (!staff_ || !staff_->isVisible())
            return;
        cover_ = new QLabel(staff_->parentWidget());
        cover_->setGeometry(staff_->geometry());
        cover_->setPixmap(staff_->grab());
        cover_->show();
        cover_->raise();
        updatesWereEnabled_ = staff_->updatesEnabled();
        staff_->setUpdatesEnabled(false);
        staff_->QWidget::setVisible(false);
    }
    ~CellBatch()
    {
        if (!cover_)
            return;
        if (staff_) {
            staff_->updateShown();   // seen again, unless it was hidden meanwhile
            if (updatesWereEnabled_)
                PaintPause::resumeUpdates(staff_);
        }
        delete cover_;
    }
    CellBatch(const CellBatch &) = delete;
    CellBatch &operator=(const CellBatch &) = delete;

private:
    QPointer<ControlWidget> staff_;
    QPointer<QLabel> cover_;
    bool updatesWereEnabled_ = true;
};

} // namespace score
