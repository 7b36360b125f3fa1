/*
 * Works out from the server's last word when the last written frame is heard, and tracks whether a
 * new word is needed. A refill or a stall makes the reckoning stale, a question that was sent
 * turns that into waiting, and a word that holds ends the wait. The thread's own wait to run is
 * read from the kernel's text.
 */
#include "platform/sound/stream_timing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace stream_timing {

double heardInUs(const Word &word, int cycleFrames, double rate, long long nowNs)
{
    const double heldUs = double(word.heldFrames) / rate * 1e6;
    const double playedUs = word.playing ? double(nowNs - word.atNs) / 1000.0 : 0.0;
    // At 48 kHz, 1,024 frames held, a 5,000 us sink and a 512-frame cycle, 10 ms after the word:
    // 21,333 + 5,000 + 10,667 - 10,000 = 27,000 us.
    return heldUs + word.sinkUs + double(cycleFrames) / rate * 1e6 - playedUs;
}

double ownReckoningUs(const Word &word, double sentUs, int cycleFrames, double rate)
{
    double heldUs = double(word.heldFrames) / rate * 1e6;
    if (sentUs >= 0)
        heldUs = std::min(heldUs, sentUs);
    return std::max(0.0, heldUs) + word.sinkUs + double(cycleFrames) / rate * 1e6;
}

double reckonedUs(double libraryUs, double wordUs)
{
    return wordUs >= 0 && wordUs - libraryUs > kWordSlackUs ? wordUs : libraryUs;
}

bool freshWordHolds(bool playing, double heardInUs, double writtenUs, bool cycleKnown, double ownUs)
{
    // After writing 20,000 us, a reckoning of 9,000 is refused and 10,000 passes.
    return playing && cycleKnown && heardInUs >= 0 && 2 * heardInUs >= writtenUs
        && (ownUs < 0 || heardInUs <= ownUs + kWordSlackUs);
}

void Asking::restarted()
{
    stale_ = true;
    refilling_ = true;
    cycleKnown_ = false;
    sentUs_ = 0;
    settlingFromNs_ = -1;
}

void Asking::requested(int frames)
{
    // An earlier cycle outlasts a refill, though cycleKnown_ stays false until the request after
    // it.
    if (!refilling_ || cycleFrames_ == 0)
        cycleFrames_ = frames;
    cycleKnown_ = !refilling_;
    refilling_ = false;
}

void Asking::asked(long long nowNs, bool sent)
{
    lastAskedNs_ = nowNs;
    if (!sent)
        return;
    // Later questions do not prolong the settling span.
    if (settlingFromNs_ < 0)
        settlingFromNs_ = nowNs;
    if (stale_)
        awaiting_ = true;
    stale_ = false;
}

bool Asking::wordCame(long long nowNs)
{
    lastWordNs_ = nowNs;
    return awaiting_;
}

void Asking::wrote(long long frames, double rate)
{
    if (frames > 0) {
        writtenUs_ = double(frames) / rate * 1e6;
        sentUs_ += writtenUs_;
    }
}

RunDelay::~RunDelay()
{
    if (file_ >= 0)
        ::close(file_);
}

void RunDelay::openHere()
{
    if (file_ < 0)
        file_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
}

long long RunDelay::ns() const
{
    if (file_ < 0)
        return -1;
    char text[96];
    // Offset 0 rereads the text from its start, so one descriptor serves repeated calls.
    const ssize_t n = ::pread(file_, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    return waitedInSchedStat(text);
}

long long waitedInSchedStat(const char *text)
{
    // "<time run> <time waited to run> <slices>", in nanoseconds.
    char *end = nullptr;
    std::strtoll(text, &end, 10);
    if (end == text)
        return -1;
    const char *waited = end;
    const long long ns = std::strtoll(waited, &end, 10);
    // Without a second number strtoll leaves end where it began, which tells a missing wait from a
    // wait of 0.
    return end == waited ? -1 : ns;
}

}
