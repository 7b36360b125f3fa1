// The synthesizer, its fonts and instruments (fluid_engine_instruments.h): made and loaded on the
// loading thread (or the constructor's, when synchronous); instruments chosen and presets asked
// on the window's thread, and the changes made on the loading thread once the load is done (on
// the caller's, when synchronous). A change waits for nobody and nobody waits for it: until it is
// made, the channel plays on with the instrument it has. The synthesizer is never rendered here.
#include "platform/sound/fluid_engine_instruments.h"

#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/instrument_number.h"

#include <QtDebug>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace fluid_engine;

namespace {
constexpr double kSynthGain = 0.5;
constexpr int kStandardKit = 16385;   // the instrument number of the standard drum kit

bool validChannel(int channel)
{
    return channel >= 0 && channel < Instruments::kChannels;
}
}

Instruments::Instruments(const FluidSynthEngine::Options &options, const Flags &flags)
    : options_(options), flags_(flags), fontReads_(FontReads::start(options.beforeFontAccess))
{
}

bool Instruments::load()
{
    fluid_settings_t *settings = fl()->new_fluid_settings();
    fluid_synth_t *synth = nullptr;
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
    std::vector<std::shared_ptr<FontFile>> fonts;
    std::vector<int> fontIds;
    if (synth) {
        // The fonts are read through the engine's own loader (fluid_engine_fonts.h), tried first.
        if (fluid_sfloader_t *fontLoader = newFontLoader(settings))
            fl()->fluid_synth_add_sfloader(synth, fontLoader);
        // Each font loaded later lies on top: its presets win over those of the fonts before.
        for (const QString &path : options_.soundFonts) {
            bool missing = false;
            std::shared_ptr<FontFile> font = FontFile::open(path, fontReads_, &missing);
            if (flags_.closing)
                break;
            if (missing) {
                qWarning("Velkora: soundfont %s is missing", qPrintable(path));
                continue;
            }
            const int id = font ? fl()->fluid_synth_sfload(synth, font->name().constData(), 0) : FLUID_FAILED;
            if (id == FLUID_FAILED) {
                qWarning("Velkora: soundfont %s could not be loaded", qPrintable(path));
                continue;
            }
            fonts.push_back(std::move(font));
            fontIds.push_back(id);
        }
    }
    const bool loaded = !fontIds.empty();
    if (!loaded && !flags_.closing)
        qWarning("Velkora: no instrument sounds could be loaded; the note players stay silent");
    std::lock_guard loading(loaderMutex_);
    settings_ = settings;
    synth_ = synth;
    fonts_ = std::move(fonts);
    fontIds_ = std::move(fontIds);
    return loaded;
}

void Instruments::setUpChannels()
{
    // Nothing renders the synthesizer yet: it loads them itself.
    std::lock_guard loading(loaderMutex_);
    for (int channel = 0; !flags_.closing && channel < kChannels; ++channel) {
        int chosen = 0;
        unsigned choice = 0;
        {
            std::lock_guard changes(changesMutex_);
            chosen = instruments_[channel];
            choice = chosen_[channel];
        }
        changeInstrument(channel, chosen != 0 ? chosen : channel == 9 ? kStandardKit : 1);
        std::lock_guard changes(changesMutex_);
        made_[channel] = choice;   // a choice made since is made as any later one (one that failed, when next chosen)
    }
}

void Instruments::close()
{
    fontReads_->giveUp();
    {
        std::lock_guard changes(changesMutex_);   // the loading thread waits for a change, or sees the closing
    }
    changesCv_.notify_all();
}

namespace {
void deleteSynth(fluid_synth_t *&synth, fluid_settings_t *&settings)
{
    if (synth)
        fl()->delete_fluid_synth(synth);
    if (settings)
        fl()->delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
}
}

void Instruments::deleteLoader()
{
    std::lock_guard loading(loaderMutex_);
    deleteSynth(loader_, loaderSettings_);
}

void Instruments::deleteSynthesizer()
{
    deleteSynth(synth_, settings_);
}

