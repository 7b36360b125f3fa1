#pragma once
// When a press was made. The window system stamps each press as it is made (milliseconds, a
// 32-bit count that wraps), and the window may reach the press much later: after a stall, a
// press queued 70 ms after the one before is handled a second or more after it. Two presses
// are therefore timed by their stamps. A press made by code carries no stamp (Qt gives it 0);
// it is timed by the tick counter when it is handled, and so is any pair of which only one
// press carries a stamp, so that two clocks are never compared.

#include <QtGlobal>

#include <optional>

struct PressTime {
    int handledTicks = 0;              // the tick counter when the press was handled
    std::optional<quint32> stampMs;    // the window system's stamp, when the press carries one

    // A press handled at tick `handledTicks` whose event carries `eventStamp` (0: none).
    static PressTime of(int handledTicks, quint64 eventStamp);
    // The press's own time in ticks (60 per second): its stamp's when it carries one, else the
    // tick counter when it was handled.
    int ticks() const;
};

// Ticks (60 per second) from the earlier press to the later one: by their stamps when both
// carry one (a 32-bit difference, so the stamp's wrap does not matter), else by the tick
// counter when each was handled. Signed: a later press that comes first gives less than 0.
int ticksBetween(const PressTime &earlier, const PressTime &later);

// Whether `later` follows `earlier` closely enough to make a double press with it: fewer than
// `limitTicks` ticks after it, and not before it. A later press whose stamp lies before the
// earlier one's (the window system's count moved on by more than half its range between them,
// or the two came from different clocks) is a press of its own.
bool isDoublePress(const PressTime &earlier, const PressTime &later, int limitTicks);
