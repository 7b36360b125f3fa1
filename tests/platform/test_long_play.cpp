// What only long play reaches: keys piling up on the rendering thread, the ring of keys filled
// twice over while the stream rendering them has not told when its sound is heard.
#include "platform/fluid_sound_engine.h"
#include "platform/key_queue.h"

#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int kRate = 48000;
constexpr int kPeriod = 128;

// An output the test renders itself, on its own thread, as fast or as slowly as it likes. It
// stands still when the engine asks, and then renders nothing until it goes on.
struct Manual {
    std::mutex mutex;
    FluidSynthEngine::RenderPeriod render;
    FluidSynthEngine::FramesWritten written;
    bool standing = false;
    int opened = 0;
    int stood = 0;
};

class ManualOutput : public FluidSynthEngine::AudioOutput {
public:
    explicit ManualOutput(std::shared_ptr<Manual> manual) : manual_(std::move(manual)) {}
    ~ManualOutput() override
    {
        std::lock_guard lock(manual_->mutex);
        manual_->render = nullptr;
        manual_->written = nullptr;
    }
    bool pause() override
    {
        std::lock_guard lock(manual_->mutex);
        manual_->standing = true;
        ++manual_->stood;
        return true;
    }
    GoOn resume() override
    {
        std::lock_guard lock(manual_->mutex);
        manual_->standing = false;
        return GoOn::Playing;
    }

private:
    std::shared_ptr<Manual> manual_;
};

// Renders a period through the output; false when there is none, or it stands still.
bool renderOnce(Manual &manual, float *left, float *right, int frames)
{
    std::lock_guard lock(manual.mutex);
    if (!manual.render || manual.standing)
        return false;
    manual.render(left, right, frames);
    return true;
}

FluidSynthEngine::Options manualOptions(const std::shared_ptr<Manual> &manual)
{
    FluidSynthEngine::Options options;
    options.synchronous = true;
    options.sampleRate = kRate;
    options.openOutput = [manual](const FluidSynthEngine::RenderPeriod &render,
                                  const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        std::lock_guard lock(manual->mutex);
        manual->render = render;
        manual->written = written;
        manual->standing = false;
        ++manual->opened;
        return std::make_unique<ManualOutput>(manual);
    };
    return options;
}

float peakOf(const std::vector<float> &left, const std::vector<float> &right, int frames)
{
    float peak = 0;
    for (int i = 0; i < frames; ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}
}

class TestLongPlay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keysSetAsideFromTwoFullRingsAreAllJudged();
};


void TestLongPlay::initTestCase()
{
    for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
        if (!QFileInfo::exists(font))
            QSKIP(qPrintable(font + " is not installed"));
    }
}

void TestLongPlay::keysSetAsideFromTwoFullRingsAreAllJudged()
{
    // A stream that has not yet told when its sound is heard: the presses wait for its word, set
    // aside. Two ringfuls of them, taken in two periods, are judged together once it tells, and
    // the last of them are heard; let go, everything falls silent.
    constexpr int kRingful = int(KeyQueue::kCapacity) - 1;   // the last slot is the ring's mark
    static_assert(2 * kRingful > int(KeyQueue::kMostTaken), "more than one take hands over");
    constexpr int kKeys = 48;
    std::vector<float> left(kPeriod), right(kPeriod);
    const auto press = [](FluidSynthEngine &engine, int velocity) {
        for (int i = 0; i < kRingful; ++i)
            engine.playNote(i % 16, 36 + (i / 16) % kKeys, velocity);
    };
    // The two periods must come within the time the engine waits for the stream's word; on a
    // machine too busy for that, the case is tried again.
    bool setAsideTwice = false;
    for (int attempt = 0; attempt < 3 && !setAsideTwice; ++attempt) {
        auto manual = std::make_shared<Manual>();
        FluidSynthEngine::Options options = manualOptions(manual);
        options.pauseAfterMs = 0;
        options.idleCloseMs = 0;
        FluidSynthEngine engine(options);
        QVERIFY(engine.ready());
        QVERIFY(engine.outputOpen());
        const auto firstPress = std::chrono::steady_clock::now();
        press(engine, 100);
        QCOMPARE(engine.keysDropped(), 0);
        const auto first = std::chrono::steady_clock::now();
        QVERIFY(renderOnce(*manual, left.data(), right.data(), kPeriod));
        const float firstPeak = peakOf(left, right, kPeriod);
        press(engine, 100);
        const auto lastPress = std::chrono::steady_clock::now();
        QVERIFY(renderOnce(*manual, left.data(), right.data(), kPeriod));
        const float secondPeak = peakOf(left, right, kPeriod);
        if (std::chrono::steady_clock::now() - first > std::chrono::milliseconds(80)) {
            qInfo("attempt %d: the second period came too late to set the presses aside", attempt + 1);
            continue;
        }
        setAsideTwice = true;
        // Neither period started a key: every press waited.
        QCOMPARE(firstPeak, 0.0f);
        QCOMPARE(secondPeak, 0.0f);
        {
            std::lock_guard lock(manual->mutex);
            QVERIFY(manual->written);
            manual->written(1e6 * kPeriod / kRate);
        }
        QVERIFY(renderOnce(*manual, left.data(), right.data(), kPeriod));
        float loudest = peakOf(left, right, kPeriod);
        for (int i = 0; i < 10; ++i) {
            QVERIFY(renderOnce(*manual, left.data(), right.data(), kPeriod));
            loudest = std::max(loudest, peakOf(left, right, kPeriod));
        }
        QVERIFY2(loudest > 0.01f, qPrintable(QString::number(loudest)));
        // Pressed together (as a machine not too busy presses them), none is dropped.
        const double pressedOverMs = std::chrono::duration<double, std::milli>(lastPress - firstPress).count();
        qInfo("%d presses over %.1f ms, %d dropped", 2 * kRingful, pressedOverMs, engine.keysDropped());
        if (pressedOverMs < FluidSynthEngine::kKeysTogetherMs)
            QCOMPARE(engine.keysDropped(), 0);
        // Every key let go: nothing sounds a few seconds later.
        press(engine, 0);
        float last = 1;
        for (int i = 0; i < 3 * kRate / kPeriod; ++i) {
            QVERIFY(renderOnce(*manual, left.data(), right.data(), kPeriod));
            last = peakOf(left, right, kPeriod);
        }
        QVERIFY2(last < 1e-4f, qPrintable(QString::number(last)));
        QCOMPARE(engine.rendersOverlapped(), 0);
    }
    QVERIFY2(setAsideTwice, "no attempt rendered two periods within 80 ms");
}

QTEST_GUILESS_MAIN(TestLongPlay)
#include "test_long_play.moc"