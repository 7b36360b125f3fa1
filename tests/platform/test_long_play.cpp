// What only long play reaches. The synthesizer's time, in which a pass's notes are queued, is
// counted in frames in 64 bits: a real pass across the 32-bit count's wrap (2^32 frames, 24.85
// hours at 48 kHz), the synthesizer rendered there in seconds (silence without reverb and chorus
// costs little), every note before and after it heard and told back in its place. And keys
// piling up on the rendering thread: the ring of keys filled twice over while the stream
// rendering them has not told when its sound is heard. And the long stretches of the
// synthesizer's time that a period may have to pass over (what rang on as the output was lost,
// what a stall of the stream cost): none is rendered in one period.
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/key_queue.h"
#include "platform/sound/output_life.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QtTest>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
constexpr long long kLap = 1LL << 32;   // the frames a 32-bit count holds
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
    // It tells (written) when its sound is heard, and until it has, it is not counted on.
    bool tells = false;
};

class ManualOutput : public FluidSynthEngine::AudioOutput {
public:
    explicit ManualOutput(std::shared_ptr<Manual> manual) : manual_(std::move(manual)), tells_(manual_->tells) {}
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
    bool tellsWhenHeard() const override { return tells_; }

private:
    std::shared_ptr<Manual> manual_;
    const bool tells_;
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
    options.effects = false;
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

// The first onset at or after `from`: a quarter of a millisecond louder than 0.003 and four
// times the loudest of the 5 ms before it.
int onsetAfter(const std::vector<float> &s, int from)
{
    const int win = kRate / 4000;
    const int back = kRate / 200;
    const auto peak = [&](int a, int b) {
        float p = 0;
        for (int i = std::max(0, a); i < std::min(int(s.size()), b); ++i)
            p = std::max(p, std::fabs(s[i]));
        return p;
    };
    for (int i = from; i + win < int(s.size()); ++i) {
        const float now = peak(i, i + win);
        if (now > 0.003f && now > 4.0f * peak(i - back, i))
            return i;
    }
    return -1;
}

// Every onset, each at least 40 ms after the one before.
std::vector<int> allOnsets(const std::vector<float> &s)
{
    std::vector<int> found;
    for (int from = 0;;) {
        const int at = onsetAfter(s, from);
        if (at < 0)
            return found;
        found.push_back(at);
        from = at + kRate / 25;
    }
}
}

long long threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The engine's debug lines that say a skip was made.
std::atomic<int> gSkipsTold{0};
QtMessageHandler gPreviousHandler = nullptr;

void countSkips(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.contains(QLatin1String("behind its time line: skipped"))) {
        ++gSkipsTold;
        return;
    }
    if (type != QtDebugMsg)
        gPreviousHandler(type, context, message);
}

class TestLongPlay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aPassPlaysAcrossTheWrapOf32Bits();
    void keysSetAsideFromTwoFullRingsAreAllJudged();
    void aPeriodPassesOverWhatItSkipsWithoutRenderingIt_data();
    void aPeriodPassesOverWhatItSkipsWithoutRenderingIt();

private:
    void passOver(bool lost, double *periodsOfWork);
};

void TestLongPlay::initTestCase()
{
    for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
        if (!QFileInfo::exists(font))
            QSKIP(qPrintable(font + " is not installed"));
    }
}

