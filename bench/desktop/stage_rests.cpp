// The output standing still in rests, on each server after the output's times:
//   rests_stood, and the same with pw_
//                              the program, started afresh (its output's debug lines on,
//                              QT_LOGGING_RULES=velkora.sound.output.debug=true) on the rests score
//                              (six single eighth notes with seven eighth rests after each, 1,920 ms
//                              apart), play clicked, the sink's monitor recorded: the notes heard
//                              (as for the lit keys), and for each rest between two of them whether
//                              the log's moves (their times on the program's steady clock, the
//                              bench's CLOCK_MONOTONIC) had the output stand still there ("->
//                              standing"): the rests it stood still in / the rests (5 when every
//                              note was heard). The '#' lines tell, per rest, when it stood still
//                              and went on again ("went on") against the notes.

#include "stage_rests.h"

#include "program_log.h"
#include "stage_lit.h"

#include <cstdio>
#include <cstdlib>

namespace desktop {

RestFigures restsOnServer(Desktop &d, const SoundServer &sound)
{
    RestFigures figures;
    LitPlan plan = restsPlan(d, sound, sound.pipewire ? "rests-pw" : "rests", 0);
    plan.seconds = kRestsNotes * 1.92 + 8;
    plan.env = withVariable(plan.env, "QT_LOGGING_RULES=velkora.sound.output.debug=true");
    const LitResult r = litAfterHeard(d.dpy, plan);
    const std::vector<long long> standing = loggedTimes(plan.log, "-> standing");
    const std::vector<long long> wentOn = loggedTimes(plan.log, "went on");
    // The score's notes (a note heard after them is not the score's).
    const std::vector<long long> notes(r.heardNs.begin(),
                                       r.heardNs.begin() + long(std::min<size_t>(r.heardNs.size(), kRestsNotes)));
    std::fprintf(stderr, "# the rests score on %s: %zu notes heard (%zu of the score), %zu keys lit; the log said \"-> standing\" %zu "
                 "times, \"went on\" %zu times\n", sound.name.c_str(), r.heardNs.size(), notes.size(), r.litNs.size(), standing.size(),
                 wentOn.size());
    if (notes.size() < 2) {
        d.status = 1;
        return figures;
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
    return figures;
}

void restKeys(Summary &s, const std::string &p, const RestFigures &f)
{
    s.text(p + "rests_stood", f.ran ? std::to_string(f.stood) + "/" + std::to_string(f.rests) : "nan");
}

} // namespace desktop
