#pragma once
// The note players' synthesizer: one FluidSynth instance, one MIDI channel per note player
// (channel 0 for NP(0), channel 1 for NP(1)).
//
// The soundfonts load on a worker thread so the window appears at once. Until they are in,
// notes are dropped silently; instruments chosen meanwhile are kept and applied when the
// load completes. Without an audio device the engine keeps running silent and says so once:
// in the log, and to the no-output handler, which hears whether it was so from the start or the
// output was lost; either way a later note, or the keeper for notes that wait, tries again.
//
// Silence costs nothing: once nothing has sounded and nothing has been queued for a moment, an
// output that can stands still (renders nothing, and its server mixes nothing of it), and
// after a few seconds (a minute, for one slow to open anew) the audio output is closed (an
// open one renders and sends silence for ever, and the sound server mixes it). Only while
// another program plays on the same PipeWire sink does it play on through silence: each start
// would change the pace of PipeWire's whole graph, which cuts that program's sound.
//
// One job, one thread, one file:
// - fluid_sound_engine.cpp: the synthesizer, its fonts and instruments (the window's thread and
//   the loading thread);
// - fluid_engine_keys.cpp: the keys, handed to the rendering thread (pressed on the window's
//   thread or the playback thread, taken by the thread that renders, asked after by the keeper);
// - fluid_engine_render.cpp: the period rendered (the output's thread);
// - fluid_engine_life.cpp: the output's life (a move is made, with mutex_ held, by whichever
//   thread sees its event: a note only asks);
// - fluid_engine_keeper.cpp: the keeper, whose thread alone carries out what a move asks
//   (opening, going on, standing still, closing, the stand-in) and watches the output;
// - fluid_engine_timeline.cpp: where the synthesizer's frames are heard;
// - fluid_engine_queue.cpp: the notes queued ahead in FluidSynth's sequencer;
// - fluid_engine_outputs.cpp: the choice of output, the sound card's, and the stand-in;
// - fluid_engine_latency.cpp: the latency remembered from run to run.
//
// Only the output's thread renders the synthesizer. A key reaches the synthesizer through it,
// with the time it was pressed: it starts only while it can still be heard within
// kKeyHeardWithinMs of the press, and keys pressed apart never start together (after the
// output stood, was closed or its server stopped, the last of them is heard, the rest not).
// Key releases always apply. A press is judged by when the period is heard on the stream that
// renders it: a stream just opened or going on takes presses only once it has told that (its
// start and any hold-back of the server's counted). A queued note keeps the pass's own time
// line instead: while nothing renders, the synthesizer's time stands still, and the pass waits
// with it (for a while: see the stand-in below). A note's end queued sounds nothing: it neither
// wakes the output nor keeps it from standing still in a rest. A dropout while it plays costs
// the gap, not the beat: the synthesizer's time skips as far as the sound fell behind.
//
// A pass never waits for ever: when no output can be had, it waits at most two seconds after it
// asked (none, when no output was ever found), then a stand-in renders the synthesizer to nowhere
// at the clock's pace, so that the pass moves on, its keys lit; the output, tried again beside
// it, takes over when it opens, and the notes due from then on are heard in their places.
//
// The output's life is one state (output_life.h), moved in one place. Nothing but the keeper, a
// thread of the engine's own, ever waits for the output or its server: a note, a queued note or
// an anchor only asks it to open or go on, and returns. The synthesizer's time, which stands
// still while nothing renders, is tied to the clock again as it was, less the time nobody
// waited for it; what waited for the output is heard that much later, and heardAfterUs() says
// so, so that the window's keys light with the sound.
//
// The audio thread never waits for the synthesizer's lock for long: it tells sound from silence
// by the samples it rendered, and the notes queued ahead, which the synthesizer takes on that
// thread, find the lock free of sample loads. A program change loads the new preset's samples
// (from disk) while it holds the lock, so a second synthesizer, the loader, which is never
// rendered and has the same fonts, selects the preset first: FluidSynth keeps sample data in
// one cache for the whole process, and the synthesizer's own change then finds it there. The
// loader keeps each channel's preset until the synthesizer has moved on from it, so that a
// preset's samples are freed under the loader's lock too, and held once, not twice. An instrument
// chosen before the loader is up waits for it, and is applied once the loader has its samples:
// the synthesizer's lock is never held through a load from disk, and the rendering thread, which
// starts and ends the keys, never waits behind one. An output
// that renders nothing for a while (its sound server went away) is closed and opened again;
// an output that cannot be opened is tried again by a later note, after a quarter of a second
// at first and a second at most, and by the keeper while notes wait for it. An output standing
// still that does not answer when asked to go on (its server has stopped) counts as one that
// cannot be opened.

