// A stalled server during a pass, on each server after the output's times:
//   stall_shift_ms_max, stall_after_shift_ms, stall_after_max_abs_ms, stall_after_within5, and
//   the same with pw_
//                              the program, started afresh on the score of twelve single eighth
//                              notes (960 ms apart), play clicked; the server stopped (SIGSTOP of
//                              PulseAudio; of pipewire and pipewire-pulse) for 30, 50 and 80 ms
//                              and let go on (SIGCONT), 1,000 ms after the 3rd, the 6th and the
//                              9th notes are due by the click (the first sounds some 0.5 s after
//                              the click: about the middle of the rest after the note), with
//                              VELKORA_BENCH_LOAD busy loops running. The notes' onsets are found
//                              in the recording of the sink's monitor on its sample clock (as for
//                              the lit keys; the first twelve, the pass); for each stop, the spacing of the two notes either
//                              side of it and of the two after those against the written 960 ms:
//                              the largest |spacing - written| over the stops; and the offsets of
//                              the notes after each stop (up to the next) from the pass's beat
//                              (the grid of its notes before the first stop: their mean place on
//                              a 960 ms grid): the median over the stops' notes. Positive: the
//                              notes came later than the beat. Under each stop's '#' line, the
//                              program's log lines up to the next stop that say a stall, a skip
//                              ("fell ... behind its time line") or a new lateness ("heard ...
//                              after due"), when its debug lines are on (VELKORA_BENCH_PROGRAM_ENV).
//                              Four such passes, each a session of its own (twelve stops): the
//                              largest |offset| from the pass's beat of a note heard 1 s or
//                              more after a stop (the skip waits for the shift to hold half a
//                              second), and the stops after which every such note lies within
//                              5 ms of it / the stops.

#include "stage_stalls.h"

#include "program_log.h"
#include "stage_lit.h"

#include <algorithm>
#include <cstdio>

