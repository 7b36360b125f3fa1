#pragma once
// What the synthesizer does with the keys handed to its rendering thread (fluid_engine_keys.cpp),
// apart from the synthesizer, so that the rule is tested with made-up times.
//
// Keys pressed while the output was away (standing still, closed, its server stopped) wait for
// the next period the output renders, and are judged against the time that period is heard:
// - a press starts only while it can still be heard within kHeardWithinNs of itself, beyond the
//   sink's own delay (a Bluetooth headset plays 150 to 300 ms behind, a network sink seconds:
//   every key waits that long, and that wait is never held against it);
// - a press that waited for a new stream's word, taken by one of its periods (the server asked
//   for sound, answering, though it did not play the stream yet) within kTakenWithinNs of itself,
//   and not let go when the stream first plays, starts then, however long the server took to
//   start the stream (a sink asleep or waking takes a second or two): a held key sounds. One
//   let go before does not; one that waited while no server answered at all (a stop) is judged
//   as any other;
// - of the presses that waited together, only those within kTogetherNs of the last of them start
//   (a chord): keys pressed apart never sound together; the last of them is heard, the rest not
//   (but for the held keys that woke a stream, above);
// - a release always applies; one let go long before it can be heard (its note would have died
//   away by now) silences its channel at once, when no other key of that channel is down, so
//   that the note is not heard dying away on top of what is played then;
// - every note let go (channel -1) releases all channels.
// Keys taken unjudged (offline rendering, when the caller likes) all start.
//
// Times are nanoseconds of the steady clock.

#include <array>
#include <bitset>
#include <cstddef>
#include <span>

namespace key_rules {

constexpr int kChannels = 16;
constexpr int kKeys = 128;
constexpr long long kMsNs = 1'000'000;
// A press is started only while it can still be heard within this long of itself: above the
// time a server takes to let a standing stream go on or to open a new one on a busy machine,
// below what a player takes for a key heard by itself, later.
constexpr int kHeardWithinMs = 400;
constexpr long long kHeardWithinNs = kHeardWithinMs * kMsNs;
// A press that a new stream's first periods took this soon after it woke the stream: a server
// opens a stream or lets one go on in 4 to 40 ms (a busy machine's more), where a key pressed in a
// stop waits for the server's return.
constexpr int kTakenWithinMs = 200;
constexpr long long kTakenWithinNs = kTakenWithinMs * kMsNs;
// Presses that waited together start together only when this close to the last of them.
constexpr int kTogetherMs = 50;
constexpr long long kTogetherNs = kTogetherMs * kMsNs;

// A key pressed (velocity > 0) or released (0) on a channel, or every note let go (channel
// -1), and when it happened.
struct KeyEvent {
    int channel = 0;
    int key = 0;
    int velocity = 0;
    long long atNs = 0;
    // A press set aside while a new stream's word was awaited: when a period of the stream first
    // took it (0: not so).
    long long takenNs = 0;
};
constexpr int kAllNotesOff = -1;

// What the synthesizer does with a key.
enum class Action {
    Start,               // note on
    Drop,                // a press never heard (too late, or well before the last press)
    Release,             // note off
    ReleaseAndSilence,   // note off, and every sound of the channel stops at once
    AllOff,              // note off on every channel
    Skip,                // not a key (channel or key out of range): nothing
};

// The keys each channel has started and not released.
using KeysDown = std::array<std::bitset<kKeys>, kChannels>;

// Whether a press waited for a new stream's word while its server answered (see above): a period
// took it within kTakenWithinNs of itself.
bool wokeTheStream(const KeyEvent &k);

// Judges the keys handed over together (in the order they happened) for a period heard at
// `heardNs`, `sinkDelayNs` of that the sink's own delay; `judged` false takes every key as it
// comes. `actions` receives one action per key and must be at least as long as `keys`; `down` is
// kept up to date. Returns the presses dropped.
int judge(std::span<const KeyEvent> keys, long long heardNs, bool judged, KeysDown &down,
          std::span<Action> actions, long long sinkDelayNs = 0);

}
