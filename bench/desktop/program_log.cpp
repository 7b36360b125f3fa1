/*
 * Picks times and latencies out of the text files the program and the tap write. Each call opens
 * its file anew and reads it from the top, so nothing is kept between calls, and a file that
 * cannot be opened gives the same result as one without a match. The log's times are in
 * milliseconds and are scaled to nanoseconds, to compare with nowNs.
 */
#include "program_log.h"

#include <algorithm>
#include <cmath>

namespace desktop {

long long firstSoundAfter(const std::string &path, long long sinceNs, double timeoutMs)
{
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        // Opened again each round to see what was appended since; a file not there yet reads as
        // empty.
        std::ifstream in(path);
        long long t = 0;
        while (in >> t) {
            if (t >= sinceNs)
                return t;
        }
        sleepMs(1);
    }
    return -1;
}

double saidLatency(const std::string &logPath)
{
    std::ifstream in(logPath);
    double ms = NAN;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("keeps ");
        if (at == std::string::npos)
            continue;
        char *after = nullptr;
        // The 6 steps over "keeps "; strtod leaves after where it was when no number follows, so
        // "keeps 35 ms ahead" gives 35 and "keeps playing" is passed by.
        const double n = std::strtod(line.c_str() + at + 6, &after);
        if (after != line.c_str() + at + 6 && std::strncmp(after, " ms ahead", 9) == 0)
            ms = n;
    }
    return ms;
}

// The latency the program remembers in sound.json (its "outputLatencyMs"); NAN when the file or
// the figure is not there.
double rememberedLatency(const std::string &soundJson)
{
    std::ifstream in(soundJson);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"outputLatencyMs\"");
    if (at == std::string::npos)
        return NAN;
    // atof skips blanks and stops behind the number: "outputLatencyMs": 42.5, gives 42.5.
    const auto colon = text.find(':', at);
    return colon == std::string::npos ? NAN : std::atof(text.c_str() + colon + 1);
}

std::vector<long long> loggedTimes(const std::string &logPath, const std::string &text)
{
    std::vector<long long> times;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos)
            continue;
        const auto ms = line.find(" ms ");
        if (ms == std::string::npos)
            continue;
        // The figure starts behind the last blank before " ms ", or at the line's start: "out 12.5
        // ms open: a" gives 12.5, stored as 12500000 ns.
        const auto start = line.find_last_of(' ', ms == 0 ? 0 : ms - 1);
        times.push_back(static_cast<long long>(std::atof(line.c_str() + (start == std::string::npos ? 0 : start + 1))
                                               * 1e6));
    }
    return times;
}

long long loggedAfter(const std::string &logPath, const std::string &text, long long afterNs)
{
    // Goes by the order of the log's lines, not by the smallest time.
    for (long long at : loggedTimes(logPath, text)) {
        if (at >= afterNs)
            return at;
    }
    return -1;
}

std::vector<std::string> withSoundDebug(std::vector<std::string> env)
{
    const std::string rules = "velkora.sound.output.debug=true;velkora.sound.stream.debug=true";
    for (std::string &e : env) {
        // rfind from 0 matches only at the entry's start, so a value that mentions the name is not
        // taken.
        if (e.rfind("QT_LOGGING_RULES=", 0) == 0) {
            e += ";" + rules;
            return env;
        }
    }
    env.push_back("QT_LOGGING_RULES=" + rules);
    return env;
}

std::vector<LoggedLine> loggedLines(const std::string &logPath, const std::vector<std::string> &texts, long long fromNs,
                                    long long toNs)
{
    std::vector<LoggedLine> lines;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        if (std::none_of(texts.begin(), texts.end(), [&](const std::string &t) { return line.find(t) != std::string::npos; }))
            continue;
        const auto ms = line.find(" ms ");
        // With " ms " at the very start there is no figure, and ms - 1 would wrap around.
        if (ms == std::string::npos || ms == 0)
            continue;
        const auto start = line.find_last_of(' ', ms - 1);
        const long long at = static_cast<long long>(
            std::atof(line.c_str() + (start == std::string::npos ? 0 : start + 1)) * 1e6);
        if (at >= fromNs && at <= toNs)
            lines.push_back({at, line});
    }
    return lines;
}

} // namespace desktop
