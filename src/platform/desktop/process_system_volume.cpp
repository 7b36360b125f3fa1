#include "platform/desktop/process_system_volume.h"

#include <QTimer>
#include <QtDebug>

#include <optional>

namespace {
using VolumeCall = ProgramCall (*)(int level);
// The tools in the order they are tried while none has worked yet.
const VolumeCall kTools[] = {WpctlVolumeCall, PactlVolumeCall};
}

struct ProcessSystemVolume::State {
    std::shared_ptr<ProcessRunner> runner;
    bool toolsFound = false;
    QList<VolumeCall> tools;       // the installed ones, in the order of kTools
    int working = -1;              // the index in tools of the one that last worked; -1 none
    bool running = false;
    ProcessRunner::RunId runId = 0;  // the running command's, once start() has returned
    quint64 runs = 0;              // the commands started so far
    QTimer timeout;                // ends the running command when it takes too long
    QTimer endWait;                // gives up on a killed command whose end does not come
    ProcessRunner::Done done;      // the running command's; calling it ends the command's turn
    std::optional<int> pending;    // the level to set when the running command ends
    bool failureLogged = false;
};

namespace {
void runNext(const std::shared_ptr<ProcessSystemVolume::State> &state);

void logFailureOnce(ProcessSystemVolume::State &state, const QString &why)
{
    if (state.failureLogged)
        return;
    state.failureLogged = true;
    qWarning("Velkora: the output volume could not be set: %s", qPrintable(why));
}

const QList<VolumeCall> &installedTools(ProcessSystemVolume::State &state)
{
    if (!state.toolsFound) {
        state.toolsFound = true;
        for (VolumeCall tool : kTools) {
            if (state.runner && state.runner->available(tool(0).program))
                state.tools.append(tool);
        }
    }
    return state.tools;
}

// Sets the level with order[step], the tool's place in state->tools. When it fails the next
// in order takes over at once, with the newest level asked for meanwhile; failures holds why
// the ones before it failed. A command that has not ended within the time allowed is killed,
// and fails as one that did not end; so does one given up on after the kill. Only the running
// command's own end counts: the late end of a command given up on is ignored.
void runTool(const std::shared_ptr<ProcessSystemVolume::State> &state, int level, const QList<int> &order,
             int step, const QStringList &failures)
{
    const ProgramCall call = state->tools.at(order.at(step))(level);
    state->running = true;
    const quint64 run = ++state->runs;
    std::weak_ptr<ProcessSystemVolume::State> weak = state;
    const auto done = [weak, run, level, order, step, failures, call](const ProcessResult &result) {
        const std::shared_ptr<ProcessSystemVolume::State> state = weak.lock();
        if (!state || !state->running || state->runs != run)
            return;
        state->running = false;
        state->timeout.stop();
        state->endWait.stop();
        if (result.ok()) {
            if (!failures.isEmpty()) {
                qInfo("Velkora: the output volume is set with %s; %s", qPrintable(call.program),
                      qPrintable(failures.join(QStringLiteral("; "))));
            }
            state->working = order.at(step);
            runNext(state);
            return;
        }
        const QStringList failed = failures + QStringList{DescribeFailure(call, result)};
        if (step + 1 < order.size()) {
            int next = level;
            if (state->pending) {
                next = *state->pending;
                state->pending.reset();
            }
            runTool(state, next, order, step + 1, failed);
            return;
        }
        // Every tool failed for this level. Nothing is tried again for it: the next level the
        // user sets tries the tools once more from the first, as the sound server may have come
        // back meanwhile. Retrying on our own could only spin while no server runs, and a level
        // costs at most one failed call for each installed tool.
        state->working = -1;
        logFailureOnce(*state, failed.join(QStringLiteral("; ")));
        runNext(state);
    };
    state->done = done;
    const ProcessRunner::RunId id = state->runner->start(call, done);
    // The runner may end a command that cannot start before start() returns, and the next
    // tool may be running by then: the id and the clock are this command's only if it still runs.
    if (state->running && state->runs == run) {
        state->runId = id;
        state->timeout.start();
    }
}

void runNext(const std::shared_ptr<ProcessSystemVolume::State> &state)
{
    if (state->running || !state->pending)
        return;
    const int level = *state->pending;
    state->pending.reset();
    const QList<VolumeCall> &tools = installedTools(*state);
    if (tools.isEmpty()) {
        logFailureOnce(*state, QStringLiteral("neither wpctl nor pactl is installed"));
        return;
    }
    // The tool that worked goes first, then the others in their order.
    QList<int> order;
    if (state->working >= 0)
        order.append(state->working);
    for (int i = 0; i < tools.size(); ++i) {
        if (i != state->working)
            order.append(i);
    }
    runTool(state, level, order, 0, {});
}
}

ProcessSystemVolume::ProcessSystemVolume(std::shared_ptr<ProcessRunner> runner)
    : state_(std::make_shared<State>())
{
    state_->runner = std::move(runner);
    state_->timeout.setSingleShot(true);
    state_->timeout.setInterval(kToolTimeoutMs);
    state_->endWait.setSingleShot(true);
    state_->endWait.setInterval(kEndWaitMs);
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timeout, &QTimer::timeout, &state_->timeout, [weak] {
        // The runner reports the kill as a failure, and the next tool takes over from there.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->running)
            return;
        const quint64 run = state->runs;
        state->runner->end(state->runId);
        // A killed command normally reports its end at once, maybe before end() returns. One
        // that does not die never does, and would hold back every later level.
        if (state->running && state->runs == run)
            state->endWait.start();
    });
    QObject::connect(&state_->endWait, &QTimer::timeout, &state_->endWait, [weak] {
        // Its turn ends as the runner would have ended it: started, killed, not finished. The
        // command's own done is copied, as ending its turn may start the next and replace it.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->running)
            return;
        ProcessResult killed;
        killed.started = true;
        const ProcessRunner::Done done = state->done;
        done(killed);
    });
}

ProcessSystemVolume::~ProcessSystemVolume()
{
    // The state goes first, so that the end of the command reaches nothing and no other tool
    // starts. The command is killed now; the runner, when its last user goes, reaps it and any
    // given up on before, without waiting long for one that does not die.
    const std::shared_ptr<ProcessRunner> runner = state_->runner;
    const bool running = state_->running;
    const ProcessRunner::RunId id = state_->runId;
    state_.reset();
    if (runner && running)
        runner->end(id);
}

void ProcessSystemVolume::setLevel(int level0to7)
{
    state_->pending = ClampVolumeLevel(level0to7);
    runNext(state_);
}
