// The synthesizer, its fonts and instruments: made and loaded on the loading thread (or the
// constructor's, when synchronous); instruments chosen and presets asked on the window's thread.
// The synthesizer is never rendered here (see fluid_engine_render.cpp).
#include "platform/fluid_engine_impl.h"

#include "platform/fluid_engine_internal.h"
#include "platform/instrument_number.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <system_error>

using namespace fluid_engine;

namespace fluid_engine {
Q_LOGGING_CATEGORY(lcOutput, "velkora.sound.output", QtWarningMsg)
}

namespace {
constexpr double kSynthGain = 0.5;

// FluidSynth's own messages: errors go to the warning log, except while the audio drivers
// are being tried, where a missing device is expected and reported once by us.
thread_local bool tQuietLog = false;

void logFromFluidSynth(int level, const char *message, void *)
{
    if (tQuietLog || (level != FLUID_PANIC && level != FLUID_ERR))
        return;
    qWarning("fluidsynth: %s", message);
}

void installLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fl()->fluid_set_log_function(level, logFromFluidSynth, nullptr);
    });
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels;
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

void FluidSynthEngine::setInstrument(int channel, int instrumentNumber) { d_->setInstrument(channel, instrumentNumber); }
void FluidSynthEngine::playNote(int channel, int key, int velocity) { d_->playNote(channel, key, velocity); }
void FluidSynthEngine::allNotesOff() { d_->allNotesOff(); }
bool FluidSynthEngine::ready() const { return d_->ready(); }
void FluidSynthEngine::start() { d_->start(); }
void FluidSynthEngine::setNoOutputHandler(NoOutputHandler handler) { d_->setNoOutputHandler(std::move(handler)); }
bool FluidSynthEngine::waitUntilReady(int timeoutMs) { return d_->waitUntilReady(timeoutMs); }
bool FluidSynthEngine::hasAudio() const { return d_->hasAudio(); }
bool FluidSynthEngine::outputOpen() const { return d_->outputOpen(); }
bool FluidSynthEngine::render(float *left, float *right, int frames) { return d_->render(left, right, frames); }
bool FluidSynthEngine::channelPreset(int channel, int *bank, int *program, QString *name)
{
    return d_->channelPreset(channel, bank, program, name);
}
bool FluidSynthEngine::queueReady() const { return d_->queueReady(); }
void FluidSynthEngine::anchor(double nowUs) { d_->anchor(nowUs); }
void FluidSynthEngine::queueNote(int channel, int key, int velocity, double atUs, int tag)
{
    d_->queueNote(channel, key, velocity, atUs, tag);
}
int FluidSynthEngine::unqueueAll() { return d_->unqueueAll(); }
int FluidSynthEngine::playedTag() const { return d_->playedTag(); }
void FluidSynthEngine::setPlayedRecorder(PlayedFn fn) { d_->setPlayedRecorder(std::move(fn)); }
double FluidSynthEngine::heardAfterUs() const { return d_->heardAfterUs(); }
bool FluidSynthEngine::heardKnown() const { return d_->heardKnown(); }
int FluidSynthEngine::latencyMs() const { return d_->latencyMs(); }
int FluidSynthEngine::rendersOverlapped() const { return d_->rendersOverlapped(); }
int FluidSynthEngine::keysDropped() const { return d_->keysDropped(); }

FluidSynthEngine::Impl::Impl(const Options &options)
    : options_(options), skipLeft_(4096), skipRight_(4096)
{
}

void FluidSynthEngine::Impl::start()
{
    std::call_once(started_, [this] {
        if (!options_.synchronous) {
            try {
                worker_ = std::thread([this] { load(); });
                return;
            } catch (const std::system_error &) {
                // No thread to be had: load here, late rather than never.
            }
        }
        load();
    });
}

