// The computer keyboard's keys as the real synthesizer hears them: key events as X delivers them
// (stamped, a held key repeated as a release and a press of one time) reach the program's key
// state, whose changes play the synthesizer as the keyboard piano does. The audio output is a
// stand-in that renders each period at a sound card's pace on its own thread and keeps the
// loudest sample of each; its sound server can stop (as by SIGSTOP) and go on.
#include "platform/sound/fluid_sound_engine.h"
#include "platform/input/qt_key_state.h"
#include "support/stamped_keys.h"

#include <QFileInfo>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int kRate = 48000;
constexpr int kPeriod = 128;
// A stopped server is given up after this long (as the server's stream does).
constexpr int kUnansweredMs = 1500;
constexpr int kSoundWaitMs = 10000;
using Steady = std::chrono::steady_clock;

double msOf(Steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Lets the window's events run until then.
void waitUntil(Steady::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Steady::now()).count();
    QTest::qWait(int(std::max<long long>(0, ms)));
}

struct Server {
    std::atomic<bool> stopped{false};   // nothing renders, nothing is answered
    std::atomic<bool> holding{false};   // streams open, but nothing renders yet
    std::atomic<int> openLagMs{0};      // a stream plays this long before its opening returns
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::mutex mutex;
    std::vector<std::pair<double, float>> peaks;   // each period's loudest sample, by when it plays (ms)
    // Beside each of them, how late after its time the thread began to render it: a busy machine
    // holds the thread up, and its periods are stamped one after the other however late they are
    // rendered, so a strike can be stamped up to that much before the press that made it.
    std::vector<double> lateMs;

    // The latest any period stamped from `fromMs` to `toMs` was rendered.
    double mostLateMs(double fromMs, double toMs)
    {
        std::lock_guard lock(mutex);
        double most = 0;
        for (size_t i = 0; i < peaks.size(); ++i) {
            if (peaks[i].first >= fromMs && peaks[i].first < toMs)
                most = std::max(most, lateMs[i]);
        }
        return most;
    }