void TestLongPlay::aPassPlaysAcrossTheWrapOf32Bits()
{
    // A pass queued a second before the synthesizer's frames pass 2^32, its notes ahead of that,
    // on its last frames before it and after it; one more note queued after it. Each is heard in
    // its place and told back in order with its time (a count of 32 bits would start those after
    // the wrap at once, or never); the output plays on through the rest before the wrap while a
    // note is to come, and stands still once the pass has played out.
    auto manual = std::make_shared<Manual>();
    FluidSynthEngine::Options options = manualOptions(manual);
    options.pauseAfterMs = 100;
    options.idleCloseMs = 60000;
    FluidSynthEngine engine(options);
    QVERIFY(engine.queueReady());
    QVERIFY(engine.outputOpen());
    engine.setInstrument(0, 116);   // woodblock: a sharp attack, gone in a fifth of a second
    struct Told {
        int tag;
        double us;
    };
    std::vector<Told> told;   // on the rendering thread, which is this one
    engine.setPlayedRecorder([&](int tag, double us) { told.push_back({tag, us}); });

    // Close to the wrap, fast: a note queued for just after the stretch keeps the output from
    // standing still in it (the pass's anchor takes it back).
    const long long startFrame = kLap - kRate;   // a second before the wrap
    engine.anchor(0);
    engine.queueNote(0, 60, 100, double(startFrame + kRate / 2) * 1e6 / kRate, 1000);
    std::vector<float> left(1 << 16), right(1 << 16);
    QElapsedTimer took;
    took.start();
    for (long long frames = 0; frames < startFrame;) {
        const int n = int(std::min<long long>(left.size(), startFrame - frames));
        QVERIFY2(renderOnce(*manual, left.data(), right.data(), n), qPrintable(QStringLiteral("stood still at frame %1").arg(frames)));
        frames += n;
    }
    qInfo("a day of silence rendered in %.1f s", double(took.elapsed()) / 1000.0);
    QVERIFY(peakOf(left, right, int(left.size())) == 0.0f);
    QVERIFY(told.empty());

    // The pass, tied to a clock of the test's own: notes 50 ms long (ms after the anchor, the wrap
    // a second after it), the one at 999.9 ms on the last frames before the wrap, its end after it.
    const double anchorUs = 5e9;
    engine.anchor(anchorUs);
    const double queuedMs[] = {100, 920, 999.9, 1080, 1160, 1300};
    const double lateMs = 1500;   // queued once the wrap has passed
    int tag = 0;
    const auto queue = [&](double ms) {
        engine.queueNote(0, 76, 120, anchorUs + ms * 1000.0, ++tag);
        engine.queueNote(0, 76, 0, anchorUs + (ms + 50) * 1000.0, ++tag);
    };
    for (double ms : queuedMs)
        queue(ms);
    std::vector<double> dueMs(std::begin(queuedMs), std::end(queuedMs));
    dueMs.push_back(lateMs);

    // Rendered at the pace of a sound card, so that a rest is as long for the keeper as it is
    // heard, in periods that do not divide a second: one of them starts 400 frames before the
    // wrap and ends 300 after it. Until the output stands still, ten seconds after the pass at most.
    constexpr int kOddPeriod = 700;
    static_assert(kRate % kOddPeriod == 400);
    std::vector<float> mono;
    long long rendered = 0;
    long long stoodAt = -1;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * kOddPeriod / kRate);
    auto next = std::chrono::steady_clock::now();
    const auto giveUp = next + std::chrono::seconds(12);
    bool lateQueued = false;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (!renderOnce(*manual, left.data(), right.data(), kOddPeriod)) {
            stoodAt = rendered;
            break;
        }
        for (int i = 0; i < kOddPeriod; ++i)
            mono.push_back(left[i] + right[i]);
        rendered += kOddPeriod;
        if (!lateQueued && rendered >= kRate * 6 / 5) {
            lateQueued = true;
            queue(lateMs);
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    const auto msOf = [](long long frames) { return double(frames) * 1000.0 / kRate; };
    qInfo("%zu notes told, the output stood still %.0f ms after the anchor", told.size(), stoodAt < 0 ? -1.0 : msOf(stoodAt));

    // Every note and every end told, once, in the order queued, each when it was queued for:
    // at the block boundary nearest to it (a block is 1.3 ms), whichever side of the wrap.
    QString toldText;
    for (const Told &t : told)
        toldText += QStringLiteral("%1 at %2 ms, ").arg(t.tag).arg((t.us - anchorUs) / 1000.0, 0, 'f', 2);
    QVERIFY2(int(told.size()) == tag, qPrintable(QStringLiteral("told %1").arg(toldText)));
    for (int i = 0; i < tag; ++i) {
        const double due = dueMs[size_t(i / 2)] + (i % 2 ? 50 : 0);
        const double offMs = (told[size_t(i)].us - anchorUs) / 1000.0 - due;
        QVERIFY2(told[size_t(i)].tag == i + 1 && offMs >= -1.0 && offMs <= 1.0,
                 qPrintable(QStringLiteral("told %1: tag %2, %3 ms from its time %4 ms")
                                .arg(i + 1).arg(told[size_t(i)].tag).arg(offMs).arg(due)));
    }
    // Heard in their places, against the first of them.
    const std::vector<int> onsets = allOnsets(mono);
    QString heard;
    for (int at : onsets)
        heard += QStringLiteral("%1 ").arg(msOf(at), 0, 'f', 2);
    QVERIFY2(onsets.size() == dueMs.size(), qPrintable(QStringLiteral("onsets at %1ms").arg(heard)));
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double offMs = msOf(onsets[i] - onsets[0]) - (dueMs[i] - dueMs[0]);
        QVERIFY2(offMs >= -2.0 && offMs <= 2.0,
                 qPrintable(QStringLiteral("note %1: %2 ms from its place (onsets at %3ms)").arg(i + 1).arg(offMs).arg(heard)));
    }
    // Not a moment of standing still while a note was to come; standing still once all is played.
    QVERIFY2(stoodAt >= 0, "the output never stood still after the pass");
    QVERIFY2(msOf(stoodAt) > lateMs + 50, qPrintable(QStringLiteral("stood still at %1 ms").arg(msOf(stoodAt))));
    QCOMPARE(engine.rendersOverlapped(), 0);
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
    // The two periods must come close enough together that the presses are still to be heard in
    // time when the word comes; on a machine too busy for that, the case is tried again.
    bool setAsideTwice = false;
    for (int attempt = 0; attempt < 3 && !setAsideTwice; ++attempt) {
        auto manual = std::make_shared<Manual>();
        manual->tells = true;
        FluidSynthEngine::Options options = manualOptions(manual);
        options.pauseAfterMs = 0;
        options.idleCloseMs = 0;
        const auto made = std::chrono::steady_clock::now();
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
        // An output that a machine too busy kept as long without a period, or without a word
        // since it opened (the engine's making, the fonts loaded, can take that long with the
        // sanitizers beside twelve busy loops), as one that plays nothing is given, is rightly
        // closed for dead: the case is tried again, the last time judged however busy.
        bool heldUp = std::chrono::steady_clock::now() - made >= std::chrono::nanoseconds(output_life::kStartDeadAfterNs);
        auto lastPeriod = std::chrono::steady_clock::now();
        const auto period = [&] {
            const auto now = std::chrono::steady_clock::now();
            heldUp = heldUp || now - lastPeriod >= std::chrono::nanoseconds(output_life::kDeadAfterNs);
            lastPeriod = now;
            return renderOnce(*manual, left.data(), right.data(), kPeriod);
        };
        const auto tryAgain = [&] {
            if (!heldUp || attempt == 2)
                return false;
            qInfo("attempt %d: the machine kept the output too long without a period or a word", attempt + 1);
            setAsideTwice = false;
            return true;
        };
        bool rendered = period();
        float loudest = peakOf(left, right, kPeriod);
        for (int i = 0; i < 10 && rendered; ++i) {
            rendered = period();
            loudest = std::max(loudest, peakOf(left, right, kPeriod));
        }
        if ((!rendered || loudest <= 0.01f) && tryAgain())
            continue;
        QVERIFY2(rendered, "the output went while it played");
        QVERIFY2(loudest > 0.01f, qPrintable(QString::number(loudest)));
        // Pressed together (as a machine not too busy presses them), none is dropped.
        const double pressedOverMs = std::chrono::duration<double, std::milli>(lastPress - firstPress).count();
        qInfo("%d presses over %.1f ms, %d dropped", 2 * kRingful, pressedOverMs, engine.keysDropped());
        if (pressedOverMs < FluidSynthEngine::kKeysTogetherMs)
            QCOMPARE(engine.keysDropped(), 0);
        // Every key let go: nothing sounds a few seconds later.
        press(engine, 0);
        float last = 1;
        for (int i = 0; i < 3 * kRate / kPeriod && rendered; ++i) {
            rendered = period();
            last = peakOf(left, right, kPeriod);
        }
        if (!rendered && tryAgain())
            continue;
        QVERIFY2(rendered, "the output went while it played");
        QVERIFY2(last < 1e-4f, qPrintable(QString::number(last)));
        QCOMPARE(engine.rendersOverlapped(), 0);
    }
    QVERIFY2(setAsideTwice, "no attempt rendered two periods within 80 ms");
}

