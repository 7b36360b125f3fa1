// The real synthesizer, rendered offline (no audio device): every kind of instrument
// number sounds, a released note dies away, and the soundfonts load off the caller's thread.
// And on an output of the test's own, paced as a sound card plays: the rendering thread renders
// on while another thread changes instruments and the font's reads are held back; a change
// returns at once, the channel plays on, on time, with the instrument it has until the change is
// made, and the first note after it plays the instrument chosen.
#include "platform/fake/fakes.h"
#include "platform/sound/fluid_engine_fonts.h"
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/later_log.h"
#include "platform/sound/instrument_number.h"
#include "playback/instrument_table.h"
#include "playback/scheduler.h"
#include "support/tried_again.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(FluidSynthEngine::FontAccess)

namespace {
constexpr int kRate = 48000;

double rmsOf(FluidSynthEngine &engine, int frames)
{
    std::vector<float> left(frames), right(frames);
    if (!engine.render(left.data(), right.data(), frames))
        return -1.0;
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += double(left[i]) * left[i] + double(right[i]) * right[i];
    return std::sqrt(sum / (2.0 * frames));
}

// Every note released and one second rendered, so that nothing sounds any more.
void silence(FluidSynthEngine &engine)
{
    engine.allNotesOff();
    rmsOf(engine, kRate);
}

FluidSynthEngine::Options offline(bool synchronous)
{
    FluidSynthEngine::Options options;
    options.withAudio = false;
    options.synchronous = synchronous;
    options.sampleRate = kRate;
    return options;
}
}

class TestFluidSynth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void instrumentsSound_data();
    void instrumentsSound();
    void releasedNoteDecays();
    void presetsFollowTheNumber_data();
    void presetsFollowTheNumber();
    void loadsOnAWorkerAndAppliesEarlierChoices();
    void everyInstrumentOfTheMenusSounds();
    void programChangeKeepsSoundingNotes();
    void scheduledOnsetsAreOnTime();
    void queuedOnsetsAreOnTime_data();
    void queuedOnsetsAreOnTime();
    void stopTakesBackWhatIsQueued();
    void renderingGoesOnWhileAChangeReadsTheFont_data();
    void renderingGoesOnWhileAChangeReadsTheFont();
    void theLastChoiceWinsWhileAnEarlierOneLoads();
    void aPresetLeftIsKeptWhileItsNoteSounds();
    void noNoteOrKeyWaitsForAChangeBeingRead_data();
    void noNoteOrKeyWaitsForAChangeBeingRead();
    void aChangeBeforeTheLoaderWaitsForNoOutput();
    void aKeyDuringAChangeIsHeardAndLetGoAtOnce();
    void noChangeHoldsTheRenderingThread_data();
    void noChangeHoldsTheRenderingThread();
    void underTheSynthesizersLockNothingIsReadFromTheDisk();
    void aReadGivenUpReturnsAtOnce();
    void closingNeverWaitsForTheFontsFiles_data();
    void closingNeverWaitsForTheFontsFiles();
    void anotherThreadsTextIsLoggedByTheLoggingThread();
    void aFailedReadSilencesNoInstrument_data();
    void aFailedReadSilencesNoInstrument();
    void aReadOfMoreThan2GiBIsHeldWholeOrRefused();
    void theEngineReadsNothingFromTheDiskUnderTheSynthesizersLock_data();
    void theEngineReadsNothingFromTheDiskUnderTheSynthesizersLock();

private:
    void changeBeingRead(bool withLoader, bool keys, bool judgeBusy, bool *busy);
    void changesBesideKeys(bool withLoader, bool judgeBusy, bool *busy);
    void keyDuringAChange(bool judgeBusy, bool *busy);

    std::unique_ptr<FluidSynthEngine> engine_;
};

void TestFluidSynth::initTestCase()
{
    for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
        if (!QFileInfo::exists(font))
            QSKIP(qPrintable(font + " is not installed"));
    }
    engine_ = std::make_unique<FluidSynthEngine>(offline(true));
    QVERIFY(engine_->ready());
    QVERIFY(!engine_->hasAudio());
}

void TestFluidSynth::cleanupTestCase()
{
    engine_.reset();
}

void TestFluidSynth::instrumentsSound_data()
{
    QTest::addColumn<int>("instrument");
    QTest::addColumn<int>("key");
    QTest::newRow("grand piano 1") << 1 << 60;
    QTest::newRow("GS piano wide 1025") << 1025 << 60;
    QTest::newRow("GS guitar cutting 249") << 249 << 60;
    QTest::newRow("standard kit 16385, snare") << 16385 << 38;
}

void TestFluidSynth::instrumentsSound()
{
    QFETCH(int, instrument);
    QFETCH(int, key);
    FluidSynthEngine &engine = *engine_;
    silence(engine);   // let everything before die away

    engine.setInstrument(1, instrument);
    QVERIFY(rmsOf(engine, kRate / 10) < 1e-4);
    engine.playNote(1, key, 100);
    const double level = rmsOf(engine, kRate / 5);
    engine.playNote(1, key, 0);
    qInfo("instrument %d key %d: rms %.5f", instrument, key, level);
    QVERIFY2(level > 0.005, qPrintable(QString::number(level)));
}

void TestFluidSynth::releasedNoteDecays()
{
    FluidSynthEngine &engine = *engine_;
    silence(engine);
    engine.setInstrument(0, 1);
    engine.playNote(0, 64, 110);
    rmsOf(engine, kRate / 20);
    const double held = rmsOf(engine, kRate / 10);
    engine.playNote(0, 64, 0);
    rmsOf(engine, kRate);   // one second after the release
    const double late = rmsOf(engine, kRate / 10);
    qInfo("held rms %.5f, one second after release %.6f", held, late);
    QVERIFY(held > 0.005);
    QVERIFY2(late < held / 20.0, qPrintable(QString("%1 vs %2").arg(late).arg(held)));
}

void TestFluidSynth::presetsFollowTheNumber_data()
{
    QTest::addColumn<int>("instrument");
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("program");
    QTest::newRow("1: bank 0 program 0") << 1 << 0 << 0;
    QTest::newRow("128: bank 0 program 127") << 128 << 0 << 127;
    QTest::newRow("249: bank 1 program 120") << 249 << 1 << 120;
    QTest::newRow("1278: bank 9 program 125") << 1278 << 9 << 125;
    QTest::newRow("1044: bank 8 program 19") << 1044 << 8 << 19;
    QTest::newRow("16385: kit bank 128 program 0") << 16385 << 128 << 0;
    QTest::newRow("16441: kit bank 128 program 56") << 16441 << 128 << 56;
    // Presets the fonts lack fall back to bank 0 of the same program.
    QTest::newRow("1025 missing: bank 0 program 0") << 1025 << 0 << 0;
    QTest::newRow("3077 missing: bank 0 program 4") << 3077 << 0 << 4;
    // A number that names no instrument plays the grand piano.
    QTest::newRow("0: grand piano") << 0 << 0 << 0;
}

void TestFluidSynth::presetsFollowTheNumber()
{
    QFETCH(int, instrument);
    QFETCH(int, bank);
    QFETCH(int, program);
    engine_->setInstrument(0, 16393);   // start from something else each time
    engine_->setInstrument(0, instrument);
    int gotBank = -1, gotProgram = -1;
    QString name;
    QVERIFY(engine_->channelPreset(0, &gotBank, &gotProgram, &name));
    qInfo("%d -> %d:%d %s", instrument, gotBank, gotProgram, qPrintable(name));
    QCOMPARE(gotBank, bank);
    QCOMPARE(gotProgram, program);
}

void TestFluidSynth::loadsOnAWorkerAndAppliesEarlierChoices()
{
    // The load waits for the test's go, so "before the load" is certain, and the engine is
    // made while the load is held back: a constructor that waited for the soundfonts would
    // wait for ever (it is made on a thread of its own, so that the test can tell).
    QSemaphore go;
    FluidSynthEngine::Options options = offline(false);
    options.beforeLoad = [&go] { go.acquire(); };
    QElapsedTimer timer;
    timer.start();
    auto making = std::async(std::launch::async, [&options] { return std::make_unique<FluidSynthEngine>(options); });
    const bool made = making.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!made)
        go.release();   // so that it ends
    QVERIFY2(made, "the engine was not made while its soundfonts waited to load");
    const std::unique_ptr<FluidSynthEngine> owner = making.get();
    FluidSynthEngine &engine = *owner;
    qInfo("constructed in %.3f ms", timer.nsecsElapsed() / 1e6);

    // Before the load: notes are dropped, the choice of instrument is kept.
    QVERIFY(!engine.ready());
    engine.setInstrument(1, 16385);
    engine.playNote(1, 38, 100);
    QVERIFY(!engine.channelPreset(1, nullptr, nullptr));
    QVERIFY(!engine.waitUntilReady(50));
    go.release();

    QVERIFY(engine.waitUntilReady(60000));
    qInfo("ready after %lld ms", timer.elapsed());
    int bank = -1, program = -1;
    QVERIFY(engine.channelPreset(1, &bank, &program));
    QCOMPARE(bank, 128);
    QCOMPARE(program, 0);
    // The note played before the load never sounds.
    QVERIFY(rmsOf(engine, kRate / 5) < 1e-4);
    engine.playNote(1, 38, 100);
    QVERIFY(rmsOf(engine, kRate / 5) > 0.005);
}

