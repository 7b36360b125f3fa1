// What instrument changes cost the rendering thread: the synthesizer renders on an output of the
// bench's own, paced as a sound card plays (periods of 128 frames at 48 kHz, one every 2.67 ms,
// each rendered when its time comes, however late the one before ended), while the window's
// thread changes instruments.
//
//   build/bin/bench_instruments [changes]   (default 20)
//
// With the default fonts, C4 is held on channel 0 (the grand piano) and a thread presses and lets
// go of C5 on channel 2 every 4 ms (2 ms down), so that the rendering thread starts and ends keys
// in most periods; then `changes` instruments are chosen, one every 150 ms, on channels 0 and 1
// in turn, each a General MIDI program none chose before. Before each change the fonts' pages are
// dropped from the system's file cache (posix_fadvise DONTNEED), so that its samples come from
// the disk, as they do for the first changes after the program starts. Twice: with the loader
// (the second synthesizer that loads a new preset's samples first), and without it
// (Options::withLoader false, as when none can be made). The engine loads as the program's does
// (off the calling thread), and the changes begin once its loader is up. For each: the longest
// time the rendering of one period took (from the output's call to its return), the longest gap
// between the starts of two periods, how many periods took longer than a period (a sound card
// would have run dry), the median and the longest time a change held the window's thread (the
// call to setInstrument()), and the median time until the channel played the new instrument
// (channelPreset() tells it), and, for comparison, the longest period of a second with the same
// keys and no change before them, and how many periods of the changes waited (the rendering
// thread switched away of its own: for a lock). `#` lines give each change.
//
// Then, with the loader, the reads of each change held back 0.7 s (a cold disk, a font on a slow
// mount), while the channel being changed plays: on every other change a score's seven notes
// queued 100 ms apart, on the others three keys pressed 120 ms apart (40 ms each). Until the
// change is made the channel plays on with the instrument it has (the xylophone), so each note
// should start on its beat and each key at once: how far the notes started from their times (as
// the engine tells them back), how close together two of them started, how long after its press
// each key was heard (its attack in the output's periods), how many keys were dropped, and the
// median time until the change was made. Ends with one line:
//
//   bench_instruments changes=20 longest_render_ms=<ms> quiet_longest_render_ms=<ms>
//     waited_periods=<n> longest_gap_ms=<ms> late_periods=<n>
//     change_ms=<ms> window_longest_ms=<ms> applied_ms=<ms> loader_down_longest_render_ms=<ms>
//     loader_down_quiet_longest_render_ms=<ms> loader_down_waited_periods=<n>
//     loader_down_longest_gap_ms=<ms> loader_down_late_periods=<n> loader_down_change_ms=<ms>
//     loader_down_window_longest_ms=<ms> loader_down_applied_ms=<ms> held_changes=<n>
//     held_notes_off_ms=<ms> held_notes_apart_min_ms=<ms> held_keys_heard_ms=<ms>
//     held_keys_dropped=<n> held_applied_ms=<ms>

#include "platform/sound/fluid_sound_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 128;
constexpr long long kPeriodNs = 1'000'000'000LL * kPeriod / kRate;
constexpr std::size_t kMostPeriods = 1 << 20;
// General MIDI programs with samples of their own (none shares the piano's), in the order chosen.
constexpr int kInstruments[] = {41, 57, 74, 25, 20, 33, 66, 12, 47, 70, 5, 53, 61, 43, 72, 17, 29, 81, 9, 105,
                                106, 114, 116, 22, 37, 58, 69, 76, 110, 119};

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each period: when its rendering began, how long it took, its loudest sample, and whether the
// rendering thread waited meanwhile (a voluntary context switch: for a lock).
struct Periods {
    std::vector<long long> startNs = std::vector<long long>(kMostPeriods);
    std::vector<long long> tookNs = std::vector<long long>(kMostPeriods);
    std::vector<float> peak = std::vector<float>(kMostPeriods);
    std::vector<char> waited = std::vector<char>(kMostPeriods);
    std::atomic<std::size_t> count{0};
};

