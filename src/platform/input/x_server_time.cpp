#include "platform/input/x_server_time.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

struct XServerTime::Link {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t atom = XCB_ATOM_NONE;
};

struct XServerTime::Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;        // the thread has ended: link holds the connection, or none could be made
    bool abandoned = false;   // the object has gone: the thread closes what it made
    std::unique_ptr<Link> link;
};

namespace {
using Clock = std::chrono::steady_clock;

// Connects and makes the window whose property is changed: calls that wait for the server as
// long as it takes, made on the connecting thread only. None when any of it fails.
std::unique_ptr<XServerTime::Link> connectTo(const std::string &display)
{
    int screenNumber = 0;
    xcb_connection_t *xcb = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (!xcb || xcb_connection_has_error(xcb)) {
        if (xcb)
            xcb_disconnect(xcb);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(xcb);
        return nullptr;
    }
    const xcb_screen_t *screen = screens.data;
    // A window never shown, whose property changes the server tells us of.
    const xcb_window_t window = xcb_generate_id(xcb);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // The atom's reply also comes after the window has been made.
    static const char name[] = "_VELKORA_SERVER_TIME";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, std::strlen(name), name), nullptr);
    if (!reply) {
        xcb_disconnect(xcb);
        return nullptr;
    }
    auto link = std::make_unique<XServerTime::Link>(XServerTime::Link{xcb, window, reply->atom});
    std::free(reply);
    return link;
}
}

XServerTime::XServerTime(const QByteArray &display)
    : pending_(std::make_shared<Pending>())
{
    // $DISPLAY is read here, not on the thread.
    const std::string name = display.isEmpty() ? qgetenv("DISPLAY").toStdString() : display.toStdString();
    if (name.empty()) {
        pending_->done = true;
        return;
    }
    // The thread is let go: a server that never answers holds it, never this object. It owns a
    // share of what it hands over, and closes the connection itself when nobody takes it.
    try {
        std::thread([pending = pending_, name] {
            std::unique_ptr<Link> link = connectTo(name);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->abandoned) {
                if (link)
                    xcb_disconnect(link->xcb);
                return;
            }
            pending->link = std::move(link);
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        pending_->done = true;   // no thread: no server's clock
    }
}

XServerTime::~XServerTime()
{
    if (pending_) {
        const std::lock_guard<std::mutex> lock(pending_->mutex);
        pending_->abandoned = true;
        if (pending_->link)
            xcb_disconnect(pending_->link->xcb);
        pending_->link.reset();
    }
    if (link_)
        xcb_disconnect(link_->xcb);
}

std::optional<quint32> XServerTime::now()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kMostWaitMs);
    if (pending_) {
        // The connection is taken up once made; until then an ask waits for it within its bound.
        std::unique_lock<std::mutex> lock(pending_->mutex);
        if (!pending_->finished.wait_until(lock, deadline, [this] { return pending_->done; }))
            return std::nullopt;
        link_ = std::move(pending_->link);
        lock.unlock();
        pending_.reset();
    }
    if (!link_ || xcb_connection_has_error(link_->xcb))
        return std::nullopt;
    xcb_connection_t *xcb = link_->xcb;
    // What came since the last ask is the late notice of an ask that said nothing: thrown away.
    while (xcb_generic_event_t *stale = xcb_poll_for_event(xcb))
        std::free(stale);
    // Appending nothing changes nothing, and is told all the same, with the server's time. (A
    // request this small is written at once: the socket's buffer would fill only after many
    // thousands of asks a server had not read.)
    const xcb_void_cookie_t asked =
        xcb_change_property(xcb, XCB_PROP_MODE_APPEND, link_->window, link_->atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(xcb);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(xcb)) {
            // Only what the server made while it processed this ask's request answers it: its
            // notice, or the error that refused the change. (The late notice of an earlier ask
            // that comes meanwhile carries that ask's number.)
            const bool ours = event->full_sequence == asked.sequence;
            const int type = event->response_type & 0x7f;
            std::optional<quint32> time;
            bool refused = false;
            if (ours && type == XCB_PROPERTY_NOTIFY) {
                const auto *notice = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (notice->window == link_->window && notice->atom == link_->atom)
                    time = notice->time;
            } else if (ours && type == 0) {
                refused = true;
            }
            std::free(event);
            if (time || refused)
                return time;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(xcb))
            return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(xcb), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}
