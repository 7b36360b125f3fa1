// Sinks slow by nature, on their own after the pipe sink that never plays:
//   slowsink_<K>_ms, slowsink_<K>_missing_pct, slowsink_<K>_keys, slowsink_<K>_key_ms,
//   slowsink_<K>_key_max_ms, slowsink_<K>_heard, slowsink_<K>_lit,
//   slowsink_<K>_lit_after_heard_max_abs_ms, slowsink_<K>_beat_max_ms, slowsink_<K>_notice,
//   slowsink_<K>_dead
//                              for each FIFO size K (KiB: 4, 8, 64, 128, 1024), a PulseAudio of its own
//                              whose only sink is module-pipe-sink (32-bit float stereo at 48 kHz)
//                              writing to a FIFO the bench makes first, sizes (F_SETPIPE_SZ) and
//                              reads at the clock's pace (every 5 ms, what the clock says is due
//                              since the first read): the sink keeps the FIFO full, so that what it
//                              writes is read, "heard", the FIFO's length later, and its server
//                              tells that delay in every timing word (a Bluetooth headset plays 150
//                              to 300 ms behind, a network sink seconds). slowsink_<K>_ms: that
//                              delay, the FIFO's size over the pace. slowsink_<K>_missing_pct: of the
//                              time read from the click to the last note, the share the FIFO
//                              did not hold when the clock asked (read as silence: the sink itself
//                              fell behind; PulseAudio's pipe sink does not keep a FIFO of a page
//                              full, even for pacat). The program (its output's debug lines on,
//                              ALSA_CONFIG_PATH an empty file) opens the
//                              twelve-note score (960 ms apart); 2 s after its window showed, C4
//                              (the computer keyboard's B) is pressed four times with XTest, each
//                              held 0.3 s, 1.5 s and the delay apart (the first opens the stream, the
//                              others find it playing or standing). A key is heard at the first onset of
//                              what was read (as for the lit keys) from its press to the delay and
//                              1 s after it: keys heard / presses, the median and largest time from
//                              a press to its onset. Then play is clicked and the window read every
//                              3 ms for the score, the delay and 3 s more: the notes heard (onsets
//                              from the click on) / the notes, the keys newly lit in turn, the
//                              largest |a key lit less the note heard nearest it|, the largest
//                              |spacing of two onsets less 960 ms|, whether the notice 音を出せません
//                              showed (as for the pipe sink), and how many times the log said the
//                              output was found dead ("dead:"). The '#' lines give every key and
//                              note. All of it beside VELKORA_BENCH_LOAD busy loops.

#include "stage_slowsinks.h"

#include "program_log.h"
#include "recording.h"
#include "stage_lit.h"
#include "stage_pipesink.h"

#include "../../tests/support/paced_fifo.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace desktop {

