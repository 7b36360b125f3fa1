// The window's Play on the real synthesizer, its audio output a stand-in that plays each period
// at a sound card's pace on a thread of its own and opens only while its sound server is there.
// Whatever the output is doing when Play is pressed (failed, tried again, opening, standing still
// or closed), the window queues the pass in the synthesizer and the pass waits for the output:
// every note is heard, in order and at its distance from the others, a key pressed before the
// output came back is not, and the keys light with the sound.

#include "platform/sound/fluid_sound_engine.h"
#include "platform/steady_clock.h"
#include "playback/scheduler.h"
#include "score/notecv.h"
#include "score/rebuild.h"
#include "support/output_moves.h"
#include "support/thread_waits.h"
#include "support/tried_again.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
constexpr int kRate = 48000;
constexpr int kPeriod = 128;
// No bound here is a figure of speed; each is the fault it guards, made large. A pass that waited
// for the output is heard most of a second or more after Play: its keys would light that much
// before their sound (or after it, had the wait been counted twice), and notes sounded as they
// fell due meanwhile would be lost, or heard out of their 300 ms step. A busy machine may hold up
// the window's thread (a key lit 230 ms late was seen beside eight busy loops), never the sound's
// own time line.
constexpr int kWaitMs = 15000;
constexpr double kApartWithinMs = 25;   // a note's distance from the first, heard against the score's
constexpr double kLitBeforeMs = 100;    // a key lit this much before its sound lit over silence
constexpr double kLitAfterMs = 600;     // and one lit this much after it followed a wait twice
// A thread held longer than the output keeps ahead of the sound may cost the sink an attack.
constexpr double kDropoutMs = 40;
// A key is lit when the thread that renders has handed over the periods before it: one held off
// the processor before the key's time (a busy machine) holds the key back from then.
constexpr double kLitLeadUpUs = 50000;
// The rows whose behaviour turns on the waits of the output's life (output_life::Waits) run them at
// this part of the program's, and the fake server's times they are measured against with them, so
// as not to sleep through what they only count: no shorter, for a pass's wait counted twice must
// still light its keys later than kLitAfterMs allows.
constexpr double kShortLife = 0.5;

double usOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(t.time_since_epoch()).count();
}

double nowUs()
{
    return usOf(std::chrono::steady_clock::now());
}

// The sound server as the outputs find it, and every period they played.
struct Server {
    std::atomic<bool> away{false};       // new outputs are refused, and a standing one is gone
    std::atomic<int> answerMs{0};        // an open takes this long to be answered
    std::atomic<bool> canStand{false};   // its outputs can stand still
    std::atomic<int> asked{0};           // opens begun
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<int> stood{0};
    std::atomic<int> wentOn{0};
    // Set, the playing output stands still this long once, as a server does that stalls, and
    // plays on from then: everything after is heard that much later.
    std::atomic<int> stallMs{0};
    // Set with it, the output tells the engine of the stall once it plays on (as the server's
    // stream finds one: the server's requests stopped longer than what they ask for).
    std::atomic<bool> tellsStall{false};
    std::atomic<FluidSynthEngine *> engine{nullptr};
    // A new output's first period is taken at once, and the stream is then held back this long
    // before it plays (a server waking an idle sink): everything it plays is heard that much later.
    std::atomic<int> holdBackMs{0};
    // Held back so, the output says nothing until it plays (as a server's word says "not
    // playing" until it starts the stream), and asks for nothing more meanwhile; an output
    // going on is held back `goOnHoldMs` so. A server that never plays its outputs takes their
    // first period and asks nothing more, for ever (a sink nobody reads).
    std::atomic<bool> holdsSilently{false};
    std::atomic<int> goOnHoldMs{0};
    std::atomic<bool> neverPlays{false};
    // Each period is heard this much after the output hands it over (a deeper buffer).
    std::atomic<int> leadMs{0};
    // Closing an output takes this long (its thread is slow to end, on a busy machine).
    std::atomic<int> closeMs{0};
    // The most a period was rendered after it played (the output's thread held up by a busy
    // machine): it is stamped that much before its keys were taken.
    std::atomic<double> mostLateMs{0};
    std::mutex mutex;
    std::vector<double> stallsLostMs;   // what each stall cost the sound: the stall and how late the thread woke
    std::vector<std::pair<double, float>> trace;   // each period: when it plays (µs), its loudest sample

    std::vector<std::pair<double, float>> periods()
    {
        std::lock_guard lock(mutex);
        return trace;
    }
};

class PacedOutput : public FluidSynthEngine::AudioOutput {
public:
    PacedOutput(FluidSynthEngine::RenderPeriod render, FluidSynthEngine::FramesWritten written, std::shared_ptr<Server> server)
        : render_(std::move(render)), written_(std::move(written)), server_(std::move(server)),
          holdBackMs_(server_->holdBackMs), silently_(server_->holdsSilently), neverPlays_(server_->neverPlays),
          openedAt_(std::chrono::steady_clock::now())
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedOutput() override
    {
        stop_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(server_->closeMs.load()));
        thread_.join();
        ++server_->closed;
    }
    bool pause() override
    {
        if (!server_->canStand)
            return false;
        standing_ = true;
        ++server_->stood;
        return true;
    }
    GoOn resume() override
    {
        if (server_->away)
            return GoOn::Gone;
        goOnHoldMs_ = server_->goOnHoldMs.load();
        goneOnAtNs_ = std::chrono::steady_clock::now().time_since_epoch().count();
        ++goneOn_;   // (its thread, held up through the whole stand, still finds it went on)
        ++server_->wentOn;
        standing_ = false;
        return GoOn::Playing;
    }
    bool tellsWhenHeard() const override { return true; }

private:
    void run()
    {
        std::vector<float> left(kPeriod), right(kPeriod);
        const auto period = std::chrono::nanoseconds(1000000000LL * kPeriod / kRate);
        // When the period to render plays, as a sound card plays it: one period after the other
        // from the start, however late the thread renders it.
        // The server's holds count from when it took the stream, or let it go on, however late
        // this thread runs.
        using Clock = std::chrono::steady_clock;
        auto next = openedAt_ + std::chrono::milliseconds(silently_ ? 0 : holdBackMs_);
        // Held back silently after the period taken first: until when (or for ever).
        bool held = neverPlays_ || (silently_ && holdBackMs_ > 0);
        bool heldForEver = neverPlays_;
        auto heldUntil = openedAt_ + std::chrono::milliseconds(holdBackMs_);
        unsigned goneOn = 0;
        while (!stop_) {
            if (standing_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // Gone on since the last period (whether or not this thread ran while it stood): the
            // server plays it anew, after its hold.
            if (const unsigned n = goneOn_.load(); n != goneOn) {
                goneOn = n;
                held = goOnHoldMs_ > 0;
                heldForEver = false;
                heldUntil = Clock::time_point(Clock::duration(goneOnAtNs_.load())) + std::chrono::milliseconds(goOnHoldMs_);
                next = Clock::now();
            }
            if (const int stall = server_->stallMs.exchange(0); stall > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stall));
                const auto wokeAt = std::chrono::steady_clock::now();
                {
                    std::lock_guard lock(server_->mutex);
                    server_->stallsLostMs.push_back(std::chrono::duration<double, std::milli>(wokeAt - next).count());
                }
                next = wokeAt;
                if (FluidSynthEngine *engine = server_->engine.load(); engine && server_->tellsStall.exchange(false))
                    engine->outputStalled();
            }
            render_(left.data(), right.data(), kPeriod);
            if (const double lateMs = std::chrono::duration<double, std::milli>(Clock::now() - next).count();
                lateMs > server_->mostLateMs)
                server_->mostLateMs = lateMs;
            float peak = 0;
            for (int i = 0; i < kPeriod; ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            if (std::exchange(held, false)) {
                // Taken, not played: nothing is told, and nothing more asked until it plays.
                while (!stop_ && (heldForEver || Clock::now() < heldUntil))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                next = Clock::now();
                if (stop_)
                    break;
            }
            const double at = usOf(next) + server_->leadMs * 1000.0;
            {
                std::lock_guard lock(server_->mutex);
                server_->trace.emplace_back(at, peak);
            }
            next += period;
            // Its last frame is heard as the next period starts (and the lead later).
            written_(usOf(next) + server_->leadMs * 1000.0 - nowUs());
            std::this_thread::sleep_until(next);
        }
    }

    FluidSynthEngine::RenderPeriod render_;
    FluidSynthEngine::FramesWritten written_;
    std::shared_ptr<Server> server_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> standing_{false};
    std::atomic<int> goOnHoldMs_{0};   // how long the server holds it back as it goes on
    std::atomic<unsigned> goneOn_{0};   // times it went on, the last at:
    std::atomic<std::chrono::steady_clock::rep> goneOnAtNs_{0};
    // How the server takes it, as it was when it opened.
    const int holdBackMs_;
    const bool silently_;
    const bool neverPlays_;
    const std::chrono::steady_clock::time_point openedAt_;
    std::thread thread_;
};

