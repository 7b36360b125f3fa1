#pragma once
// The system's output volume through wpctl (PipeWire) or pactl (PulseAudio). The command is
// started and never waited for; while one runs, only the newest level waits its turn.
// Failures are logged once and otherwise ignored.

#include "platform/platform.h"
#include "platform/process_runner.h"

#include <memory>

class ProcessSystemVolume : public SystemVolume {
public:
    explicit ProcessSystemVolume(std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>());
    void setLevel(int level0to7) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};