    // Waits while the server is stopped, as long as the server's stream waits for an answer.
    bool answers()
    {
        const auto giveUp = Steady::now() + std::chrono::milliseconds(kUnansweredMs);
        while (stopped && Steady::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !stopped;
    }

    // The loudest sample played from `fromMs` until `toMs`.
    float loudest(double fromMs, double toMs)
    {
        std::lock_guard lock(mutex);
        float most = 0;
        for (const auto &[at, peak] : peaks) {
            if (at >= fromMs && at < toMs)
                most = std::max(most, peak);
        }
        return most;
    }

    // The notes struck since `sinceMs`: the loudest sample of a 20 ms stretch at least 1.5 times
    // that of each of the five before it (a held note only dies away), and above the faintest
    // sound of a note.
    std::vector<double> strikes(double sinceMs)
    {
        std::lock_guard lock(mutex);
        std::vector<std::pair<double, float>> stretches;
        for (const auto &[at, peak] : peaks) {
            if (at < sinceMs - 200)
                continue;
            if (stretches.empty() || at - stretches.back().first >= 20)
                stretches.emplace_back(at, peak);
            else
                stretches.back().second = std::max(stretches.back().second, peak);
        }
        std::vector<double> found;
        for (size_t i = 0; i < stretches.size(); ++i) {
            float before = 0;
            for (size_t j = i >= 5 ? i - 5 : 0; j < i; ++j)
                before = std::max(before, stretches[j].second);
            if (stretches[i].first >= sinceMs && stretches[i].second > 0.005f && stretches[i].second > 1.5f * before)
                found.push_back(stretches[i].first - sinceMs);
        }
        return found;
    }
};

class PacedOutput : public FluidSynthEngine::AudioOutput {
public:
    PacedOutput(FluidSynthEngine::RenderPeriod render, FluidSynthEngine::FramesWritten written, std::shared_ptr<Server> server)
        : render_(std::move(render)), written_(std::move(written)), server_(std::move(server))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedOutput() override
    {
        stop_ = true;
        thread_.join();
        ++server_->closed;
    }
    bool pause() override
    {
        standing_ = true;
        return true;
    }
    GoOn resume() override
    {
        if (!server_->answers())
            return GoOn::Unanswered;
        standing_ = false;
        return GoOn::Playing;
    }

private:
    void run()
    {
        std::vector<float> left(kPeriod), right(kPeriod);
        const auto period = std::chrono::nanoseconds(1000000000LL * kPeriod / kRate);
        auto next = Steady::now();
        bool paused = false;
        while (!stop_) {
            if (standing_ || server_->stopped || server_->holding) {
                paused = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (std::exchange(paused, false))
                next = Steady::now();   // from when it plays again, not from its last look
            const double lateMs = std::max(0.0, msOf(Steady::now()) - msOf(next));
            render_(left.data(), right.data(), kPeriod);
            float peak = 0;
            for (int i = 0; i < kPeriod; ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            {
                std::lock_guard lock(server_->mutex);
                server_->peaks.emplace_back(msOf(next), peak);
                server_->lateMs.push_back(lateMs);
            }
            next += period;
            // Its last frame is heard as the next period starts.
            written_(std::chrono::duration<double, std::micro>(next - Steady::now()).count());
            std::this_thread::sleep_until(next);
        }
    }

    FluidSynthEngine::RenderPeriod render_;
    FluidSynthEngine::FramesWritten written_;
    std::shared_ptr<Server> server_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> standing_{false};
    std::thread thread_;
};

std::unique_ptr<FluidSynthEngine> makeEngine(const std::shared_ptr<Server> &server)
{
    FluidSynthEngine::Options options;
    options.synchronous = true;
    options.sampleRate = kRate;
    options.idleCloseMs = 300;
    options.pauseAfterMs = 100;
    options.openOutput = [server](const FluidSynthEngine::RenderPeriod &render,
                                  const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        if (!server->answers())
            return nullptr;
        ++server->opened;
        auto output = std::make_unique<PacedOutput>(render, written, server);
        std::this_thread::sleep_for(std::chrono::milliseconds(server->openLagMs.load()));
        return output;
    };
    auto engine = std::make_unique<FluidSynthEngine>(options);
    engine->setInstrument(0, 1);
    return engine;
}

// The keyboard piano on the real key state: Z (Mac key 6) plays F3, X (7) G3.
struct KeyboardPiano {
    QtKeyState keys;
    QWidget window;
    explicit KeyboardPiano(SoundEngine &engine)
    {
        keys.setKeyChangeHandler([&engine](int code, bool down) {
            if (code == 6 || code == 7)
                engine.playNote(0, code == 6 ? 53 : 55, down ? 90 : 0);
        });
        window.show();
    }
    void key(QEvent::Type type, int qtKey, quint64 stamp, bool autoRepeat = false)
    {
        sendStampedKey(&window, type, qtKey, qtKey == Qt::Key_Z ? 52 : 53, stamp, Qt::NoModifier, autoRepeat);
    }
};

// Waits until the output has closed for silence.
bool closedForSilence(FluidSynthEngine &engine, const Server &server)
{
    QElapsedTimer t;
    t.start();
    while ((engine.outputOpen() || server.closed != server.opened) && t.elapsed() < kSoundWaitMs)
        QTest::qWait(20);
    return !engine.outputOpen() && server.closed == server.opened;
}
}

class TestKeysHeard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aHeldKeyStartsOnceThroughXsRepeats_data();
    void aHeldKeyStartsOnceThroughXsRepeats();
    void keysHandledTogetherAreJudgedByTheirOwnTimes_data();
    void keysHandledTogetherAreJudgedByTheirOwnTimes();
    void keysThroughAStepOfTheXClock_data();
    void keysThroughAStepOfTheXClock();
};

void TestKeysHeard::initTestCase()
{
    for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
        if (!QFileInfo::exists(font))
            QSKIP(qPrintable(font + " is not installed"));
    }
}

void TestKeysHeard::aHeldKeyStartsOnceThroughXsRepeats_data()
{
    // The output closed for silence, and its server stopped for so long (0: not stopped); Z
    // pressed 100 ms before the server goes on, held 2 s. X repeats it from 660 ms after the
    // press, 25 times a second: a release and a press of one time, which Qt marks as a repeat
    // only now and then; the press comes with the release or once the window has turned.
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<int>("openLagMs");
    QTest::newRow("closed") << 0 << 0;
    QTest::newRow("closed, the server stopped 1 s") << 1000 << 0;
    QTest::newRow("closed, the server stopped 3 s") << 3000 << 0;
    QTest::newRow("closed, played 100 ms before it opened") << 0 << 100;
}

