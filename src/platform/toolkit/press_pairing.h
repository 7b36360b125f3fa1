#pragma once
// Pairs each press on a control with its release, whatever runs inside the control's handlers.
//
// A press handler may let the event loop run (a loop over the note cells gives it a turn at
// each step, a dialog or a menu runs its own loop). The release of that press, the drags
// before it, and even the next press can arrive while the handler is still running. Taken as
// they come they would find the control in the middle of a press it has not yet claimed: the
// release was lost, the press stayed claimed for ever, and the next press was refused as a
// second button. Here every mouse event that reaches a control while one of its own handlers
// runs waits, in order, until that handler has returned; then it is taken as if it had just
// arrived. So a claimed press always gets its release, and a press is refused only while
// another button of a press still held is down.

#include <QEvent>
#include <QList>
#include <QPoint>
#include <QPointer>

#include <functional>

class QMouseEvent;
class QWidget;

namespace toolkit_detail {

class PressPairing {
public:
    struct Event {
        QEvent::Type type = QEvent::None;   // MouseButtonPress, MouseButtonDblClick, MouseMove, MouseButtonRelease
        QPoint pos;                         // in the coordinates of the widget given at construction
        QPoint globalPos;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp = 0;              // the window system's time of the event (ms), 0 for none
        bool delayed = false;               // it waited for a handler; pos was worked out again
    };

    // widget: where the events' positions are measured (a delayed event's position is taken
    // again from its screen position, since the widget may have moved meanwhile).
    explicit PressPairing(QWidget *widget = nullptr);
    void setWidget(QWidget *widget) { widget_ = widget; }

    // The control's own steps. press: the press (true claims it: its moves and its release
    // follow); move: a move during a claimed press; release: the release of a claimed press.
    std::function<bool(const Event &)> press;
    std::function<void(const Event &)> move;
    std::function<void(const Event &)> release;

    // The control's mouse events go here: each is taken at once, or kept until the step that
    // is running has returned.
    void mousePress(const QMouseEvent *e);
    void mouseMove(const QMouseEvent *e);
    void mouseRelease(const QMouseEvent *e);

    bool claimed() const { return claimed_; }
    bool busy() const { return busy_; }

private:
    static Event from(const QMouseEvent *e);
    void take(const Event &e);
    void takePress(const Event &e);
    void takeMove(const Event &e);
    void takeRelease(const Event &e);
    // Runs one of the control's steps with the control marked busy; false when the control
    // was deleted meanwhile (then nothing of this object may be touched).
    bool run(const std::function<void()> &step);
    void drain();

    QPointer<QWidget> widget_;
    bool busy_ = false;
    bool claimed_ = false;
    Qt::MouseButton claimedButton_ = Qt::NoButton;
    QPoint lastPos_;          // where the claimed press was last seen (for a release that never came)
    QPoint lastGlobalPos_;
    QList<Event> waiting_;    // events that came while a step ran
};

} // namespace toolkit_detail
