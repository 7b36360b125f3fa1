#include "platform/sound/key_rules.h"

#include <algorithm>

namespace key_rules {

namespace {
bool isKey(const KeyEvent &k)
{
    return k.channel >= 0 && k.channel < kChannels && k.key >= 0 && k.key < kKeys;
}
}

int judge(std::span<const KeyEvent> keys, long long heardNs, bool judged, KeysDown &down,
          std::span<Action> actions)
{
    // The last press among them: one pressed well before it waited for the output with it, and
    // must not start together with it.
    long long lastPressNs = 0;
    bool anyPress = false;
    for (const KeyEvent &k : keys) {
        if (isKey(k) && k.velocity > 0) {
            lastPressNs = anyPress ? std::max(lastPressNs, k.atNs) : k.atNs;
            anyPress = true;
        }
    }
    int dropped = 0;
    const std::size_t n = std::min(keys.size(), actions.size());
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
            const bool longPast = judged && heardNs - k.atNs > kHeardWithinNs;
            action = longPast && down[k.channel].none() ? Action::ReleaseAndSilence : Action::Release;
        } else if (judged && (heardNs - k.atNs > kHeardWithinNs || lastPressNs - k.atNs > kTogetherNs)) {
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
