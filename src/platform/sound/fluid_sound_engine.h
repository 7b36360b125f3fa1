#pragma once
// The note players' synthesizer: one FluidSynth instance, one MIDI channel per note player
// (channel 0 for NP(0), channel 1 for NP(1)).
//
// The soundfonts load on a worker thread so the window appears at once. Until they are in,
// notes are dropped silently; instruments chosen meanwhile are kept and applied when the
// load completes. After it, a change of instrument is only asked for (setInstrument() never
// waits for the disk): the worker makes it, reading the new instrument's samples from the font,
// and until it is made the channel plays on, on time, with the instrument it has; the first note
// after it plays the new instrument. No note or key waits for a change, and none is dropped for
// it; a change whose samples cannot be read (an error of the disk's) is not made, and the next
// choice of the instrument tries again. Without an audio device the engine keeps running silent and says so once:
// in the log, and to the no-output handler, which hears whether it was so from the start or the
// output was lost; either way a later note, or the engine itself for notes that wait, tries again.
//
// Silence costs nothing: once nothing has sounded and nothing has been queued for a moment, an
// output that can stands still (renders nothing, and its server mixes nothing of it), and
// after a few seconds (a minute, for one slow to open anew) the audio output is closed (an
// open one renders and sends silence for ever, and the sound server mixes it). Only while
// another program plays on the same PipeWire sink does it play on through silence: each start
// would change the pace of PipeWire's whole graph, which cuts that program's sound.
//
// Only the output's thread renders the synthesizer. A key reaches the synthesizer through it,
// with the time it was pressed: it starts only while it can still be heard within
// kKeyHeardWithinMs of the press, and keys pressed apart never start together (after the
// output stood, was closed or its server stopped, the last of them is heard, the rest not).
// Key releases always apply. A press is judged by when the period is heard on the stream that
// renders it: a stream just opened or going on takes presses only once it has told that (its
// start and any hold-back of the server's counted), and while a press waits for that word the
// output neither stands still nor closes. A queued note keeps the pass's own time line instead:
// while nothing renders, the synthesizer's time stands still, and the pass waits with it (for a
// while: see the stand-in below). A note's end queued sounds nothing: it neither wakes the output
// nor keeps it from standing still in a rest. A dropout while it plays costs the gap, not the
// beat: the synthesizer's time skips as far as the sound fell behind.
//
// An output counts once its server plays it. A pass never waits for ever: when no output can be
// had, or the one open has not been heard, it waits at most two seconds after it asked (none, when
// no output was ever found), then a stand-in renders the synthesizer to nowhere at the clock's
// pace, so that the pass moves on, its keys lit, and the no-output handler is told. The output,
// tried again beside it, plays silence as it opens and takes over once its server plays it: the
// notes due from then on are heard in their places, those due before are not heard at all.
//
// An output that renders nothing for a while (its sound server went away) is closed and opened
// again; an output that cannot be opened, or whose server never plays it, is tried again by a
// later note, after a quarter of a second at first and a second at most, and by the engine itself
// while notes wait for it. An output standing still that does not answer when asked to go on (its
// server has stopped) counts as one that cannot be opened.
//
// What it keeps and which thread touches what: fluid_engine_impl.h.

