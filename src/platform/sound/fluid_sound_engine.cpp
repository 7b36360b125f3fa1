// The engine's face (fluid_sound_engine.h) and what takes several of its parts in turn
// (fluid_engine_impl.h): the load, on the loading thread (or the constructor's, when
// synchronous); a key, pressed or released on the window's thread (or the playback thread); a
// pass anchored and its notes queued on the scheduler's thread; and the engine's end. The
// synthesizer is never rendered here (fluid_engine_render.cpp).
#include "platform/sound/fluid_engine_impl.h"

#include "platform/input/input_time.h"

#include <QtDebug>

#include <QtGlobal>

#include <system_error>

using namespace fluid_engine;

namespace fluid_engine {
Q_LOGGING_CATEGORY(lcOutput, "velkora.sound.output", QtWarningMsg)
}

namespace {
// FluidSynth's own messages: errors go to the warning log, except while the audio drivers
// are being tried, where a missing device is expected and reported once by us. FluidSynth
// raises them on whichever thread calls it, the output's too: they are copied as they are and
// logged by the logging thread (later_log.h).
thread_local bool tQuietLog = false;

void logFromFluidSynth(int level, const char *message, void *)
{
    if (tQuietLog || (level != FLUID_PANIC && level != FLUID_ERR))
        return;
    later_log::warning(*QLoggingCategory::defaultCategory(), "fluidsynth: %s", message);
}

void installLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fl()->fluid_set_log_function(level, logFromFluidSynth, nullptr);
    });
}

bool validNote(int channel, int key)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels && key >= 0 && key <= 127;
}
}

void fluid_engine::setQuietLog(bool quiet)
{
    tQuietLog = quiet;
}

QStringList FluidSynthEngine::defaultSoundFonts()
{
    return {QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2"),
            QStringLiteral("/usr/share/sounds/sf2/FluidR3_GS.sf2")};
}

FluidSynthEngine::FluidSynthEngine()
    : FluidSynthEngine(Options())
{
}

FluidSynthEngine::FluidSynthEngine(const Options &options)
    : d_(std::make_unique<Impl>(options))
{
    if (!options.waitForStart || options.synchronous)
        d_->start();
}

FluidSynthEngine::~FluidSynthEngine() = default;

void FluidSynthEngine::setInstrument(int channel, int instrumentNumber) { d_->instruments_.choose(channel, instrumentNumber); }
void FluidSynthEngine::playNote(int channel, int key, int velocity)
{
    // A key played from an input event has that event's time, however late the window handles it.
    d_->playNote(channel, key, velocity, input_time::currentOr(steadyNs()));
}
void FluidSynthEngine::allNotesOff() { d_->allNotesOff(); }
bool FluidSynthEngine::ready() const { return d_->flags_.ready; }
void FluidSynthEngine::start() { d_->start(); }
void FluidSynthEngine::setNoOutputHandler(NoOutputHandler handler) { d_->output_.setNoOutputHandler(std::move(handler)); }
bool FluidSynthEngine::waitUntilReady(int timeoutMs) { return d_->waitUntilReady(timeoutMs); }
bool FluidSynthEngine::hasAudio() const { return d_->output_.hasAudio(); }
bool FluidSynthEngine::outputOpen() const { return d_->output_.isOpen(); }
bool FluidSynthEngine::render(float *left, float *right, int frames) { return d_->render(left, right, frames); }
bool FluidSynthEngine::channelPreset(int channel, int *bank, int *program, QString *name)
{
    return d_->flags_.ready && d_->instruments_.preset(channel, bank, program, name);
}
bool FluidSynthEngine::queueReady() const { return d_->queueReady(); }
void FluidSynthEngine::anchor(double nowUs) { d_->anchor(nowUs); }
void FluidSynthEngine::queueNote(int channel, int key, int velocity, double atUs, int tag)
{
    d_->queueNote(channel, key, velocity, atUs, tag);
}
int FluidSynthEngine::unqueueAll() { return d_->unqueueAll(); }
int FluidSynthEngine::playedTag() const { return d_->queue_.playedTag(); }
void FluidSynthEngine::setPlayedRecorder(PlayedFn fn) { d_->queue_.setPlayedRecorder(std::move(fn)); }
double FluidSynthEngine::heardAfterUs() const { return d_->timeLine_.heardAfterUs(); }
bool FluidSynthEngine::heardKnown() const { return d_->heardKnown(); }
int FluidSynthEngine::latencyMs() const { return d_->output_.latencyMs(); }
int FluidSynthEngine::rendersOverlapped() const { return d_->output_.rendersOverlapped(); }
int FluidSynthEngine::keysDropped() const { return d_->keys_.dropped(); }
void FluidSynthEngine::outputStalled() { d_->timeLine_.stalled(); }

FluidSynthEngine::Impl::Impl(const Options &options)
    : options_(options), queue_(options.sampleRate), timeLine_(options.sampleRate, queue_),
      effects_(options.effects, options.sampleRate), keys_(effects_), instruments_(options_, flags_),
      output_(options_, flags_, mutex_, *this, timeLine_, keys_, queue_, instruments_)
{
    later_log::start();   // the rendering thread's debug lines are logged by it
}

void FluidSynthEngine::Impl::start()
{
    std::call_once(started_, [this] {
        if (!options_.synchronous) {
            try {
                instruments_.setChanger(true);
                worker_ = std::thread([this] {
                    load();
                    instruments_.makeChanges();
                });
                return;
            } catch (const std::system_error &) {
                // No thread to be had: load here, late rather than never, and make each change
                // as it is asked.
                instruments_.setChanger(false);
            }
        }
        load();
    });
}

