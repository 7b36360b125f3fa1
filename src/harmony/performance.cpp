/*
 * Turns numbers handed in by the caller into root keys, length factors and milliseconds. The two
 * tables are read on first use and then kept. A lookup works out a position counted from 1, clamps
 * it to the table, and answers 60 or 1.0 when the table is empty.
 */
#include "harmony/performance.h"

#include "harmony/tables.h"

#include <algorithm>
#include <cmath>

namespace harmony {

const QVector<int> &randomRoots()
{
    static const QVector<int> roots = [] {
        QVector<int> v;
        for (const QString &f : commaList(QStringLiteral("random_roots.txt")))
            v.append(f.toInt());
        return v;
    }();
    return roots;
}

const QVector<double> &randomLengths()
{
    static const QVector<double> lengths = [] {
        QVector<double> v;
        for (const QString &f : commaList(QStringLiteral("random_lengths.txt")))
            v.append(f.toDouble());
        return v;
    }();
    return lengths;
}

int randomRoot(double x)
{
    const QVector<int> &roots = randomRoots();
    if (roots.isEmpty())
        return 60;
    // The product peaks at x = 0.5, where 103 x 0.25 + 1 = 26.75 is cut to 26, so x from 0 to 1
    // gives positions 1 to 26.
    const int k = int(std::trunc((103.0 * x) * (1.0 - x) + 1.0));
    return roots.at(std::clamp(k, 1, int(roots.size())) - 1);
}

double logisticStep(double x)
{
    return (4.0 * x) * (1.0 - x);
}

double lengthFactor(double u)
{
    const QVector<double> &lengths = randomLengths();
    if (lengths.isEmpty())
        return 1.0;
    const int k = int(std::trunc(11.0 * u + 1.0));
    return lengths.at(std::clamp(k, 1, int(lengths.size())) - 1);
}

int chordPeriodMs(double factor, float d)
{
    return int(std::trunc(factor * 384.0 * double(d)));
}

} // namespace harmony
