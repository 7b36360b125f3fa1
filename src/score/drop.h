#pragma once
// The placement rules of a note cell dropped after a drag.

#include "score/cell_state.h"

namespace score {

// Snap to the grid, the horizontal limits with the bar-line nudge, the vertical limits, and
// for a rest its rest row. Returns false for a rest: its drop ends there.
bool dropPlace(CellState &c);

// After the overlap scan, for a note: the picture set by the drop's bounds, the natural key of
// the row, the key signature's alteration, the sign's alteration, the key and the token.
void dropPitch(CellState &c, int keyN);

} // namespace score