void TestLongPlay::aPeriodPassesOverWhatItSkipsWithoutRenderingIt_data()
{
    // What the period passes over: what sounded as the output was lost (its effects ring on for
    // 1.5 s: rendered, some 560 periods), or the 60 ms a stall of the stream cost a pass (22).
    // The most that period may cost, in periods: the first period of a new output does more
    // than most (every channel's sounds let go, the effects shut), and finds the synthesizer's
    // memory cold after the second the old output took to be found dead (up to 23 periods'
    // work seen beside another test; ringing the effects out cost 70).
    QTest::addColumn<bool>("lost");
    QTest::addColumn<int>("mostPeriods");
    QTest::newRow("what sounded as the output was lost") << true << 40;
    QTest::newRow("what a stall cost") << false << 8;
}

void TestLongPlay::aPeriodPassesOverWhatItSkipsWithoutRenderingIt()
{
    // Twenty keys sound. Each period is rendered here and costs this thread its own time; the
    // one that passes over the stretch costs no more than a few others, where rendering the
    // stretch would cost as many periods as it holds, every time. A busy machine can charge a
    // period a few milliseconds of its own once in a while (a page taken back under the
    // sanitizer's memory, seen at 108 periods' work beside the other tests): the case is tried
    // again then, up to three times.
    QFETCH(bool, lost);
    QFETCH(int, mostPeriods);
    QString tried;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        double periodsOfWork = 0;
        passOver(lost, &periodsOfWork);
        if (QTest::currentTestFailed())
            return;
        tried += QStringLiteral("%1 ").arg(periodsOfWork, 0, 'f', 1);
        if (periodsOfWork < mostPeriods)
            return;
        qInfo("attempt %d: %.1f periods' work, tried again", attempt, periodsOfWork);
    }
    QFAIL(qPrintable(QStringLiteral("periods' work passing over, each attempt: %1").arg(tried)));
}

