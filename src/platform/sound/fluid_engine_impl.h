#pragma once
// What the synthesizer engine keeps, and the jobs it is split into. Only the engine's own files
// (fluid_sound_engine.cpp and fluid_engine_*.cpp) include this; everyone else sees the engine's
// face, fluid_sound_engine.h.
//
// One job, one thread, one file:
// - fluid_sound_engine.cpp: the engine's face handing each call here, the synthesizer, its fonts
//   and instruments (the window's thread and the loading thread);
// - fluid_engine_keys.cpp: the keys, handed to the rendering thread (pressed on the window's
//   thread or the playback thread, taken by the thread that renders, asked after by the keeper);
// - fluid_engine_render.cpp: the period rendered (the output's thread), and what it owes the pass
//   as it takes over from the stand-in or comes back after a loss;
// - fluid_engine_life.cpp: the output's life (a move is made, with mutex_ held, by whichever
//   thread sees its event: a note only asks);
// - fluid_engine_keeper.cpp: the keeper, whose thread alone carries out what a move asks
//   (opening, going on, standing still, closing, the stand-in, handing over from it) and watches
//   the output (its first word, whether it is dead, the silence, a pass that waits);
// - fluid_engine_timeline.cpp: where the synthesizer's frames are heard;
// - fluid_engine_queue.cpp: the notes queued ahead, started by the rendering thread in the block
//   each is due, and the stretches of the synthesizer's time it passes over unrendered;
// - fluid_engine_fonts.cpp: the fonts, kept open, and the samples read ahead of a change;
// - fluid_engine_outputs.cpp: the choice of output, the sound card's, and the stand-in;
// - fluid_engine_latency.cpp: the latency remembered from run to run;
// - output_life.cpp: the moves of the output's life, the silence it stands still in and a pass
//   that waits for it, as rules of their own (with mutex_ held; the silence with keeperMutex_);
// - pulse_output.cpp: the stream on the sound server, which renders on its connection's thread;
//   stream_timing.cpp: when what it was handed is heard, by the server's word.
//
// The output's life is one state (output_life.h), moved in one place. Nothing but the keeper, a
// thread of the engine's own, ever waits for the output or its server: a note, a queued note or
// an anchor only asks it to open or go on, and returns. The synthesizer's time, which stands
// still while nothing renders, is tied to the clock again as it was, less the time nobody
// waited for it; what waited for the output is heard that much later, and heardAfterUs() says
// so, so that the window's keys light with the sound.
//
// The rendering thread (the output's, or the stand-in's) does one period's work at a time, and
// waits for nobody. It takes one lock that other threads take: the synthesizer's own, which
// FluidSynth's calls take (all but the rendering itself) as the thread gives it the keys and the
// queued notes, lets sounds go and shuts or opens the effects; another thread holds it only for
// memory work (see below), never for a load or a file. It takes no other lock another thread
// holds: the keys and the queued notes reach it through rings allocated once, which it takes
// from without a lock (key_queue.h, fluid_engine_queue.cpp); it tells the keeper that sound
// started or stopped through a slot of its own and rings it (bell.h), without the keeper's lock;
// its debug lines, and FluidSynth's messages raised as it calls it, are formatted and logged by
// a thread of their own (later_log.h); the time
// line's lock and the played recorder's it only tries, and goes on without them. It allocates
// nothing of its own. What it passes over is not rendered: a skip after a stall, and the
// hand-over from the stand-in, move the synthesizer's time on without rendering it; what rang on
// as an output was lost is kept from being heard (the effects' return shut while it dies away)
// rather than rung out to nowhere. It tells sound from silence by the samples it rendered.
// FluidSynth loads a preset's samples as a channel selects it (and frees them as the last channel
// and voice leave it), reopening the font file, reading its header, statting it and reading the
// samples, all under the synthesizer's lock; a voice that ends frees what no preset selected
// holds any more at the next call, whichever thread makes it. So every preset a channel plays is
// held (pinned): a change reads the new preset's samples from the font with no lock held
// (fluid_engine_fonts.h: the fonts are kept open, all but their samples in memory), a second
// synthesizer, the loader, which is never rendered and has the same fonts, takes them into
// FluidSynth's cache (kept for the whole process), and the synthesizer, holding the preset in
// turn, finds them there; its program change then loads nothing. Whatever the synthesizer would
// still read from a file once it plays, it does not (fluid_engine_fonts.h, FromMemoryOnly): no
// read from the disk is made under its lock. Every read from a file is made by a thread nobody
// waits for once the engine closes (FontReads): quitting never waits for the disk. A preset left is held by both
// until the synthesizer is silent (no voice can play it any more), then let go by the
// synthesizer (which frees nothing, the loader holding the samples) and by the loader, under its
// own lock. Without a loader (none could be made) the synthesizer takes the samples read
// beforehand into its own memory, and frees what it lets go of, under its lock.
//
// The window only asks for a change (setInstrument() returns at once): the loading thread, once
// the load is done and the loader up, makes the changes asked, one after another, reading from
// the fonts as it goes. No key and no queued note waits for a change: until it is made, the
// channel plays on, on time, with the instrument it has, and the first note after it plays the
// instrument chosen. Neither the window nor a note ever waits for the disk.