FluidSynthEngine::Impl::~Impl()
{
    closing_ = true;
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard lock(keeperMutex_);
        keeperQuit_ = true;
    }
    keeperCv_.notify_all();
    if (keeper_.joinable())
        keeper_.join();
    std::unique_ptr<AudioOutput> output, standIn, retiring;
    int latencyToRemember = 0;
    {
        std::lock_guard lock(keeperMutex_);
        latencyToRemember = std::exchange(latencyToRemember_, 0);
    }
    {
        std::lock_guard lock(mutex_);
        ready_ = false;
        output = std::move(output_);
        standIn = std::move(standIn_);
        retiring = std::move(retiring_);
    }
    standIn.reset();
    retiring.reset();
    output.reset();   // stops the audio thread before the synth goes
    if (latencyToRemember != 0)
        rememberLatency(latencyToRemember);   // no keeper ran, or it had no time left to
    {
        std::lock_guard loading(loaderMutex_);
        if (loader_)
            fl()->delete_fluid_synth(loader_);
        if (loaderSettings_)
            fl()->delete_fluid_settings(loaderSettings_);
        loader_ = nullptr;
        loaderSettings_ = nullptr;
    }
    std::lock_guard lock(mutex_);
    if (sequencer_)
        fl()->delete_fluid_sequencer(sequencer_);   // its clients go with it, before the synth
    sequencer_ = nullptr;
    if (handNote_)
        fl()->delete_fluid_event(handNote_);
    if (handTold_)
        fl()->delete_fluid_event(handTold_);
    if (synth_)
        fl()->delete_fluid_synth(synth_);
    if (settings_)
        fl()->delete_fluid_settings(settings_);
    synth_ = nullptr;
    settings_ = nullptr;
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
    readLatency();
    fluid_settings_t *settings = fl()->new_fluid_settings();
    fluid_synth_t *synth = nullptr;
    int loaded = 0;
    if (settings) {
        fl()->fluid_settings_setnum(settings, "synth.sample-rate", options_.sampleRate);
        fl()->fluid_settings_setnum(settings, "synth.gain", kSynthGain);
        fl()->fluid_settings_setint(settings, "synth.midi-channels", kChannels);
        fl()->fluid_settings_setint(settings, "audio.periods", kAudioPeriods);
        fl()->fluid_settings_setint(settings, "audio.period-size", kAudioPeriodSize);
        // Only the presets in use have their samples in memory.
        if (options_.dynamicSamples)
            fl()->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        if (!options_.effects) {
            fl()->fluid_settings_setint(settings, "synth.reverb.active", 0);
            fl()->fluid_settings_setint(settings, "synth.chorus.active", 0);
        }
        synth = fl()->new_fluid_synth(settings);
    }
    if (synth) {
        // Each font loaded later lies on top: its presets win over those of the fonts before.
        for (const QString &path : options_.soundFonts) {
            if (closing_)
                break;
            if (!QFileInfo::exists(path)) {
                qWarning("Velkora: soundfont %s is missing", qPrintable(path));
                continue;
            }
            if (fl()->fluid_synth_sfload(synth, QFile::encodeName(path).constData(), 1) == FLUID_FAILED)
                qWarning("Velkora: soundfont %s could not be loaded", qPrintable(path));
            else
                ++loaded;
        }
    }
    if (loaded == 0 && !closing_)
        qWarning("Velkora: no instrument sounds could be loaded; the note players stay silent");

    {
        std::lock_guard lock(mutex_);
        settings_ = settings;
        synth_ = synth;
        if (loaded > 0) {
            // The sequencer runs on the synthesizer's samples (no system timer); one tick is
            // one sample, so that notes queued for one moment can keep their order a tick apart.
            sequencer_ = fl()->new_fluid_sequencer2(0);
            if (sequencer_) {
                tickScale_ = options_.sampleRate;
                fl()->fluid_sequencer_set_time_scale(sequencer_, tickScale_);
                synthId_ = fl()->fluid_sequencer_register_fluidsynth(sequencer_, synth);
                ownId_ = fl()->fluid_sequencer_register_client(sequencer_, "velkora", &FluidSynthEngine::Impl::onPlayed, this);
                // The rendering thread's, for handing the queued notes over (fluid_engine_queue.cpp).
                handNote_ = fl()->new_fluid_event();
                handTold_ = fl()->new_fluid_event();
                unreachedTicks_ = queue_ticks::unreachedTicks(tickScale_, kBlockFrames);
                toHand_.reserve(256);
                if (synthId_ < 0 || ownId_ < 0 || !handNote_ || !handTold_) {
                    fl()->delete_fluid_sequencer(sequencer_);
                    sequencer_ = nullptr;
                }
            }
            for (int channel = 0; channel < kChannels; ++channel) {
                if (instruments_[channel] != 0)
                    applyInstrument(channel, instruments_[channel]);
            }
            ready_ = true;
        }
        loadDone_ = true;
    }
    loaded_.notify_all();

    if (loaded > 0 && options_.withAudio && !closing_)
        startAudio();
    if (loaded > 0 && !closing_) {
        if (options_.withLoader)
            startLoader();
        else
            noLoader();
    }
}