namespace {

constexpr int kRate = 48000, kChannels = 2, kFrameBytes = kChannels * 4;
constexpr size_t kChunkFrames = 240;   // 5 ms
constexpr double kNoteMs = 960, kKeyApartS = 1.5, kKeyHeldS = 0.3, kAfterPassS = 3;
// A key is heard before the next is pressed: they are kKeyApartS and the sink's delay apart.
constexpr int kKeys = 4;

// Reads the FIFO at the clock's pace on a thread of its own: frame i is read (heard) at
// startNs + i / rate, whatever the writer does; what the FIFO does not hold then is silence.
class PacedReader {
public:
    bool open(const std::string &fifo, int bytes)
    {
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        size_ = fcntl(fd_, F_SETPIPE_SZ, bytes);
        return size_ > 0;
    }
    int size() const { return size_; }
    // While counted (the pass, from its click to its last note: the sink writes only while a
    // stream plays, and the keys' stream stands still between them), the chunks the FIFO did not hold
    // whole: each a gap of silence in what was heard, the sink behind the clock.
    void count(bool on) { counting_ = on; }
    int countedChunks() const { return countedChunks_; }
    int shortChunks() const { return shortChunks_; }
    double missingMs() const { return double(missingFrames_) * 1000.0 / kRate; }
    void start()
    {
        rec_.rate = kRate;
        rec_.channels = kChannels;
        rec_.chunkFrames = kChunkFrames;
        thread_ = std::thread([this] { run(); });
    }
    Recording stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        std::lock_guard lock(mutex_);
        return rec_;
    }
    Recording now()
    {
        std::lock_guard lock(mutex_);
        return rec_;
    }
    ~PacedReader() { stop(); }

private:
    void run()
    {
        const long long startNs = nowNs();
        paced_fifo::read(fd_, kRate, kChunkFrames, startNs, stop_,
                         [&](const std::vector<float> &chunk, size_t got, long long atNs) {
                             if (counting_) {
                                 ++countedChunks_;
                                 if (got < chunk.size() * sizeof(float)) {
                                     ++shortChunks_;
                                     missingFrames_ += (chunk.size() * sizeof(float) - got) / kFrameBytes;
                                 }
                             }
                             std::lock_guard lock(mutex_);
                             rec_.samples.insert(rec_.samples.end(), chunk.begin(), chunk.end());
                             rec_.receivedNs.push_back(atNs);
                             rec_.zeroNs.push_back(double(startNs));
                         });
    }

    int fd_ = -1;
    int size_ = 0;
    std::atomic<bool> counting_{false};
    std::atomic<int> countedChunks_{0};
    std::atomic<int> shortChunks_{0};
    std::atomic<long long> missingFrames_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    Recording rec_;
};

std::vector<long long> onsetsBetween(const Recording &rec, long long fromNs, long long toNs)
{
    std::vector<long long> found;
    for (size_t f : noteOnsetFrames(rec)) {
        const long long at = rec.timeOf(f);
        if (at >= fromNs && at <= toNs)
            found.push_back(at);
    }
    return found;
}

