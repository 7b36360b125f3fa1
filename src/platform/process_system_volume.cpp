/*
 * Sets the system volume by starting an outside command, one at a time. setLevel stores the level
 * as pending and calls runNext, which starts a command unless one is running; that command's
 * callback calls runNext again for a level that came meanwhile. The shared State carries the
 * pending level, the running flag and the chosen tool between them.
 */
#include "platform/process_system_volume.h"

#include <QtDebug>

#include <optional>

struct ProcessSystemVolume::State {
    std::shared_ptr<ProcessRunner> runner;
    int tool = -1;                 // -1 not chosen yet, 0 none, 1 wpctl, 2 pactl
    bool running = false;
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

int chooseTool(ProcessSystemVolume::State &state)
{
    // The calls for level 0 are built only for their program names; nothing is run. The answer is
    // kept, so a tool installed later is not noticed by this object.
    if (state.tool < 0) {
        if (state.runner && state.runner->available(WpctlVolumeCall(0).program))
            state.tool = 1;
        else if (state.runner && state.runner->available(PactlVolumeCall(0).program))
            state.tool = 2;
        else
            state.tool = 0;
    }
    return state.tool;
}

void runNext(const std::shared_ptr<ProcessSystemVolume::State> &state)
{
    if (state->running || !state->pending)
        return;
    const int level = *state->pending;
    state->pending.reset();
    const int tool = chooseTool(*state);
    if (tool == 0) {
        logFailureOnce(*state, QStringLiteral("neither wpctl nor pactl is installed"));
        return;
    }
    const ProgramCall call = tool == 1 ? WpctlVolumeCall(level) : PactlVolumeCall(level);
    state->running = true;
    // The runner holds the callback while the command runs, so a strong pointer here would keep
    // the state alive after its owner has gone.
    std::weak_ptr<ProcessSystemVolume::State> weak = state;
    state->runner->start(call, [weak, call](const ProcessResult &result) {
        const std::shared_ptr<ProcessSystemVolume::State> state = weak.lock();
        if (!state)
            return;
        state->running = false;
        if (!result.ok()) {
            logFailureOnce(*state, call.program + QLatin1Char(' ') + call.arguments.join(QLatin1Char(' '))
                                       + QStringLiteral(": ") + QString::fromUtf8(result.errors).trimmed());
        }
        runNext(state);
    });
}
}

ProcessSystemVolume::ProcessSystemVolume(std::shared_ptr<ProcessRunner> runner)
    : state_(std::make_shared<State>())
{
    state_->runner = std::move(runner);
}

void ProcessSystemVolume::setLevel(int level0to7)
{
    // A newer level replaces one still waiting: with 3 being set, 5 and then 6 arrive, and only 6
    // follows.
    state_->pending = ClampVolumeLevel(level0to7);
    runNext(state_);
}
