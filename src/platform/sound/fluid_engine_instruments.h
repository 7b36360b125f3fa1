#pragma once
// The synthesizer, its fonts and the instruments its channels play, with the loader that reads a
// new instrument's samples first. Part of the engine (fluid_engine_impl.h); not for use outside
// it.
//
// Threads:
// - the loading thread: load(), setUpChannels(), startLoader() or noLoader(), then
//   makeChanges() until the engine closes;
// - the window's thread: choose() (returns at once), preset();
// - the keeper: letGoOfLeftPresetsIfFree(), as the output stands still or closes, and
//   settings() as it opens the sound card's driver;
// - the engine's destructor: close() first (nothing more is read or made), deleteLoader() and
//   deleteSynthesizer() (with the engine's lock held: the caller of render() may ask) last.
// Nobody else touches the synthesizer here; the rendering thread renders it (keys, queued
// notes), FluidSynth's own lock between them.
//
// FluidSynth loads a preset's samples as a channel selects it (and frees them as the last channel
// and voice leave it), reading the font and going over each sample's loop, all under the
// synthesizer's lock; a voice that ends frees what no preset selected holds any more at the next
// call, whichever thread makes it. So every preset a channel plays is held (pinned): a change reads
// the new preset's samples from the font with no lock held (fluid_engine_fonts.h: the fonts are
// kept open, all but their samples in memory), a second synthesizer, the loader, which is never
// rendered and has the same fonts, takes them into FluidSynth's cache (kept for the whole
// process), and the synthesizer, holding the preset in turn, finds them there; its program change
// then loads nothing. Once it plays, whatever the synthesizer would still read from a file it does
// not (FromMemoryOnly): no read from the disk is made under its lock. A preset left is held by
// both until the synthesizer is silent (no voice can play it any more), then let go by the
// synthesizer (which frees nothing, the loader holding the samples) and by the loader, under its
// own lock. Without a loader (none could be made, or a font loaded in one synthesizer and not the
// other) the synthesizer takes the samples read beforehand into its own memory, and frees what it
// lets go of.
//
// Holding a preset still costs the synthesizer's lock a while (its samples go over their loops,
// and without a loader they are copied in): longer than a period. So whoever works on the
// synthesizer here holds the synthesizer's hold (hold()) around it, and the rendering thread only
// tries it at each period: taken, that period renders on without giving the synthesizer a key or a
// queued note (they start with the next one), and never waits for FluidSynth's lock.
//
// A preset whose samples could not all be read (an error of the disk's) is not given to FluidSynth
// at all, which would take a sample it cannot read for an empty one, silent for the session: the
// change is not made, the channel plays on with what it has, the failure is logged once (by the
// logging thread), and the next choice of the instrument reads it anew.
//
// The window only asks for a change (choose() returns at once): the loading thread, once the
// load is done and the loader up, makes the changes asked, one after another, reading from the
// fonts as it goes. Nothing waits for a change: until it is made, the channel plays on, on time,
// with the instrument it has, and the first note after it plays the instrument chosen.

#include "platform/sound/fluid_engine_fonts.h"
#include "platform/sound/fluid_sound_engine.h"

#include <QString>

#include <array>
#include <atomic>
#include <compare>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace fluid_engine {

struct Flags;

class Instruments {
public:
    static constexpr int kChannels = FluidSynthEngine::kChannels;

    Instruments(const FluidSynthEngine::Options &options, const Flags &flags);
    Instruments(const Instruments &) = delete;
    Instruments &operator=(const Instruments &) = delete;

    // The engine's start, before the load: a thread of its own (the loading thread) makes the
    // changes asked, or whoever asks for one does.
    void setChanger(bool changer) { changer_ = changer; }

    // ---- The loading thread.
    // Makes the synthesizer and loads the fonts (each loaded later lies on top); true when one
    // loaded. The synthesizer is the engine's once this returns, before it is ready.
    bool load();
    fluid_synth_t *synth() const { return synth_; }
    fluid_settings_t *settings() const { return settings_; }
    // Before the synthesizer plays: every channel plays what was chosen before the load, else
    // what FluidSynth would choose (the grand piano; the standard kit on channel 10).
    void setUpChannels();
    // Once the synthesizer plays: the loader is made (or could not be: noLoader()), and the
    // changes chosen meanwhile are made.
    void startLoader();
    void noLoader();
    // Until the engine closes: makes each change asked, as it is asked.
    void makeChanges();

    // ---- The window's thread.
    // The channel is to play the instrument from its next note on; returns at once.
    void choose(int channel, int instrumentNumber);
    // The bank, program and name of the preset the channel plays (the engine's own record: a
    // change under way holds no lock this needs); false before the load.
    bool preset(int channel, int *bank, int *program, QString *name) const;

