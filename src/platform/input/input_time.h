#pragma once
// When an input event was made, on the steady clock the synthesizer times its keys by.
//
// The window system stamps each key and mouse event as it is made, in milliseconds of a clock of
// its own (a 32-bit count that wraps), and the window may handle the event much later: after a
// stall, keys pressed apart are handled together. StampClock places each event on the steady
// clock by the least difference seen between the moment an event was handled and its stamp (the
// event handled soonest after it was made): an event that came later than that one was made as
// much before it was handled. The least difference is let rise slowly as time passes, so that it
// follows a window system's clock that runs slower than the steady one; one that runs faster
// lowers it by itself. Differences are counted modulo the stamp's range, so the wrap of the
// 32-bit count changes nothing.
//
// The window system's clock may also be set anew, back or forward, while the program runs. Set
// forward, its events seem made after they were handled: the clock learns anew from the first of
// them. Set back, every event seems made that much earlier than it was, as keys pressed while the
// window stood still do; the two are told apart only by what follows, so the first of them are
// taken as the events of a window that stood still. The window stands still only until it takes
// the events it missed, which it then handles one after the other at once; so events that go on
// coming late by more than a step, after the window has taken the first of them for longer than
// a step, come from a clock set back, and the clock learns anew from them.
// Whatever the stamps say, an event is never taken as made before the window took it less the
// longest the window can have stood still for a key, nor after the window took it. Where the
// window system's clock can be asked (X: XServerTime), an event that seems made long before it was
// handled is told apart at once: its clock says how long ago the event was made, and a clock set
// back drops no key.
//
// While the window handles an input event that sounds a key, the event's time is the time of the
// input being handled (Scope, on that thread only): the synthesizer stamps a key with it instead
// of the moment it is handed over. An event made by code carries no stamp (0) and keeps the time
// it is handled.

#include "platform/sound/key_rules.h"

#include <QtGlobal>

#include <functional>
#include <optional>

namespace input_time {

constexpr long long kMsNs = 1'000'000;

// The steady clock now (ns).
long long steadyNowNs();

// Asks the window system's clock now, in the milliseconds of its stamps; none when it cannot say.
using ServerNow = std::function<std::optional<quint32>()>;

class StampClock {
public:
    // How fast the least difference rises, in millionths of the time since it was seen: above
    // the drift between two computers' clocks (a few tens of millionths), small against a
    // player's timing for the minutes a window may go without an event (12 ms a minute).
    static constexpr long long kRisePerMillion = 200;
    // An event that seems made longer than this before it was handled was not: the window
    // system's clock was set anew (or the stamps are another clock's). The clock learns anew
    // from it, which takes it as made when it is handled.
    static constexpr long long kMostLateNs = 60'000 * kMsNs;

    // When the event stamped `stampMs` (its low 32 bits), handled at `handledNs`, was made
    // (steady clock, ns): never after it was handled, nor longer than kLongestStillNs before.
    // Learns from it. An event that seems made longer than a step before (kStepNs) came from a
    // window that stood still or from a clock set back: where `serverNow` can tell the window
    // system's clock now, the clock learns from it at once what its stamps are worth, and the
    // event is as old as that clock says.
    long long steadyNs(quint64 stampMs, long long handledNs, const ServerNow &serverNow = {});

    // The longest the window can have stood still, for a key: a key it takes longer than this
    // after the key was made cannot be heard within key_rules::kHeardWithinNs of itself, and is
    // dropped whatever earlier time it is given. So no event is taken as made earlier than this
    // before it was handled: the error of a clock set back is bounded, and the keys of a window
    // that stood still longer are dropped as before.
    static constexpr long long kLongestStillNs = key_rules::kHeardWithinNs;
    // Late by more than this, an event may come from a clock set back; events as late for this
    // long after the first of them (the window's own time) do. A clock set back by less is taken
    // as events that late until the least difference has risen to it: a key so misjudged is
    // still heard within kHeardWithinNs of itself through an output lead of the other half.
    static constexpr long long kStepNs = kLongestStillNs / 2;

private:
    bool known_ = false;
    long long leastNs_ = 0;     // the least difference, handled less stamp, modulo the stamp's range
    long long leastAtNs_ = 0;   // when the event that gave it was handled
    // Since when (handled) every event has come later than a step, if they have; the least
    // difference among them and when the event that gave it was handled.
    std::optional<long long> lateSinceNs_;
    std::optional<long long> askedAtNs_;   // when the window system's clock was last asked
    long long lateLeastNs_ = 0;
    long long lateLeastAtNs_ = 0;
};

// How the window's thread asks the window system's clock (set once, on that thread, where it can).
void setServerNow(ServerNow serverNow);

// The window system's clock as the window's thread sees it (one for the process, asked on that
// thread only): when the event stamped `stampMs`, handled now, was made; now for a stamp of 0.
long long eventSteadyNs(quint64 stampMs);

// The time of the input event being handled on this thread, while a Scope lives; none else.
std::optional<long long> current();
// That time, or `otherwiseNs` when no input event is being handled on this thread.
long long currentOr(long long otherwiseNs);

class Scope {
public:
    explicit Scope(long long atNs);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    std::optional<long long> previous_;
};

}