#include "platform/key_queue.h"
#include "platform/key_rules.h"
#include "platform/output_latency.h"
#include "platform/output_life.h"
#include "platform/platform.h"
#include "platform/stream_rules.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;
typedef struct _fluid_sequencer_t fluid_sequencer_t;
typedef struct _fluid_event_t fluid_event_t;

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
    };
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
        // true: everything is loaded before the constructor returns (tests).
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

    // Notes queued ahead in FluidSynth's own sequencer, which runs on the rendered samples:
    // a queued note starts in the block of samples it is due, however late the caller woke.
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

    static constexpr int kChannels = 16;
    // A key is started only while it can still be heard within this long of its press: above
    // the time a server takes to let a standing stream go on or to open a new one on a busy
    // machine, below what a player takes for a key heard by itself, later.
    static constexpr int kKeyHeardWithinMs = 400;
    // Keys that waited together for the output are started together only when they were pressed
    // this close together (a chord); of keys pressed further apart, the last is heard.
    static constexpr int kKeysTogetherMs = 50;

private:
    using State = output_life::State;
    using Event = output_life::Event;
    using Action = output_life::Action;

    // ---- The synthesizer and its fonts (fluid_sound_engine.cpp)
    void load();                    // the worker's work; also called directly when synchronous
    void startLoader();             // on the loading thread, once the synthesizer plays
    void noLoader();                // on the loading thread: none could be made
    void applyInstrument(int channel, int instrumentNumber);   // with mutex_ held
    // The preset a number plays on `synth`, after the fall-backs for presets its fonts lack;
    // the channel is set to it. FluidSynth loads the preset's samples meanwhile.
    static void selectPreset(fluid_synth_t *synth, int channel, int instrumentNumber);
    static bool hasPreset(fluid_synth_t *synth, int bank, int program);
    void tellNoOutput(NoOutput why);   // an attempt to open the output failed; without mutex_ held

    Options options_;
    std::thread worker_;
    std::once_flag started_;
    mutable std::mutex mutex_;      // guards synth_, output_, life_, instruments_, loadDone_
    std::condition_variable loaded_;
    bool loadDone_ = false;
    std::atomic<bool> ready_{false};
    std::atomic<bool> closing_{false};
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;
    std::array<int, kChannels> instruments_{};   // 0: never chosen

    // The no-output handler (with noOutputMutex_ held; no other lock of the engine is taken with it).
    std::mutex noOutputMutex_;
    NoOutputHandler noOutput_;
    bool outputFailed_ = false;     // an open has failed
    NoOutput firstFailure_ = NoOutput::AtStart;   // the first that failed
    bool noOutputTold_ = false;     // and a handler has been told

    // The loader (with loaderMutex_ held; taken before mutex_, never after). Channel c of the
    // synthesizer has two of the loader's, c and c + kChannels: one holds the preset c plays,
    // the other takes the next one.
    std::mutex loaderMutex_;
    fluid_settings_t *loaderSettings_ = nullptr;
    fluid_synth_t *loader_ = nullptr;
    std::array<bool, kChannels> loaderSecond_{};   // the preset c plays is on c + kChannels
    // startLoader() has run: the loader is up, or there will be none (a choice of instrument is
    // no longer kept for it).
    bool loaderTried_ = false;
    // With mutex_ held: chosen while the synthesizer played and the loader was not yet up; the
    // loader loads its samples first, then the synthesizer changes to it.
    std::array<bool, kChannels> instrumentWaits_{};

    // ---- The keys (fluid_engine_keys.cpp), and the period rendered (fluid_engine_render.cpp)
    // A key pressed (velocity > 0) or released (0) on a channel, or every note let go (channel
    // -1), with the time it happened (steady clock, ns).
    using KeyEvent = key_rules::KeyEvent;
    // Any thread; waits for neither the output nor the rendering thread (only for another key
    // being handed over).
    void pushKey(const KeyEvent &event);
    // A key still to be heard waits for the output (the keeper asks; nothing is scanned).
    bool keyWaits(long long nowNs) const;
    // On the rendering thread: the keys handed over since the last period reach the synthesizer;
    // `judged`: those that can no longer be heard in time are dropped (key_rules.h). Takes no lock.
    void applyKeys(long long nowNs, bool judged, bool leadKnown = true);
    void applyJudged(std::span<const KeyEvent> keys, long long heardNs, bool judged);
    // On the output's thread: renders one period, and tells the keeper when sound starts or stops.
    void renderPeriod(float *left, float *right, int frames);
    // Counts a render begun while another runs (see rendersOverlapped()).
    class Rendering;
    bool queuedAhead() const;       // a queued note's start is still to be handed to the synthesizer
    KeyQueue keys_;                 // handed over by any thread, taken by the rendering thread
    // The rendering thread's: what it does with the keys it took (room for as many as one take
    // hands over), and the keys it started, still down.
    std::vector<key_rules::Action> keyActions_ = std::vector<key_rules::Action>(KeyQueue::kMostTaken);
    key_rules::KeysDown keysDown_{};
    // The rendering thread's: presses set aside while the stream rendering them has not told
    // when its sound is heard, room enough for a whole take after them (allocated once).
    std::vector<KeyEvent> asideKeys_ = std::vector<KeyEvent>(2 * KeyQueue::kMostTaken);
    std::size_t setAside_ = 0;
    std::atomic<int> keysDropped_{0};   // too late to be heard, or pressed well before another
    std::atomic<int> rendering_{0};
    std::atomic<std::thread::id> renderer_{};   // the thread that renders the open output
    std::atomic<int> rendersOverlapped_{0};
    // How long from a period's render until it is heard, as the stream rendering it told last;
    // -1 until a new (or going on) stream has told it.
    std::atomic<long long> leadNs_{-1};
    long long leadUnknownSinceNs_ = 0;   // the rendering thread's: its first period with no lead told
    static constexpr long long kLeadToldWithinNs = 100'000'000;   // past this, a stream that never tells is heard at once
    std::atomic<bool> sounding_{true};   // the audio thread's: sound in the last period

    // ---- The output's life (fluid_engine_life.cpp) and its keeper (fluid_engine_keeper.cpp)
    void startAudio();              // on the loading thread: the first open, then the keeper
    // The keeper's thread opens the output when asked and closes it after the idle time.
    void keep();
    // With mutex_ held: every change of the state goes through here. What belongs to a state is
    // set as it is entered and cleared as it is left; the action is for the keeper to carry out.
    Action moveLocked(Event event);
    void enteredLocked(State from, State to, Event event);
    // With mutex_ held: a note, a queued note or an anchor wants the output; the keeper is
    // asked to open it or let it go on. Nothing waits for it.
    void demandLocked();
    void askKeeper(Action action);  // with or without mutex_ held, never with keeperMutex_
    void carryOut(Action action);   // on the keeper's thread (or the loading thread, at the start)
    void openNow();
    void goOnNow();
    void standStillNow();
    void closeNow();
    enum class Idle { Closed, Paused, Sounding, Touched, Kept };
    // On the keeper's thread: stands the output still (`pauseOnly`, where it can) or closes it,
    // unless something sounds or was played since `activitySeen`.
    Idle closeIfStill(unsigned activitySeen, bool pauseOnly);
    bool closeIfDead();             // on the keeper's thread: true when it closed the output
    bool retryIfWaiting();          // on the keeper's thread: a try after a failure, for notes that wait
    void othersStopped();           // on the output's thread: its silence may stand it still now
    // The stand-in (with no output to be had, a pass plays on to nowhere), started and stopped by
    // the keeper. While standInRenders_, it alone renders; an output opened beside it plays
    // silence until the keeper has stopped the stand-in and handed over.
    // Armed now, it plays from `startAt` on (fluid_engine_outputs.cpp).
    std::unique_ptr<AudioOutput> openStandIn(std::chrono::steady_clock::time_point startAt);
    void startStandInNow();         // on the keeper's thread
    void stopStandInNow();          // on the keeper's thread
    // With mutex_ held: when a pass that waits for a failed output plays on with the stand-in:
    // kPassWaitsNs after it asked, at once when no output was ever found (steady clock, ns; 0:
    // no pass waits).
    long long passPlaysOnAtNs() const;
    void passPlaysOnNow(long long fromNs);   // on the keeper's thread: arms the stand-in
    std::unique_ptr<AudioOutput> standIn_;   // set and taken only by the keeper (and at the end)
    std::atomic<bool> standInRenders_{false};
    long long standInFromNs_ = 0;   // with mutex_ held: when the stand-in armed next plays
    bool passAsked_ = false;        // with mutex_ held: a pass anchored while no output plays
    // With mutex_ held: since the output was lost a pass has played on with the stand-in (after
    // a rest, or at the next ▶, it plays on at once).
    bool playedOnSilently_ = false;
    output_life::Life life_;        // with mutex_ held
    // Where the output's life stands: written with mutex_ held, read anywhere.
    std::atomic<State> state_{State::Closed};
    std::unique_ptr<AudioOutput> output_;   // set and taken only by the keeper (and at the ends); none while closed or failed
    std::unique_ptr<AudioOutput> retiring_; // the one the state let go of, for the keeper to close
    bool everOpened_ = false;       // an output has opened: a failure now is one of losing it
    std::thread keeper_;
    std::mutex keeperMutex_;        // taken after mutex_ when both are needed, never before
    std::condition_variable keeperCv_;
    bool keeperQuit_ = false;
    Action keeperAction_ = Action::None;   // a move asked by another thread, for the keeper
    unsigned keeperPokes_ = 0;      // counts the asks, so that none comes between a look and a wait
    // The silence clock, while the output plays or stands: the audio thread found silence at
    // silentSince_ (activity_ was silenceActivity_ then); standTried_: this silence has stood the
    // output still, or could not. Cleared as the output opens or goes on.
    bool silenceNoticed_ = false;
    std::chrono::steady_clock::time_point silentSince_;
    unsigned silenceActivity_ = 0;
    bool standTried_ = false;
    std::atomic<unsigned> activity_{0};   // counts notes played or queued and anchors
    // Whether the open output still plays: the time of its last period (steady clock, ns).
    std::atomic<long long> lastPeriodNs_{0};
    std::atomic<unsigned> periodsSinceOpen_{0};   // periods the open output has rendered
    std::atomic<unsigned> periodsAhead_{1};       // and those it renders before it plays
    std::atomic<bool> slowToOpen_{false};         // the output open (or standing) is slow to open

    // ---- The choice of output (fluid_engine_outputs.cpp)
    std::unique_ptr<AudioOutput> openOutput();   // on the keeper's thread, without mutex_ held
    const char *chosenDriver_ = nullptr;   // the output that opened first stays chosen

    // ---- The latency remembered (fluid_engine_latency.cpp)
    void readLatency();             // on the loading thread
    void latencyChanged(int ms);    // on the output's thread
    void rememberLatency(int ms);   // on the keeper's thread (or at the end): written and logged
    int latencyToRemember_ = 0;     // with keeperMutex_ held: a new latency to write down; 0: none
    std::atomic<int> latencyMs_{output_latency::kSmallestMs};   // what the server's stream asks for now
    stream_rules::StepDown stepDown_;   // when the server's stream steps down: each stream carries it on

    // ---- The sound's own time line (fluid_engine_timeline.cpp): where the synthesizer's frames
    // are heard. The audio thread counts the frames rendered; the output tells, each time it has
    // handed frames over, when the last of them will be heard. A stall of the server or of the
    // machine moves what is heard later, and the frames with it.
    // On the audio thread, from the output (or the stand-in's thread, `standIn`).
    void framesWritten(double heardInUs, bool standIn);
    // With mutex_ held: the output stopped rendering at `since` (stood still, closed or lost),
    // and whether the sound waits for it from then on (it was lost while playing).
    void asleepLocked(std::chrono::steady_clock::time_point since, bool waited);
    // With mutex_ held: the sound has waited for the output since now (a note or anchor asked).
    void askedLocked(std::chrono::steady_clock::time_point now, double droppedHeldUs);
    void playsAgainLocked();        // with mutex_ held, as the output plays after a wait
    void wentOnLocked(double droppedUs);   // with mutex_ held: the standing output plays again
    void makeUpAfterGoingOnLocked(long long frames, double heardUs);
    // Under timelineMutex_: the sound fell behind its time line while it played (a dropout, a
    // stall of the server): the synthesizer's time skips as much, so that the notes after it
    // keep their beat.
    void catchUpAfterDropoutLocked(double heardUs);
    std::atomic<long long> framesOut_{0};   // by the audio thread: frames handed to the output
    long long framesOutSeen_ = 0;       // under timelineMutex_: as many at the last word
    double shiftUs_ = 0;                // under timelineMutex_: how far behind, since the window began
    double shiftLeastUs_ = 0;           // and the least it was in the window
    long long shiftWindowStartNs_ = 0;
    std::atomic<long long> skipFrames_{0};   // the synthesizer's frames the audio thread is to skip
    std::vector<float> skipLeft_, skipRight_;   // where it renders them (allocated once)
    // The last skips (by the audio thread): the synthesizer's frame each began at, and how much.
    struct Skip {
        std::atomic<long long> atFrame{0};
        std::atomic<double> us{0};
    };
    std::array<Skip, 8> skips_;
    unsigned nextSkip_ = 0;             // the audio thread's
    std::atomic<long long> framesRendered_{0};   // by the audio thread
    // While the synthesizer's time stands still (nothing renders it): since when, and whether
    // the sound waits for the output (a note or an anchor asked, or it was lost while playing).
    // The time that stood still with nothing waiting was dead time, taken out of the tie
    // between the clock and the synthesizer's time; from the ask on, what follows is heard later.
    struct Rest {
        std::chrono::steady_clock::time_point since;
        bool asked = false;
        double droppedTiedUs = 0;   // what the tie took out at the ask for what going on drops
    } rest_;                        // with mutex_ held
    std::atomic<double> waitingSinceUs_{0};   // that ask (steady clock, µs); 0 once heard again
    std::atomic<double> waitedUntilUs_{0};    // and when the output played again; 0 till then
    mutable std::mutex timelineMutex_;  // the audio thread only tries it, never waits
    bool timelineKnown_ = false;        // since the output opened or went on
    long long framesHanded_ = 0;        // the frames the output has handed over
    double lastHeardUs_ = 0;            // and when the last of them is heard (steady clock, µs)
    // The scheduler's side (the thread that anchors): the anchor on the steady clock and in
    // frames, and the figure last worked out.
    bool anchored_ = false;
    double clockMinusSteadyUs_ = 0;     // the anchoring clock's time less the steady clock's
    long long anchorFrames_ = 0;
    mutable double lastLagUs_ = 0;
    // Where the time line stood when the output stood still (under timelineMutex_), and, from
    // going on until the first period heard after it, the check of that period.
    struct StoodStill {
        bool known = false;
        long long frames = 0;
        double heardUs = 0;
        double anchorUs = 0;
    } stoodStill_;
    bool checkGoingOn_ = false;         // under timelineMutex_
    std::atomic<bool> heardSinceGoingOn_{false};
    std::atomic<long long> makeUpFrames_{0};   // silence the audio thread owes the time line

    // ---- The queue (fluid_engine_queue.cpp), with mutex_ held: its ticks are samples of the
    // synthesizer's time.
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
    std::atomic<double> lastTick_{-1};   // the last tick queued for since the anchor
    std::atomic<double> lastOnTick_{-1}; // and the last a note's start was queued for
    std::atomic<int> playedTag_{0};
    std::mutex playedMutex_;             // the audio thread only tries it, never waits
    PlayedFn played_;                    // called on the audio thread
};
