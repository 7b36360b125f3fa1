#pragma once
// The X server's clock now, in the milliseconds it stamps its events with, asked over a
// connection of our own: a property of a small window of ours is changed and the server's
// notice of the change carries its time. One round trip (well under a millisecond on a local
// server), asked only when an event seems made long before it was handled, which an X clock
// set back and a window that stood still both look like: the server's clock tells them apart.
//
// Made and asked on the window's thread, which it never holds longer than kMostWaitMs an ask.
// The connection is made on a thread of its own, started by the constructor, so that neither
// the server's answer to a new connection nor the naming of the property (calls that wait for
// the server as long as it takes) is waited for here: an ask before the connection is made
// waits for it within its own bound, and says nothing when it has not come by then.
//
// Each ask takes only the notice of its own change, told by the sequence number of its request
// (X stamps every event with the number of the request of ours it was processing, and the
// notice of a change is made while its request is processed). The notice of an ask that said
// nothing may still come, late; it is thrown away, by the next ask, never taken as its answer.

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

class XServerTime {
public:
    // Connects to the display named, or where none is named to that of $DISPLAY; where there
    // is none, or it cannot be reached, now() says nothing. Returns at once.
    explicit XServerTime(const QByteArray &display = QByteArray());
    // Returns at once, also while the connection is still being made (that thread closes it).
    ~XServerTime();
    XServerTime(const XServerTime &) = delete;
    XServerTime &operator=(const XServerTime &) = delete;

    // The server's time now, or none when it does not answer within kMostWaitMs, counted from
    // the call (the wait for a connection still being made included), or there is no server.
    std::optional<quint32> now();

    static constexpr int kMostWaitMs = 50;

    struct Link;      // the connection made: its window and the property changed
    struct Pending;   // the connection being made, shared with the thread that makes it

private:
    std::shared_ptr<Pending> pending_;   // none once the connection has been taken up
    std::unique_ptr<Link> link_;         // none until then, or when it could not be made
};
