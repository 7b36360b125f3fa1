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

void QProcessRunner::start(const ProgramCall &call, Done done)
{
    auto *process = new QProcess;
    // Exactly one of the two signals ends the run: a failure to start, or the end.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        ProcessResult result;
        result.errors = process->errorString().toUtf8();
        process->deleteLater();
        if (done)
            done(result);
    });
    QObject::connect(process, &QProcess::finished, process, [process, done](int exitCode, QProcess::ExitStatus status) {
        ProcessResult result;
        result.started = true;
        result.finished = true;
        result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
        result.output = process->readAllStandardOutput();
        result.errors = process->readAllStandardError();
        process->deleteLater();
        if (done)
            done(result);
    });
    process->start(call.program, call.arguments, QIODevice::ReadOnly);
}