#include "platform/sound/bell.h"
#include "platform/sound/fluid_engine_fonts.h"
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/key_queue.h"
#include "platform/sound/key_rules.h"
#include "platform/sound/output_latency.h"
#include "platform/sound/output_life.h"
#include "platform/sound/stream_rules.h"

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

struct FluidSynthEngine::Impl {
    explicit Impl(const Options &options);
    ~Impl();

    // ---- What the engine's face (fluid_sound_engine.h) asks, each as said there.
    void setInstrument(int channel, int instrumentNumber);
    void playNote(int channel, int key, int velocity, long long atNs);   // a key, pressed or released at atNs
    void allNotesOff();
    bool ready() const;
    void start();
    void setNoOutputHandler(NoOutputHandler handler);
    bool waitUntilReady(int timeoutMs);
    bool hasAudio() const;
    bool outputOpen() const;
    bool render(float *left, float *right, int frames);
    bool channelPreset(int channel, int *bank, int *program, QString *name);
    bool queueReady() const;
    void anchor(double nowUs);
    void queueNote(int channel, int key, int velocity, double atUs, int tag);
    int unqueueAll();
    int playedTag() const;
    void setPlayedRecorder(PlayedFn fn);
    double heardAfterUs() const;
    bool heardKnown() const;
    int latencyMs() const;
    int rendersOverlapped() const;
    int keysDropped() const;

    using State = output_life::State;
    using Event = output_life::Event;
    using Action = output_life::Action;

    // ---- The synthesizer and its fonts (fluid_sound_engine.cpp)
    void load();                    // the worker's work; also called directly when synchronous
    void startLoader();             // on the loading thread, once the synthesizer plays
    void noLoader();                // on the loading thread: none could be made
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
    // ---- The changes of instrument asked (fluid_sound_engine.cpp)
    // On the loading thread, after the load, until the engine closes: makes each change asked.
    void makeChanges();
    // With loaderMutex_ held, once the loader is up or there is none: makes one change asked;
    // false when none was asked.
    bool makeNextChange();
    bool changeAsked(int channel) const { return chosen_[std::size_t(channel)] != made_[std::size_t(channel)]; }
    // With loaderMutex_ held: the channel plays the instrument from now on. A preset no channel
    // played before is held (pinned) first, by the loader and then by the synthesizer, its
    // samples read from the fonts with no lock held (FontFile::fetch()); the synthesizer's
    // change then loads nothing, and its lock is held only for memory work.
    void changeInstrument(int channel, int instrumentNumber);
    bool holdPreset(const Preset &preset);   // false: closing, not held
    // With loaderMutex_ held: the presets no channel plays any more are let go once the
    // synthesizer is silent (no voice can still play one of them).
    void letGoOfLeftPresets();
    // The keeper's, as the output stands still or closes: the same, unless a change is under way.
    void letGoOfLeftPresetsIfFree();
    int loaderFont(int font) const; // the loader's id of the synthesizer's font; -1: none
    void tellNoOutput(NoOutput why);   // an attempt to open the output failed; without mutex_ held

