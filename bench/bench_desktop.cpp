// The program on a desktop as a user meets it: a real X server, a real sound server, real key
// events.
//
//   build/bin/bench_desktop [runs] [rest-seconds] [idle-seconds] [notes]     (default 5 15 30 3)
//
// Starts, in a private folder (its own HOME and XDG_RUNTIME_DIR, no configuration of the
// user's), an Xvfb and a PulseAudio server with one null sink, then measures:
//   window_ms, vmpk_window_ms  the median of `runs` interleaved starts of the program and of VMPK
//                              (a Qt virtual piano, Debian's vmpk), each from just before the
//                              process is spawned to the X server's MapNotify of its top-level
//                              window (a window whose _NET_WM_PID is the process), after one
//                              start of each that is not counted;
//   idle_app_cpu_pct, idle_server_cpu_pct
//                              the CPU time (user + system, all threads, from /proc) of the
//                              program and of the sound server over `idle-seconds`, after the
//                              program has sat `rest-seconds` untouched in play mode;
//   first_note_ms              then, from a key event sent with XTest (the computer-keyboard
//                              piano's B key, C4) to the first period of non-silent audio the
//                              program hands to the sound server: the median of `notes` keys,
//                              each after a rest. The moment audio is handed over is taken
//                              inside the program by a preloaded wrapper of pa_simple_write
//                              (bench/desktop/pa_tap.cpp), the call FluidSynth's PulseAudio
//                              driver hands each period through.
// VELKORA_BENCH_PROGRAM names another build of the program to measure, VELKORA_BENCH_VMPK another
// VMPK; VELKORA_BENCH_KEEP=1 keeps the private folder with the servers' and programs' logs.
// Prints its details on lines starting with '#', then one summary line. Every process it
// starts is ended before it exits, also when interrupted.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// ---- Processes

constexpr int kMaxChildren = 16;
volatile pid_t gChildren[kMaxChildren] = {};

void remember(pid_t pid)
{
    for (auto &c : gChildren) {
        if (c == 0) {
            c = pid;
            return;
        }
    }
}

void forget(pid_t pid)
{
    for (auto &c : gChildren)
        if (c == pid)
            c = 0;
}

void killAllNow()
{
    for (auto &c : gChildren) {
        if (c > 0) {
            kill(-c, SIGKILL);   // each child leads its own process group
            kill(c, SIGKILL);
        }
    }
}

void onSignal(int)
{
    killAllNow();
    _exit(130);
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000.0)));
}

// Spawns argv[0] (searched on PATH) with the given environment, in a process group of its own,
// its output into logPath. Descriptors without close-on-exec stay open in it.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &logPath)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "# cannot start %s: %s\n", argv[0], std::strerror(rc));
        return -1;
    }
    remember(pid);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    const double until = nowMs() + 3000;
    while (nowMs() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            forget(pid);
            return;
        }
        sleepMs(10);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    forget(pid);
}

