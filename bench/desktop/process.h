// Processes the bench starts and ends, and the clock it reads.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace desktop {

// Every process the bench starts is remembered until it is ended, so that all can be ended at
// once (killAllNow), also from a signal handler.
void killAllNow();
// The handler of SIGINT, SIGTERM and SIGHUP: ends every process started, then the bench.
void onSignal(int);

double nowMs();
long long nowNs();
void sleepMs(double ms);
// Sleeps until a moment on CLOCK_MONOTONIC (ns).
void sleepUntilNs(long long ns);

// Spawns argv[0] (searched on PATH) with the given environment, in a process group of its own,
// its output into logPath. Descriptors without close-on-exec stay open in it.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &logPath);
// Forgets a process started by spawn that the caller has seen end (waitpid).
void forget(pid_t pid);
// Ends a process started by spawn (and its group): SIGTERM, SIGKILL after 3 s.
void stop(pid_t pid);
bool alive(pid_t pid);
// Spawns a command and waits for it to end (ended after timeoutMs); its exit status, -1 when it
// did not start or end by itself.
int runToEnd(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &logPath,
             double timeoutMs = 10000);
// An environment with NAME=value set (in place of any NAME= it had).
std::vector<std::string> withVariable(std::vector<std::string> env, const std::string &pair);
// CPU time (user + system of all threads) of a process, in seconds.
double cpuSeconds(pid_t pid);

double median(std::vector<double> v);
std::string exeDir();
bool exists(const std::string &path);
std::string findOnPath(const std::string &name);
// Waits for a file (a socket) to appear; false after timeoutMs.
bool waitFor(const std::string &path, double timeoutMs);

} // namespace desktop
