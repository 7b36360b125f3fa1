#pragma once
// The window body: the 1420 x 585 surface under every control. It draws the backdrop picture
// over black and carries the presses on the body to the window's own mouse events.

#include "platform/toolkit/toolkit.h"

#include <QWidget>

class MW;

class Body : public QWidget {
    Q_OBJECT
public:
    explicit Body(MW *window);
    Picture backdrop;
    // While the window's MouseDown runs: the window system's time of the press (ms), stamped
    // when the press was made however late it is handled; 0 for a press made by code.
    quint64 PressStamp() const { return pressStamp_; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;

private:
    MW *window_;
    toolkit_detail::PressPairing pairing_;
    bool painted_ = false;
    bool pressOnControl_ = false;   // the buttons held went down on a control, not on the body
    quint64 pressStamp_ = 0;
};
