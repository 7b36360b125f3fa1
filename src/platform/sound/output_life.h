#pragma once
// The life of the synthesizer's audio output, as one machine: where it is (closed, opening,
// playing, standing still, going on, failed), what moves it on, what the keeper does for each
// move, and, after a failure, when the next try is due. The engine keeps one Life and moves it
// only through move(), so that each state's answer to every event lies in one place; the start
// is an open like any other, and one that fails is tried again as after a failure.
//
// Nobody waits for the output but the keeper: a note, a queued note or an anchor only asks it to
// open or go on (Demand), and the keeper does so on its own thread and tells how it went. A
// server that does not answer (stopped) holds up the keeper alone.
//
// A pass never waits for ever: when no output can be had, a stand-in plays the synthesizer to
// nowhere at the clock's pace (StandIn), so that the pass moves on silently, its keys lit, while
// the real output is tried again beside it (StandInTrying); the one that opens takes over once
// its server plays it (Joining).
//
// An output counts once its server plays it: until a stream that opened or went on has told when
// its sound is heard (Heard), neither the pass nor the keys count on it. A pass waits for such a
// stream no longer than for a failed one, then plays on with the stand-in; a stream whose server
// never plays it is given up as one that could not be opened, and tried again.
//
// Times are nanoseconds of the steady clock.