std::shared_ptr<FluidSynthEngine> makeEngine(const std::shared_ptr<Server> &server,
                                             const output_life::Waits &waits = output_life::Waits(), int idleCloseMs = 1500)
{
    FluidSynthEngine::Options options;
    options.synchronous = true;
    options.sampleRate = kRate;
    options.idleCloseMs = idleCloseMs;
    options.pauseAfterMs = 200;
    options.waits = waits;
    options.openOutput = [server](const FluidSynthEngine::RenderPeriod &render,
                                  const FluidSynthEngine::FramesWritten &written) -> std::unique_ptr<FluidSynthEngine::AudioOutput> {
        ++server->asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(server->answerMs));
        if (server->away)
            return nullptr;
        auto output = std::make_unique<PacedOutput>(render, written, server);
        ++server->opened;   // (once it has taken the server's ways: a test may change them then)
        return output;
    };
    return std::make_shared<FluidSynthEngine>(options);
}

// The notes' attacks in the periods played from `sinceUs` on: a period louder by a note's attack
// than the loudest of the ten before the three before it (an attack takes a few periods to rise),
// 100 ms of sound apart at least. (Counted in periods, not by when they play: a stall in an
// attack's rise puts its periods further apart in time, not another attack between them.)
std::vector<double> attacks(const std::vector<std::pair<double, float>> &trace, double sinceUs)
{
    constexpr size_t kApartPeriods = 100 * kRate / 1000 / kPeriod;
    std::vector<double> found;
    size_t last = 0;
    for (size_t i = 13; i < trace.size(); ++i) {
        float before = 0;
        for (size_t j = i - 13; j < i - 3; ++j)
            before = std::max(before, trace[j].second);
        const double at = trace[i].first;
        if (at >= sinceUs && trace[i].second > before + 0.03f && (found.empty() || i - last > kApartPeriods)) {
            found.push_back(at);
            last = i;
        }
    }
    return found;
}

// Each attack found as the periods around it show it (ms from the first, each period's peak):
// told when more or fewer attacks were found than notes.
QString attacksTold(const std::vector<std::pair<double, float>> &trace, const std::vector<double> &found)
{
    QStringList told;
    for (double at : found) {
        const auto i = size_t(std::find_if(trace.begin(), trace.end(), [&](const auto &p) { return p.first >= at; }) - trace.begin());
        QStringList peaks;
        for (size_t j = i >= 14 ? i - 14 : 0; j < std::min(trace.size(), i + 4); ++j)
            peaks << QStringLiteral("%1:%2").arg((trace[j].first - found[0]) / 1000.0, 0, 'f', 1).arg(trace[j].second, 0, 'f', 3);
        told << peaks.join(QLatin1Char(' '));
    }
    return told.join(QLatin1String("\n"));
}

QString msList(const std::vector<double> &us, double fromUs)
{
    QStringList text;
    for (double at : us)
        text << QString::number((at - fromUs) / 1000.0, 'f', 1);
    return text.join(QLatin1Char(' '));
}

}

class TestPlaybackOutput : public QObject, public WindowFixture {
    Q_OBJECT
    std::shared_ptr<Server> server_;
    std::shared_ptr<FluidSynthEngine> engine_;
    QVector<double> pollLateUs_;   // by event, as followPass() last found it lit

    // The real window on the machine's clock, its sound the engine, in edit mode (the keys
    // light), with a score of the given notes, each a sixteenth (120 ms at tempo d 1) followed by
    // `rests` dotted sixteenth rests (180 ms each): by default twelve notes 300 ms apart, a piano
    // note died down before the next, whose attack stands out of the silence. Each rest is an
    // event of the pass, a note's end that sounds nothing.
    void makeWindow(const std::vector<int> &keys = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79}, int rests = 1,
                    int leadingRests = 0)
    {
        makeFolders();
        Platform platform = fakePlatform(fakes, app->path(), data->path());
        platform.clock = std::make_shared<SteadyClock>();
        platform.sound = engine_;
        w = new MW(platform);
        w->open();
        const int cells = rests + 1;
        const auto addCell = [&](int i, const char *token, int key) {
            score::TokenCell t = score::cellFromToken(QLatin1String(token), 1);
            t.cell.left = 136 + 16 * i;
            t.cell.nline = key;
            t.cell.noteNo = key;
            NoteCV *c = w->NewICV();
            c->setState(t.cell);
            c->setVisibleFlag(true);
        };
        for (int i = 0; i < leadingRests; ++i)
            addCell(i, "C409", keys.front());
        for (int i = 0; i < int(keys.size()) * cells; ++i)
            addCell(leadingRests + i, i % cells == 0 ? "C4CB" : "C409", keys[size_t(i / cells)]);
        w->SL(1)->setValue(7);   // d 1
        w->RBT(1)->setValue(true);
    }
    // Follows the pass Play started to its end, calling `meanwhile` every millisecond or so,
    // then stops: when each event was followed by the window (playbackNext() moved past it; 0:
    // never).
    QVector<double> followPass(const std::function<void(double nowUs)> &meanwhile = {})
    {
        const int count = w->noteCount;
        QVector<double> litUs(count + 1, 0);
        pollLateUs_.fill(0, count + 1);
        int followed = 0;
        QElapsedTimer waiting;
        waiting.start();
        double lookedUs = nowUs();
        while (!w->playbackPausing() && waiting.elapsed() < kWaitMs) {
            QTest::qWait(1);
            const double now = nowUs();
            if (meanwhile)
                meanwhile(now);
            // The pass's end sets it back to the first event: all was followed by then.
            const int upTo = w->playbackPausing() ? count : w->playbackNext() - 1;
            for (; followed < upTo; ++followed) {
                litUs[followed + 1] = now;
                pollLateUs_[followed + 1] = std::max(0.0, now - lookedUs - 1000.0);
            }
            lookedUs = now;
        }
        [&] { QVERIFY2(w->playbackPausing(), "the pass did not end"); }();
        QTest::qWait(500);   // the last note dies away
        w->PlayCV_MouseDown(w->PlayCV(1), 5, 5);
        QTest::qWait(200);
        return litUs;
    }
    // The score's notes: when each is due from the pass's start, and when the window followed it.
    // (With each, how much later than asked the window's thread looked before it found the key
    // lit: a busy machine that held it up moved the key's time that much, whoever lit it.)
    struct Notes {
        std::vector<double> dueUs, litUs, pollLateUs;
    };
    Notes notesOf(const QVector<double> &litUs) const
    {
        Notes n;
        for (int i = 1; i <= w->noteCount; ++i) {
            if (w->Pvel[i] > 0) {
                n.dueUs.push_back(w->Ptime[i] * double(w->d));
                n.litUs.push_back(litUs.value(i));
                n.pollLateUs.push_back(pollLateUs_.value(i));
            }
        }
        return n;
    }
    // Every key lit in turn, each at its distance from the first within kLitBeforeMs, more by
    // as much as the window's thread was held up before it was seen lit (later) or before the
    // first was (sooner).
    // The keys out of that place: each with how far beyond its bound it lit, and the span in
    // which the time went (µs of the clock): from a little before where it, or the first key
    // when that lit late, should have lit, to when it did.
    struct OutOfPlace {
        size_t key;
        double beyondMs, fromUs, toUs;
    };
    static std::vector<OutOfPlace> outOfPlace(const Notes &n)
    {
        std::vector<OutOfPlace> out;
        for (size_t i = 0; i < n.litUs.size(); ++i) {
            if (n.litUs[i] <= 0 || n.litUs[0] <= 0)
                continue;
            const double apartUs = n.dueUs[i] - n.dueUs[0];
            const double offMs = ((n.litUs[i] - n.litUs[0]) - apartUs) / 1000.0;
            const double heldUpMs = (offMs > 0 ? n.pollLateUs[i] : n.pollLateUs[0]) / 1000.0;
            const double beyondMs = std::fabs(offMs) - (kLitBeforeMs + heldUpMs);
            if (beyondMs < 0)
                continue;
            if (offMs > 0)
                out.push_back({i, beyondMs, n.litUs[0] + apartUs - kLitLeadUpUs, n.litUs[i]});
            else
                out.push_back({i, beyondMs, n.litUs[i] - apartUs - kLitLeadUpUs, n.litUs[0]});
        }
        return out;
    }
    static void litInPlace(const Notes &n)
    {
        for (size_t i = 0; i < n.litUs.size(); ++i) {
            QVERIFY2(n.litUs[i] > 0, qPrintable(QStringLiteral("key %1 never lit").arg(i + 1)));
            const double offMs = ((n.litUs[i] - n.litUs[0]) - (n.dueUs[i] - n.dueUs[0])) / 1000.0;
            const double heldUpMs = (offMs > 0 ? n.pollLateUs[i] : n.pollLateUs[0]) / 1000.0;
            QVERIFY2(std::fabs(offMs) < kLitBeforeMs + heldUpMs,
                     qPrintable(QStringLiteral("key %1 lit %2 ms from its place (the window's thread held up %3 ms)")
                                    .arg(i + 1)
                                    .arg(offMs)
                                    .arg(heldUpMs)));
        }
    }
    // Whether the machine held a thread of the program's (ThreadWaits) in the span of some miss
    // at least as long as it missed by (to within what ThreadWaits can count): then the miss is
    // the machine's. Each is told.
    static bool heldAsLongAs(ThreadWaits &waits, const std::vector<OutOfPlace> &out, const char *what)
    {
        for (const OutOfPlace &o : out) {
            const double heldMs = waits.mostHeldMs(o.fromUs, o.toUs);
            qInfo("%s %d %.1f ms beyond its bound; meanwhile the machine held a thread of the program's %.1f ms", what,
                  int(o.key + 1), o.beyondMs, heldMs);
            if (heldMs + ThreadWaits::kShortByMs >= o.beyondMs)
                return true;
        }
        return false;
    }
    // The keys out of their place, and the first key where it lit `waitedMs` after its time and
    // may no more than `mostWaitedMs`: whether the machine held a thread as long as each missed.
    static bool keysAreTheMachines(ThreadWaits &waits, const Notes &notes, double pressUs, double waitedMs,
                                   double mostWaitedMs)
    {
        std::vector<OutOfPlace> out = outOfPlace(notes);
        if (notes.litUs[0] > 0 && waitedMs >= mostWaitedMs)
            out.push_back({0, waitedMs - mostWaitedMs, pressUs, notes.litUs[0]});
        return heldAsLongAs(waits, out, "key");
    }
    // A case played again where it found its misses the machine's, its window and engine gone.
    void triedAgain(const std::function<void(bool judgeBusy, bool *busy)> &once)
    {
        triedAgainWhereBusy(once, "the machine held the program's threads", [this] {
            destroyWindow();
            if (engine_)
                engine_->setPlayedRecorder(nullptr);
            engine_.reset();
            server_.reset();
        });
    }
    // Whether a key lit with its sound: from kLitBeforeMs before it to kLitAfterMs after, more by
    // as much as the window's thread was held up before it saw the key lit (beside twelve busy
    // loops with the sanitizers it once looked 1.3 s late, and four keys lit at once).
    static bool litWithItsSound(double litUs, double heardUs, double pollLateUs)
    {
        const double litMs = (litUs - heardUs) / 1000.0;
        return litMs > -kLitBeforeMs && litMs < kLitAfterMs + pollLateUs / 1000.0;
    }
    // The keys that did not light with their sound (litWithItsSound()), note i heard at heard[i]
    // and lit as the `first`+i-th: each with how far beyond its bound, and the span the time went
    // in, from a little before the earlier of the two to the later. (The window follows the
    // sound as the output tells it: an output's thread held off the processor tells of a sound
    // that stands still, and the keys wait for it.)
    static std::vector<OutOfPlace> litApart(const Notes &n, const std::vector<double> &heard, size_t first = 0)
    {
        std::vector<OutOfPlace> out;
        for (size_t i = 0; i < heard.size() && first + i < n.litUs.size(); ++i) {
            const size_t k = first + i;
            const double litMs = (n.litUs[k] - heard[i]) / 1000.0;
            const double beyondMs = litMs > 0 ? litMs - (kLitAfterMs + n.pollLateUs[k] / 1000.0) : -litMs - kLitBeforeMs;
            if (beyondMs >= 0)
                out.push_back({k, beyondMs, std::min(n.litUs[k], heard[i]) - kLitLeadUpUs, std::max(n.litUs[k], heard[i])});
        }
        return out;
    }
    // A key of the window's piano, pressed and let go.
    void pressKey(int key)
    {
        w->KeyPush(key, 90);
        QTest::qWait(50);
        w->KeyPush(key, 0);
    }

