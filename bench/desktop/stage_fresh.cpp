// A sound server that comes during a pass, on its own after the instrument changes:
//   fresh_lit, fresh_heard, fresh_first_after_server_ms, fresh_first_after_sink_ms,
//   fresh_grid_offset_ms, fresh_grid_offset_max_abs_ms
//                              the program started with no sound server to be had (XDG_RUNTIME_DIR
//                              an empty folder, PULSE_SERVER naming the socket a server there
//                              will make, ALSA_CONFIG_PATH an empty file), its output's debug lines
//                              on, on the score of twelve single eighth notes (960 ms apart); play
//                              clicked (XTest) 2 s after its window showed, and kFreshServerAfterS
//                              after the click a fresh PulseAudio started in that folder (its two
//                              null sinks, as the bench starts its own), whose bench sink's monitor
//                              is recorded as soon as it is up. The window's piano is read every
//                              3 ms for the score's length and kListenAfterMs more (a key newly lit:
//                              as for the lit keys). The keys lit before the server's start make
//                              the pass's grid (their mean place on a 960 ms grid, from the
//                              click). The notes heard are the recording's onsets on its sample
//                              clock (as for the lit keys); each is the score's note by its place
//                              from the end (the pass's last note heard last), checked by its pitch
//                              (the loudest of C4's, E4's and G4's tones in the 150 ms from 20 ms
//                              after its onset); where one disagrees, each is instead the note of
//                              its pitch whose place on the grid is nearest. fresh_lit: keys lit /
//                              notes; fresh_heard: notes heard / notes; fresh_first_after_server_ms:
//                              the server's start (its spawn) to the first note heard;
//                              fresh_first_after_sink_ms: the sink's first sound (the recording's
//                              first frame on its sample clock; a fresh null sink plays nothing
//                              for its first 2 s, its first block, the bench's own recorder no
//                              more than the program) to the first note heard;
//                              fresh_grid_offset_ms and fresh_grid_offset_max_abs_ms: the median and
//                              the largest |offset| of the notes heard from their places on the
//                              grid (positive: heard later). The '#' lines give each note heard
//                              with the key lit nearest it, and what the program's log said of its
//                              output from the server's start on. All of it
//                              beside VELKORA_BENCH_LOAD busy loops.

#include "stage_fresh.h"

#include "program_log.h"
#include "recording.h"
#include "stage_lit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

