// What the rendering thread does at the moments that ask the most of it: the synthesizer renders
// on an output of the bench's own, paced as a sound card plays (periods of 128 frames at 48 kHz,
// one every 2.67 ms, each rendered when its time comes), and each period's rendering is timed
// (from the output's call to its return). Three stages, each with a fresh engine:
//
// - handover: a pass of twenty-note chords (one every 250 ms, each held 240 ms, on two channels)
//   is played while the output is away: it waits, then plays on with the stand-in; the output
//   comes back 4 s into the pass, a sink 500 ms deep, opens beside the stand-in and takes over
//   with twenty voices sounding: the pass's time skips its lead. The longest period of the
//   output that took over.
// - forget: twenty keys are held, then let go, and 30 ms later the output stops rendering (its
//   thread hangs) with their sound still ringing; the engine finds it dead and closes it; a key
//   then opens a new output, whose first period lets go of what sounded (every voice, and what
//   the effects hold) before the key starts. The longest period of the new output.
// - stalls: the chords' pass on a present output, whose thread stands still 60 ms six times,
//   1.5 s apart (the machine or the server stalls); each time the sound falls behind its time
//   line, and the engine skips as much. The output's debug lines are on (written to a file, as a
//   user's log would be), as they are when one looks into a stall. The longest period through
//   the stage, and how many skips the log tells.
//
//   build/bin/bench_render
//
// For each stage, the longest period from the output's call to its return, and the most work
// one period was (the rendering thread's own time in it: on a busy machine a period may wait to
// run, which is no work of the engine's). `#` lines give each stage's periods. Ends with one line
// (a period is 2.67 ms; half of it, the most a period may take, 1.33 ms):
//
//   bench_render period_ms=2.67 handover_period_ms=<ms> handover_longest_ms=<ms> handover_work_ms=<ms>
//     forget_longest_ms=<ms> forget_work_ms=<ms> stalls_longest_ms=<ms> stalls_work_ms=<ms>
//     stalls_skips=<n> skip_work_ms=<ms> over_half=<n> median_ms=<ms>
//
// handover_period_ms: the period that took over (the output's first with sound), call to return;
// skip_work_ms: the most work of the two periods after each skip was found (the debug line
// that tells it says when);
// over_half: the periods of all three stages whose work took more than half a period;
// BENCH_RENDER_LIST=1 lists them.

#include "platform/sound/fluid_sound_engine.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 128;
constexpr long long kPeriodNs = 1'000'000'000LL * kPeriod / kRate;
constexpr std::size_t kMostPeriods = 1 << 20;
constexpr int kVoices = 20;
constexpr double kChordEveryUs = 250'000.0;
constexpr double kChordHeldUs = 240'000.0;

long long threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double nowUs()
{
    return double(nowNs()) / 1000.0;
}

// What the outputs do, and how long each period took.
struct Server {
    std::atomic<bool> away{false};     // an output asked for now is not to be had
    std::atomic<bool> hang{false};     // the open output's thread stops rendering
    std::atomic<int> stallMs{0};       // the open output's thread stands still this long, once
    std::atomic<int> opened{0};
    std::atomic<int> leadMs{0};        // each period is heard this much after its time (a deep sink)
    std::vector<long long> tookNs = std::vector<long long>(kMostPeriods);
    std::vector<long long> cpuNs = std::vector<long long>(kMostPeriods);   // of it, the thread's own work
    std::vector<long long> startNs = std::vector<long long>(kMostPeriods);
    std::vector<int> output = std::vector<int>(kMostPeriods);   // which output rendered it
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> firstSound{0};   // the first period with sound in it, plus one
};