void Instruments::startLoader()
{
    // As lean as FluidSynth allows: it never sounds, it only holds presets.
    fluid_settings_t *settings = fl()->new_fluid_settings();
    if (!settings) {
        noLoader();
        return;
    }
    fl()->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fl()->fluid_settings_setint(settings, "synth.midi-channels", kChannels);
    fl()->fluid_settings_setint(settings, "synth.polyphony", 1);
    fl()->fluid_settings_setint(settings, "synth.reverb.active", 0);
    fl()->fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t *loader = fl()->new_fluid_synth(settings);
    fluid_sfloader_t *fontLoader = loader ? newFontLoader(settings) : nullptr;
    bool complete = fontLoader != nullptr;
    if (fontLoader)
        fl()->fluid_synth_add_sfloader(loader, fontLoader);
    // The same fonts in the same order as the synthesizer, so that a number finds the same
    // preset in both; should a font load in one and not the other, no loader.
    std::vector<int> ids;
    for (const std::shared_ptr<FontFile> &font : fonts_) {
        if (!complete || flags_.closing)
            break;
        const int id = fl()->fluid_synth_sfload(loader, font->name().constData(), 0);
        complete = id != FLUID_FAILED;
        ids.push_back(id);
    }
    if (!complete || flags_.closing) {
        if (loader)
            fl()->delete_fluid_synth(loader);
        fl()->delete_fluid_settings(settings);
        noLoader();
        return;
    }
    std::lock_guard loading(loaderMutex_);
    loaderSettings_ = settings;
    loader_ = loader;
    loaderFontIds_ = std::move(ids);
    loaderTried_ = true;
    // What the synthesizer holds already, the loader holds too (from FluidSynth's cache).
    for (const auto &[preset, channels] : held_)
        fl()->fluid_synth_pin_preset(loader_, loaderFont(preset.font), preset.bank, preset.program);
    // The instruments chosen while the loader was being made.
    while (makeNextChange()) {
    }
}

void Instruments::noLoader()
{
    // Without a loader the synthesizer loads what it changes to itself (from the samples read
    // beforehand), and frees what it lets go of: the instruments chosen while the load went on
    // change now, and those chosen later as they are asked.
    std::lock_guard loading(loaderMutex_);
    loaderTried_ = true;
    while (makeNextChange()) {
    }
}

void Instruments::makeChanges()
{
    for (;;) {
        {
            std::unique_lock changes(changesMutex_);
            changesCv_.wait(changes, [this] {
                bool asked = false;
                for (int channel = 0; channel < kChannels && !asked; ++channel)
                    asked = changeAsked(channel);
                return asked || flags_.closing;
            });
            if (flags_.closing || !flags_.ready)
                return;   // closing, or nothing loaded: nothing to change
        }
        std::lock_guard loading(loaderMutex_);
        makeNextChange();
    }
}

bool Instruments::makeNextChange()
{
    int channel = 0;
    int instrumentNumber = 0;
    unsigned choice = 0;
    {
        std::lock_guard changes(changesMutex_);
        while (channel < kChannels && !changeAsked(channel))
            ++channel;
        if (channel == kChannels)
            return false;
        instrumentNumber = instruments_[channel];
        choice = chosen_[channel];
    }
    // The reads from the fonts, with no lock held that the window or a note takes. A change
    // that could not be made is tried again when the instrument is next chosen, not before.
    changeInstrument(channel, instrumentNumber);
    std::lock_guard changes(changesMutex_);
    made_[channel] = choice;   // a choice asked meanwhile is still to be made
    return true;
}

void Instruments::choose(int channel, int instrumentNumber)
{
    if (!validChannel(channel))
        return;
    {
        // Made even when the channel plays it already: a change lets go of the presets left.
        std::lock_guard changes(changesMutex_);
        instruments_[channel] = instrumentNumber;
        ++chosen_[channel];
    }
    if (changer_) {
        // The loading thread makes it, once the load is done and the loader up (until the loader
        // is up, the synthesizer would load the preset's samples into its own memory while it
        // holds its lock, which the output's thread takes for every key); the channel plays on
        // with the instrument it has meanwhile, and nothing waits for the change.
        changesCv_.notify_all();
        return;
    }
    // No thread of the engine's own: made here, once the loader is up (before it, as it comes up).
    std::lock_guard loading(loaderMutex_);
    if (flags_.ready && loaderTried_) {
        while (makeNextChange()) {
        }
    }
}

