#pragma once
// The note players' synthesizer: one FluidSynth instance, one MIDI channel per note player
// (channel 0 for NP(0), channel 1 for NP(1)).
//
// The soundfonts load on a worker thread so the window appears at once. Until they are in,
// notes are dropped silently; instruments chosen meanwhile are kept and applied when the
// load completes. Without an audio device the engine keeps running silent and says so once.

#include "platform/platform.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;
typedef struct _fluid_sequencer_t fluid_sequencer_t;
typedef struct _fluid_event_t fluid_event_t;

class FluidSynthEngine : public SoundEngine, public SoundQueue {
public:
    struct Options {
        // false: no audio driver; sound is taken with render() (tests, offline use).
        bool withAudio = true;
        // true: everything is loaded before the constructor returns (tests).
        bool synchronous = false;
        QStringList soundFonts = defaultSoundFonts();
        double sampleRate = 48000.0;
        // Called on the loading thread before the fonts load (a test holds the load back).
        std::function<void()> beforeLoad;
        // Load a preset's samples only while a channel plays it.
        bool dynamicSamples = true;
    };

    // /usr/share/sounds/sf2/FluidR3_GM.sf2, then FluidR3_GS.sf2 on top of it.
    static QStringList defaultSoundFonts();

    FluidSynthEngine();
    explicit FluidSynthEngine(const Options &options);
    ~FluidSynthEngine() override;
    FluidSynthEngine(const FluidSynthEngine &) = delete;
    FluidSynthEngine &operator=(const FluidSynthEngine &) = delete;

    void setInstrument(int channel, int instrumentNumber) override;
    void playNote(int channel, int key, int velocity) override;
    void allNotesOff() override;
    bool ready() const override;

    // Blocks until the load is done or timeoutMs passed; true when ready.
    bool waitUntilReady(int timeoutMs);
    // True when an audio driver plays the synthesizer.
    bool hasAudio() const;
    // Renders frames of stereo sound into left and right. Only without an audio driver
    // (Options::withAudio false) and once ready; false otherwise.
    bool render(float *left, float *right, int frames);
    // The bank and program of the preset the channel plays now (after FluidSynth's own
    // fall-back for missing presets); false before the load.
    bool channelPreset(int channel, int *bank, int *program, QString *name = nullptr);

    // Notes queued ahead in FluidSynth's own sequencer, which runs on the rendered samples:
    // a queued note starts in the block of samples it is due, however late the caller woke.
    bool queueReady() const override;
    void anchor(double nowUs) override;
    void queueNote(int channel, int key, int velocity, double atUs, int tag) override;
    int unqueueAll() override;
    int playedTag() const override;
    void setPlayedRecorder(PlayedFn fn) override;

    static constexpr int kChannels = 16;

private:
    void load();                    // the worker's work; also called directly when synchronous
    void startAudio();
    void applyInstrument(int channel, int instrumentNumber);   // with mutex_ held
    bool hasPreset(int bank, int program) const;               // with mutex_ held

    Options options_;
    std::thread worker_;
    mutable std::mutex mutex_;      // guards synth_, driver_, instruments_, loadDone_
    std::condition_variable loaded_;
    bool loadDone_ = false;
    std::atomic<bool> ready_{false};
    std::atomic<bool> closing_{false};
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;
    fluid_audio_driver_t *driver_ = nullptr;
    std::array<int, kChannels> instruments_{};   // 0: never chosen

    // The sequencer (with mutex_ held): its ticks are samples of the synthesizer's time.
    static void onPlayed(unsigned int time, fluid_event_t *event, fluid_sequencer_t *seq, void *data);
    double usToTickLocked(double us) const;
    double handOverUs() const;
    fluid_sequencer_t *sequencer_ = nullptr;
    short synthId_ = -1;                 // the synthesizer as the sequencer's destination
    short ownId_ = -1;                   // our client: the source of our events, told when played
    double tickScale_ = 0;               // ticks per second
    // Read on the audio thread when a note is told back.
    std::atomic<double> anchorTick_{0};
    std::atomic<double> anchorUs_{0};
    double lastTick_ = -1;               // the last tick queued for since the anchor
    std::atomic<int> playedTag_{0};
    std::mutex playedMutex_;             // the audio thread only tries it, never waits
    PlayedFn played_;                    // called on the audio thread
};