SlowSinkFigures slowSink(Desktop &d, int kib)
{
    SlowSinkFigures figures;
    figures.fifoKiB = kib;
    figures.notes = kStalledNotes;
    const std::string name = "slowsink-" + std::to_string(kib);
    const std::string run = d.root + "/" + name + "-run", fifo = d.root + "/" + name + ".fifo",
                      alsa = d.root + "/" + name + "-alsa.conf";
    mkdir(run.c_str(), 0700);
    std::ofstream(alsa).flush();
    ::unlink(fifo.c_str());
    PacedReader reader;
    if (mkfifo(fifo.c_str(), 0600) != 0 || !reader.open(fifo, kib * 1024)) {
        std::fprintf(stderr, "# slow sink %d KiB: the FIFO could not be made or sized\n", kib);
        d.status = 1;
        return figures;
    }
    figures.sinkMs = double(reader.size()) / kFrameBytes / kRate * 1000;
    const std::string socket = run + "/pulse/native", server = "unix:" + socket;
    const std::vector<std::string> serverEnv = withVariable(d.env, "XDG_RUNTIME_DIR=" + run);
    const pid_t pulse = startPipeSinkServer(serverEnv, fifo, d.logs + "/pulseaudio-" + name + ".log");
    reader.start();
    if (pulse <= 0 || !waitFor(socket, 10000) || !alive(pulse)) {
        std::fprintf(stderr, "# slow sink %d KiB: its PulseAudio did not come up\n", kib);
        if (pulse > 0)
            stop(pulse);
        d.status = 1;
        return figures;
    }
    std::vector<std::string> env = withSoundDebug(d.velkoraEnv);
    for (const std::string &pair : {"PULSE_SERVER=" + server, "ALSA_CONFIG_PATH=" + alsa})
        env = withVariable(env, pair);
    const std::string log = d.logs + "/velkora-" + name + ".log";
    std::remove(d.soundJson.c_str());
    XSync(d.dpy, True);
    const pid_t pid = spawn({d.program, d.stalledScore}, env, log);
    const Shown shown = pid > 0 ? waitMapped(d.dpy, pid, 15000) : Shown{};
    if (!shown.window) {
        std::fprintf(stderr, "# slow sink %d KiB: the program's window did not show\n", kib);
        stop(pid);
        stop(pulse);
        d.status = 1;
        return figures;
    }
    giveKeyboard(d.dpy, shown.window);
    sleepMs(2000);
    const auto ms = [](long long ns) { return double(ns) / 1e6; };
    // The keys.
    std::vector<long long> presses;
    for (int k = 0; k < kKeys; ++k) {
        const long long pressNs = sendKey(d.dpy, XK_b, true);
        presses.push_back(pressNs);
        sleepMs(kKeyHeldS * 1000);
        sendKey(d.dpy, XK_b, false);
        sleepUntilNs(pressNs + static_cast<long long>((kKeyApartS * 1000 + figures.sinkMs) * 1e6));
    }
    sleepMs(figures.sinkMs + 1000);
    {
        const Recording rec = reader.now();
        for (size_t k = 0; k < presses.size(); ++k) {
            const long long until = k + 1 < presses.size() ? presses[k + 1] : nowNs();
            const std::vector<long long> on = onsetsBetween(rec, presses[k], std::min(until, presses[k] + static_cast<long long>((figures.sinkMs + 1000) * 1e6)));
            ++figures.keys;
            if (!on.empty())
                figures.keyAfterPressMs.push_back(ms(on[0] - presses[k]));
            std::fprintf(stderr, "# slow sink %d KiB (%.1f ms): key %zu %s\n", kib, figures.sinkMs, k + 1,
                         on.empty() ? "NOT heard" : ("heard " + std::to_string(ms(on[0] - presses[k])) + " ms after its press").c_str());
        }
    }
    // The pass.
    WindowReader window(d.dpy);
    Pixels unlit, read;
    if (!window.read(shown.window, shown.width, shown.height, unlit)) {
        std::fprintf(stderr, "# slow sink %d KiB: the window could not be read\n", kib);
        stop(pid);
        stop(pulse);
        d.status = 1;
        return figures;
    }
    reader.count(true);
    const long long playNs = clickAt(d.dpy, shown.window, kPlayX, kPlayY);
    const long long untilNs = playNs + static_cast<long long>((kStalledNotes * kNoteMs + figures.sinkMs + kAfterPassS * 1000) * 1e6);
    std::vector<long long> litNs;
    bool wasLit = false;
    // (The pass's stream plays through to its last note; standing still after it, the sink writes
    // nothing.)
    const long long lastNoteNs = playNs + static_cast<long long>(((kStalledNotes - 1) * kNoteMs + figures.sinkMs) * 1e6);
    while (nowNs() < untilNs) {
        const long long sentNs = nowNs();
        if (sentNs >= lastNoteNs)
            reader.count(false);
        if (window.read(shown.window, shown.width, shown.height, read)) {
            const bool lit = pixelsIn(read, unlit, kPianoLeft, kPianoTop, kPianoWidth, kPianoHeight) > kLitPixels;
            if (lit && !wasLit)
                litNs.push_back(sentNs);
            wasLit = lit;
            figures.notice = figures.notice || noticePixels(read, unlit) > kNoticeShown;
        }
        sleepUntilNs(sentNs + static_cast<long long>(kReadEveryMs * 1e6));
    }
    reader.count(false);
    const bool died = !alive(pid);
    stop(pid);
    stop(pulse);
    const Recording rec = reader.stop();
    ::unlink(fifo.c_str());
    const double countedMs = double(reader.countedChunks()) * kChunkFrames * 1000 / kRate;
    figures.missingPct = countedMs > 0 ? reader.missingMs() / countedMs * 100 : NAN;
    std::fprintf(stderr, "# slow sink %d KiB: from the click to the last note, %d of %d chunks short of whole, %.1f ms of %.1f s\n",
                 kib, reader.shortChunks(), reader.countedChunks(), reader.missingMs(), countedMs / 1000);
    figures.ran = !died;
    if (died) {
        std::fprintf(stderr, "# slow sink %d KiB: the program ended by itself\n", kib);
        d.status = 1;
    }
    const std::vector<long long> heard = onsetsBetween(rec, playNs, untilNs);
    figures.heard = int(heard.size());
    figures.lit = int(litNs.size());
    for (size_t i = 1; i < heard.size(); ++i) {
        const double off = std::fabs(ms(heard[i] - heard[i - 1]) - kNoteMs);
        figures.beatMaxMs = std::isnan(figures.beatMaxMs) ? off : std::max(figures.beatMaxMs, off);
    }
    for (size_t i = 0; i < litNs.size(); ++i) {
        double nearest = NAN;
        for (long long h : heard)
            if (std::isnan(nearest) || std::fabs(ms(litNs[i] - h)) < std::fabs(nearest))
                nearest = ms(litNs[i] - h);
        figures.litAfterHeardMs.push_back(nearest);
        std::fprintf(stderr, "# slow sink %d KiB: key %zu lit %.1f ms after the click, %+.1f ms after the note heard nearest\n",
                     kib, i + 1, ms(litNs[i] - playNs), nearest);
    }
    for (size_t i = 0; i < heard.size(); ++i)
        std::fprintf(stderr, "# slow sink %d KiB: note %zu heard %.1f ms after the click\n", kib, i + 1, ms(heard[i] - playNs));
    figures.dead = int(loggedLines(log, {"dead: "}, 0, nowNs() + 1000000000LL).size());
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("Velkora: ") != std::string::npos)
            std::fprintf(stderr, "#   the program said: %s\n", line.c_str());
    return figures;
}

} // namespace

