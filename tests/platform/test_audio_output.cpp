// The audio output of the real synthesizer closes when all is silent and opens again for the
// next note, with the synthesizer and its queue as they were. The output here is a stand-in
// that renders each period at a sound card's pace on its own thread and notes when sound starts;
// it can also play a sound server that is slow to open, refuses to, or goes away.
#include "platform/sound/fluid_library.h"
#include "platform/sound/fluid_sound_engine.h"
#include "platform/steady_clock.h"
#include "playback/instrument_table.h"
#include "playback/scheduler.h"
#include "support/output_moves.h"
#include "support/tried_again.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SoundEngine::NoOutput)

namespace {
constexpr int kRate = 48000;
constexpr int kPeriod = 128;
constexpr int kIdleMs = 300;
// A render that sleeps this long has found a lock taken by more than a few instructions' work.
constexpr long long kLongWaitNs = 1000000;
// The most of the time the instrument changes take that the renders may sleep through.
constexpr double kMostSleep = 0.1;
// No bound here is a figure of speed (bench/bench_desktop's first_note_ms and
// bench/playback_timing measure those): each is the fault it guards, made large. Sound that a
// note should start comes without a later note, waited for as long as a stalled machine may
// take; a queued note is not late by the time the output was closed or took to open, which the
// cases make a second or more, and it is measured where the output plays it, on the output's
// own timeline, not when a busy machine let its thread render it.
constexpr int kSoundWaitMs = 10000;
// The periods of a new output whose loudest sample is compared: the first fifth of a second,
// which holds a piano note's attack and all that starts with it.
constexpr int kPeakPeriods = kRate / 5 / kPeriod;
// A sound server that does not answer is given up after this long (as the server's stream does).
constexpr int kUnansweredMs = 1500;
// The rows whose behaviour turns on a wait of the output's life (output_life::Waits) shorten that
// wait to this part of the program's, and with it the fake server's times and their own waits
// that it is measured against: such a row does not sleep through what it only counts. Only the
// waits a row turns on are shortened; the other rows keep the program's.
constexpr double kShortLife = 0.25;

// `ms` at the shortened waits.
int shortMs(int ms)
{
    return int(ms * kShortLife);
}

// The program's waits, with those that find an output dead (output_life::dead()) shortened.
output_life::Waits deathShortened()
{
    output_life::Waits waits;
    waits.deadAfterNs = (long long)(waits.deadAfterNs * kShortLife);
    waits.startDeadAfterNs = (long long)(waits.startDeadAfterNs * kShortLife);
    return waits;
}
// The periods over which a figure that falls short after going on climbs to the truth (40 ms).
constexpr int kClimbPeriods = 15;
// The period after going on in which a fake that loses sound as it goes on loses it.
constexpr int kLosingPeriods = 4;

double usOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(t.time_since_epoch()).count();
}

double nowUs()
{
    return usOf(std::chrono::steady_clock::now());
}

struct OutputLog {
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    // The sound server.
    std::atomic<int> openDelayMs{0};     // slow: an open takes this long
    std::atomic<bool> refuse{false};     // away: opens fail
    std::atomic<bool> stall{false};      // gone: the outputs open now render no more
    // Stopped (as by SIGSTOP): nothing renders and nothing is answered until it goes on; an
    // open or a going on is given up after kUnansweredMs, as the server's stream does.
    std::atomic<bool> frozen{false};
    std::atomic<unsigned> thaws{0};   // times it went on after a stop (counted before it does)
    // The outputs can stand still (as the server's stream); else they stay open until closed.
    std::atomic<bool> canStand{false};
    std::atomic<int> stood{0};
    std::atomic<int> wentOn{0};
    // The outputs tell when what they were handed is heard, as the server's stream does; one
    // that goes on starts this much before the moment it went on (as a PipeWire graph that
    // starts again a cycle early), and catches up.
    std::atomic<bool> tellsHeard{false};
    std::atomic<int> goOnEarlyUs{0};
    // Standing, it says it holds this much unplayed, which going on drops (as PipeWire's word
    // says of the stream whether it plays or stands); its next sound is heard no sooner for it.
    std::atomic<int> heldUs{0};
    // Going on, what it tells of its first periods is this much short of when they are heard,
    // less and less over the first kClimbPeriods (as a PipeWire graph takes the stream up again
    // over its next cycles, its figure climbing).
    std::atomic<int> climbUs{0};
    // Going on, a few periods in, it loses this much (the sound after is heard that much later,
    // as it tells) and says it stalled, as PipeWire's stream finds the graph's first request after
    // going on late by a cycle.
    std::atomic<int> lostAfterGoingOnUs{0};
    std::atomic<int> losingPeriods{kLosingPeriods};   // in this period after going on
    std::atomic<int> loseNowUs{0};   // set, it loses this much in its next period, and says so
    std::atomic<FluidSynthEngine *> engine{nullptr};
    // Every period's loudest sample and when it plays, while `tracing`.
    std::atomic<bool> tracing{false};
    std::atomic<float> lastPeak{0};          // the last period's loudest sample
    std::atomic<double> renderingAt{0};      // when the period being rendered plays
    std::vector<std::pair<double, float>> trace;
    // Beside each period of the trace, how late after its time the thread began to render it:
    // a busy machine holds the fake's thread up, and its periods are stamped one after the other
    // however late they are rendered (a sound card would have run dry), so a sound can be stamped
    // up to that much before the key or the due time that started it.
    std::vector<double> lateUs;
    // And when the thread had rendered it (a key handed over before then may be in it).
    std::vector<double> renderedUs;
    // Slow to start: a new output's second period comes this long after its first, as a
    // sound server may hold it while the stream starts.
    std::atomic<int> startStallMs{0};
    // A server that answers a new stream at once but plays it only this long after its first
    // period (a sink asleep or waking): it tells nothing of it until then.
    std::atomic<int> playsAfterMs{0};
    // The same, the server playing it from this moment on the clock (µs) rather than a while
    // after its first period: 0, as playsAfterMs says.
    std::atomic<double> playsAtUs{0};
    // The sink's own delay: what the output hands over is heard this much later (a Bluetooth
    // headset, a pipe sink, a network sink), and the output says so.
    std::atomic<int> sinkMs{0};
    // Its sink is slow by nature and runs down while the stream stands still (a pipe sink): the
    // outputs play on through silence (as the server's stream does once its word has told such a
    // sink).
    std::atomic<bool> playsThrough{false};
    std::atomic<int> refused{0};
    // When the last output was opened, and when its first period plays: a busy machine may
    // start its thread late, as no sound card starts late.
    std::atomic<double> openedUs{0};
    std::atomic<double> firstPeriodUs{0};
    // While counting: the renders that slept on something (a lock) longer than kLongWaitNs,
    // and the time they slept. Sleep is what is left of a render's time after the time the
    // thread ran and the time it waited for a processor: a busy machine that keeps the thread
    // off the processors adds to neither.
    std::atomic<bool> counting{false};
    std::atomic<int> renders{0};
    std::atomic<int> longWaits{0};
    std::atomic<long long> sleptNs{0};
    std::atomic<long long> longestSleepNs{0};
    std::atomic<long long> longestRenderNs{0};
    std::mutex mutex;
    std::vector<double> soundStartsUs;   // where sound began after silence, on the output's timeline
    // Set by the test: the next output to open keeps the loudest sample of each of its first
    // kPeakPeriods periods.
    std::atomic<bool> measureNext{false};
    std::vector<float> peaks;

    // The notes' attacks since `sinceUs` in the trace: a period louder by a note's attack than
    // the loudest of the ten before it (a note's own tail among them), 100 ms apart at least.
    std::vector<double> attacks(double sinceUs)
    {
        std::lock_guard lock(mutex);
        std::vector<double> found;
        for (size_t i = 10; i < trace.size(); ++i) {
            float before = 0;
            for (size_t j = i - 10; j < i; ++j)
                before = std::max(before, trace[j].second);
            const double at = trace[i].first;
            if (at >= sinceUs && trace[i].second > before + 0.03f
                && (found.empty() || at - found.back() > 100000.0))
                found.push_back(at);
        }
        return found;
    }
    // Where in the trace a key pressed at `pressUs` can first be heard: the first period the fake's
    // thread had not finished rendering by the press. (Its periods are stamped at the sink's pace,
    // so one that a busy machine let the thread render late is stamped before the press that it
    // took.) Later than every period while none has been rendered since.
    double heardFrom(double pressUs)
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < trace.size(); ++i) {
            if (renderedUs[i] >= pressUs)
                return trace[i].first;
        }
        return std::numeric_limits<double>::infinity();
    }
    // The latest any traced period stamped from `fromUs` to `toUs` was rendered.
    double mostLateUs(double fromUs, double toUs)
    {
        std::lock_guard lock(mutex);
        double most = 0;
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].first >= fromUs && trace[i].first < toUs)
                most = std::max(most, lateUs[i]);
        return most;
    }
    std::vector<double> starts()
    {
        std::lock_guard lock(mutex);
        return soundStartsUs;
    }
    // The next output to open is measured; what was measured before is forgotten.
    void measureNextOutput()
    {
        std::lock_guard lock(mutex);
        peaks.clear();
        measureNext = true;
    }
    int periodsMeasured()
    {
        std::lock_guard lock(mutex);
        return int(peaks.size());
    }
    float loudest()
    {
        std::lock_guard lock(mutex);
        return peaks.empty() ? 0.0f : *std::max_element(peaks.begin(), peaks.end());
    }
};

// What the calling thread has done since it started: run on a processor (its CPU time) and
// waited, ready to run, for one (its run delay, the second figure of the kernel's schedstat).
struct ThreadTimes {
    long long ranNs = 0;
    long long queuedNs = 0;
};

ThreadTimes threadTimes(int schedstat)
{
    ThreadTimes t;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    t.ranNs = cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
    char text[128] = {};
    if (schedstat >= 0 && pread(schedstat, text, sizeof text - 1, 0) > 0) {
        unsigned long long ran = 0, queued = 0;
        if (std::sscanf(text, "%llu %llu", &ran, &queued) == 2)
            t.queuedNs = static_cast<long long>(queued);
    }
    return t;
}

bool threadTimesReadable()
{
    const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128] = {};
    const bool readable = pread(fd, text, sizeof text - 1, 0) > 0;
    close(fd);
    return readable;
}

void keepLongest(std::atomic<long long> &longest, long long value)
{
    for (long long seen = longest; value > seen;)
        longest.compare_exchange_weak(seen, value);
}

// Waits while the fake server is stopped, at most as long as the server's stream waits for an
// answer; true when it answers.
bool answered(const OutputLog &log)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUnansweredMs);
    while (log.frozen && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !log.frozen;
}

class PacedOutput : public FluidSynthEngine::AudioOutput {
public:
    PacedOutput(FluidSynthEngine::RenderPeriod render, FluidSynthEngine::FramesWritten written, std::shared_ptr<OutputLog> log)
        : render_(std::move(render)), written_(std::move(written)), log_(std::move(log)),
          measure_(log_->measureNext.exchange(false))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedOutput() override
    {
        stop_ = true;
        thread_.join();
        ++log_->closed;
    }
    bool pause() override
    {
        if (!log_->canStand || log_->refuse)
            return false;
        standing_ = true;
        ++log_->stood;
        return true;
    }
    GoOn resume() override
    {
        if (!answered(*log_))
            return GoOn::Unanswered;
        if (log_->refuse)
            return GoOn::Gone;
        standing_ = false;
        ++log_->wentOn;
        return GoOn::Playing;
    }
    bool tellsWhenHeard() const override { return log_->tellsHeard; }
    bool playsThroughSilence() const override { return log_->playsThrough; }
    double droppedUs() const override { return log_->heldUs; }
    double heldUs() const override { return standing_ ? log_->heldUs.load() : 0.0; }

private:
    void run()
    {
        const int schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        std::vector<float> left(kPeriod), right(kPeriod);
        const auto period = std::chrono::nanoseconds(1000000000LL * kPeriod / kRate);
        // When the period to render plays, as a sound card plays it: one period after the
        // other from the output's start, however late the thread renders it.
        auto next = std::chrono::steady_clock::now();
        bool sounding = false;
        bool first = true;
        bool stood = false;
        bool paused = false;
        int climbing = 0;   // the periods since going on whose figure still falls short
        int losing = 0;     // the periods since going on until it loses what it does
        unsigned thaws = log_->thaws;
        while (!stop_ && !log_->stall) {
            if (standing_ || log_->frozen) {
                // Nothing is asked for; a stream that plays again starts from then.
                stood = stood || standing_;
                paused = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // (From when it plays again, not from this thread's last look while it stood: and a
            // thread held up through a whole stop still finds the server stopped and back.)
            if (const unsigned n = log_->thaws; std::exchange(paused, false) || n != thaws) {
                thaws = n;
                next = std::chrono::steady_clock::now();
            }
            if (std::exchange(stood, false)) {
                next -= std::chrono::microseconds(log_->goOnEarlyUs.load());
                climbing = log_->climbUs > 0 ? kClimbPeriods : 0;
                losing = log_->lostAfterGoingOnUs > 0 ? log_->losingPeriods.load() : 0;
            }
            const int lostNowUs = log_->loseNowUs.exchange(0);
            if ((losing > 0 && --losing == 0) || lostNowUs > 0) {
                next += std::chrono::microseconds(lostNowUs > 0 ? lostNowUs : log_->lostAfterGoingOnUs.load());
                if (FluidSynthEngine *engine = log_->engine.load())
                    engine->outputStalled();
            }
            const double at = usOf(next) + sinkUs_;
            if (first)
                log_->firstPeriodUs = at;
            const ThreadTimes before = threadTimes(schedstat);
            log_->renderingAt = at;
            const auto begin = std::chrono::steady_clock::now();
            const double lateUs = std::max(0.0, double(std::chrono::duration_cast<std::chrono::nanoseconds>(begin - next).count()) / 1000.0);
            render_(left.data(), right.data(), kPeriod);
            const long long took = (std::chrono::steady_clock::now() - begin).count();
            const ThreadTimes after = threadTimes(schedstat);
            if (log_->counting) {
                const long long slept = took - (after.ranNs - before.ranNs) - (after.queuedNs - before.queuedNs);
                ++log_->renders;
                keepLongest(log_->longestRenderNs, took);
                if (slept > 0) {
                    log_->sleptNs += slept;
                    keepLongest(log_->longestSleepNs, slept);
                }
                if (slept > kLongWaitNs)
                    ++log_->longWaits;
            }
            bool loud = false;
            for (int i = 0; i < kPeriod && !loud; ++i)
                loud = std::fabs(left[i]) > 1e-4f || std::fabs(right[i]) > 1e-4f;
            if (loud && !sounding) {
                std::lock_guard lock(log_->mutex);
                log_->soundStartsUs.push_back(at);
            }
            float peak = 0;
            for (int i = 0; i < kPeriod; ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            log_->lastPeak = peak;
            if (log_->tracing) {
                std::lock_guard lock(log_->mutex);
                log_->trace.emplace_back(at, peak);
                log_->lateUs.push_back(lateUs);
                log_->renderedUs.push_back(nowUs());
            }
            if (measure_) {
                float peak = 0;
                for (int i = 0; i < kPeriod; ++i)
                    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
                std::lock_guard lock(log_->mutex);
                log_->peaks.push_back(peak);
                measure_ = int(log_->peaks.size()) < kPeakPeriods;
            }
            sounding = loud;
            next += period;
            if (first && (playsAfterMs_ > 0 || playsAtUs_ > 0)) {
                // Taken, not played: the server says nothing of when it is heard until it plays.
                using Clock = std::chrono::steady_clock;
                const auto plays = playsAtUs_ > 0 ? Clock::time_point(std::chrono::microseconds((long long)playsAtUs_))
                                                  : Clock::now() + std::chrono::milliseconds(playsAfterMs_);
                while (!stop_ && Clock::now() < plays)
                    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(5), plays - Clock::now()));
                next = std::chrono::steady_clock::now();
                first = false;
                continue;
            }
            // Its last frame is heard as the next period starts (told short while it climbs).
            const double shortUs = climbing > 0 ? log_->climbUs * double(climbing) / kClimbPeriods : 0.0;
            climbing = std::max(0, climbing - 1);
            if (log_->tellsHeard)
                written_(usOf(next) + sinkUs_ - nowUs() - shortUs);
            if (first && log_->startStallMs > 0) {
                const auto resume = std::chrono::steady_clock::now() + std::chrono::milliseconds(log_->startStallMs);
                while (!stop_ && std::chrono::steady_clock::now() < resume)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                next = std::chrono::steady_clock::now();
            }
            first = false;
            std::this_thread::sleep_until(next);
        }
        if (schedstat >= 0)
            close(schedstat);
    }

