/*
 * Opens the FluidSynth library on the first call and looks up its functions by name into one
 * table; later calls return that same table, or the same null, as a failed try is not repeated.
 */
#include "platform/fluid_library.h"

#include <QtGlobal>

#include <dlfcn.h>

const FluidLibrary *fluidLibrary()
{
    // Threads that call together wait here while one of them runs the initializer.
    static const FluidLibrary *const library = []() -> const FluidLibrary * {
        void *handle = nullptr;
        // The library of FluidSynth 2 (the package libfluidsynth3), else whatever the
        // development link names.
        for (const char *name : {"libfluidsynth.so.3", "libfluidsynth.so"}) {
            handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
        }
        if (!handle) {
            // dlerror() tells only of the last name tried.
            qWarning("Velkora: FluidSynth could not be opened (%s); the note players stay silent", dlerror());
            return nullptr;
        }
        static FluidLibrary functions;
        bool complete = true;
// dlsym checks no signature, so each field's type must match the library's function; a single name
// not found rejects the whole table.
#define FLUID_FUNCTION(name)                                                            \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name)); \
    complete = complete && functions.name != nullptr;
#include "platform/fluid_functions.def"
#undef FLUID_FUNCTION
        if (!complete) {
            qWarning("Velkora: the FluidSynth library lacks functions the note players need; they stay silent");
            return nullptr;
        }
        return &functions;   // the library stays open for the life of the program
    }();
    return library;
}
