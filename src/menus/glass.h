#pragma once
// The broken-glass pattern: three cracks radiating from a point, as the nine corners of one
// polygon.

#include <QPoint>
#include <QVector>

#include <functional>

namespace glass {

// One pass: for crack j = 0, 1, 2 an angle v = 2j + 2 r1 (radians; 0 points straight down,
// x follows the sine and y the cosine), a corner at radius 50, a corner at radius 100 when
// r2 > 0.5 (else 50 again), and a corner at radius 50 and angle v + 0.01. Every coordinate
// loses its fraction. `random` gives the uniform numbers in [0, 1), r1 then r2 per crack.
QVector<QPoint> crackCorners(int x, int y, const std::function<double()> &random);

} // namespace glass