void TestFluidSynth::everyInstrumentOfTheMenusSounds()
{
    // Each of the 235 numbers: the preset it asks for, or the General MIDI program (the
    // standard kit) where the fonts lack it, and sound from a note (a few keys for a kit).
    FluidSynthEngine &engine = *engine_;
    const QVector<int> numbers = playback::InstrumentTable::instance().allNumbers();
    QCOMPARE(numbers.size(), 235);
    QStringList silent, wrong;
    int fallbacks = 0;
    for (int number : numbers) {
        engine.allNotesOff();
        rmsOf(engine, kRate / 2);
        engine.setInstrument(1, number);
        const InstrumentPreset wanted = DecodeInstrumentNumber(number);
        int bank = -1, program = -1;
        QVERIFY(engine.channelPreset(1, &bank, &program));
        if (bank != wanted.bank || program != wanted.program) {
            ++fallbacks;
            const bool gmProgram = !wanted.drum && bank == 0 && program == wanted.program;
            const bool standardKit = wanted.drum && bank == 128 && program == 0;
            if (!gmProgram && !standardKit)
                wrong << QStringLiteral("%1 -> %2:%3").arg(number).arg(bank).arg(program);
        }
        // C3 and C4 together: some instruments (the contrabass) reach no higher than C3.
        const QList<int> keys = wanted.drum ? QList<int>{36, 38, 42, 49, 56, 60} : QList<int>{48, 60};
        for (int key : keys)
            engine.playNote(1, key, 110);
        double level = 0;
        for (int i = 0; i < 6; ++i)   // slow attacks get 0.6 s
            level = std::max(level, rmsOf(engine, kRate / 10));
        for (int key : keys)
            engine.playNote(1, key, 0);
        if (level < 0.002)
            silent << QStringLiteral("%1 (%2)").arg(number).arg(level, 0, 'g', 3);
    }
    qInfo("235 numbers: %d played by their General MIDI program or the standard kit", fallbacks);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QStringLiteral(", "))));
}

void TestFluidSynth::programChangeKeepsSoundingNotes()
{
    // A held string note goes on sounding when its channel changes to another instrument.
    FluidSynthEngine &engine = *engine_;
    silence(engine);
    engine.setInstrument(1, 49);
    engine.playNote(1, 60, 110);
    rmsOf(engine, kRate / 2);
    const double before = rmsOf(engine, kRate / 10);
    engine.setInstrument(1, 121);
    engine.setInstrument(1, 16385);   // a second change: no channel keeps the strings selected
    rmsOf(engine, kRate / 20);
    const double after = rmsOf(engine, kRate / 10);
    engine.playNote(1, 60, 0);
    qInfo("held note rms %.5f before the change, %.5f after", before, after);
    QVERIFY(before > 0.005);
    QVERIFY2(after > before / 4.0, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

namespace {
// The first frame at or after `from` where the signal rises: the peak of a 0.25 ms window
// exceeds both an absolute floor and 4 times the loudest of the 5 ms before it.
int onsetAfter(const std::vector<float> &s, int from, int rate)
{
    const int win = rate / 4000;
    const int back = rate / 200;
    auto peak = [&](int a, int b) {
        float p = 0;
        for (int i = std::max(0, a); i < std::min(int(s.size()), b); ++i)
            p = std::max(p, std::fabs(s[i]));
        return p;
    };
    for (int i = from; i + win < int(s.size()); i += 1) {
        const float now = peak(i, i + win);
        if (now > 0.003f && now > 4.0f * peak(i - back, i))
            return i;
    }
    return -1;
}
}

void TestFluidSynth::scheduledOnsetsAreOnTime()
{
    // The playback scheduler feeds the real synthesizer while the sound is rendered in blocks
    // of 16 frames, the clock following the rendered time; the note-ons must show in the
    // audio within 2 ms of their due times. (The synthesizer starts notes at the next of its
    // own 64-frame blocks: 0.67 ms at 96 kHz.)
    const int rate = 96000;
    FluidSynthEngine::Options options = offline(true);
    options.sampleRate = rate;
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    engine.setInstrument(1, 14);   // xylophone: a sharp attack
    auto clock = std::make_shared<FakeClock>();
    playback::PlaybackScheduler scheduler(clock, false);
    scheduler.setSound([&](int key, int velocity) { engine.playNote(1, key, velocity); });
    // A short score at d = 1.25: notes 187.5 ms apart (the last ring has died away), some off
    // the block grid.
    QVector<double> times{0.0};
    QVector<int> keys{0}, vels{0};
    const double starts[] = {0, 150000, 300000, 451300, 600700, 750000, 913370, 1062500};
    for (double t : starts) {
        times << t << t + 60000;
        keys << 84 << 84;
        vels << 120 << 0;
    }
    const float d = 1.25f;
    scheduler.setFactor(d);
    scheduler.load(times, keys, vels, 0.0);
    scheduler.setSending(true);

    const int block = 16;
    const int total = rate * 2;
    std::vector<float> mono;
    mono.reserve(total);
    std::vector<float> l(block), r(block);
    for (int done = 0; done < total; done += block) {
        clock->setMicroseconds(double(done) * 1e6 / rate);
        while (scheduler.tick()) {
        }
        QVERIFY(engine.render(l.data(), r.data(), block));
        for (int i = 0; i < block; ++i)
            mono.push_back(l[i] + r[i]);
    }
    double worst = 0;
    for (double t : starts) {
        const double dueFrame = t * double(d) * rate / 1e6;
        const int onset = onsetAfter(mono, std::max(0, int(dueFrame) - rate / 500), rate);
        QVERIFY2(onset >= 0, qPrintable(QStringLiteral("no onset after %1 us").arg(t)));
        const double errorMs = (onset - dueFrame) * 1000.0 / rate;
        worst = std::max(worst, std::fabs(errorMs));
        qInfo("due %.3f ms, heard %.3f ms (%+.3f)", dueFrame * 1000.0 / rate, onset * 1000.0 / rate, errorMs);
        QVERIFY2(std::fabs(errorMs) <= 2.0, qPrintable(QString::number(errorMs)));
    }
    qInfo("worst onset error %.3f ms", worst);
}

namespace {
constexpr int kQueueRate = 96000;
// Eight xylophone notes 150 ms apart in list time (some off the block grid), each 60 ms long.
const double kQueueStarts[] = {0, 150000, 300000, 451300, 600700, 750000, 913370, 1062500};

struct QueuedRun {
    std::vector<float> mono;
    double stoppedAtUs = -1;
};

// Renders the score queued ahead in the engine, in blocks of 16 frames, the
// clock following the rendered time. The scheduler is looked at only every `wakeUs` (a
// sluggish wake-up); at changeAtUs the factor becomes d1, at stopAtUs the score is stopped as
// the window stops it (queue off, every key released).
QueuedRun renderQueued(FluidSynthEngine &engine, float d0, float d1, double changeAtUs, double stopAtUs,
                       double wakeUs, double totalUs)
{
    QueuedRun run;
    engine.setInstrument(1, 14);   // xylophone: a sharp attack
    auto clock = std::make_shared<FakeClock>();
    playback::PlaybackScheduler scheduler(clock, false);
    scheduler.setSound([](int, int) { QFAIL("sounded directly while a queue is set"); });
    scheduler.setQueue(std::shared_ptr<SoundQueue>(&engine, [](SoundQueue *) {}), 1);
    QVector<double> times{0.0};
    QVector<int> keys{0}, vels{0};
    for (double t : kQueueStarts) {
        times << t << t + 60000;
        keys << 84 << 84;
        vels << 120 << 0;
    }
    scheduler.setFactor(d0);
    scheduler.load(times, keys, vels, 0.0);
    scheduler.setSending(true);

    const int block = 16;
    const int total = int(totalUs * kQueueRate / 1e6);
    std::vector<float> l(block), r(block);
    double nextWake = 0;
    bool changed = false;
    for (int done = 0; done < total; done += block) {
        const double now = double(done) * 1e6 / kQueueRate;
        clock->setMicroseconds(now);
        if (!changed && changeAtUs >= 0 && now >= changeAtUs) {
            changed = true;
            scheduler.setFactor(d1);
            nextWake = now;   // a new factor wakes the thread at once
        }
        if (run.stoppedAtUs < 0 && stopAtUs >= 0 && now >= stopAtUs) {
            run.stoppedAtUs = now;
            scheduler.setSending(false);
            for (int key = 21; key <= 108; ++key)
                engine.playNote(1, key, 0);
        }
        if (now >= nextWake) {
            while (scheduler.tick()) {
            }
            nextWake = now + wakeUs;
        }
        if (!engine.render(l.data(), r.data(), block))
            return {};
        for (int i = 0; i < block; ++i)
            run.mono.push_back(l[i] + r[i]);
    }
    return run;
}

// Every onset of the signal, each at least 40 ms after the one before.
std::vector<int> allOnsets(const std::vector<float> &s, int rate)
{
    std::vector<int> found;
    for (int from = 0;;) {
        const int at = onsetAfter(s, from, rate);
        if (at < 0)
            return found;
        found.push_back(at);
        from = at + rate / 25;
    }
}
}

void TestFluidSynth::queuedOnsetsAreOnTime_data()
{
    QTest::addColumn<float>("d0");
    QTest::addColumn<float>("d1");
    QTest::addColumn<double>("changeAtUs");
    QTest::newRow("one factor") << 1.25f << 1.25f << -1.0;
    // A change between notes: what follows takes the new factor, what was heard stays.
    // (The fourth note, queued already, then comes 71.3 x 1.5 ms after the change, late enough
    // for the third one's ring to have faded below what the onset finder tells apart.)
    QTest::newRow("slower after the third note") << 1.0f << 1.5f << 380000.0;
    QTest::newRow("faster after the fourth note") << 1.5f << 1.25f << 700000.0;
    // The change lands while the next notes are already queued inside the look-ahead.
    QTest::newRow("slower just before a note") << 1.0f << 1.5f << 595000.0;
}

void TestFluidSynth::queuedOnsetsAreOnTime()
{
    // Notes queued ahead in the synthesizer's engine start on time even though the
    // scheduler only wakes every 40 ms; each note sounds once, none is lost.
    QFETCH(float, d0);
    QFETCH(float, d1);
    QFETCH(double, changeAtUs);
    FluidSynthEngine::Options options = offline(true);
    options.sampleRate = kQueueRate;
    FluidSynthEngine engine(options);
    QVERIFY(engine.queueReady());
    const QueuedRun run = renderQueued(engine, d0, d1, changeAtUs, -1, 40000, 2200000);
    QVERIFY(!run.mono.empty());

    const std::vector<int> onsets = allOnsets(run.mono, kQueueRate);
    for (int at : onsets)
        qInfo("onset at %.3f ms", at * 1000.0 / kQueueRate);
    QCOMPARE(int(onsets.size()), int(std::size(kQueueStarts)));
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double t = kQueueStarts[i];
        const bool before = changeAtUs < 0 || t * d0 < changeAtUs;
        // After a change, from the list time reached at that moment on at the new factor.
        const double dueUs = before ? t * double(d0) : changeAtUs + (t - changeAtUs / double(d0)) * double(d1);
        const double errorMs = (onsets[i] * 1e6 / kQueueRate - dueUs) / 1000.0;
        qInfo("note %d due %.3f ms, heard %+.3f ms", int(i + 1), dueUs / 1000.0, errorMs);
        QVERIFY2(std::fabs(errorMs) <= 2.0, qPrintable(QStringLiteral("note %1: %2 ms").arg(i + 1).arg(errorMs)));
    }
}

void TestFluidSynth::stopTakesBackWhatIsQueued()
{
    // A stop while a note sounds and the next ones are queued: nothing starts after it, and
    // once the released note has died away there is silence.
    FluidSynthEngine::Options options = offline(true);
    options.sampleRate = kQueueRate;
    FluidSynthEngine engine(options);
    QVERIFY(engine.queueReady());
    const double stopAt = 320000;   // the third note (300 ms) sounds, the fourth is queued
    const QueuedRun run = renderQueued(engine, 1.0f, 1.0f, -1, stopAt, 40000, 2200000);
    QVERIFY(!run.mono.empty());
    const std::vector<int> onsets = allOnsets(run.mono, kQueueRate);
    QCOMPARE(int(onsets.size()), 3);
    QVERIFY(onsets.back() * 1e6 / kQueueRate < stopAt);
    const int tail = int(run.stoppedAtUs * kQueueRate / 1e6) + kQueueRate;   // a second later
    float loudest = 0;
    for (int i = tail; i < int(run.mono.size()); ++i)
        loudest = std::max(loudest, std::fabs(run.mono[i]));
    QVERIFY2(loudest < 1e-4f, qPrintable(QString::number(loudest)));
}

namespace {
constexpr int kPeriod = 128;   // frames: 2.67 ms at kRate

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Holds the reads from the font files back while closed (the engine's hook calls wait()).
class Gate {
public:
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        ++reads_;
        if (closed_)
            ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !closed_; });
    }
    // Waits until a read is held; false after `ms`.
    bool holding(int ms)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return held_ > 0; });
    }
    int reads()
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int held_ = 0;
    int reads_ = 0;
};

