/*
 * Decides how the synthesizer's audio output moves between its states and what has to be done for
 * each move. next() is a pure table: from a state, an event and the retry flag it gives the new
 * state and an action, and changes nothing itself. Life::move() feeds it the kept state, stores
 * the result and keeps the retry times and the pass flags in step with it. No action is carried
 * out here: the caller performs the one returned and reports how it went as a later event, such as
 * Opened or OpenFailed, which moves the state on.
 */
#include "platform/output_life.h"

#include <algorithm>

namespace output_life {

Step next(State state, Event event, bool retryDue)
{
    const Step stay{state, Action::None};
    switch (state) {
    case State::Closed:
        if (event == Event::Demand)
            return {State::Opening, Action::Open};
        return stay;
    // Both wait for the outcome of an open under way, so a Demand arriving meanwhile starts no
    // second one. They are separate states because works() counts Opening as working and Retrying
    // as not.
    case State::Opening:
    case State::Retrying:
        if (event == Event::Opened)
            return {State::Playing, Action::None};
        if (event == Event::OpenFailed)
            return {State::Failed, Action::None};
        return stay;
    case State::Playing:
        switch (event) {
        case Event::Silence:
            return {State::Standing, Action::StandStill};
        case Event::Idle:
            return {State::Closed, Action::Close};
        // Goes straight to Opening, not through Failed, so the first try at a replacement waits
        // for no retry time.
        case Event::Dead:
            return {State::Opening, Action::Reopen};
        default:
            return stay;
        }
    case State::Standing:
        switch (event) {
        case Event::Demand:
            return {State::GoingOn, Action::GoOn};
        case Event::StandRefused:
            return {State::Playing, Action::None};
        case Event::Idle:
            return {State::Closed, Action::Close};
        default:
            return stay;
        }
    case State::GoingOn:
        switch (event) {
        case Event::WentOn:
            return {State::Playing, Action::None};
        case Event::GoOnGone:
            return {State::Opening, Action::Reopen};
        case Event::GoOnUnanswered:
            // A server that does not answer would not answer a new output either.
            return {State::Failed, Action::Close};
        default:
            return stay;
        }
    // A Demand moves on only when the retry is due, while RetryDue is taken whatever the flag
    // says. A note played too early leaves the state Failed, with no action.
    case State::Failed:
        if ((event == Event::Demand && retryDue) || event == Event::RetryDue)
            return {State::Retrying, Action::Open};
        if (event == Event::PassWaited)
            return {State::StandIn, Action::StartStandIn};
        return stay;
    case State::StandIn:
        if ((event == Event::Demand && retryDue) || event == Event::RetryDue)
            return {State::StandInTrying, Action::Open};
        // Back to Failed, not Closed: the real output is still lost, and the retry time set by the
        // last failure still holds.
        if (event == Event::Silence || event == Event::Idle)
            return {State::Failed, Action::StopStandIn};
        return stay;
    case State::StandInTrying:
        // The output that opens takes over from the stand-in (the keeper stops it first).
        if (event == Event::Opened)
            return {State::Playing, Action::None};
        if (event == Event::OpenFailed)
            return {State::StandIn, Action::None};
        return stay;
    }
    return stay;
}

Step Life::move(Event event, long long nowNs)
{
    const Step step = next(state_, event, retryDue(nowNs));
    // A failed open (or a server that did not answer) sets the next try; the stand-in starting
    // or stopping leaves it as it is.
    const bool failure = (event == Event::OpenFailed || event == Event::GoOnUnanswered) && step.next != state_;
    // An event the table ignored is no failure: OpenFailed while Playing changes no state, so it
    // must not lengthen the wait either.
    if (failure) {
        // Failures in a row double the wait up to kLongestRetryNs: with F for kFirstRetryNs, the
        // waits are F, 2F, 4F and so on. Zero means no failure since the output last played, which
        // is why reaching Playing clears it below.
        retryAfterNs_ = retryAfterNs_ == 0 ? kFirstRetryNs : std::min(2 * retryAfterNs_, kLongestRetryNs);
        retryAtNs_ = nowNs + retryAfterNs_;
    } else if (step.next == State::Playing) {
        retryAfterNs_ = 0;
        retryAtNs_ = 0;
    }
    if (step.next != state_) {
        if (step.next == State::Playing) {
            everOpened_ = true;
            playedOnSilently_ = false;   // the next loss is waited for again
        }
        if (event == Event::PassWaited)
            playedOnSilently_ = true;
        if (step.next == State::Playing || step.next == State::StandIn)
            passAsked_ = false;   // the pass is played
    }
    state_ = step.next;
    return step;
}

// Gives the time at which a waiting pass goes on without the output: 0 when no pass waits, 1 (a
// time long past, so at once) when it has nothing to wait for, else the time it was asked for plus
// kPassWaitsNs.
long long Life::passPlaysOnAtNs(bool notesQueued, long long askedNs) const
{
    if (!passAsked_ && !notesQueued)
        return 0;
    // A loss is waited for once. There is no wait before an output has ever opened, nor again
    // after PassWaited was acted on, until Playing clears playedOnSilently_.
    if (!everOpened_ || playedOnSilently_ || askedNs <= 0)
        return 1;
    return askedNs + kPassWaitsNs;
}

// Begins a new silence: its start and the activity figure are taken together, and standTried_ is
// cleared so that a try made in an earlier silence does not count for this one.
void Silence::fell(long long nowNs, unsigned activity)
{
    noticed_ = true;
    standTried_ = false;
    sinceNs_ = nowNs;
    activity_ = activity;
}

bool works(State state)
{
    // Closed and Standing count as working although nothing sounds, because a Demand alone opens
    // them or lets them go on.
    return state != State::Failed && state != State::Retrying && !standIn(state);
}

bool standIn(State state)
{
    return state == State::StandIn || state == State::StandInTrying;
}

const char *nameOf(State state)
{
    switch (state) {
    case State::Closed: return "closed";
    case State::Opening: return "opening";
    case State::Playing: return "playing";
    case State::Standing: return "standing";
    case State::GoingOn: return "going on";
    case State::Failed: return "failed";
    case State::Retrying: return "retrying";
    case State::StandIn: return "stand-in";
    case State::StandInTrying: return "stand-in, trying";
    }
    return "?";
}

const char *nameOf(Event event)
{
    switch (event) {
    case Event::Demand: return "demand";
    case Event::Silence: return "silence";
    case Event::StandRefused: return "stand refused";
    case Event::Idle: return "idle";
    case Event::Opened: return "opened";
    case Event::OpenFailed: return "open failed";
    case Event::WentOn: return "went on";
    case Event::GoOnGone: return "go on: gone";
    case Event::GoOnUnanswered: return "go on: unanswered";
    case Event::Dead: return "dead";
    case Event::RetryDue: return "retry due";
    case Event::PassWaited: return "pass waited";
    }
    return "?";
}

const char *nameOf(Action action)
{
    switch (action) {
    case Action::None: return "nothing";
    case Action::Open: return "open";
    case Action::GoOn: return "go on";
    case Action::StandStill: return "stand still";
    case Action::Close: return "close";
    case Action::Reopen: return "reopen";
    case Action::StartStandIn: return "start the stand-in";
    case Action::StopStandIn: return "stop the stand-in";
    }
    return "?";
}

}
