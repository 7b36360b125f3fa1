#include "platform/sound/key_rules.h"

#include <algorithm>

namespace key_rules {

namespace {
bool isKey(const KeyEvent &k)
{
    return k.channel >= 0 && k.channel < kChannels && k.key >= 0 && k.key < kKeys;
}

// Whether the press at `i` is still down after every key that follows it.
bool stillHeld(std::span<const KeyEvent> keys, std::size_t i)
{
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
        const KeyEvent &k = keys[j];
        if (k.channel == kAllNotesOff || (k.channel == keys[i].channel && k.key == keys[i].key && k.velocity <= 0))
            return false;
    }
    return true;
}
}

bool wokeTheStream(const KeyEvent &k)
{
    return k.takenNs > 0 && k.takenNs - k.atNs <= kTakenWithinNs;
}

int judge(std::span<const KeyEvent> keys, long long heardNs, bool judged, KeysDown &down,
          std::span<Action> actions, long long sinkDelayNs)
{
    // What a key waits beyond the sink's own delay counts; the delay itself every key waits.
    const long long beyondNs = heardNs - std::max(0LL, sinkDelayNs);
    const std::size_t n = std::min(keys.size(), actions.size());
    // The held keys that woke the stream start, whenever it first plays. The last press among
    // them all: one pressed well before it waited for the output with it, and must not start
    // together with it (unless it woke the stream, held).
    long long lastPressNs = 0;
    bool anyPress = false;
    for (std::size_t i = 0; i < n; ++i) {
        const KeyEvent &k = keys[i];
        if (isKey(k) && k.velocity > 0) {
            actions[i] = judged && wokeTheStream(k) && stillHeld(keys, i) ? Action::Start : Action::Skip;
            lastPressNs = anyPress ? std::max(lastPressNs, k.atNs) : k.atNs;
            anyPress = true;
        }
    }
    int dropped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const KeyEvent &k = keys[i];
        Action &action = actions[i];
        if (k.channel == kAllNotesOff) {
            down = {};
            action = Action::AllOff;
        } else if (!isKey(k)) {
            action = Action::Skip;
        } else if (k.velocity <= 0) {
            down[k.channel].reset(k.key);
            // Let go long before it can be heard: its note would have died away by now.
            const bool longPast = judged && beyondNs - k.atNs > kHeardWithinNs;
            action = longPast && down[k.channel].none() ? Action::ReleaseAndSilence : Action::Release;
        } else if (action == Action::Start) {
            down[k.channel].set(k.key);   // a held key that woke the stream
        } else if (judged && (beyondNs - k.atNs > kHeardWithinNs || lastPressNs - k.atNs > kTogetherNs)) {
            ++dropped;
            action = Action::Drop;
        } else {
            down[k.channel].set(k.key);
            action = Action::Start;
        }
    }
    return dropped;
}

}
