#pragma once
// The life of the synthesizer's audio output, as one machine: where it is (closed, opening,
// playing, standing still, going on, failed), what moves it on, what the keeper does for each
// move, and what becomes of a note played meanwhile. The engine keeps one such state and moves it
// only through next(), so that each state's answer to every event lies in one place.
//
// Nobody waits for the output but the keeper: a note, a queued note or an anchor only asks it to
// open or go on (Demand), and the keeper does so on its own thread and tells how it went. A
// server that does not answer (stopped) holds up the keeper alone.

namespace output_life {

enum class State {
    None,       // no output could be opened at the start: silent for good, never tried again
    Closed,     // closed after a while of silence; the next note opens it
    Opening,    // the keeper opens a new output
    Playing,    // the output plays
    Standing,   // stands still for silence, its connection kept; the next note lets it go on
    GoingOn,    // the keeper asks the standing output to go on
    Failed,     // the output was lost and could not be opened (or did not answer); tried again
                // by a note once the retry is due, or by the keeper while queued notes wait
    Retrying,   // the keeper opens a new output after a failure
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
    RetryDue,       // the time before another try has passed, and queued notes wait
};

// What the keeper does on a move (on its own thread, outside the engine's lock).
enum class Action {
    None,
    Open,           // opens a new output
    GoOn,           // asks the standing output to go on
    StandStill,     // asks the playing output to stand still
    Close,          // closes the output
    Reopen,         // closes the output and opens a new one
};

struct Step {
    State next;
    Action action;
};

// The move from `state` on `event`. `retryDue`: after a failure, the time before another try
// has passed. Events that mean nothing in a state leave it as it is, with no action.
Step next(State state, Event event, bool retryDue);

// What becomes of a note played (a key pressed) in `state`: given to the synthesizer now (heard
// as soon as the output plays), or dropped, never heard (no output can take it, and it must not
// sound later together with others when one does).
enum class NoteFate { Play, Drop };
NoteFate noteIn(State state, bool retryDue);

// An output plays the synthesizer, or will as soon as a note asks (the queue may be offered).
bool works(State state);

// For logs and test messages.
const char *nameOf(State state);
const char *nameOf(Event event);

}