long long threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Opens the gate as it goes, so that a failed check never leaves the engine waiting for ever.
struct Opens {
    Gate &gate;
    ~Opens() { gate.open(); }
};

// Renders a period every kPeriod frames of the clock on a thread of its own, as a sound card
// asks, however late the one before ended; keeps when each began, how long it took and its peak.
class PacedOutput : public FluidSynthEngine::AudioOutput {
public:
    struct Period {
        long long startNs = 0;
        long long tookNs = 0;
        float peak = 0;
        long long dueNs = 0;   // when it is heard: its place in the card's pace
        // The rendering thread's context switches while it rendered: it waited (for a lock), or
        // the machine took the processor from it; and the processor time it had.
        long waited = 0, preempted = 0;
        long long cpuNs = 0;
    };
    PacedOutput(FluidSynthEngine::RenderPeriod render, FluidSynthEngine::FramesWritten written)
        : render_(std::move(render)), written_(std::move(written))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedOutput() override
    {
        stop_ = true;
        thread_.join();
    }
    // The periods begun at or after `fromNs`.
    std::vector<Period> periodsFrom(long long fromNs)
    {
        std::lock_guard lock(mutex_);
        std::vector<Period> found;
        for (const Period &p : periods_) {
            if (p.startNs >= fromNs)
                found.push_back(p);
        }
        return found;
    }
    // How far behind its pace the card fell from `fromNs` to `toNs`: the most a period began
    // after its place. Held up that long (a machine too busy for its thread), it rendered the
    // periods after back to back, and a sound is heard earlier by its figures than it was.
    long long mostBehindNs(long long fromNs, long long toNs)
    {
        std::lock_guard lock(mutex_);
        long long most = 0;
        for (const Period &p : periods_) {
            if (p.dueNs >= fromNs && p.dueNs < toNs)
                most = std::max(most, p.startNs - p.dueNs);
        }
        return most;
    }
    // The attacks heard from `fromNs` on, each as the clock's time its period is heard at: a
    // period at least three times as loud as the two before it (and above 0.02), 40 ms at least
    // after the attack before. A note's ring (a xylophone's, a tenth of a second after it began)
    // stays well below the next attack.
    std::vector<long long> onsetsFrom(long long fromNs)
    {
        std::lock_guard lock(mutex_);
        std::vector<long long> found;
        for (std::size_t i = 2; i < periods_.size(); ++i) {
            const Period &p = periods_[i];
            if (p.dueNs < fromNs || (!found.empty() && p.dueNs < found.back() + 40'000'000))
                continue;
            if (p.peak > 0.02f && p.peak > 3.0f * std::max(periods_[i - 1].peak, periods_[i - 2].peak))
                found.push_back(p.dueNs);
        }
        return found;
    }

private:
    void run()
    {
        std::vector<float> left(kPeriod), right(kPeriod);
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * kPeriod / kRate);
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            Period p;
            rusage before {}, after {};
            getrusage(RUSAGE_THREAD, &before);
            const long long cpuBefore = threadCpuNs();
            p.startNs = nowNs();
            p.dueNs = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
            render_(left.data(), right.data(), kPeriod);
            p.tookNs = nowNs() - p.startNs;
            p.cpuNs = threadCpuNs() - cpuBefore;
            getrusage(RUSAGE_THREAD, &after);
            p.waited = after.ru_nvcsw - before.ru_nvcsw;
            p.preempted = after.ru_nivcsw - before.ru_nivcsw;
            for (int i = 0; i < kPeriod; ++i)
                p.peak = std::max({p.peak, std::fabs(left[i]), std::fabs(right[i])});
            {
                std::lock_guard lock(mutex_);
                periods_.push_back(p);
            }
            next += period;
            written_(double(std::chrono::duration_cast<std::chrono::microseconds>(next - std::chrono::steady_clock::now()).count()));
            std::this_thread::sleep_until(next);
        }
    }

    FluidSynthEngine::RenderPeriod render_;
    FluidSynthEngine::FramesWritten written_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Period> periods_;
    std::thread thread_;
};

// An engine playing on a PacedOutput (open for good), its font reads through `gate`; `output`
// is set to the output once it opens. `beforeOpen` runs on the thread that opens it, first.
FluidSynthEngine::Options paced(Gate &gate, std::atomic<PacedOutput *> &output, bool withLoader,
                                std::function<void()> beforeOpen = {})
{
    FluidSynthEngine::Options options;
    options.sampleRate = kRate;
    options.idleCloseMs = 0;
    options.pauseAfterMs = 0;
    options.withLoader = withLoader;
    options.beforeFontAccess = [&gate](FluidSynthEngine::FontAccess) {
        gate.wait();
        return true;
    };
    options.openOutput = [&output, beforeOpen](const FluidSynthEngine::RenderPeriod &render,
                                               const FluidSynthEngine::FramesWritten &written)
        -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        if (beforeOpen)
            beforeOpen();
        auto made = std::make_unique<PacedOutput>(render, written);
        output = made.get();
        return made;
    };
    return options;
}

// The preset the channel plays, as "bank:program"; "none" when it cannot be told.
QString presetOf(FluidSynthEngine &engine, int channel)
{
    int bank = -1, program = -1;
    if (!engine.channelPreset(channel, &bank, &program))
        return QStringLiteral("none");
    return QStringLiteral("%1:%2").arg(bank).arg(program);
}
}

