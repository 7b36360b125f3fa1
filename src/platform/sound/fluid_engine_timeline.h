#pragma once
// The sound's own time line: where the synthesizer's frames are heard, how much later than they
// were due the window's keys should light, and what a dropout or a rest moves. Part of the
// engine (fluid_engine_impl.h); not for use outside it.
//
// Threads:
// - the output's thread (or the stand-in's): written() after each period handed over, and the
//   lead a going-on stream tells (setLead()); stalled() when the stream finds a stall; it only
//   tries the time line's own lock, never waits for it;
// - the rendering thread (the same): the frames it renders, skips and owes (handedOut(),
//   rendered(), skipped(), skipOwed(), takeMakeUp(), whereHandedOver(), soundHeard(), lead());
// - the moves of the output's life, with the engine's lock held, on whichever thread makes them
//   (the keeper's; the window's or the scheduler's for a note or an anchor; the loading thread's
//   at the start): the ...Locked() functions, which say where the synthesizer's time stood still
//   and since when the sound waited for the output, and setLead() as an output opens, goes on or
//   takes over; the keeper also waitingSinceUs() and, opening an output, forgetWhereHeard();
// - the scheduler's thread: forgetSkipLocked(), framesRendered() and anchoredLocked() as it
//   anchors (the engine's lock held), heardAfterUs(), heardKnown().
//
// The audio thread counts the frames rendered; the output tells, each time it has handed frames
// over, when the last of them will be heard. A stall of the server or of the machine moves what
// is heard later, and the frames with it. The synthesizer's time, which stands still while
// nothing renders, is tied to the clock again as it was, less the time nobody waited for it (the
// tie is the queue's, fluid_engine_queue.h); what waited for the output is heard that much later.

#include "platform/sound/output_life.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

namespace fluid_engine {

class NoteQueue;

class TimeLine {
public:
    TimeLine(double sampleRate, NoteQueue &queue);
    TimeLine(const TimeLine &) = delete;
    TimeLine &operator=(const TimeLine &) = delete;

    // ---- The output's thread.
    // The output handed frames over, the last of them heard in `heardInUs`; `standIn`: the
    // stand-in's; `state`, where the output's life stands now.
    void written(double heardInUs, bool standIn, output_life::State state);
    // The server stood still (the stream found a stall).
    void stalled();
    // How long from a period's render until it is heard, as the stream rendering it told last
    // (ns); -1 until a new (or going on) stream has told it (0 at once for one that never tells).
    void setLead(long long ns) { leadNs_.store(ns, std::memory_order_relaxed); }
    long long lead() const { return leadNs_.load(std::memory_order_relaxed); }

    // ---- The rendering thread.
    // Frames handed to the output, silence owed included.
    void handedOut(long long frames) { framesOut_.fetch_add(frames, std::memory_order_relaxed); }
    // Frames of the synthesizer rendered (or passed over at a hand-over).
    long long framesRendered() const { return framesRendered_.load(std::memory_order_relaxed); }
    void rendered(long long frames) { framesRendered_.fetch_add(frames, std::memory_order_relaxed); }
    // What the synthesizer's time is to skip, as the sound fell behind its time line.
    long long skipOwed() const { return skipFrames_.load(std::memory_order_relaxed); }
    // `frames` of the synthesizer's time were passed over for it (rendered() too), where the
    // skip began; `owed` is what was owed when the skip began (what was added since stays owed).
    void skipped(long long frames, long long owed);
    // Silence owed to the time line before the next frames (at most `most`), taken now.
    int takeMakeUp(int most);
    // Sound was heard since the output went on.
    void soundHeard() { heardSinceGoingOn_ = true; }
    // At the first period of an output that took over from the stand-in: where the stand-in's
    // time line stood (its last frame told, and when it was "heard"); false when it did not know.
    bool whereHandedOver(long long *frames, double *heardUs) const;