    FluidSynthEngine::RenderPeriod render_;
    FluidSynthEngine::FramesWritten written_;
    std::shared_ptr<OutputLog> log_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> standing_{false};
    bool measure_;   // the run's: its first periods' peaks are still to be kept
    // How the server takes it, as it was when it opened.
    const int playsAfterMs_ = log_->playsAfterMs;
    const double playsAtUs_ = log_->playsAtUs;
    const double sinkUs_ = log_->sinkMs * 1000.0;
    std::thread thread_;
};

std::unique_ptr<FluidSynthEngine> makeEngine(const std::shared_ptr<OutputLog> &log, int idleMs = kIdleMs, int pauseMs = 300,
                                             const output_life::Waits &waits = output_life::Waits(),
                                             const QString &latencyFile = QString())
{
    FluidSynthEngine::Options options;
    options.latencyFile = latencyFile;
    options.synchronous = true;
    options.sampleRate = kRate;
    options.idleCloseMs = idleMs;
    options.pauseAfterMs = pauseMs;
    options.waits = waits;
    options.openOutput = [log](const FluidSynthEngine::RenderPeriod &render,
                               const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        std::this_thread::sleep_for(std::chrono::milliseconds(log->openDelayMs));
        if (!answered(*log)) {
            ++log->refused;
            return nullptr;
        }
        if (log->refuse) {
            ++log->refused;
            return nullptr;
        }
        ++log->opened;
        log->openedUs = nowUs();
        return std::make_unique<PacedOutput>(render, written, log);
    };
    auto engine = std::make_unique<FluidSynthEngine>(options);
    engine->setInstrument(0, 1);
    return engine;
}

// The channel plays this program (of whichever bank).
bool playsProgram(FluidSynthEngine &engine, int channel, int program)
{
    int playing = -1;
    return engine.channelPreset(channel, nullptr, &playing) && playing == program;
}

// Waits until the engine's output is open (or closed) as asked; the milliseconds waited.
double waitOutput(FluidSynthEngine &engine, bool open, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (engine.outputOpen() != open && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return engine.outputOpen() == open ? double(t.nsecsElapsed()) / 1e6 : -1;
}
}

class TestAudioOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closesWhenSilentAndOpensForTheNextNote();
    void aQueuedNoteKeepsItOpenAndItsTime();
    void aQueuedNoteKeepsItsTimeAcrossAClose();
    void aPlayWaitsForTheOutputAndTheWindowWithIt_data();
    void aPlayWaitsForTheOutputAndTheWindowWithIt();
    void aNoteAfterARestKeepsItsBeat_data();
    void aNoteAfterARestKeepsItsBeat();
    void anInstrumentChangeDoesNotHoldUpTheSound_data();
    void anInstrumentChangeDoesNotHoldUpTheSound();
    void aStreamSlowToStartIsNotTakenForDead();
    void theKeyThatWakesAStreamSounds_data();
    void theKeyThatWakesAStreamSounds();
    void aKeyLetGoBeforeTheStreamPlaysDoesNotRingOn_data();
    void aKeyLetGoBeforeTheStreamPlaysDoesNotRingOn();
    void aKeyIsHeardBehindASlowSink_data();
    void aKeyIsHeardBehindASlowSink();
    void aSlowSinkIsNotLetRunDown_data();
    void aSlowSinkIsNotLetRunDown();
    void soundComesBackAfterTheServer_data();
    void soundComesBackAfterTheServer();
    void notesMissedAreNotPlayedWhenTheSoundIsBack_data();
    void notesMissedAreNotPlayedWhenTheSoundIsBack();
    void theNotesDueInTheLeadAtAHandOverAreHeard_data();
    void theNotesDueInTheLeadAtAHandOverAreHeard();
    void theSoundComesBackAndStays_data();
    void theSoundComesBackAndStays();
    void aKeyIsHeardOnTimeOrNotAtAll_data();
    void aKeyIsHeardOnTimeOrNotAtAll();
    void noOutputIsToldOnce_data();
    void noOutputIsToldOnce();
    void aMissingLibraryIsToldByItsOwnError();
    void openTheLibrary();   // run by the test above in a process of its own

private:
    void letGoBeforeTheStreamPlays(int playsAfterMs, int releaseMs, bool allOff, bool heard, bool judgeBusy, bool *busy);
};

void TestAudioOutput::initTestCase()
{
    for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
        if (!QFileInfo::exists(font))
            QSKIP(qPrintable(font + " is not installed"));
    }
}

void TestAudioOutput::init()
{
    output_moves::begin();
}

void TestAudioOutput::cleanup()
{
    output_moves::tellIfFailed();
}

void TestAudioOutput::closesWhenSilentAndOpensForTheNextNote()
{
    auto log = std::make_shared<OutputLog>();
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto engine = makeEngine(log);
    QVERIFY(engine->ready());
    QVERIFY(engine->hasAudio());
    // Opened at the start. (The loader's fonts load after that, before the engine is made; on
    // a slow machine the idle time may pass meanwhile, so the output may be closed already.)
    QCOMPARE(log->opened.load(), 1);

    // Silent from the start: it closes after the idle time, not before.
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    QVERIFY2(sinceStart.elapsed() >= kIdleMs, qPrintable(QString::number(sinceStart.elapsed())));
    QTRY_COMPARE(log->closed.load(), 1);   // the output's thread ends just after
    QVERIFY(engine->hasAudio());   // closed for silence, still there to play

    // A note opens it again on the keeper's thread, and is heard: no later note comes.
    const double pressed = nowUs();
    engine->playNote(0, 60, 100);
    QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
    const double latencyMs = (log->starts().front() - pressed) / 1000.0;
    qInfo("first sound %.1f ms after the note", latencyMs);
    QVERIFY2(latencyMs >= 0, qPrintable(QString::number(latencyMs)));   // this note's sound

    // A held note keeps it open well past the idle time.
    QTest::qWait(kIdleMs * 2);
    QVERIFY(engine->outputOpen());
    QCOMPARE(log->closed.load(), 1);

    // Released, the note dies away; then the idle time passes and the output closes.
    engine->playNote(0, 60, 0);
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    QCOMPARE(log->opened.load(), 2);
    QTRY_COMPARE(log->closed.load(), 2);

    // A release alone does not open it.
    engine->playNote(0, 60, 0);
    QTest::qWait(100);
    QVERIFY(!engine->outputOpen());
}

void TestAudioOutput::aQueuedNoteKeepsItOpenAndItsTime()
{
    auto log = std::make_shared<OutputLog>();
    auto engine = makeEngine(log);
    QVERIFY(engine->queueReady());
    engine->anchor(nowUs());
    // Queued for twice the idle time ahead: nothing sounds until then, and yet the output stays.
    // (A slow machine may have closed it for silence before the note came, while the first
    // instrument loaded: the queue opens it again, and from then on it must stay.)
    const double queued = nowUs();
    const double due = queued + 2000.0 * kIdleMs;
    engine->queueNote(0, 64, 100, due, 1);
    engine->queueNote(0, 64, 0, due + 200000.0, 2);
    QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
    const int closedBefore = log->closed;
    QTest::qWait(int(kIdleMs * 1.6));
    QVERIFY(engine->outputOpen());
    QCOMPARE(log->closed.load(), closedBefore);
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
    const double lateMs = (log->starts().front() - due) / 1000.0;
    qInfo("queued note sounded %.2f ms from its time", lateMs);
    // Not late by a part of its wait that the output spent closed, nor early by it.
    const double waitedMs = (due - queued) / 1000.0;
    QVERIFY2(std::fabs(lateMs) < waitedMs / 2, qPrintable(QString::number(lateMs)));
}

