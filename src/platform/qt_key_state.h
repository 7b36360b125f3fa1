#pragma once
// Key state from the application's own key events: a filter on the application object sees
// every key press and release of every window of the program, whatever control has the
// focus, and keeps which physical keys are down. Keys typed into other programs are never
// seen; when the program loses the keyboard, or a dialog opens over one of its windows, every
// key counts as up. A key pressed while a dialog, a menu or a pop-up is open, or together
// with Control (a shortcut), is not counted as held, nor are the presses it repeats until it
// is released. A change is told while its event's time (input_time.h) is the time of the input
// being handled.

#include "platform/platform.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <bitset>
#include <optional>

class QKeyEvent;

class QtKeyState : public QObject, public KeyState {
    Q_OBJECT
public:
    // Installs itself on the application object (which must exist).
    explicit QtKeyState(QObject *parent = nullptr);
    ~QtKeyState() override;

    bool isKeyDown(int macKeyCode) const override;
    bool optionKey() const override;
    bool shiftKey() const override;
    bool controlKey() const override;

    // The Mac virtual key code of the key an event stands for; kNoMacKey if none.
    static int macKeyCode(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True for a key press that belongs to a dialog, a menu or a shortcut.
    static bool typedElsewhere(const QKeyEvent &key);
    // Tells the change, with the time of the event that made it (steady clock, ns; none: now).
    void setKey(int macKeyCode, bool down, std::optional<long long> atNs = std::nullopt);
    void releaseAll();

    static constexpr int kCodes = 128;
    std::bitset<kCodes> down_;
    // Keys pressed into a dialog, a menu or a shortcut, and when each last came up (kHeld:
    // not since). A press at the time of that release is the key's repeat, not a new press.
    static constexpr quint64 kHeld = ~quint64(0);
    std::bitset<kCodes> taken_;
    std::array<quint64, kCodes> takenUpAt_{};
    // While a menu or pop-up is open, Qt often misses that X's release and press of a held key
    // are its repeat: the release of a key held for the piano waits a moment there for a press
    // of its time, which keeps the key held. upAt_: when each such key last came up (its stamp),
    // upAtNs_: when that was on the steady clock.
    void applyPendingReleases();
    std::bitset<kCodes> pendingUp_;
    std::array<quint64, kCodes> upAt_{};
    std::array<long long, kCodes> upAtNs_{};
    QTimer pendingTimer_;
    Qt::KeyboardModifiers modifiers_;   // as the last key or mouse event of the program told them
};