class PacedOutput : public FluidSynthEngine::AudioOutput {
public:
    PacedOutput(FluidSynthEngine::RenderPeriod render, FluidSynthEngine::FramesWritten written, Server &server, int id)
        : render_(std::move(render)), written_(std::move(written)), server_(server), id_(id)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedOutput() override
    {
        stop_ = true;
        thread_.join();
    }
    bool tellsWhenHeard() const override { return true; }

private:
    void run()
    {
        std::vector<float> left(kPeriod), right(kPeriod);
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (server_.hang) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (const int stall = server_.stallMs.exchange(0); stall > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stall));
                next = std::chrono::steady_clock::now();
            }
            const long long begin = nowNs();
            const long long beginCpu = threadCpuNs();
            render_(left.data(), right.data(), kPeriod);
            const long long took = nowNs() - begin;
            const long long cpu = threadCpuNs() - beginCpu;
            if (const std::size_t i = server_.count.load(std::memory_order_relaxed); i < kMostPeriods) {
                if (server_.firstSound == 0 && std::any_of(left.begin(), left.end(), [](float x) { return x != 0.0f; }))
                    server_.firstSound = i + 1;
                server_.tookNs[i] = took;
                server_.cpuNs[i] = cpu;
                server_.startNs[i] = begin;
                server_.output[i] = id_;
                server_.count.store(i + 1, std::memory_order_release);
            }
            next += std::chrono::nanoseconds(kPeriodNs);
            // Heard as the next period starts, as a card with one period ahead plays it.
            written_(double(std::chrono::duration_cast<std::chrono::nanoseconds>(next - std::chrono::steady_clock::now()).count()) / 1e3
                     + server_.leadMs * 1000.0);
            std::this_thread::sleep_until(next);
        }
    }

    FluidSynthEngine::RenderPeriod render_;
    FluidSynthEngine::FramesWritten written_;
    Server &server_;
    const int id_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::unique_ptr<FluidSynthEngine> makeEngine(Server &server)
{
    FluidSynthEngine::Options options;
    options.synchronous = true;
    options.sampleRate = kRate;
    options.idleCloseMs = 0;
    options.pauseAfterMs = 0;
    options.openOutput = [&server](const FluidSynthEngine::RenderPeriod &render,
                                   const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        if (server.away)
            return nullptr;
        return std::make_unique<PacedOutput>(render, written, server, ++server.opened);
    };
    auto engine = std::make_unique<FluidSynthEngine>(options);
    if (!engine->ready()) {
        std::fprintf(stderr, "# the synthesizer did not load\n");
        std::exit(1);
    }
    engine->setInstrument(0, 1);
    engine->setInstrument(1, 49);   // strings: they sound on through the chord
    return engine;
}

// The chords' pass, from `startUs` on for `seconds`, queued all at once.
void queueChords(FluidSynthEngine &engine, double startUs, int seconds)
{
    engine.anchor(nowUs());
    int tag = 0;
    for (double at = startUs; at < startUs + seconds * 1e6; at += kChordEveryUs) {
        for (int v = 0; v < kVoices; ++v)
            engine.queueNote(v % 2, 40 + 2 * v, 90, at, ++tag);
        for (int v = 0; v < kVoices; ++v)
            engine.queueNote(v % 2, 40 + 2 * v, 0, at + kChordHeldUs, ++tag);
    }
}

struct Longest {
    double ms = 0;      // the longest from call to return
    double cpuMs = 0;   // the most work (the thread's own time) in one period
    std::size_t mostWorkAt = 0;
    int overHalf = 0;   // periods whose work took more than half a period
    double skipWorkMs = 0;   // stalls: the most work of a period that skips
    double takeOverMs = 0;   // handover: the period that took over
    std::size_t periods = 0;
};

// The longest period rendered from period `from` on, by outputs numbered `fromOutput` or later.
Longest longestSince(const Server &server, std::size_t from, int fromOutput)
{
    Longest l;
    const std::size_t to = server.count.load(std::memory_order_acquire);
    for (std::size_t p = from; p < to; ++p) {
        if (server.output[p] < fromOutput)
            continue;
        l.ms = std::max(l.ms, double(server.tookNs[p]) / 1e6);
        if (server.cpuNs[p] > kPeriodNs / 2) {
            ++l.overHalf;
            if (std::getenv("BENCH_RENDER_LIST"))
                std::fprintf(stderr, "# period %zu: %.2f ms work\n", p, double(server.cpuNs[p]) / 1e6);
        }
        if (double(server.cpuNs[p]) / 1e6 > l.cpuMs) {
            l.cpuMs = double(server.cpuNs[p]) / 1e6;
            l.mostWorkAt = p;
        }
        ++l.periods;
    }
    return l;
}

double medianOf(const Server &server)
{
    const std::size_t n = server.count.load(std::memory_order_acquire);
    std::vector<long long> took(server.tookNs.begin(), server.tookNs.begin() + std::ptrdiff_t(n));
    if (took.empty())
        return 0;
    std::nth_element(took.begin(), took.begin() + std::ptrdiff_t(took.size() / 2), took.end());
    return double(took[took.size() / 2]) / 1e6;
}

