// X's clock (XServerTime) on an X server of the test's own (Xvfb), reached through a display the
// test serves itself: a small proxy that passes the client's bytes on at once and can hold the
// server's back, as a server slow to answer. Skipped, saying why, where Xvfb is not installed.
#include "platform/input/x_server_time.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// What an ask may take on a loaded machine, against the 50 ms it allows itself; far below the
// time the server is held for where a hold is what is looked at.
constexpr int kAskSlackMs = 250;
constexpr int kHeldSetupMs = 2000;

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The socket of display `number` in the abstract namespace, where xcb looks first.
sockaddr_un abstractAddress(int number, socklen_t *length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return address;
}

// A display number nobody serves, bound now (its socket returned, listening); -1 if none.
int bindFreeDisplay(int *socketFd)
{
    for (int number = 700 + int(getpid() % 200); number < 1700; ++number) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        socklen_t length = 0;
        const sockaddr_un address = abstractAddress(number, &length);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd, 8) == 0
            && ::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) != 0) {
            *socketFd = fd;
            return number;
        }
        ::close(fd);
    }
    return -1;
}

int connectToDisplay(int number)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un abstract = abstractAddress(number, &length);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&abstract), length) == 0)
        return fd;
    sockaddr_un path{};
    path.sun_family = AF_UNIX;
    std::snprintf(path.sun_path, sizeof path.sun_path, "/tmp/.X11-unix/X%d", number);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&path), sizeof path) == 0)
        return fd;
    ::close(fd);
    return -1;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A display of the test's own in front of a real one: every connection to it is passed on to the
// real server, the client's bytes at once; the server's are held back while a hold lasts, and
// then passed on in order.
class SlowDisplay {
public:
    explicit SlowDisplay(int upstream)
        : upstream_(upstream)
    {
        number_ = bindFreeDisplay(&listener_);
        if (number_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        thread_ = std::thread([this] { run(); });
    }
    ~SlowDisplay()
    {
        stop_ = true;
        wake();
        if (thread_.joinable())
            thread_.join();
        for (const Link &link : links_) {
            ::close(link.client);
            ::close(link.server);
        }
        if (listener_ >= 0)
            ::close(listener_);
        for (int fd : wake_) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool serving() const { return thread_.joinable(); }
    QByteArray name() const { return ':' + QByteArray::number(number_); }

    // The server's bytes are held from now on, for `ms` (-1: until release()).
    void hold(int ms = -1)
    {
        releaseAtMs_ = ms < 0 ? LLONG_MAX : nowMs() + ms;
        wake();
    }
    void release() { hold(0); }
    // Whether bytes of the server's are held now.
    bool holding() const { return held_ > 0; }

private:
    struct Link {
        int client = -1;
        int server = -1;
        std::string held;   // the server's bytes not yet passed on
    };

    void wake()
    {
        if (wake_[1] >= 0)
            (void)!::write(wake_[1], "w", 1);
    }

    void run()
    {
        char buffer[65536];
        while (!stop_) {
            const long long releaseAt = releaseAtMs_;
            const bool released = nowMs() >= releaseAt;
            int held = 0;
            for (Link &link : links_) {
                if (released && !link.held.empty()) {
                    writeAll(link.client, link.held.data(), link.held.size());
                    link.held.clear();
                }
                held += int(link.held.size());
            }
            held_ = held;
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Link &link : links_) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
            const int timeout = held > 0 && releaseAt != LLONG_MAX ? int(std::max(0LL, releaseAt - nowMs())) : -1;
            if (::poll(fds.data(), fds.size(), timeout) <= 0)
                continue;
            if (fds[0].revents) {
                while (::read(wake_[0], buffer, sizeof buffer) > 0) {
                }
            }
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectToDisplay(upstream_) : -1;
                if (server >= 0)
                    links_.push_back({client, server, {}});
                else if (client >= 0)
                    ::close(client);
            }
            // (Links accepted just now have no entry in fds yet.)
            std::vector<Link> open;
            for (size_t i = 0; i < links_.size(); ++i) {
                Link &link = links_[i];
                bool closed = false;
                if (2 + 2 * i < fds.size() && fds[2 + 2 * i].revents) {
                    const ssize_t n = ::read(link.client, buffer, sizeof buffer);
                    closed = n <= 0 || !writeAll(link.server, buffer, size_t(n));
                }
                if (!closed && 2 + 2 * i + 1 < fds.size() && fds[2 + 2 * i + 1].revents) {
                    const ssize_t n = ::read(link.server, buffer, sizeof buffer);
                    if (n > 0 && nowMs() >= releaseAtMs_ && link.held.empty())
                        closed = !writeAll(link.client, buffer, size_t(n));
                    else if (n > 0)
                        link.held.append(buffer, size_t(n));
                    else
                        closed = true;
                }
                if (closed) {
                    ::close(link.client);
                    ::close(link.server);
                } else {
                    open.push_back(std::move(link));
                }
            }
            links_ = std::move(open);
        }
    }

