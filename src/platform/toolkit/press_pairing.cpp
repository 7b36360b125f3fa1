#include "platform/toolkit/press_pairing.h"

#include <QMouseEvent>
#include <QWidget>

namespace toolkit_detail {

PressPairing::PressPairing(QWidget *widget) : widget_(widget) {}

PressPairing::Event PressPairing::from(const QMouseEvent *e)
{
    Event ev;
    ev.type = e->type();
    ev.pos = e->position().toPoint();
    ev.globalPos = e->globalPosition().toPoint();
    ev.button = e->button();
    ev.buttons = e->buttons();
    ev.modifiers = e->modifiers();
    ev.timestamp = e->timestamp();
    return ev;
}

void PressPairing::mousePress(const QMouseEvent *e) { take(from(e)); }
void PressPairing::mouseMove(const QMouseEvent *e) { take(from(e)); }
void PressPairing::mouseRelease(const QMouseEvent *e) { take(from(e)); }

void PressPairing::take(const Event &e)
{
    if (busy_) {
        // One of the control's steps is running: the event waits its turn. Of moves in a
        // row only the last counts.
        if (e.type == QEvent::MouseMove && !waiting_.isEmpty() && waiting_.last().type == QEvent::MouseMove)
            waiting_.last() = e;
        else
            waiting_.append(e);
        return;
    }
    switch (e.type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        takePress(e);
        break;
    case QEvent::MouseMove:
        takeMove(e);
        break;
    case QEvent::MouseButtonRelease:
        takeRelease(e);
        break;
    default:
        break;
    }
}

bool PressPairing::run(const std::function<void()> &step)
{
    QPointer<QWidget> alive = widget_;
    busy_ = true;
    step();
    if (!alive)
        return false;
    busy_ = false;
    return true;
}

void PressPairing::takePress(const Event &e)
{
    if (claimed_) {
        // Another button while the claimed one is held belongs to that press and is ignored.
        if (e.button != claimedButton_ && (e.buttons & claimedButton_))
            return;
        // The claimed button is up again, so its release went elsewhere (a dialog or a menu
        // that was open meanwhile took it): the earlier press ends here, before the new one.
        claimed_ = false;
        Event end;
        end.type = QEvent::MouseButtonRelease;
        end.pos = lastPos_;
        end.globalPos = lastGlobalPos_;
        end.button = claimedButton_;
        end.modifiers = e.modifiers;
        claimedButton_ = Qt::NoButton;
        if (release && !run([&] { release(end); }))
            return;
    }
    bool claims = false;
    if (!run([&] { claims = press && press(e); }))
        return;
    if (claims) {
        claimed_ = true;
        claimedButton_ = e.button;
        lastPos_ = e.pos;
        lastGlobalPos_ = e.globalPos;
    }
    drain();
}

void PressPairing::takeMove(const Event &e)
{
    if (!claimed_)
        return;
    lastPos_ = e.pos;
    lastGlobalPos_ = e.globalPos;
    if (move && !run([&] { move(e); }))
        return;
    drain();
}

void PressPairing::takeRelease(const Event &e)
{
    // Only the release of the claimed button ends the press, and only once every button is up.
    if (!claimed_ || e.button != claimedButton_)
        return;
    claimed_ = false;
    claimedButton_ = Qt::NoButton;
    if (release && !run([&] { release(e); }))
        return;
    drain();
}

void PressPairing::drain()
{
    while (!busy_ && !waiting_.isEmpty()) {
        Event e = waiting_.takeFirst();
        e.delayed = true;
        if (widget_)
            e.pos = widget_->mapFromGlobal(e.globalPos);
        QPointer<QWidget> alive = widget_;
        take(e);
        if (!alive)
            return;
    }
}

} // namespace toolkit_detail