    Options options_;
    std::thread worker_;
    std::once_flag started_;
    mutable std::mutex mutex_;      // guards synth_, output_, life_, playing_, loadDone_
    std::condition_variable loaded_;
    bool loadDone_ = false;
    std::atomic<bool> ready_{false};
    std::atomic<bool> closing_{false};
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;   // set once, before ready_, with loaderMutex_ and mutex_ held
    // What each channel plays, as channelPreset() tells it without asking the synthesizer.
    struct Playing {
        bool known = false;
        int bank = 0;
        int program = 0;
        QString name;
    };
    std::array<Playing, kChannels> playing_{};
    // The fonts, open until the synthesizers are gone; the synthesizer's ids of them, in order.
    std::vector<std::shared_ptr<fluid_engine::FontFile>> fonts_;
    std::vector<int> fontIds_;
    // Every read from the fonts' files, given up as the engine closes.
    std::shared_ptr<fluid_engine::FontReads> fontReads_ = fluid_engine::FontReads::start();

    // The no-output handler (with noOutputMutex_ held; no other lock of the engine is taken with it).
    std::mutex noOutputMutex_;
    NoOutputHandler noOutput_;
    bool outputFailed_ = false;     // an open has failed
    NoOutput firstFailure_ = NoOutput::AtStart;   // the first that failed
    bool noOutputTold_ = false;     // and a handler has been told

    // The loader (with loaderMutex_ held; taken before mutex_, never after, and held through
    // a change, reads from the fonts included): a second synthesizer, never rendered, that holds
    // every preset the synthesizer holds. FluidSynth keeps sample data in one cache for the
    // process: the synthesizer finds there what the loader loaded, and what it lets go of is
    // freed only as the loader lets go of it too, under the loader's lock.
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

