#include "desktop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace desktop {

void Summary::key(const std::string &name, double value, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, " %s=%.*f", name.c_str(), decimals, value);
    line_ += text;
}

double largestAbs(const std::vector<double> &v)
{
    double most = NAN;
    for (double ms : v)
        most = std::isnan(most) ? std::fabs(ms) : std::max(most, std::fabs(ms));
    return most;
}

} // namespace desktop