class PacedOutput : public FluidSynthEngine::AudioOutput {
public:
    PacedOutput(FluidSynthEngine::RenderPeriod render, FluidSynthEngine::FramesWritten written, Periods &periods)
        : render_(std::move(render)), written_(std::move(written)), periods_(periods)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedOutput() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        std::vector<float> left(kPeriod), right(kPeriod);
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            rusage before {}, after {};
            getrusage(RUSAGE_THREAD, &before);
            const long long begin = nowNs();
            render_(left.data(), right.data(), kPeriod);
            const long long end = nowNs();
            getrusage(RUSAGE_THREAD, &after);
            if (const std::size_t i = periods_.count.load(std::memory_order_relaxed); i < kMostPeriods) {
                float peak = 0;
                for (int f = 0; f < kPeriod; ++f)
                    peak = std::max({peak, std::fabs(left[std::size_t(f)]), std::fabs(right[std::size_t(f)])});
                periods_.startNs[i] = begin;
                periods_.tookNs[i] = end - begin;
                periods_.peak[i] = peak;
                periods_.waited[i] = after.ru_nvcsw != before.ru_nvcsw;
                periods_.count.store(i + 1, std::memory_order_release);
            }
            next += std::chrono::nanoseconds(kPeriodNs);
            // Heard as the next period starts, as a card with one period ahead plays it.
            written_(double(std::chrono::duration_cast<std::chrono::nanoseconds>(next - std::chrono::steady_clock::now()).count()) / 1e3);
            std::this_thread::sleep_until(next);
        }
    }

    FluidSynthEngine::RenderPeriod render_;
    FluidSynthEngine::FramesWritten written_;
    Periods &periods_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void dropCachedPages(const QStringList &fonts)
{
    for (const QString &font : fonts) {
        const int fd = open(QFile::encodeName(font).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

struct Figures {
    double quietLongestRenderMs = 0;   // with the same keys and no change
    int waitedPeriods = 0;             // during the changes
    double longestRenderMs = 0;
    double longestGapMs = 0;
    int latePeriods = 0;
    double changeMs = 0;   // the median
    double windowLongestMs = 0;
    double appliedMs = 0;  // the median
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The preset the channel plays is `program` of bank 0 (the fonts hold every General MIDI program).
bool plays(FluidSynthEngine &engine, int channel, int program)
{
    int bank = -1, playing = -1;
    return engine.channelPreset(channel, &bank, &playing) && bank == 0 && playing == program;
}

// Waits until the channel plays General MIDI instrument `instrument`; false after `ms`.
bool waitUntilPlays(FluidSynthEngine &engine, int channel, int instrument, int ms)
{
    const long long until = nowNs() + ms * 1'000'000LL;
    while (!plays(engine, channel, instrument - 1)) {
        if (nowNs() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

Figures run(bool withLoader, int changes)
{
    auto periods = std::make_unique<Periods>();
    FluidSynthEngine::Options options;
    options.sampleRate = kRate;
    options.idleCloseMs = 0;
    options.pauseAfterMs = 0;
    options.withLoader = withLoader;
    Periods *log = periods.get();
    options.openOutput = [log](const FluidSynthEngine::RenderPeriod &render,
                               const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        return std::make_unique<PacedOutput>(render, written, *log);
    };
    const QStringList fonts = options.soundFonts;
    auto engine = std::make_unique<FluidSynthEngine>(options);
    Figures figures;
    if (!engine->waitUntilReady(60000)) {
        std::fprintf(stderr, "# the synthesizer did not load\n");
        std::exit(1);
    }
    engine->setInstrument(0, 1);
    engine->setInstrument(1, 1);
    engine->setInstrument(2, 1);
    // A choice applied shows that the loader is up (or that there is none).
    engine->setInstrument(3, 2);
    if (!waitUntilPlays(*engine, 3, 2, 60000)) {
        std::fprintf(stderr, "# the loader never came up\n");
        std::exit(1);
    }
    engine->playNote(0, 60, 90);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::atomic<bool> keysStop{false};
    std::thread keys([&] {
        while (!keysStop) {
            engine->playNote(2, 72, 70);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            engine->playNote(2, 72, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A second with the keys and no change: what a period takes anyway.
    const std::size_t quietFrom = periods->count.load(std::memory_order_acquire);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t first = periods->count.load(std::memory_order_acquire);
    for (std::size_t p = quietFrom; p < first; ++p)
        figures.quietLongestRenderMs = std::max(figures.quietLongestRenderMs, double(periods->tookNs[p]) / 1e6);
    std::vector<double> changeMs, appliedMs;
    for (int i = 0; i < changes; ++i) {
        const int channel = i % 2;
        const int instrument = kInstruments[i % std::size(kInstruments)];
        dropCachedPages(fonts);
        const std::size_t from = periods->count.load(std::memory_order_acquire);
        const long long begin = nowNs();
        engine->setInstrument(channel, instrument);
        changeMs.push_back(double(nowNs() - begin) / 1e6);
        if (!waitUntilPlays(*engine, channel, instrument, 10000))
            std::fprintf(stderr, "# the change to %d was not applied within 10 s\n", instrument);
        appliedMs.push_back(double(nowNs() - begin) / 1e6);
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(begin))
                                      + std::chrono::milliseconds(150));
        const std::size_t to = periods->count.load(std::memory_order_acquire);
        long long longest = 0;
        for (std::size_t p = from; p < to; ++p)
            longest = std::max(longest, periods->tookNs[p]);
        std::fprintf(stderr,
                     "# %s, change %2d: channel %d to %3d took %7.2f ms on the window's thread, played after %7.2f ms; "
                     "longest period after it %.2f ms\n",
                     withLoader ? "loader up" : "loader down", i + 1, channel, instrument, changeMs.back(), appliedMs.back(),
                     double(longest) / 1e6);
    }
    const std::size_t last = periods->count.load(std::memory_order_acquire);
    keysStop = true;
    keys.join();
    engine->playNote(0, 60, 0);
    engine.reset();   // the output's thread ends with it

    long long longest = 0, gap = 0;
    for (std::size_t p = first; p < last; ++p) {
        longest = std::max(longest, periods->tookNs[p]);
        if (periods->tookNs[p] > kPeriodNs)
            ++figures.latePeriods;
        figures.waitedPeriods += periods->waited[p];
        if (p > first)
            gap = std::max(gap, periods->startNs[p] - periods->startNs[p - 1]);
    }
    figures.longestRenderMs = double(longest) / 1e6;
    figures.longestGapMs = double(gap) / 1e6;
    figures.changeMs = median(changeMs);
    figures.windowLongestMs = changeMs.empty() ? 0 : *std::max_element(changeMs.begin(), changeMs.end());
    figures.appliedMs = median(appliedMs);
    std::fprintf(stderr,
                 "# %s: %zu periods; longest render %.2f ms (%.2f ms with no change), longest gap %.2f ms, %d late, "
                 "%d waited; changes' median %.2f ms, longest %.2f ms on the window's thread; played after %.2f ms "
                 "(median)\n",
                 withLoader ? "loader up" : "loader down", last - first, figures.longestRenderMs,
                 figures.quietLongestRenderMs, figures.longestGapMs, figures.latePeriods, figures.waitedPeriods,
                 figures.changeMs, figures.windowLongestMs, figures.appliedMs);
    return figures;
}

struct HeldFigures {
    int changes = 0;
    double notesOffMs = 0;      // the farthest a note started from its time
    double notesApartMinMs = 1e9;   // the closest two notes of a score started
    double keysHeardMs = 0;     // the longest from a press to its attack
    int keysDropped = 0;
    double appliedMs = 0;       // the median until the change was made
};

// The first attack at or after `fromNs`: a period at least three times as loud as the two before
// it, above 0.02; the time it is heard (the next period's start, as PacedOutput tells); -1: none.
long long attackFrom(const Periods &periods, std::size_t count, long long fromNs)
{
    for (std::size_t p = 2; p < count; ++p) {
        if (periods.startNs[p] + kPeriodNs < fromNs)
            continue;
        if (periods.peak[p] > 0.02f && periods.peak[p] > 3.0f * std::max(periods.peak[p - 1], periods.peak[p - 2]))
            return periods.startNs[p] + kPeriodNs;
    }
    return -1;
}

HeldFigures runHeld(int changes)
{
    auto periods = std::make_unique<Periods>();
    std::atomic<long long> holdUntilNs{0};
    FluidSynthEngine::Options options;
    options.sampleRate = kRate;
    options.idleCloseMs = 0;
    options.pauseAfterMs = 0;
    options.effects = false;   // no reverb between the notes: each attack stands out
    options.beforeFontAccess = [&holdUntilNs](FluidSynthEngine::FontAccess) {
        // A read of a held change waits until the hold is over.
        while (nowNs() < holdUntilNs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    Periods *log = periods.get();
    options.openOutput = [log](const FluidSynthEngine::RenderPeriod &render,
                               const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        return std::make_unique<PacedOutput>(render, written, *log);
    };
    auto engine = std::make_unique<FluidSynthEngine>(options);
    HeldFigures figures;
    if (!engine->waitUntilReady(60000)) {
        std::fprintf(stderr, "# the synthesizer did not load\n");
        std::exit(1);
    }
    std::mutex toldMutex;
    std::vector<std::pair<int, double>> told;
    engine->setPlayedRecorder([&](int tag, double us) {
        std::lock_guard lock(toldMutex);
        told.emplace_back(tag, us);
    });
    constexpr int kXylophone = 14;
    std::vector<double> applied;
    const int droppedBefore = engine->keysDropped();
    for (int i = 0; i < changes; ++i) {
        // The channel plays the xylophone (read without a hold), and is silent.
        engine->setInstrument(1, kXylophone);
        if (!waitUntilPlays(*engine, 1, kXylophone, 60000)) {
            std::fprintf(stderr, "# the xylophone was never played\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int instrument = kInstruments[i % std::size(kInstruments)];
        const long long begin = nowNs();
        holdUntilNs = begin + 700'000'000LL;
        engine->setInstrument(1, instrument);
        const bool score = i % 2 == 0;
        std::vector<long long> pressNs;
        const double anchorUs = double(begin) / 1e3;
        if (score) {
            {
                std::lock_guard lock(toldMutex);
                told.clear();
            }
            engine->anchor(anchorUs);
            for (int n = 0; n < 7; ++n) {
                engine->queueNote(1, 72 + n, 110, anchorUs + 50'000.0 + 100'000.0 * n, 2 * n + 1);
                engine->queueNote(1, 72 + n, 0, anchorUs + 90'000.0 + 100'000.0 * n, 2 * n + 2);
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                pressNs.push_back(nowNs());
                engine->playNote(1, 72 + 4 * k, 110);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                engine->playNote(1, 72 + 4 * k, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
        }
        if (!waitUntilPlays(*engine, 1, instrument, 10000))
            std::fprintf(stderr, "# the change to %d was not made within 10 s\n", instrument);
        applied.push_back(double(nowNs() - begin) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t count = periods->count.load(std::memory_order_acquire);
        if (score) {
            std::lock_guard lock(toldMutex);
            double off = 0, apart = 1e9, lastOn = -1;
            for (const auto &[tag, us] : told) {
                const double dueUs = anchorUs + (tag % 2 ? 50'000.0 : 90'000.0) + 100'000.0 * ((tag - 1) / 2);
                off = std::max(off, std::fabs(us - dueUs) / 1000.0);
                if (tag % 2) {
                    if (lastOn >= 0)
                        apart = std::min(apart, (us - lastOn) / 1000.0);
                    lastOn = us;
                }
            }
            if (told.size() != 14)
                std::fprintf(stderr, "# change %d: %zu of 14 notes told\n", i + 1, told.size());
            figures.notesOffMs = std::max(figures.notesOffMs, off);
            figures.notesApartMinMs = std::min(figures.notesApartMinMs, apart);
            std::fprintf(stderr, "# reads held, change %2d to %3d: a score, its notes at most %.2f ms off their times, "
                                 "%.1f ms apart at least; made after %.0f ms\n",
                         i + 1, instrument, off, apart, applied.back());
        } else {
            double heard = 0;
            for (long long at : pressNs) {
                const long long attack = attackFrom(*periods, count, at);
                heard = std::max(heard, attack < 0 ? 1e9 : double(attack - at) / 1e6);
            }
            figures.keysHeardMs = std::max(figures.keysHeardMs, heard);
            std::fprintf(stderr, "# reads held, change %2d to %3d: three keys, each heard within %.1f ms of its press; "
                                 "made after %.0f ms\n",
                         i + 1, instrument, heard, applied.back());
        }
    }
    figures.changes = changes;
    figures.keysDropped = engine->keysDropped() - droppedBefore;
    figures.appliedMs = median(applied);
    engine->setPlayedRecorder({});
    engine.reset();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
        if (!QFileInfo::exists(font)) {
            std::fprintf(stderr, "# %s is not installed\n", qPrintable(font));
            return 1;
        }
    }
    const Figures up = run(true, changes);
    const Figures down = run(false, changes);
    const HeldFigures held = runHeld(std::min(changes, 10));
    std::printf("bench_instruments changes=%d longest_render_ms=%.2f quiet_longest_render_ms=%.2f waited_periods=%d "
                "longest_gap_ms=%.2f late_periods=%d change_ms=%.2f "
                "window_longest_ms=%.2f applied_ms=%.2f loader_down_longest_render_ms=%.2f "
                "loader_down_quiet_longest_render_ms=%.2f loader_down_waited_periods=%d loader_down_longest_gap_ms=%.2f "
                "loader_down_late_periods=%d loader_down_change_ms=%.2f loader_down_window_longest_ms=%.2f "
                "loader_down_applied_ms=%.2f held_changes=%d held_notes_off_ms=%.2f held_notes_apart_min_ms=%.1f "
                "held_keys_heard_ms=%.1f held_keys_dropped=%d held_applied_ms=%.0f\n",
                changes, up.longestRenderMs, up.quietLongestRenderMs, up.waitedPeriods, up.longestGapMs, up.latePeriods,
                up.changeMs, up.windowLongestMs, up.appliedMs, down.longestRenderMs, down.quietLongestRenderMs,
                down.waitedPeriods, down.longestGapMs, down.latePeriods, down.changeMs, down.windowLongestMs,
                down.appliedMs, held.changes, held.notesOffMs, held.notesApartMinMs, held.keysHeardMs, held.keysDropped,
                held.appliedMs);
    return 0;
}