namespace output_life {

enum class State {
    Closed,     // closed after a while of silence, or not yet opened; the next note opens it
    Opening,    // the keeper opens a new output
    Playing,    // the output plays
    Standing,   // stands still for silence, its connection kept; the next note lets it go on
    GoingOn,    // the keeper asks the standing output to go on
    Failed,     // no output could be opened (or it did not answer); tried again by a note once
                // the retry is due, or by the keeper when it is while notes wait
    Retrying,   // the keeper opens a new output after a failure
    StandIn,    // none could be had, and a pass could wait no longer: the stand-in plays it to
                // nowhere, on the clock; tried again once the retry is due
    StandInTrying,   // the keeper opens a new output while the stand-in plays on
    Joining,    // an output is open beside the stand-in, silent, until its server plays it; then
                // it takes over
};

enum class Event {
    Demand,         // a note is played or queued, or a pass anchored
    Silence,        // silent long enough to stand still
    StandRefused,   // the output cannot stand still (it stays open until it closes)
    Idle,           // silent long enough to close
    Opened,         // a new output plays
    OpenFailed,     // none could be opened (no server, or it did not answer)
    WentOn,         // the standing output plays again
    GoOnGone,       // its server went away meanwhile: a new output is opened at once
    GoOnUnanswered, // its server does not answer (stopped): as one that cannot be opened
    Dead,           // the playing output renders no more (its server went away or hangs)
    RetryDue,       // the time before another try has passed, and notes wait
    PassWaited,     // failed, or playing and not yet heard, and a pass has waited as long as it
                    // may: the stand-in plays it
    Heard,          // the output open has told when its sound is heard: its server plays it
};

// What the keeper does on a move (on its own thread, outside the engine's lock).
enum class Action {
    None,
    Open,           // opens a new output
    GoOn,           // asks the standing output to go on
    StandStill,     // asks the playing output to stand still
    Close,          // closes the output
    Reopen,         // closes the output and opens a new one
    StartStandIn,   // starts the stand-in
    StopStandIn,    // stops the stand-in (silence: nothing left for it to play)
    HandOver,       // stops the stand-in; the output open beside it renders from then on, from
                    // where the pass has come to
    CloseForStandIn,   // closes the output (its server does not play it) and starts the stand-in
};

struct Step {
    State next;
    Action action;
};

// The move from `state` on `event`. `retryDue`: after a failure, the time before another try
// has passed; `heard`: the output playing has told when its sound is heard since it opened or
// went on. Events that mean nothing in a state leave it as it is, with no action.
Step next(State state, Event event, bool retryDue, bool heard = true);

// After a failed open the next try waits this long, doubled with each failure in a row, at most
// kLongestRetryNs: a key pressed once the server answers again is heard, and a server that
// stays away is not asked a thousand times.
constexpr long long kFirstRetryNs = 250'000'000;
constexpr long long kLongestRetryNs = 1'000'000'000;

// A pass waits for an output that failed at most this long after it asked for one (it may come
// back soon: a server stopped for a moment), then plays on with the stand-in. With no output
// found since the start it waits for none.
constexpr long long kPassWaitsNs = 2'000'000'000;

// An output whose server has played it and that has rendered nothing for this long has lost its
// server (it went away, or hangs). Until it has rendered beyond the periods it renders before
// its server plays any, it is given kStartDeadAfterNs, as is an output that has not yet been
// heard since it opened or went on (a fresh server may take a second or two to start a stream,
// never this long): a server that takes a stream and never plays it is found so.
constexpr long long kDeadAfterNs = 1'000'000'000;
constexpr long long kStartDeadAfterNs = 5'000'000'000;

// The waits above, as an engine keeps them: the program's are those above. A test sets those its
// case turns on shorter (all of them in one ratio: scaled()), and with them the times its fake
// server takes that they are measured against, so that it does not sleep through what it only
// counts.
struct Waits {
    long long firstRetryNs = kFirstRetryNs;
    long long longestRetryNs = kLongestRetryNs;
    long long passWaitsNs = kPassWaitsNs;
    long long deadAfterNs = kDeadAfterNs;
    long long startDeadAfterNs = kStartDeadAfterNs;
    // Each of them `factor` times as long.
    Waits scaled(double factor) const;
};

// Whether the output is dead at `nowNs`: `heard` as for next(); `playedOn`, it has rendered
// beyond what it renders before its server plays any; `lastPeriodNs`, its last period;
// `sinceNs`, when it opened or went on; `waits`, the engine's.
bool dead(bool heard, bool playedOn, long long nowNs, long long lastPeriodNs, long long sinceNs,
          const Waits &waits = Waits());

// The state and what belongs to it alone: the wait before the next try, set as an open fails
// and forgotten as an output plays; whether an output was ever found; a pass waiting for one,
// and whether one has played on silently since the output was lost.
class Life {
public:
    Life() = default;
    explicit Life(const Waits &waits) : waits_(waits) {}
    // The waits before a try and before a pass plays on.
    const Waits &waits() const { return waits_; }
    State state() const { return state_; }
    // Moves on `event` at `nowNs`; the action the keeper is to carry out.
    Step move(Event event, long long nowNs);
    // Failed, and the time before another try has passed.
    bool retryDue(long long nowNs) const { return nowNs >= retryAtNs_; }
    long long retryAtNs() const { return retryAtNs_; }
    // An output has been heard since the start: a failure now is one of losing it.
    bool everOpened() const { return everOpened_; }
    // Playing (or Joining): the output has told when its sound is heard since it opened or went on.
    bool heard() const { return heard_; }
    // A pass was anchored while no output plays: it waits for one, until an output or the
    // stand-in plays it.
    void passAsked() { passAsked_ = true; }
    // When a pass that waits for a failed output, or for one playing that has not yet been heard,
    // plays on with the stand-in: the pass's wait (kPassWaitsNs) after the sound began to wait for it (`askedNs`);
    // failed, at once (1) when no output was ever found, a pass has played on silently since the
    // output was lost, or the wait's start is not known; 0 when no pass waits (none anchored, and
    // no note queued: `notesQueued` false) or the output plays and has been heard.
    long long passPlaysOnAtNs(bool notesQueued, long long askedNs) const;
    // Whether silence may stand the output still or close it: not while it has not yet been heard
    // and a pass waits for it (anchored, or its notes queued: `notesQueued`).
    bool silenceActs(bool notesQueued) const
    {
        return !(state_ == State::Playing && !heard_ && (passAsked_ || notesQueued));
    }

private:
    Waits waits_;
    State state_ = State::Closed;
    long long retryAtNs_ = 0;
    long long retryAfterNs_ = 0;   // the last wait; 0 after an output played
    bool everOpened_ = false;
    bool heard_ = false;
    bool passAsked_ = false;
    bool playedOnSilently_ = false;   // since the output was lost; forgotten as one plays
};

// The silence that stands an output still and closes it, while one plays or stands (or the
// stand-in plays): the rendering thread tells when all fell silent, and the keeper acts once it
// has lasted. Forgotten as a new output opens or one goes on (that one tells the next silence
// anew), and at the first sound.
class Silence {
public:
    // All fell silent at `nowNs`, with `activity` notes played or queued so far.
    void fell(long long nowNs, unsigned activity);
    // Sound, or a new output: nothing to act on.
    void forget()
    {
        noticed_ = false;
        standTried_ = false;
    }
    bool noticed() const { return noticed_; }
    // Whether the keeper stands the output still first (once in a silence, where `mayStand`),
    // rather than closing it.
    bool standsFirst(bool mayStand) const { return mayStand && !standTried_; }
    // When it does: `standAfterNs` or `closeAfterNs` after the silence fell.
    long long dueNs(bool standFirst, long long standAfterNs, long long closeAfterNs) const
    {
        return sinceNs_ + (standFirst ? standAfterNs : closeAfterNs);
    }
    // The keeper acts on it: stood still (the close is still to come), or closed (nothing more).
    void acted(bool stood)
    {
        if (stood)
            standTried_ = true;
        else
            noticed_ = false;
    }
    long long sinceNs() const { return sinceNs_; }
    unsigned activity() const { return activity_; }

private:
    bool noticed_ = false;
    bool standTried_ = false;   // this silence has stood the output still, or could not
    long long sinceNs_ = 0;
    unsigned activity_ = 0;
};

// An output plays the synthesizer, or will as soon as a note asks.
bool works(State state);
// The stand-in plays the synthesizer (an output may be open beside it: Joining).
bool standIn(State state);

// For logs and test messages.
const char *nameOf(State state);
const char *nameOf(Event event);
const char *nameOf(Action action);

}