Longest handOver(double *medianMs)
{
    Server server;
    server.away = true;
    server.leadMs = 500;
    auto engine = makeEngine(server);
    queueChords(*engine, nowUs() + 200'000.0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    server.away = false;
    // The keeper tries the output again beside the stand-in, and hands over once it plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    Longest l = longestSince(server, 0, 1);
    *medianMs = medianOf(server);
    // The output's first period with sound is the one that took over.
    if (const std::size_t first = server.firstSound.load(); first > 0)
        l.takeOverMs = double(server.tookNs[first - 1]) / 1e6;
    std::fprintf(stderr, "# handover: the most work at the output's period %zu, its first sound at %zu\n", l.mostWorkAt,
                 server.firstSound.load() - 1);
    for (std::size_t p = server.firstSound - 1; p < server.firstSound + 2; ++p)
        std::fprintf(stderr, "# handover: period %zu took %.2f ms, work %.2f ms\n", p, double(server.tookNs[p]) / 1e6,
                     double(server.cpuNs[p]) / 1e6);
    std::fprintf(stderr, "# handover: %d outputs opened, %zu periods rendered by them; longest %.2f ms, most work %.2f ms, %d over half a period\n",
                 server.opened.load(), l.periods, l.ms, l.cpuMs, l.overHalf);
    engine.reset();
    return l;
}

Longest forget()
{
    Server server;
    auto engine = makeEngine(server);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int v = 0; v < kVoices; ++v)
        engine->playNote(v % 2, 40 + 2 * v, 110);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int v = 0; v < kVoices; ++v)
        engine->playNote(v % 2, 40 + 2 * v, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.hang = true;
    const int lost = server.opened;
    // Found dead, and closed.
    for (int i = 0; i < 400 && engine->outputOpen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.hang = false;
    const std::size_t from = server.count.load(std::memory_order_acquire);
    engine->playNote(0, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    engine->playNote(0, 60, 0);
    const Longest l = longestSince(server, from, lost + 1);
    std::fprintf(stderr, "# forget: output %d lost, %d opened in all; %zu periods after; longest %.2f ms, most work %.2f ms, %d over half a period\n", lost,
                 server.opened.load(), l.periods, l.ms, l.cpuMs, l.overHalf);
    engine.reset();
    return l;
}

// The debug lines go to a file, counted.
std::FILE *gLog = nullptr;
std::atomic<int> gSkips{0};
std::mutex gLogMutex;
std::vector<long long> gSkipNs;   // when each skip was found (the period after it skips)

void toFile(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = message.toLocal8Bit();
    std::lock_guard lock(gLogMutex);
    if (line.contains("behind its time line: skipped")) {
        ++gSkips;
        gSkipNs.push_back((long long)(line.split(' ').value(0).toDouble() * 1e6));
    }
    std::fprintf(gLog, "%s: %s\n", context.category ? context.category : "", line.constData());
    std::fflush(gLog);
}

Longest stalls(int *skips)
{
    QTemporaryFile file;
    if (!file.open()) {
        std::fprintf(stderr, "# no file for the log\n");
        std::exit(1);
    }
    gLog = fdopen(dup(file.handle()), "w");
    const QtMessageHandler previous = qInstallMessageHandler(toFile);
    QLoggingCategory::setFilterRules(QStringLiteral("velkora.sound.*.debug=true"));
    Server server;
    auto engine = makeEngine(server);
    queueChords(*engine, nowUs() + 300'000.0, 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::size_t from = server.count.load(std::memory_order_acquire);
    for (int i = 0; i < 6; ++i) {
        server.stallMs = 60;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    Longest l = longestSince(server, from, 1);
    // The skip is found as a period is told heard (the debug line says when), and done by the
    // next period: the most work of the two periods after each.
    {
        std::lock_guard lock(gLogMutex);
        const std::size_t count = server.count.load(std::memory_order_acquire);
        for (const long long at : gSkipNs) {
            std::size_t p = from;
            while (p < count && server.startNs[p] < at)
                ++p;
            for (std::size_t q = p; q < std::min(p + 2, count); ++q)
                l.skipWorkMs = std::max(l.skipWorkMs, double(server.cpuNs[q]) / 1e6);
        }
    }
    engine.reset();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    std::fclose(gLog);
    *skips = gSkips.load();
    std::fprintf(stderr, "# stalls: %zu periods; longest %.2f ms, most work %.2f ms, %d over half a period; %d skips told; the periods skipping, "
                 "the most work %.2f ms\n", l.periods, l.ms, l.cpuMs, l.overHalf, *skips, l.skipWorkMs);
    return l;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double medianMs = 0;
    const Longest h = handOver(&medianMs);
    const Longest f = forget();
    int skips = 0;
    const Longest st = stalls(&skips);
    std::printf("bench_render period_ms=%.2f handover_period_ms=%.2f handover_longest_ms=%.2f handover_work_ms=%.2f "
                "forget_longest_ms=%.2f "
                "forget_work_ms=%.2f stalls_longest_ms=%.2f stalls_work_ms=%.2f stalls_skips=%d skip_work_ms=%.2f "
                "over_half=%d median_ms=%.3f\n",
                double(kPeriodNs) / 1e6, h.takeOverMs, h.ms, h.cpuMs, f.ms, f.cpuMs, st.ms, st.cpuMs, skips, st.skipWorkMs,
                h.overHalf + f.overHalf + st.overHalf, medianMs);
    return 0;
}