FluidSynthEngine::Impl::~Impl()
{
    flags_.closing = true;
    // An open, stat or read of a font under way (a cold disk, a mount that hangs) is waited for
    // no more: the loading thread goes on at once, and closes.
    instruments_.close();
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard lock(mutex_);
        flags_.ready = false;
    }
    output_.close();   // stops the audio thread before the synth goes
    instruments_.deleteLoader();
    std::lock_guard lock(mutex_);
    instruments_.deleteSynthesizer();
}

void FluidSynthEngine::Impl::load()
{
    if (options_.beforeLoad)
        options_.beforeLoad();
    if (!fluidLibrary()) {
        {
            std::lock_guard lock(mutex_);
            loadDone_ = true;
        }
        loaded_.notify_all();
        return;
    }
    installLogHandler();
    output_.readLatency();
    const bool loaded = instruments_.load();
    if (loaded) {
        fluid_synth_t *synth = instruments_.synth();
        std::lock_guard lock(mutex_);
        keys_.attach(synth);
        effects_.attach(synth);
        // The notes queued ahead are started by the thread that renders (fluid_engine_queue.h).
        queue_.attachLocked(synth);
    }
    // Every channel plays something from the start.
    if (loaded)
        instruments_.setUpChannels();
    {
        std::lock_guard lock(mutex_);
        flags_.ready = loaded;
        loadDone_ = true;
    }
    loaded_.notify_all();

    if (loaded && options_.withAudio && !flags_.closing)
        output_.start();
    if (loaded && !flags_.closing) {
        if (options_.withLoader)
            instruments_.startLoader();
        else
            instruments_.noLoader();
    }
}

bool FluidSynthEngine::Impl::waitUntilReady(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    loaded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return loadDone_; });
    return flags_.ready;
}

void FluidSynthEngine::Impl::playNote(int channel, int key, int velocity, long long atNs)
{
    if (!flags_.ready || !validNote(channel, key))
        return;
    velocity = qBound(0, velocity, 127);
    keys_.push({channel, key, velocity, atNs});
    if (velocity > 0) {
        output_.touch();
        // The key waits for the output to take it; the window does not.
        std::lock_guard lock(mutex_);
        output_.demandLocked();
    }
}

void FluidSynthEngine::Impl::allNotesOff()
{
    if (!flags_.ready)
        return;
    // After every key handed over before it, never before one of them.
    keys_.push({key_rules::kAllNotesOff, 0, 0, steadyNs()});
}

bool FluidSynthEngine::Impl::queueReady() const
{
    // The queue's time moves only while something renders: the audio output (opened again for
    // the queue when it was closed for silence, or tried again when it failed: the pass waits
    // for it, whatever its state), or the caller of render() when the engine has none by choice.
    std::lock_guard lock(mutex_);
    return flags_.ready && queue_.on();
}

void FluidSynthEngine::Impl::anchor(double nowUs)
{
    const auto called = std::chrono::steady_clock::now();
    unqueueAll();
    std::lock_guard lock(mutex_);
    if (!queue_.on())
        return;
    output_.touch();
    // A new tie to the clock: what an earlier dropout put the synthesizer's time behind (and a
    // skip still waiting for silence) belongs to the tie before.
    timeLine_.forgetSkipLocked();
    // The frames heard and the synthesizer's time of one moment (a period rendered between the
    // two reads would put them a period apart).
    long long frames = 0, tick = 0;
    do {
        frames = timeLine_.framesRendered();
        tick = queue_.frames();
    } while (frames != timeLine_.framesRendered());
    queue_.anchorLocked(tick, nowUs);
    timeLine_.anchoredLocked(frames, nowUs - usOf(called));
    output_.passAnchoredLocked(called);
}

void FluidSynthEngine::Impl::queueNote(int channel, int key, int velocity, double atUs, int tag)
{
    if (!flags_.ready || !validNote(channel, key))
        return;
    velocity = qBound(0, velocity, 127);
    std::lock_guard lock(mutex_);
    if (!queue_.on())
        return;
    // A note's end makes no sound: it neither keeps the output from standing still in a rest nor
    // wakes it (NoteQueue::placeLocked()).
    const bool sounds = velocity > 0;
    const output_life::State state = output_.state();
    const bool asleep = state != output_life::State::Playing && !output_life::standIn(state);
    const NoteQueue::Place place = queue_.placeLocked(sounds, asleep);
    if (sounds) {
        output_.touch();
        // The output is asked for before the tick is worked out: the time that stood still with
        // nothing waiting is taken out of the tie first.
        if (state != output_life::State::Playing)
            output_.demandLocked();
    }
    queue_.pushLocked(place, channel, key, velocity, atUs, tag, asleep);
    if (output_.state() == output_life::State::Failed)
        output_.askKeeper(output_life::Action::None);   // the note waits for a try after the failure: the keeper looks
}

int FluidSynthEngine::Impl::unqueueAll()
{
    std::lock_guard lock(mutex_);
    return queue_.takeBackLocked();
}

bool FluidSynthEngine::Impl::heardKnown() const
{
    if (!options_.withAudio)
        return true;   // rendered by the caller: heard as it is rendered
    return timeLine_.heardKnown();
}
