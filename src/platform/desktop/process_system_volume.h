#pragma once
// The system's output volume through wpctl (PipeWire) or pactl (PulseAudio), whichever works:
// a tool that fails (say wpctl on a PulseAudio desktop) gives way to the next for the same
// level, and the one that worked sets every later level. The command is started and never
// waited for; while one runs, only the newest level waits its turn. A tool that has not ended
// after kToolTimeoutMs (say wpctl with a sound server that does not answer) is killed and
// counts as failed. A killed tool whose end has not been reported kEndWaitMs later (one that
// does not die) is given up on, so the levels still go on. Failures are logged and otherwise
// ignored. A tool still running when the object goes is killed with it.

#include "platform/platform.h"
#include "platform/desktop/process_runner.h"

#include <memory>

class ProcessSystemVolume : public SystemVolume {
public:
    static constexpr int kToolTimeoutMs = 2000;
    static constexpr int kEndWaitMs = 500;

    explicit ProcessSystemVolume(std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>());
    ~ProcessSystemVolume() override;
    ProcessSystemVolume(const ProcessSystemVolume &) = delete;
    ProcessSystemVolume &operator=(const ProcessSystemVolume &) = delete;
    void setLevel(int level0to7) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};
