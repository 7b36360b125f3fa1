#include "platform/desktop/process_runner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
// Kills the program and everything it started: start() made it the leader of a process group
// of its own, so the group bears its process id.
void killGroup(QProcess *process)
{
    const auto pid = static_cast<pid_t>(process->processId());
    if (pid > 0 && ::kill(-pid, SIGKILL) == 0)
        return;
    // No such group: the program alone, as Qt knows it.
    process->kill();
}
}

bool QProcessRunner::available(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString DescribeFailure(const ProgramCall &call, const ProcessResult &result)
{
    QString why = QString::fromUtf8(result.errors).trimmed();
    if (!result.started)
        why = why.isEmpty() ? QStringLiteral("could not start") : QStringLiteral("could not start (%1)").arg(why);
    else if (!result.finished)
        why = QStringLiteral("did not end");
    else if (why.isEmpty())
        why = QStringLiteral("exit code %1").arg(result.exitCode);
    return call.program + QLatin1Char(' ') + call.arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + why;
}

ProcessRunner::RunId QProcessRunner::start(const ProgramCall &call, Done done)
{
    const RunId id = ++lastId_;
    auto *process = new QProcess;
    // The program leads a process group of its own, so that killing the group ends whatever it
    // started too (a wpctl that is a script, say). Both sides set it, as a shell does for its
    // jobs, so the group exists whichever of the two runs first; the parent's call fails,
    // harmlessly, once the program has run exec.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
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
    if (const auto pid = static_cast<pid_t>(process->processId()); pid > 0)
        ::setpgid(pid, pid);
    return id;
}

void QProcessRunner::end(RunId id)
{
    const auto it = running_.find(id);
    if (it == running_.end())
        return;
    // The end is reported by the finished signal, from the event loop.
    it->ended = true;
    killGroup(it->process);
}

namespace {
// The programs let go that have not ended yet. The set is never destroyed, so that one still
// running when this program exits is not taken for a leak (by the leak checker of the
// sanitized build): it is simply left to the system.
QSet<QProcess *> &letGoProcesses()
{
    static auto *processes = new QSet<QProcess *>;
    return *processes;
}

// A program nobody waits for any more: it deletes itself once it has ended and been reaped,
// should this thread's event loop run again; otherwise it stays a zombie until this program
// exits (deleting it now would kill it, or wait up to 30 s for it: QProcess's destructor does).
void letGo(QProcess *process)
{
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    letGoProcesses().insert(process);
    QObject::connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
        if (state != QProcess::NotRunning)
            return;
        letGoProcesses().remove(process);
        process->deleteLater();
    });
}
}

void QProcessRunner::release(RunId id)
{
    const auto it = running_.find(id);
    if (it == running_.end())
        return;
    QProcess *process = it->process;
    running_.erase(it);
    letGo(process);
}

QProcessRunner::~QProcessRunner()
{
    // Nobody is told: whoever started them is going too. A killed program normally ends at
    // once, and waiting for it reaps it, so no zombie is left behind; but the wait is short and
    // shared by all, so that a program that does not die (say one stuck in the kernel) cannot
    // hold up the caller, which is often the program quitting.
    QList<QProcess *> killed;
    for (const Running &running : std::as_const(running_)) {
        QObject::disconnect(running.process, nullptr, nullptr, nullptr);
        if (running.process->state() == QProcess::NotRunning) {
            delete running.process;
            continue;
        }
        killGroup(running.process);
        killed.append(running.process);
    }
    running_.clear();
    const QDeadlineTimer deadline(kReapWaitMs);
    for (QProcess *process : std::as_const(killed)) {
        // A program killed before it ran exec ends as one that failed to start: not finished,
        // but not running either.
        if (process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())))
            || process->state() == QProcess::NotRunning) {
            delete process;
            continue;
        }
        letGo(process);
    }
}
