#pragma once
// The synthesizer's audio output: its life (output_life.h), moved in one place, and its keeper,
// a thread of the engine's own, the only one that ever waits for the output or its server. Part
// of the engine (fluid_engine_impl.h); not for use outside it.
//
// Threads:
// - any thread that makes a move, with the engine's lock held: the window's or the scheduler's
//   for a note or an anchor (demandLocked(), passAnchoredLocked()), the keeper's for all it
//   watches; the move's action is carried out by the keeper, outside the lock
//   (fluid_engine_life.cpp); any thread may ask the keeper to look (askKeeper()) and count a
//   note (touch()), with the lock or without it;
// - the keeper (fluid_engine_keeper.cpp): it opens an output, lets it go on, stands it still,
//   closes it, starts and stops the stand-in and hands over from it, each of which may wait for
//   a server that does not answer; and it watches: an output's first word since it opened or
//   went on, an output that renders no more or whose server never plays it, the silence that
//   stands it still and closes it, a try after a failure, a pass that has waited long enough;
// - the outputs' threads (fluid_engine_outputs.cpp): each output calls the engine's rendering
//   (Periods) and tells what it handed over; the output's thread makes no move: it tells the
//   keeper (its first word, other programs stopped, the latency changed) and rings it;
// - the rendering thread: what the keeper left for its next period (takeHandOver(),
//   takeLostSounding()), that it rendered one (periodRendered()), sound starting or stopping
//   (soundingIs()), Rendering;
// - the loading thread: readLatency(), start() (the keeper, which makes the first open; the
//   loading thread does not wait for it); the engine's destructor: close().
//
// Locks: the engine's lock (moves, the output held) is taken before the keeper's own, never
// after. The rendering thread takes neither: it tells the keeper through slots of its own and
// rings it (bell.h).

#include "platform/sound/bell.h"
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/output_life.h"
#include "platform/sound/stream_rules.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace fluid_engine {

struct Flags;
class Instruments;
class Keys;
class NoteQueue;
class TimeLine;

// What an output's thread calls as it plays: the engine's rendering of a period, and the time
// line's account of what was handed over (`standIn`: the stand-in's).
class Periods {
public:
    virtual void renderPeriod(float *left, float *right, int frames, bool standIn) = 0;
    virtual void framesWritten(double heardInUs, bool standIn) = 0;

protected:
    ~Periods() = default;
};

class Output {
public:
    using AudioOutput = FluidSynthEngine::AudioOutput;
    using NoOutput = SoundEngine::NoOutput;
    using NoOutputHandler = SoundEngine::NoOutputHandler;
    using State = output_life::State;
    using Event = output_life::Event;
    using Action = output_life::Action;

    Output(const FluidSynthEngine::Options &options, const Flags &flags, std::mutex &engineLock, Periods &periods,
           TimeLine &timeLine, Keys &keys, NoteQueue &queue, Instruments &instruments);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // ---- The loading thread.
    // The latency remembered from the last run, read before the first open.
    void readLatency();
    // The keeper starts, and makes the first open, a move like any other (should it fail, the
    // output is tried again as after any failure). Returns at once.
    void start();
    // ---- The engine's destructor, once nothing else calls in: the keeper ends, the outputs close
    // (their last periods first), and a new latency is written down.
    void close();

    // ---- Any thread.
    bool hasAudio() const;
    bool isOpen() const { return state_ == State::Playing; }
    State state() const { return state_; }
    // The latency the server's stream asks for now (and the next one will at its start).
    int latencyMs() const { return latencyMs_; }
    int rendersOverlapped() const { return rendersOverlapped_.load(); }
    void setNoOutputHandler(NoOutputHandler handler);
    // A note was played or queued, or a pass anchored: the silence counts from later.
    void touch() { ++activity_; }

    // ---- With the engine's lock held.
    // A note, a queued note or an anchor wants the output; the keeper is asked to open it or let
    // it go on. Nothing waits for it.
    void demandLocked();
    // A pass is anchored at `called`: it waits for the output, or, standing still, goes on for
    // its first note.
    void passAnchoredLocked(std::chrono::steady_clock::time_point called);
    // With or without the engine's lock held, never with the keeper's: the keeper carries
    // `action` out, or looks anew (None).
    void askKeeper(Action action);

    // ---- The rendering thread.
    // Counts a render begun by a thread other than the one that renders the open output, or
    // begun while another runs: neither ever happens (see rendersOverlapped()).
    class Rendering {
    public:
        explicit Rendering(Output &output);
        ~Rendering();
        Rendering(const Rendering &) = delete;
        Rendering &operator=(const Rendering &) = delete;

    private:
        Output &output_;
    };
    // The stand-in renders now (no server answers for the keys it takes).
    bool standInRenders() const { return standInRenders_.load(std::memory_order_acquire); }
    // An output is open beside the stand-in, silent until its server plays it.
    bool joining() const { return joiningOutput_.load(std::memory_order_relaxed) != 0; }
    // The output's first period after it took over from the stand-in is this one.
    bool takeHandOver() { return handOverPending_.exchange(false, std::memory_order_acq_rel); }
    // The output joining beside the stand-in: when the last frame it was handed is heard (steady
    // clock, µs), and the frames of silence it was handed since.
    double joinerHeardUs() const { return joinerHeardUs_.load(std::memory_order_relaxed); }
    long long joinerSilentFrames() const { return joinerSilentFrames_.load(std::memory_order_relaxed); }
    // The output was lost while something sounded, and this period is the first to know.
    bool takeLostSounding()
    {
        return lostSounding_.load(std::memory_order_relaxed) && lostSounding_.exchange(false, std::memory_order_acq_rel);
    }
    // A period was rendered at `nowNs`.
    void periodRendered(long long nowNs);
    // Whether this period is one of the first of an output that opened or went on, told in the
    // output's debug lines.
    bool tellThisPeriod();
    // Sound in this period (a note queued, a press waiting for the stream's word count as sound):
    // when it started or stopped, the keeper is told, without its lock, and rung.
    void soundingIs(bool sounding, long long nowNs);

private:
    // The moves (fluid_engine_life.cpp), with the engine's lock held.
    Action moveLocked(Event event);
    void enteredLocked(State from, State to, Event event);
    long long passPlaysOnAtNs() const;
    void tellNoOutput(NoOutput why);   // without the engine's lock held

