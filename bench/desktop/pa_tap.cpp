// Preloaded into the program by bench_desktop: notes the moment the program hands the sound
// server its first non-silent audio after silence.
//
// It wraps pa_simple_write, the call through which FluidSynth's PulseAudio driver hands over each
// period of rendered sound (32-bit float, interleaved). When a period holds a sample louder than
// -80 dBFS after a silent one, the CLOCK_MONOTONIC time of the call is appended, in nanoseconds,
// one line each, to the file named by VELKORA_BENCH_TAP. Nothing else changes: the data goes on
// to the real pa_simple_write untouched.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
struct pa_simple;
typedef int (*WriteFn)(pa_simple *, const void *, size_t, int *);

int pa_simple_write(pa_simple *s, const void *data, size_t bytes, int *error)
{
    // The program opens FluidSynth (and with it libpulse-simple) with dlopen and local symbols:
    // then the real function is found in that library, not next in the global scope.
    static WriteFn real = [] {
        void *next = dlsym(RTLD_NEXT, "pa_simple_write");
        if (!next) {
            if (void *library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_NOLOAD))
                next = dlsym(library, "pa_simple_write");
        }
        return reinterpret_cast<WriteFn>(next);
    }();
    static bool sounding = false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);

    const auto *samples = static_cast<const float *>(data);
    const size_t n = bytes / sizeof(float);
    bool loud = false;
    for (size_t i = 0; i < n && !loud; ++i)
        loud = std::fabs(samples[i]) > 1e-4f;
    if (loud && !sounding) {
        if (const char *path = std::getenv("VELKORA_BENCH_TAP")) {
            const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                char line[64];
                const int len = std::snprintf(line, sizeof line, "%lld\n",
                                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                if (len > 0)
                    (void)!write(fd, line, size_t(len));
                close(fd);
            }
        }
    }
    sounding = loud;
    return real ? real(s, data, bytes, error) : -1;
}
}