void TestLongPlay::passOver(bool lost, double *periodsOfWork)
{
    auto manual = std::make_shared<Manual>();
    manual->tells = !lost;
    FluidSynthEngine::Options options = manualOptions(manual);
    options.effects = lost;   // what the effects hold is what rings on
    options.pauseAfterMs = 0;
    options.idleCloseMs = 0;
    FluidSynthEngine engine(options);
    QVERIFY(engine.ready());
    QVERIFY(engine.outputOpen());
    const auto nowUs = [] {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    std::vector<float> left(kPeriod), right(kPeriod);
    std::vector<long long> costNs;
    double heardUs = 0;   // when the last frame handed over is heard, as a card would play it
    const auto period = [&] {
        const long long before = threadCpuNs();
        const bool rendered = renderOnce(*manual, left.data(), right.data(), kPeriod);
        costNs.push_back(threadCpuNs() - before);
        if (rendered && manual->tells) {
            const double now = nowUs();
            heardUs = std::max(heardUs, now) + 1e6 * kPeriod / kRate;
            std::lock_guard lock(manual->mutex);
            if (manual->written)
                manual->written(heardUs + 5000.0 - now);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 * kPeriod / kRate));
        return rendered;
    };
    for (int v = 0; v < 20; ++v)
        engine.playNote(v % 2, 40 + 2 * v, 110);
    for (int i = 0; i < 40; ++i)
        QVERIFY(period());
    std::size_t passing = 0;
    if (lost) {
        // Let go, still ringing; the output renders no more, is found dead, and a new one opens.
        for (int v = 0; v < 20; ++v)
            engine.playNote(v % 2, 40 + 2 * v, 0);
        QVERIFY(period());
        const int opened = manual->opened;
        QTRY_VERIFY_WITH_TIMEOUT(manual->opened > opened, 10000);
        passing = costNs.size();
    } else {
        // A pass: its next note well ahead. The stream stalls 60 ms: heard that much later from
        // then on, which the engine finds after half a second and skips.
        engine.anchor(nowUs());
        engine.queueNote(0, 84, 100, nowUs() + 30e6, 1);
        gSkipsTold = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("velkora.sound.output.debug=true"));
        gPreviousHandler = qInstallMessageHandler(countSkips);
        for (int i = 0; i < 40; ++i)
            QVERIFY(period());
        heardUs += 60000.0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (gSkipsTold == 0 && std::chrono::steady_clock::now() < until)
            QVERIFY(period());
        passing = costNs.size();
    }
    for (int i = 0; i < 40; ++i)
        QVERIFY(period());
    if (!lost) {
        qInstallMessageHandler(gPreviousHandler);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(gSkipsTold > 0, "no skip was made");
    }
    // The periods after the stretch was found (the skip is made by the period after it is
    // found, the letting go by the new output's first), against the usual.
    std::vector<long long> usual(costNs.begin(), costNs.begin() + 40);
    std::sort(usual.begin(), usual.end());
    const long long usualNs = usual[usual.size() / 2];
    const long long mostNs = *std::max_element(costNs.begin() + std::ptrdiff_t(passing), costNs.begin() + std::ptrdiff_t(passing) + 3);
    qInfo("a period costs %.3f ms as a rule; passing over, %.3f ms", double(usualNs) / 1e6, double(mostNs) / 1e6);
    QCOMPARE(engine.rendersOverlapped(), 0);
    *periodsOfWork = double(mostNs) / double(std::max(usualNs, 1LL));
}

QTEST_GUILESS_MAIN(TestLongPlay)
#include "test_long_play.moc"
