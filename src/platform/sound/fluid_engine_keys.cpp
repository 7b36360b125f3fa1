// The keys on their way to the synthesizer. A key pressed or released on the window's thread (or
// the playback thread) is handed over with its time (playNote, allNotesOff); the keeper asks
// whether one still to be heard waits for the output (keyWaits); the rendering thread takes them
// at the start of each period and gives them to the synthesizer as key_rules.h judges them
// (applyKeys). The rendering thread never waits for a key being handed over: the keys pass
// through a queue it takes from without a lock (key_queue.h).
#include "platform/sound/fluid_engine_impl.h"

#include "platform/sound/fluid_engine_internal.h"

#include <QtGlobal>

#include <algorithm>

using namespace fluid_engine;

static_assert(FluidSynthEngine::kKeyHeardWithinMs == key_rules::kHeardWithinMs);
static_assert(FluidSynthEngine::kKeysTogetherMs == key_rules::kTogetherMs);
static_assert(FluidSynthEngine::kChannels == key_rules::kChannels);

int FluidSynthEngine::Impl::keysDropped() const
{
    return keysDropped_.load() + keys_.dropped();
}

void FluidSynthEngine::Impl::playNote(int channel, int key, int velocity, long long atNs)
{
    if (!ready_ || channel < 0 || channel >= kChannels || key < 0 || key > 127)
        return;
    velocity = qBound(0, velocity, 127);
    pushKey({channel, key, velocity, atNs});
    if (velocity > 0) {
        ++activity_;
        // The key waits for the output to take it; the window does not.
        std::lock_guard lock(mutex_);
        demandLocked();
    }
}

void FluidSynthEngine::Impl::allNotesOff()
{
    if (!ready_)
        return;
    // After every key handed over before it, never before one of them.
    pushKey({key_rules::kAllNotesOff, 0, 0, steadyNs()});
}

void FluidSynthEngine::Impl::pushKey(const KeyEvent &event)
{
    // While nothing takes them (the output is away) the queue may fill: a press is dropped then,
    // a release kept for its own channel.
    keys_.push(event);
}

bool FluidSynthEngine::Impl::keyWaits(long long nowNs) const
{
    return keys_.pressWaiting(nowNs, key_rules::kHeardWithinNs);
}

void FluidSynthEngine::Impl::applyKeys(long long nowNs, bool judged, bool leadKnown)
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
    if (!leadKnown) {
        // Nobody can tell yet when a press would be heard: presses wait for the stream's word
        // (and what follows them of their own keys, in order); other releases apply now.
        const bool answering = !standInRenders_.load(std::memory_order_acquire);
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
                if (k.velocity > 0 && k.takenNs == 0 && answering)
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
    const long long leadNs = std::max(0LL, leadNs_.load(std::memory_order_relaxed));
    const long long sinkDelayNs = std::max(0LL, leadNs - (long long)latencyMs_.load(std::memory_order_relaxed) * key_rules::kMsNs);
    applyJudged(keys, nowNs + leadNs, judged, true, sinkDelayNs);
}

void FluidSynthEngine::Impl::applyJudged(std::span<const KeyEvent> keys, long long heardNs, bool judged, bool decide,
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
            for (int channel = 0; channel < kChannels; ++channel)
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

void FluidSynthEngine::Impl::forgetUnlessHeld(const key_rules::KeysDown &held)
{
    // Decided once, at the first keys back (or the first period without any): a key held through
    // the loss sounds on, and with it what rings around it; else what sounded then is let go.
    forgetPending_ = false;
    for (const auto &channel : held) {
        if (channel.any())
            return;
    }
    forgetWhatWasLost();
}
