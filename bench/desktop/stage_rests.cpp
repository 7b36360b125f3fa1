// The output standing still in rests, on each server after the output's times:
//   rests_stood, rests_grid_max_abs_ms, rests_grid_last_ms, and the same with pw_
//                              the program, started afresh (its output's and stream's debug lines
//                              on, velkora.sound.output.debug and velkora.sound.stream.debug) on the
//                              rests score
//                              (six single eighth notes with seven eighth rests after each, 1,920 ms
//                              apart), play clicked, the sink's monitor recorded: the notes heard
//                              (as for the lit keys), and for each rest between two of them whether
//                              the log's moves (their times on the program's steady clock, the
//                              bench's CLOCK_MONOTONIC) had the output stand still there ("->
//                              standing"). Three such passes, each a session of its own, beside
//                              VELKORA_BENCH_LOAD busy loops: the rests it stood still in / the
//                              rests (15 when every note was heard); each note's offset from its
//                              pass's grid (the pass's first note heard, then 1,920 ms apart on
//                              the sample clock, each note in the place nearest its time; positive:
//                              later), the largest |offset| over the
//                              passes and the median offset of the passes' last notes. The '#'
//                              lines tell, per rest, when it stood still and went on again ("went
//                              on") against the notes, and each pass's offsets.

#include "stage_rests.h"

#include "program_log.h"
#include "stage_lit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace desktop {

namespace {
constexpr int kRestPasses = 3;
constexpr double kRestsWrittenMs = 1920;
}

RestFigures restsOnServer(Desktop &d, const SoundServer &sound)
{
    RestFigures figures;
    std::vector<pid_t> busy;
    for (int i = 0; i < d.load; ++i)
        busy.push_back(spawn({"sh", "-c", "while :; do :; done"}, d.env, d.logs + "/busy.log"));
    if (d.load > 0)
        std::fprintf(stderr, "# %d busy loops run beside the rests score on %s\n", d.load, sound.name.c_str());
    std::vector<double> lastOffsets;
    double largest = 0;
    for (int pass = 1; pass <= kRestPasses; ++pass) {
        LitPlan plan = restsPlan(d, sound, (sound.pipewire ? "rests-pw-" : "rests-") + std::to_string(pass), 0);
        plan.seconds = kRestsNotes * kRestsWrittenMs / 1000 + 8;
        plan.env = withVariable(plan.env, "QT_LOGGING_RULES=velkora.sound.output.debug=true;velkora.sound.stream.debug=true");
        const LitResult r = litAfterHeard(d.dpy, plan);
        const std::vector<long long> standing = loggedTimes(plan.log, "-> standing");
        const std::vector<long long> wentOn = loggedTimes(plan.log, "went on");
        // The score's notes (a note heard after them is not the score's).
        const std::vector<long long> notes(r.heardNs.begin(),
                                           r.heardNs.begin() + long(std::min<size_t>(r.heardNs.size(), kRestsNotes)));
        std::fprintf(stderr, "# the rests score on %s, pass %d: %zu notes heard (%zu of the score), %zu keys lit; the "
                     "log said \"-> standing\" %zu times, \"went on\" %zu times\n", sound.name.c_str(), pass,
                     r.heardNs.size(), notes.size(), r.litNs.size(), standing.size(), wentOn.size());
        if (notes.size() < 2) {
            d.status = 1;
            continue;
        }
        figures.ran = true;
        const auto within = [](const std::vector<long long> &times, long long from, long long to) {
            for (long long t : times)
                if (t > from && t < to)
                    return t;
            return -1LL;
        };
        for (size_t k = 0; k + 1 < notes.size(); ++k) {
            const long long stood = within(standing, notes[k], notes[k + 1]);
            const long long went = within(wentOn, stood > 0 ? stood : notes[k], notes[k + 1]);
            ++figures.rests;
            figures.stood += stood > 0;
            if (stood > 0)
                std::fprintf(stderr, "#   rest %zu: stood still %.0f ms after note %zu was heard, went on %.0f ms before "
                             "note %zu\n", k + 1, double(stood - notes[k]) / 1e6, k + 1,
                             went > 0 ? double(notes[k + 1] - went) / 1e6 : NAN, k + 2);
            else
                std::fprintf(stderr, "#   rest %zu: the output did not stand still between notes %zu and %zu (%.0f ms "
                             "apart)\n", k + 1, k + 1, k + 2, double(notes[k + 1] - notes[k]) / 1e6);
        }
        // Each note against the pass's grid: its first note, then the written spacing.
        std::string offsets;
        double offset = 0;
        for (size_t k = 0; k < notes.size(); ++k) {
            // Its place on the grid by its time (a note not heard leaves its place empty).
            const double fromFirstMs = double(notes[k] - notes[0]) / 1e6;
            offset = fromFirstMs - std::round(fromFirstMs / kRestsWrittenMs) * kRestsWrittenMs;
            largest = std::max(largest, std::fabs(offset));
            char text[32];
            std::snprintf(text, sizeof text, "%s%+.1f", k ? ", " : "", offset);
            offsets += text;
        }
        if (std::lround(double(notes.back() - notes[0]) / 1e6 / kRestsWrittenMs) == kRestsNotes - 1)
            lastOffsets.push_back(offset);
        std::fprintf(stderr, "#   pass %d: the notes off its grid (ms): %s\n", pass, offsets.c_str());
    }
    for (pid_t pid : busy)
        stop(pid);
    if (figures.ran) {
        figures.gridMaxAbsMs = largest;
        figures.gridLastMs = median(lastOffsets);
    }
    return figures;
}

void restKeys(Summary &s, const std::string &p, const RestFigures &f)
{
    s.text(p + "rests_stood", f.ran ? std::to_string(f.stood) + "/" + std::to_string(f.rests) : "nan");
    s.key(p + "rests_grid_max_abs_ms", f.gridMaxAbsMs, 1);
    s.key(p + "rests_grid_last_ms", f.gridLastMs, 1);
}

} // namespace desktop
