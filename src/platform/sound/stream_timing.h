#pragma once
// When the sound handed to the server's stream (platform/pulse_output.cpp) is heard: the
// server's word on where it is in the stream, when to ask for it, which word can be told, and
// how long the stream's thread waited to run. Apart from the server's library, so that the
// figures are tested with made-up words.
//
// Everything here is used with the server connection's lock held: on its own thread, which
// answers the server's requests, or on the thread that lets the stream go on (the flush).
//
// Times are nanoseconds of the steady clock.

#include <cstdint>

namespace stream_timing {

// How often the server is asked where it is in the stream, while the stream plays.
constexpr long long kAskEveryNs = 100'000'000;
// While a fresh word is awaited (the stream opened, went on, ran dry or stalled), a word that did
// not hold is asked again this often, not only at the server's next request: a server that has
// not started the stream yet may ask for nothing more for a long while, and a key or a pass waits
// for the word.
constexpr long long kReaskNs = 20'000'000;
// For this long after the stream opened or went on, the word is asked this often too: a PipeWire
// graph takes a stream up again over its next cycles, and where it puts it (a cycle later, as a
// rule) shows in its words only; the sound waiting in the silence before a pass's next note can
// follow it only if it is told before the note.
constexpr long long kSettlingNs = 400'000'000;

// What the server said of the stream the last time it told where it was.
struct Word {
    long long heldFrames = 0;   // written and not yet played: the write index less the read index
    double sinkUs = 0;          // the sink's own latency on top
    bool playing = false;       // it plays the stream (not yet started, or stood still: not)
    long long atNs = 0;         // when the word came
};

// On PipeWire, how long from `nowNs` until the last frame written is heard, by the server's last
// word alone: what it held then, the sink's latency, one graph cycle (a cycle takes its quantum
// out of the stream and plays it in the next one), less what it has played since the word, if it
// plays. The library's own interpolation of the same (its smoother, paused as the stream stands
// still and started again as it goes on) takes a second or two to find the pace again: after going
// on it told the last frame heard 10 ms after writing it where the server held 21 ms of it, and
// came up to 35 ms over the next second while the server's figures stood still.
double heardInUs(const Word &word, int cycleFrames, double rate, long long nowNs);

// How far the reckoning of a fresh word may lie beyond what its own figures make (see
// freshWordHolds()): the server's reckoning runs on from its word by a little (the transport of
// the answer, the interpolation's step), never by what a stand lasts.
constexpr double kWordSlackUs = 30000.0;

// On PulseAudio, how long until the last frame written is heard: the library's reckoning
// (`libraryUs`, interpolated between the server's words), unless the server's last word by
// itself (`wordUs`, heardInUs() without a cycle; negative: none) has it heard later by more than
// kWordSlackUs. The library's smoother takes seconds to find a sink's latency of seconds: on a
// pipe sink of 2.7 s it told the last frame heard in 52 ms where the word held 2.75 s, and a
// key was dropped, a pass's notes skipped and lit half a second off. (A reckoning later than the
// word's, just after going on, is the stale one freshWordHolds() refuses.)
double reckonedUs(double libraryUs, double wordUs);

// What a fresh word's own figures make the time until the last frame written is heard: what the
// server holds of the stream, though never more than was written since the stream's buffer was
// emptied to be filled anew (`sentUs`; negative: not counted), the sink's own latency, whatever it
// is (a sound card's few milliseconds, a Bluetooth headset's 150 to 300, a network sink's
// seconds), and a graph's cycle where the reckoning counts one (`cycleFrames`, 0: none).
double ownReckoningUs(const Word &word, double sentUs, int cycleFrames, double rate);

// Whether a fresh word, awaited after the stream opened, went on, ran dry or stalled, can be told:
// not while the server does not play the stream yet (it waits for its buffer to fill), nor while
// its reckoning has the last frame heard sooner than half of what was just written takes to play
// (it has not caught up with what was written after it ran dry; it answers just after the
// writing), nor, where the figure counts a graph cycle, before a request has told the cycle
// (`cycleKnown`), nor while its reckoning has the last frame heard later than the word's own
// figures make it (`ownUs`, ownReckoningUs(); negative: not known) by more than kWordSlackUs: just
// after a stream goes on, PulseAudio's reckoning may still count the time it stood still (the last
// frame "heard in 1.9 s" after a stand of 1.8 s, where it held 21 ms and its sink took 5; its next
// word said 20 ms). The sink's own latency is never held against the word: a sink seconds behind
// tells so in every word. A word that cannot be told is asked for again.
bool freshWordHolds(bool playing, double heardInUs, double writtenUs, bool cycleKnown = true, double ownUs = -1);

// The stream's asking after the server's word, and the graph's cycle it learns from the requests.
class Asking {
public:
    // The stream's buffer was emptied to be filled anew (it opened, or goes on): the next request
    // fills it, and tells nothing of the cycle; the word is asked anew, none told until a fresh
    // one holds. A new stream starts so.
    void restarted();
    // What was reckoned no longer holds (the stream ran dry, or a stall): the word is asked anew.
    void stale() { stale_ = true; }
    // A request of the server's for `frames`: on PipeWire its graph's cycle, but for the refill
    // (which stands for the cycle only until one is known).
    void requested(int frames);
    // A request since the last refill has told the graph's cycle.
    bool cycleKnown() const { return cycleKnown_; }
    // Whether to ask for the server's word after a request answered at `nowNs`.
    bool askNow(long long nowNs) const
    {
        return stale_ || nowNs - lastAskedNs_ >= (settling(nowNs) ? kReaskNs : kAskEveryNs);
    }
    // Within kSettlingNs of the first word asked since the stream opened or went on.
    bool settling(long long nowNs) const { return settlingFromNs_ < 0 || nowNs - settlingFromNs_ < kSettlingNs; }
    // The word was asked at `nowNs` (`sent`: the server took the question): a stale reckoning
    // waits for its answer; one not sent is asked again at the next request.
    void asked(long long nowNs, bool sent);
    // A word came at `nowNs`; true when it was awaited (then freshWordHolds() judges it, and
    // told() or stale() follows).
    bool wordCame(long long nowNs);
    void told() { awaiting_ = false; }
    // Frames were written: how long they play. Told at once unless a fresh word is awaited.
    void wrote(long long frames, double rate);
    bool awaiting() const { return awaiting_; }
    bool isStale() const { return stale_; }
    // A fresh word is still to come: the stream asks again on a timer meanwhile (kReaskNs).
    bool wordAwaited() const { return stale_ || awaiting_; }
    // The timer's ask: a word that did not hold is asked again; one asked and not yet answered is
    // waited for.
    bool askOnTimer() const { return stale_; }
    int cycleFrames() const { return cycleFrames_; }
    long long lastWordNs() const { return lastWordNs_; }
    double writtenUs() const { return writtenUs_; }
    // How long all that was written since the last refill plays (see restarted()).
    double sentUs() const { return sentUs_; }

private:
    bool stale_ = true;
    bool awaiting_ = false;
    bool refilling_ = true;
    bool cycleKnown_ = false;
    int cycleFrames_ = 0;
    long long lastAskedNs_ = 0;
    long long settlingFromNs_ = -1;   // -1: not asked yet since the stream opened or went on
    long long lastWordNs_ = 0;
    double writtenUs_ = 0;
    double sentUs_ = 0;
};

// The time a thread has waited to run since it started, in all, as the kernel accounts for it
// (/proc/thread-self/schedstat): opened on the thread it reads.
class RunDelay {
public:
    RunDelay() = default;
    ~RunDelay();
    void openHere();
    RunDelay(const RunDelay &) = delete;
    RunDelay &operator=(const RunDelay &) = delete;
    // -1 where the system does not say.
    long long ns() const;

private:
    int file_ = -1;
};

// The wait to run in a "<time run> <time waited to run> <slices>" line of schedstat; -1 when the
// line does not say.
long long waitedInSchedStat(const char *text);

}
