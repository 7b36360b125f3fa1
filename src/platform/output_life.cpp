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
    case State::Failed:
        if ((event == Event::Demand && retryDue) || event == Event::RetryDue)
            return {State::Retrying, Action::Open};
        return stay;
    }
    return stay;
}

Step Life::move(Event event, long long nowNs)
{
    const Step step = next(state_, event, retryDue(nowNs));
    if (step.next == State::Failed && state_ != State::Failed) {
        retryAfterNs_ = retryAfterNs_ == 0 ? kFirstRetryNs : std::min(2 * retryAfterNs_, kLongestRetryNs);
        retryAtNs_ = nowNs + retryAfterNs_;
    } else if (step.next == State::Playing) {
        retryAfterNs_ = 0;
        retryAtNs_ = 0;
    }
    state_ = step.next;
    return step;
}

bool works(State state)
{
    return state != State::Failed && state != State::Retrying;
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
    }
    return "?";
}

}
