#pragma once
// The synthesizer's output to a sound server (PulseAudio, or PipeWire's PulseAudio service).
//
// A stream renders in short periods, so that a key pressed reaches the next one, but asks the
// server to hold more than one period ahead: a server that is asked for no more than a period
// or two (a few milliseconds) wakes too late now and then, finds the stream empty and plays
// silence in the middle of a held note, which is heard as a click. FluidSynth's own PulseAudio
// driver asks for exactly one period, so the output is ours; the rendering is the engine's.
//
// libpulse-simple is opened when the first stream is, not when the program starts (FluidSynth,
// opened on the soundfont's thread, has brought it in by then).

#include "platform/fluid_sound_engine.h"

#include <memory>

namespace pulse_output {

// How far ahead of what is heard the stream is kept filled: the whole latency the server is
// asked for (its playback buffer and the sink's together).
constexpr int kLatencyMs = 20;

// Opens a playback stream on the default server and a thread that renders `periodFrames` at a
// time into it for as long as the output lives; null when no server can be reached. A stream
// whose server goes away stops rendering (the engine notices and opens a new one).
std::unique_ptr<FluidSynthEngine::AudioOutput> open(const FluidSynthEngine::RenderPeriod &render, double sampleRate,
                                                    int periodFrames);

}