void TestKeysHeard::aHeldKeyStartsOnceThroughXsRepeats()
{
    QFETCH(int, stopMs);
    QFETCH(int, openLagMs);
    auto server = std::make_shared<Server>();
    server->openLagMs = openLagMs;
    auto engine = makeEngine(server);
    KeyboardPiano piano(*engine);
    piano.key(QEvent::KeyRelease, Qt::Key_X, keyStamp());   // the clock learns from a prompt event
    QVERIFY(closedForSilence(*engine, *server));
    if (stopMs > 0) {
        server->stopped = true;
        QTest::qWait(stopMs - 100);
    }
    const auto pressed = Steady::now();
    piano.key(QEvent::KeyPress, Qt::Key_Z, keyStamp());
    if (stopMs > 0) {
        QTest::qWait(100);
        server->stopped = false;
    }
    const auto at = [&](int ms) { return pressed + std::chrono::milliseconds(ms); };
    int pairs = 0;
    for (int ms = 660; ms < 2000; ms += 40, ++pairs) {
        waitUntil(at(ms));
        const quint64 stamp = keyStamp();
        const bool marked = pairs % 3 == 2;
        piano.key(QEvent::KeyRelease, Qt::Key_Z, stamp, marked);
        if (pairs % 3 == 1)
            QCoreApplication::processEvents();
        piano.key(QEvent::KeyPress, Qt::Key_Z, stamp, marked);
    }
    waitUntil(at(2000));
    piano.key(QEvent::KeyRelease, Qt::Key_Z, keyStamp());
    QTest::qWait(400);
    const std::vector<double> strikes = server->strikes(msOf(pressed));
    QStringList told;
    for (double ms : strikes)
        told << QString::number(ms, 'f', 0);
    qInfo("%d pairs; struck at %s ms after the press", pairs, qPrintable(told.join(QLatin1Char(' '))));
    QCOMPARE(engine->keysDropped(), 0);
    QVERIFY2(strikes.size() == 1, qPrintable(QStringLiteral("struck at ") + told.join(QLatin1Char(' '))));
    QVERIFY2(strikes.front() < 400, "not heard within 400 ms of its press");
    // Held, the note only dies away: struck anew, it would be as loud as at first, or louder
    // with what the last one left sounding.
    const double struck = msOf(pressed) + strikes.front();
    const float first = server->loudest(struck, struck + 300);
    const float held = server->loudest(msOf(at(600)), msOf(at(2000)));
    QVERIFY2(held < 0.8f * first, qPrintable(QStringLiteral("held %1 of its first loudness").arg(held / first)));
}

void TestKeysHeard::keysHandledTogetherAreJudgedByTheirOwnTimes_data()
{
    // Keys the window handles together after it stood still, made so many ms before: they wait
    // together for the output (closed for silence), which judges each by when it was made. Of
    // keys made apart only the last is heard; keys made together are a chord; a key made longer
    // before than it could be heard within is not heard.
    QTest::addColumn<QList<int>>("madeMsBefore");   // Z, then X if given
    QTest::addColumn<int>("dropped");
    QTest::addColumn<bool>("heard");
    QTest::newRow("made 200 ms apart") << QList<int>{250, 50} << 1 << true;
    QTest::newRow("made 30 ms apart, a chord") << QList<int>{80, 50} << 0 << true;
    QTest::newRow("made 600 ms before") << QList<int>{600} << 1 << false;
    QTest::newRow("made 100 ms before") << QList<int>{100} << 0 << true;
}

void TestKeysHeard::keysHandledTogetherAreJudgedByTheirOwnTimes()
{
    QFETCH(QList<int>, madeMsBefore);
    QFETCH(int, dropped);
    QFETCH(bool, heard);
    auto server = std::make_shared<Server>();
    auto engine = makeEngine(server);
    KeyboardPiano piano(*engine);
    // The clock learns from prompt events: from the least delay of several, as the window's
    // stream of events teaches it (one event handled late on a busy machine would set it off).
    for (int i = 0; i < 5; ++i) {
        piano.key(QEvent::KeyRelease, Qt::Key_X, keyStamp());
        QTest::qWait(10);
    }
    QVERIFY(closedForSilence(*engine, *server));
    const int droppedBefore = engine->keysDropped();
    // The window hands the keys over one after the other; a busy machine may keep it from the
    // second until the output, opened for the first, has played a period without it. The
    // stream opened plays nothing until both are handed over, as a server slower to start it.
    server->holding = true;
    const long long handled = input_time::steadyNowNs();
    const auto start = Steady::now();
    for (qsizetype i = 0; i < madeMsBefore.size(); ++i)
        piano.key(QEvent::KeyPress, i == 0 ? Qt::Key_Z : Qt::Key_X, keyStamp(handled - madeMsBefore[i] * input_time::kMsNs));
    server->holding = false;
    QTest::qWait(500);
    for (qsizetype i = 0; i < madeMsBefore.size(); ++i)
        piano.key(QEvent::KeyRelease, i == 0 ? Qt::Key_Z : Qt::Key_X, keyStamp());
    QTest::qWait(100);
    QCOMPARE(engine->keysDropped() - droppedBefore, dropped);
    QCOMPARE(server->strikes(msOf(start)).size(), size_t(heard ? 1 : 0));
}