private slots:
    void initTestCase()
    {
        for (const QString &font : FluidSynthEngine::defaultSoundFonts()) {
            if (!QFileInfo::exists(font))
                QSKIP(qPrintable(font + " is not installed"));
        }
    }
    void init()
    {
        output_moves::begin();
    }
    void cleanup()
    {
        destroyWindow();
        if (engine_)
            engine_->setPlayedRecorder(nullptr);
        engine_.reset();
        server_.reset();
        output_moves::tellIfFailed();
    }

    void aPassWaitsForTheOutputWhateverItsState_data()
    {
        // What the output is doing when Play is pressed:
        //   failed     the server is away and a key was pressed (its open failed); the server
        //              is back a second after Play
        //   retrying   the same failure, then the server answers again, slowly: the try after
        //              the failure (at a key) takes a second
        //   opening    the output was closed for silence, and a key's open takes a second
        //   standing   the output stands still for silence
        //   closed     the output was closed for silence
        //   held       the same, and the server takes the new stream but plays it only 1.5 s
        //              later, saying nothing meanwhile
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("canStand");   // the output stands still before it closes
        QTest::addColumn<bool>("works");      // hasAudio() as Play is pressed
        QTest::newRow("failed, from closed") << "failed" << false << false;
        QTest::newRow("failed, from standing still") << "failed" << true << false;
        QTest::newRow("retrying, the server slow to answer") << "retrying" << false << false;
        QTest::newRow("opening, the server slow to answer") << "opening" << false << true;
        QTest::newRow("standing") << "standing" << true << true;
        QTest::newRow("closed") << "closed" << false << true;
        QTest::newRow("closed, the server slow to play a new stream") << "held" << false << true;
    }

    void aPassWaitsForTheOutputWhateverItsState()
    {
        // A note out of its place by no more than the machine held one of the program's threads
        // in its span (ThreadWaits) has the case tried again, up to five times, the
        // last judged however busy. (Beside twelve busy loops, standing still, the whole pass
        // once came 36.5 ms after Play's time, each note in its place from the first.)
        QFETCH(QString, state);
        QFETCH(bool, canStand);
        QFETCH(bool, works);
        triedAgain([&](bool judgeBusy, bool *busy) { passWaitsForTheOutput(state, canStand, works, judgeBusy, busy); });
    }

