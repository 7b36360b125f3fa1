#pragma once
// Key state from the application's own key events: a filter on the application object sees
// every key press and release of every window of the program, whatever control has the
// focus, and keeps which physical keys are down. Keys typed into other programs are never
// seen; when the program loses the keyboard, or a dialog opens over one of its windows, every
// key counts as up. A key pressed while a dialog, a menu or a pop-up is open, or together
// with Control (a shortcut), is not counted as held, nor are the presses it repeats until it
// is released; nor is a key held on after the program let it go.
//
// A key held down is repeated by X as a release and a press with one time, which Qt marks as
// a repeat only when it finds the press among the events it has already read. So the release
// of a held key waits until the events at hand have been read: the press of its time, if it
// comes, keeps the key held, and nothing is struck again. A change is told while its event's
// time (input_time.h) is the time of the input being handled.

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
    // Keys pressed into a dialog, a menu or a shortcut, or held on after the program let them
    // go, and when each last came up (kHeld: not since). A press at the time of that release is
    // the key's repeat, not a new press.
    static constexpr quint64 kHeld = ~quint64(0);
    std::bitset<kCodes> taken_;
    std::array<quint64, kCodes> takenUpAt_{};
    // The releases of keys held for the piano that wait for the events at hand to be read, and
    // of each key its last such release: its stamp (upAt_), and on the steady clock when it was
    // made (upAtNs_), when it was handled (upSeenNs_) and, once the window was found busy, the
    // end of the round it waits on for that (upRoundNs_).
    void waitForRepeat();
    void applyPendingReleases();
    long long releaseDueNs(int code, long long nowNs) const;
    std::bitset<kCodes> pendingUp_;
    std::array<quint64, kCodes> upAt_{};
    std::array<long long, kCodes> upAtNs_{};
    std::array<long long, kCodes> upSeenNs_{};
    std::array<long long, kCodes> upRoundNs_{};
    QTimer pendingTimer_;
    long long pendingDueNs_ = 0;   // when the timer was to fire
    // How long a release waits now: longer for a while after a press of X's repeat came late
    // (the machine is busy, and the events are read late). lateRepeatNs_: how late the latest
    // such press came after its release was handled, at lateRepeatAtNs_.
    long long repeatWaitNs(long long nowNs) const;
    void repeatCameAfter(long long gapNs, long long nowNs);
    long long lateRepeatNs_ = 0;
    long long lateRepeatAtNs_ = 0;
    Qt::KeyboardModifiers modifiers_;   // as the last key or mouse event of the program told them
};