#include "platform/platform.h"
#include "platform/sound/output_life.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FluidSynthEngine : public SoundEngine, public SoundQueue {
public:
    // An audio output: while it lives, it calls its render function on a thread of its own
    // for each period of sound it plays (stereo frames into left and right).
    class AudioOutput {
    public:
        virtual ~AudioOutput() = default;
        // The periods it renders before its server has played any: as many as its buffer
        // takes, and the one that waits for room. Until it has rendered more, it has not
        // started playing.
        virtual int periodsAhead() const { return 1; }
        // Stops asking for sound and stands still, the connection kept, until resume(); false
        // where it cannot (then it is closed instead). While it stands, no period is rendered.
        virtual bool pause() { return false; }
        enum class GoOn {
            Playing,      // it plays again
            Gone,         // its server went away meanwhile: a new output may be opened
            Unanswered,   // its server does not answer (stopped): as an output that cannot be opened
        };
        // Goes on after pause(), once its server has said so; gives up after a while.
        virtual GoOn resume() { return GoOn::Gone; }
        // What the last resume() dropped of what had been rendered and not yet played (µs of
        // sound): never heard, it leaves the synthesizer's time that far ahead of the sound.
        virtual double droppedUs() const { return 0; }
        // Standing still: what resume() would drop, as far as the server has told it yet.
        virtual double heldUs() const { return 0; }
        // Another program plays on the same output, and would lose sound whenever this one
        // starts or goes on (PipeWire changes the pace of all for it): it is kept playing.
        virtual bool othersPlaying() const { return false; }
        // Opening it anew takes far longer than going on: it stands still longer before it closes.
        virtual bool slowToOpen() const { return false; }
        // Its sink is slow by nature (a pipe or a network sink, its own delay long): standing
        // still would let the sink run down, and going on would fill it again faster than the
        // clock, with the stream's few ms and then silence, the sound falling behind by up to that
        // delay. It plays on (silence) through a silence, and closes as any other.
        virtual bool playsThroughSilence() const { return false; }
        // It tells (FramesWritten) when what it was handed is heard, once its server plays it:
        // until it has, after it opened or went on, it does not count as playing. One that never
        // tells counts as heard as it renders.
        virtual bool tellsWhenHeard() const { return false; }
    };
    // What is done to a font file (Options::beforeFontAccess).
    enum class FontAccess { Open, Stat, Read };
    using RenderPeriod = std::function<void(float *left, float *right, int frames)>;
    // Told by an output that knows when it plays what it has: each time it has handed frames
    // over, how long until the last of them is heard.
    using FramesWritten = std::function<void(double heardInUs)>;
    // Opens an output that plays what `render` renders (and may tell `written`); null when none
    // can be opened.
    using OutputOpener = std::function<std::unique_ptr<AudioOutput>(const RenderPeriod &render, const FramesWritten &written)>;

    struct Options {
        // false: no audio driver; sound is taken with render() (tests, offline use).
        bool withAudio = true;
        // true: everything is loaded before the constructor returns, and each change of
        // instrument is made before setInstrument() returns, on the caller's thread (tests).
        bool synchronous = false;
        // true: nothing loads before start() is called (the window calls it once painted,
        // so that the load takes nothing from its start).
        bool waitForStart = false;
        QStringList soundFonts = defaultSoundFonts();
        double sampleRate = 48000.0;
        // Called on the loading thread before the fonts load (a test holds the load back).
        std::function<void()> beforeLoad;
        // Load a preset's samples only while a channel plays it.
        bool dynamicSamples = true;
        // Reverb and chorus; without them silence renders some twenty times faster (a test
        // plays through a day of it in seconds).
        bool effects = true;
        // false: no second synthesizer loads a new instrument's samples first, and the
        // synthesizer loads them itself as it changes, as it must when none could be made (the
        // bench compares the two).
        bool withLoader = true;
        // false: a change reads nothing of the new instrument's samples ahead, so that all of
        // them are what FluidSynth reads itself, as for samples the engine could not foresee
        // (a test: none is read from the disk under the synthesizer's lock).
        bool readAhead = true;
        // Called before each open, stat and read of a font file, on the thread that makes it;
        // false: that one fails (a test holds them back, or fails one).
        std::function<bool(FontAccess)> beforeFontAccess;
        // The output closes after this long without a voice sounding or a note queued;
        // 0 or less: it stays open.
        int idleCloseMs = 5000;
        // An output slow to open (a stream on PipeWire: the server takes some 30 ms to set one
        // up, and far longer on a busy machine, against a few to let one go on) stands still this
        // long before it closes, so that a note after a pause is heard as soon as with it open.
        int slowOpenIdleCloseMs = 60000;
        // Opens the audio output (tests); empty: a stream on the sound server (our own), else
        // FluidSynth's ALSA driver.
        OutputOpener openOutput;
        // An output that can stand still (the server's stream) does so after this long
        // without a voice sounding or a note queued, until the next note, and closes after
        // idleCloseMs: a server runs all its streams at the pace the most hurried one asks for,
        // as long as it plays. 0 or less: it never stands still.
        int pauseAfterMs = 300;
        // Where the latency the server's stream came to is remembered (output_latency.h);
        // empty: it is not, and each start takes the smallest.
        QString latencyFile;
        // The waits of the output's life (output_life.h): before a try after a failure, before a
        // pass plays on without the output, before an output is found dead. The program's own
        // by default; a test sets them shorter.
        output_life::Waits waits;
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
    void start() override;
    void setNoOutputHandler(NoOutputHandler handler) override;

    // Blocks until the load is done or timeoutMs passed; true when ready.
    bool waitUntilReady(int timeoutMs);
    // True when an audio output plays the synthesizer (open, or closed while all is silent).
    bool hasAudio() const;
    // True while the audio output is open and plays (not standing still for silence).
    bool outputOpen() const;
    // Renders frames of stereo sound into left and right. Only without an audio driver
    // (Options::withAudio false) and once ready; false otherwise.
    bool render(float *left, float *right, int frames);
    // The bank and program of the preset the channel plays now (after FluidSynth's own
    // fall-back for missing presets); false before the load.
    bool channelPreset(int channel, int *bank, int *program, QString *name = nullptr);

    // Notes queued ahead, started by the thread that renders as it renders: a queued note starts
    // in the block of samples it is due, however late the caller woke.
    bool queueReady() const override;
    // `nowUs` is the clock's time of the call. Returns at once: when the output does not play
    // yet, the pass starts when it does, and heardAfterUs() grows meanwhile.
    void anchor(double nowUs) override;
    void queueNote(int channel, int key, int velocity, double atUs, int tag) override;
    int unqueueAll() override;
    int playedTag() const override;
    void setPlayedRecorder(PlayedFn fn) override;
    double heardAfterUs() const override;
    bool heardKnown() const override;
    // The latency the server's stream asks for now (and the next one will at its start).
    int latencyMs() const;
    // How many times a thread other than the open output's began to render the synthesizer, or
    // began while another was rendering it (never, unless something is wrong), and how many keys were not heard (too late, or
    // pressed well before another that waited with them).
    int rendersOverlapped() const;
    int keysDropped() const;
    // Told by an output of the caller's (Options::openOutput), on its own thread, when its server
    // stood still a while and asked on (as the server's stream finds a stall): what the sound
    // falls behind from there is that stall's, skipped once.
    void outputStalled();

    static constexpr int kChannels = 16;
    // A key is started only while it can still be heard within this long of its press: above
    // the time a server takes to let a standing stream go on or to open a new one on a busy
    // machine, below what a player takes for a key heard by itself, later.
    static constexpr int kKeyHeardWithinMs = 400;
    // Keys that waited together for the output are started together only when they were pressed
    // this close together (a chord); of keys pressed further apart, the last is heard.
    static constexpr int kKeysTogetherMs = 50;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
