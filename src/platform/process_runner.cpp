#include "platform/process_runner.h"

#include <QProcess>
#include <QStandardPaths>

bool QProcessRunner::available(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

ProcessResult QProcessRunner::run(const ProgramCall &call, int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    process.start(call.program, call.arguments, QIODevice::ReadOnly);
    result.started = process.waitForStarted(timeoutMs);
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

ProcessRunner::RunId QProcessRunner::start(const ProgramCall &call, Done done)
{
    const RunId id = ++lastId_;
    auto *process = new QProcess;
    running_.insert(id, Running{process});
    // Exactly one of the two signals ends the run: a failure to start, or the end.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [this, id, process, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        ProcessResult result;
        result.errors = process->errorString().toUtf8();
        running_.remove(id);
        process->deleteLater();
        if (done)
            done(result);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [this, id, process, done](int exitCode, QProcess::ExitStatus status) {
        ProcessResult result;
        result.started = true;
        result.finished = !running_.value(id).ended;
        result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
        result.output = process->readAllStandardOutput();
        result.errors = process->readAllStandardError();
        running_.remove(id);
        process->deleteLater();
        if (done)
            done(result);
    });
    process->start(call.program, call.arguments, QIODevice::ReadOnly);
    return id;
}

void QProcessRunner::end(RunId id)
{
    const auto it = running_.find(id);
    if (it == running_.end())
        return;
    // The end is reported by the finished signal, from the event loop.
    it->ended = true;
    it->process->kill();
}

QProcessRunner::~QProcessRunner()
{
    // Nobody is told: whoever started them is going too. Waiting after the kill reaps the
    // program, which takes no time worth speaking of, so no zombie is left behind.
    for (const Running &running : std::as_const(running_)) {
        QObject::disconnect(running.process, nullptr, nullptr, nullptr);
        if (running.process->state() != QProcess::NotRunning) {
            running.process->kill();
            running.process->waitForFinished(1000);
        }
        delete running.process;
    }
}
