#pragma once
// Runs other programs with an argument list (never through a shell). The desktop picture
// and the output volume go through it; tests give them a fake runner.

#include "platform/process_commands.h"

#include <functional>

struct ProcessResult {
    bool started = false;   // false: the program is missing or could not start
    bool finished = false;  // false: it did not end within the time allowed
    int exitCode = -1;
    QByteArray output;      // standard output
    QByteArray errors;      // standard error
    bool ok() const { return started && finished && exitCode == 0; }
};

class ProcessRunner {
public:
    using Done = std::function<void(const ProcessResult &)>;
    virtual ~ProcessRunner() = default;
    // Whether the program can be found on the search path.
    virtual bool available(const QString &program) = 0;
    // Runs the program and waits for it, at most timeoutMs.
    virtual ProcessResult run(const ProgramCall &call, int timeoutMs) = 0;
    // Starts the program and returns at once; done runs on the calling thread's event loop
    // when it has ended (or failed to start).
    virtual void start(const ProgramCall &call, Done done) = 0;
};

class QProcessRunner : public ProcessRunner {
public:
    bool available(const QString &program) override;
    ProcessResult run(const ProgramCall &call, int timeoutMs) override;
    void start(const ProgramCall &call, Done done) override;
};
