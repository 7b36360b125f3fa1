/*
 * Runs shell loops as load for as long as an object lives, and builds the summary line's figures.
 */
#include "desktop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace desktop {

BusyLoops::BusyLoops(const Desktop &d, const std::string &beside)
{
    for (int i = 0; i < d.load; ++i)
        pids_.push_back(spawn({"sh", "-c", "while :; do :; done"}, d.env, d.logs + "/busy.log"));
    if (d.load > 0)
        std::fprintf(stderr, "# %d busy loops run beside %s\n", d.load, beside.c_str());
}

BusyLoops::~BusyLoops()
{
    // A loop that could not start is held as -1, which stop passes over.
    for (pid_t pid : pids_)
        stop(pid);
}

void Summary::key(const std::string &name, double value, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, " %s=%.*f", name.c_str(), decimals, value);
    line_ += text;
}

double largestAbs(const std::vector<double> &v)
{
    // std::max would keep a NAN given first, so the first value replaces it: {-3, 2} gives 3.
    double most = NAN;
    for (double ms : v)
        most = std::isnan(most) ? std::fabs(ms) : std::max(most, std::fabs(ms));
    return most;
}

} // namespace desktop
