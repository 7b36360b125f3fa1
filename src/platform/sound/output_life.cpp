#include "platform/sound/output_life.h"

#include <algorithm>

namespace output_life {

Step next(State state, Event event, bool retryDue, bool heard)
{
    const Step stay{state, Action::None};
    switch (state) {
    case State::Closed:
        if (event == Event::Demand)
            return {State::Opening, Action::Open};
        return stay;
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
        case Event::Dead:
            // Heard, its server went away: a new output at once. Never heard, its server does not
            // play it: as one that cannot be opened.
            return heard ? Step{State::Opening, Action::Reopen} : Step{State::Failed, Action::Close};
        case Event::PassWaited:
            // Not yet heard, and a pass has waited as long as it may: what the output holds of
            // the pass is never heard late; the stand-in plays on, the output is tried again.
            return heard ? stay : Step{State::StandIn, Action::CloseForStandIn};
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
    case State::Failed:
        if ((event == Event::Demand && retryDue) || event == Event::RetryDue)
            return {State::Retrying, Action::Open};
        if (event == Event::PassWaited)
            return {State::StandIn, Action::StartStandIn};
        return stay;
    case State::StandIn:
        if ((event == Event::Demand && retryDue) || event == Event::RetryDue)
            return {State::StandInTrying, Action::Open};
        if (event == Event::Silence || event == Event::Idle)
            return {State::Failed, Action::StopStandIn};
        return stay;
    case State::StandInTrying:
        // The output that opens plays silence beside the stand-in until its server plays it.
        if (event == Event::Opened)
            return {State::Joining, Action::None};
        if (event == Event::OpenFailed)
            return {State::StandIn, Action::None};
        return stay;
    case State::Joining:
        switch (event) {
        case Event::Heard:
            return {State::Playing, Action::HandOver};
        case Event::Dead:
            // Its server never played it: closed, and tried again later.
            return {State::StandIn, Action::Close};
        case Event::Silence:
        case Event::Idle:
            // Nothing left for the stand-in to play: the output takes over as it is.
            return {State::Playing, Action::HandOver};
        default:
            return stay;
        }
    }
    return stay;
}

Step Life::move(Event event, long long nowNs)
{
    const Step step = next(state_, event, retryDue(nowNs), heard_);
    // A failed open (or a server that did not answer, or one that never played the output) sets
    // the next try; the stand-in starting or stopping leaves it as it is.
    const bool neverHeard = (event == Event::Dead || event == Event::PassWaited)
        && (state_ == State::Joining || (state_ == State::Playing && !heard_));
    const bool failure = (event == Event::OpenFailed || event == Event::GoOnUnanswered || neverHeard) && step.next != state_;
    if (failure) {
        retryAfterNs_ = retryAfterNs_ == 0 ? waits_.firstRetryNs : std::min(2 * retryAfterNs_, waits_.longestRetryNs);
        retryAtNs_ = nowNs + retryAfterNs_;
    }
    // Heard once its server plays it: an output opened, or going on, has not been yet; one that
    // stands still (or could not) still has been.
    const bool wasHeard = heard_;
    if (event == Event::Heard && step.next == State::Playing)
        heard_ = true;
    else if (step.next != state_ && step.next != State::Standing
             && !(state_ == State::Standing && step.next == State::Playing))
        heard_ = false;
    if (heard_ && !wasHeard) {
        // The failures in a row end here (an output that opened and never played does not end them).
        retryAfterNs_ = 0;
        retryAtNs_ = 0;
        everOpened_ = true;
        playedOnSilently_ = false;   // the next loss is waited for again
        passAsked_ = false;          // the pass is played
    }
    if (step.next != state_) {
        if (event == Event::PassWaited)
            playedOnSilently_ = true;
        if (step.next == State::StandIn)
            passAsked_ = false;   // the pass is played
    }
    state_ = step.next;
    return step;
}

long long Life::passPlaysOnAtNs(bool notesQueued, long long askedNs) const
{
    const bool unheard = state_ == State::Playing && !heard_;
    if ((state_ != State::Failed && !unheard) || (!passAsked_ && !notesQueued))
        return 0;
    if (unheard)
        return askedNs > 0 ? askedNs + waits_.passWaitsNs : 0;
    if (!everOpened_ || playedOnSilently_ || askedNs <= 0)
        return 1;
    return askedNs + waits_.passWaitsNs;
}

bool dead(bool heard, bool playedOn, long long nowNs, long long lastPeriodNs, long long sinceNs, const Waits &waits)
{
    if (!heard)
        return nowNs - sinceNs >= waits.startDeadAfterNs;
    return nowNs - lastPeriodNs >= (playedOn ? waits.deadAfterNs : waits.startDeadAfterNs);
}

Waits Waits::scaled(double factor) const
{
    const auto times = [factor](long long ns) { return (long long)(double(ns) * factor); };
    return {times(firstRetryNs), times(longestRetryNs), times(passWaitsNs), times(deadAfterNs), times(startDeadAfterNs)};
}

void Silence::fell(long long nowNs, unsigned activity)
{
    noticed_ = true;
    standTried_ = false;
    sinceNs_ = nowNs;
    activity_ = activity;
}

bool works(State state)
{
    return state != State::Failed && state != State::Retrying && !standIn(state);
}

bool standIn(State state)
{
    return state == State::StandIn || state == State::StandInTrying || state == State::Joining;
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
    case State::Joining: return "stand-in, an output joining";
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
    case Event::Heard: return "heard";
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
    case Action::HandOver: return "hand over from the stand-in";
    case Action::CloseForStandIn: return "close, start the stand-in";
    }
    return "?";
}

}
