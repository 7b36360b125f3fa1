// velkora-in-order: runs programs one after another as one program, so that whoever started it
// can let it go (quitting, say) without cutting between them. The desktop picture is set this
// way: GNOME keeps it in two keys, and gsettings sets one a call.
//
//   velkora-in-order <deadline-ms> <n> <program> <argument>... [<n> <program> <argument>...]...
//
// Each <n> counts the words of the command after it (the program and its arguments). Every
// command runs with its argument list as given (no shell), in a process group of its own, and
// starts only once the one before has ended with exit code 0. The helper works only when every
// command has: it exits with 0 then, and otherwise with the code of the command that failed
// (the first that did, as nothing runs after it): 124 when the deadline ended it, 127 when it
// could not start, else its own (128 plus the signal's number for one killed by a signal).
// Arguments that make no sense give 2, with nothing run. At the deadline, counted from the
// start, the command still running is killed with whatever it started, and nothing after it
// runs. The helper itself writes nothing, and a broken pipe (the program that started it has
// gone) stops neither it nor the commands.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
constexpr int kBadArguments = 2;
constexpr int kDeadline = 124;
constexpr int kCannotStart = 127;
// How long a killed command is given to be reaped; one that does not die is left.
constexpr long kReapMs = 500;

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Waits for the child until the deadline (ms on the monotonic clock), SIGCHLD being blocked;
// true with its wait status when it ended.
bool waitUntil(pid_t child, long long deadline, int *status)
{
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    for (;;) {
        const pid_t done = waitpid(child, status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        const long long left = deadline - nowMs();
        if (left <= 0)
            return false;
        const timespec wait{time_t(left / 1000), long(left % 1000) * 1000000L};
        sigtimedwait(&chld, nullptr, &wait);
    }
}

// Runs one command to its end or the deadline: its exit code, kDeadline or kCannotStart.
int run(char **words, long long deadline)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The command gets the signal mask the helper had before blocking SIGCHLD.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, words[0], nullptr, &attributes, words, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return kCannotStart;
    int status = 0;
    if (waitUntil(child, deadline, &status)) {
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitUntil(child, nowMs() + kReapMs, &status);
    return kDeadline;
}
}

int main(int argc, char **argv)
{
    const long long start = nowMs();
    // Started by a program that may have gone: a write to its pipes fails instead of killing.
    signal(SIGPIPE, SIG_IGN);
    // Its children are its own to reap, whatever it inherited.
    signal(SIGCHLD, SIG_DFL);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);

    if (argc < 2)
        return kBadArguments;
    char *end = nullptr;
    const long deadlineMs = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || deadlineMs <= 0)
        return kBadArguments;
    // The commands, each a null-ended list of pointers into argv.
    std::vector<std::vector<char *>> commands;
    for (int i = 2; i < argc;) {
        const long n = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || n < 1 || n > argc - i - 1)
            return kBadArguments;
        std::vector<char *> words(argv + i + 1, argv + i + 1 + n);
        words.push_back(nullptr);
        commands.push_back(std::move(words));
        i += int(n) + 1;
    }
    if (commands.empty())
        return kBadArguments;

    const long long deadline = start + deadlineMs;
    for (std::vector<char *> &command : commands) {
        if (const int code = run(command.data(), deadline); code != 0)
            return code;
    }
    return 0;
}