void TestAudioOutput::aQueuedNoteKeepsItsTimeAcrossAClose()
{
    auto log = std::make_shared<OutputLog>();
    auto engine = makeEngine(log);
    engine->anchor(nowUs());
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    const double closedAt = nowUs();
    QTest::qWait(1500);   // closed a while: the synthesizer's time stood still meanwhile

    // The note is queued on the anchor of before the close; the queue asks the output to open,
    // and the note sounds at its time, not later by the time the output was closed.
    const double due = nowUs() + 40000.0;
    engine->queueNote(0, 67, 100, due, 1);
    QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
    engine->queueNote(0, 67, 0, due + 100000.0, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
    const double lateMs = (log->starts().front() - due) / 1000.0;
    const double closedMs = (due - closedAt) / 1000.0;
    qInfo("queued note after %.0f ms closed sounded %.2f ms from its time", closedMs, lateMs);
    QVERIFY2(std::fabs(lateMs) < closedMs / 2, qPrintable(QString::number(lateMs)));
}

void TestAudioOutput::aPlayWaitsForTheOutputAndTheWindowWithIt_data()
{
    // How long the server takes to open the output: half and one and a half times the wait of a
    // pass for an output that failed (a second and three at the program's), which does not
    // hold for one opening.
    QTest::addColumn<int>("openMs");
    QTest::newRow("slow server") << shortMs(1000);
    QTest::newRow("slower than a server is waited for") << shortMs(3000);
}

void TestAudioOutput::aPlayWaitsForTheOutputAndTheWindowWithIt()
{
    // A Play started while the output is closed: the player reads its clock, anchors the queue
    // and queues its first notes, none of which waits for the output. The pass starts when the
    // output plays: its notes are as much later as the server took, keep their distance from
    // one another, and the window is told so (the lit keys wait with them). Before, the anchor
    // and each queued note waited for the output (two seconds at most) on the window's and the
    // player's threads.
    QFETCH(int, openMs);
    auto log = std::make_shared<OutputLog>();
    output_life::Waits waits;
    waits.passWaitsNs = (long long)(waits.passWaitsNs * kShortLife);
    auto engine = makeEngine(log, kIdleMs, 300, waits);
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    QTest::qWait(500);
    log->openDelayMs = openMs;
    log->tracing = true;
    QElapsedTimer calls;
    calls.start();
    const double startUs = nowUs();
    engine->anchor(startUs);
    const double due = startUs + 200000.0;
    engine->queueNote(0, 67, 100, due, 1);
    engine->queueNote(0, 67, 0, due + 100000.0, 2);
    engine->queueNote(0, 72, 100, due + 500000.0, 3);
    engine->queueNote(0, 72, 0, due + 600000.0, 4);
    const qint64 callsMs = calls.elapsed();
    QVERIFY2(callsMs < openMs / 4, qPrintable(QStringLiteral("the calls took %1 ms").arg(callsMs)));
    QVERIFY(!engine->outputOpen());
    // Until it plays, the window's notes move on with the clock.
    QTest::qWait(openMs / 2);
    const double waitingMs = engine->heardAfterUs() / 1000.0;
    QVERIFY2(waitingMs >= openMs / 2 - 50, qPrintable(QString::number(waitingMs)));
    QTRY_VERIFY_WITH_TIMEOUT(log->attacks(startUs).size() >= 2, kSoundWaitMs);
    const std::vector<double> attacks = log->attacks(startUs);
    const double lateMs = (attacks[0] - due) / 1000.0;
    const double apartMs = (attacks[1] - attacks[0]) / 1000.0;
    const double toldMs = engine->heardAfterUs() / 1000.0;
    qInfo("opened in %d ms; the pass sounded %.1f ms late, told %.1f ms; its notes %.1f ms apart", openMs, lateMs,
          toldMs, apartMs);
    QVERIFY2(lateMs > openMs - 100 && lateMs < openMs + 500, qPrintable(QString::number(lateMs)));
    QVERIFY2(std::fabs(apartMs - 500) < 5, qPrintable(QString::number(apartMs)));
    // Told as late as the output opened; a stand-in whose thread a busy machine started late
    // (sanitizers beside busy loops: 30 ms) plays that much later still, which no engine knows.
    const double startedLateMs = (log->firstPeriodUs - log->openedUs) / 1000.0;
    QVERIFY2(std::fabs(toldMs - (lateMs - startedLateMs)) < 15,
             qPrintable(QStringLiteral("told %1, heard %2, the output's thread started %3 ms late").arg(toldMs).arg(lateMs).arg(startedLateMs)));
    QCOMPARE(engine->rendersOverlapped(), 0);
}

void TestAudioOutput::aNoteAfterARestKeepsItsBeat_data()
{
    // How much before the moment it goes on the output starts again (a PipeWire graph: up to
    // a cycle, 10.7 ms at its 512 frames, 21.3 at 1024; negative: later), what it says it holds
    // as it stands (PipeWire's word says 1024 frames held, playing or standing), and how far
    // short of the truth it tells its first periods after going on (the figure climbing as the
    // graph takes the stream up again).
    QTest::addColumn<int>("earlyUs");
    QTest::addColumn<int>("heldUs");
    QTest::addColumn<int>("climbUs");
    // A cycle lost a few periods after each going on, the stall told; and whether the output
    // stands still as the pass begins (its first note wakes it, and the loss falls before it).
    QTest::addColumn<int>("lostUs");
    QTest::addColumn<bool>("standsFirst");
    // When the loss comes, in ms after going on (0: in its first few periods; -1: once, as the
    // second note has died away, a moment before the output stands still); one that comes just
    // before the note leaves that note late, and the notes after it keep the beat again.
    QTest::addColumn<int>("lostAtMs");
    QTest::newRow("in step") << 0 << 0 << 0 << 0 << false << 0;
    QTest::newRow("10 ms early") << 10000 << 0 << 0 << 0 << false << 0;
    QTest::newRow("21 ms early") << 21300 << 0 << 0 << 0 << false << 0;
    QTest::newRow("10 ms late") << -10700 << 0 << 0 << 0 << false << 0;
    QTest::newRow("21 ms held, told") << 0 << 21300 << 0 << 0 << false << 0;
    QTest::newRow("21 ms held, the figure climbing a cycle") << 0 << 21300 << 21300 << 0 << false << 0;
    QTest::newRow("standing at the start, a cycle lost at each going on") << 0 << 21300 << 0 << 10700 << true << 0;
    QTest::newRow("30 ms lost just before the second note") << 0 << 0 << 0 << 30000 << false << 145;
    QTest::newRow("30 ms lost just before it stands") << 0 << 0 << 0 << 30000 << false << -1;
}

void TestAudioOutput::aNoteAfterARestKeepsItsBeat()
{
    // Notes of a pass two seconds apart, the output standing still between them. However early
    // or late the output starts again, whatever it said it held as it stood, and however its
    // figure climbs after going on, each note keeps its beat: the periods before the note tell
    // it, and the silence before the note is made that much longer, or skipped. What the output
    // said it held moves nothing at the next rest either: three notes, two rests.
    QFETCH(int, earlyUs);
    QFETCH(int, heldUs);
    QFETCH(int, climbUs);
    QFETCH(int, lostUs);
    QFETCH(bool, standsFirst);
    QFETCH(int, lostAtMs);
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto log = std::make_shared<OutputLog>();
        log->canStand = true;
        log->tellsHeard = true;
        log->goOnEarlyUs = earlyUs;
        log->heldUs = heldUs;
        log->climbUs = climbUs;
        log->lostAfterGoingOnUs = lostAtMs > 0 ? 0 : lostUs;   // (at a time: only as the second note wakes it)
        if (lostAtMs > 0)
            log->losingPeriods = lostAtMs * 48 / kPeriod;
        auto engine = makeEngine(log, 60000);
        QVERIFY(engine->hasAudio());
        log->engine = engine.get();
        const auto forget = qScopeGuard([&] { log->engine = nullptr; });   // before the engine goes
        if (standsFirst)
            QTRY_VERIFY_WITH_TIMEOUT(log->stood.load() > 0, kSoundWaitMs);
        log->tracing = true;
        const double startUs = nowUs();
        engine->anchor(startUs);
        engine->queueNote(0, 67, 100, startUs + 200000.0, 1);
        engine->queueNote(0, 67, 0, startUs + 300000.0, 2);
        // (The output may have stood still already before the pass, as the fonts loaded.)
        QTRY_VERIFY_WITH_TIMEOUT(!log->attacks(startUs).empty(), kSoundWaitMs);
        const int wentOn = log->wentOn;
        constexpr int kNotes = 3;
        std::vector<double> dueUs = {startUs + 200000.0};
        for (int n = 1; n < kNotes; ++n) {
            const int stood = log->stood;
            QTRY_VERIFY_WITH_TIMEOUT(log->stood.load() > stood, kSoundWaitMs);
            // Queued as the player queues it, a little ahead (later, where a busy machine held this
            // thread up past that: the note is due as far ahead of its queueing).
            const double plannedUs = startUs + 200000.0 + 2000000.0 * n;
            QTest::qWait(std::max(0, int((plannedUs - 150000.0 - nowUs()) / 1000.0)));
            const double atUs = std::max(plannedUs, nowUs() + 150000.0);
            dueUs.push_back(atUs);
            if (lostAtMs > 0)
                log->lostAfterGoingOnUs = n == 1 ? lostUs : 0;
            engine->queueNote(0, 67, 100, atUs, 1 + 2 * n);
            engine->queueNote(0, 67, 0, atUs + 100000.0, 2 + 2 * n);
            QTRY_VERIFY_WITH_TIMEOUT(int(log->attacks(startUs).size()) > n, kSoundWaitMs);
            if (lostAtMs < 0 && n == 1) {
                // (It stands still 0.3 s after the sound has died away.)
                QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak.load() < 3e-5f, kSoundWaitMs);
                QTest::qWait(100);
                log->loseNowUs = lostUs;
            }
        }
        const std::vector<double> attacks = log->attacks(startUs);
        QString apart;
        for (size_t i = 1; i < attacks.size(); ++i)
            apart += QStringLiteral(" %1").arg((attacks[i] - attacks[i - 1]) / 1000.0, 0, 'f', 1);
        qInfo("the output went on %.1f ms early, said it held %.1f ms, told %.1f ms short at first, lost %.1f ms; the notes "
              "apart:%s",
              earlyUs / 1000.0, heldUs / 1000.0, climbUs / 1000.0, lostUs / 1000.0, qPrintable(apart));
        QCOMPARE(log->wentOn.load(), wentOn + kNotes - 1);
        QCOMPARE(int(attacks.size()), kNotes);
        // (Sound is found a period at a time, 2.7 ms; a difference under 2 ms is left.)
        bool heldBack = false;
        for (size_t i = 1; i < attacks.size(); ++i) {
            const double offMs = ((attacks[i] - attacks[0]) - (dueUs[i] - dueUs[0])) / 1000.0;
            // (The note the loss came just before is heard that much late.)
            const double lateMs = lostAtMs > 0 && i == 1 ? lostUs / 1000.0 : 0.0;
            const double missedMs = std::fabs(offMs - lateMs) - 7;
            if (missedMs < 0)
                continue;
            // A busy machine that held the stand-in's thread back, behind its pace, between the
            // note before and this one stamps what the engine was told and what it heard apart
            // by as much: the pass is played again where it took as much as the note missed by.
            const double behindMs = log->mostLateUs(attacks[i - 1], attacks[i] + 1) / 1000.0;
            QVERIFY2(behindMs >= missedMs && attempt + 1 < kAttempts,
                     qPrintable(QStringLiteral("note %1 heard %2 ms from its beat;%3 (the output's thread %4 ms behind its pace)")
                                    .arg(i + 1)
                                    .arg(offMs)
                                    .arg(apart)
                                    .arg(behindMs)));
            heldBack = true;
        }
        if (!heldBack)
            break;
        qInfo("played again: the machine held the output's thread back");
    }
}

void TestAudioOutput::anInstrumentChangeDoesNotHoldUpTheSound_data()
{
    QTest::addColumn<bool>("playing");
    // The held note only renders; Play's notes are handed to the synthesizer as they fall due,
    // inside the rendering, every few milliseconds.
    QTest::newRow("a note held") << false;
    QTest::newRow("Play's notes queued") << true;
}

