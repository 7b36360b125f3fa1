#include "platform/focus_return.h"

FocusReturn::FocusReturn(QWidget *window) : window_(window ? window->window() : nullptr)
{
    if (!window_)
        return;
    // The window's focus widget is where Qt puts the keyboard when the window is active
    // again. With none, the window itself takes it now, before the dialog opens: the keys
    // reach it as they did, and Qt has a place to give them back to.
    focus_ = window_->focusWidget();
    if (!focus_) {
        window_->setFocus(Qt::OtherFocusReason);
        focus_ = window_;
    }
}

FocusReturn::~FocusReturn()
{
    if (!window_)
        return;
    // What the dialog did may have hidden, disabled or removed that widget meanwhile.
    QWidget *target = focus_;
    if (!target || target->window() != window_ || !target->isEnabled() || target->isHidden())
        target = window_;
    if (window_->focusWidget() != target)
        target->setFocus(Qt::OtherFocusReason);
}
