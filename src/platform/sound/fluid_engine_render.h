#pragma once
// What the rendering thread keeps of its own besides the keys and the queue: the effects' return,
// shut while what rang on as the output was lost dies away, and opened again in steps. Part of
// the engine (fluid_engine_impl.h); not for use outside it. The rendering of a period itself is
// the engine's (FluidSynthEngine::Impl::renderPeriod(), fluid_engine_render.cpp): it takes each
// part's share in turn.
//
// Threads: the rendering thread only (the output's, or the stand-in's, or the caller of
// render()), after the engine is ready.

typedef struct _fluid_synth_t fluid_synth_t;

namespace fluid_engine {

class Effects {
public:
    Effects(bool on, double sampleRate);
    Effects(const Effects &) = delete;
    Effects &operator=(const Effects &) = delete;

    // The loading thread, before the engine is ready: the effects of this synthesizer.
    void attach(fluid_synth_t *synth) { synth_ = synth; }
    // The synthesizer rendered `frames` (a skip renders nothing, and the effects do not ring
    // through it).
    void rung(long long frames) { rungFrames_ += frames; }
    // What rang on has died away: the effects' return opens again, a step a period.
    void openInTime();
    // Every voice stops at once, on every channel.
    void allSoundsOff();
    // At the first period of an output after the one before was lost while it sounded, once no key
    // is held any more: what sounded then, voices and the tails of the effects (its reverb rings
    // on for seconds), is not heard now.
    void forgetWhatWasLost();

private:
    void shut();

    const bool on_;
    const double sampleRate_;
    fluid_synth_t *synth_ = nullptr;
    // Shut until the frames rendered reach shutUntil_ (-1: open), then opened again in steps,
    // one a period, to the levels it had.
    long long shutUntil_ = -1;
    long long rungFrames_ = 0;   // frames the synthesizer has rendered (not skipped) in all
    int opened_ = 0;
    double reverbLevel_ = 0, chorusLevel_ = 0;
};

}