namespace desktop {

namespace {

constexpr double kNoteMs = 960, kFreshServerAfterS = 5, kListenAfterMs = 3000;
// The score's pitches in turn (writeLitScore) and their fundamentals.
constexpr int kPitches = 3;
constexpr double kPitchHz[kPitches] = {261.63, 329.63, 392.00};
const char *const kPitchNames[kPitches] = {"C4", "E4", "G4"};
constexpr double kPitchWindowMs = 150, kPitchFromMs = 20;

} // namespace

FreshFigures freshServer(Desktop &d)
{
    FreshFigures figures;
    const BusyLoops busy(d, "a server that comes during a pass");
    figures.notes = kStalledNotes;
    const std::string run = d.root + "/fresh-run", alsa = d.root + "/fresh-alsa.conf";
    mkdir(run.c_str(), 0700);
    std::ofstream(alsa).flush();
    const std::string socket = run + "/pulse/native", server = "unix:" + socket;
    const std::vector<std::string> serverEnv = withVariable(d.env, "XDG_RUNTIME_DIR=" + run);
    std::vector<std::string> env = withSoundDebug(d.velkoraEnv);
    for (const std::string &pair : {"XDG_RUNTIME_DIR=" + run, "PULSE_SERVER=" + server, "ALSA_CONFIG_PATH=" + alsa,
                                    "PIPEWIRE_RUNTIME_DIR=" + run})
        env = withVariable(env, pair);
    std::fprintf(stderr, "# a server that comes during a pass: the program's runtime folder is empty, PULSE_SERVER "
                 "names the socket a PulseAudio started %.0f s after the click makes there, ALSA_CONFIG_PATH an "
                 "empty file\n", kFreshServerAfterS);
    const std::string log = d.logs + "/velkora-fresh.log";
    std::remove(d.soundJson.c_str());
    XSync(d.dpy, True);
    const pid_t pid = spawn({d.program, d.stalledScore}, env, log);
    const Shown shown = pid > 0 ? waitMapped(d.dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# the program's window did not show with no sound server\n");
        stop(pid);
        d.status = 1;
        return figures;
    }
    giveKeyboard(d.dpy, shown.window);
    sleepMs(2000);   // the panels are revealed 1.5 s after the window opens
    WindowReader reader(d.dpy);
    Pixels unlit, read;
    if (!reader.read(shown.window, shown.width, shown.height, unlit)) {
        std::fprintf(stderr, "# the window could not be read (a server that comes during a pass)\n");
        stop(pid);
        d.status = 1;
        return figures;
    }
    const long long playNs = clickAt(d.dpy, shown.window, kPlayX, kPlayY);

    // The server, started at its time by a thread of its own while the window is read; the
    // monitor recorded as soon as its socket is there and its sink made the default.
    Recorder recorder;
    AudioFormat audio{};
    pid_t pulse = -1;
    long long serverNs = 0, socketNs = 0, recorderNs = 0;
    bool recording = false;
    std::thread starter([&] {
        sleepUntilNs(playNs + static_cast<long long>(kFreshServerAfterS * 1e9));
        serverNs = nowNs();
        pulse = startPulseAudio(serverEnv, d.logs, "pulseaudio-fresh.log");
        for (const double until = nowMs() + 10000; pulse > 0 && nowMs() < until && !exists(socket);)
            sleepMs(2);
        if (!exists(socket))
            return;
        socketNs = nowNs();
        recording = setDefaultSink(server, kSinks[0]) && sourceFormat(server, "bench.monitor", audio)
            && recorder.start(server, "bench.monitor", audio, kStalledNotes * kNoteMs / 1000 + 30, kChunkUs);
        recorderNs = nowNs();
    });

    std::vector<long long> litNs;
    bool wasLit = false;
    const long long untilNs = playNs + static_cast<long long>((kStalledNotes * kNoteMs + kListenAfterMs) * 1e6);
    while (nowNs() < untilNs) {
        const double sent = nowMs();
        const long long sentNs = nowNs();
        if (reader.read(shown.window, shown.width, shown.height, read)) {
            const bool lit = pixelsIn(read, unlit, kPianoLeft, kPianoTop, kPianoWidth, kPianoHeight) > kLitPixels;
            if (lit && !wasLit)
                litNs.push_back(sentNs);
            wasLit = lit;
        }
        if (nowMs() < sent + kReadEveryMs)
            sleepMs(sent + kReadEveryMs - nowMs());
    }
    starter.join();
    Recording rec = recording ? recorder.stop() : Recording{};
    const bool died = !alive(pid);
    stop(pid);
    if (pulse > 0)
        stop(pulse);
    if (died || !recording) {
        std::fprintf(stderr, "# %s (a server that comes during a pass)\n",
                     died ? "the program ended by itself" : "the fresh server's monitor could not be recorded");
        d.status = 1;
        return figures;
    }
    figures.ran = true;
    figures.lit = int(litNs.size());
    const auto ms = [](long long ns) { return double(ns) / 1e6; };

    // The notes heard, each named by its pitch.
    std::vector<long long> heardNs;
    std::vector<int> named;
    for (size_t f : noteOnsetFrames(rec)) {
        heardNs.push_back(rec.timeOf(f));
        const size_t from = std::min(rec.frames(), f + size_t(kPitchFromMs / 1000 * rec.rate));
        int best = 0;
        double loudest = -1;
        for (int p = 0; p < kPitches; ++p) {
            const double v = toneAt(rec, from, kPitchHz[p], kPitchWindowMs);
            if (v > loudest) {
                loudest = v;
                best = p;
            }
        }
        named.push_back(best);
    }
    if (int(heardNs.size()) > figures.notes) {
        std::fprintf(stderr, "# %zu onsets heard, more than the score's %d notes: the first %d are taken\n",
                     heardNs.size(), figures.notes, figures.notes);
        heardNs.resize(size_t(figures.notes));
        named.resize(size_t(figures.notes));
    }
    const int heard = figures.heard = int(heardNs.size());
    const long long firstFrameNs = rec.anchored() ? rec.timeOf(0) : serverNs;
    if (heard > 0) {
        figures.firstAfterServerMs = ms(heardNs.front() - serverNs);
        figures.firstAfterSinkMs = ms(heardNs.front() - firstFrameNs);
    }

    // The grid of the keys lit before the server's start: key k is the score's note k.
    std::vector<double> placed;
    for (size_t k = 0; k < litNs.size() && litNs[k] < serverNs; ++k)
        placed.push_back(ms(litNs[k] - playNs) - double(k) * kNoteMs);
    double gridMs = NAN;   // the first note's place, from the click
    if (!placed.empty()) {
        gridMs = 0;
        for (double p : placed)
            gridMs += p;
        gridMs /= double(placed.size());
    }
    const auto gridNs = [&](int k) { return playNs + static_cast<long long>((gridMs + k * kNoteMs) * 1e6); };
    // Each note heard as the score's note: by its place from the end, else by its pitch nearest
    // on the grid.
    std::vector<int> noteOf(static_cast<size_t>(heard));
    bool byPlace = true;
    for (int j = 0; j < heard; ++j) {
        noteOf[size_t(j)] = figures.notes - heard + j;
        byPlace = byPlace && named[size_t(j)] == noteOf[size_t(j)] % kPitches;
    }
    if (!byPlace && !std::isnan(gridMs)) {
        for (int j = 0; j < heard; ++j) {
            int best = -1;
            for (int k = named[size_t(j)]; k < figures.notes; k += kPitches)
                if (best < 0 || std::llabs(heardNs[size_t(j)] - gridNs(k)) < std::llabs(heardNs[size_t(j)] - gridNs(best)))
                    best = k;
            noteOf[size_t(j)] = best;
        }
    }
    std::vector<double> offsets;
    if (!std::isnan(gridMs))
        for (int j = 0; j < heard; ++j)
            offsets.push_back(ms(heardNs[size_t(j)] - gridNs(noteOf[size_t(j)])));
    figures.gridOffsetMs = median(offsets);
    figures.gridOffsetMaxAbsMs = largestAbs(offsets);

    std::fprintf(stderr, "# the fresh server was started %.3f s after play was clicked, its socket there %.0f ms "
                 "later, its monitor's recorder connected %.0f ms after its start and its first chunk came %.0f ms "
                 "after its start, its first frame played %.0f ms after its start by the sample clock\n",
                 ms(serverNs - playNs) / 1000, ms(socketNs - serverNs), ms(recorderNs - serverNs),
                 rec.receivedNs.empty() ? NAN : ms(rec.receivedNs.front() - serverNs), ms(firstFrameNs - serverNs));
    describeRecording("the fresh server's sink", rec, audio);
    std::fprintf(stderr, "# %d keys lit in turn of %d notes (%zu before the server's start: the grid's first note "
                 "%.1f ms after the click); %d notes heard, %s\n",
                 figures.lit, figures.notes, placed.size(), gridMs, heard,
                 byPlace ? "each the score's note by its place from the end, its pitch as written"
                         : "named by pitch and the grid (a pitch heard was not the one written at its place from the end)");
    for (int j = 0; j < heard; ++j) {
        double nearestKey = NAN;
        for (long long t : litNs) {
            const double lag = ms(t - heardNs[size_t(j)]);
            if (std::fabs(lag) <= 500 && (std::isnan(nearestKey) || std::fabs(lag) < std::fabs(nearestKey)))
                nearestKey = lag;
        }
        const int k = noteOf[size_t(j)];
        std::fprintf(stderr, "#   note %d (%s, heard as %s) heard %.3f s after the click, %.1f ms after the server's "
                     "start: %+.1f ms off the grid; a key lit %+.1f ms after it\n",
                     k + 1, kPitchNames[k % kPitches], kPitchNames[named[size_t(j)]], ms(heardNs[size_t(j)] - playNs) / 1000,
                     ms(heardNs[size_t(j)] - serverNs), offsets.empty() ? NAN : offsets[size_t(j)], nearestKey);
    }
    // What the program said of its output from the server's start on.
    const long long logUntil = heardNs.empty() ? untilNs : heardNs.front() + 1000000000LL;
    const auto said = loggedLines(log, {"output ", " -> ", "takes over", "renders the pass", "heard again", "let go"},
                                  serverNs, logUntil);
    for (size_t i = 0; i < said.size() && i < 24; ++i)
        std::fprintf(stderr, "#   the program's log, %.3f s after the server's start: %s\n",
                     ms(said[i].atNs - serverNs) / 1000, said[i].text.c_str());
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("Velkora: ") != std::string::npos)
            std::fprintf(stderr, "#   the program said: %s\n", line.c_str());
    return figures;
}

void freshKeys(Summary &s, const FreshFigures &f)
{
    const auto of = [&](int n) { return f.ran ? std::to_string(n) + "/" + std::to_string(f.notes) : std::string("nan"); };
    s.text("fresh_lit", of(std::min(f.lit, f.notes)));
    s.text("fresh_heard", of(f.heard));
    s.key("fresh_first_after_server_ms", f.firstAfterServerMs, 0);
    s.key("fresh_first_after_sink_ms", f.firstAfterSinkMs, 0);
    s.key("fresh_grid_offset_ms", f.gridOffsetMs, 1);
    s.key("fresh_grid_offset_max_abs_ms", f.gridOffsetMaxAbsMs, 1);
}

} // namespace desktop
