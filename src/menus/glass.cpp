/*
 * Computes the corners of a three-armed crack around a point, taking two random numbers for each
 * arm.
 */
#include "menus/glass.h"

#include <cmath>

namespace glass {

QVector<QPoint> crackCorners(int x, int y, const std::function<double()> &random)
{
    QVector<QPoint> corners;
    corners.reserve(9);
    const auto at = [x, y](double radius, double angle) {
        return QPoint(int(x + radius * std::sin(angle)), int(y + radius * std::cos(angle)));
    };
    for (int j = 0; j < 3; ++j) {
        // For j = 1 and a random 0.25, v is 2.5.
        const double v = 2.0 * j + 2.0 * random();
        corners << at(50, v);
        const double reach = random() > 0.5 ? 100 : 50;
        corners << at(reach, v);
        corners << at(50, v + 0.01);
    }
    return corners;
}

} // namespace glass
