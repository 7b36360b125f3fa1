#pragma once
// Key events as X delivers them: the Qt key, the native (XKB) key code and the time the key was
// made, stamped by a window-system clock that runs with the steady one (ms, a 32-bit count),
// whenever the window gets round to it. A key held down comes back as a release and a press of
// one time, which Qt marks as a repeat only when it has read both at once.

#include "platform/input/input_time.h"

#include <QApplication>
#include <QKeyEvent>

// The stamp of an event made at `steadyNs` (now, unless told).
inline quint64 keyStamp(long long steadyNs = input_time::steadyNowNs())
{
    return quint64(steadyNs / input_time::kMsNs) & 0xffffffffu;
}

inline void sendStampedKey(QObject *to, QEvent::Type type, int qtKey, quint32 xkb, quint64 stamp,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    QKeyEvent event(type, qtKey, modifiers, xkb, 0, 0, QString(), autoRepeat);
    event.setTimestamp(stamp);
    QApplication::sendEvent(to, &event);
}
