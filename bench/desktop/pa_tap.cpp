// Preloaded into the program by bench_desktop: notes the moment the program hands the sound
// server its first non-silent audio after silence.
//
// It wraps pa_stream_write (libpulse), the call through which every stream of the process hands
// its data to the server, whichever layer makes it: FluidSynth's PulseAudio driver, or an output
// of the program's own, both through pa_simple_write, which calls pa_stream_write once it has
// waited for room in the stream. The program opens those libraries with dlopen and local
// symbols, and looks pa_simple_write up in its own handle, so a wrapper of pa_simple_write
// would be passed by; but libpulse-simple's calls into libpulse are resolved in the global
// scope first, where this preloaded library stands before every other.
//
// Only 32-bit float streams are looked at (the program's, interleaved). When a write holds a
// sample louder than -80 dBFS after a silent one, the CLOCK_MONOTONIC time of the call is
// appended, in nanoseconds, one line each, to the file named by VELKORA_BENCH_TAP. Nothing else
// changes: the data goes on to the real pa_stream_write untouched.

#include <pulse/sample.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
struct pa_stream;
typedef void (*FreeFn)(void *);
typedef int (*WriteFn)(pa_stream *, const void *, size_t, FreeFn, int64_t, int);
typedef const pa_sample_spec *(*FormatFn)(pa_stream *);
}

namespace {

// A function of libpulse: next in the global scope when the program was linked with it, else
// in the copy that FluidSynth or the program's output opened locally (already loaded by the
// time anything writes).
void *libpulseFunction(const char *name)
{
    void *function = dlsym(RTLD_NEXT, name);
    if (!function) {
        if (void *library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD))
            function = dlsym(library, name);
    }
    return function;
}

// The program plays through one stream at a time, so one state for the process is enough.
std::atomic<bool> gSounding{false};

void noteStart(const timespec &now)
{
    const char *path = std::getenv("VELKORA_BENCH_TAP");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    const int len = std::snprintf(line, sizeof line, "%lld\n",
                                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (len > 0)
        (void)!write(fd, line, size_t(len));
    close(fd);
}

}

extern "C" int pa_stream_write(pa_stream *stream, const void *data, size_t bytes, FreeFn freeData, int64_t offset,
                               int seek)
{
    static const auto real = reinterpret_cast<WriteFn>(libpulseFunction("pa_stream_write"));
    static const auto formatOf = reinterpret_cast<FormatFn>(libpulseFunction("pa_stream_get_sample_spec"));
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);

    // The caller holds the stream's lock while it writes, so its sample format can be read here.
    const auto *audio = formatOf && stream ? formatOf(stream) : nullptr;
    if (audio && audio->format == PA_SAMPLE_FLOAT32NE && data) {
        const auto *samples = static_cast<const float *>(data);
        const size_t n = bytes / sizeof(float);
        bool loud = false;
        for (size_t i = 0; i < n && !loud; ++i)
            loud = std::fabs(samples[i]) > 1e-4f;
        if (loud && !gSounding.load(std::memory_order_relaxed))
            noteStart(now);
        gSounding.store(loud, std::memory_order_relaxed);
    }
    return real ? real(stream, data, bytes, freeData, offset, seek) : -1;
}