namespace desktop {

namespace {

constexpr double kWrittenMs = 960;
constexpr double kStopsMs[] = {30, 50, 80};
constexpr int kStopAfterNotes[] = {3, 6, 9};
// Past the note's time by the click: a note sounds some 0.5 s after it, the next 960 ms on.
constexpr double kStopIntoRestMs = 1000;
constexpr int kStallPasses = 4;
constexpr double kOnBeatMs = 5;
// The notes counted on their beat after a stop: those heard this long after it or more.
constexpr double kSkipSettledMs = 1000;

} // namespace

StallFigures stallsOnServer(Desktop &d, const SoundServer &sound, const std::vector<pid_t> &stopPids)
{
    StallFigures figures;
    std::vector<pid_t> busy;
    for (int i = 0; i < d.load; ++i)
        busy.push_back(spawn({"sh", "-c", "while :; do :; done"}, d.env, d.logs + "/busy.log"));
    if (d.load > 0)
        std::fprintf(stderr, "# %d busy loops run beside the stalled pass on %s\n", d.load, sound.name.c_str());
    std::vector<double> shifts, offsets;
    double largest = 0;
    for (int pass = 1; pass <= kStallPasses; ++pass) {
        LitPlan plan = litPlan(d, sound, (sound.pipewire ? "stalls-pw-" : "stalls-") + std::to_string(pass), 0);
        plan.score = d.stalledScore;
        plan.notes = kStalledNotes;
        plan.seconds = kStalledNotes * kWrittenMs / 1000 + 6;
        plan.stallPids = stopPids;
        for (size_t i = 0; i < std::size(kStopsMs); ++i) {
            plan.stallAtMs.push_back((kStopAfterNotes[i] - 1) * kWrittenMs + kStopIntoRestMs);
            plan.stallMsEach.push_back(kStopsMs[i]);
        }
        const LitResult r = litAfterHeard(d.dpy, plan);
        // The pass's notes (a note heard after them is not the score's).
        const std::vector<long long> on(r.heardNs.begin(),
                                        r.heardNs.begin() + long(std::min<size_t>(r.heardNs.size(), kStalledNotes)));
        const auto ms = [](long long ns) { return double(ns) / 1e6; };
        // Each note's place in the score, counted from the first heard (the nearest: a note is
        // never half a spacing off), so that a note not heard does not move the ones after it.
        std::vector<long> slot;
        std::string places;
        for (long long n : on) {
            slot.push_back(std::lround(ms(n - on.front()) / kWrittenMs));
            places += (places.empty() ? "" : ",") + std::to_string(slot.back());
        }
        std::fprintf(stderr, "# the stalled pass %d on %s: %zu notes heard of %d (at the places %s from the first "
                     "heard), %zu stops\n",
                     pass, sound.name.c_str(), on.size(), kStalledNotes, places.c_str(), r.stallNs.size());
        if (on.size() < 4 || r.stallNs.size() != std::size(kStopsMs)) {
            d.status = 1;
            continue;
        }
        figures.ran = true;
        // The last note heard before each stop.
        std::vector<size_t> before;
        for (long long stopNs : r.stallNs) {
            size_t i = 0;
            while (i + 1 < on.size() && on[i + 1] < stopNs)
                ++i;
            before.push_back(i);
        }
        // The pass's beat: the grid of its notes before the first stop (their mean place less their
        // places' written spacings). Every note after a stop is measured against it. (Not against the notes
        // since the stop before: the first of those is heard before that stop's skip, still late by
        // it, and would pull the grid that much later.)
        const size_t beatNotes = before.front() + 1;
        double grid = 0;
        for (size_t k = 0; k < beatNotes; ++k)
            grid += ms(on[k] - on[0]) - double(slot[k]) * kWrittenMs;
        grid /= double(beatNotes);
        for (size_t s = 0; s < before.size(); ++s) {
            const size_t i = before[s];
            const size_t to = s + 1 < before.size() ? before[s + 1] + 1 : on.size();   // up to the next
            std::string spacing;
            for (size_t k = i; k + 1 < on.size() && k < i + 2; ++k) {
                const double gap = ms(on[k + 1] - on[k]);
                shifts.push_back(std::fabs(gap - double(slot[k + 1] - slot[k]) * kWrittenMs));
                spacing += (spacing.empty() ? "" : ", then ") + std::to_string(int(std::lround(gap)));
            }
            std::vector<double> after;
            for (size_t k = i + 1; k < to; ++k)
                after.push_back(ms(on[k] - on[0]) - double(slot[k]) * kWrittenMs - grid);
            offsets.insert(offsets.end(), after.begin(), after.end());
            // The notes once the skip may have come (the shift holds half a second first).
            double worst = 0;
            std::string each;
            int settled = 0;
            for (size_t k = i + 1; k < to; ++k) {
                const double a = after[k - i - 1];
                each += (each.empty() ? "" : ", ") + std::to_string(int(std::lround(a * 10))) + "/10";
                if (on[k] - r.stallNs[s] < (long long)(kSkipSettledMs * 1e6))
                    continue;
                worst = std::max(worst, std::fabs(a));
                ++settled;
            }
            largest = std::max(largest, worst);
            ++figures.stops;
            figures.onBeat += settled > 0 && worst <= kOnBeatMs;
            std::fprintf(stderr, "#   stop %zu (%.0f ms, %.0f ms after the note before it): the notes across it %s ms "
                         "apart (written %.0f); the %zu notes after it %+.1f ms off the pass's beat (the grid of its %zu "
                         "notes before the first stop; median)\n",
                         s + 1, kStopsMs[s], ms(r.stallNs[s] - on[i]), spacing.c_str(), kWrittenMs, after.size(),
                         median(after), beatNotes);
            std::fprintf(stderr, "#     each (tenths of a ms): %s; the largest |offset| from %.0f ms after the stop: %.1f ms\n",
                         each.c_str(), kSkipSettledMs, worst);
            // What the program's log said of it (with its debug lines on), up to the next stop.
            const long long nextNs = s + 1 < r.stallNs.size() ? r.stallNs[s + 1] : r.stallNs[s] + 10000000000LL;
            for (const LoggedLine &l : loggedLines(plan.log, {"a stall", "behind its time line", "after due"},
                                                   r.stallNs[s], nextNs))
                std::fprintf(stderr, "#     the program's log, %+.1f ms from the stop: %s\n", ms(l.atNs - r.stallNs[s]),
                             l.text.c_str());
        }
    }
    for (pid_t pid : busy)
        stop(pid);
    if (!figures.ran)
        return figures;
    figures.afterMaxAbsMs = largest;
    figures.shiftMaxMs = shifts.empty() ? NAN : *std::max_element(shifts.begin(), shifts.end());
    figures.afterShiftMs = median(offsets);
    return figures;
}

void stallKeys(Summary &s, const std::string &p, const StallFigures &f)
{
    s.key(p + "stall_shift_ms_max", f.shiftMaxMs, 1);
    s.key(p + "stall_after_shift_ms", f.afterShiftMs, 1);
    s.key(p + "stall_after_max_abs_ms", f.afterMaxAbsMs, 1);
    s.text(p + "stall_after_within5", f.ran ? std::to_string(f.onBeat) + "/" + std::to_string(f.stops) : "nan");
}

} // namespace desktop