void TestAudioOutput::anInstrumentChangeDoesNotHoldUpTheSound()
{
    // While one channel sounds, the other goes through every instrument of the menus, each
    // loading its samples: no period waits for a load.
    QFETCH(bool, playing);
    if (!threadTimesReadable())
        QSKIP("the kernel tells no thread's time waiting for a processor (/proc/thread-self/schedstat), "
              "without which a render's sleep cannot be told from a busy machine's delay");
    auto log = std::make_shared<OutputLog>();
    auto engine = makeEngine(log);
    std::unique_ptr<playback::PlaybackScheduler> scheduler;
    if (playing) {
        // Play as the window runs it: its scheduler queues each note ahead in the engine, a
        // note starting every 10 ms and ending 5 ms later, for longer than the changes take.
        auto clock = std::make_shared<SteadyClock>();
        scheduler = std::make_unique<playback::PlaybackScheduler>(clock, true);
        scheduler->setQueue(std::shared_ptr<SoundQueue>(engine.get(), [](SoundQueue *) {}), 0);
        QVector<double> times{0.0};
        QVector<int> keys{0}, vels{0};
        for (int i = 0; i < 12000; ++i) {
            times << i * 10000.0 << i * 10000.0 + 5000.0;
            keys << 60 + i % 12 << 60 + i % 12;
            vels << 100 << 0;
        }
        scheduler->load(times, keys, vels, clock->Microseconds());
        scheduler->setSending(true);
        QTRY_VERIFY_WITH_TIMEOUT(engine->playedTag() > 0, kSoundWaitMs);
    } else {
        engine->setInstrument(0, 17);
        engine->playNote(0, 60, 100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
    const int playedBefore = engine->playedTag();
    QElapsedTimer t;
    t.start();
    log->counting = true;
    const QVector<int> numbers = playback::InstrumentTable::instance().allNumbers();
    for (int number : numbers)
        engine->setInstrument(1, number);
    log->counting = false;
    const double changesMs = t.nsecsElapsed() / 1e6;
    const double sleptMs = log->sleptNs / 1e6;
    qInfo("%d changes in %.0f ms, %d renders; they slept %.2f ms in all (%.1f %%), %d of them over %.1f ms, "
          "the longest %.2f ms (the longest render: %.2f ms)",
          int(numbers.size()), changesMs, log->renders.load(), sleptMs, 100 * sleptMs / changesMs,
          log->longWaits.load(), kLongWaitNs / 1e6, log->longestSleepNs / 1e6, log->longestRenderNs / 1e6);
    if (playing) {
        // The queue went on playing meanwhile.
        QVERIFY(engine->playedTag() > playedBefore);
        scheduler->setSending(false);
    } else {
        engine->playNote(0, 60, 0);
    }
    QVERIFY(engine->outputOpen());
    QVERIFY2(log->renders > 0, "no period was rendered while the instruments changed");
    // A render may find the synthesizer's lock taken for a moment, by a change whose samples
    // are in memory already, and sleep till it is free. Renders that waited for the loads
    // would sleep through much of the time the changes take, however busy the machine: a
    // thread that is kept waiting for a processor, whichever it is, keeps both figures in step.
    QVERIFY2(sleptMs < kMostSleep * changesMs,
             qPrintable(QString("the renders slept %1 ms of the %2 ms the changes took").arg(sleptMs).arg(changesMs)));
}

void TestAudioOutput::aStreamSlowToStartIsNotTakenForDead()
{
    // A sound server that plays a new stream's second period only after one and a half times the
    // wait that finds a playing output dead (a second and a half at the program's waits), well
    // within the one given a stream that starts: the output is kept, not closed and opened again
    // (and again) as a dead one.
    auto log = std::make_shared<OutputLog>();
    auto engine = makeEngine(log, kIdleMs, 300, deathShortened());
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    log->startStallMs = shortMs(1500);
    engine->playNote(0, 60, 100);
    QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
    QTest::qWait(shortMs(2500));
    QCOMPARE(log->opened.load(), 2);
    QCOMPARE(log->closed.load(), 1);
    QVERIFY(engine->outputOpen());
    engine->playNote(0, 60, 0);
}

void TestAudioOutput::theKeyThatWakesAStreamSounds_data()
{
    // A server that answers a new stream at once and plays it only a while later (a null sink
    // with no reader at its next wake-up, a Bluetooth headset resuming), telling so all along.
    QTest::addColumn<int>("playsAfterMs");
    QTest::addColumn<int>("releaseMs");   // the key that opens the stream is let go so long after its press
    QTest::addColumn<bool>("heard");
    QTest::newRow("0.8 s, held 2 s") << 800 << 2000 << true;
    QTest::newRow("1.5 s, held 2 s") << 1500 << 2000 << true;
    QTest::newRow("0.8 s, let go after 0.3 s") << 800 << 300 << false;
    QTest::newRow("1.5 s, let go after 1 s") << 1500 << 1000 << false;
}

void TestAudioOutput::theKeyThatWakesAStreamSounds()
{
    // The key still held as the stream first plays sounds from then, as a held key does; one let
    // go before does not. A key pressed once it plays waits for nothing.
    QFETCH(int, playsAfterMs);
    QFETCH(int, releaseMs);
    QFETCH(bool, heard);
    auto log = std::make_shared<OutputLog>();
    log->tellsHeard = true;
    auto engine = makeEngine(log);
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    log->playsAfterMs = playsAfterMs;
    const int dropped = engine->keysDropped();
    const int opened = log->opened;
    const size_t startsBefore = log->starts().size();
    const double pressUs = nowUs();
    output_moves::step(QStringLiteral("the key that opens the stream"));
    engine->playNote(0, 60, 100);
    QTest::qWait(releaseMs);
    engine->playNote(0, 60, 0);
    output_moves::step(QStringLiteral("let go"));
    QTest::qWait(std::max(0, playsAfterMs + 500 - releaseMs));
    std::vector<double> starts = log->starts();
    starts.erase(starts.begin(), starts.begin() + std::ptrdiff_t(startsBefore));
    QCOMPARE(log->opened.load(), opened + 1);
    if (heard) {
        QVERIFY2(starts.size() == 1, qPrintable(QString::number(starts.size())));
        const double afterPressMs = (starts[0] - pressUs) / 1000.0;
        qInfo("heard %.1f ms after the press, the stream played %d ms after it opened", afterPressMs, playsAfterMs);
        // From when the stream plays (its first period, then a period or two), not before.
        QVERIFY2(afterPressMs >= playsAfterMs && afterPressMs < playsAfterMs + 500, qPrintable(QString::number(afterPressMs)));
        QCOMPARE(engine->keysDropped(), dropped);
        // A key pressed now, the stream playing: heard at once.
        log->tracing = true;
        QTest::qWait(100);
        const double laterUs = nowUs();
        engine->playNote(0, 72, 127);
        const auto heardFrom = [&] { return log->heardFrom(laterUs); };
        if (!QTest::qWaitFor([&] { return !log->attacks(heardFrom()).empty(); }, kSoundWaitMs)) {
            // What was played from shortly before the press: each period as it plays (ms from
            // the press), its loudest sample, and how late it was rendered.
            QStringList periods;
            {
                std::lock_guard lock(log->mutex);
                for (size_t i = 0; i < log->trace.size() && periods.size() < 60; ++i) {
                    if (log->trace[i].first >= laterUs - 100000.0)
                        periods << QString::asprintf("%.1f:%.3f/%.1f", (log->trace[i].first - laterUs) / 1000.0,
                                                     log->trace[i].second, log->lateUs[i] / 1000.0);
                }
            }
            QFAIL(qPrintable(QStringLiteral("the later key was not heard (%1 keys dropped); played: %2")
                                 .arg(engine->keysDropped() - dropped)
                                 .arg(periods.join(QLatin1Char(' ')))));
        }
        const double laterMs = (log->attacks(heardFrom())[0] - laterUs) / 1000.0;
        engine->playNote(0, 72, 0);
        QVERIFY2(laterMs < 300, qPrintable(QString::number(laterMs)));
    } else {
        QVERIFY2(starts.empty(), qPrintable(QString::number(starts.empty() ? 0.0 : (starts[0] - pressUs) / 1000.0)));
        QCOMPARE(engine->keysDropped(), dropped + 1);
    }
}

void TestAudioOutput::aKeyLetGoBeforeTheStreamPlaysDoesNotRingOn_data()
{
    // A server that answers a new stream at once and plays it only a while later, telling
    // nothing of when it is heard until then; the key that opens the stream is let go before it
    // plays, while its press waits for the stream's word.
    QTest::addColumn<int>("playsAfterMs");
    QTest::addColumn<int>("releaseMs");   // let go so long after its press (0: at once, taken with it)
    QTest::addColumn<bool>("allOff");     // let go by every note let go rather than by its own release
    QTest::addColumn<bool>("heard");      // the key rules have it heard: the stream plays within the bound of the press
    QTest::newRow("plays after 0.15 s, let go at once") << 150 << 0 << false << true;
    QTest::newRow("plays after 0.15 s, let go after 50 ms") << 150 << 50 << false << true;
    QTest::newRow("plays after 0.15 s, all let go after 50 ms") << 150 << 50 << true << true;
    QTest::newRow("plays after 0.8 s, let go at once") << 800 << 0 << false << false;
    QTest::newRow("plays after 0.8 s, let go after 0.3 s") << 800 << 300 << false << false;
    QTest::newRow("plays after 0.8 s, all let go after 0.3 s") << 800 << 300 << true << false;
}

void TestAudioOutput::aKeyLetGoBeforeTheStreamPlaysDoesNotRingOn()
{
    // The church organ sounds for as long as its key is down. Its key's press waits for the
    // stream's word, and the release (or every note let go) waits after it: the synthesizer lets
    // the key go only once it has started it. Heard, the note ends with its release; not heard,
    // nothing sounds; either way a second after the stream plays all has died away, where a
    // release handed to the synthesizer before its press would leave the organ sounding for ever.
    // A machine so busy that the key was judged near its bound, or let go only once it was
    // judged, has the case tried again (up to five times, the last judged however busy).
    QFETCH(int, playsAfterMs);
    QFETCH(int, releaseMs);
    QFETCH(bool, allOff);
    QFETCH(bool, heard);
    triedAgainWhereBusy(
        [&](bool judgeBusy, bool *busy) { letGoBeforeTheStreamPlays(playsAfterMs, releaseMs, allOff, heard, judgeBusy, busy); },
        "the machine held the key or its period up");
}

void TestAudioOutput::letGoBeforeTheStreamPlays(int playsAfterMs, int releaseMs, bool allOff, bool heard, bool judgeBusy,
                                                bool *busy)
{
    // From this long after the stream plays, and for a second, the organ's note let go and its
    // reverb have died away below kQuiet (they fall below a fifth of it within the second); held,
    // the note sounds at 0.1 to 0.15 all along.
    constexpr int kQuietFromMs = 1000;
    constexpr float kQuiet = 0.005f;
    auto log = std::make_shared<OutputLog>();
    log->tellsHeard = true;
    auto engine = makeEngine(log);
    engine->setInstrument(0, 20);
    QTRY_VERIFY_WITH_TIMEOUT(playsProgram(*engine, 0, 19), kSoundWaitMs);
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(log->closed == log->opened, kSoundWaitMs);
    log->playsAfterMs = playsAfterMs;
    log->tracing = true;   // from the new stream's first period on
    const int dropped = engine->keysDropped();
    const int opened = log->opened;
    const double pressUs = nowUs();
    output_moves::step(QStringLiteral("the key that opens the stream"));
    engine->playNote(0, 60, 100);
    if (releaseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(releaseMs));
    if (allOff)
        engine->allNotesOff();
    else
        engine->playNote(0, 60, 0);
    const double releasedUs = nowUs();
    output_moves::step(QStringLiteral("let go"));

    // The stream's periods: its first, taken before the server plays it, the one as it plays,
    // and the next, the first that knows when it is heard, which judges the key.
    const auto traced = [&] {
        std::lock_guard lock(log->mutex);
        return log->trace.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(traced() >= 3, kSoundWaitMs);
    double playsUs = 0;
    double judgedUs = 0;
    {
        std::lock_guard lock(log->mutex);
        playsUs = log->trace[1].first;
        judgedUs = log->trace[2].first + log->lateUs[2];   // when its thread began to render it
    }
    // Traced for the second that should be quiet, or closed, silent for as long as its wait.
    const double quietUntilUs = playsUs + (kQuietFromMs + 1000) * 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(log->closed == log->opened || [&] {
        std::lock_guard lock(log->mutex);
        return log->trace.back().first >= quietUntilUs;
    }(), kSoundWaitMs + playsAfterMs + kQuietFromMs);
    const int droppedNow = engine->keysDropped() - dropped;
    float loudest = 0;
    float loudestLater = 0;
    {
        std::lock_guard lock(log->mutex);
        for (const auto &[at, peak] : log->trace) {
            loudest = std::max(loudest, peak);
            if (at >= playsUs + kQuietFromMs * 1000.0 && at < quietUntilUs)
                loudestLater = std::max(loudestLater, peak);
        }
    }
    // Where sound began after silence, short of the second that should be quiet (the reverb's
    // last whisper crosses the fake's threshold to and fro as it dies away).
    std::vector<double> starts = log->starts();
    starts.erase(std::find_if(starts.begin(), starts.end(), [&](double at) { return at >= playsUs + kQuietFromMs * 1000.0; }),
                 starts.end());
    qInfo("the stream plays %.1f ms after the press, the key judged %.1f ms and let go %.1f ms after it; "
          "%zu sounds, the first %.1f ms after the stream plays; the loudest %.4f, from %d ms on %.4f; %d keys dropped",
          (playsUs - pressUs) / 1000.0, (judgedUs - pressUs) / 1000.0, (releasedUs - pressUs) / 1000.0, starts.size(),
          starts.empty() ? 0.0 : (starts[0] - playsUs) / 1000.0, loudest, kQuietFromMs, loudestLater, droppedNow);
    // Let go only once the key was judged, or judged so late that the bound decides it: the case
    // is not what the row asks.
    const bool late = releasedUs >= judgedUs
                      || (heard && judgedUs - pressUs > (FluidSynthEngine::kKeyHeardWithinMs - 50) * 1000.0);
    if (late && !judgeBusy) {
        *busy = true;
        return;
    }

    QStringList faults;
    const auto check = [&](bool ok, const QString &fault) {
        if (!ok)
            faults << fault;
    };
    check(log->opened == opened + 1, QStringLiteral("%1 outputs opened, not 1").arg(log->opened - opened));
    const QString sounds = QStringLiteral("%1 sounds, the first %2 ms after the stream plays")
                               .arg(starts.size())
                               .arg(starts.empty() ? 0.0 : (starts[0] - playsUs) / 1000.0);
    if (heard) {
        // Once, from when the stream plays: in the period that judges it or the next.
        constexpr double kSeenWithinUs = 1e6 * (2 * kPeriod + 64) / kRate;
        check(starts.size() == 1 && starts[0] >= playsUs && starts[0] < playsUs + kSeenWithinUs, sounds);
        check(droppedNow == 0, QStringLiteral("%1 keys dropped").arg(droppedNow));
    } else {
        check(starts.empty(), sounds);
        check(droppedNow == 1, QStringLiteral("%1 keys dropped").arg(droppedNow));
    }
    check(loudestLater < kQuiet, QStringLiteral("%1 from %2 ms after the stream plays").arg(loudestLater).arg(kQuietFromMs));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
}

void TestAudioOutput::aKeyIsHeardBehindASlowSink_data()
{
    // Sinks slow by nature, which tell their delay: a Bluetooth headset, a pipe sink, a network
    // sink. A key is heard after the sink's delay and what the program adds on a quick sink.
    QTest::addColumn<int>("sinkMs");
    QTest::addColumn<bool>("opens");   // the key opens the stream (else it plays already)
    QTest::newRow("170 ms, playing") << 170 << false;
    QTest::newRow("340 ms, playing") << 340 << false;
    QTest::newRow("2.7 s, playing") << 2700 << false;
    QTest::newRow("340 ms, the key opens the stream") << 340 << true;
    QTest::newRow("2.7 s, the key opens the stream") << 2700 << true;
}

void TestAudioOutput::aKeyIsHeardBehindASlowSink()
{
    QFETCH(int, sinkMs);
    QFETCH(bool, opens);
    auto log = std::make_shared<OutputLog>();
    log->tellsHeard = true;
    log->sinkMs = sinkMs;
    log->tracing = true;
    auto engine = makeEngine(log, 60000);
    QVERIFY(engine->hasAudio());
    if (opens) {
        engine.reset();
        engine = makeEngine(log, 300);
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
    } else {
        // The stream plays (a while: a note's attack is found against the periods before it): a
        // note first, heard and died away.
        QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
        QTest::qWait(200);
        const double firstUs = nowUs();
        engine->playNote(0, 48, 100);
        QTRY_VERIFY_WITH_TIMEOUT(!log->attacks(firstUs).empty(), kSoundWaitMs);
        engine->playNote(0, 48, 0);
        QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak < 1e-4f, kSoundWaitMs);
        QTest::qWait(sinkMs + 200);   // and all of it heard
        QVERIFY(engine->outputOpen());
    }
    const int dropped = engine->keysDropped();
    const double pressUs = nowUs();
    engine->playNote(0, 60, 100);
    QTRY_VERIFY_WITH_TIMEOUT(!log->attacks(pressUs).empty(), kSoundWaitMs);
    const double attackUs = log->attacks(pressUs)[0];
    const double afterPressMs = (attackUs - pressUs) / 1000.0;
    // A period is stamped where the sink's pace puts it, however late a busy machine let the
    // stand-in's thread render it (sanitizers beside busy loops: 100 ms behind): its sound is
    // heard no sooner than it was rendered, and the sink's delay after that.
    const double behindMs = log->mostLateUs(attackUs, attackUs + 1) / 1000.0;
    engine->playNote(0, 60, 0);
    qInfo("a sink of %d ms: heard %.1f ms after the press, rendered %.1f ms behind its pace", sinkMs, afterPressMs, behindMs);
    QCOMPARE(engine->keysDropped(), dropped);
    QVERIFY2(afterPressMs + behindMs >= sinkMs && afterPressMs < sinkMs + 300,
             qPrintable(QStringLiteral("heard %1 ms after the press, rendered %2 ms behind its pace").arg(afterPressMs).arg(behindMs)));
}

void TestAudioOutput::aSlowSinkIsNotLetRunDown_data()
{
    QTest::addColumn<bool>("slow");
    QTest::newRow("a quick sink: stands still, then closes") << false;
    QTest::newRow("a sink slow by nature: plays on through the silence, then closes") << true;
}

void TestAudioOutput::aSlowSinkIsNotLetRunDown()
{
    // A pipe sink writes only while a stream plays: standing still in a silence would let its
    // FIFO run down, and going on would fill it again with silence, the sound falling behind by
    // up to its delay. The output plays on through the silence instead; it still closes once the
    // silence has lasted.
    QFETCH(bool, slow);
    auto log = std::make_shared<OutputLog>();
    log->canStand = true;
    log->tellsHeard = true;
    log->sinkMs = slow ? 340 : 0;
    log->playsThrough = slow;
    log->tracing = true;
    constexpr int kPauseMs = 200, kCloseMs = 2000;
    auto engine = makeEngine(log, kCloseMs, kPauseMs);
    QVERIFY(engine->hasAudio());
    QTRY_VERIFY_WITH_TIMEOUT(log->opened.load() > 0, kSoundWaitMs);
    if (!engine->outputOpen()) {
        // Opened at the start, and closed for silence already: a slow machine (sanitizers) loaded
        // the fonts for longer than the close time. A note opens it again.
        engine->playNote(0, 60, 100);
        engine->playNote(0, 60, 0);
        QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak < 1e-4f, kSoundWaitMs);
    }
    QTest::qWait(200);   // a while playing: a note's attack is found against the periods before it
    const double pressUs = nowUs();
    engine->playNote(0, 60, 100);
    // (Failing, it says what the periods around the press played: ms from the press, loudest.)
    const auto around = [&] {
        std::lock_guard lock(log->mutex);
        QString text = QStringLiteral("no attack; the periods from 20 ms before the press:");
        int shown = 0;
        for (const auto &[at, peak] : log->trace) {
            if (at >= pressUs - 20000.0 && shown++ < 40)
                text += QStringLiteral(" %1:%2").arg((at - pressUs) / 1000.0, 0, 'f', 1).arg(double(peak), 0, 'f', 3);
        }
        return text;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!log->attacks(log->heardFrom(pressUs)).empty(), qPrintable(around()), kSoundWaitMs);
    engine->playNote(0, 60, 0);
    QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak < 1e-4f, kSoundWaitMs);
    const int stood = log->stood;
    const int closed = log->closed;
    const auto silentAt = std::chrono::steady_clock::now();
    if (slow) {
        // Well past the stand's time: still playing, never stood still.
        QTest::qWait(kPauseMs + 600);
        QCOMPARE(log->stood.load(), stood);
        QVERIFY(engine->outputOpen());
        QCOMPARE(log->closed.load(), closed);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(log->stood.load() > stood, kSoundWaitMs);
    }
    // Either way the output closes once the silence has lasted, and no sooner.
    QTRY_VERIFY_WITH_TIMEOUT(log->closed.load() == log->opened.load(), kCloseMs + kSoundWaitMs);
    const auto closedAfterMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentAt).count();
    QVERIFY2(closedAfterMs >= kCloseMs - 300, qPrintable(QString::number(closedAfterMs)));
    QCOMPARE(log->stood.load(), slow ? stood : stood + 1);
}

