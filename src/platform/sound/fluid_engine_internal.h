#pragma once
// What the engine's files (fluid_sound_engine.cpp and fluid_engine_*.cpp) share: the engine's
// flags, the library's functions, the steady clock in the units they count in, the output's
// debug log and the figures of the synthesizer's rendering. Not for use outside the engine.

#include "platform/sound/fluid_library.h"
#include "platform/sound/later_log.h"

#include <QLoggingCategory>

#include <atomic>
#include <chrono>

namespace fluid_engine {

// Every move of the output's life, for finding out why a sound came late or not at all:
// QT_LOGGING_RULES="velkora.sound.output.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcOutput)

// A debug line of the output's, from the rendering thread: formatted and logged by another
// thread (later_log.h), with the arguments as they are now.
template <typename... A>
void logLater(const char *format, A... arguments)
{
    later_log::debug(lcOutput(), format, arguments...);
}

// What every part of the engine may read, set by the engine alone (fluid_engine_impl.h).
struct Flags {
    std::atomic<bool> ready{false};     // loaded, and the synthesizer plays: set by the loading thread
    std::atomic<bool> closing{false};   // the engine is being destroyed: set by its destructor
};

// Called only once the library is open: after a successful load.
inline const FluidLibrary *fl()
{
    return fluidLibrary();
}

inline long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double usOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(t.time_since_epoch()).count();
}

inline double msNow()
{
    return double(steadyNs()) / 1e6;
}

constexpr int kAudioPeriods = 3;
constexpr int kAudioPeriodSize = 128;
constexpr int kBlockFrames = 64;   // FluidSynth renders in such blocks: a note starts with one

// The loss of the sound is logged once until it comes back (then the next loss is logged too).
inline std::atomic<bool> gSilentReported{false};

// While the output's drivers are tried, FluidSynth's complaints of a missing device are kept
// out of the log (one line of ours says it).
void setQuietLog(bool quiet);

}