namespace {
// The loudest sample of the periods begun from `fromNs` up to `toNs`.
float loudestOf(const std::vector<PacedOutput::Period> &periods, long long fromNs, long long toNs)
{
    float loudest = 0;
    for (const PacedOutput::Period &p : periods) {
        if (p.startNs >= fromNs && p.startNs < toNs)
            loudest = std::max(loudest, p.peak);
    }
    return loudest;
}

// How a note heard from `periods` holds up: the loudest of 1.0 to 1.4 s after it began (the
// first period above 0.01) over the loudest of its first 0.3 s; -1 when none began. An organ
// holds (near 1), a piano dies away.
double holdOf(const std::vector<PacedOutput::Period> &periods)
{
    for (const PacedOutput::Period &p : periods) {
        if (p.peak > 0.01f) {
            const long long ms = 1'000'000;
            return loudestOf(periods, p.startNs + 1000 * ms, p.startNs + 1400 * ms)
                / loudestOf(periods, p.startNs, p.startNs + 300 * ms);
        }
    }
    return -1;
}
}

void TestFluidSynth::renderingGoesOnWhileAChangeReadsTheFont_data()
{
    QTest::addColumn<bool>("withLoader");
    QTest::newRow("with the loader") << true;
    QTest::newRow("without a loader") << false;
}

void TestFluidSynth::renderingGoesOnWhileAChangeReadsTheFont()
{
    // A change of instrument whose reads from the font are held back (a slow disk): the periods
    // go on being rendered on time, a key pressed meanwhile on the channel being changed is heard
    // at once, and channelPreset() answers (the instrument played until then); once the reads go
    // on, the change is made.
    QFETCH(bool, withLoader);
    Gate gate;
    Opens opens{gate};
    std::atomic<PacedOutput *> output{nullptr};
    FluidSynthEngine::Options options = paced(gate, output, withLoader);
    options.synchronous = true;
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    QTRY_VERIFY_WITH_TIMEOUT(output.load() != nullptr, 5000);
    QCOMPARE(presetOf(engine, 1), QStringLiteral("0:0"));

    gate.close();
    auto changing = std::async(std::launch::async, [&engine] { engine.setInstrument(1, 41); });   // the violin
    QVERIFY2(gate.holding(10000), "the change read nothing from the font");
    const long long heldNs = nowNs();
    QTest::qWait(100);
    engine.playNote(1, 60, 100);
    const long long pressNs = nowNs();
    auto asking = std::async(std::launch::async, [&engine] { return presetOf(engine, 1); });
    QVERIFY2(asking.wait_for(std::chrono::seconds(2)) == std::future_status::ready, "channelPreset waited for the change");
    QCOMPARE(asking.get(), QStringLiteral("0:0"));
    QTest::qWait(300);
    const std::vector<PacedOutput::Period> periods = output.load()->periodsFrom(heldNs);
    long long longestNs = 0;
    double heardMs = -1;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        longestNs = std::max({longestNs, periods[i].tookNs, i > 0 ? periods[i].startNs - periods[i - 1].startNs : 0});
        if (heardMs < 0 && periods[i].startNs >= pressNs && periods[i].peak > 0.01f)
            heardMs = double(periods[i].startNs - pressNs) / 1e6;
    }
    const bool stillHeld = changing.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    gate.open();
    changing.wait();
    qInfo("%zu periods while the font's reads were held, the longest (or gap) %.2f ms; the key heard after %.1f ms",
          periods.size(), double(longestNs) / 1e6, heardMs);
    QVERIFY2(stillHeld, "the change did not wait for the font");
    // 400 ms at 2.67 ms a period: some 150. A render that waited for the held reads would take
    // all of them; a busy machine (beside the sanitizers) keeps a thread off the processors for
    // a tenth of a second now and then.
    QVERIFY2(periods.size() > 100, qPrintable(QString::number(periods.size())));
    QVERIFY2(longestNs < 250'000'000, qPrintable(QString::number(double(longestNs) / 1e6)));
    QVERIFY2(heardMs >= 0 && heardMs < 200, qPrintable(QString::number(heardMs)));
    QCOMPARE(presetOf(engine, 1), QStringLiteral("0:40"));
    engine.playNote(1, 60, 0);
}

