#pragma once
// The system's output volume through wpctl (PipeWire) or pactl (PulseAudio), whichever works:
// a tool that fails (say wpctl on a PulseAudio desktop) gives way to the next for the same
// level, and the one that worked sets every later level. The command is started and never
// waited for; while one runs, only the newest level waits its turn. Failures are logged and
// otherwise ignored.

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