bool Instruments::preset(int channel, int *bank, int *program, QString *name) const
{
    if (!flags_.ready || !validChannel(channel))
        return false;
    // The engine's own record: a change under way holds no lock this needs.
    std::lock_guard lock(playingMutex_);
    const Playing &playing = playing_[channel];
    if (!playing.known)
        return false;
    if (bank)
        *bank = playing.bank;
    if (program)
        *program = playing.program;
    if (name)
        *name = playing.name;
    return true;
}

int Instruments::loaderFont(int font) const
{
    const auto at = std::find(fontIds_.begin(), fontIds_.end(), font);
    const auto i = std::size_t(at - fontIds_.begin());
    return i < loaderFontIds_.size() ? loaderFontIds_[i] : -1;
}

FontFile *Instruments::fontOf(int font) const
{
    const auto at = std::find(fontIds_.begin(), fontIds_.end(), font);
    return at == fontIds_.end() ? nullptr : fonts_[std::size_t(at - fontIds_.begin())].get();
}

bool Instruments::hasPreset(int bank, int program) const
{
    const int fonts = fl()->fluid_synth_sfcount(synth_);
    for (int i = 0; i < fonts; ++i) {
        fluid_sfont_t *font = fl()->fluid_synth_get_sfont(synth_, i);
        if (font && fl()->fluid_sfont_get_preset(font, bank, program))
            return true;
    }
    return false;
}

Instruments::Preset Instruments::presetFor(int instrumentNumber, bool *drum) const
{
    InstrumentPreset wanted = DecodeInstrumentNumber(instrumentNumber);
    if (!wanted.valid)
        wanted = DefaultInstrumentPreset();
    // A variation the fonts lack plays its General MIDI program; a kit they lack, the standard
    // kit; a program they lack, the grand piano.
    if (!hasPreset(wanted.bank, wanted.program)) {
        if (wanted.drum)
            wanted.program = 0;
        else
            wanted.bank = 0;
    }
    if (!wanted.drum && !hasPreset(wanted.bank, wanted.program))
        wanted.program = 0;
    *drum = wanted.drum;
    // The font on top that has it, as FluidSynth's own program change finds it.
    const int fonts = fl()->fluid_synth_sfcount(synth_);
    for (int i = 0; i < fonts; ++i) {
        fluid_sfont_t *font = fl()->fluid_synth_get_sfont(synth_, i);
        if (font && fl()->fluid_sfont_get_preset(font, wanted.bank, wanted.program))
            return {fl()->fluid_sfont_get_id(font), wanted.bank, wanted.program};
    }
    return {};
}

namespace {
// A failure of a change's, logged by the logging thread (one line for the change).
void warnOfChange(const char *what, int instrumentNumber)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", instrumentNumber);
    later_log::warning(*QLoggingCategory::defaultCategory(), what, number);
}
}