bool alive(pid_t pid)
{
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// CPU time (user + system of all threads) of a process, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atof(f.c_str());
        if (i == 15)
            stime = std::atof(f.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string exeDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string path(buf);
    return path.substr(0, path.rfind('/'));
}

bool exists(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

std::string findOnPath(const std::string &name)
{
    for (const char *dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return {};
}

// ---- The X server

struct XServer {
    pid_t pid = -1;
    int number = -1;
};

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

pid_t windowPid(Display *dpy, Window w)
{
    static const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success
        && data && items == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Waits for the MapNotify of a top-level window of `pid`; returns the time it was read (ms on
// the monotonic clock) and the window, or NAN after the timeout.
double waitMapped(Display *dpy, pid_t pid, double timeoutMs, Window *window)
{
    const double until = nowMs() + timeoutMs;
    const int fd = ConnectionNumber(dpy);
    while (nowMs() < until) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            const double at = nowMs();
            if (e.type != MapNotify || e.xmap.override_redirect)
                continue;
            if (windowPid(dpy, e.xmap.window) == pid) {
                if (window)
                    *window = e.xmap.window;
                return at;
            }
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    return NAN;
}

// ---- The tap's file: one line per start of sound, in CLOCK_MONOTONIC nanoseconds

long long firstSoundAfter(const std::string &path, long long sinceNs, double timeoutMs)
{
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        std::ifstream in(path);
        long long t = 0;
        while (in >> t) {
            if (t >= sinceNs)
                return t;
        }
        sleepMs(1);
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double restS = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 15.0;
    const double idleS = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 30.0;
    const int notes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, onSignal);
    signal(SIGPIPE, SIG_IGN);

    const std::string bin = exeDir();
    const char *programEnv = std::getenv("VELKORA_BENCH_PROGRAM");   // another build to measure
    const std::string program = programEnv ? programEnv : bin + "/velkora";
    const std::string tap = bin + "/libbench_desktop_tap.so";
    const char *vmpkEnv = std::getenv("VELKORA_BENCH_VMPK");
    const std::string vmpk = vmpkEnv ? vmpkEnv : findOnPath("vmpk");
    for (const auto &[what, path] : {std::pair{"program", program}, {"tap", tap}}) {
        if (!exists(path)) {
            std::fprintf(stderr, "# the %s is missing: %s\n", what, path.c_str());
            return 1;
        }
    }
    if (vmpk.empty())
        std::fprintf(stderr, "# vmpk is not installed (scripts/install-deps.sh bench); its time is not measured\n");
    if (findOnPath("Xvfb").empty() || findOnPath("pulseaudio").empty()) {
        std::fprintf(stderr, "# Xvfb and pulseaudio are needed (scripts/install-deps.sh bench)\n");
        return 1;
    }

    // The private folder: HOME, the runtime folder with the sound server's socket, logs.
    char tmpl[] = "/tmp/velkora-desktop-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    const std::string home = root + "/home", runtime = root + "/run", logs = root + "/log";
    for (const auto &d : {home, runtime, logs, home + "/.config"})
        mkdir(d.c_str(), 0700);
    const std::string clientConf = root + "/client.conf";
    std::ofstream(clientConf) << "autospawn = no\n";
    const std::string tapFile = root + "/sound-starts";

    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + home + "/.config", "LANG=C.UTF-8", "PULSE_CLIENTCONFIG=" + clientConf,
        // No session bus: nothing may start one for us (and outlive the run).
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus",
    };

    int status = 0;
    XServer x = startXvfb(env, logs + "/xvfb.log");
    if (x.number < 0) {
        std::fprintf(stderr, "# Xvfb did not start (see %s/xvfb.log)\n", logs.c_str());
        killAllNow();
        return 1;
    }
    // The sound server: no configuration script, one null sink, the native protocol's socket.
    // It is not told the display (it would look for a session bus there).
    const pid_t pulse = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--system=no", "--log-target=stderr", "-L", "module-null-sink sink_name=bench",
                               "-L", "module-native-protocol-unix"},
                              env, logs + "/pulseaudio.log");
    env.push_back("DISPLAY=:" + std::to_string(x.number));
    const std::string socket = runtime + "/pulse/native";
    for (double until = nowMs() + 10000; nowMs() < until && !exists(socket);)
        sleepMs(20);
    Display *dpy = XOpenDisplay((":" + std::to_string(x.number)).c_str());
    if (!alive(pulse) || !exists(socket) || !dpy) {
        std::fprintf(stderr, "# the sound server or the X display did not come up (logs in %s)\n", logs.c_str());
        killAllNow();
        return 1;
    }
    std::fprintf(stderr, "# Xvfb :%d, PulseAudio pid %d, null sink, runtime %s\n", x.number, int(pulse),
                 runtime.c_str());
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);

    // ---- Window times, interleaved, after one start of each that is not counted
    auto timeStart = [&](const std::string &path, const std::string &name) {
        XSync(dpy, True);   // drop earlier events
        const double t0 = nowMs();
        const pid_t pid = spawn({path}, env, logs + "/" + name + ".log");
        const double mapped = waitMapped(dpy, pid, 15000, nullptr);
        stop(pid);
        sleepMs(300);
        return mapped - t0;
    };
    std::vector<double> ours, theirs;
    for (int i = -1; i < runs; ++i) {
        const double a = timeStart(program, "velkora");
        const double b = vmpk.empty() ? NAN : timeStart(vmpk, "vmpk");
        std::fprintf(stderr, "# start %s: velkora %.1f ms, vmpk %.1f ms\n",
                     i < 0 ? "(not counted)" : std::to_string(i + 1).c_str(), a, b);
        if (i >= 0) {
            ours.push_back(a);
            theirs.push_back(b);
        }
    }

    // ---- Idle cost, then the first note after a rest
    std::vector<std::string> tapped = env;
    tapped.push_back("LD_PRELOAD=" + tap);
    tapped.push_back("VELKORA_BENCH_TAP=" + tapFile);
    XSync(dpy, True);
    const pid_t app = spawn({program}, tapped, logs + "/velkora-idle.log");
    Window window = 0;
    if (std::isnan(waitMapped(dpy, app, 15000, &window))) {
        std::fprintf(stderr, "# the program's window did not show\n");
        killAllNow();
        return 1;
    }
    // The keys go to the program's window (no window manager: the focus is set directly).
    sleepMs(500);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, window, &wa);
    XWarpPointer(dpy, None, window, 0, 0, 0, 0, wa.width / 2, 60);
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);

    sleepMs(restS * 1000);
    const double app0 = cpuSeconds(app), server0 = cpuSeconds(pulse), w0 = nowMs();
    sleepMs(idleS * 1000);
    const double app1 = cpuSeconds(app), server1 = cpuSeconds(pulse), w1 = nowMs();
    const double wallS = (w1 - w0) / 1000;
    const double appPct = 100 * (app1 - app0) / wallS;
    const double serverPct = 100 * (server1 - server0) / wallS;
    std::fprintf(stderr, "# idle over %.1f s after %.0f s of rest: program %.2f %%, server %.2f %% of one core\n",
                 wallS, restS, appPct, serverPct);

    const KeyCode key = XKeysymToKeycode(dpy, XK_b);
    std::vector<double> firsts;
    for (int n = 0; n < notes; ++n) {
        if (n > 0)
            sleepMs(restS * 1000);
        const long long t0 = nowNs();
        XTestFakeKeyEvent(dpy, key, True, CurrentTime);
        XFlush(dpy);
        const long long sounded = firstSoundAfter(tapFile, t0, 3000);
        sleepMs(250);
        XTestFakeKeyEvent(dpy, key, False, CurrentTime);
        XFlush(dpy);
        if (sounded < 0) {
            std::fprintf(stderr, "# note %d: no sound reached the server within 3 s\n", n + 1);
            continue;
        }
        firsts.push_back(double(sounded - t0) / 1e6);
        std::fprintf(stderr, "# note %d after %.0f s of rest: first non-silent audio handed over %.1f ms after "
                     "the key event\n", n + 1, restS, firsts.back());
    }
    if (firsts.empty())
        status = 1;

    stop(app);
    XCloseDisplay(dpy);
    stop(pulse);
    stop(x.pid);
    killAllNow();

    std::printf("desktop window_ms=%.0f vmpk_window_ms=%.0f idle_app_cpu_pct=%.2f idle_server_cpu_pct=%.2f "
                "first_note_ms=%.1f\n",
                median(ours), median(theirs), appPct, serverPct, median(firsts));
    std::fflush(stdout);
    // The private folder goes (its logs with it) unless asked to keep it.
    if (!std::getenv("VELKORA_BENCH_KEEP")) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    } else {
        std::fprintf(stderr, "# kept %s\n", root.c_str());
    }
    return status;
}