    int upstream_;
    int number_ = -1;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<long long> releaseAtMs_{0};
    std::atomic<int> held_{0};
    std::atomic<bool> stop_{false};
    std::vector<Link> links_;   // the proxy's thread's own
    std::thread thread_;
};

// The server's time read straight from it, with plain xcb, waiting as long as it takes.
class ServerClock {
public:
    explicit ServerClock(const QByteArray &display)
    {
        xcb_ = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(xcb_))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data;
        window_ = xcb_generate_id(xcb_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(xcb_);
    }
    ~ServerClock() { xcb_disconnect(xcb_); }
    bool connected() const { return !xcb_connection_has_error(xcb_); }
    std::optional<quint32> now()
    {
        xcb_change_property(xcb_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(xcb_);
        while (xcb_generic_event_t *event = xcb_wait_for_event(xcb_)) {
            const bool notice = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const quint32 time = notice ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
            std::free(event);
            if (notice)
                return time;
        }
        return std::nullopt;
    }

private:
    xcb_connection_t *xcb_ = nullptr;
    xcb_window_t window_ = 0;
};

// Whether X's millisecond count `a` is at or after `b` (it wraps).
bool atOrAfter(quint32 a, quint32 b)
{
    return qint32(a - b) >= 0;
}

// Asks, and how long the ask took.
std::optional<quint32> timedAsk(XServerTime &clock, qint64 *tookMs)
{
    QElapsedTimer took;
    took.start();
    const std::optional<quint32> time = clock.now();
    *tookMs = took.elapsed();
    return time;
}
}

class TestXServerTime : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void askTakesOnlyItsOwnNotice_data();
    void askTakesOnlyItsOwnNotice();
    void firstAskIsBoundWhileTheServerIsSlowToConnect_data();
    void firstAskIsBoundWhileTheServerIsSlowToConnect();

private:
    QProcess xvfb_;
    int display_ = -1;
    std::unique_ptr<ServerClock> reference_;
};

void TestXServerTime::initTestCase()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("Xvfb is not installed (apt-get install xvfb)");
    // Xvfb picks a free display and writes its number to the pipe it is given.
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb_.start("Xvfb", {"-displayfd", QString::number(fds[1]), "-nolisten", "tcp", "-screen", "0", "64x64x24",
                         "-noreset"});
    ::close(fds[1]);
    std::string number;
    const long long until = nowMs() + 15000;
    pollfd readable{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && nowMs() < until) {
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
    }
    ::close(fds[0]);
    QVERIFY2(number.find('\n') != std::string::npos, "Xvfb told no display");
    display_ = std::atoi(number.c_str());
    reference_ = std::make_unique<ServerClock>(':' + QByteArray::number(display_));
    QVERIFY2(reference_->connected(), "no connection to Xvfb");
    QVERIFY(reference_->now().has_value());
}

void TestXServerTime::cleanupTestCase()
{
    reference_.reset();
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
}

// An ask whose answer the server holds back says nothing within its bound. Its notice comes
// later: already at hand when the next ask begins, or while the next ask waits for its own.
// Either way the next ask answers with the server's time of its own change: no earlier than
// a time read from the server after the held ask, nor later than one read after the next ask.
void TestXServerTime::askTakesOnlyItsOwnNotice_data()
{
    QTest::addColumn<bool>("comesDuringTheNextAsk");
    QTest::newRow("the late notice is at hand when the next ask begins") << false;
    QTest::newRow("the late notice comes while the next ask waits") << true;
}

