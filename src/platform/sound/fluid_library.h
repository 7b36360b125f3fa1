#pragma once
// FluidSynth, opened when the first synthesizer is made rather than when the program starts.
// Its library brings some forty others (sound files, JACK, SDL, Wayland, GLib...); mapped and
// relocated before main(), they held up the window. Opened here, they load on the soundfont's
// thread while the window comes up.

#include <fluidsynth.h>

struct FluidLibrary {
#define FLUID_FUNCTION(name) decltype(&::name) name = nullptr;
#include "platform/sound/fluid_functions.def"
#undef FLUID_FUNCTION
};

// The library's functions, opened on the first call (from any thread); null when FluidSynth
// cannot be opened, and then the note players stay silent.
const FluidLibrary *fluidLibrary();
