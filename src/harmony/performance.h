#pragma once
// The random performance as plain rules: roots of major triads chosen by the logistic map,
// chord lengths drawn from a table and scaled by the tempo factor.

#include <QVector>

namespace harmony {

// The 26 white keys from F2 to C6 the roots are chosen from.
const QVector<int> &randomRoots();
// The eleven chord-length factors, each a multiple of 384 milliseconds.
const QVector<double> &randomLengths();

// The root key for the map's state x: field Int(103 x (1 - x) + 1) of the roots.
int randomRoot(double x);
// The next state of the map: 4 x (1 - x).
double logisticStep(double x);
// The factor for a real u in [0, 1): position Int(11 u + 1) of the lengths.
double lengthFactor(double u);
// The length of a chord in milliseconds, Int(f x 384 x d), the tempo factor kept in single
// precision as the window holds it.
int chordPeriodMs(double factor, float d);

// The three keys of the major triad on a root.
inline QVector<int> triad(int root) { return {root, root + 4, root + 7}; }

} // namespace harmony