    // ---- The keeper: the output stands still or closes: the presets left may go, unless a
    // change is under way.
    void letGoOfLeftPresetsIfFree();

    // ---- The rendering thread tries it at each period (the caller of render() waits for it):
    // held by whoever else works on the synthesizer (a change, the presets let go), around
    // every call of FluidSynth's on it.
    std::mutex &hold() { return synthHold_; }

    // ---- The engine's destructor.
    // Nothing more is opened or read from the fonts (one under way is waited for no more), and
    // the loading thread, waiting for a change asked, looks at the engine's closing.
    void close();
    // Once the outputs are closed: the synthesizers go, the loader first.
    void deleteLoader();
    void deleteSynthesizer();

private:
    // A preset of the fonts: the synthesizer's id of its font, its bank and program.
    struct Preset {
        int font = -1;              // -1: none
        int bank = 0;
        int program = 0;
        auto operator<=>(const Preset &) const = default;
    };
    // The preset a number plays on the synthesizer, after the fall-backs for presets its fonts
    // lack (a variation plays its General MIDI program, a kit the standard kit), and whether
    // it is a kit. Asks the synthesizer only what its fonts hold.
    Preset presetFor(int instrumentNumber, bool *drum) const;
    bool hasPreset(int bank, int program) const;
    // With loaderMutex_ held, once the loader is up or there is none: makes one change asked;
    // false when none was asked.
    bool makeNextChange();
    bool changeAsked(int channel) const { return chosen_[std::size_t(channel)] != made_[std::size_t(channel)]; }
    // With loaderMutex_ held: the channel plays the instrument from now on; false when it could
    // not (the channel plays on with what it has). A preset no channel played before is held
    // (pinned) first, by the loader and then by the synthesizer, its samples read from the fonts
    // with no lock held (FontFile::fetch()); the synthesizer's change then loads nothing.
    bool changeInstrument(int channel, int instrumentNumber);
    // False: not held (its samples could not all be read, FluidSynth would not hold it, or the
    // engine closes), and nothing of it kept; logged.
    bool holdPreset(const Preset &preset, int instrumentNumber);
    FontFile *fontOf(int font) const;   // the synthesizer's font by its id; null: none
    // With loaderMutex_ held: the presets no channel plays any more are let go once the
    // synthesizer is silent (no voice can still play one of them).
    void letGoOfLeftPresets();
    int loaderFont(int font) const; // the loader's id of the synthesizer's font; -1: none

    const FluidSynthEngine::Options &options_;
    const Flags &flags_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;   // set once, by load()
    // The fonts, open until the synthesizers are gone; the synthesizer's ids of them, in order.
    std::vector<std::shared_ptr<FontFile>> fonts_;
    std::vector<int> fontIds_;
    // Every open, read and close of the fonts' files, given up as the engine closes.
    const std::shared_ptr<FontReads> fontReads_;
    std::mutex synthHold_;   // see hold()
    // What each channel plays, as preset() tells it without asking the synthesizer.
    struct Playing {
        bool known = false;
        int bank = 0;
        int program = 0;
        QString name;
    };
    mutable std::mutex playingMutex_;
    std::array<Playing, kChannels> playing_{};

    // The loader (with loaderMutex_ held; held through a change, reads from the fonts included):
    // a second synthesizer, never rendered, that holds every preset the synthesizer holds.
    // FluidSynth keeps sample data in one cache for the process: the synthesizer finds there
    // what the loader loaded, and what it lets go of is freed only as the loader lets go of it
    // too, under the loader's lock.
    std::mutex loaderMutex_;
    fluid_settings_t *loaderSettings_ = nullptr;
    fluid_synth_t *loader_ = nullptr;
    std::vector<int> loaderFontIds_;   // by the synthesizer's font, in order
    // startLoader() has run: the loader is up, or there will be none (a change asked can be made).
    bool loaderTried_ = false;
    // The presets held by both synthesizers, with the channels that play each: 0, one left,
    // held until the synthesizer is silent.
    std::map<Preset, int> held_;
    std::array<Preset, kChannels> channelPresets_{};   // what each channel plays

    // The changes asked (with changesMutex_ held: taken after loaderMutex_, never the other way
    // round; never held through a read from a font, so that asking for a change never waits for
    // one). Each channel counts the choices asked and those made; the last choice asked is the
    // one made.
    std::mutex changesMutex_;
    std::condition_variable changesCv_;   // the loading thread waits on it for a change asked
    std::array<int, kChannels> instruments_{};   // the last chosen; 0: never chosen
    std::array<unsigned, kChannels> chosen_{};
    std::array<unsigned, kChannels> made_{};
    // A thread of the engine's own makes the changes (the loading thread); else the caller of
    // choose() does, once the load is done (synchronous, or no thread to be had).
    std::atomic<bool> changer_{false};
};

}
