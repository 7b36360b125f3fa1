#include "platform/sound/fluid_library.h"

#include <QByteArray>
#include <QtGlobal>

#include <dlfcn.h>

const FluidLibrary *fluidLibrary()
{
    static const FluidLibrary *const library = []() -> const FluidLibrary * {
        // The library of FluidSynth 2 (the package libfluidsynth3), else whatever the
        // development link names. When neither opens, the first one's error says why.
        void *handle = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *error = dlerror();
            const QByteArray why = error ? QByteArray(error) : QByteArray("libfluidsynth.so.3");
            handle = dlopen("libfluidsynth.so", RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                qWarning("Velkora: FluidSynth could not be opened (%s); the note players stay silent", why.constData());
                return nullptr;
            }
        }
        static FluidLibrary functions;
        bool complete = true;
#define FLUID_FUNCTION(name)                                                            \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name)); \
    complete = complete && functions.name != nullptr;
#include "platform/sound/fluid_functions.def"
#undef FLUID_FUNCTION
        if (!complete) {
            qWarning("Velkora: the FluidSynth library lacks functions the note players need; they stay silent");
            return nullptr;
        }
        return &functions;   // the library stays open for the life of the program
    }();
    return library;
}
