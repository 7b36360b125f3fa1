#include "xwindow.h"

#include "process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace desktop {

XServer startXvfb(const std::vector<std::string> &env, const std::string &log)
{
    XServer x;
    int fds[2];
    if (pipe(fds) != 0)
        return x;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    x.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                   "-noreset"},
                  env, log);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const double until = nowMs() + 10000;
    while (nowMs() < until && number.find('\n') == std::string::npos) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, size_t(n));
        }
    }
    close(fds[0]);
    if (!number.empty())
        x.number = std::atoi(number.c_str());
    return x;
}

int gXErrors = 0;

int onXError(Display *, XErrorEvent *)
{
    ++gXErrors;
    return 0;
}

// One CARDINAL or ATOM list property of a window; empty when it has none (or is gone).
std::vector<unsigned long> windowProperty(Display *dpy, Window w, const char *name, Atom type)
{
    const Atom atom = XInternAtom(dpy, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(dpy, w, atom, 0, 32, False, type, &actual, &format, &items, &after, &data) == Success
        && data && format == 32) {
        const auto *v = reinterpret_cast<unsigned long *>(data);
        values.assign(v, v + items);
    }
    if (data)
        XFree(data);
    return values;
}

pid_t windowPid(Display *dpy, Window w)
{
    const auto v = windowProperty(dpy, w, "_NET_WM_PID", XA_CARDINAL);
    return v.size() == 1 ? pid_t(v[0]) : 0;
}

bool isSplash(Display *dpy, Window w)
{
    const Atom splash = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    const auto types = windowProperty(dpy, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    return std::find(types.begin(), types.end(), splash) != types.end();
}

// Waits for the MapNotify of the main window of `pid`: a top-level window (not
// override-redirect) whose _NET_WM_PID is the process and that is not a splash screen. The time
// is when the event was read.
Shown waitMapped(Display *dpy, pid_t pid, double timeoutMs)
{
    Shown shown;
    const double until = nowMs() + timeoutMs;
    const int fd = ConnectionNumber(dpy);
    while (nowMs() < until) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            const double at = nowMs();
            if (e.type != MapNotify || e.xmap.override_redirect || windowPid(dpy, e.xmap.window) != pid)
                continue;
            if (isSplash(dpy, e.xmap.window)) {
                if (std::isnan(shown.splash))
                    shown.splash = at;
                continue;
            }
            XWindowAttributes wa{};
            if (!XGetWindowAttributes(dpy, e.xmap.window, &wa))
                continue;
            shown.mapped = at;
            shown.window = e.xmap.window;
            shown.width = wa.width;
            shown.height = wa.height;
            return shown;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    return shown;
}

long pixelsDiffering(const Pixels &a, const Pixels &b)
{
    if (a.width != b.width || a.height != b.height)
        return std::max(long(a.rgb.size()), long(b.rgb.size()));
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        n += a.rgb[i] != b.rgb[i];
    return n;
}

bool oneColour(const Pixels &p)
{
    return std::all_of(p.rgb.begin(), p.rgb.end(), [&](uint32_t c) { return c == p.rgb.front(); });
}

void savePng(const Pixels &p, const std::string &path)
{
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(image.scanLine(y), p.rgb.data() + size_t(y) * size_t(p.width), size_t(p.width) * 4);
    image.save(QString::fromStdString(path));
}

// Reads the window's pixels from its MapNotify on, until a picture that is not of one colour
// has stayed (up to kSamePixels) for kSettledMs; that picture is the first full frame. Its
// time is that of the first read that showed it: the program finished drawing it at most one
// read interval (plus a read) earlier. A larger change within kSettledMs (a late picture, a
// second paint) makes the changed picture the candidate instead.
FirstFrame waitFirstFrame(Display *dpy, const Shown &shown, double timeoutMs, const std::string &listPath)
{
    FirstFrame result;
    WindowReader reader(dpy);
    std::FILE *list = listPath.empty() ? nullptr : std::fopen(listPath.c_str(), "w");
    int width = shown.width, height = shown.height;
    Pixels last, candidate, read;
    double candidateAt = NAN;
    bool candidateBlank = true;
    int pictures = 0;
    std::vector<double> readTimes;
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        bool gone = false;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == shown.window) {
                width = e.xconfigure.width;
                height = e.xconfigure.height;
            } else if ((e.type == UnmapNotify && e.xunmap.window == shown.window)
                       || (e.type == DestroyNotify && e.xdestroywindow.window == shown.window)) {
                gone = true;
            }
        }
        if (gone)
            break;
        const double sent = nowMs();
        const bool ok = reader.read(shown.window, width, height, read);
        const double done = nowMs();
        readTimes.push_back(done - sent);
        if (ok && (last.rgb.empty() || pixelsDiffering(read, last) > 0)) {
            if (list)
                std::fprintf(list, "%.1f %d %ld %d\n", sent - shown.mapped, pictures,
                             last.rgb.empty() ? long(read.rgb.size()) : pixelsDiffering(read, last),
                             int(oneColour(read)));
            ++pictures;
            if (candidate.rgb.empty() || pixelsDiffering(read, candidate) > kSamePixels) {
                result.previous = last;
                result.before = pictures - 1;
                candidate = read;
                candidateAt = sent;
                candidateBlank = oneColour(read);
            }
            last = read;
        }
        if (!candidate.rgb.empty() && !candidateBlank && done - candidateAt >= kSettledMs) {
            result.at = candidateAt;
            result.frame = std::move(candidate);
            break;
        }
        const double next = sent + kReadEveryMs;
        if (nowMs() < next)
            sleepMs(next - nowMs());
    }
    if (list)
        std::fclose(list);
    result.readMs = median(readTimes);
    return result;
}

// Gives a program's new window the keyboard, once it has settled: the pointer into it and the
// focus set directly (there is no window manager).
void giveKeyboard(Display *dpy, Window window)
{
    sleepMs(500);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, window, &wa);
    XWarpPointer(dpy, None, window, 0, 0, 0, 0, wa.width / 2, 60);
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
}

long long sendKey(Display *dpy, KeySym sym, bool down)
{
    const long long at = nowNs();
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
    XFlush(dpy);
    return at;
}

// Clicks the first mouse button at a point of a window (XTest); the time just before the press.
long long clickAt(Display *dpy, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(dpy, -1, rootX, rootY, CurrentTime);
    XFlush(dpy);
    const long long at = nowNs();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    return at;
}

// Sends Ctrl+Q.
long long sendQuit(Display *dpy)
{
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L), q = XKeysymToKeycode(dpy, XK_q);
    XTestFakeKeyEvent(dpy, control, True, CurrentTime);
    const long long at = nowNs();
    XTestFakeKeyEvent(dpy, q, True, CurrentTime);
    XTestFakeKeyEvent(dpy, q, False, CurrentTime);
    XTestFakeKeyEvent(dpy, control, False, CurrentTime);
    XFlush(dpy);
    return at;
}

long pixelsIn(const Pixels &a, const Pixels &b, int left, int top, int width, int height)
{
    if (a.width != b.width || a.height != b.height)
        return long(width) * height;
    long n = 0;
    for (int y = top; y < std::min(a.height, top + height); ++y)
        for (int x = left; x < std::min(a.width, left + width); ++x)
            n += a.rgb[size_t(y) * size_t(a.width) + size_t(x)] != b.rgb[size_t(y) * size_t(a.width) + size_t(x)];
    return n;
}

} // namespace desktop