    // The keeper (fluid_engine_keeper.cpp), on its own thread (carryOut also on the loading
    // thread at the start; othersStopped and outputHeard on the output's).
    void keep();
    void carryOut(Action action);
    void openNow();
    void goOnNow();
    void standStillNow();
    void closeNow();
    enum class Idle { Closed, Paused, Sounding, Touched, Kept };
    Idle closeIfStill(unsigned activitySeen, bool pauseOnly);
    bool closeIfDead();
    bool takeHeard();
    void passWaitedForUnheard(long long atNs);
    void outputHeard(unsigned id);
    bool retryIfWaiting();
    void othersStopped();
    void startStandInNow();
    void stopStandInNow();
    void handOverNow();
    void passPlaysOnNow(long long fromNs);
    void takeSoundNewsLocked();   // with keeperMutex_ held

    // The outputs (fluid_engine_outputs.cpp): on the keeper's thread, without the engine's lock.
    std::unique_ptr<AudioOutput> openOutput(unsigned *id);
    std::unique_ptr<AudioOutput> openStandIn(std::chrono::steady_clock::time_point startAt);

    // The latency remembered (fluid_engine_latency.cpp).
    void latencyChanged(int ms);    // on the output's thread
    void rememberLatency(int ms);   // on the keeper's thread (or at the end): written and logged

    const FluidSynthEngine::Options &options_;
    const Flags &flags_;
    std::mutex &mutex_;   // the engine's lock
    Periods &periods_;
    TimeLine &timeLine_;
    Keys &keys_;
    NoteQueue &queue_;
    Instruments &instruments_;

    // The no-output handler (with noOutputMutex_ held; no other lock is taken with it).
    std::mutex noOutputMutex_;
    NoOutputHandler noOutput_;
    bool outputFailed_ = false;     // an open has failed
    NoOutput firstFailure_ = NoOutput::AtStart;   // the first that failed
    bool noOutputTold_ = false;     // and a handler has been told

    // With the engine's lock held: the state, and what belongs to it (the wait before a try,
    // whether an output was ever found, a pass waiting for one, or played on silently since it
    // was lost).
    output_life::Life life_;
    // Where the output's life stands: written with the engine's lock held, read anywhere.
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
    // With the engine's lock held (set by the keeper): the output open (or standing), whether it
    // tells when it is heard, and when it opened or last went on (steady clock, ns).
    unsigned outputId_ = 0;
    bool outputTells_ = false;
    long long outputSinceNs_ = 0;
    // The joining output's word (by its thread): when the last frame it was handed is heard
    // (steady clock, µs), and the frames of silence it was handed since.
    std::atomic<double> joinerHeardUs_{0};
    std::atomic<long long> joinerSilentFrames_{0};
    // Set by the keeper as it hands over from the stand-in, taken by the output's first period.
    std::atomic<bool> handOverPending_{false};
    // The output was lost while something sounded (set as the state lets it go, taken by the
    // next period rendered).
    std::atomic<bool> lostSounding_{false};
    std::thread keeper_;
    std::mutex keeperMutex_;        // taken after the engine's lock when both are needed, never before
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
    std::atomic<unsigned> activity_{0};   // counts notes played or queued and anchors
    // The audio thread's: sound in the last period, a note queued, or a press waiting for the
    // stream's word.
    std::atomic<bool> sounding_{true};
    // Whether the open output still plays: the time of its last period (steady clock, ns).
    std::atomic<long long> lastPeriodNs_{0};
    std::atomic<unsigned> periodsSinceOpen_{0};   // periods the open output has rendered
    // The first periods of an output that opens or goes on, told in the output's debug lines.
    std::atomic<int> periodsToTell_{0};
    std::atomic<unsigned> periodsAhead_{1};       // and those it renders before it plays
    std::atomic<bool> slowToOpen_{false};         // the output open (or standing) is slow to open
    // The stand-in (with no output to be had, a pass plays on to nowhere), started and stopped by
    // the keeper. While standInRenders_, it alone renders; an output opened beside it plays
    // silence until the keeper has stopped the stand-in and handed over.
    std::unique_ptr<AudioOutput> standIn_;   // set and taken only by the keeper (and at the end)
    std::atomic<bool> standInRenders_{false};
    long long standInFromNs_ = 0;   // with the engine's lock held: when the stand-in armed next plays
    // The render counted (Rendering).
    std::atomic<int> rendering_{0};
    std::atomic<std::thread::id> renderer_{};   // the thread that renders the open output
    std::atomic<int> rendersOverlapped_{0};
    const char *chosenDriver_ = nullptr;   // the output that opened first stays chosen
    // The latency: what the server's stream asks for now, and a new one for the keeper to write
    // down (0: none); when the server's stream steps down: each stream carries it on.
    std::atomic<int> latencyMs_;
    std::atomic<int> latencyToRemember_{0};
    stream_rules::StepDown stepDown_;
};

}
