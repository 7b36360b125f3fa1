#pragma once
// Gives the keyboard back where it was once a dialog has closed.
//
// While a modal dialog is open its window holds the keyboard. When it closes and the window
// under it is active again, Qt gives the focus to that window's last focused widget, and when
// there was none (the keys went to the window itself, as they do for the main window's
// arrow keys), to its first field. Made before the dialog opens and ended after it has
// closed, a FocusReturn keeps the focus where it was: in the same widget, or with the window
// itself.

#include <QPointer>
#include <QWidget>

class FocusReturn {
public:
    // window: the window the dialog is shown over (any widget of it); nullptr does nothing.
    explicit FocusReturn(QWidget *window);
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;   // the widget that had the keyboard; none: the window itself
};
