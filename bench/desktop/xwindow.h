// The X server and the windows on it: starting Xvfb, waiting for a window, reading its pixels
// back, and sending it real input (XTest).
#pragma once

// Qt before Xlib, whose macros (Status, None, ...) would clash with Qt's names.
#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

struct XServer {
    pid_t pid = -1;
    int number = -1;
};

// What an outside observer sees of one start, in ms on the monotonic clock (NAN: not seen).
struct Shown {
    double splash = NAN;   // MapNotify of a splash screen of the process
    double mapped = NAN;   // MapNotify of its main window
    Window window = 0;
    int width = 0, height = 0;
};

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;   // 0xRRGGBB, row after row
};

struct FirstFrame {
    double at = NAN;       // when the read that first showed it was sent
    int before = 0;        // the different pictures the window showed before it
    double readMs = NAN;   // the median time one read took
    Pixels frame, previous;
};

XServer startXvfb(const std::vector<std::string> &env, const std::string &log);

// Errors of requests about windows that have just gone (a program ended, a splash closed) are
// expected here: they are counted (gXErrors), not fatal as with Xlib's own handler.
extern int gXErrors;
int onXError(Display *, XErrorEvent *);

// One CARDINAL or ATOM list property of a window; empty when it has none (or is gone).
std::vector<unsigned long> windowProperty(Display *dpy, Window w, const char *name, Atom type);
pid_t windowPid(Display *dpy, Window w);
bool isSplash(Display *dpy, Window w);

// Waits for the MapNotify of the main window of `pid`: a top-level window (not
// override-redirect) whose _NET_WM_PID is the process and that is not a splash screen. The time
// is when the event was read.
Shown waitMapped(Display *dpy, pid_t pid, double timeoutMs);

// Reads a window's pixels into a Pixels: through a shared-memory segment where the server
// offers MIT-SHM (a copy in the server, nothing on the socket), else with XGetImage.
class WindowReader {
public:
    explicit WindowReader(Display *dpy) : dpy_(dpy)
    {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        shm_ = XShmQueryVersion(dpy, &major, &minor, &pixmaps);
    }
    ~WindowReader() { release(); }
    WindowReader(const WindowReader &) = delete;
    WindowReader &operator=(const WindowReader &) = delete;

    // False when the window cannot be read now (being resized, gone).
    bool read(Window w, int width, int height, Pixels &out)
    {
        const int errors = gXErrors;
        XImage *image = nullptr;
        if (shm_) {
            if (!image_ || image_->width != width || image_->height != height) {
                if (!attach(w, width, height))
                    return false;
            }
            XShmGetImage(dpy_, w, image_, 0, 0, AllPlanes);
            XSync(dpy_, False);
            image = image_;
        } else {
            image = XGetImage(dpy_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        }
        const bool ok = image && gXErrors == errors && image->bits_per_pixel == 32;
        if (ok) {
            out.width = width;
            out.height = height;
            out.rgb.resize(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y) {
                const auto *row = reinterpret_cast<const uint32_t *>(image->data + size_t(y) * image->bytes_per_line);
                for (int x = 0; x < width; ++x)
                    out.rgb[size_t(y) * size_t(width) + size_t(x)] = row[x] & 0xffffff;
            }
        }
        if (image && image != image_)
            XDestroyImage(image);
        return ok;
    }

private:
    bool attach(Window w, int width, int height)
    {
        release();
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(dpy_, w, &wa))
            return false;
        image_ = XShmCreateImage(dpy_, wa.visual, unsigned(wa.depth), ZPixmap, nullptr, &segment_, unsigned(width),
                                 unsigned(height));
        if (!image_)
            return false;
        segment_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            XDestroyImage(image_);
            image_ = nullptr;
            shm_ = false;
            return false;
        }
        void *memory = shmat(segment_.shmid, nullptr, 0);
        if (memory == reinterpret_cast<void *>(-1)) {
            shmctl(segment_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image_);
            image_ = nullptr;
            shm_ = false;
            return false;
        }
        segment_.shmaddr = image_->data = static_cast<char *>(memory);
        segment_.readOnly = False;
        const int errors = gXErrors;
        XShmAttach(dpy_, &segment_);
        XSync(dpy_, False);
        shmctl(segment_.shmid, IPC_RMID, nullptr);   // goes once both sides have let go
        if (gXErrors != errors) {
            // A server that cannot attach it (another machine's): the pixels come over the socket.
            shmdt(segment_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            shm_ = false;
            return false;
        }
        return true;
    }

    void release()
    {
        if (!image_)
            return;
        XShmDetach(dpy_, &segment_);
        XSync(dpy_, False);
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(segment_.shmaddr);
        image_ = nullptr;
    }

    Display *dpy_;
    bool shm_ = false;
    XImage *image_ = nullptr;
    XShmSegmentInfo segment_{};
};

// A picture changed by at most this many pixels is the same frame: a text cursor that blinks
// (2 x 20) stays under it, a label drawn late does not.
constexpr long kSamePixels = 64;
// The first full frame is the picture that then stays (up to kSamePixels) for this long.
constexpr double kSettledMs = 300;
// Reads are this far apart (start to start), or back to back when a read takes longer.
constexpr double kReadEveryMs = 3;

long pixelsDiffering(const Pixels &a, const Pixels &b);
bool oneColour(const Pixels &p);
void savePng(const Pixels &p, const std::string &path);

// Reads the window's pixels from its MapNotify on, until a picture that is not of one colour
// has stayed (up to kSamePixels) for kSettledMs; that picture is the first full frame (see
// xwindow.cpp).
FirstFrame waitFirstFrame(Display *dpy, const Shown &shown, double timeoutMs, const std::string &listPath);

// Gives a program's new window the keyboard, once it has settled: the pointer into it and the
// focus set directly (there is no window manager).
void giveKeyboard(Display *dpy, Window window);
// Presses or releases a key (XTest); the time just before the event was sent.
long long sendKey(Display *dpy, KeySym sym, bool down);
// Clicks the first mouse button at a point of a window (XTest); the time just before the press.
long long clickAt(Display *dpy, Window window, int x, int y);
// Sends Ctrl+Q.
long long sendQuit(Display *dpy);

// The program's window as it opens (its layout): the on-screen piano (the layout's PianoCV,
// below the 24-pixel menu bar), and the play button's middle (PlayCV(0)).
constexpr int kPianoLeft = 35, kPianoTop = 375 + 24, kPianoWidth = 1190, kPianoHeight = 190;
constexpr int kPlayX = 916 + 18, kPlayY = 324 + 24 + 18;
// A read of the piano differing from the unlit one by more than this many pixels shows a lit key.
constexpr long kLitPixels = 100;
// How many pixels of the rectangle differ between two reads of the window (all of them when
// the reads differ in size).
long pixelsIn(const Pixels &a, const Pixels &b, int left, int top, int width, int height);

} // namespace desktop
