/*
 * Loads libpulse and fills a table of its functions, handed out only when every one was found.
 */
#include "platform/sound/pulse_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace pulse_output {

const Library *library()
{
    // The search runs on the first call alone, so a failure is kept too and not retried.
    static const Library *const loaded = []() -> const Library * {
        void *handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static Library functions;
        bool complete = true;
        const auto find = [&](auto &function, const char *name) {
            void *found = dlsym(RTLD_DEFAULT, name);
            // RTLD_LOCAL keeps names this dlopen brings in out of the global search, so the handle
            // is asked next.
            if (!found)
                found = dlsym(handle, name);
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(found);
            complete = complete && found;
        };
#define VELKORA_PULSE_FIND(name) find(functions.name, #name);
        VELKORA_PULSE_FUNCTIONS(VELKORA_PULSE_FIND)
#undef VELKORA_PULSE_FIND
        return complete ? &functions : nullptr;   // stays open for the life of the program
    }();
    return loaded;
}

}
