// The keys on their way to the synthesizer (fluid_engine_keys.h). A key pressed or released on
// any thread is handed over with its time (push()); the keeper asks whether one still to be heard
// waits for the output (pressWaits()); the rendering thread takes them at the start of each
// period and gives them to the synthesizer as key_rules.h judges them (apply()). The rendering
// thread never waits for a key being handed over: the keys pass through a queue it takes from
// without a lock (key_queue.h).
#include "platform/sound/fluid_engine_keys.h"

#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/fluid_engine_render.h"

#include <algorithm>

using namespace fluid_engine;
using KeyEvent = key_rules::KeyEvent;

Keys::Keys(Effects &effects)
    : effects_(effects)
{
}

int Keys::dropped() const
{
    return keysDropped_.load() + keys_.dropped();
}

bool Keys::pressWaits(long long nowNs) const
{
    return keys_.pressWaiting(nowNs, key_rules::kHeardWithinNs);
}

void Keys::apply(long long nowNs, bool judged, const When &when)
{
    std::span<const KeyEvent> keys = keys_.take();
    keysTaken_ = keys.size();
    const std::size_t waitedBefore = setAside_;
    if (keys.empty() && setAside_ == 0) {
        if (forgetPending_)
            forgetUnlessHeld(keysDown_);
        return;
    }
    if (setAside_ > 0 && setAside_ + keys.size() > asideKeys_.size()) {
        // A stream that has not told for thousands of keys: those set aside are judged as heard
        // now (the old ones too late), so that nothing taken, least of all a release, is lost.
        applyJudged(std::span<const KeyEvent>(asideKeys_.data(), setAside_), nowNs, judged);
        setAside_ = 0;
    }
    if (setAside_ > 0) {
        // The presses set aside while the stream had not told when it is heard come first: they
        // happened before anything taken now.
        const std::size_t n = std::min(keys.size(), asideKeys_.size() - setAside_);
        std::copy(keys.begin(), keys.begin() + std::ptrdiff_t(n), asideKeys_.begin() + std::ptrdiff_t(setAside_));
        keys = std::span<const KeyEvent>(asideKeys_.data(), setAside_ + n);
        setAside_ = 0;
    }
    if (!when.known) {
        // Nobody can tell yet when a press would be heard: presses wait for the stream's word
        // (and what follows them of their own keys, in order); other releases apply now.
        std::size_t kept = 0;
        for (const KeyEvent &k : keys) {
            bool waits = k.velocity > 0;
            for (std::size_t j = 0; j < kept && !waits; ++j)
                waits = k.channel == key_rules::kAllNotesOff || (asideKeys_[j].channel == k.channel && asideKeys_[j].key == k.key);
            if (!waits) {
                applyJudged(std::span<const KeyEvent>(&k, 1), nowNs, judged, false);
            } else if (kept < asideKeys_.size()) {
                asideKeys_[kept] = k;   // never ahead of the key being read (kept <= its place)
                // A press first taken now by a stream's period: its server answers (the stand-in
                // plays for one that does not).
                if (k.velocity > 0 && k.takenNs == 0 && when.answering)
                    asideKeys_[kept].takenNs = nowNs;
                ++kept;
            } else if (k.velocity > 0) {
                keysDropped_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (kept > waitedBefore)
            logLater("%.1f ms %zu keys wait for the stream's word", msNow(), kept);
        setAside_ = kept;
        if (forgetPending_)
            forgetUnlessHeld(keysDown_);   // the presses that wait come after
        return;
    }
    // When what this period renders is heard, and how much of that the sink's own delay is: what
    // the stream keeps ahead of the server is the program's, the rest the sink's.
    const long long leadNs = std::max(0LL, when.leadNs);
    const long long sinkDelayNs = std::max(0LL, leadNs - when.latencyNs);
    applyJudged(keys, nowNs + leadNs, judged, true, sinkDelayNs);
}

void Keys::applyJudged(std::span<const KeyEvent> keys, long long heardNs, bool judged, bool decide,
                                         long long sinkDelayNs)
{
    // The keys down before these, as the releases among them let them go: what was held as the
    // sound went, for the first period back to look at before a key of now starts.
    key_rules::KeysDown held = keysDown_;
    const std::span<key_rules::Action> actions(keyActions_.data(), keys.size());
    if (const int dropped = key_rules::judge(keys, heardNs, judged, keysDown_, actions, sinkDelayNs); dropped > 0)
        keysDropped_.fetch_add(dropped, std::memory_order_relaxed);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const KeyEvent &k = keys[i];
        switch (actions[i]) {
        case key_rules::Action::Start:
            if (forgetPending_ && decide)
                forgetUnlessHeld(held);
            fl()->fluid_synth_noteon(synth_, k.channel, k.key, k.velocity);
            break;
        case key_rules::Action::Release:
            held[std::size_t(k.channel)].reset(std::size_t(k.key));
            fl()->fluid_synth_noteoff(synth_, k.channel, k.key);
            break;
        case key_rules::Action::ReleaseAndSilence:
            held[std::size_t(k.channel)].reset(std::size_t(k.key));
            fl()->fluid_synth_noteoff(synth_, k.channel, k.key);
            fl()->fluid_synth_all_sounds_off(synth_, k.channel);
            break;
        case key_rules::Action::AllOff:
            held = {};
            for (int channel = 0; channel < key_rules::kChannels; ++channel)
                fl()->fluid_synth_all_notes_off(synth_, channel);
            break;
        case key_rules::Action::Drop:
            logLater("%.1f ms key %d dropped, made %.1f ms before it is heard", msNow(), k.key,
                    double(heardNs - k.atNs) / 1e6);
            break;
        case key_rules::Action::Skip:
            break;
        }
    }
    if (forgetPending_ && decide)
        forgetUnlessHeld(held);
}

void Keys::forgetUnlessHeld(const key_rules::KeysDown &held)
{
    // Decided once, at the first keys back (or the first period without any): a key held through
    // the loss sounds on, and with it what rings around it; else what sounded then is let go.
    forgetPending_ = false;
    for (const auto &channel : held) {
        if (channel.any())
            return;
    }
    effects_.forgetWhatWasLost();
}