std::vector<SlowSinkFigures> slowSinks(Desktop &d, const std::vector<int> &fifoKiB)
{
    const BusyLoops busy(d, "the slow sinks");
    std::vector<SlowSinkFigures> all;
    for (int kib : fifoKiB)
        all.push_back(slowSink(d, kib));
    return all;
}

void slowSinkKeys(Summary &s, const std::vector<SlowSinkFigures> &all)
{
    for (const SlowSinkFigures &f : all) {
        const std::string p = "slowsink_" + std::to_string(f.fifoKiB) + "_";
        s.key(p + "ms", f.sinkMs, 1);
        s.key(p + "missing_pct", f.missingPct, 1);
        s.text(p + "keys", f.ran ? std::to_string(f.keyAfterPressMs.size()) + "/" + std::to_string(f.keys) : std::string("nan"));
        s.key(p + "key_ms", median(f.keyAfterPressMs), 1);
        s.key(p + "key_max_ms", f.keyAfterPressMs.empty() ? NAN : *std::max_element(f.keyAfterPressMs.begin(), f.keyAfterPressMs.end()), 1);
        s.text(p + "heard", f.ran ? std::to_string(f.heard) + "/" + std::to_string(f.notes) : std::string("nan"));
        s.text(p + "lit", f.ran ? std::to_string(f.lit) + "/" + std::to_string(f.notes) : std::string("nan"));
        double worst = NAN;
        for (double v : f.litAfterHeardMs)
            if (!std::isnan(v))
                worst = std::isnan(worst) ? std::fabs(v) : std::max(worst, std::fabs(v));
        s.key(p + "lit_after_heard_max_abs_ms", worst, 1);
        s.key(p + "beat_max_ms", f.beatMaxMs, 1);
        s.key(p + "notice", f.ran ? double(f.notice) : NAN, 0);
        s.key(p + "dead", f.ran ? double(f.dead) : NAN, 0);
    }
}

} // namespace desktop