void TestAudioOutput::soundComesBackAfterTheServer_data()
{
    QTest::addColumn<QString>("gone");   // what the output was doing when the server went
    QTest::newRow("away while the output was closed") << "closed";
    QTest::newRow("gone while a note sounded") << "sounding";
    // A new stream whose second period the server still held back.
    QTest::newRow("gone while the output was starting") << "starting";
}

void TestAudioOutput::soundComesBackAfterTheServer()
{
    // The server goes away and comes back: the next note after it is back is heard. (An output
    // gone is found so at the shortened waits: the tries after it at the program's.)
    QFETCH(QString, gone);
    auto log = std::make_shared<OutputLog>();
    auto engine = makeEngine(log, kIdleMs, 300, deathShortened());
    if (gone == "sounding") {
        engine->playNote(0, 60, 100);
        QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
        log->refuse = true;
        log->stall = true;
        // An output that plays nothing more is taken for dead and opened again (in vain).
        QTRY_VERIFY_WITH_TIMEOUT(log->refused > 0, 5000);
        engine->playNote(0, 60, 0);
    } else if (gone == "starting") {
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
        log->startStallMs = 600000;
        const int opened = log->opened;
        engine->playNote(0, 60, 100);
        QTRY_VERIFY_WITH_TIMEOUT(log->opened > opened, kSoundWaitMs);
        log->refuse = true;
        // Held back far longer than any server holds a starting stream, it is taken for dead.
        QTRY_VERIFY_WITH_TIMEOUT(log->refused > 0, 15000);
        QVERIFY(!engine->outputOpen());
        log->startStallMs = 0;
        engine->playNote(0, 60, 0);
    } else {
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
        log->refuse = true;
        engine->playNote(0, 60, 100);
        engine->playNote(0, 60, 0);
        QTRY_VERIFY_WITH_TIMEOUT(log->refused > 0, kSoundWaitMs);
    }
    // Notes coming at once after the failure are not each a new try.
    const int tries = log->refused;
    for (int i = 0; i < 3; ++i) {
        engine->playNote(0, 62, 100);
        engine->playNote(0, 62, 0);
    }
    QTest::qWait(100);
    QVERIFY(!engine->outputOpen());
    QCOMPARE(log->refused.load(), tries);

    // Back again; a note a little later is heard.
    log->stall = false;
    log->refuse = false;
    QTest::qWait(1200);
    const double pressed = nowUs();
    engine->playNote(0, 64, 100);
    QTRY_VERIFY_WITH_TIMEOUT(engine->outputOpen(), kSoundWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty() && log->starts().back() >= pressed, kSoundWaitMs);
    qInfo("sound back %.1f ms after the note", (log->starts().back() - pressed) / 1000.0);
    QVERIFY(engine->hasAudio());
    QVERIFY(engine->queueReady());
    engine->playNote(0, 64, 0);
}

void TestAudioOutput::notesMissedAreNotPlayedWhenTheSoundIsBack_data()
{
    QTest::addColumn<bool>("whileSounding");
    QTest::newRow("away while the output was closed") << false;
    // The notes of the second before the engine finds the output dead are taken as usual, and
    // the keys held when it went come up while it is away.
    QTest::newRow("gone while a note and a chord sounded") << true;
}

