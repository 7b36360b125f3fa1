#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace desktop {

// ---- Processes

namespace {

constexpr int kMaxChildren = 64;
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

} // namespace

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

// Spawns a command and waits for it to end (ended after timeoutMs); its exit status, -1 when it
// did not start or end by itself.
int runToEnd(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &logPath,
             double timeoutMs)
{
    const pid_t pid = spawn(args, env, logPath);
    for (const double until = nowMs() + timeoutMs; pid > 0 && nowMs() < until;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            forget(pid);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        sleepMs(5);
    }
    stop(pid);
    return -1;
}

// An environment with NAME=value set (in place of any NAME= it had).
std::vector<std::string> withVariable(std::vector<std::string> env, const std::string &pair)
{
    const std::string prefix = pair.substr(0, pair.find('=') + 1);
    std::erase_if(env, [&](const std::string &e) { return e.compare(0, prefix.size(), prefix) == 0; });
    env.push_back(pair);
    return env;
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

// Waits for a file (a socket) to appear; false after timeoutMs.
bool waitFor(const std::string &path, double timeoutMs)
{
    for (const double until = nowMs() + timeoutMs; nowMs() < until; sleepMs(20))
        if (exists(path))
            return true;
    return false;
}

// Sleeps until a moment on CLOCK_MONOTONIC (ns).
void sleepUntilNs(long long ns)
{
    const long long now = nowNs();
    if (ns > now)
        sleepMs(double(ns - now) / 1e6);
}

} // namespace desktop
