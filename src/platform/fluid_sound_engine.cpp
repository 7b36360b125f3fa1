#include "platform/fluid_sound_engine.h"

#include "platform/instrument_number.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <fluidsynth.h>

#include <system_error>

namespace {
constexpr int kAudioPeriods = 3;
constexpr int kAudioPeriodSize = 128;
constexpr double kSynthGain = 0.5;
const char *const kAudioDrivers[] = {"pulseaudio", "alsa"};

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
            fluid_set_log_function(level, logFromFluidSynth, nullptr);
    });
}

std::atomic<bool> gSilentReported{false};

// Whether ALSA has anything to open: a sound card's PCM device, or a configuration that may
// route elsewhere. Without either, trying it only fills the terminal with ALSA's complaints.
bool alsaMayWork()
{
    const QStringList pcms = QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcm*")}, QDir::System);
    return !pcms.isEmpty() || QFileInfo::exists(QStringLiteral("/etc/asound.conf"))
        || QFileInfo::exists(QDir::homePath() + QStringLiteral("/.asoundrc"));
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels;
}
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
    : options_(options)
{
    installLogHandler();
    if (!options_.synchronous) {
        try {
            worker_ = std::thread([this] { load(); });
            return;
        } catch (const std::system_error &) {
            // No thread to be had: load here, late rather than never.
        }
    }
    load();
}

FluidSynthEngine::~FluidSynthEngine()
{
    closing_ = true;
    if (worker_.joinable())
        worker_.join();
    std::lock_guard lock(mutex_);
    ready_ = false;
    if (driver_)
        delete_fluid_audio_driver(driver_);   // stops the audio thread before the synth goes
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
    driver_ = nullptr;
    synth_ = nullptr;
    settings_ = nullptr;
}

void FluidSynthEngine::load()
{
    if (options_.beforeLoad)
        options_.beforeLoad();
    fluid_settings_t *settings = new_fluid_settings();
    fluid_synth_t *synth = nullptr;
    int loaded = 0;
    if (settings) {
        fluid_settings_setnum(settings, "synth.sample-rate", options_.sampleRate);
        fluid_settings_setnum(settings, "synth.gain", kSynthGain);
        fluid_settings_setint(settings, "synth.midi-channels", kChannels);
        fluid_settings_setint(settings, "audio.periods", kAudioPeriods);
        fluid_settings_setint(settings, "audio.period-size", kAudioPeriodSize);
        // Only the presets in use have their samples in memory.
        if (options_.dynamicSamples)
            fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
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
            if (fluid_synth_sfload(synth, QFile::encodeName(path).constData(), 1) == FLUID_FAILED)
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
}

void FluidSynthEngine::startAudio()
{
    fluid_audio_driver_t *driver = nullptr;
    tQuietLog = true;
    for (const char *name : kAudioDrivers) {
        if (qstrcmp(name, "alsa") == 0 && !alsaMayWork())
            continue;
        fluid_settings_setstr(settings_, "audio.driver", name);
        driver = new_fluid_audio_driver(settings_, synth_);
        if (driver)
            break;
    }
    tQuietLog = false;
    if (!driver) {
        if (!gSilentReported.exchange(true))
            qWarning("Velkora: no audio device could be opened; playing silently");
        return;
    }
    std::lock_guard lock(mutex_);
    driver_ = driver;
}

bool FluidSynthEngine::hasPreset(int bank, int program) const
{
    const int fonts = fluid_synth_sfcount(synth_);
    for (int i = 0; i < fonts; ++i) {
        fluid_sfont_t *font = fluid_synth_get_sfont(synth_, i);
        if (font && fluid_sfont_get_preset(font, bank, program))
            return true;
    }
    return false;
}

void FluidSynthEngine::applyInstrument(int channel, int instrumentNumber)
{
    InstrumentPreset preset = DecodeInstrumentNumber(instrumentNumber);
    if (!preset.valid)
        preset = DefaultInstrumentPreset();
    // A variation the fonts lack plays its General MIDI program; a kit they lack, the standard kit.
    if (!hasPreset(preset.bank, preset.program)) {
        if (preset.drum)
            preset.program = 0;
        else
            preset.bank = 0;
    }
    // With samples loaded per preset, FluidSynth keeps those of notes still sounding after
    // the channel has changed its preset: a change never cuts a note short.
    fluid_synth_set_channel_type(synth_, channel, preset.drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(synth_, channel, preset.bank);
    fluid_synth_program_change(synth_, channel, preset.program);
}

void FluidSynthEngine::setInstrument(int channel, int instrumentNumber)
{
    if (!validChannel(channel))
        return;
    std::lock_guard lock(mutex_);
    instruments_[channel] = instrumentNumber;
    if (ready_)
        applyInstrument(channel, instrumentNumber);
}

void FluidSynthEngine::playNote(int channel, int key, int velocity)
{
    if (!ready_ || !validChannel(channel) || key < 0 || key > 127)
        return;
    velocity = qBound(0, velocity, 127);
    std::lock_guard lock(mutex_);
    if (!synth_)
        return;
    if (velocity > 0)
        fluid_synth_noteon(synth_, channel, key, velocity);
    else
        fluid_synth_noteoff(synth_, channel, key);
}

void FluidSynthEngine::allNotesOff()
{
    if (!ready_)
        return;
    std::lock_guard lock(mutex_);
    if (!synth_)
        return;
    for (int channel = 0; channel < kChannels; ++channel)
        fluid_synth_all_notes_off(synth_, channel);
}

bool FluidSynthEngine::ready() const
{
    return ready_;
}

bool FluidSynthEngine::waitUntilReady(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    loaded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return loadDone_; });
    return ready_;
}

bool FluidSynthEngine::hasAudio() const
{
    std::lock_guard lock(mutex_);
    return driver_ != nullptr;
}

bool FluidSynthEngine::render(float *left, float *right, int frames)
{
    if (options_.withAudio || !ready_ || !left || !right || frames <= 0)
        return false;
    std::lock_guard lock(mutex_);
    return synth_ && fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

bool FluidSynthEngine::channelPreset(int channel, int *bank, int *program, QString *name)
{
    if (!ready_ || !validChannel(channel))
        return false;
    std::lock_guard lock(mutex_);
    fluid_preset_t *preset = synth_ ? fluid_synth_get_channel_preset(synth_, channel) : nullptr;
    if (!preset)
        return false;
    if (bank)
        *bank = fluid_preset_get_banknum(preset);
    if (program)
        *program = fluid_preset_get_num(preset);
    if (name)
        *name = QString::fromUtf8(fluid_preset_get_name(preset));
    return true;
}