void TestAudioOutput::notesMissedAreNotPlayedWhenTheSoundIsBack()
{
    // Notes pressed while no output can be opened are not heard, then or later: when the
    // server is back, the note that brings the sound back sounds alone, as loud as it does
    // alone, and not on top of every note the output missed, nor of what sounded as it went.
    QFETCH(bool, whileSounding);
    constexpr int kMissedNotes = 24;
    constexpr int kFailedTries = 3;
    const int chord[] = {64, 67, 72, 76};
    auto log = std::make_shared<OutputLog>();
    auto engine = makeEngine(log);
    QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);

    // The note alone, opening the output closed for silence.
    log->measureNextOutput();
    engine->playNote(0, 60, 100);
    QTRY_VERIFY_WITH_TIMEOUT(log->periodsMeasured() >= kPeakPeriods, kSoundWaitMs);
    const float alone = log->loudest();
    QVERIFY2(alone > 0.01f, qPrintable(QString::number(alone)));

    if (whileSounding) {
        // The other player holds a chord, heard for half a second before the server goes (its
        // reverb rings on for seconds after), and lets it go only when the server is nearly back.
        engine->setInstrument(1, 20);   // a church organ
        QTRY_VERIFY_WITH_TIMEOUT(playsProgram(*engine, 1, 19), kSoundWaitMs);
        for (int key : chord)
            engine->playNote(1, key, 100);
        log->renders = 0;
        log->counting = true;
        QTRY_VERIFY_WITH_TIMEOUT(log->renders >= 20, kSoundWaitMs);
        QTest::qWait(500);
        log->counting = false;
        log->refuse = true;
        log->stall = true;
    } else {
        engine->playNote(0, 60, 0);
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
        log->refuse = true;
    }
    // Keys pressed and released a tenth of a second apart, for as long as it takes a few
    // tries of the output to fail, each at a note, and a few notes more before the next try.
    const int refusedBefore = log->refused;
    int missed = 0;
    int sinceTry = 0;
    for (int tries = 0; missed < kMissedNotes || tries < kFailedTries || sinceTry < 4; ++missed, ++sinceTry) {
        QVERIFY2(missed < 50 * kMissedNotes, qPrintable(QString("only %1 tries failed").arg(tries)));
        if (log->refused - refusedBefore != tries) {
            tries = log->refused - refusedBefore;
            sinceTry = 0;
        }
        const int key = 48 + missed % 24;
        engine->playNote(0, key, 100);
        QTest::qWait(50);
        engine->playNote(0, key, 0);
        if (whileSounding && missed == 0)
            engine->playNote(0, 60, 0);
        QTest::qWait(50);
    }
    QVERIFY(!engine->outputOpen());
    if (whileSounding) {
        for (int key : chord)
            engine->playNote(1, key, 0);
    }

    // Back. A note once the wait before the next try is over (two seconds at the most) opens
    // the output. Should a stalled machine have made that wait longer, the note was not
    // taken, and a later one is.
    log->stall = false;
    log->refuse = false;
    QTest::qWait(2500);
    log->measureNextOutput();
    engine->playNote(0, 60, 100);
    for (int presses = 1; waitOutput(*engine, true, kSoundWaitMs) < 0; ++presses) {
        QVERIFY2(presses < 3, "the output did not open again");
        engine->playNote(0, 60, 0);
        engine->playNote(0, 60, 100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(log->periodsMeasured() >= kPeakPeriods, kSoundWaitMs);
    const float back = log->loudest();
    engine->playNote(0, 60, 0);
    qInfo("%d notes missed, %d tries failed; the note alone peaks at %.4f, the sound back at %.4f (%.2f times)",
          missed, log->refused - refusedBefore, alone, back, back / alone);
    // The same note on the same synthesizer: as loud, but for nothing of what sounded before (a
    // chord's voices, or the reverb's tail of them, a fifth of the note or more: a third with the
    // effects left open). After a loss the note sounds with the effects' return shut while what
    // rang on dies away, and its peak then comes within 0.94 to 1.15 of the note with them, by
    // where in its period the note starts (the effects left open: 1.24 to 1.34).
    const float most = whileSounding ? 1.2f : 1.1f;
    QVERIFY2(back <= most * alone, qPrintable(QString("%1 times the note alone").arg(back / alone)));
    QVERIFY2(back >= 0.5f * alone, qPrintable(QString("%1 times the note alone").arg(back / alone)));
}

void TestAudioOutput::theNotesDueInTheLeadAtAHandOverAreHeard_data()
{
    // With no output since the start, a pass plays on with the stand-in at once, and an output
    // opened beside it takes over once its server plays it: the pass's time skips to where the
    // output's first period is heard, its sink's delay (`sinkMs`) after the server starts it. The
    // stream keeps kLargestMs (150 ms) ahead, as remembered from an earlier run. A note of the
    // pass due `beforeMs` before that first period is heard (less than 0: after it), held
    // `heldMs`, is heard:
    //   first  with the output's first sound, whole: it was due within the stream's lead
    //   due    at its own place, no earlier
    //   never  not at all: over before the first period, or due beyond the lead, in what a deep
    //          sink holds (passed over, as what fell due during the hand-over)
    QTest::addColumn<int>("sinkMs");
    QTest::addColumn<int>("beforeMs");
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<QString>("heard");
    QTest::newRow("due 10 ms before the first period") << 150 << 10 << 600 << "first";
    QTest::newRow("due 60 ms before the first period") << 150 << 60 << 600 << "first";
    QTest::newRow("due 60 ms before the first period, over 30 ms later") << 150 << 60 << 30 << "never";
    QTest::newRow("due 300 ms after the first period") << 150 << -300 << 600 << "due";
    QTest::newRow("a 300 ms sink, due 50 ms before, within the lead") << 300 << 50 << 600 << "first";
    QTest::newRow("a 300 ms sink, due 200 ms before, beyond the lead") << 300 << 200 << 600 << "never";
}

void TestAudioOutput::theNotesDueInTheLeadAtAHandOverAreHeard()
{
    // The notes due within the lead of the stream that takes over from the stand-in start with
    // its first period, a little late, as loud and as long as the same note alone; none is
    // passed over, nor started and cut as the stand-in's sound is silenced. A note due beyond
    // the lead is heard at its place: as late after its due as the stand-in's time line heard the
    // pass (heardAfterUs(), by the time the stand-in took to start), not 300 ms early with the
    // first period.
    //
    // Each row's note falls due 80 ms or more after the server's first word (less the period the
    // stand-in renders ahead of the clock, 10 ms), and so after the hand-over that word brings,
    // and a note due within the lead falls within it however late in that time the hand-over
    // comes. The keeper's answer takes a millisecond here; beside twelve busy loops most took a
    // few, some 50 to 90 ms and one 1.3 s. The hand-over's time is measured to the output's first
    // period after it, which takes the pass on (with the sanitizers beside twelve busy loops once
    // 102 ms after a hand-over on time, and the row's note had fallen due behind it): one that
    // came later than kHandOverWithinUs, which leaves every row 30 ms to spare, did not make the
    // row's case, and the row is played again.
    QFETCH(int, sinkMs);
    QFETCH(int, beforeMs);
    QFETCH(int, heldMs);
    QFETCH(QString, heard);
    constexpr int kLatencyMs = 150;
    constexpr double kHandOverWithinUs = 50000.0;
    constexpr int kTries = 5;
    constexpr double kPeriodUs = 1e6 * kPeriod / kRate;
    // How far from its place a note's start is seen: a period of the output's (a note is seen in
    // the period it starts in) and a block of the synthesizer's (it starts on one).
    constexpr double kGrainUs = 1e6 * (kPeriod + 64) / kRate;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString latencyFile = dir.filePath(QStringLiteral("sound.json"));
    {
        QFile file(latencyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("{\"outputLatencyMs\": ") + QByteArray::number(kLatencyMs) + "}");
    }

    // One hand-over, and what the output played.
    struct HandOver {
        double lagUs = 0;            // how late after its due the stand-in's time line heard the pass
        double playsUs = 0;          // when the server played the output
        double firstHeardUs = 0;     // when its first period was heard
        double handedUs = 0;         // when the keeper handed over to it
        double tookOnUs = 0;         // when its first period after that took the pass on
        double dueUs = 0, aloneUs = 0;
        int rendersOverlapped = 0;
        std::vector<std::pair<double, float>> trace;
        std::vector<double> lateUs;
    };
    const auto handOver = [&](HandOver &h) {
        output_moves::forget();
        auto log = std::make_shared<OutputLog>();
        log->refuse = true;   // no output since the start
        log->tellsHeard = true;
        log->sinkMs = sinkMs;
        log->tracing = true;
        auto engine = makeEngine(log, kIdleMs, 300, output_life::Waits(), latencyFile);
        QVERIFY(engine->queueReady());
        // (The keeper makes the first open: it has failed once it says so.)
        QTRY_VERIFY_WITH_TIMEOUT(!engine->hasAudio(), kSoundWaitMs);
        QCOMPARE(engine->latencyMs(), kLatencyMs);
        // The pass plays on with the stand-in at once. The notes are queued as soon as it has
        // told how late after its due a note is heard on its time line, before it stands still
        // for the silence.
        engine->anchor(nowUs());
        QElapsedTimer waiting;
        waiting.start();
        while (!(engine->heardKnown() && !output_moves::holding(QStringLiteral("start the stand-in")).value(0).isEmpty()) && waiting.elapsed() < kSoundWaitMs)
            QTest::qWait(1);
        QVERIFY2(!output_moves::holding(QStringLiteral("start the stand-in")).value(0).isEmpty(), "no stand-in");
        QVERIFY(engine->heardKnown());
        // Its first periods may come behind the clock (started late, it renders those it missed
        // at once), and while it is behind, what is due is heard later by as much: beside twelve
        // busy loops the first one came 6 ms behind, and the lag read then put the note alone
        // 6.6 ms before its place. The time line's own lag is the least of the readings over a
        // few of its periods.
        h.lagUs = engine->heardAfterUs();
        for (int look = 0; look < 5; ++look) {
            QTest::qWait(10);
            h.lagUs = std::min(h.lagUs, engine->heardAfterUs());
        }
        // The server plays the output from `playsUs` on, more than the longest wait before a try
        // after the tries that failed: its first period is heard sinkMs later. The note is due
        // `beforeMs` before that, as the pass is heard; the same note alone, long after the first
        // has died away, is the measure of it.
        h.playsUs = nowUs() + 1500000.0;
        h.firstHeardUs = h.playsUs + sinkMs * 1000.0;
        h.dueUs = h.firstHeardUs - beforeMs * 1000.0 - h.lagUs;
        h.aloneUs = h.firstHeardUs + 2500000.0 - h.lagUs;
        engine->queueNote(0, 60, 100, h.dueUs, 1);
        engine->queueNote(0, 60, 0, h.dueUs + heldMs * 1000.0, 2);
        engine->queueNote(0, 60, 100, h.aloneUs, 3);
        engine->queueNote(0, 60, 0, h.aloneUs + 600000.0, 4);
        log->playsAtUs = h.playsUs;
        log->refuse = false;   // tried beside the stand-in, the output opens and joins it
        QTRY_VERIFY_WITH_TIMEOUT(log->opened > 0, kSoundWaitMs);
        QVERIFY2(log->openedUs < h.playsUs, "the output opened after its server was to play it");
        QTRY_VERIFY_WITH_TIMEOUT(engine->hasAudio(), kSoundWaitMs);
        QTest::qWait(int((h.aloneUs - nowUs()) / 1000.0) + 800);
        // When the keeper handed over, on the clock.
        static const QRegularExpression handedOver(QStringLiteral("^([0-9.]+) ms the output takes over from the stand-in"));
        const QRegularExpressionMatch match = handedOver.match(output_moves::holding(QStringLiteral("takes over from the stand-in")).value(0));
        QVERIFY2(match.hasMatch(), "no hand-over");
        h.handedUs = match.captured(1).toDouble() * 1000.0;
        // and when the output's first period after it took the pass on from there.
        static const QRegularExpression caughtUp(QStringLiteral("^([0-9.]+) ms the output renders the pass from where it has come to"));
        const QRegularExpressionMatch took = caughtUp.match(output_moves::holding(QStringLiteral("renders the pass from where it has come to")).value(0));
        QVERIFY2(took.hasMatch(), "the output never took the pass on");
        h.tookOnUs = took.captured(1).toDouble() * 1000.0;
        h.rendersOverlapped = engine->rendersOverlapped();
        std::lock_guard lock(log->mutex);
        h.trace = log->trace;
        h.lateUs = log->lateUs;
    };
    HandOver h;
    for (int tries = 1;; ++tries) {
        handOver(h);
        if (QTest::currentTestFailed())
            return;
        const double handedMs = (h.handedUs - h.playsUs) / 1000.0, tookOnMs = (h.tookOnUs - h.playsUs) / 1000.0;
        if (h.tookOnUs - h.playsUs <= kHandOverWithinUs)
            break;
        QVERIFY2(tries < kTries, qPrintable(QStringLiteral("handed over %1 ms and the pass taken on %2 ms after the server "
                                                           "played the output, %3 times")
                                                .arg(handedMs)
                                                .arg(tookOnMs)
                                                .arg(tries)));
        qInfo("handed over %.1f ms and the pass taken on %.1f ms after the server played the output: played again", handedMs,
              tookOnMs);
    }

    // Where sound begins from `fromUs` on (a period above the smallest step of 16-bit sound), and
    // the loudest of the periods heard from `fromUs` to `toUs`.
    const auto soundFrom = [&](double fromUs) {
        for (const auto &[at, peak] : h.trace)
            if (at >= fromUs && peak > 1.0f / 32768.0f)
                return at;
        return -1.0;
    };
    const auto loudest = [&](double fromUs, double toUs) {
        float most = 0;
        for (const auto &[at, peak] : h.trace)
            if (at >= fromUs && at < toUs)
                most = std::max(most, peak);
        return most;
    };
    // How much before its place a note may be seen: as late as the fake's thread rendered the
    // periods about it (they are stamped as if on time), on a quiet machine a fraction of a
    // millisecond.
    const auto earlySlackUs = [&](double placeUs) {
        double most = 0;
        for (size_t i = 0; i < h.trace.size(); ++i)
            if (std::fabs(h.trace[i].first - placeUs) < 50000.0)
                most = std::max(most, h.lateUs[i]);
        return most;
    };
    const auto nearPlace = [&](double offUs, double placeUs) {
        return offUs <= kGrainUs && offUs >= -kGrainUs - earlySlackUs(placeUs);
    };
    const double alone = soundFrom(h.aloneUs - 50000.0);
    const double noteOn = soundFrom(0);
    qInfo("heard %.1f ms after due; handed over %.1f ms (the pass taken on %.1f ms) after the server played the output; "
          "the note heard %.1f ms from the first period, %.1f from its place; the note alone %.1f ms from its place (the "
          "fake's thread %.1f ms late about it)",
          h.lagUs / 1000.0, (h.handedUs - h.playsUs) / 1000.0, (h.tookOnUs - h.playsUs) / 1000.0,
          (noteOn - h.firstHeardUs) / 1000.0,
          (noteOn - h.dueUs - h.lagUs) / 1000.0, (alone - h.aloneUs - h.lagUs) / 1000.0,
          earlySlackUs(h.aloneUs + h.lagUs) / 1000.0);
    // The row's note first: heard where it should be, or not at all (louder than a hundredth of
    // the note alone, wherever that was heard).
    const float aloneAttack = loudest(h.aloneUs - 50000.0, h.aloneUs + 1000000.0);
    QVERIFY2(aloneAttack > 0.05f, qPrintable(QStringLiteral("the note alone's loudest: %1").arg(aloneAttack)));
    if (heard == QLatin1String("never")) {
        const float most = loudest(0, h.aloneUs - 50000.0);
        QVERIFY2(most < aloneAttack / 100, qPrintable(QStringLiteral("heard, %1 of the note alone's loudest, %2 ms from the first period")
                                                          .arg(most / aloneAttack)
                                                          .arg((noteOn - h.firstHeardUs) / 1000.0)));
    } else {
        QVERIFY2(noteOn > 0 && noteOn < h.aloneUs - 50000.0, "the note was not heard");
    }
    if (heard == QLatin1String("first")) {
        // In the first period the output rendered after the hand-over: heard no sooner than the
        // server plays it, and a period after the hand-over at the latest (one more for the
        // keeper's log line, written after the output took over).
        QVERIFY2(noteOn >= h.firstHeardUs && noteOn <= h.handedUs + sinkMs * 1000.0 + 2 * kPeriodUs,
                 qPrintable(QStringLiteral("heard %1 ms from the first period, handed over %2 ms after the server played")
                                .arg((noteOn - h.firstHeardUs) / 1000.0)
                                .arg((h.handedUs - h.playsUs) / 1000.0)));
    } else if (heard == QLatin1String("due")) {
        QVERIFY2(nearPlace(noteOn - h.dueUs - h.lagUs, h.dueUs + h.lagUs),
                 qPrintable(QStringLiteral("heard %1 ms from its place (the fake's thread up to %2 ms late)")
                                .arg((noteOn - h.dueUs - h.lagUs) / 1000.0)
                                .arg(earlySlackUs(h.dueUs + h.lagUs) / 1000.0)));
    }
    // The note alone, at its place: the measure of the other.
    QVERIFY2(nearPlace(alone - h.aloneUs - h.lagUs, h.aloneUs + h.lagUs),
             qPrintable(QStringLiteral("the note alone heard %1 ms from its place (the fake's thread up to %2 ms late)")
                            .arg((alone - h.aloneUs - h.lagUs) / 1000.0)
                            .arg(earlySlackUs(h.aloneUs + h.lagUs) / 1000.0)));
    QCOMPARE(h.rendersOverlapped, 0);
    if (heard == QLatin1String("never"))
        return;
    const float aloneLater = loudest(alone + 300000.0, alone + 500000.0);
    QVERIFY2(aloneLater > 0.01f, qPrintable(QStringLiteral("the note alone's loudest later: %1").arg(aloneLater)));
    // Whole: as loud as the note alone as it starts, and still sounding as it does later on.
    const float attack = loudest(noteOn, noteOn + 200000.0);
    const float later = loudest(noteOn + 300000.0, noteOn + 500000.0);
    qInfo("loudest %.4f and %.4f later; the note alone's %.4f and %.4f", attack, later, aloneAttack, aloneLater);
    QVERIFY2(attack >= 0.7f * aloneAttack, qPrintable(QStringLiteral("%1 times the note alone").arg(attack / aloneAttack)));
    QVERIFY2(later >= 0.5f * aloneLater, qPrintable(QStringLiteral("%1 times the note alone later").arg(later / aloneLater)));
}

void TestAudioOutput::theSoundComesBackAndStays_data()
{
    // A sequence of notes, silences and server stops, one step a word:
    //   note     a key pressed and released, which must be heard
    //   key      a key pressed and released while the server is stopped or away (not checked)
    //   hold / release   a key held down (heard), and let go
    //   stand    wait until the output stands still; closed: until it has closed
    //   freeze / thaw    the server stops answering, and goes on (SIGSTOP, SIGCONT)
    //   away / back      the server refuses new outputs and lets the standing one go (gone)
    //   play     a Play of three notes 300 ms apart, each heard, 300 ms apart
    //   N        wait N ms
    // Whatever the sequence, each note after the server is back is heard, the notes of the stop
    // do not all sound together when it comes back, and no call waits for the server.
    QTest::addColumn<bool>("canStand");
    QTest::addColumn<QString>("steps");
    const QString after = QStringLiteral(" note stand note closed note play");
    const QString sixKeys = QStringLiteral(" key 300 key 300 key 300 key 300 key 300 key");
    QTest::newRow("standing, stopped 3 s, six keys") << true << "note stand freeze" + sixKeys + " 1200 thaw 1000" + after;
    QTest::newRow("standing, stopped 3 s, no key") << true << "note stand freeze 3000 thaw 1000" + after;
    QTest::newRow("playing, stopped 3 s, six keys") << true << "hold 300 freeze" + sixKeys + " release 1200 thaw 1000" + after;
    QTest::newRow("closed, stopped 3 s, six keys") << true << "note closed freeze" + sixKeys + " 1200 thaw 1000" + after;
    QTest::newRow("standing, stopped 300 ms, a key") << true << "note stand freeze key 300 thaw 300" + after;
    QTest::newRow("two stops in a row") << true << "note stand freeze key 300 key 2000 thaw 500 freeze key 300 key 2000 thaw 1000" + after;
    QTest::newRow("standing, the server away and back") << true << "note stand away key 300 key 1200 back 1000" + after;
    QTest::newRow("an output that cannot stand still") << false << "note 500 freeze" + sixKeys + " 1200 thaw 1000 note closed note play";
}

void TestAudioOutput::theSoundComesBackAndStays()
{
    QFETCH(bool, canStand);
    QFETCH(QString, steps);
    auto log = std::make_shared<OutputLog>();
    log->canStand = canStand;
    auto engine = makeEngine(log, 1200, 200);
    log->tracing = true;
    // Every call into the engine is timed: none may wait for the server.
    qint64 longestCallMs = 0;
    const auto call = [&](const std::function<void()> &f) {
        QElapsedTimer t;
        t.start();
        f();
        longestCallMs = std::max(longestCallMs, t.elapsed());
    };
    int nextKey = 48;
    size_t backAt = 0;   // the trace's periods from the server's last return on
    // A sound started after the key was pressed: all was silent before it, so the start is
    // the key's. (Counted, not timed: a busy machine renders a period a little after the time
    // it stands for, which may be before the key.)
    const auto heardAfter = [&](size_t startsBefore) { return log->starts().size() > startsBefore; };
    const auto traced = [&] {
        std::lock_guard lock(log->mutex);
        return log->trace.size();
    };
    float one = 0;   // one note's loudest sample
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QByteArray what = step.toLatin1();
        output_moves::step(step);
        bool isNumber = false;
        const int ms = step.toInt(&isNumber);
        if (isNumber) {
            QTest::qWait(ms);
        } else if (step == QLatin1String("note") || step == QLatin1String("hold")) {
            // The note before has died away: this one's start stands out.
            QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak < 1e-4f || !engine->outputOpen(), kSoundWaitMs);
            const int key = nextKey++;
            const size_t before = log->starts().size();
            call([&] { engine->playNote(0, key, 100); });
            QTest::qWait(150);
            if (step == QLatin1String("note"))
                call([&] { engine->playNote(0, key, 0); });
            QTRY_VERIFY2_WITH_TIMEOUT(heardAfter(before), qPrintable(steps + ": not heard: " + step), kSoundWaitMs);
            if (one == 0) {
                QTest::qWait(200);
                std::lock_guard lock(log->mutex);
                for (const auto &[at, peak] : log->trace)
                    one = std::max(one, peak);
            }
        } else if (step == QLatin1String("key")) {
            const int key = nextKey++;
            call([&] { engine->playNote(0, key, 100); });
            QTest::qWait(50);
            call([&] { engine->playNote(0, key, 0); });
        } else if (step == QLatin1String("release")) {
            call([&] { engine->playNote(0, 48, 0); });
        } else if (step == QLatin1String("stand")) {
            const int stood = log->stood;
            QTRY_VERIFY2_WITH_TIMEOUT(log->stood > stood || !engine->outputOpen(), what, kSoundWaitMs);
        } else if (step == QLatin1String("closed")) {
            QVERIFY2(waitOutput(*engine, false, kSoundWaitMs) >= 0, what);
            QTRY_VERIFY2_WITH_TIMEOUT(log->closed == log->opened, what, kSoundWaitMs);
        } else if (step == QLatin1String("freeze")) {
            log->frozen = true;
        } else if (step == QLatin1String("thaw")) {
            ++log->thaws;
            log->frozen = false;
            backAt = traced();
        } else if (step == QLatin1String("away")) {
            log->refuse = true;
        } else if (step == QLatin1String("back")) {
            log->refuse = false;
            backAt = traced();
        } else if (step == QLatin1String("play")) {
            // Where each note was handed to the synthesizer, on the output's own timeline.
            std::mutex playedMutex;
            std::vector<double> played;
            engine->setPlayedRecorder([&](int tag, double) {
                if (tag % 2 == 1) {
                    std::lock_guard lock(playedMutex);
                    played.push_back(log->renderingAt);
                }
            });
            const auto playedNow = [&] {
                std::lock_guard lock(playedMutex);
                return played;
            };
            const double startUs = nowUs();
            call([&] {
                engine->anchor(startUs);
                for (int i = 0; i < 3; ++i) {
                    engine->queueNote(0, 72 + i, 100, startUs + 100000.0 + i * 300000.0, 2 * i + 1);
                    engine->queueNote(0, 72 + i, 0, startUs + 200000.0 + i * 300000.0, 2 * i + 2);
                }
            });
            QTRY_VERIFY2_WITH_TIMEOUT(playedNow().size() >= 3,
                                      qPrintable(steps + QStringLiteral(": the Play was not heard (%1 notes)").arg(playedNow().size())),
                                      kSoundWaitMs);
            engine->setPlayedRecorder(nullptr);
            const std::vector<double> starts = playedNow();
            for (size_t i = 1; i < 3; ++i)
                QVERIFY2(std::fabs((starts[i] - starts[i - 1]) / 1000.0 - 300) < 5,
                         qPrintable(QStringLiteral("the Play's notes %1 ms apart").arg((starts[i] - starts[i - 1]) / 1000.0)));
        } else {
            QFAIL(what);
        }
    }
    QVERIFY2(longestCallMs < 200, qPrintable(QStringLiteral("a call waited %1 ms").arg(longestCallMs)));
    // From the server's return on, nothing louder than one note alone (the notes of the stop
    // together would be several times as loud).
    float loudestBack = 0;
    {
        std::lock_guard lock(log->mutex);
        for (size_t i = backAt; i < log->trace.size(); ++i)
            loudestBack = std::max(loudestBack, log->trace[i].second);
    }
    qInfo("one note %.4f, the loudest after the return %.4f; %d opened, %d stood still, %d went on, %d refused; "
          "the longest call %lld ms",
          one, loudestBack, log->opened.load(), log->stood.load(), log->wentOn.load(), log->refused.load(), longestCallMs);
    QVERIFY2(loudestBack <= 1.5f * one, qPrintable(QStringLiteral("%1 times one note").arg(loudestBack / one)));
    // One thread rendered the synthesizer throughout: the output's.
    QCOMPARE(engine->rendersOverlapped(), 0);
}

