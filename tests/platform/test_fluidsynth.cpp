// The real synthesizer, rendered offline (no audio device): every kind of instrument
// number sounds, a released note dies away, and the soundfonts load off the caller's thread.
#include "platform/fluid_sound_engine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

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

private:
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
    engine.allNotesOff();
    rmsOf(engine, kRate);   // let everything before die away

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
    engine.allNotesOff();
    rmsOf(engine, kRate);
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
    // The load waits for the test's go, so "before the load" is certain.
    QSemaphore go;
    FluidSynthEngine::Options options = offline(false);
    options.beforeLoad = [&go] { go.acquire(); };
    QElapsedTimer timer;
    timer.start();
    FluidSynthEngine engine(options);
    const double constructMs = timer.nsecsElapsed() / 1e6;
    qInfo("constructed in %.3f ms", constructMs);
    QVERIFY2(constructMs < 50.0, qPrintable(QString::number(constructMs)));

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

QTEST_GUILESS_MAIN(TestFluidSynth)
#include "test_fluidsynth.moc"
