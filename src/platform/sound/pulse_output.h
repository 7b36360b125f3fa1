#pragma once
// The synthesizer's output to a sound server (PulseAudio, or PipeWire's PulseAudio service).
//
// The server asks for sound when it has room for it, and the stream renders it right there, on
// the server connection's own thread, in short periods: a key pressed reaches the next request.
// How far ahead the stream is kept filled (its latency) is asked of the server, and it starts
// as small as plays whole on a quiet machine. A machine that stands still now and then for
// longer than that (other work, a busy server) lets the server find the stream empty while a
// note sounds, and mix silence into it, heard as a click; the server says so, and the stream
// then asks to be kept further ahead, in place, in steps, up to a cap that still plays. A stream
// that runs dry while nothing sounds, or after the server stood still for longer than any
// latency would cover (it was stopped), asks nothing more. After minutes of sound without a
// dropout it asks a step less, in place too (platform/stream_rules.h says when). The engine
// keeps the figure for the rest of the session and the next start.
//
// libpulse is opened when the first stream is, not when the program starts (FluidSynth,
// opened on the soundfont's thread, has brought it in by then). No call here waits for the
// server without a bound: opening gives up after a while, and closing never waits for it.

#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/output_latency.h"
#include "platform/sound/stream_rules.h"

#include <atomic>
#include <functional>
#include <memory>

namespace pulse_output {

struct Stream {
    // The latency asked at the start (the whole latency: the stream's buffer and the sink's).
    int latencyMs = output_latency::kSmallestMs;
    // Told, on the stream's thread, each time it asks for more or for less; must not wait.
    std::function<void(int latencyMs)> changed;
    // Told, on the stream's thread, after each request of the server's has been filled: how long
    // from now the last frame written will be heard (the server's own reckoning of the stream
    // and the sink; negative when the server has played past it). Must not wait. May be empty.
    std::function<void(double heardInUs)> written;
    // Told, on the stream's thread, as a stream that stood still goes on, before its first request
    // is filled and before the server's fresh word can come: how long from now the first frame
    // written will be heard, by the stream's own account (it dropped what it held; the sink's own
    // latency as the server last told it, and on PipeWire a graph's cycle). `written` follows once
    // a fresh word holds. Must not wait. May be empty.
    // Told so too where a new stream drops the silence it was first filled with for a press that
    // waits (pressWaits).
    std::function<void(double heardInUs)> goingOn;
    // Asked, on the stream's thread, as the first word of a new stream's server holds while all
    // the stream has written is silence: whether a press waits for that word (it would start
    // behind that silence, the whole buffer the stream was first filled with). Yes: the stream
    // drops what the server holds, as going on does, and the press starts the refill (goingOn
    // tells when that is heard; `written` follows the next fresh word). Must not wait. May be
    // empty.
    std::function<bool()> pressWaits;
    // On PipeWire: told, on the stream's thread, when no other program's stream plays on the
    // same sink any more (another of ours, named as ours, is none); must not wait. May be empty.
    std::function<void()> othersStopped;
    // Told, on the stream's thread, when a request of the server's follows a stall (it, or this
    // thread, stood still): the server's next word says what it cost. Must not wait. May be empty.
    std::function<void()> stalled;
    // Opening gives up once this is set (the program is ending). May be null.
    const std::atomic<bool> *cancel = nullptr;
    // The sound played since the last dropout, and how long a step down waits (it doubles when
    // a step down did not hold): the caller's, so that the next stream carries on with it. It
    // outlives the stream, and only the stream's thread uses it while the stream lives. Null:
    // the stream keeps its own.
    stream_rules::StepDown *stepDown = nullptr;
};

// Opens a playback stream on the default server, which renders `periodFrames` at a time (at
// most) whenever the server asks; null when no server answers within a second or two. A
// stream whose server goes away renders no more (the engine notices and opens a new one).
std::unique_ptr<FluidSynthEngine::AudioOutput> open(const FluidSynthEngine::RenderPeriod &render, double sampleRate,
                                                    int periodFrames, const Stream &stream);

// How many of the server's requests the process's streams have found to follow a stall, each of
// which asks the server anew where it is in the stream (for the tests: one for each stall, not
// one for each cycle of the server).
int stallsFoundSoFar();

}