namespace {
// A key of aKeyIsHeardOnTimeOrNotAtAll's rows, written "press/release": pressed so many ms before
// the server comes back ("s": before it stopped, while the output played) and let go so many ms
// before it, or ("+N") N ms after it. Times are kept from the return: negative before it.
struct PlannedKey {
    int key = 0;
    bool beforeStop = false;
    int pressMs = 0;
    int releaseMs = 0;
};

// Empty when a key is not written as above.
std::vector<PlannedKey> planKeys(const QString &keys)
{
    std::vector<PlannedKey> plan;
    int key = 60;
    for (const QString &token : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char('/'));
        if (parts.size() != 2)
            return {};
        PlannedKey k;
        k.key = key;
        key += 4;
        bool pressOk = true;
        bool releaseOk = true;
        k.beforeStop = parts[0] == QLatin1String("s");
        if (!k.beforeStop)
            k.pressMs = -parts[0].toInt(&pressOk);
        k.releaseMs = parts[1].startsWith(QLatin1Char('+')) ? parts[1].mid(1).toInt(&releaseOk) : -parts[1].toInt(&releaseOk);
        if (!pressOk || !releaseOk || (!k.beforeStop && k.releaseMs <= k.pressMs))
            return {};
        plan.push_back(k);
    }
    return plan;
}
}

void TestAudioOutput::aKeyIsHeardOnTimeOrNotAtAll_data()
{
    // The server stops (as by SIGSTOP) while the output stands still, plays or is closed, and keys
    // are pressed and let go meanwhile (see PlannedKey), some held on through the return. At the
    // return the last key pressed is heard if it can still be heard within the bound of its press,
    // with the keys pressed together with it (a chord) and no other: keys pressed apart never sound
    // together, a key never comes later than the bound, not even when it is let go only after the
    // return, and every key not heard is counted as dropped. A key let go long before the return
    // is not heard dying away after it, unless another key is still down.
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<QString>("keys");
    // How many of the keys pressed during the stop are heard (the last ones pressed), together.
    QTest::addColumn<int>("heard");
    // From this long after the return on, nothing sounds but the fading reverb (-1: not checked):
    // every key heard has been let go and died away, and what was let go long before the return
    // fell silent at it.
    QTest::addColumn<int>("quietFromMs");
    // A released piano note has died away this long after it was let go.
    constexpr int kDiesAway = 400;
    for (const char *state : {"standing", "playing", "closed"}) {
        const QString s = QLatin1String(state);
        // The soft note sounding as the server stopped dies away after the return, unless a key
        // let go long before the return silenced it.
        const int tail = s == QLatin1String("playing") ? kDiesAway : 0;
        QTest::newRow(qPrintable(s + ", stopped 300 ms, keys 250 and 100 ms before the return"))
            << s << 300 << "250/200 100/50" << 1 << kDiesAway;
        QTest::newRow(qPrintable(s + ", stopped 600 ms, keys 500, 300 and 100 ms before"))
            << s << 600 << "500/450 300/250 100/50" << 1 << kDiesAway;
        QTest::newRow(qPrintable(s + ", stopped 1 s, keys 900 and 600 ms before"))
            << s << 1000 << "900/850 600/550" << 0 << 0;
        QTest::newRow(qPrintable(s + ", stopped 1.5 s, keys 1400, 800 and 100 ms before"))
            << s << 1500 << "1400/1350 800/750 100/50" << 1 << kDiesAway;
        // Held through the return.
        QTest::newRow(qPrintable(s + ", stopped 1 s, a key held from 600 ms before to 300 ms after the return"))
            << s << 1000 << "600/+300" << 0 << tail;
        QTest::newRow(qPrintable(s + ", stopped 600 ms, a key held from 100 ms before to 300 ms after the return"))
            << s << 600 << "100/+300" << 1 << 300 + kDiesAway;
        QTest::newRow(qPrintable(s + ", stopped 600 ms, a key held from 300 ms before to 900 ms after, the last 100 ms before"))
            << s << 600 << "300/+900 100/50" << 1 << kDiesAway;
        // Let go during the stop, not long before the return.
        QTest::newRow(qPrintable(s + ", stopped 1 s, a key held from 900 to 300 ms before the return"))
            << s << 1000 << "900/300" << 0 << tail;
        QTest::newRow(qPrintable(s + ", stopped 1.5 s, keys held 1200 to 700, 350 to 200 and 150 to 100 ms before"))
            << s << 1500 << "1200/700 350/200 150/100" << 1 << kDiesAway;
        // A chord just before the return, alone and after a key pressed apart from it.
        QTest::newRow(qPrintable(s + ", stopped 600 ms, a chord 100 ms before the return, held to 300 ms after"))
            << s << 600 << "100/+300 98/+300 96/+300" << 3 << 300 + kDiesAway;
        QTest::newRow(qPrintable(s + ", stopped 1 s, a key held from 300 ms before to 1 s after, a chord 100 ms before"))
            << s << 1000 << "300/+1000 100/+200 98/+200 96/+200" << 3 << 200 + kDiesAway;
    }
    // Keys held from before the stop: one still down sounds on after the return; one let go long
    // before the return falls silent at it.
    QTest::newRow("held across a 600 ms stop") << "held" << 600 << "s/+500" << 0 << -1;
    QTest::newRow("held, let go 600 ms before the end of a 1 s stop") << "held" << 1000 << "s/600" << 0 << 0;
    QTest::newRow("held, let go 500 ms before the end of a 1.5 s stop, keys 1200 and 900 ms before")
        << "held" << 1500 << "s/500 1200/1150 900/850" << 0 << 0;
    QTest::newRow("held, let go 700 ms before the end of a 1 s stop, a key held from 600 ms before through it")
        << "held" << 1000 << "s/700 600/+300" << 0 << 0;
    QTest::newRow("two held, let go 800 and 600 ms before the end of a 1 s stop")
        << "held" << 1000 << "s/800 s/600" << 0 << 0;
    QTest::newRow("two held, one let go 600 ms before the end of a 1 s stop, the other after it")
        << "held" << 1000 << "s/600 s/+500" << 0 << -1;
    // Stopped long enough for the output to be found dead and opened anew: what sounded as it
    // went is let go at the return only once no key is held any more.
    QTest::newRow("held across a 2 s stop") << "held" << 2000 << "s/+500" << 0 << -1;
    QTest::newRow("two held, one let go 600 ms before the end of a 2 s stop, the other after it")
        << "held" << 2000 << "s/600 s/+500" << 0 << -1;
    QTest::newRow("held, let go 600 ms before the end of a 2 s stop") << "held" << 2000 << "s/600" << 0 << 0;
}