    // ---- The moves of the output's life, with the engine's lock held.
    // At the start: the synthesizer's time stands still from `since` (nothing renders it yet).
    void stillSinceLocked(std::chrono::steady_clock::time_point since) { rest_.since = since; }
    // The output stopped rendering at `since` (stood still, closed or lost), and whether the
    // sound waits for it from then on (it was lost while playing); what it owed the time line
    // (silence, a skip) is forgotten, and so is a going on followed.
    void stoppedLocked(std::chrono::steady_clock::time_point since, bool waited);
    // Nothing left for the stand-in to play: the synthesizer's time stands still again, with
    // nothing waiting for it.
    void standInStoppedLocked(std::chrono::steady_clock::time_point since) { asleepLocked(since, false); }
    // Since when the sound has waited for the output (steady clock, µs; 0: it does not).
    double waitingSinceUs() const { return waitingSinceUs_.load(); }
    // The sound waits for the output already (a note, an anchor asked, or it was lost playing).
    bool askedLocked() const { return rest_.asked; }
    // A note or an anchor wants the output now: the time that stood still with nothing waiting
    // was dead time, taken out of the tie; what the server held as the output stood still
    // (`heldUs`) is dropped as it goes on, and taken out too, unless the tie is new.
    void demandedLocked(std::chrono::steady_clock::time_point now, double heldUs);
    // A pass anchored while the output waits: the sound waits for it from `now`.
    void passAskedLocked(std::chrono::steady_clock::time_point now) { askLocked(now, 0.0); }
    // A pass anchored while the output stands still: its time stands still with nothing
    // waiting, from `now`, until its first note asks.
    void newTieStandingLocked(std::chrono::steady_clock::time_point now);
    // The standing output plays again, having dropped `droppedUs` of what it held.
    void wentOnLocked(double droppedUs);
    // The output plays after a wait.
    void playsAgainLocked();
    // The output goes on: what it plays from now on is heard on a time line of its own.
    void goingOnLocked();
    // Going on ended otherwise than playing: no stream carries on from where it stood.
    void notGoingOnLocked();
    // The keeper hands over from the stand-in to the output that joined it (`outputTells`:
    // it tells when it is heard): where the stand-in's time line stood is kept for the output's
    // first period (whereHandedOver()).
    void handOverLocked(bool outputTells);
    // A new output opens with no stand-in playing: nothing of it is heard yet.
    void forgetWhereHeard();

    // ---- The scheduler's thread.
    // With the engine's lock held, before the anchor is read: what an earlier dropout put the
    // synthesizer's time behind belongs to the tie before.
    void forgetSkipLocked() { skipFrames_.store(0, std::memory_order_relaxed); }
    // A new tie: `frames` rendered at the anchor, and the anchoring clock's time less the
    // steady clock's.
    void anchoredLocked(long long frames, double clockMinusSteadyUs);
    // How much later than due a note is heard (µs), and whether that is known.
    double heardAfterUs() const;
    bool heardKnown() const;

private:
    void asleepLocked(std::chrono::steady_clock::time_point since, bool waited);
    void askLocked(std::chrono::steady_clock::time_point now, double droppedHeldUs);
    void followGoingOnLocked(long long frames, double heardUs);
    double silenceAheadUs() const;
    void catchUpAfterDropoutLocked(double heardUs);
    double followLeftUs() const;

    const double sampleRate_;
    NoteQueue &queue_;   // the tie, the synthesizer's time and the first note after a stand
    std::atomic<long long> leadNs_{-1};
    std::atomic<bool> stallToSkip_{false};    // the stream told a stall the time line has not seen
    bool stallWindow_ = false;          // under timelineMutex_: the shift counted is a stall's
    bool stallWhileFollowing_ = false;  // under timelineMutex_: one was told while going on was followed
    std::atomic<long long> framesOut_{0};   // by the audio thread: frames handed to the output
    long long framesOutSeen_ = 0;       // under timelineMutex_: as many at the last word
    double shiftUs_ = 0;                // under timelineMutex_: how far behind, since the window began
    double shiftLeastUs_ = 0;           // and the least it was in the window
    long long shiftWindowStartNs_ = 0;
    std::atomic<long long> skipFrames_{0};   // the synthesizer's frames the audio thread is to skip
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
    } rest_;                        // with the engine's lock held
    std::atomic<double> waitingSinceUs_{0};   // that ask (steady clock, µs); 0 once heard again
    std::atomic<double> waitedUntilUs_{0};    // and when the output played again; 0 till then
    mutable std::mutex timelineMutex_;  // the audio thread only tries it, never waits
    bool timelineKnown_ = false;        // since the output opened or went on
    // Under timelineMutex_: an output has taken over from the stand-in and not yet told where
    // its sound is heard: the old figure is none of its.
    bool awaitingWord_ = false;
    long long framesHanded_ = 0;        // the frames the output has handed over
    double lastHeardUs_ = 0;            // and when the last of them is heard (steady clock, µs)
    // The scheduler's side (the thread that anchors): the anchor in frames, and the figure last
    // worked out.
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
    std::atomic<bool> heardSinceGoingOn_{false};
    std::atomic<long long> makeUpFrames_{0};   // silence the audio thread owes the time line
    // Set by the keeper as it hands over from the stand-in, taken by the output's first period:
    // where the stand-in's time line stood (its last frame told, and when it was "heard").
    std::atomic<long long> handOverFrames_{0};
    std::atomic<double> handOverHeardUs_{0};
};

}