void TestKeysHeard::keysThroughAStepOfTheXClock_data()
{
    // X's clock, which the window has learned from prompt events, is set anew by so many ms; then
    // Z, X and Z are pressed, each held 150 ms and let go 500 ms, every event handled at once, and
    // each is heard (struck within 150 ms of its press) or not, as given. Where X's own clock cannot
    // be asked (the window system's stamps alone), set back, the first press
    // seems made as long before as one of a window that stood still, and is taken as such (not
    // heard, beyond a step); the events after it, as late a step later, show the clock set back,
    // and every press after is heard.
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<QList<bool>>("heard");
    QTest::addColumn<bool>("asked");   // X's own clock can be asked, as on a real X server
    QTest::newRow("not set anew") << 0 << QList<bool>{true, true, true} << false;
    QTest::newRow("set back 150 ms, less than a step") << -150 << QList<bool>{true, true, true} << false;
    QTest::newRow("set back 0.5 s") << -500 << QList<bool>{false, true, true} << false;
    QTest::newRow("set back 30 s") << -30000 << QList<bool>{false, true, true} << false;
    QTest::newRow("set forward 0.5 s") << 500 << QList<bool>{true, true, true} << false;
    QTest::newRow("set forward 60 s") << 60000 << QList<bool>{true, true, true} << false;
    // Asked, X's clock tells at once how long ago the first press was made: none is lost.
    QTest::newRow("set back 0.5 s, X's clock asked") << -500 << QList<bool>{true, true, true} << true;
    QTest::newRow("set back 30 s, X's clock asked") << -30000 << QList<bool>{true, true, true} << true;
}

void TestKeysHeard::keysThroughAStepOfTheXClock()
{
    QFETCH(int, stepMs);
    QFETCH(QList<bool>, heard);
    QFETCH(bool, asked);
    auto server = std::make_shared<Server>();
    auto engine = makeEngine(server);
    KeyboardPiano piano(*engine);
    // Each row's X clock is hours from the last one's, so that the window learns it anew.
    static long long aheadNs = 0;
    aheadNs += 3'600'000 * input_time::kMsNs;
    const auto xStamp = [&] { return keyStamp(input_time::steadyNowNs() + aheadNs); };
    for (int i = 0; i < 5; ++i) {
        piano.key(QEvent::KeyRelease, Qt::Key_X, xStamp());
        QTest::qWait(10);
    }
    QTest::qWait(200);
    const int droppedBefore = engine->keysDropped();
    const auto start = Steady::now();
    aheadNs += stepMs * input_time::kMsNs;
    if (asked)
        input_time::setServerNow([] { return std::optional<quint32>(quint32(keyStamp(input_time::steadyNowNs() + aheadNs))); });
    const auto unset = qScopeGuard([] { input_time::setServerNow({}); });
    QList<double> pressedMs;
    for (const int qtKey : {Qt::Key_Z, Qt::Key_X, Qt::Key_Z}) {
        pressedMs << msOf(Steady::now()) - msOf(start);
        piano.key(QEvent::KeyPress, qtKey, xStamp());
        QTest::qWait(150);
        piano.key(QEvent::KeyRelease, qtKey, xStamp());
        QTest::qWait(500);
    }
    QTest::qWait(300);
    const std::vector<double> strikes = server->strikes(msOf(start));
    QStringList told;
    for (double ms : strikes)
        told << QString::number(ms, 'f', 0);
    QCOMPARE(engine->keysDropped() - droppedBefore, int(heard.count(false)));
    for (qsizetype i = 0; i < pressedMs.size(); ++i) {
        // (A strike is told by the 20 ms stretch it falls in, and may be stamped as much before
        // the press as the fake's thread was late about it.)
        const double lateMs = server->mostLateMs(msOf(start) + pressedMs[i] - 200, msOf(start) + pressedMs[i] + 200);
        const bool struck = std::any_of(strikes.begin(), strikes.end(), [&](double ms) {
            return ms >= pressedMs[i] - 25 - lateMs && ms < pressedMs[i] + 150;
        });
        QVERIFY2(struck == heard[i], qPrintable(QStringLiteral("press %1 at %2 ms; struck at %3 ms; the fake's thread up to %4 ms late")
                                                    .arg(i)
                                                    .arg(pressedMs[i], 0, 'f', 0)
                                                    .arg(told.join(QLatin1Char(' ')))
                                                    .arg(lateMs, 0, 'f', 1)));
    }
}

QTEST_MAIN(TestKeysHeard)
#include "test_keys_heard.moc"