void TestAudioOutput::aKeyIsHeardOnTimeOrNotAtAll()
{
    QFETCH(QString, state);
    QFETCH(int, stopMs);
    QFETCH(QString, keys);
    QFETCH(int, heard);
    QFETCH(int, quietFromMs);
    const std::vector<PlannedKey> plan = planKeys(keys);
    QVERIFY2(!plan.empty(), qPrintable(keys));
    const bool held = state == QLatin1String("held");
    // The keys pressed during the stop, in the order pressed: the last `heard` of them are heard.
    std::vector<PlannedKey> pressed;
    for (const PlannedKey &k : plan) {
        QVERIFY2(k.beforeStop == held || !k.beforeStop, qPrintable(keys));
        if (!k.beforeStop) {
            QVERIFY2(-k.pressMs < stopMs, qPrintable(keys));
            pressed.push_back(k);
        }
    }
    std::stable_sort(pressed.begin(), pressed.end(), [](const PlannedKey &a, const PlannedKey &b) { return a.pressMs < b.pressMs; });
    QVERIFY(heard >= 0 && size_t(heard) <= pressed.size());
    const std::vector<PlannedKey> heardKeys(pressed.end() - heard, pressed.end());

    auto log = std::make_shared<OutputLog>();
    log->canStand = true;
    auto engine = makeEngine(log, 1200, 200);
    log->tracing = true;
    const auto tracedSince = [&](size_t from) {
        float loudest = 0;
        std::lock_guard lock(log->mutex);
        for (size_t i = from; i < log->trace.size(); ++i)
            loudest = std::max(loudest, log->trace[i].second);
        return loudest;
    };
    const auto traced = [&] {
        std::lock_guard lock(log->mutex);
        return log->trace.size();
    };

    // One note alone, for its loudness.
    engine->playNote(0, 48, 100);
    QTest::qWait(150);
    engine->playNote(0, 48, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty(), kSoundWaitMs);
    QTest::qWait(200);
    const float one = tracedSince(0);
    QVERIFY(one > 0.01f);
    QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak < 1e-4f || !engine->outputOpen(), kSoundWaitMs);
    // The keys to be heard together, pressed at once, for their loudness: pressed while the output
    // stands still, they start in one period as it goes on, as they do at the server's return.
    float together = one;
    if (heard > 1) {
        QTRY_VERIFY_WITH_TIMEOUT(!engine->outputOpen(), kSoundWaitMs);
        const size_t from = traced();
        for (const PlannedKey &k : heardKeys)
            engine->playNote(0, k.key, 100);
        QTest::qWait(150);
        for (const PlannedKey &k : heardKeys)
            engine->playNote(0, k.key, 0);
        QTest::qWait(200);
        together = tracedSince(from);
        // Loud enough to tell from a note alone: a chord of which a key was lost is not taken for it.
        QVERIFY2(together > 1.4f * one, qPrintable(QStringLiteral("the keys together %1 times one note").arg(together / one)));
        QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak < 1e-4f || !engine->outputOpen(), kSoundWaitMs);
    }

    if (state == QLatin1String("standing")) {
        QTRY_VERIFY_WITH_TIMEOUT(log->stood > 0 && !engine->outputOpen(), kSoundWaitMs);
    } else if (state == QLatin1String("closed")) {
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(log->closed == log->opened, kSoundWaitMs);
    } else {
        // Playing: a soft note's tail sounds as the server stops (soft, so that a key's attack
        // after the return stands out of it: at 25 its tail came within the attack's margin of a
        // key heard dry after the return, 0.68 of a note, and the key went uncounted now and
        // then); held: the keys pressed before the stop stay down.
        const int stood = log->stood;
        if (held) {
            for (const PlannedKey &k : plan) {
                if (k.beforeStop)
                    engine->playNote(0, k.key, 100);
            }
        } else {
            engine->playNote(0, 50, 12);
        }
        QTRY_VERIFY_WITH_TIMEOUT(log->lastPeak > 1e-3f, kSoundWaitMs);
        QTest::qWait(100);
        if (!held)
            engine->playNote(0, 50, 0);
        QVERIFY(engine->outputOpen());
        QCOMPARE(log->stood.load(), stood);
    }

    // Every press and release, in the order of their times.
    struct Move {
        int atMs;
        int key;
        int velocity;
    };
    std::vector<Move> moves;
    for (const PlannedKey &k : plan) {
        if (!k.beforeStop)
            moves.push_back({k.pressMs, k.key, 100});
        moves.push_back({k.releaseMs, k.key, 0});
    }
    std::stable_sort(moves.begin(), moves.end(), [](const Move &a, const Move &b) { return a.atMs < b.atMs; });
    std::map<int, double> pressedUs;   // when each key was pressed, by key
    const int droppedBefore = engine->keysDropped();
    output_moves::step(QStringLiteral("freeze"));
    log->frozen = true;
    const auto returnAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopMs);
    size_t backAt = 0;
    double returnUs = 0;
    const auto thaw = [&] {
        std::this_thread::sleep_until(returnAt);
        backAt = traced();
        returnUs = nowUs();
        output_moves::step(QStringLiteral("thaw"));
        ++log->thaws;
        log->frozen = false;
    };
    for (const Move &m : moves) {
        if (m.atMs > 0 && returnUs == 0)
            thaw();
        std::this_thread::sleep_until(returnAt + std::chrono::milliseconds(m.atMs));
        output_moves::step(QStringLiteral("key %1 %2, %3 ms from the return").arg(m.key).arg(m.velocity ? "down" : "up").arg(m.atMs));
        if (m.velocity > 0)
            pressedUs[m.key] = nowUs();
        engine->playNote(0, m.key, m.velocity);
    }
    if (returnUs == 0)
        thaw();
    QTest::qWait(std::max(0, moves.back().atMs) + 800);

    const std::vector<double> attacks = log->attacks(returnUs);
    const int dropped = engine->keysDropped() - droppedBefore;
    // The loudest after the return, from `ms` after it on.
    const auto loudestFrom = [&](int ms) {
        float loudest = 0;
        std::lock_guard lock(log->mutex);
        for (size_t i = backAt; i < log->trace.size(); ++i) {
            if (log->trace[i].first >= returnUs + ms * 1000.0)
                loudest = std::max(loudest, log->trace[i].second);
        }
        return loudest;
    };
    const float loudestBack = loudestFrom(0);
    // A key down through the return sounds on from when it is heard: from the return if it was
    // held from before the stop, else from its attack (a reopened output may render a period of
    // silence before it, while it learns when the server plays).
    const bool heldFromBefore = std::any_of(plan.begin(), plan.end(), [](const PlannedKey &k) { return k.beforeStop && k.releaseMs >= 300; });
    const double soundsFromUs = heldFromBefore || attacks.empty() ? returnUs : attacks.front();
    float quietestBack = 1;
    QString profile;   // the loudest of each tenth of a second after the return
    {
        std::lock_guard lock(log->mutex);
        std::vector<float> tenths;
        for (size_t i = backAt; i < log->trace.size(); ++i) {
            const double sinceMs = (log->trace[i].first - returnUs) / 1000.0;
            if (log->trace[i].first >= soundsFromUs && sinceMs < 300)
                quietestBack = std::min(quietestBack, log->trace[i].second);
            const size_t tenth = size_t(std::max(0.0, sinceMs) / 100);
            if (tenths.size() <= tenth)
                tenths.resize(tenth + 1, 0.0f);
            tenths[tenth] = std::max(tenths[tenth], log->trace[i].second);
        }
        for (float t : tenths)
            profile += QString::number(t / one, 'f', 3) + QLatin1Char(' ');
    }
    double lateMs = -1;
    if (!attacks.empty() && heard > 0)
        lateMs = (attacks.front() - pressedUs[heardKeys.front().key]) / 1000.0;
    qInfo("%zu attacks after the return, the first key to be heard heard %.1f ms after its press; %d keys dropped; "
          "one note %.4f, the keys heard together %.4f, the loudest after the return %.4f; by tenths of a second after "
          "the return, times one note: %s",
          attacks.size(), lateMs, dropped, one, together, loudestBack, qPrintable(profile));

    // Every fault of the row is told, not only the first.
    QStringList faults;
    const auto check = [&](bool ok, const QString &fault) {
        if (!ok)
            faults << fault;
    };
    // Heard at the return, in one onset, within the bound of the press; or nothing is.
    if (heard > 0) {
        check(attacks.size() == 1, QStringLiteral("%1 attacks after the return, not 1").arg(attacks.size()));
        // (The engine judges a key by when the period it starts in is heard; its attack is seen
        // in that period or the next, a period and a block of the synthesizer's later at most.)
        constexpr double kSeenWithinMs = 1e3 * (kPeriod + 64) / kRate;
        check(lateMs >= 0 && lateMs <= FluidSynthEngine::kKeyHeardWithinMs + kSeenWithinMs,
              QStringLiteral("the first key to be heard heard %1 ms after its press").arg(lateMs));
    } else {
        check(attacks.empty(), QStringLiteral("%1 attacks after the return, not none").arg(attacks.size()));
    }
    // As loud as the keys heard, as they sound pressed together while the output plays: no other
    // key on top of them, and none of them missing. (A chord is rendered alike both times, its keys
    // started in one period.)
    check(loudestBack <= (heard > 1 ? 1.2f : 1.5f) * together,
          QStringLiteral("the loudest after the return %1 times the keys heard").arg(loudestBack / together));
    if (heard > 1)
        check(loudestBack >= 0.85f * together,
              QStringLiteral("the loudest after the return %1 times the keys heard").arg(loudestBack / together));
    // A key still down, held from before the stop or heard at the return, sounds on.
    const bool downThrough = std::any_of(plan.begin(), plan.end(), [&](const PlannedKey &k) {
        const bool isHeard = k.beforeStop || std::any_of(heardKeys.begin(), heardKeys.end(), [&](const PlannedKey &h) { return h.key == k.key; });
        return isHeard && k.releaseMs >= 300;
    });
    if (downThrough)
        check(quietestBack > 0.02f * one, QStringLiteral("fell silent while a key was down: %1 times one note").arg(quietestBack / one));
    if (quietFromMs >= 0) {
        // The reverb of notes silenced at once fades from a tenth of one note; a note let go only
        // as the server comes back would die away from as loud as it was.
        const float after = loudestFrom(quietFromMs);
        check(after <= 0.25f * one, QStringLiteral("%1 times one note from %2 ms after the return on").arg(after / one).arg(quietFromMs));
    }
    // Every press not heard is counted, and none heard is.
    check(dropped == int(pressed.size()) - heard,
          QStringLiteral("%1 keys dropped of %2 pressed, %3 heard").arg(dropped).arg(pressed.size()).arg(heard));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
    // Let every key go, and all dies away.
    for (const PlannedKey &k : plan)
        engine->playNote(0, k.key, 0);
    QCOMPARE(engine->rendersOverlapped(), 0);
}

void TestAudioOutput::noOutputIsToldOnce_data()
{
    using NoOutput = SoundEngine::NoOutput;
    QTest::addColumn<bool>("serverAtStart");
    QTest::addColumn<bool>("awayLater");
    QTest::addColumn<int>("told");
    QTest::addColumn<NoOutput>("why");   // when told
    QTest::newRow("the output opens, closes and opens again") << true << false << 0 << NoOutput::AtStart;
    QTest::newRow("no server at all") << false << false << 1 << NoOutput::AtStart;
    QTest::newRow("server away, back, gone again") << true << true << 1 << NoOutput::Lost;
}

void TestAudioOutput::noOutputIsToldOnce()
{
    // The handler hears of the first output that could not be opened, and of nothing after:
    // neither the notes and tries that fail again nor the output that comes back. It hears
    // whether there was none at the start or the output was lost. (An output gone is found so at
    // the shortened waits; the tries, which keys pressed meanwhile still wait for, at the
    // program's.)
    QFETCH(bool, serverAtStart);
    QFETCH(bool, awayLater);
    QFETCH(int, told);
    QFETCH(SoundEngine::NoOutput, why);
    std::atomic<int> heard{0};
    std::atomic<SoundEngine::NoOutput> heardWhy{SoundEngine::NoOutput::AtStart};
    auto log = std::make_shared<OutputLog>();
    log->refuse = !serverAtStart;
    auto engine = makeEngine(log, kIdleMs, 300, deathShortened());
    // Set once the engine is made: a failure at its start is told to the handler set later.
    engine->setNoOutputHandler([&heard, &heardWhy](SoundEngine::NoOutput said) {
        heardWhy = said;
        ++heard;
    });
    auto notes = [&] {
        for (int key = 60; key < 63; ++key) {
            engine->playNote(0, key, 100);
            engine->playNote(0, key, 0);
        }
    };
    notes();
    if (serverAtStart) {
        // Closed for silence and opened again by a note: nothing failed.
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
        notes();
        QVERIFY(waitOutput(*engine, true, kSoundWaitMs) >= 0);
    } else {
        // None at the start is tried again, as after any failure, and the first key once the
        // server is up is heard.
        QTest::qWait(1200);   // past the time before another try
        notes();
        QTRY_VERIFY_WITH_TIMEOUT(log->refused >= 2, kSoundWaitMs);
        log->refuse = false;
        QTest::qWait(1200);
        const double pressed = nowUs();
        engine->playNote(0, 64, 100);
        QTRY_VERIFY_WITH_TIMEOUT(!log->starts().empty() && log->starts().back() >= pressed, kSoundWaitMs);
        engine->playNote(0, 64, 0);
        QVERIFY(engine->hasAudio());
    }
    if (awayLater) {
        QVERIFY(waitOutput(*engine, false, kSoundWaitMs) >= 0);
        log->refuse = true;
        notes();
        QTRY_VERIFY_WITH_TIMEOUT(heard > 0, kSoundWaitMs);
        // Tried again at a later note, in vain. The notes go on until the wait before a try
        // is over, however long a busy machine makes it.
        int tries = log->refused;
        QTRY_VERIFY_WITH_TIMEOUT((notes(), log->refused > tries), kSoundWaitMs);
        // Back: a note once the wait is over opens it.
        log->refuse = false;
        const double pressed = nowUs();
        QTRY_VERIFY_WITH_TIMEOUT((engine->playNote(0, 60, 100), !log->starts().empty() && log->starts().back() >= pressed),
                                 kSoundWaitMs);
        // Gone while the note sounds: taken for dead and opened again, in vain. An output is
        // judged only once it has played on, so it plays a few periods first.
        log->renders = 0;
        log->counting = true;
        QTRY_VERIFY_WITH_TIMEOUT(log->renders >= 4, kSoundWaitMs);
        log->counting = false;
        tries = log->refused;
        log->refuse = true;
        log->stall = true;
        QTRY_VERIFY_WITH_TIMEOUT(log->refused > tries, kSoundWaitMs);
        engine->playNote(0, 60, 0);
    }
    QTest::qWait(100);
    QCOMPARE(heard.load(), told);
    if (told > 0)
        QCOMPARE(heardWhy.load(), why);
}

void TestAudioOutput::aMissingLibraryIsToldByItsOwnError()
{
    // Neither name opens: the warning gives why the library of FluidSynth 2 did not.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile empty(dir.filePath(QStringLiteral("libfluidsynth.so.3")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(dir.filePath(QStringLiteral("libfluidsynth.so")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), dir.path());
    env.insert(QStringLiteral("VELKORA_TEST_OPEN_LIBRARY"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("openTheLibrary")});
    QVERIFY(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    QCOMPARE(child.exitCode(), 0);
    const QString warning = out.section(QStringLiteral("FluidSynth could not be opened"), 1).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(warning.contains(dir.filePath(QStringLiteral("libfluidsynth.so.3")) + QStringLiteral(":")), qPrintable(out));
}

void TestAudioOutput::openTheLibrary()
{
    if (qEnvironmentVariableIsEmpty("VELKORA_TEST_OPEN_LIBRARY"))
        QSKIP("run by aMissingLibraryIsToldByItsOwnError");
    QVERIFY(!fluidLibrary());
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "test_audio_output.moc"
