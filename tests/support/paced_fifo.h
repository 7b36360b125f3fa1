#pragma once
// Reads a FIFO of 32-bit float stereo at the clock's pace, as a sink that is seconds behind plays
// what it is handed: frame i is read ("heard") at the start plus i / rate, whatever the writer
// does, and what the FIFO does not hold then is silence (the writer fell behind). PulseAudio's
// pipe sink writing to such a FIFO keeps it full, so that what it writes is heard the FIFO's
// length later, and its server tells that delay in every word. Used by the sound server tests and
// by bench_desktop's slow sinks.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include <unistd.h>

namespace paced_fifo {

inline long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads `fd` (opened non-blocking) on the calling thread until `stop`, from `startNs` on: each
// `chunkFrames` frames as the clock makes them due, looked at every 5 ms. `chunk` gets each one
// (interleaved stereo, silence where the FIFO held nothing), how many of its bytes the FIFO held,
// and the clock's time its last frame is heard.
template <class Chunk>
void read(int fd, int rate, std::size_t chunkFrames, long long startNs, const std::atomic<bool> &stop, Chunk chunk)
{
    std::vector<float> samples(chunkFrames * 2);
    long long frames = 0;
    while (!stop) {
        const long long due = (nowNs() - startNs) * rate / 1'000'000'000LL;
        while (frames + (long long)chunkFrames <= due) {
            std::fill(samples.begin(), samples.end(), 0.0f);
            std::size_t got = 0;
            const std::size_t want = samples.size() * sizeof(float);
            while (got < want) {
                const ssize_t n = ::read(fd, reinterpret_cast<char *>(samples.data()) + got, want - got);
                if (n <= 0)
                    break;
                got += std::size_t(n);
            }
            frames += (long long)chunkFrames;
            chunk(samples, got, startNs + frames * 1'000'000'000LL / rate);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}