    // The changes asked (with changesMutex_ held: taken after loaderMutex_ and before mutex_,
    // never the other way round; never held through a read from a font, so that asking for a
    // change never waits for one). Each channel counts the choices asked and those made; the
    // last choice asked is the one made. Nothing waits for a change: a note played before it is
    // made plays the instrument the channel has.
    std::mutex changesMutex_;
    std::condition_variable changesCv_;   // the loading thread waits on it for a change asked
    std::array<int, kChannels> instruments_{};   // the last chosen; 0: never chosen
    std::array<unsigned, kChannels> chosen_{};
    std::array<unsigned, kChannels> made_{};
    // A thread of the engine's own makes the changes (the loading thread); else the caller of
    // setInstrument() does, once the load is done (synchronous, or no thread to be had).
    std::atomic<bool> changer_{false};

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
    // `decide`: the keys of a whole take (or all of what waited), after which, at the first period
    // back after the output was lost while it sounded, what sounded then is let go unless a key
    // is still held (forgetUnlessHeld()); before the first key of now that starts.
    void applyJudged(std::span<const KeyEvent> keys, long long heardNs, bool judged, bool decide = true,
                     long long sinkDelayNs = 0);
    void forgetUnlessHeld(const key_rules::KeysDown &held);
    bool forgetPending_ = false;    // the rendering thread's: the first period back is still to decide
    // On the output's thread (`standIn`: the stand-in's): renders one period, and tells the keeper
    // when sound starts or stops.
    void renderPeriod(float *left, float *right, int frames, bool standIn = false);
    // On the output's thread, at its first period after it took over from the stand-in: what the
    // stand-in played is silenced, and the synthesizer's time is brought to where the pass has
    // come to by the time this period is heard.
    void catchUpAfterHandOver();
    // On the output's thread, at the first period of an output after the one before was lost while
    // it sounded, once no key is held any more: what sounded then, voices and the tails of the
    // effects (its reverb rings on for seconds), is not heard now.
    void forgetWhatWasLost();
    // Counts a render begun while another runs (see rendersOverlapped()).
    class Rendering;
    bool queuedAhead() const;       // a queued note's start is still to be handed to the synthesizer
    KeyQueue keys_;                 // handed over by any thread, taken by the rendering thread
    // The most keys the rendering thread judges at once: the presses set aside while the stream
    // rendering them has not told when its sound is heard (they may come of several takes), and
    // a whole take after them.
    static constexpr std::size_t kMostJudged = 2 * KeyQueue::kMostTaken;
    // The rendering thread's: what it does with the keys it judges, and the keys it started,
    // still down.
    std::vector<key_rules::Action> keyActions_ = std::vector<key_rules::Action>(kMostJudged);
    key_rules::KeysDown keysDown_{};
    // The rendering thread's: the presses set aside, with room for a whole take after them
    // (allocated once).
    std::vector<KeyEvent> asideKeys_ = std::vector<KeyEvent>(kMostJudged);
    std::size_t setAside_ = 0;
    // Presses were set aside by the last period: the stream's thread asks it (a new stream whose
    // first word holds drops the silence it holds for them, pulse_output::Stream::pressWaits).
    std::atomic<bool> pressesWait_{false};
    std::atomic<int> keysDropped_{0};   // too late to be heard, or pressed well before another
    std::atomic<int> rendering_{0};
    std::atomic<std::thread::id> renderer_{};   // the thread that renders the open output
    std::atomic<int> rendersOverlapped_{0};
    // How long from a period's render until it is heard, as the stream rendering it told last;
    // -1 until a new (or going on) stream has told it (0 at once for one that never tells).
    std::atomic<long long> leadNs_{-1};
    // The audio thread's: sound in the last period, a note queued, or a press waiting for the
    // stream's word.
    std::atomic<bool> sounding_{true};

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
    // On the keeper's thread: the output open has told its first word since it opened or went on
    // (it counts from now); true when that moved the state.
    bool takeHeard();
    // On the keeper's thread: a pass has waited for an output not yet heard as long as it may.
    void passWaitedForUnheard(long long atNs);
    // On the output's thread: output `id` has told when its sound is heard; the keeper is told
    // the first time since it opened or went on.
    void outputHeard(unsigned id);
    bool retryIfWaiting();          // on the keeper's thread: a try after a failure, for notes that wait
    void othersStopped();           // on the output's thread: its silence may stand it still now
    // The stand-in (with no output to be had, a pass plays on to nowhere), started and stopped by
    // the keeper. While standInRenders_, it alone renders; an output opened beside it plays
    // silence until the keeper has stopped the stand-in and handed over.
    // Armed now, it plays from `startAt` on (fluid_engine_outputs.cpp).
    std::unique_ptr<AudioOutput> openStandIn(std::chrono::steady_clock::time_point startAt);
    void startStandInNow();         // on the keeper's thread
    void stopStandInNow();          // on the keeper's thread
    void handOverNow();             // on the keeper's thread: the output joining takes over
    // With mutex_ held: when a pass that waits for a failed output plays on with the stand-in:
    // kPassWaitsNs after it asked, at once when no output was ever found (steady clock, ns; 0:
    // no pass waits).
    long long passPlaysOnAtNs() const;
    void passPlaysOnNow(long long fromNs);   // on the keeper's thread: arms the stand-in
    std::unique_ptr<AudioOutput> standIn_;   // set and taken only by the keeper (and at the end)
    std::atomic<bool> standInRenders_{false};
    long long standInFromNs_ = 0;   // with mutex_ held: when the stand-in armed next plays
    // With mutex_ held: the state, and what belongs to it (the wait before a try, whether an
    // output was ever found, a pass waiting for one, or played on silently since it was lost).
    output_life::Life life_;
    // Where the output's life stands: written with mutex_ held, read anywhere.
    std::atomic<State> state_{State::Closed};
    std::unique_ptr<AudioOutput> output_;   // set and taken only by the keeper (and at the ends); none while closed or failed
    std::unique_ptr<AudioOutput> retiring_; // the one the state let go of, for the keeper to close
    // The output that renders the synthesizer (counted as they are made, by the keeper); 0 once
    // the state has let it go: one still playing until it is closed renders silence.
    std::atomic<unsigned> liveOutput_{0};
    unsigned outputsMade_ = 0;
    // An output open beside the stand-in, playing silence until its server plays it; 0: none.
    std::atomic<unsigned> joiningOutput_{0};
    // The output that has told its first word since it opened or went on (0: none yet).
    std::atomic<unsigned> heardOutput_{0};
    // With mutex_ held (set by the keeper): the output open (or standing), whether it tells when
    // it is heard, and when it opened or last went on (steady clock, ns).
    unsigned outputId_ = 0;
    bool outputTells_ = false;
    long long outputSinceNs_ = 0;
    // The joining output's word (by its thread): when the last frame it was handed is heard
    // (steady clock, µs), and the frames of silence it was handed since.
    std::atomic<double> joinerHeardUs_{0};
    std::atomic<long long> joinerSilentFrames_{0};
    // Set by the keeper as it hands over from the stand-in, taken by the output's first period:
    // where the stand-in's time line stood (its last frame told, and when it was "heard").
    std::atomic<bool> handOverPending_{false};
    // The output was lost while something sounded (set as the state lets it go, taken by the
    // next period rendered).
    std::atomic<bool> lostSounding_{false};
    std::atomic<long long> handOverFrames_{0};
    std::atomic<double> handOverHeardUs_{0};
    std::thread keeper_;
    std::mutex keeperMutex_;        // taken after mutex_ when both are needed, never before
    Bell keeperBell_;               // wakes the keeper; rung by any thread, without a lock
    bool keeperQuit_ = false;
    Action keeperAction_ = Action::None;   // a move asked by another thread, for the keeper
    std::atomic<unsigned> keeperPokes_{0};   // counts the asks, so that none comes between a look and a wait
    // With keeperMutex_ held: the silence that stands the output still and closes it, told by
    // the audio thread, acted on by the keeper, forgotten as an output opens or goes on.
    output_life::Silence silence_;
    // Sound starting or stopping as the rendering thread hears it (and silence counting anew as
    // other programs stop, told by the output's thread): each writer tells the keeper through a
    // slot of its own, without a lock, and rings it; the keeper takes what they told into
    // silence_, with keeperMutex_ held, before it looks at silence_ or changes it.
    struct SoundNews {
        std::atomic<unsigned> version{0};   // odd while it is written
        std::atomic<bool> sounding{false};
        std::atomic<long long> atNs{0};
        std::atomic<unsigned> activity{0};
        unsigned seen = 0;                  // the keeper's, with keeperMutex_ held
        void tell(bool sounding, long long atNs, unsigned activity);
    };
    SoundNews heardNews_;           // the rendering thread's
    SoundNews othersNews_;          // the output's thread's: other programs stopped
    void takeSoundNewsLocked();     // with keeperMutex_ held
    std::atomic<unsigned> activity_{0};   // counts notes played or queued and anchors
    // Whether the open output still plays: the time of its last period (steady clock, ns).
    std::atomic<long long> lastPeriodNs_{0};
    std::atomic<unsigned> periodsSinceOpen_{0};   // periods the open output has rendered
    // The first periods of an output that opens or goes on, told in the output's debug lines.
    std::atomic<int> periodsToTell_{0};
    std::size_t keysTaken_ = 0;   // the rendering thread's: the keys its last period took
    std::atomic<unsigned> periodsAhead_{1};       // and those it renders before it plays
    std::atomic<bool> slowToOpen_{false};         // the output open (or standing) is slow to open