void FluidSynthEngine::Impl::startLoader()
{
    // As lean as FluidSynth allows: it never sounds, it only selects presets.
    fluid_settings_t *settings = fl()->new_fluid_settings();
    if (!settings) {
        noLoader();
        return;
    }
    fl()->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fl()->fluid_settings_setint(settings, "synth.midi-channels", 2 * kChannels);
    fl()->fluid_settings_setint(settings, "synth.polyphony", 1);
    fl()->fluid_settings_setint(settings, "synth.reverb.active", 0);
    fl()->fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t *loader = fl()->new_fluid_synth(settings);
    bool complete = loader != nullptr;
    for (const QString &path : options_.soundFonts) {
        if (!complete || closing_)
            break;
        // The same fonts in the same order as the synthesizer, so that a number finds the
        // same preset in both; should a font load in one and not the other, no loader.
        if (QFileInfo::exists(path) && fl()->fluid_synth_sfload(loader, QFile::encodeName(path).constData(), 1) == FLUID_FAILED)
            complete = false;
    }
    if (!complete || closing_) {
        if (loader)
            fl()->delete_fluid_synth(loader);
        fl()->delete_fluid_settings(settings);
        noLoader();
        return;
    }
    // Its channels start on the piano and the standard kit; they hold only what is chosen.
    for (int channel = 0; channel < 2 * kChannels; ++channel)
        fl()->fluid_synth_unset_program(loader, channel);
    std::lock_guard loading(loaderMutex_);
    std::array<int, kChannels> chosen;
    {
        std::lock_guard lock(mutex_);
        chosen = instruments_;
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        if (chosen[channel] != 0)
            selectPreset(loader, channel, chosen[channel]);
    }
    loaderSettings_ = settings;
    loader_ = loader;
    loaderTried_ = true;
    // The instruments chosen while the loader was being made: their samples are in now (the
    // loader holds them on channel c, the one it holds the present preset on), and the
    // synthesizer finds them there as it changes.
    std::lock_guard lock(mutex_);
    for (int channel = 0; channel < kChannels; ++channel) {
        if (std::exchange(instrumentWaits_[channel], false))
            applyInstrument(channel, instruments_[channel]);
    }
}

void FluidSynthEngine::Impl::noLoader()
{
    // Without a loader the synthesizer loads what it changes to itself, under its lock: the
    // instruments kept for the loader change now, and those chosen later at once.
    std::lock_guard loading(loaderMutex_);
    loaderTried_ = true;
    std::lock_guard lock(mutex_);
    for (int channel = 0; channel < kChannels; ++channel) {
        if (std::exchange(instrumentWaits_[channel], false))
            applyInstrument(channel, instruments_[channel]);
    }
}

bool FluidSynthEngine::Impl::hasPreset(fluid_synth_t *synth, int bank, int program)
{
    const int fonts = fl()->fluid_synth_sfcount(synth);
    for (int i = 0; i < fonts; ++i) {
        fluid_sfont_t *font = fl()->fluid_synth_get_sfont(synth, i);
        if (font && fl()->fluid_sfont_get_preset(font, bank, program))
            return true;
    }
    return false;
}

