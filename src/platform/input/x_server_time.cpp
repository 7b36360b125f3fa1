#include "platform/input/x_server_time.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

struct XServerTime::Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t atom = XCB_ATOM_NONE;
};

XServerTime::XServerTime()
{
    int screenNumber = 0;
    xcb_connection_t *xcb = xcb_connect(nullptr, &screenNumber);
    if (!xcb || xcb_connection_has_error(xcb)) {
        if (xcb)
            xcb_disconnect(xcb);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(xcb);
        return;
    }
    const xcb_screen_t *screen = screens.data;
    // A window never shown, whose property changes the server tells us of.
    const xcb_window_t window = xcb_generate_id(xcb);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    static const char name[] = "_VELKORA_SERVER_TIME";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, std::strlen(name), name), nullptr);
    if (!reply) {
        xcb_disconnect(xcb);
        return;
    }
    c_ = new Connection{xcb, window, reply->atom};
    std::free(reply);
}

XServerTime::~XServerTime()
{
    if (c_) {
        xcb_disconnect(c_->xcb);
        delete c_;
    }
}

std::optional<quint32> XServerTime::now()
{
    if (!c_ || xcb_connection_has_error(c_->xcb))
        return std::nullopt;
    // Appending nothing changes nothing, and is told all the same, with the server's time.
    xcb_change_property(c_->xcb, XCB_PROP_MODE_APPEND, c_->window, c_->atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c_->xcb);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kMostWaitMs);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c_->xcb)) {
            const bool told = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const quint32 time = told ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
            std::free(event);
            if (told)
                return time;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c_->xcb))
            return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(c_->xcb), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}