    // ---- The choice of output (fluid_engine_outputs.cpp)
    // On the keeper's thread, without mutex_ held; `id`: the number it is known by.
    std::unique_ptr<AudioOutput> openOutput(unsigned *id);
    const char *chosenDriver_ = nullptr;   // the output that opened first stays chosen

    // ---- The latency remembered (fluid_engine_latency.cpp)
    void readLatency();             // on the loading thread
    void latencyChanged(int ms);    // on the output's thread
    void rememberLatency(int ms);   // on the keeper's thread (or at the end): written and logged
    std::atomic<int> latencyToRemember_{0};   // a new latency for the keeper to write down; 0: none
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
    // Under timelineMutex_, from going on until the first sound: the silence before the note that
    // woke the output follows the server's figure (made longer, or skipped).
    void followGoingOnLocked(long long frames, double heardUs);
    // How long, in the synthesizer's time, until the first note queued since the output stood
    // still starts (0: none).
    double silenceAheadUs() const;
    // Under timelineMutex_: the sound fell behind its time line while it played (a dropout, a
    // stall of the server): the synthesizer's time skips as much, so that the notes after it
    // keep their beat.
    void catchUpAfterDropoutLocked(double heardUs);
    // On the output's thread: the server stood still (the stream found a stall).
    void serverStalled();
    std::atomic<bool> stallToSkip_{false};    // the stream told a stall the time line has not seen
    bool stallWindow_ = false;          // under timelineMutex_: the shift counted is a stall's
    bool stallWhileFollowing_ = false;  // under timelineMutex_: one was told while going on was followed
    // Under timelineMutex_: as the first sound after going on comes, how much later than the time
    // line the last periods followed were heard (none: 0): what the silence before the note did
    // not take back.
    double followLeftUs() const;
    std::atomic<long long> framesOut_{0};   // by the audio thread: frames handed to the output
    long long framesOutSeen_ = 0;       // under timelineMutex_: as many at the last word
    double shiftUs_ = 0;                // under timelineMutex_: how far behind, since the window began
    double shiftLeastUs_ = 0;           // and the least it was in the window
    long long shiftWindowStartNs_ = 0;
    std::atomic<long long> skipFrames_{0};   // the synthesizer's frames the audio thread is to skip
    std::array<float, 64> blockLeft_{}, blockRight_{};   // where a block is rendered to nowhere
    // The rendering thread's: what the effects still hold of a sound let go is not heard. Their
    // return is shut until the frames it has rendered reach `effectsShutUntil_` (-1: open; a skip
    // renders nothing, and the effects do not ring through it), then opened again in steps, one a
    // period, to the levels it had.
    void shutEffects();
    void openEffectsInTime();
    long long effectsShutUntil_ = -1;
    long long effectsRungFrames_ = 0;   // frames the synthesizer has rendered (not skipped) in all
    int effectsOpened_ = 0;
    double reverbLevel_ = 0, chorusLevel_ = 0;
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
        bool newTie = false;        // anchored since: what the server held belongs to the tie before
    } rest_;                        // with mutex_ held
    std::atomic<double> waitingSinceUs_{0};   // that ask (steady clock, µs); 0 once heard again
    std::atomic<double> waitedUntilUs_{0};    // and when the output played again; 0 till then
    mutable std::mutex timelineMutex_;  // the audio thread only tries it, never waits
    bool timelineKnown_ = false;        // since the output opened or went on
    // Under timelineMutex_: an output has taken over from the stand-in and not yet told where
    // its sound is heard: the old figure is none of its.
    bool awaitingWord_ = false;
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
    // Under timelineMutex_: going on for a pass's first note, with no time line to carry on from:
    // the first period heard tells where it is, and the periods after it are followed from there.
    bool followFromFirstPeriod_ = false;
    bool followingFromFirst_ = false;   // under timelineMutex_: and so it is followed now
    bool followingGoingOn_ = false;     // under timelineMutex_: until the first sound after going on
    double madeUpUs_ = 0;               // under timelineMutex_: the silence made up since going on
    long long followSpanStartNs_ = 0;   // under timelineMutex_: the span of periods followed (-1: none yet),
    double followEarlyUs_ = 0;          // and how early its earliest period was heard
    double lastFollowEarlyUs_ = 0;      // under timelineMutex_: how early the last period followed was
    static constexpr long long kNoTick = std::numeric_limits<long long>::max();
    std::atomic<long long> firstOnTickAsleep_{kNoTick};   // with mutex_ held: see silenceAheadUs()
    std::atomic<bool> heardSinceGoingOn_{false};
    std::atomic<long long> makeUpFrames_{0};   // silence the audio thread owes the time line

    // ---- The queue (fluid_engine_queue.cpp): its ticks are frames of the synthesizer's time
    // (rendered and skipped), counted in 64 bits.
    double usToTickLocked(double us) const;   // with mutex_ held
    double usOfTick(long long tick) const;    // the clock's time of a tick, by the anchor
    // On the rendering thread, in place of fluid_synth_write_float(): renders the synthesizer,
    // each queued note given to it before the block it starts with.
    bool writeSynth(int frames, float *left, float *right);
    // On the rendering thread: the synthesizer's time moves on `frames` (a multiple of
    // kBlockFrames) without rendering; the notes queued in the stretch are told back, and those
    // due from `heardFrom` on that still sound at its end start there.
    void skipSynth(long long frames, long long heardFrom);
    struct Queued {
        long long tick;
        int channel, key, velocity, tag;
        unsigned long long take;   // the take it was queued in (see unqueueAll())
    };
    const Queued *nextQueued(unsigned long long take);   // the rendering thread's: the first to start
    long long nextQueuedFrame();    // the frame after which the first is given to the synthesizer; -1: none
    void startQueued();             // the rendering thread's: those due by the next block start
    void tellPlayed(int tag, double us);
    std::atomic<bool> queueOn_{false};   // set once, as the synthesizer is loaded
    std::atomic<long long> synthFrames_{0};   // the synthesizer's time: by the rendering thread
    // Read on the rendering thread when a note is told back.
    std::atomic<long long> anchorTick_{0};
    std::atomic<double> anchorUs_{0};
    std::atomic<long long> lastTick_{-1};   // the last tick queued for since the anchor
    std::atomic<long long> lastOnTick_{-1}; // and the last a note's start was queued for
    // The notes queued, in the order queued (their ticks rising): written with mutex_ held,
    // taken by the rendering thread without a lock. Allocated once.
    static constexpr std::size_t kMostQueued = 16384;
    std::unique_ptr<Queued[]> queued_ = std::make_unique<Queued[]>(kMostQueued);
    alignas(64) std::atomic<std::uint64_t> queuedTail_{0};
    alignas(64) std::atomic<std::uint64_t> queuedHead_{0};
    std::atomic<unsigned long long> queueTake_{0};   // counts the takes back (unqueueAll())
    std::atomic<bool> startingQueued_{false};        // the rendering thread gives notes to the synthesizer
    std::atomic<int> queueDropped_{0};
    // The rendering thread's, during a skip: the notes started in it and not yet ended.
    struct SkippedOn {
        int channel, key, velocity;
    };
    std::vector<SkippedOn> skippedOn_ = std::vector<SkippedOn>(std::size_t(kChannels) * 128);
    std::atomic<int> playedTag_{0};
    std::mutex playedMutex_;             // the rendering thread only tries it, never waits
    PlayedFn played_;                    // called on the rendering thread
};