private:
    void passWaitsForTheOutput(const QString &state, bool canStand, bool works, bool judgeBusy, bool *busy)
    {
        server_ = std::make_shared<Server>();
        server_->canStand = canStand;
        // Standing still at Play however long the window took to build (under the sanitizers
        // beside busy loops, longer than the usual close for silence).
        const bool standing = state == QLatin1String("standing");
        engine_ = makeEngine(server_, output_life::Waits(), standing ? 60000 : 1500);
        QVERIFY(engine_->ready());
        makeWindow();

        // Silent since the start: the output stands still, or is closed.
        if (canStand)
            QTRY_VERIFY_WITH_TIMEOUT(server_->stood > 0 && !engine_->outputOpen(), kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(server_->opened > 0 && server_->closed == server_->opened, kWaitMs);
        double backAtUs = 0;   // when the server comes back, for "failed"
        if (state == QLatin1String("failed") || state == QLatin1String("retrying")) {
            server_->away = true;
            pressKey(55);
            QTRY_VERIFY_WITH_TIMEOUT(!engine_->hasAudio(), kWaitMs);
            if (state == QLatin1String("retrying")) {
                // Back, slow to answer: the next try (the keeper's, for the key, or one at a key
                // once it is due) is under way as Play is pressed.
                const int asked = server_->asked;
                server_->answerMs = 1000;
                server_->away = false;
                QTest::qWait(300);
                if (server_->asked == asked)
                    pressKey(57);
                QTRY_VERIFY_WITH_TIMEOUT(server_->asked > asked, kWaitMs);
            }
        } else if (state == QLatin1String("opening")) {
            const int asked = server_->asked;
            server_->answerMs = 1000;
            pressKey(55);
            QTRY_VERIFY_WITH_TIMEOUT(server_->asked > asked, kWaitMs);
        } else if (state == QLatin1String("held")) {
            server_->holdsSilently = true;
            server_->holdBackMs = 1500;
        }
        QCOMPARE(engine_->hasAudio(), works);
        QVERIFY(!engine_->outputOpen());
        if (standing)
            QCOMPARE(server_->closed.load(), 0);

        // Each note handed to the synthesizer, by its event's index.
        std::mutex playedMutex;
        QList<int> played;
        engine_->setPlayedRecorder([&](int tag, double) {
            std::lock_guard lock(playedMutex);
            played << tag;
        });
        ThreadWaits waits;
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        if (state == QLatin1String("failed"))
            backAtUs = pressUs + 1000000.0;
        QVERIFY(w->scheduler()->threaded());
        const bool queued = w->scheduler()->queued();

        // The window followed each event when playbackNext() moved past it.
        const QVector<double> litUs = followPass([&](double now) {
            if (backAtUs > 0 && now >= backAtUs && server_->away) {
                server_->away = false;
                backAtUs = now;
            }
        });
        engine_->setPlayedRecorder(nullptr);

        const std::vector<std::pair<double, float>> trace = server_->periods();
        // The pass starts with the first period played after Play; an output standing still goes
        // on only for the first note, in time for it: the pass's time ran from Play.
        const auto first = std::find_if(trace.begin(), trace.end(), [&](const auto &p) { return p.first >= pressUs; });
        QVERIFY2(first != trace.end(), "nothing was played after Play");
        const double startUs = standing ? pressUs : first->first;
        const auto firstSound = std::find_if(first, trace.end(), [](const auto &p) { return p.second > 1e-4f; });
        const std::vector<double> heard = attacks(trace, pressUs);
        // The score's notes, and when each should be heard from the pass's start.
        const Notes notes = notesOf(litUs);
        const auto &[dueUs, lit, pollLate] = notes;
        QList<int> expectedPlayed;
        for (int i = 1; i <= w->noteCount; ++i)
            expectedPlayed << i;
        qInfo("%s: the output played %.1f ms after Play, %d opened; heard (ms from then): %s; due: %s; lit: %s",
              qPrintable(state), (startUs - pressUs) / 1000.0, server_->opened.load(), qPrintable(msList(heard, startUs)),
              qPrintable(msList(dueUs, 0)), qPrintable(msList(lit, startUs)));

        QVERIFY2(queued, "the pass was not queued in the synthesizer");
        {
            std::lock_guard lock(playedMutex);
            QCOMPARE(played, expectedPlayed);   // every event once, in order
        }
        QCOMPARE(int(dueUs.size()), 12);
        // The output played only once the server was back.
        if (state == QLatin1String("failed"))
            QVERIFY2(startUs >= backAtUs, qPrintable(QStringLiteral("%1 ms before the server").arg((backAtUs - startUs) / 1000.0)));
        // An output that opens after a failure while a pass waits joins the stand-in armed for
        // the pass: it plays silence until its server has said when it is heard, and the pass
        // starts then (a period and the keeper's answer later; more on a busy machine).
        const bool joins = state == QLatin1String("failed") || state == QLatin1String("retrying");
        // The first from the pass's start, the others from the first.
        const auto offMsOf = [&, &due = dueUs](size_t i) {
            return i == 0 ? (heard[0] - startUs - due[0]) / 1000.0 : ((heard[i] - heard[0]) - (due[i] - due[0])) / 1000.0;
        };
        const auto inPlace = [&](size_t i) {
            const double offMs = offMsOf(i);
            return i == 0 && joins ? offMs > -kApartWithinMs && offMs < kLitBeforeMs : std::fabs(offMs) < kApartWithinMs;
        };
        if (!judgeBusy) {
            std::vector<OutOfPlace> out;
            // Back a second after Play, the server's output first played after the pass's wait
            // (the pass played on without it, and the output joined it later): only a machine
            // that held the program that long makes it so late.
            if (state == QLatin1String("failed") && startUs - pressUs >= double(output_life::kPassWaitsNs) / 1000.0)
                out.push_back({0, (startUs - pressUs) / 1000.0 - double(output_life::kPassWaitsNs) / 1e6, backAtUs, startUs});
            for (size_t i = 0; i < heard.size(); ++i) {
                if (!inPlace(i))
                    out.push_back({i, std::fabs(offMsOf(i)) - kApartWithinMs, i == 0 ? pressUs : heard[0], heard[i]});
            }
            const std::vector<OutOfPlace> litOut = litApart(notes, heard);
            out.insert(out.end(), litOut.begin(), litOut.end());
            if (heldAsLongAs(waits, out, "note")) {
                *busy = true;
                return;
            }
        }
        // Silent until the first note is due: the key pressed before Play is not heard.
        const double firstSoundMs = firstSound == trace.end() ? -1 : (firstSound->first - startUs) / 1000.0;
        QVERIFY2(firstSoundMs > dueUs[0] / 1000.0 - kApartWithinMs,
                 qPrintable(QStringLiteral("sound %1 ms after the pass's start, its first note due at %2 ms")
                                .arg(firstSoundMs)
                                .arg(dueUs[0] / 1000.0)));
        QVERIFY2(heard.size() == dueUs.size(), qPrintable(QStringLiteral("%1 notes heard").arg(heard.size())));
        for (size_t i = 0; i < heard.size(); ++i) {
            QVERIFY2(inPlace(i), qPrintable(QStringLiteral("note %1 heard %2 ms from its time").arg(i + 1).arg(offMsOf(i))));
            const double litMs = (lit[i] - heard[i]) / 1000.0;
            QVERIFY2(litWithItsSound(lit[i], heard[i], pollLate[i]),
                     qPrintable(QStringLiteral("note %1 lit %2 ms after its sound").arg(i + 1).arg(litMs)));
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

private slots:
    void aKeyIsNotHeardLateFromAStreamHeldBack_data()
    {
        // The output is closed (or stands still), and a key opens it (or lets it go on); the
        // server, answering, holds that stream back a while, telling at once when it will play
        // it, or saying nothing until it does (its word says "not playing") and asking for nothing
        // meanwhile.
        QTest::addColumn<bool>("goesOn");      // the stream stands still, and goes on (else a new one)
        QTest::addColumn<bool>("silently");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("letGoMs");      // the first key is let go so long after its press (0: held through)
        QTest::addColumn<bool>("firstHeard");  // the first key is heard
        QTest::newRow("a new stream held back 1 s, told at once") << false << false << 1000 << 0 << true;
        QTest::newRow("a new stream held back 1 s, silent") << false << true << 1000 << 0 << true;
        QTest::newRow("a stream going on held back 1 s, silent") << true << true << 1000 << 0 << true;
        QTest::newRow("a new stream silent for 0.35 s") << false << true << 350 << 0 << true;
        QTest::newRow("a stream going on silent for 0.35 s") << true << true << 350 << 0 << true;
        QTest::newRow("a new stream held back 1 s, silent, the key let go after 0.5 s") << false << true << 1000 << 500 << false;
        QTest::newRow("a stream going on held back 1 s, silent, the key let go after 0.5 s") << true << true << 1000 << 500 << false;
    }

    void aKeyIsNotHeardLateFromAStreamHeldBack()
    {
        // A key held as the stream first plays is heard from then, as a held key is, however long
        // the server held the stream back; one let go before is not heard at all. The stream may
        // have said nothing for most of that time (the output does not stand still under the key
        // meanwhile, and no stream counts on a figure it had before it stood still). A key pressed
        // once the stream plays is heard at once.
        QFETCH(bool, goesOn);
        QFETCH(bool, silently);
        QFETCH(int, holdMs);
        QFETCH(int, letGoMs);
        QFETCH(bool, firstHeard);
        server_ = std::make_shared<Server>();
        server_->canStand = true;   // it would stand still under a key that waits, were it let
        // A stream that goes on stands still until the key, however late this thread presses it
        // (under the sanitizers beside busy loops, 1.3 s after the stand: past the usual close
        // for silence, and a new stream opened instead).
        engine_ = makeEngine(server_, output_life::Waits(), goesOn ? 60000 : 1500);
        QVERIFY(engine_->ready());
        if (goesOn)
            QTRY_VERIFY_WITH_TIMEOUT(server_->stood > 0 && !engine_->outputOpen(), kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(server_->opened > 0 && server_->closed == server_->opened, kWaitMs);
        server_->holdsSilently = silently;
        if (goesOn)
            server_->goOnHoldMs = holdMs;
        else
            server_->holdBackMs = holdMs;
        const int dropped = engine_->keysDropped();
        const int opened = server_->opened, wentOn = server_->wentOn;
        const double pressUs = nowUs();
        engine_->playNote(0, 60, 100);   // held through the hold-back
        if (goesOn)
            QTRY_VERIFY_WITH_TIMEOUT(server_->wentOn > wentOn, kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(server_->opened > opened, kWaitMs);
        server_->holdBackMs = 0;   // a stream opened later plays at once
        server_->goOnHoldMs = 0;
        if (letGoMs > 0) {
            QTest::qWait(std::max(0, letGoMs - int((nowUs() - pressUs) / 1000.0)));
            engine_->playNote(0, 60, 0);
        }
        QTest::qWait(std::max(0, holdMs + 200 - int((nowUs() - pressUs) / 1000.0)));
        engine_->playNote(0, 60, 0);
        QTest::qWait(100);
        const double secondUs = nowUs();
        engine_->playNote(0, 64, 100);
        QTest::qWait(100);
        engine_->playNote(0, 64, 0);
        QTest::qWait(500);
        const std::vector<double> heard = attacks(server_->periods(), pressUs);
        qInfo("heard (ms from the first key): %s; the second key at %.1f", qPrintable(msList(heard, pressUs)),
              (secondUs - pressUs) / 1000.0);
        QCOMPARE(int(heard.size()), firstHeard ? 2 : 1);
        if (firstHeard) {
            const double afterMs = (heard[0] - pressUs) / 1000.0;
            // From when the stream plays, as a key pressed then would be.
            QVERIFY2(afterMs >= holdMs && afterMs < holdMs + FluidSynthEngine::kKeyHeardWithinMs,
                     qPrintable(QStringLiteral("the first key heard %1 ms after its press").arg(afterMs)));
        }
        // (Not before its press, but for what the output's thread ran late.)
        const double afterMs = (heard.back() - secondUs) / 1000.0;
        QVERIFY2(afterMs >= -server_->mostLateMs && afterMs < FluidSynthEngine::kKeyHeardWithinMs,
                 qPrintable(QStringLiteral("the second key heard %1 ms after its press (periods rendered up to %2 ms "
                                           "late)")
                                .arg(afterMs)
                                .arg(server_->mostLateMs.load())));
        QCOMPARE(engine_->keysDropped(), dropped + (firstHeard ? 0 : 1));
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

    void theOutputStandsStillInTheRestsOfAPass()
    {
        // Silence costs nothing in a pass too: the output stands still in each rest once its
        // note has died away, though the rests' own events go on, and goes on in time for the
        // next note, which keeps its beat and lights with its sound.
        // A note or key out of its place by no more than the machine held one of the program's
        // threads meanwhile has the case tried again, up to five times, the last judged
        // however busy.
        triedAgain([&](bool judgeBusy, bool *busy) { standsStillInTheRests(judgeBusy, busy); });
    }

private:
    void standsStillInTheRests(bool judgeBusy, bool *busy)
    {
        server_ = std::make_shared<Server>();
        server_->canStand = true;
        engine_ = makeEngine(server_);
        QVERIFY(engine_->ready());
        makeWindow({60, 64, 67, 72}, 10);
        QTRY_VERIFY_WITH_TIMEOUT(server_->stood > 0, kWaitMs);
        const int stoodBefore = server_->stood;
        ThreadWaits machine;
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        int stoodInPass = 0;   // counted while the pass plays, not after its end
        const Notes notes = notesOf(followPass([&](double) { stoodInPass = server_->stood - stoodBefore; }));
        const auto &[dueUs, lit, pollLate] = notes;
        const std::vector<double> heard = attacks(server_->periods(), pressUs);
        qInfo("stood still %d times in the pass; heard %s; due %s", stoodInPass,
              qPrintable(msList(heard, heard.empty() ? 0 : heard[0])), qPrintable(msList(dueUs, dueUs[0])));
        QCOMPARE(int(dueUs.size()), 4);
        // Once before the first note, and in each of the three rests between the notes.
        QVERIFY2(stoodInPass >= 4, qPrintable(QString::number(stoodInPass)));
        QCOMPARE(heard.size(), dueUs.size());
        const auto offMsOf = [&, &due = dueUs](size_t i) { return ((heard[i] - heard[0]) - (due[i] - due[0])) / 1000.0; };
        if (!judgeBusy) {
            // A note's time went from a little before the note before it (or its place) on.
            std::vector<OutOfPlace> out = litApart(notes, heard);
            for (size_t i = 1; i < heard.size(); ++i) {
                if (std::fabs(offMsOf(i)) >= kApartWithinMs)
                    out.push_back({i, std::fabs(offMsOf(i)) - kApartWithinMs, heard[i - 1] - kLitLeadUpUs,
                                   std::max(heard[i], heard[0] + dueUs[i] - dueUs[0])});
            }
            if (heldAsLongAs(machine, out, "note")) {
                *busy = true;
                return;
            }
        }
        for (size_t i = 0; i < heard.size(); ++i) {
            QVERIFY2(std::fabs(offMsOf(i)) < kApartWithinMs,
                     qPrintable(QStringLiteral("note %1 heard %2 ms from its beat").arg(i + 1).arg(offMsOf(i))));
            const double litMs = (lit[i] - heard[i]) / 1000.0;
            QVERIFY2(litWithItsSound(lit[i], heard[i], pollLate[i]),
                     qPrintable(QStringLiteral("note %1 lit %2 ms after its sound").arg(i + 1).arg(litMs)));
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

private slots:
    void aPassThatBeginsWithARestWakesTheOutputOnceForItsNote()
    {
        // The output stands still for silence, and Play starts a score that begins with half a
        // second of rests: the output goes on once, for the first note, in time for it (not at
        // Play, only to stand still again in the rests before the note), and the note keeps its
        // place, lit with its sound.
        // A note or key out of its place by no more than the machine held one of the program's
        // threads meanwhile has the case tried again, up to five times, the last judged
        // however busy. (Beside twelve busy loops with the sanitizers the first note was once
        // heard 56.4 ms late, and a key lit 851 ms after its sound.)
        triedAgain([&](bool judgeBusy, bool *busy) { restWakesTheOutputOnce(judgeBusy, busy); });
    }

private:
    void restWakesTheOutputOnce(bool judgeBusy, bool *busy)
    {
        server_ = std::make_shared<Server>();
        server_->canStand = true;
        engine_ = makeEngine(server_);
        QVERIFY(engine_->ready());
        makeWindow({60, 64, 67}, 3, 3);
        // A key heard, and died away: the output stands still (it closes a while later).
        const int stood = server_->stood;
        pressKey(48);
        QTRY_VERIFY_WITH_TIMEOUT(server_->stood > stood && !engine_->outputOpen(), kWaitMs);
        const int wentOnBefore = server_->wentOn;
        int wentOnForTheNote = -1;
        ThreadWaits machine;
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        // The first note's event, after the rests' (the list is made as Play is pressed).
        int firstNote = 1;
        while (firstNote < w->noteCount && w->Pvel[firstNote] <= 0)
            ++firstNote;
        QVERIFY(firstNote > 1);
        const Notes notes = notesOf(followPass([&](double) {
            if (wentOnForTheNote < 0 && w->playbackNext() > firstNote)
                wentOnForTheNote = server_->wentOn - wentOnBefore;
        }));
        const auto &[dueUs, lit, pollLate] = notes;
        const std::vector<double> heard = attacks(server_->periods(), pressUs);
        qInfo("went on %d times before the first note; heard %s; due %s; lit %s", wentOnForTheNote,
              qPrintable(msList(heard, pressUs)), qPrintable(msList(dueUs, 0)), qPrintable(msList(lit, pressUs)));
        QCOMPARE(wentOnForTheNote, 1);
        QCOMPARE(heard.size(), dueUs.size());
        const double offMs = (heard[0] - pressUs - dueUs[0]) / 1000.0;
        if (!judgeBusy) {
            // The first note's time went anywhere from Play on: its queuing, the output's going
            // on, its first periods.
            std::vector<OutOfPlace> out = litApart(notes, heard);
            if (std::fabs(offMs) >= kApartWithinMs)
                out.push_back({0, std::fabs(offMs) - kApartWithinMs, pressUs, std::max(heard[0], pressUs + dueUs[0])});
            if (heldAsLongAs(machine, out, "note")) {
                *busy = true;
                return;
            }
        }
        QVERIFY2(std::fabs(offMs) < kApartWithinMs, qPrintable(QStringLiteral("the first note heard %1 ms from its time").arg(offMs)));
        for (size_t i = 0; i < heard.size(); ++i) {
            const double litMs = (lit[i] - heard[i]) / 1000.0;
            QVERIFY2(litWithItsSound(lit[i], heard[i], pollLate[i]),
                     qPrintable(QStringLiteral("note %1 lit %2 ms after its sound").arg(i + 1).arg(litMs)));
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

private slots:
    void aDropoutCostsTheGapNotTheBeat_data()
    {
        QTest::addColumn<int>("stallMs");
        QTest::newRow("40 ms") << 40;
        QTest::newRow("60 ms") << 60;
        QTest::newRow("80 ms") << 80;
    }

    void aDropoutCostsTheGapNotTheBeat()
    {
        // The server stands still a moment between two notes of a pass (it found the stream
        // empty, or was held up): what it plays after is late by the gap. Once that has held a
        // while (up to a second) the notes come back to their beat, never late for good.
        // A note out of its place by no more than the machine held one of the program's threads
        // since the note before has the case tried again, up to five times, the last judged
        // however busy. (Beside twelve busy loops with the sanitizers, the note after a 40 ms
        // stall was once heard 65.4 ms from its beat.)
        QFETCH(int, stallMs);
        triedAgain([&](bool judgeBusy, bool *busy) { dropoutCostsTheGap(stallMs, judgeBusy, busy); });
    }

private:
    void dropoutCostsTheGap(int stallMs, bool judgeBusy, bool *busy)
    {
        server_ = std::make_shared<Server>();
        engine_ = makeEngine(server_);
        QVERIFY(engine_->ready());
        makeWindow();
        w->SL(1)->setValue(3);
        ThreadWaits waits;
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        double stalledUs = 0;
        const std::vector<double> dueUs = notesOf(followPass([&](double) {
            // Between the third note and the fourth.
            if (stalledUs == 0 && w->playbackNext() > 6) {
                QTest::qWait(150);
                stalledUs = nowUs();
                server_->stallMs = stallMs;
            }
        })).dueUs;
        const std::vector<double> heard = attacks(server_->periods(), pressUs);
        qInfo("stall of %d ms asked at %.1f ms: heard %s; due %s", stallMs,
              heard.empty() ? 0.0 : (stalledUs - heard[0]) / 1000.0, qPrintable(msList(heard, heard.empty() ? 0 : heard[0])),
              qPrintable(msList(dueUs, dueUs[0])));
        if (heard.size() != dueUs.size()) {
            qInfo("the attacks found:\n%s", qPrintable(attacksTold(server_->periods(), heard)));
            // A machine that held a thread of the program's besides the stall asked for may have
            // cost the sink an attack (once beside a build and twelve busy loops).
            const double heldMs = waits.mostHeldMs(pressUs, nowUs());
            qInfo("%zu attacks for %zu notes while the machine held a thread of the program's %.1f ms", heard.size(),
                  dueUs.size(), heldMs);
            if (!judgeBusy && heldMs >= kDropoutMs) {
                *busy = true;
                return;
            }
        }
        QCOMPARE(heard.size(), dueUs.size());
        // The notes before the stall on the beat; those in the second after it late by the gap
        // at most; the rest on the beat again.
        const auto after = [&](double us) {
            return size_t(std::find_if(heard.begin(), heard.end(), [&](double at) { return at > us; }) - heard.begin());
        };
        const size_t firstAfter = after(stalledUs), firstOnBeat = after(stalledUs + 1200000.0);
        QVERIFY(firstAfter > 1 && firstOnBeat < heard.size() - 2);
        const auto offMsOf = [&, &due = dueUs](size_t i) { return ((heard[i] - heard[0]) - (due[i] - due[0])) / 1000.0; };
        const auto allowedMsOf = [&](size_t i) {
            return i >= firstAfter && i < firstOnBeat ? stallMs + kApartWithinMs : kApartWithinMs;
        };
        if (!judgeBusy) {
            std::vector<OutOfPlace> out;
            for (size_t i = 1; i < heard.size(); ++i) {
                if (std::fabs(offMsOf(i)) >= allowedMsOf(i))
                    out.push_back({i, std::fabs(offMsOf(i)) - allowedMsOf(i), heard[i - 1], heard[i]});
            }
            if (heldAsLongAs(waits, out, "note")) {
                *busy = true;
                return;
            }
        }
        for (size_t i = 1; i < heard.size(); ++i) {
            QVERIFY2(std::fabs(offMsOf(i)) < allowedMsOf(i),
                     qPrintable(QStringLiteral("note %1 heard %2 ms from its beat").arg(i + 1).arg(offMsOf(i))));
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

private slots:
    void aStallIsSkippedOnceByWhatItCost_data()
    {
        // How far the sound fell behind early in the pass, by a stall the output did not tell
        // (under what counts as a dropout: the notes after it keep that place), and the stall it
        // tells later.
        QTest::addColumn<int>("driftMs");
        QTest::addColumn<int>("stallMs");
        QTest::newRow("50 ms, nothing before") << 0 << 50;
        QTest::newRow("50 ms, 15 ms before") << 15 << 50;
        QTest::newRow("30 ms, 12 ms before") << 12 << 30;
    }

    void aStallIsSkippedOnceByWhatItCost()
    {
        // A stall the output tells (as the server's stream finds one) is skipped once, by what
        // the sound fell behind from then: what the sound had fallen behind before it, short of
        // a dropout, is the beat the notes before it kept, and stays. The notes from a second
        // after the stall on are on the beat of those before it.
        QFETCH(int, driftMs);
        QFETCH(int, stallMs);
        server_ = std::make_shared<Server>();
        engine_ = makeEngine(server_);
        server_->engine = engine_.get();
        QVERIFY(engine_->ready());
        makeWindow();
        w->SL(1)->setValue(3);
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        double driftedUs = 0, stalledUs = 0;
        output_moves::forget();
        const std::vector<double> dueUs = notesOf(followPass([&](double) {
            // Between the first note and the second, untold; between the fourth and the fifth, told.
            if (driftedUs == 0 && w->playbackNext() > 2) {
                QTest::qWait(150);
                driftedUs = nowUs();
                server_->stallMs = driftMs;
            }
            if (stalledUs == 0 && w->playbackNext() > 8) {
                QTest::qWait(150);
                stalledUs = nowUs();
                server_->tellsStall = true;
                server_->stallMs = stallMs;
            }
        })).dueUs;
        const std::vector<double> heard = attacks(server_->periods(), pressUs);
        const QStringList skips = output_moves::holding(QStringLiteral("behind its time line"));
        qInfo("drift %d ms, then a stall of %d ms: heard %s; due %s; %s", driftMs, stallMs,
              qPrintable(msList(heard, heard.empty() ? 0 : heard[0])), qPrintable(msList(dueUs, dueUs[0])),
              qPrintable(skips.join(QLatin1String("; "))));
        QCOMPARE(heard.size(), dueUs.size());
        const auto firstAfter = [&](double us) {
            return size_t(std::find_if(heard.begin(), heard.end(), [&](double at) { return at > us; }) - heard.begin());
        };
        // A busy machine can hold the fake's thread up through the drift long enough to make it a
        // dropout (15 ms asked, 48 ms lost beside busy loops), skipped as one: the notes after it
        // are then back on the first note's beat, and the stall comes on that.
        double driftLostMs = 0, stallLostMs = 0;
        {
            std::lock_guard lock(server_->mutex);
            if (driftMs > 0 && !server_->stallsLostMs.empty())
                driftLostMs = server_->stallsLostMs.front();
            if (!server_->stallsLostMs.empty())
                stallLostMs = server_->stallsLostMs.back();
        }
        const bool driftSkipped = skips.size() == 2 && !skips.front().contains(QLatin1String("at a stall"))
            && driftLostMs > driftMs + 5;
        qInfo("the drift cost %.1f ms%s; the stall %.1f ms", driftLostMs, driftSkipped ? ", skipped as a dropout" : "",
              stallLostMs);
        // The beat the notes kept between the drift and the stall: their mean offset.
        const size_t from = firstAfter(driftedUs), to = firstAfter(stalledUs), settled = firstAfter(stalledUs + 1000000.0);
        QVERIFY(from >= 1 && to > from && settled < heard.size() - 2);
        const auto offMs = [&](size_t i) { return ((heard[i] - heard[0]) - (dueUs[i] - dueUs[0])) / 1000.0; };
        double beatMs = 0;
        for (size_t i = from; i < to && !driftSkipped; ++i)
            beatMs += offMs(i) / double(to - from);
        for (size_t i = settled; i < heard.size(); ++i)
            QVERIFY2(std::fabs(offMs(i) - beatMs) < 5,
                     qPrintable(QStringLiteral("note %1 heard %2 ms from the beat before the stall (%3 ms)")
                                    .arg(i + 1)
                                    .arg(offMs(i))
                                    .arg(beatMs)));
        // One skip, of what the stall cost (the fake's sound falls behind by the stall itself, and
        // by as much as its thread woke late from it); before it, the drift's, where it was a
        // dropout, of what that cost.
        QCOMPARE(skips.size(), driftSkipped ? 2 : 1);
        static const QRegularExpression skipped(QStringLiteral("fell ([0-9.]+) ms behind"));
        const double skippedMs = skipped.match(skips.back()).captured(1).toDouble();
        QVERIFY2(stallLostMs >= stallMs && std::fabs(skippedMs - stallLostMs) < 5,
                 qPrintable(skips.back() + QStringLiteral(" (the stall cost %1 ms)").arg(stallLostMs)));
        if (driftSkipped) {
            const double driftSkippedMs = skipped.match(skips.front()).captured(1).toDouble();
            QVERIFY2(std::fabs(driftSkippedMs - driftLostMs) < 5, qPrintable(skips.front()));
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

    void aStallCutsNothingOfAKeyStillSounding()
    {
        // With no pass playing there is no beat to keep: the server standing still a while
        // under a sounding key takes nothing of the key's sound (no skip of the synthesizer's
        // time cuts into it), as long in periods played as the same key without the stall.
        server_ = std::make_shared<Server>();
        engine_ = makeEngine(server_);
        QVERIFY(engine_->ready());
        const auto soundedPeriods = [&](int stallMs) {
            const size_t from = server_->periods().size();
            engine_->playNote(0, 60, 110);
            QTest::qWait(300);
            server_->stallMs = stallMs;
            QTest::qWait(2200 + stallMs);
            engine_->playNote(0, 60, 0);
            QTest::qWait(1500);
            const std::vector<std::pair<double, float>> trace = server_->periods();
            float peak = 0;
            for (size_t i = from; i < trace.size(); ++i)
                peak = std::max(peak, trace[i].second);
            // The periods from the first loud one to the last above a tenth of the loudest.
            size_t first = 0, last = 0;
            for (size_t i = from; i < trace.size(); ++i) {
                if (trace[i].second > peak / 10) {
                    first = first ? first : i;
                    last = i;
                }
            }
            return peak > 0.05f ? int(last - first + 1) : 0;
        };
        const int alone = soundedPeriods(0);
        const int stalled = soundedPeriods(600);
        qInfo("a key held 2.5 s: above a tenth of its loudest for %d periods alone, %d with a 600 ms stall", alone, stalled);
        QVERIFY(alone > 100);
        // 600 ms are 225 periods: a skip under the key would take that many.
        QVERIFY2(std::abs(stalled - alone) <= 8, qPrintable(QStringLiteral("%1 against %2").arg(stalled).arg(alone)));
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

    void aStreamCountsOnceItsServerPlaysIt_data()
    {
        // The server as Play is pressed (away since a key found it gone, or there), when it is
        // there again, and what it does with the new streams it takes: plays them so long after
        // they open, saying nothing meanwhile (-1: never), each period heard so long after it is
        // handed over. Its times are those of the program's waits, shortened as they are.
        QTest::addColumn<int>("backAfterMs");   // 0: there all along
        QTest::addColumn<int>("playsAfterMs");
        QTest::addColumn<int>("leadMs");
        QTest::addColumn<int>("closeMs");   // closing an output takes so long
        const auto shortMs = [](int ms) { return int(ms * kShortLife); };
        QTest::newRow("back 3 s after Play, plays a new stream 1.5 s after it opens")
            << shortMs(3000) << shortMs(1500) << 150 << 0;
        QTest::newRow("back 1 s after Play, never plays a new stream") << shortMs(1000) << -1 << 0 << 0;
        QTest::newRow("there, never plays a new stream") << 0 << -1 << 0 << 0;
        QTest::newRow("there, never plays a new stream, slow to close it") << 0 << -1 << 0 << 200;
    }

    void aStreamCountsOnceItsServerPlaysIt()
    {
        // A pass counts on a stream only once its server plays it. It waits for it no longer than
        // for an output that failed (two seconds at the program's waits), then plays on silently on the clock, the notice
        // shown; a stream that opens meanwhile plays silence beside it until its server plays it,
        // and the notes due from then on are heard on the pass's beat, lit with their sound: the
        // server's slowness costs the notes due meanwhile, never the beat of the rest. A stream
        // its server never plays is tried again.
        // A key out of its place by no more than the machine held one of the program's threads
        // meanwhile has the case tried again, up to five times, the last judged however busy.
        // (Beside twelve busy loops with the sanitizers, key 3 once lit 361.8 ms from its place.)
        QFETCH(int, backAfterMs);
        QFETCH(int, playsAfterMs);
        QFETCH(int, leadMs);
        QFETCH(int, closeMs);
        triedAgain([&](bool judgeBusy, bool *busy) {
            streamCountsOnceItsServerPlaysIt(backAfterMs, playsAfterMs, leadMs, closeMs, judgeBusy, busy);
        });
    }

private:
    void streamCountsOnceItsServerPlaysIt(int backAfterMs, int playsAfterMs, int leadMs, int closeMs, bool judgeBusy, bool *busy)
    {
        server_ = std::make_shared<Server>();
        const output_life::Waits waits = output_life::Waits().scaled(kShortLife);
        engine_ = makeEngine(server_, waits);
        QVERIFY(engine_->ready());
        makeWindow();
        w->SL(1)->setValue(3);   // slower: the pass outlasts the server's wait
        QTRY_VERIFY_WITH_TIMEOUT(server_->opened > 0 && server_->closed == server_->opened, kWaitMs);
        if (backAfterMs > 0) {
            server_->away = true;
            pressKey(55);
            QTRY_VERIFY_WITH_TIMEOUT(!engine_->hasAudio(), kWaitMs);
        }
        server_->holdsSilently = true;
        server_->holdBackMs = std::max(0, playsAfterMs);
        server_->neverPlays = playsAfterMs < 0;
        server_->leadMs = leadMs;
        server_->closeMs = closeMs;
        const int openedBefore = server_->opened;

        ThreadWaits machine;
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        const double backAtUs = backAfterMs > 0 ? pressUs + backAfterMs * 1000.0 : 0;
        double returnedUs = pressUs;
        const Notes notes = notesOf(followPass([&](double now) {
            if (backAtUs > 0 && now >= backAtUs && server_->away) {
                server_->away = false;
                returnedUs = now;
            }
        }));
        const auto &[dueUs, lit, pollLate] = notes;
        QCOMPARE(int(dueUs.size()), 12);
        const std::vector<double> heard = attacks(server_->periods(), pressUs);
        qInfo("lit (ms from Play): %s; heard: %s; due: %s; %d outputs opened", qPrintable(msList(lit, pressUs)),
              qPrintable(msList(heard, pressUs)), qPrintable(msList(dueUs, 0)), server_->opened - openedBefore);

        // The pass never stood still for the stream: every key lit in turn, at its distance from
        // the first, the first no more than the wait late.
        const double waitedMs = (lit[0] - pressUs - dueUs[0]) / 1000.0;
        const double mostWaitedMs = waits.passWaitsNs / 1e6 + kLitBeforeMs;
        if (!judgeBusy && keysAreTheMachines(machine, notes, pressUs, waitedMs, mostWaitedMs)) {
            *busy = true;
            return;
        }
        litInPlace(notes);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitedMs < mostWaitedMs,
                 qPrintable(QStringLiteral("the first key lit %1 ms after its time").arg(waitedMs)));
        // Told that nothing is heard; where the server was there all along, not that it is missing.
        QString notice;
        for (const QLabel *label : w->findChildren<QLabel *>())
            if (label->text().contains(QStringLiteral("音を出せません")))
                notice = label->text();
        QVERIFY(!notice.isEmpty());
        if (backAfterMs == 0)
            QVERIFY2(notice.contains(QStringLiteral("再生しません")) && !notice.contains(QStringLiteral("見つかりません")),
                     qPrintable(notice));
        if (playsAfterMs < 0) {
            QVERIFY2(heard.empty(), "sound from a stream its server never played");
            QVERIFY2(server_->opened - openedBefore >= 2, "the stream was not tried again");
        } else {
            // The pass's beat, as the keys lit it: each key lit so long after its time.
            std::vector<double> litLate;
            for (size_t i = 0; i < lit.size(); ++i)
                litLate.push_back(lit[i] - dueUs[i]);
            std::sort(litLate.begin(), litLate.end());
            const double beatUs = litLate[litLate.size() / 2];
            QVERIFY2(!heard.empty() && heard.size() < dueUs.size(), qPrintable(QStringLiteral("%1 notes heard").arg(heard.size())));
            QVERIFY2(heard.front() >= returnedUs + playsAfterMs * 1000.0,
                     qPrintable(QStringLiteral("heard %1 ms after the server's return").arg((heard.front() - returnedUs) / 1000.0)));
            // The last notes, each on the pass's beat, none later, lit with its sound.
            const size_t skipped = dueUs.size() - heard.size();
            if (!judgeBusy && heldAsLongAs(machine, litApart(notes, heard, skipped), "note")) {
                *busy = true;
                return;
            }
            for (size_t i = 0; i < heard.size(); ++i) {
                const double offMs = (heard[i] - (dueUs[skipped + i] + beatUs)) / 1000.0;
                QVERIFY2(std::fabs(offMs) < kApartWithinMs,
                         qPrintable(QStringLiteral("note %1 heard %2 ms from its beat").arg(skipped + i + 1).arg(offMs)));
                const double litMs = (lit[skipped + i] - heard[i]) / 1000.0;
                QVERIFY2(litWithItsSound(lit[skipped + i], heard[i], pollLate[skipped + i]),
                         qPrintable(QStringLiteral("note %1 lit %2 ms after its sound").arg(skipped + i + 1).arg(litMs)));
            }
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }

private slots:
    void aPassPlaysOnWithoutTheOutput_data()
    {
        // The server is away as Play is pressed, and comes back (-1: never; 0: it was never
        // there, not even at the start) this long after it.
        QTest::addColumn<int>("backAfterMs");
        // The machine holds the thread that plays it on up this long, once, in the pass.
        QTest::addColumn<int>("stallMs");
        QTest::newRow("no output since the start, none ever") << 0 << 0;
        QTest::newRow("no output since the start, the machine stalls 200 ms") << 0 << 200;
        QTest::newRow("lost, never back") << -1 << 0;
        QTest::newRow("lost, back 1 s after Play") << 1000 << 0;
        QTest::newRow("lost, back 5 s after Play") << 5000 << 0;
    }

    void aPassPlaysOnWithoutTheOutput()
    {
        // A pass waits for an output that failed at most two seconds (none at all when no
        // output was ever found), then plays on silently on the clock: its keys light in turn
        // and it ends. An output back within the wait hears every note; one back later hears
        // the notes due from then on, each in its place on the pass's time, none together. A
        // stall of the machine costs the pass no more than the notes due in it.
        // A key out of its place, or a first key late, by no more than the machine held one of
        // the program's threads meanwhile (ThreadWaits) has the case tried again, up to five
        // times, the last judged however busy. (Beside twelve busy loops keys lit 108 to 307 ms
        // from their place, the window's thread free: the silent clock's thread and the window's
        // had waited up to 203 and 240 ms for a processor in a key's span, and a silent clock
        // made its first period 293 ms after it was started. Once key 10 lit 146 ms from its
        // place while no thread had waited over 2.4 ms: the virtual machine's host had not run
        // its processors, which threads pinned to each see, 100 ms at a time there.)
        QFETCH(int, backAfterMs);
        QFETCH(int, stallMs);
        triedAgain([&](bool judgeBusy, bool *busy) { playsOnWithoutTheOutput(backAfterMs, stallMs, judgeBusy, busy); });
    }

private:
    void playsOnWithoutTheOutput(int backAfterMs, int stallMs, bool judgeBusy, bool *busy)
    {
        server_ = std::make_shared<Server>();
        server_->away = backAfterMs == 0;
        engine_ = makeEngine(server_);
        QVERIFY(engine_->ready());
        makeWindow();
        w->SL(1)->setValue(3);   // slower: the pass outlasts a server back after 5 s
        if (backAfterMs != 0) {
            QTRY_VERIFY_WITH_TIMEOUT(server_->opened > 0 && server_->closed == server_->opened, kWaitMs);
            server_->away = true;
            pressKey(55);
            QTRY_VERIFY_WITH_TIMEOUT(!engine_->hasAudio(), kWaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!engine_->hasAudio(), kWaitMs);   // the keeper's first open failed

        if (stallMs > 0) {
            // At the tenth event handed over, on the thread that renders.
            engine_->setPlayedRecorder([stallMs, handed = 0](int, double) mutable {
                if (++handed == 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
            });
        }
        ThreadWaits waits;
        const double pressUs = nowUs();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        const double backAtUs = backAfterMs > 0 ? pressUs + backAfterMs * 1000.0 : 0;
        double returnedUs = 0;
        const Notes notes = notesOf(followPass([&](double now) {
            if (backAtUs > 0 && now >= backAtUs && server_->away) {
                server_->away = false;
                returnedUs = now;
            }
        }));
        const auto &[dueUs, lit, pollLate] = notes;
        engine_->setPlayedRecorder(nullptr);
        QCOMPARE(int(dueUs.size()), 12);
        const std::vector<std::pair<double, float>> trace = server_->periods();
        const std::vector<double> heard = attacks(trace, pressUs);
        qInfo("back after %d ms: lit (ms from Play): %s; heard: %s; due: %s", backAfterMs, qPrintable(msList(lit, pressUs)),
              qPrintable(msList(heard, pressUs)), qPrintable(msList(dueUs, 0)));

        // It waited for the output no longer than it may: at once when there never was one.
        const double waitedMs = (lit[0] - pressUs - dueUs[0]) / 1000.0;
        const double mostWaitedMs = backAfterMs == 0 ? 300.0 : 2000.0 + kLitBeforeMs;
        // Out of place by no more than the machine held a thread of the program's in the span
        // the time went: the machine's, tried again.
        if (!judgeBusy && keysAreTheMachines(waits, notes, pressUs, waitedMs, mostWaitedMs)) {
            *busy = true;
            return;
        }
        // The pass moved: every key lit, in turn, each at its distance from the first.
        litInPlace(notes);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitedMs < mostWaitedMs, qPrintable(QStringLiteral("the first key lit %1 ms after its time").arg(waitedMs)));
        if (backAfterMs <= 0) {
            QVERIFY2(heard.empty(), "sound with no output");
        } else if (backAfterMs < 2000) {
            // Back within the wait: every note heard, in its place.
            QVERIFY2(heard.size() == dueUs.size(), qPrintable(QStringLiteral("%1 notes heard").arg(heard.size())));
        } else {
            // Back later: the notes due once it took over are heard, none of those before (no
            // burst of what was missed), each in its place on the pass's time.
            QVERIFY2(!heard.empty() && heard.size() < dueUs.size(),
                     qPrintable(QStringLiteral("%1 notes heard").arg(heard.size())));
            QVERIFY(heard.front() >= returnedUs);
            const size_t skipped = dueUs.size() - heard.size();
            for (size_t i = 0; i < heard.size(); ++i) {
                const double offMs = ((heard[i] - heard[0]) - (dueUs[skipped + i] - dueUs[skipped])) / 1000.0;
                QVERIFY2(std::fabs(offMs) < kApartWithinMs,
                         qPrintable(QStringLiteral("note %1 heard %2 ms from its place").arg(skipped + i + 1).arg(offMs)));
            }
            // The first heard is the first the pass reached after the return (lit then).
            const double firstLitMs = (lit[skipped] - returnedUs) / 1000.0;
            QVERIFY2(firstLitMs > -kLitBeforeMs,
                     qPrintable(QStringLiteral("note %1, the first heard, was due %2 ms after the return")
                                    .arg(skipped + 1).arg(firstLitMs)));
        }
        if (!judgeBusy && heldAsLongAs(waits, litApart(notes, heard, dueUs.size() - heard.size()), "note")) {
            *busy = true;
            return;
        }
        for (size_t i = 0, j = dueUs.size() - heard.size(); i < heard.size(); ++i, ++j) {
            const double litMs = (lit[j] - heard[i]) / 1000.0;
            QVERIFY2(litWithItsSound(lit[j], heard[i], pollLate[j]),
                     qPrintable(QStringLiteral("note %1 lit %2 ms after its sound").arg(j + 1).arg(litMs)));
        }
        QCOMPARE(engine_->rendersOverlapped(), 0);
    }
};

QTEST_MAIN(TestPlaybackOutput)
#include "test_playback_output.moc"
