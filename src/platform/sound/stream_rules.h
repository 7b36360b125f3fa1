#pragma once
// The decisions of the sound output's stream (platform/pulse_output.cpp), apart from the sound
// server's library, so that they are tested with made-up times: how much the stream asks the
// server to keep ahead and to ask for at a time, the steps its latency takes up and down, which
// of the server's requests follow a stall, how long the stream took to answer them, whether a
// stream found empty asks for more, and when a stream that has played long without running dry
// asks for less.
//
// Times are nanoseconds of the steady clock.

#include <cstddef>
#include <cstdint>

namespace stream_rules {

constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
constexpr long long kMsNs = 1'000'000;
constexpr long long kSecondNs = 1000 * kMsNs;

// PipeWire runs every stream of a graph at the pace of the most hurried one, in cycles
// ("quanta") of a number of frames. Its PulseAudio service gives a stream a pace of half what
// it asks to keep ahead, less what it asks for at a time: 20 ms (its smallest) ran the graph at
// 256 frames (5.3 ms), too hurried to keep on a machine whose other work delays a cycle now and
// then. Our stream asks for 256 frames at a time and keeps at least 768 ahead, for a pace of
// 512 frames, as VMPK's: 10.7 ms at 48 kHz, and 32 ms ahead.
constexpr double kPipeWireRequestMs = 256 * 1000.0 / 48000;
constexpr int kPipeWireSmallestMs = 32;
// There a stream that runs dry asks for one cycle more at a time (512 frames, 10.7 ms): it
// runs dry in whole cycles, and a key is heard that much later for each step.
constexpr int kPipeWireStepMs = 11;

// ---- The buffer

// What the stream asks of the server, in bytes: the whole latency (the stream's buffer and the
// sink's; the server splits it), and how much the server asks for at a time (0: as the server
// chooses, which it does but on PipeWire, where that sets the pace).
struct Buffer {
    std::uint32_t targetBytes = 0;
    std::uint32_t requestBytes = 0;
};
Buffer bufferFor(double rate, int latencyMs, bool pipewire);

// The periods of `periodFrames` the stream keeps ahead at `latencyMs`: its buffer, then the
// period that waits for room in it.
int periodsAhead(double rate, int latencyMs, int periodFrames);

// The smallest latency the stream asks (PipeWire's is larger, for its pace).
int smallestMs(bool pipewire);
// The latency asked after running dry at `ms`: on PulseAudio the next of its steps
// (output_latency::raisedMs), on PipeWire one cycle of the graph more; at most the cap.
int raisedMs(int ms, bool pipewire);
// The latency asked after playing long without running dry at `ms`: on PulseAudio the step
// below (output_latency::loweredMs), on PipeWire one cycle of the graph less, not below its
// smallest.
int loweredMs(int ms, bool pipewire);

// ---- The server's requests, and its stalls

// A request that comes this long after the one before, and twice as long as they usually come
// apart and as the sound it asks for, follows a stall.
constexpr long long kStallNs = 15 * kMsNs;

// The gaps between the server's requests for sound. The server asks about as often as it plays
// what it asks for: a request for 21 ms of sound comes 21 ms after the one before (PipeWire's
// graph at 1,024 frames a cycle), one for 5 ms, 5 ms after it. One that comes much later than
// that, and than the requests usually come apart, follows a stall of the server or of the
// stream's thread: the server's reckoning of where it is in the stream ran on meanwhile. (So
// does one that comes later than the largest latency, whatever it asks.) The usual gap is
// learned from every gap, a stall's counting as twice the gap expected: a pace that changes
// while the requests stay small settles within a few of them, and one stall moves it little.
class RequestPace {
public:
    explicit RequestPace(long long nowNs = 0) : lastNs_(nowNs) {}

    // A request of the server's at `nowNs` for `askedNs` of sound; true when it follows a stall.
    bool request(long long nowNs, long long askedNs);
    // The stream stood still, or went on, at `nowNs`: the time until the next request is no gap.
    void restart(long long nowNs) { lastNs_ = nowNs; }