void FluidSynthEngine::Impl::selectPreset(fluid_synth_t *synth, int channel, int instrumentNumber)
{
    InstrumentPreset preset = DecodeInstrumentNumber(instrumentNumber);
    if (!preset.valid)
        preset = DefaultInstrumentPreset();
    // A variation the fonts lack plays its General MIDI program; a kit they lack, the standard kit.
    if (!hasPreset(synth, preset.bank, preset.program)) {
        if (preset.drum)
            preset.program = 0;
        else
            preset.bank = 0;
    }
    fl()->fluid_synth_set_channel_type(synth, channel, preset.drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fl()->fluid_synth_bank_select(synth, channel, preset.bank);
    fl()->fluid_synth_program_change(synth, channel, preset.program);
}

void FluidSynthEngine::Impl::applyInstrument(int channel, int instrumentNumber)
{
    // With samples loaded per preset, FluidSynth keeps those of notes still sounding after
    // the channel has changed its preset: a change never cuts a note short.
    selectPreset(synth_, channel, instrumentNumber);
}

void FluidSynthEngine::Impl::setInstrument(int channel, int instrumentNumber)
{
    if (!validChannel(channel))
        return;
    std::lock_guard loading(loaderMutex_);
    // The loader loads the samples first, holding only its own lock; the channel's present
    // preset stays on its other channel until the synthesizer has left it.
    const int present = loaderSecond_[channel] ? channel + kChannels : channel;
    const int next = loaderSecond_[channel] ? channel : channel + kChannels;
    if (loader_)
        selectPreset(loader_, next, instrumentNumber);
    {
        std::lock_guard lock(mutex_);
        instruments_[channel] = instrumentNumber;
        // Until the loader is up, the synthesizer would load the preset's samples from disk while
        // it holds its lock, which the output's thread takes for every key: the choice is kept,
        // and applied once the loader has loaded them (startLoader()).
        if (ready_ && !loader_ && !loaderTried_)
            instrumentWaits_[channel] = true;
        else if (ready_)
            applyInstrument(channel, instrumentNumber);
    }
    if (loader_) {
        fl()->fluid_synth_unset_program(loader_, present);
        loaderSecond_[channel] = !loaderSecond_[channel];
    }
}

bool FluidSynthEngine::Impl::ready() const
{
    return ready_;
}

bool FluidSynthEngine::Impl::waitUntilReady(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    loaded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return loadDone_; });
    return ready_;
}

bool FluidSynthEngine::Impl::channelPreset(int channel, int *bank, int *program, QString *name)
{
    if (!ready_ || !validChannel(channel))
        return false;
    std::lock_guard lock(mutex_);
    fluid_preset_t *preset = synth_ ? fl()->fluid_synth_get_channel_preset(synth_, channel) : nullptr;
    if (!preset)
        return false;
    if (bank)
        *bank = fl()->fluid_preset_get_banknum(preset);
    if (program)
        *program = fl()->fluid_preset_get_num(preset);
    if (name)
        *name = QString::fromUtf8(fl()->fluid_preset_get_name(preset));
    return true;
}

void FluidSynthEngine::Impl::setNoOutputHandler(NoOutputHandler handler)
{
    // Under the lock: a handler being called holds it, so the old one is done with on return.
    std::lock_guard lock(noOutputMutex_);
    noOutput_ = std::move(handler);
    // A failure before there was a handler to hear of it is told to the first one.
    if (noOutput_ && outputFailed_ && !noOutputTold_) {
        noOutputTold_ = true;
        noOutput_(firstFailure_);
    }
}

void FluidSynthEngine::Impl::tellNoOutput(NoOutput why)
{
    std::lock_guard lock(noOutputMutex_);
    if (!outputFailed_)
        firstFailure_ = why;
    outputFailed_ = true;
    if (noOutput_ && !noOutputTold_) {
        noOutputTold_ = true;
        noOutput_(firstFailure_);
    }
}

