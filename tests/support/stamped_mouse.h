#pragma once
// Mouse events as the window system delivers them: each carries the time it was made (ms),
// whenever the window gets round to it. A stamp of 0 is an event made by code, with no time.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void sendStamped(QWidget *on, QEvent::Type type, QPoint at, quint64 stamp,
                        Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), QPointF(on->mapToGlobal(at)), button, held, Qt::NoModifier);
    e.setTimestamp(stamp);
    QApplication::sendEvent(on, &e);
}

// A click whose press was made at `stamp` and its release a few ms later (0: no time at all).
inline void clickStamped(QWidget *on, QPoint at, quint64 stamp, Qt::MouseButton button = Qt::LeftButton)
{
    sendStamped(on, QEvent::MouseButtonPress, at, stamp, button);
    sendStamped(on, QEvent::MouseButtonRelease, at, stamp ? stamp + 20 : 0, button);
}