    long long lastRequestNs() const { return lastNs_; }
    long long usualGapNs() const { return usualNs_; }
    // The last stall found: when the request that ended it came (0: none yet), and how long it
    // was (the gap before that request, less the one expected).
    long long lastStallEndNs() const { return stallEndNs_; }
    long long lastStallNs() const { return stallNs_; }

private:
    long long lastNs_;
    long long usualNs_ = 0;
    long long stallEndNs_ = 0;
    long long stallNs_ = 0;
};

// ---- Our answers to the server's requests

// A request that the stream answered within a quarter of what it keeps ahead after it came (its
// thread's wait to run, then the rendering and the writing) was answered at once: far less than
// what the stream held then covers, so that what ran it dry was not its lateness. (As a rule the
// answer takes well under a millisecond; on a machine busy with other work, a few.)
constexpr int kAnsweredAtOnceParts = 4;
// How far back before a dropout the answers are looked at: more than the largest latency, so
// that the answer whose lateness let the stream run dry is among them.
constexpr long long kAnswersSpanNs = 300 * kMsNs;
// Not measured (the system does not say how long the thread waited): late, as far as is known.
constexpr long long kAnswerUnknownNs = 1'000'000 * kSecondNs;

// How long the stream took to answer the server's requests, in spans of kAnswersSpanNs: the
// longest over the span before a dropout (and at most one span more) tells whether the stream
// was late, or the server stood still by itself.
class AnswerTimes {
public:
    // A request answered at `nowNs`, `tookNs` after it came.
    void answered(long long nowNs, long long tookNs);
    // The longest that a request answered in the span before `nowNs` took; 0 when none was.
    long long longestNs(long long nowNs) const;

private:
    long long spanStartNs_ = 0;
    long long longestNs_ = 0;        // in the span that started at spanStartNs_
    long long spanBeforeNs_ = 0;     // in the one before it
};

// ---- Running dry, and asking for more

// How long after it starts or goes on a stream found empty is not taken for a stall.
constexpr long long kSettlingNs = 500 * kMsNs;
// One step up at most in this long: a stall may be told more than once, and a stream just
// asked to keep more may be found short while it fills.
constexpr long long kRaiseEveryNs = 2 * kSettlingNs;
// A stream found empty this soon after a stall longer than the largest latency (the server was
// stopped) asks for nothing: a larger latency would only delay every note from then on.
constexpr long long kAfterStopNs = 500 * kMsNs;

struct DryFacts {
    long long nowNs = 0;          // when the server said it found the stream empty
    long long lastHeardNs = 0;    // when the stream last rendered sound louder than -60 dBFS
    long long startedNs = 0;      // when it opened, or last went on
    long long lastRequestNs = 0;  // the server's last request for sound
    long long lastRaiseNs = 0;    // the last step up (0: none)
    long long stallEndNs = 0;     // the last stall found (RequestPace), when it ended (0: none)
    long long stallNs = 0;        // and how long it was
    // The longest the stream took to answer a request of the server's in the span before
    // (AnswerTimes), kAnswerUnknownNs where it was not measured.
    long long longestAnswerNs = kAnswerUnknownNs;
    int latencyMs = 0;            // what the stream keeps ahead
};

// What a stream found empty makes of it.
enum class Dropout {
    NotCounted,   // nothing: silence ran dry, the stream was settling, or the server had stopped
                  // or stood still by itself (every request was answered at once)
    Counted,      // a gap in what sounds, just after a step up: a dropout, and nothing more asked
    Raise,        // a gap in what sounds: a dropout, and the stream asks for the next step up
};
Dropout judgeDropout(const DryFacts &facts);

// ---- Playing long without running dry, and asking for less

// A stream that has played this much sound (louder than -60 dBFS; silence and the time it
// stands still do not count) without a dropout steps one step down. Each dropout (and so each
// step up) counts anew; a step down that is followed by a dropout before it has played as long
// again doubles the time needed from then on, so that the latency does not go up and down in
// turn for ever.
class StepDown {
public:
    static constexpr long long kFirstNeededNs = 180 * kSecondNs;

    // The stream played `ns` of sound, heard or silent; true when it has played enough heard
    // sound without a dropout to step down (and so on, until it does or drops out).
    bool played(long long ns, bool heard);
    // It stepped down: counting starts anew.
    void steppedDown();
    // It ran dry while sound was heard (a dropout that counts: judgeDropout).
    void droppedOut();

    long long heardNs() const { return heardNs_; }
    long long neededNs() const { return neededNs_; }

private:
    long long heardNs_ = 0;
    long long neededNs_ = kFirstNeededNs;
    bool onTrial_ = false;   // stepped down, and not yet played as long since
};

}
