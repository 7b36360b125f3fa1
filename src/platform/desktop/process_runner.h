#pragma once
// Runs other programs with an argument list (never through a shell), never waiting for them:
// each is started and its end told later on the event loop. The desktop picture and the output
// volume go through it; tests give them a fake runner.

#include "platform/desktop/process_commands.h"

#include <QHash>

#include <functional>

class QProcess;

struct ProcessResult {
    bool started = false;   // false: the program is missing or could not start
    bool finished = false;  // false: it did not end within the time allowed
    int exitCode = -1;
    QByteArray output;      // standard output
    QByteArray errors;      // standard error
    bool ok() const { return started && finished && exitCode == 0; }
};

// The command and why it failed, for the log: "gsettings get ...: did not end".
QString DescribeFailure(const ProgramCall &call, const ProcessResult &result);

class ProcessRunner {
public:
    using Done = std::function<void(const ProcessResult &)>;
    using RunId = quint64;   // names a program start() is running, for end()
    virtual ~ProcessRunner() = default;
    // Whether the program can be found on the search path.
    virtual bool available(const QString &program) = 0;
    // Starts the program and returns at once; done runs on the calling thread's event loop
    // when it has ended (or failed to start), possibly before start() returns.
    virtual RunId start(const ProgramCall &call, Done done) = 0;
    // Kills a program start() is running; its done then runs with finished false once it has
    // ended, which a program that does not die never does. Nothing happens when it has
    // already ended.
    virtual void end(RunId id) = 0;
    // Lets go of a program start() is running: it is neither killed nor waited for, by end() or
    // when the runner goes, and its done is never called. It runs on, after the program that
    // started it has exited too; for programs that bound their own run.
    virtual void release(RunId id) = 0;
};

// Owns the programs it starts. Each runs in a process group of its own, which end() kills
// whole, so whatever the program started goes with it. Destroying the runner kills the group
// of every one still running and not let go, with no done called for them, so none outlives
// the object that asked for it; it waits at most kReapWaitMs in all to reap them and lets go of
// any that has not ended by then, so quitting never hangs on a program that does not die.
class QProcessRunner : public ProcessRunner {
public:
    static constexpr int kReapWaitMs = 50;

    QProcessRunner() = default;
    QProcessRunner(const QProcessRunner &) = delete;
    QProcessRunner &operator=(const QProcessRunner &) = delete;
    ~QProcessRunner() override;
    bool available(const QString &program) override;
    RunId start(const ProgramCall &call, Done done) override;
    void end(RunId id) override;
    void release(RunId id) override;

private:
    struct Running {
        QProcess *process = nullptr;
        bool ended = false;   // killed by end(): reported as not finished
    };
    RunId lastId_ = 0;
    QHash<RunId, Running> running_;
};