bool Instruments::holdPreset(const Preset &preset, int instrumentNumber)
{
    // The samples are read from the font first, with no lock of FluidSynth's held. Should a read
    // fail (an error of the disk's), nothing of the preset goes to FluidSynth, which would take a
    // sample it cannot read for an empty one, silent for the session: the next choice of the
    // instrument reads it anew.
    FontFile *font = fontOf(preset.font);
    if (font && options_.readAhead && !font->fetch(preset.bank, preset.program)) {
        font->forget();
        if (!flags_.closing) {
            warnOfChange("Velkora: instrument %s could not be read from its soundfont; the channel keeps the instrument "
                         "it has, and the instrument is read again when it is next chosen",
                         instrumentNumber);
        }
        return false;
    }
    // The loader takes them into FluidSynth's cache (reading what was not foreseen itself, under
    // its own lock, which nothing that plays takes), and the synthesizer finds them there.
    // Without a loader, the synthesizer takes them from memory itself.
    if (loader_)
        fl()->fluid_synth_pin_preset(loader_, loaderFont(preset.font), preset.bank, preset.program);
    bool pinned = false;
    int refused = 0;
    {
        // Once the synthesizer plays, whatever it would still read from the disk it does not:
        // it holds its lock meanwhile. (During the load nothing else takes it.)
        const std::lock_guard hold(synthHold_);
        std::optional<FromMemoryOnly> memory;
        if (flags_.ready)
            memory.emplace();
        const int refusedBefore = font ? font->refusedReads() : 0;
        // FluidSynth's own complaints of what it could not read are one line of ours below.
        setQuietLog(true);
        pinned = fl()->fluid_synth_pin_preset(synth_, preset.font, preset.bank, preset.program) == FLUID_OK;
        setQuietLog(false);
        refused = font ? font->refusedReads() - refusedBefore : 0;
    }
    if (font)
        font->forget();
    if (!pinned) {
        if (loader_)
            fl()->fluid_synth_unpin_preset(loader_, loaderFont(preset.font), preset.bank, preset.program);
        if (!flags_.closing)
            warnOfChange("Velkora: instrument %s could not be loaded; the channel keeps the instrument it has", instrumentNumber);
        return false;
    }
    if (refused > 0) {
        warnOfChange("Velkora: instrument %s has samples that were not read ahead and are not read under the "
                     "synthesizer's lock; they stay silent",
                     instrumentNumber);
    }
    held_[preset] = 0;
    return true;
}

bool Instruments::changeInstrument(int channel, int instrumentNumber)
{
    bool drum = false;
    Preset preset;
    {
        const std::lock_guard hold(synthHold_);
        preset = presetFor(instrumentNumber, &drum);
    }
    if (preset.font < 0)
        return false;   // the fonts have nothing for it: the channel plays on as it did
    if (!held_.contains(preset) && !holdPreset(preset, instrumentNumber))
        return false;
    // The preset held, the change loads nothing. Notes still sounding keep the samples they
    // play: a change never cuts a note short.
    QString name;
    {
        const std::lock_guard hold(synthHold_);
        std::optional<FromMemoryOnly> memory;
        if (flags_.ready)
            memory.emplace();
        fl()->fluid_synth_set_channel_type(synth_, channel, drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        fl()->fluid_synth_program_select(synth_, channel, preset.font, preset.bank, preset.program);
        for (int i = 0; i < fl()->fluid_synth_sfcount(synth_); ++i) {
            fluid_sfont_t *font = fl()->fluid_synth_get_sfont(synth_, i);
            fluid_preset_t *found = font && fl()->fluid_sfont_get_id(font) == preset.font
                ? fl()->fluid_sfont_get_preset(font, preset.bank, preset.program)
                : nullptr;
            if (found)
                name = QString::fromUtf8(fl()->fluid_preset_get_name(found));
        }
    }
    ++held_[preset];
    if (const Preset left = std::exchange(channelPresets_[channel], preset); left.font >= 0)
        --held_[left];
    {
        std::lock_guard lock(playingMutex_);
        playing_[channel] = {true, preset.bank, preset.program, name};
    }
    letGoOfLeftPresets();
    return true;
}

void Instruments::letGoOfLeftPresets()
{
    if (std::none_of(held_.begin(), held_.end(), [](const auto &held) { return held.second == 0; }))
        return;
    // A voice still playing a preset let go would free its samples as it ends, on whichever
    // thread calls the synthesizer next: the rendering thread, most often. So they are let go
    // only once no voice is left, here; a preset no channel plays keeps no new voice coming.
    const std::lock_guard hold(synthHold_);
    if (fl()->fluid_synth_get_active_voice_count(synth_) != 0)
        return;
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second != 0) {
            ++it;
            continue;
        }
        // The synthesizer first: while the loader holds the samples, it frees nothing.
        fl()->fluid_synth_unpin_preset(synth_, it->first.font, it->first.bank, it->first.program);
        if (loader_)
            fl()->fluid_synth_unpin_preset(loader_, loaderFont(it->first.font), it->first.bank, it->first.program);
        it = held_.erase(it);
    }
}

void Instruments::letGoOfLeftPresetsIfFree()
{
    std::unique_lock loading(loaderMutex_, std::try_to_lock);
    if (loading.owns_lock() && flags_.ready)
        letGoOfLeftPresets();
}
