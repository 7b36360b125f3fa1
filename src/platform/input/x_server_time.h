#pragma once
// The X server's clock now, in the milliseconds it stamps its events with, asked over a
// connection of our own: a property of a small window of ours is changed and the server's
// notice of the change carries its time. One round trip (well under a millisecond on a local
// server), asked only when an event seems made long before it was handled, which an X clock
// set back and a window that stood still both look like: the server's clock tells them apart.
//
// Made and asked on the window's thread.

#include <QtGlobal>

#include <optional>

class XServerTime {
public:
    // Connects to the display of $DISPLAY; where there is none, now() says nothing.
    XServerTime();
    ~XServerTime();
    XServerTime(const XServerTime &) = delete;
    XServerTime &operator=(const XServerTime &) = delete;

    // The server's time now, or none when it does not answer within kMostWaitMs (or there is
    // no server).
    std::optional<quint32> now();

    static constexpr int kMostWaitMs = 50;

private:
    struct Connection;
    Connection *c_ = nullptr;
};