void TestXServerTime::askTakesOnlyItsOwnNotice()
{
    QFETCH(bool, comesDuringTheNextAsk);
    SlowDisplay display(display_);
    QVERIFY(display.serving());
    XServerTime clock(display.name());
    qint64 took = 0;
    // Connected, and answering.
    const long long until = nowMs() + 10000;
    std::optional<quint32> first;
    while (!first && nowMs() < until)
        first = timedAsk(clock, &took);
    QVERIFY2(first, "the server's time never came");

    display.hold();
    const std::optional<quint32> held = timedAsk(clock, &took);
    QVERIFY2(!held, qPrintable(QString("the held ask answered %1").arg(*held)));
    QVERIFY2(took >= XServerTime::kMostWaitMs - 2 && took < XServerTime::kMostWaitMs + kAskSlackMs,
             qPrintable(QString("the held ask took %1 ms").arg(took)));
    QTRY_VERIFY(display.holding());   // the notice came from the server, and waits in the proxy
    // The server's clock moves on: the held notice's time is long past by then.
    std::this_thread::sleep_for(200ms);
    const std::optional<quint32> before = reference_->now();
    QVERIFY(before);

    if (comesDuringTheNextAsk) {
        display.hold(20);
    } else {
        display.release();
        QTRY_VERIFY(!display.holding());   // passed on to the client's socket
    }
    const std::optional<quint32> next = timedAsk(clock, &took);
    const std::optional<quint32> after = reference_->now();
    QVERIFY(after);
    QVERIFY2(next, qPrintable(QString("the next ask said nothing after %1 ms").arg(took)));
    QVERIFY2(atOrAfter(*next, *before) && atOrAfter(*after, *next),
             qPrintable(QString("the next ask answered %1, the server's time was %2 before it and %3 after it")
                            .arg(*next)
                            .arg(*before)
                            .arg(*after)));
    QVERIFY2(took < XServerTime::kMostWaitMs + kAskSlackMs, qPrintable(QString("the next ask took %1 ms").arg(took)));
}

// The first ask, while the connection is still being made, holds its caller no longer than an
// ask's bound: "no server" has nothing at the display; "slow" answers the connection's setup
// only after kHeldSetupMs, and is asked meanwhile, then again once it has answered; "slow, gone"
// is destroyed before it has answered. Making the object returns at once too.
void TestXServerTime::firstAskIsBoundWhileTheServerIsSlowToConnect_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("no server") << "none";
    QTest::newRow("slow to answer the connection") << "slow";
    QTest::newRow("slow, and the clock is gone before it answers") << "slow, gone";
}

void TestXServerTime::firstAskIsBoundWhileTheServerIsSlowToConnect()
{
    QFETCH(QString, server);
    SlowDisplay display(display_);
    QVERIFY(display.serving());
    QByteArray name = display.name();
    std::unique_ptr<SlowDisplay> nobody;
    if (server == "none") {
        // A display number free now, with nothing behind it.
        int fd = -1;
        const int number = bindFreeDisplay(&fd);
        QVERIFY(number >= 0);
        ::close(fd);
        name = ':' + QByteArray::number(number);
    } else {
        display.hold(kHeldSetupMs);
    }
    const long long heldUntil = nowMs() + kHeldSetupMs;

    QElapsedTimer took;
    took.start();
    auto clock = std::make_unique<XServerTime>(name);
    const qint64 made = took.elapsed();
    QVERIFY2(made < kAskSlackMs, qPrintable(QString("made in %1 ms").arg(made)));
    if (server == "slow, gone") {
        took.restart();
        clock.reset();
        QVERIFY2(took.elapsed() < kAskSlackMs, qPrintable(QString("destroyed in %1 ms").arg(took.elapsed())));
        return;
    }
    qint64 askTook = 0;
    const std::optional<quint32> first = timedAsk(*clock, &askTook);
    QVERIFY2(!first, "answered before the server could");
    QVERIFY2(askTook < XServerTime::kMostWaitMs + kAskSlackMs,
             qPrintable(QString("the first ask took %1 ms").arg(askTook)));
    if (server == "none") {
        QVERIFY(!timedAsk(*clock, &askTook));
        QVERIFY2(askTook < kAskSlackMs, qPrintable(QString("the second ask took %1 ms").arg(askTook)));
        return;
    }
    QVERIFY2(nowMs() < heldUntil, "the machine is too slow for this test: the setup was answered meanwhile");
    // Once the server has answered, an ask gets its time; each ask within its bound meanwhile.
    const std::optional<quint32> before = reference_->now();
    QVERIFY(before);
    std::optional<quint32> time;
    const long long until = heldUntil + 10000;
    while (!time && nowMs() < until) {
        time = timedAsk(*clock, &askTook);
        QVERIFY2(askTook < XServerTime::kMostWaitMs + kAskSlackMs,
                 qPrintable(QString("an ask took %1 ms").arg(askTook)));
        if (!time)
            std::this_thread::sleep_for(20ms);
    }
    QVERIFY2(time, "the server's time never came once the server had answered");
    const std::optional<quint32> after = reference_->now();
    QVERIFY(after);
    QVERIFY2(atOrAfter(*time, *before) && atOrAfter(*after, *time),
             qPrintable(QString("answered %1, the server's time was %2 before and %3 after")
                            .arg(*time)
                            .arg(*before)
                            .arg(*after)));
}

QTEST_GUILESS_MAIN(TestXServerTime)
#include "test_x_server_time.moc"