void TestFluidSynth::theLastChoiceWinsWhileAnEarlierOneLoads()
{
    // The flute is chosen while the violin's samples are still being read: the violin is
    // applied first, the flute after it, and the channel ends on the flute, which sounds.
    Gate gate;
    Opens opens{gate};
    std::atomic<PacedOutput *> output{nullptr};
    FluidSynthEngine::Options options = paced(gate, output, true);
    options.synchronous = true;
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    gate.close();
    auto first = std::async(std::launch::async, [&engine] { engine.setInstrument(1, 41); });
    QVERIFY(gate.holding(10000));
    auto last = std::async(std::launch::async, [&engine] { engine.setInstrument(1, 74); });
    QTest::qWait(100);
    QVERIFY(first.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
    QVERIFY(last.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
    gate.open();
    first.wait();
    last.wait();
    QCOMPARE(presetOf(engine, 1), QStringLiteral("0:73"));
    const long long pressNs = nowNs();
    engine.playNote(1, 72, 100);
    QTest::qWait(300);
    engine.playNote(1, 72, 0);
    float loudest = 0;
    for (const PacedOutput::Period &p : output.load()->periodsFrom(pressNs))
        loudest = std::max(loudest, p.peak);
    QVERIFY2(loudest > 0.01f, qPrintable(QString::number(loudest)));
}

void TestFluidSynth::aPresetLeftIsKeptWhileItsNoteSounds()
{
    // Strings left by their channel while their note still sounds stay held (choosing them
    // again reads nothing from the font), and the note goes on; once all is silent, the next
    // change lets them go (choosing them again reads their samples anew), and they sound again.
    Gate gate;
    FluidSynthEngine::Options options = offline(true);
    options.beforeFontAccess = [&gate](FluidSynthEngine::FontAccess) {
        gate.wait();
        return true;
    };
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    engine.setInstrument(1, 49);
    engine.playNote(1, 60, 110);
    rmsOf(engine, kRate / 2);
    const double before = rmsOf(engine, kRate / 10);
    engine.setInstrument(1, 1);
    engine.setInstrument(3, 1);   // a change elsewhere, while the strings sound
    const int readsWhileSounding = gate.reads();
    engine.setInstrument(4, 49);
    QCOMPARE(gate.reads(), readsWhileSounding);
    engine.setInstrument(4, 1);
    const double after = rmsOf(engine, kRate / 10);
    qInfo("held note rms %.5f before the changes, %.5f after", before, after);
    QVERIFY(before > 0.005);
    QVERIFY2(after > before / 4.0, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));

    engine.playNote(1, 60, 0);
    rmsOf(engine, 3 * kRate);   // every voice ends
    engine.setInstrument(3, 1);
    const int readsWhenSilent = gate.reads();
    engine.setInstrument(4, 49);
    QVERIFY2(gate.reads() > readsWhenSilent, "the strings were still held after all was silent");
    engine.playNote(4, 60, 110);
    QVERIFY(rmsOf(engine, kRate / 5) > 0.005);
    engine.playNote(4, 60, 0);
}

namespace {
// Holds the gate closed from now for `ms`, then opens it, on a thread of its own.
std::thread openAfter(Gate &gate, int ms)
{
    return std::thread([&gate, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        gate.open();
    });
}

// An engine on a paced output whose channel 1 plays the xylophone (a sharp attack, gone in a
// fifth of a second), a change already made (the loader up, or none).
struct ChangingEngine {
    Gate gate;
    std::atomic<PacedOutput *> output{nullptr};
    std::unique_ptr<FluidSynthEngine> engine;

    bool start(bool withLoader)
    {
        FluidSynthEngine::Options options = paced(gate, output, withLoader);
        options.effects = false;   // no reverb ringing between the notes
        engine = std::make_unique<FluidSynthEngine>(options);
        if (!engine->waitUntilReady(60000))
            return false;
        engine->setInstrument(1, 14);
        QElapsedTimer waited;
        waited.start();
        while ((presetOf(*engine, 1) != QStringLiteral("0:13") || !output.load()) && waited.elapsed() < 10000)
            QTest::qWait(10);
        return presetOf(*engine, 1) == QStringLiteral("0:13") && output.load();
    }
    ~ChangingEngine()
    {
        gate.open();
        engine.reset();
    }
};
}

void TestFluidSynth::noNoteOrKeyWaitsForAChangeBeingRead_data()
{
    QTest::addColumn<bool>("withLoader");
    QTest::addColumn<bool>("keys");
    QTest::newRow("a score's notes, with the loader") << true << false;
    QTest::newRow("a score's notes, without a loader") << false << false;
    QTest::newRow("three keys, with the loader") << true << true;
    QTest::newRow("three keys, without a loader") << false << true;
}

void TestFluidSynth::noNoteOrKeyWaitsForAChangeBeingRead()
{
    // The church organ is chosen for channel 1 while its reads from the font are held back for
    // 0.7 s (a cold disk): the call returns at once, and meanwhile the channel plays on, on time,
    // with the xylophone it has: a score's notes 100 ms apart are each heard on their beat (none
    // together, none late), or three keys pressed 120 ms apart are each heard at once, none
    // dropped. The first note after the read is the organ's (it holds). A machine too busy
    // to keep the card's thread to its pace has the case tried again (up to five times, the
    // last judged however busy): a key is then heard late, or not at all, as it should be.
    QFETCH(bool, withLoader);
    QFETCH(bool, keys);
    triedAgainWhereBusy([&](bool judgeBusy, bool *busy) { changeBeingRead(withLoader, keys, judgeBusy, busy); },
                        "the card fell behind its pace");
}

void TestFluidSynth::changeBeingRead(bool withLoader, bool keys, bool judgeBusy, bool *busy)
{
    ChangingEngine e;
    QVERIFY2(e.start(withLoader), "the engine did not come up with the xylophone");
    FluidSynthEngine &engine = *e.engine;
    struct Told {
        int tag;
        double us;
    };
    std::mutex toldMutex;
    std::vector<Told> told;
    engine.setPlayedRecorder([&](int tag, double us) {
        std::lock_guard lock(toldMutex);
        told.push_back({tag, us});
    });
    const auto forget = qScopeGuard([&engine] { engine.setPlayedRecorder({}); });   // before `told` goes
    const int droppedBefore = engine.keysDropped();

    e.gate.close();
    QElapsedTimer asking;
    asking.start();
    engine.setInstrument(1, 20);
    const qint64 askedMs = asking.elapsed();
    QVERIFY2(e.gate.holding(10000), "the change read nothing from the font");
    const long long heldNs = nowNs();
    std::thread opener = openAfter(e.gate, 700);
    const double anchorUs = double(heldNs) / 1e3;
    constexpr int kNotes = 7;   // due 50 to 650 ms after the hold, all before the read is done
    std::vector<long long> dueNs;
    if (keys) {
        for (int i = 0; i < 3; ++i) {
            dueNs.push_back(nowNs());
            engine.playNote(1, 72 + 4 * i, 110);
            QTest::qWait(40);
            engine.playNote(1, 72 + 4 * i, 0);
            QTest::qWait(80);
        }
    } else {
        engine.anchor(anchorUs);
        for (int i = 0; i < kNotes; ++i) {
            dueNs.push_back(heldNs + (50 + 100LL * i) * 1'000'000);
            engine.queueNote(1, 72 + i, 110, anchorUs + 50'000 + 100'000.0 * i, 2 * i + 1);
            engine.queueNote(1, 72 + i, 0, anchorUs + 90'000 + 100'000.0 * i, 2 * i + 2);
        }
    }
    opener.join();
    const long long openedNs = nowNs();
    QTRY_COMPARE_WITH_TIMEOUT(presetOf(engine, 1), QStringLiteral("0:19"), 10000);
    QTest::qWait(400);   // the xylophone's last ring is gone
    const long long pressNs = nowNs();
    engine.playNote(1, 60, 100);
    QTest::qWait(1600);
    engine.playNote(1, 60, 0);

    // A card up to 5 ms behind its pace (not tried again for it) dates a sound up to 5 ms early:
    // the first key, pressed as the hold began, is looked for from that far before it (nothing
    // sounds before the hold). The last try, judged however busy, allows what the card fell
    // behind, as measured.
    constexpr long long kMostBehindNs = 5'000'000;
    const long long behindNs = e.output.load()->mostBehindNs(heldNs, openedNs);
    const long long allowedBehindNs = judgeBusy ? std::max(kMostBehindNs, behindNs) : kMostBehindNs;
    const std::vector<long long> onsets = e.output.load()->onsetsFrom(heldNs - allowedBehindNs);
    QString heard;
    for (long long at : onsets)
        heard += QStringLiteral("%1 ").arg(double(at - heldNs) / 1e6, 0, 'f', 1);
    qInfo("the change asked in %lld ms; due at %s; heard at %sms after the hold", askedMs,
          qPrintable([&] {
              QString d;
              for (long long at : dueNs)
                  d += QStringLiteral("%1 ").arg(double(at - heldNs) / 1e6, 0, 'f', 1);
              return d;
          }()),
          qPrintable(heard));
    if (behindNs > kMostBehindNs && !judgeBusy) {
        qInfo("the card fell %.1f ms behind its pace", double(behindNs) / 1e6);
        *busy = true;
        return;
    }
    QVERIFY2(askedMs < 100, qPrintable(QString::number(askedMs)));
    // Every note or key before the read is done, each heard once near its time: a key within a
    // few periods of its press, a note on its beat.
    std::vector<long long> before;
    for (long long at : onsets) {
        if (at < openedNs)
            before.push_back(at);
    }
    QVERIFY2(before.size() == dueNs.size(), qPrintable(QStringLiteral("%1 heard before the read was done, of %2: %3ms")
                                                            .arg(before.size()).arg(dueNs.size()).arg(heard)));
    for (std::size_t i = 0; i < dueNs.size(); ++i) {
        const double lateMs = double(before[i] - dueNs[i]) / 1e6;
        QVERIFY2(lateMs > -double(allowedBehindNs) / 1e6 && lateMs < (keys ? 60.0 : 15.0),
                 qPrintable(QStringLiteral("%1 %2 heard %3 ms from its time").arg(keys ? "key" : "note").arg(i + 1).arg(lateMs)));
    }
    if (!keys) {
        // Told back in their places, a block of the synthesizer's apart at most, none bunched.
        std::lock_guard lock(toldMutex);
        QCOMPARE(int(told.size()), 2 * kNotes);
        for (const Told &t : told) {
            const double dueUs = (t.tag % 2 ? 50'000 : 90'000) + 100'000.0 * ((t.tag - 1) / 2);
            const double offMs = (t.us - anchorUs - dueUs) / 1000.0;
            QVERIFY2(std::fabs(offMs) < 2.0, qPrintable(QStringLiteral("tag %1 told %2 ms from its time").arg(t.tag).arg(offMs)));
        }
    }
    QCOMPARE(engine.keysDropped(), droppedBefore);
    // The first note after the read is the organ's: it holds, where the xylophone dies away.
    const double hold = holdOf(e.output.load()->periodsFrom(pressNs));
    qInfo("the note after the read holds %.2f", hold);
    QVERIFY2(hold > 0.6, qPrintable(QString::number(hold)));
}

void TestFluidSynth::aChangeBeforeTheLoaderWaitsForNoOutput()
{
    // The output's first open is slow (a server that takes its time to answer), and the organ is
    // chosen as soon as the engine is ready, before the loader is up: the call returns at once,
    // the change is made while the open still waits (nothing but the keeper waits for the
    // output), and the first note once the output plays is the organ's.
    Gate gate;
    QSemaphore opened, go;
    std::atomic<PacedOutput *> output{nullptr};
    FluidSynthEngine engine(paced(gate, output, true, [&] {
        opened.release();
        go.tryAcquire(1, 5000);
    }));
    const auto letOpen = qScopeGuard([&] { go.release(); });
    QVERIFY(engine.waitUntilReady(60000));
    QElapsedTimer asking;
    asking.start();
    engine.setInstrument(1, 20);   // the church organ
    const qint64 askedMs = asking.elapsed();
    QVERIFY2(opened.tryAcquire(1, 10000), "the output was never opened");
    const bool made = QTest::qWaitFor([&] { return presetOf(engine, 1) == QStringLiteral("0:19"); }, 4000);
    const qint64 madeMs = asking.elapsed();
    const bool stillOpening = output.load() == nullptr;
    go.release();
    QVERIFY2(made && stillOpening, qPrintable(QStringLiteral("made %1 after %2 ms, the open %3")
                                                  .arg(made).arg(madeMs).arg(stillOpening ? "still waiting" : "over")));
    QTRY_VERIFY_WITH_TIMEOUT(output.load() != nullptr, 5000);
    const long long pressNs = nowNs();
    engine.playNote(1, 60, 100);
    QTest::qWait(1800);
    engine.playNote(1, 60, 0);
    const double hold = holdOf(output.load()->periodsFrom(pressNs));
    qInfo("the choice took %lld ms and was made after %lld ms, the open still waiting; the next key holds %.2f", askedMs,
          madeMs, hold);
    QVERIFY2(askedMs < 100, qPrintable(QString::number(askedMs)));
    QVERIFY2(hold > 0.6, qPrintable(QString::number(hold)));
    QCOMPARE(engine.keysDropped(), 0);
}

void TestFluidSynth::aKeyDuringAChangeIsHeardAndLetGoAtOnce()
{
    // The organ sounds on channel 1 when the violin is chosen, its reads held back: the organ's
    // key let go meanwhile is released at once, a key pressed meanwhile sounds at once (the
    // organ still), and every note let go before the change is made takes it with it.
    // A card that fell behind its pace where a check missed (a machine too busy for its thread:
    // beside twelve busy loops no period began in the key's first 100 ms) has the case tried
    // again, up to five times, the last judged however busy.
    triedAgainWhereBusy([&](bool judgeBusy, bool *busy) { keyDuringAChange(judgeBusy, busy); }, "the card fell behind its pace");
}

void TestFluidSynth::keyDuringAChange(bool judgeBusy, bool *busy)
{
    Gate gate;
    std::atomic<PacedOutput *> output{nullptr};
    FluidSynthEngine::Options options = paced(gate, output, true);
    options.effects = false;   // no reverb ringing on after a note ends
    FluidSynthEngine engine(options);
    Opens opens{gate};
    QVERIFY(engine.waitUntilReady(60000));
    engine.setInstrument(1, 20);
    QTRY_COMPARE_WITH_TIMEOUT(presetOf(engine, 1), QStringLiteral("0:19"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(output.load() != nullptr, 5000);
    engine.playNote(1, 60, 100);
    QTest::qWait(300);

    gate.close();
    engine.setInstrument(1, 41);
    QVERIFY2(gate.holding(10000), "the change read nothing from the font");
    const long long releaseNs = nowNs();
    engine.playNote(1, 60, 0);
    QTest::qWait(600);
    const long long pressNs = nowNs();
    engine.playNote(1, 62, 100);
    QTest::qWait(300);
    engine.allNotesOff();
    const long long offNs = nowNs();
    QTest::qWait(300);
    const QString whileHeld = presetOf(engine, 1);
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(presetOf(engine, 1), QStringLiteral("0:40"), 10000);
    QTest::qWait(800);
    const std::vector<PacedOutput::Period> periods = output.load()->periodsFrom(0);
    const long long ms = 1'000'000;
    const float before = loudestOf(periods, releaseNs - 200 * ms, releaseNs);
    const float released = loudestOf(periods, releaseNs + 300 * ms, pressNs);
    const float pressed = loudestOf(periods, pressNs, pressNs + 100 * ms);
    const float held = loudestOf(periods, offNs - 100 * ms, offNs);
    const float after = loudestOf(periods, offNs + 800 * ms, nowNs());
    qInfo("the organ %.4f before its release, %.4f after it; the key pressed meanwhile %.4f in its first 100 ms, "
          "%.4f before every note was let go, %.4f from 0.8 s after",
          before, released, pressed, held, after);
    const bool missed = !(before > 0.01f && released < before / 3 && pressed > 0.01f && held > pressed / 3 && after < held / 10);
    constexpr long long kMostBehindNs = 5'000'000;
    const long long behindNs = output.load()->mostBehindNs(releaseNs - 200 * ms, offNs + 100 * ms);
    if (missed && !judgeBusy && behindNs > kMostBehindNs) {
        qInfo("the card fell %.1f ms behind its pace", double(behindNs) / 1e6);
        *busy = true;
        return;
    }
    QCOMPARE(whileHeld, QStringLiteral("0:19"));
    QVERIFY2(before > 0.01f, qPrintable(QString::number(before)));
    // The organ holds while its key is down, and dies away (not at once) after it is let go.
    QVERIFY2(released < before / 3, qPrintable(QString::number(released)));
    // The key pressed during the read sounds at once, and holds as the organ does.
    QVERIFY2(pressed > 0.01f, qPrintable(QString::number(pressed)));
    QVERIFY2(held > pressed / 3, qPrintable(QString::number(held)));
    QVERIFY2(after < held / 10, qPrintable(QString::number(after)));
    QCOMPARE(engine.keysDropped(), 0);
}


void TestFluidSynth::noChangeHoldsTheRenderingThread_data()
{
    QTest::addColumn<bool>("withLoader");
    QTest::newRow("with the loader") << true;
    QTest::newRow("without a loader") << false;
}

void TestFluidSynth::noChangeHoldsTheRenderingThread()
{
    // A key every 4 ms on channel 1 while it changes to 24 instruments none played before, each
    // as soon as the one before is made: with the loader or without it, no period of the
    // rendering thread waits for a change (for the synthesizer's lock, which a change holds while
    // a preset's samples go in: a millisecond and more), and none takes longer than the longest of
    // a stretch with the same keys and no change, and a period more. A period the machine took the
    // processor from tells nothing of the engine's and is not judged; a machine that busy has the
    // case tried again (up to five times, the last judged however busy).
    QFETCH(bool, withLoader);
    triedAgainWhereBusy([&](bool judgeBusy, bool *busy) { changesBesideKeys(withLoader, judgeBusy, busy); },
                        "the machine took the processor from the rendering thread");
}

void TestFluidSynth::changesBesideKeys(bool withLoader, bool judgeBusy, bool *busy)
{
    Gate gate;
    std::atomic<PacedOutput *> output{nullptr};
    FluidSynthEngine engine(paced(gate, output, withLoader));
    QVERIFY(engine.waitUntilReady(60000));
    engine.setInstrument(2, 17);   // made once the loader is up (or there is none)
    QTRY_COMPARE_WITH_TIMEOUT(presetOf(engine, 2), QStringLiteral("0:16"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(output.load() != nullptr, 5000);
    std::atomic<bool> stop{false};
    std::thread keys([&] {
        while (!stop) {
            engine.playNote(1, 72, 90);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            engine.playNote(1, 72, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto stopKeys = [&] {
        if (!stop.exchange(true))
            keys.join();
    };
    const auto stopsKeys = qScopeGuard(stopKeys);
    QTest::qWait(200);
    const long long quietNs = nowNs();
    QTest::qWait(1000);
    const long long changesNs = nowNs();
    // General MIDI programs with samples of their own, none held yet.
    constexpr int kPrograms[] = {40, 56, 73, 24, 19, 32, 65, 11, 46, 69, 4,   52,
                                 60, 42, 71, 28, 80, 8,  104, 105, 113, 115, 21, 36};
    int made = 0;
    for (int program : kPrograms) {
        engine.setInstrument(1, program + 1);
        const QString wanted = QStringLiteral("0:%1").arg(program);
        if (QTest::qWaitFor([&] { return presetOf(engine, 1) == wanted; }, 10000))
            ++made;
    }
    const long long endNs = nowNs();
    stopKeys();

    // Of the periods the machine left alone (no involuntary context switch), the longest, and
    // the longest time one spent off the processor of its own (it waited: for a lock).
    struct Stretch {
        long long longestNs = 0, waitedNs = 0;
        int periods = 0, waited = 0, preempted = 0;
    };
    const auto stretch = [&](long long fromNs, long long toNs) {
        Stretch s;
        for (const PacedOutput::Period &p : output.load()->periodsFrom(fromNs)) {
            if (p.startNs >= toNs)
                break;
            ++s.periods;
            s.waited += p.waited > 0;
            s.preempted += p.preempted > 0;
            if (p.preempted > 0)
                continue;
            s.longestNs = std::max(s.longestNs, p.tookNs);
            if (p.waited > 0)
                s.waitedNs = std::max(s.waitedNs, p.tookNs - p.cpuNs);
        }
        return s;
    };
    const Stretch quiet = stretch(quietNs, changesNs);
    const Stretch changes = stretch(changesNs, endNs);
    qInfo("%d of 24 changes made in %.0f ms; with no change: %d periods, the longest %.2f ms, %d waited (at most %.3f ms), "
          "%d preempted; during the changes: %d periods, the longest %.2f ms, %d waited (at most %.3f ms), %d preempted",
          made, double(endNs - changesNs) / 1e6, quiet.periods, double(quiet.longestNs) / 1e6, quiet.waited,
          double(quiet.waitedNs) / 1e6, quiet.preempted, changes.periods, double(changes.longestNs) / 1e6, changes.waited,
          double(changes.waitedNs) / 1e6, changes.preempted);
    // A wait of the kernel's (a page of memory being mapped for another thread) is short: 0.03 ms
    // at most, seen under AddressSanitizer beside twelve busy loops. One for a change's hold of
    // the synthesizer lasts as long as the samples take to go in: the longest of the changes
    // waited 0.58 to 2.1 ms with the loader, 3.4 to 5.9 ms without it, where the rendering thread
    // did wait for it.
    constexpr long long kWaitNs = 250'000;
    const long long periodNs = 1'000'000'000LL * kPeriod / kRate;
    const bool held = changes.waitedNs >= kWaitNs || changes.longestNs > quiet.longestNs + periodNs;
    if (held && !judgeBusy && quiet.preempted + changes.preempted > 0) {
        *busy = true;
        return;
    }
    QCOMPARE(made, 24);
    QVERIFY2(changes.waitedNs < kWaitNs, qPrintable(QString::number(double(changes.waitedNs) / 1e6)));
    QVERIFY2(changes.longestNs <= quiet.longestNs + periodNs, qPrintable(QString::number(double(changes.longestNs) / 1e6)));
}

void TestFluidSynth::underTheSynthesizersLockNothingIsReadFromTheDisk()
{
    // The font keeps all but its samples in memory: what lies there is read from memory
    // anywhere. A sample not read ahead comes from the disk outside FromMemoryOnly (the loader's
    // reads, a fetch), and never under it: the read fails, is counted, and the file is not
    // touched (its hook not even called).
    using fluid_engine::FontFile;
    auto hooked = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<fluid_engine::FontReads> reads = fluid_engine::FontReads::start([hooked](FluidSynthEngine::FontAccess) {
        ++*hooked;
        return true;
    });
    const std::shared_ptr<FontFile> font = FontFile::open(FluidSynthEngine::defaultSoundFonts().first(), reads);
    QVERIFY(font);
    const long long middle = font->size() / 2;   // within the samples of a font of samples
    char bytes[64];
    struct Case {
        const char *name;
        bool memoryOnly;
        long long at;
        bool read;
        int fileReads, refused;
    };
    const Case cases[] = {
        {"the header, anywhere", false, 0, true, 0, 0},
        {"the header, under the lock", true, 0, true, 0, 0},
        {"a sample, outside the lock", false, middle, true, 1, 0},
        {"a sample, under the lock", true, middle + 4096, false, 0, 1},
    };
    for (const Case &c : cases) {
        const int fileReadsBefore = font->fileReads();
        const int refusedBefore = font->refusedReads();
        const int hookedBefore = *hooked;
        bool read = false;
        {
            std::optional<fluid_engine::FromMemoryOnly> memory;
            if (c.memoryOnly)
                memory.emplace();
            read = font->read(bytes, c.at, sizeof bytes);
        }
        const QString what = QString::fromLatin1(c.name);
        QVERIFY2(read == c.read, qPrintable(what));
        QVERIFY2(font->fileReads() - fileReadsBefore == c.fileReads, qPrintable(what));
        QVERIFY2(*hooked - hookedBefore == c.fileReads, qPrintable(what));
        QVERIFY2(font->refusedReads() - refusedBefore == c.refused, qPrintable(what));
    }
    reads->giveUp();
}

void TestFluidSynth::aReadGivenUpReturnsAtOnce()
{
    // A read held back (a slow mount) is waited for until the reads are given up, then no more:
    // it fails at once, and so does every read after it. The reading thread finishes it for
    // nobody, the file kept open meanwhile.
    using fluid_engine::FontFile;
    auto hold = std::make_shared<std::atomic<bool>>(false);
    auto holding = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<fluid_engine::FontReads> reads = fluid_engine::FontReads::start([hold, holding](FluidSynthEngine::FontAccess) {
        if (*hold) {
            *holding = true;
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        return true;
    });
    std::shared_ptr<FontFile> font = FontFile::open(FluidSynthEngine::defaultSoundFonts().first(), reads);
    QVERIFY(font);
    *hold = true;
    auto reading = std::async(std::launch::async, [font] {
        char bytes[16];
        return font->read(bytes, font->size() / 2, sizeof bytes);
    });
    QTRY_VERIFY_WITH_TIMEOUT(holding->load(), 5000);
    QElapsedTimer took;
    took.start();
    reads->giveUp();
    QVERIFY2(reading.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready, "the read was still waited for");
    QCOMPARE(reading.get(), false);
    char bytes[16];
    QCOMPARE(font->read(bytes, font->size() / 3, sizeof bytes), false);
    qInfo("given up in %lld ms", took.elapsed());
    QVERIFY(took.elapsed() < 500);
    font.reset();   // the reading thread keeps it open until its read is over
}

void TestFluidSynth::closingNeverWaitsForTheFontsFiles_data()
{
    using Access = FluidSynthEngine::FontAccess;
    QTest::addColumn<bool>("withLoader");
    QTest::addColumn<bool>("duringTheLoad");
    QTest::addColumn<Access>("held");
    QTest::newRow("the open, during the load") << true << true << Access::Open;
    QTest::newRow("the stat, during the load") << true << true << Access::Stat;
    QTest::newRow("a read, during the load") << true << true << Access::Read;
    QTest::newRow("a read, a change with the loader") << true << false << Access::Read;
    QTest::newRow("a read, a change without a loader") << false << false << Access::Read;
}

void TestFluidSynth::closingNeverWaitsForTheFontsFiles()
{
    // An open, a stat or a read of a font file held back 5 s (a cold disk, a mount that hangs),
    // for the load or for a change of instrument: the engine closes within half a second all the
    // same (the window's quit waits for it). The hold is the test's own, kept by the reading
    // thread that nobody waits for any more.
    using Access = FluidSynthEngine::FontAccess;
    QFETCH(bool, withLoader);
    QFETCH(bool, duringTheLoad);
    QFETCH(Access, held);
    // A machine that takes the processor from the closing threads (beside busy work and the
    // sanitizers, once 1.6 s) has the case tried again, up to three times; however busy, the
    // close never waits for the held access.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto hold = std::make_shared<std::atomic<bool>>(duringTheLoad);
        auto holding = std::make_shared<std::atomic<bool>>(false);
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        std::atomic<PacedOutput *> output{nullptr};
        Gate gate;   // never closed: the hold below is the one that counts
        FluidSynthEngine::Options options = paced(gate, output, withLoader);
        options.beforeFontAccess = [hold, holding, letGo, held](Access access) {
            if (*hold && access == held) {
                *holding = true;
                std::this_thread::sleep_for(std::chrono::seconds(5));
                *letGo = true;
            }
            return true;
        };
        auto engine = std::make_unique<FluidSynthEngine>(options);
        if (!duringTheLoad) {
            QVERIFY(engine->waitUntilReady(60000));
            engine->setInstrument(2, 17);   // the loader up, or none
            QTRY_COMPARE_WITH_TIMEOUT(presetOf(*engine, 2), QStringLiteral("0:16"), 10000);
            *hold = true;
            engine->setInstrument(1, 20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(holding->load(), 10000);
        rusage before {}, after {};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer took;
        took.start();
        engine.reset();
        const qint64 tookMs = took.elapsed();
        getrusage(RUSAGE_SELF, &after);
        const long preempted = after.ru_nivcsw - before.ru_nivcsw;
        qInfo("closed in %lld ms with it held; the machine took the processor from it %ld times", tookMs, preempted);
        QVERIFY2(!letGo->load(), qPrintable(QStringLiteral("the close waited for the held access: %1 ms").arg(tookMs)));
        if (tookMs >= 500 && preempted > 0 && attempt < 3) {
            qInfo("attempt %d: the machine took the processor from the close, tried again", attempt);
            continue;
        }
        QVERIFY2(tookMs < 500, qPrintable(QString::number(tookMs)));
        return;
    }
}

namespace {
// The warnings that begin with `prefix`, and the threads that logged them, while installed.
struct Logged {
    QString prefix;
    std::mutex mutex;
    QStringList texts;
    std::vector<std::thread::id> threads;
};
Logged *gLogged = nullptr;
QtMessageHandler gBefore = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(gLogged->prefix)) {
        std::lock_guard lock(gLogged->mutex);
        gLogged->texts << message;
        gLogged->threads.push_back(std::this_thread::get_id());
        return;
    }
    gBefore(type, context, message);
}
}

void TestFluidSynth::anotherThreadsTextIsLoggedByTheLoggingThread()
{
    // FluidSynth's messages, raised on whichever thread calls it (the output's too), are copied
    // as they are and logged by the logging thread as warnings: never formatted on the thread
    // that raised them. A text longer than the slot is cut, not overrun.
    Logged logged;
    logged.prefix = QStringLiteral("from another: ");
    gLogged = &logged;
    gBefore = qInstallMessageHandler(keepWarnings);
    later_log::start();
    const std::thread::id here = std::this_thread::get_id();
    const std::string longText(1000, 'x');
    char changing[] = "error: a sample could not be loaded";
    later_log::warning(*QLoggingCategory::defaultCategory(), "from another: %s", changing);
    changing[0] = 'E';   // copied when posted
    later_log::warning(*QLoggingCategory::defaultCategory(), "from another: %s", longText.c_str());
    later_log::flush();
    qInstallMessageHandler(gBefore);
    std::lock_guard lock(logged.mutex);
    QCOMPARE(logged.texts.size(), 2);
    QCOMPARE(logged.texts.at(0), QStringLiteral("from another: error: a sample could not be loaded"));
    QCOMPARE(logged.texts.at(1), QStringLiteral("from another: ") + QString(int(later_log::kTextBytes) - 1, QLatin1Char('x')));
    for (std::thread::id id : logged.threads)
        QVERIFY(id != here);
}

void TestFluidSynth::aFailedReadSilencesNoInstrument_data()
{
    QTest::addColumn<bool>("withLoader");
    QTest::newRow("with the loader") << true;
    QTest::newRow("without a loader") << false;
}

void TestFluidSynth::aFailedReadSilencesNoInstrument()
{
    // The violin is chosen while every read from the font fails (an error of the disk's that
    // lasts a while): the channel keeps the piano, and one warning says so, logged by the logging
    // thread. Once the reads work again, the violin chosen again is read anew, and sounds:
    // nothing of it was taken for an empty sample for the rest of the session.
    QFETCH(bool, withLoader);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    FluidSynthEngine::Options options = offline(true);
    options.withLoader = withLoader;
    options.beforeFontAccess = [failing](FluidSynthEngine::FontAccess access) {
        return !(*failing && access == FluidSynthEngine::FontAccess::Read);
    };
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    QCOMPARE(presetOf(engine, 1), QStringLiteral("0:0"));
    Logged logged;
    logged.prefix = QStringLiteral("Velkora: instrument");
    gLogged = &logged;
    gBefore = qInstallMessageHandler(keepWarnings);
    *failing = true;
    engine.setInstrument(1, 41);
    const QString whileFailing = presetOf(engine, 1);
    *failing = false;
    later_log::flush();
    qInstallMessageHandler(gBefore);
    engine.setInstrument(1, 41);
    const QString after = presetOf(engine, 1);
    engine.playNote(1, 67, 100);
    const double level = rmsOf(engine, kRate / 5);
    engine.playNote(1, 67, 0);
    std::lock_guard lock(logged.mutex);
    qInfo("while the reads failed the channel played %s (%s); after, %s, the violin's rms %.5f", qPrintable(whileFailing),
          qPrintable(logged.texts.join(QStringLiteral(" | "))), qPrintable(after), level);
    QCOMPARE(whileFailing, QStringLiteral("0:0"));
    QCOMPARE(logged.texts.size(), 1);
    QVERIFY(logged.texts.first().contains(QStringLiteral("instrument 41 ")));
    QVERIFY(logged.threads.front() != std::this_thread::get_id());
    QCOMPARE(after, QStringLiteral("0:40"));
    QVERIFY2(level > 0.005, qPrintable(QString::number(level)));
}

void TestFluidSynth::theEngineReadsNothingFromTheDiskUnderTheSynthesizersLock_data()
{
    QTest::addColumn<bool>("withLoader");
    QTest::newRow("with the loader") << true;
    QTest::newRow("without a loader") << false;
}

void TestFluidSynth::theEngineReadsNothingFromTheDiskUnderTheSynthesizersLock()
{
    // A change whose samples were not read ahead (as samples the engine could not foresee): all
    // of them are what FluidSynth reads itself. The loader reads them from the disk, under its
    // own lock, and the synthesizer finds them in memory: the violin sounds. Without a loader the
    // synthesizer would read them under its lock, which the output's thread takes for every key:
    // nothing is read from the disk there, and a warning says that those samples stay silent.
    QFETCH(bool, withLoader);
    auto reads = std::make_shared<std::atomic<int>>(0);
    FluidSynthEngine::Options options = offline(true);
    options.withLoader = withLoader;
    options.readAhead = false;
    options.beforeFontAccess = [reads](FluidSynthEngine::FontAccess access) {
        *reads += access == FluidSynthEngine::FontAccess::Read;
        return true;
    };
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    Logged logged;
    logged.prefix = QStringLiteral("Velkora: instrument");
    gLogged = &logged;
    gBefore = qInstallMessageHandler(keepWarnings);
    const int readsBefore = *reads;
    engine.setInstrument(1, 41);
    const int readsMade = *reads - readsBefore;
    later_log::flush();
    qInstallMessageHandler(gBefore);
    engine.playNote(1, 67, 100);
    const double level = rmsOf(engine, kRate / 5);
    engine.playNote(1, 67, 0);
    std::lock_guard lock(logged.mutex);
    qInfo("%d reads from the disk for the change; warned: %s; the violin's rms %.5f", readsMade,
          qPrintable(logged.texts.join(QStringLiteral(" | "))), level);
    QCOMPARE(presetOf(engine, 1), QStringLiteral("0:40"));
    if (withLoader) {
        QVERIFY(readsMade > 0);
        QVERIFY(logged.texts.isEmpty());
        QVERIFY2(level > 0.005, qPrintable(QString::number(level)));
    } else {
        QCOMPARE(readsMade, 0);
        QCOMPARE(logged.texts.size(), 1);
        QVERIFY(logged.texts.first().contains(QStringLiteral("instrument 41 ")));
    }
}

namespace {
// Writes a sound font of one preset that plays one sample of `sampleBytes` (more than 2 GiB: a
// sparse file, its sample data all zeros but `marker`, written in its last 8 bytes). Returns
// where in the file the sample data begins; -1 when it could not be written.
long long writeBigFont(const QString &path, long long sampleBytes, const char (&marker)[9])
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    QByteArray head, pdta;
    const auto u16 = [](QByteArray &b, unsigned v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    const auto u32 = [&](QByteArray &b, unsigned long long v) {
        u16(b, unsigned(v & 0xffff));
        u16(b, unsigned((v >> 16) & 0xffff));
    };
    const auto name = [](QByteArray &b, const char *n) {
        QByteArray field(n);
        field.resize(20, '\0');
        b.append(field);
    };
    const auto chunk = [&](QByteArray &b, const char *id, const QByteArray &data) {
        b.append(id, 4);
        u32(b, data.size());
        b.append(data);
    };
    QByteArray phdr, pbag, pmod(10, '\0'), pgen, inst, ibag, imod(10, '\0'), igen, shdr;
    for (int i = 0; i < 2; ++i) {   // the preset, then the terminal record
        name(phdr, i ? "EOP" : "Big");
        u16(phdr, 0);        // program
        u16(phdr, 0);        // bank
        u16(phdr, i);        // its first zone
        phdr.append(12, '\0');
        u16(pbag, i);        // the zone's first generator
        u16(pbag, 0);
        name(inst, i ? "EOI" : "Big");
        u16(inst, i);
        u16(ibag, i);
        u16(ibag, 0);
    }
    u16(pgen, 41), u16(pgen, 0), u16(pgen, 0), u16(pgen, 0);   // instrument 0; the terminal record
    u16(igen, 53), u16(igen, 0), u16(igen, 0), u16(igen, 0);   // sample 0; the terminal record
    const unsigned long long frames = (unsigned long long)sampleBytes / 2 - 46;
    for (int i = 0; i < 2; ++i) {
        name(shdr, i ? "EOS" : "Big");
        u32(shdr, 0);                   // start
        u32(shdr, i ? 0 : frames);      // end
        u32(shdr, 8), u32(shdr, i ? 0 : 16);   // the loop
        u32(shdr, 48000);
        shdr.append(char(60)).append(char(0));
        u16(shdr, 0);                   // link
        u16(shdr, 1);                   // mono
    }
    pdta.append("pdta", 4);
    chunk(pdta, "phdr", phdr), chunk(pdta, "pbag", pbag), chunk(pdta, "pmod", pmod), chunk(pdta, "pgen", pgen);
    chunk(pdta, "inst", inst), chunk(pdta, "ibag", ibag), chunk(pdta, "imod", imod), chunk(pdta, "igen", igen);
    chunk(pdta, "shdr", shdr);
    QByteArray info("INFO", 4);
    QByteArray version;
    u16(version, 2), u16(version, 1);
    chunk(info, "ifil", version);
    QByteArray sdtaHead("sdta", 4);
    sdtaHead.append("smpl", 4);
    u32(sdtaHead, (unsigned long long)sampleBytes);
    const long long riffSize = 4 + (8 + info.size()) + (8 + sdtaHead.size() + sampleBytes) + (8 + pdta.size());
    head.append("RIFF", 4);
    u32(head, (unsigned long long)riffSize);
    head.append("sfbk", 4);
    chunk(head, "LIST", info);
    head.append("LIST", 4);
    u32(head, (unsigned long long)(sdtaHead.size() + sampleBytes));
    head.append(sdtaHead);
    const long long samplesAt = head.size();
    QByteArray tail;
    chunk(tail, "LIST", pdta);
    if (file.write(head) != head.size() || !file.seek(samplesAt + sampleBytes - 8) || file.write(marker, 8) != 8
        || file.write(tail) != tail.size())
        return -1;
    return samplesAt;
}
}

void TestFluidSynth::aReadOfMoreThan2GiBIsHeldWholeOrRefused()
{
    // A font whose one preset plays a sample of 2 GiB and a megabyte (sizes and places counted
    // in 64 bits): its samples are read ahead whole, and read back from memory to their last
    // bytes. Where the machine cannot hold them (the process's address space kept short), they
    // are refused and logged, and nothing is overrun.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.sf2"));
    constexpr long long kSampleBytes = (2LL << 30) + (1 << 20);
    const char marker[9] = "VELKORA!";
    const long long samplesAt = writeBigFont(path, kSampleBytes, marker);
    if (samplesAt < 0)
        QSKIP("no room for a sparse font of 2 GiB here");
    using fluid_engine::FontFile;
    const std::shared_ptr<fluid_engine::FontReads> reads = fluid_engine::FontReads::start();
    const auto giveUp = qScopeGuard([&] { reads->giveUp(); });
    std::shared_ptr<FontFile> font = FontFile::open(path, reads);
    QVERIFY(font);
    QCOMPARE(font->size(), QFileInfo(path).size());
    QVERIFY(font->fetch(0, 0));
    const int fileReads = font->fileReads();
    char last[8] = {};
    QVERIFY(font->read(last, samplesAt + kSampleBytes - 8, 8));
    QCOMPARE(QByteArray(last, 8), QByteArray(marker, 8));
    QCOMPARE(font->fileReads(), fileReads);   // from memory
    font->forget();

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    QSKIP("AddressSanitizer keeps more address space than a short limit leaves");
#else
    // Some 1 GiB of address space left: the 2 GiB cannot be had.
    rlimit was {};
    QVERIFY(getrlimit(RLIMIT_AS, &was) == 0);
    long long used = 0;
    {
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                used = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    QVERIFY(used > 0);
    Logged logged;
    logged.prefix = QStringLiteral("Velkora: a soundfont's range");
    gLogged = &logged;
    gBefore = qInstallMessageHandler(keepWarnings);
    rlimit shortened = was;
    shortened.rlim_cur = rlim_t(used + (1LL << 30));
    QVERIFY(setrlimit(RLIMIT_AS, &shortened) == 0);
    const bool fetched = font->fetch(0, 0);
    QVERIFY(setrlimit(RLIMIT_AS, &was) == 0);
    later_log::flush();
    qInstallMessageHandler(gBefore);
    std::lock_guard lock(logged.mutex);
    qInfo("with the address space short: fetched %d; %s", fetched, qPrintable(logged.texts.join(QStringLiteral(" | "))));
    QVERIFY(!fetched);
    QCOMPARE(logged.texts.size(), 1);
    QVERIFY(logged.texts.first().contains(QString::number(kSampleBytes)));
#endif
}

QTEST_GUILESS_MAIN(TestFluidSynth)
#include "test_fluidsynth.moc"
