// The synthesizer's output through a real sound server: a PulseAudio of the test's own (one null
// sink, in a folder of its own, on a socket of its own), whose log says what each stream asks
// of it. What a stream asks the server to keep ahead decides whether a held note plays whole:
// a stream that asks for a period (a few milliseconds) runs dry whenever the server wakes a
// little late, and the server plays silence inside the note. No time is measured here
// (bench/bench_desktop records held notes and counts their gaps); what is checked is the
// request as the server received it, and that the sound reaches the sink, also from a stream
// opened again after the server went away and came back. A stream that the server finds empty
// while a note sounds asks for more, and keeps asking for it after a rest and after a new start:
// the program's audio thread is held up for a moment, as on a machine that stalls (a null sink
// that is itself stopped skips what it missed and finds nothing empty). One that the server
// finds empty after the server itself stood still for longer than any latency would cover asks
// for nothing more. How long a step down waits is the caller's, and a new stream carries on with
// it. A press that waits for a new stream's first word is not heard behind the silence the
// stream was first filled with (timed by the server's own reckoning, not by a clock of the test's
// against the sink). A server that stops answering holds up nothing, what was played meanwhile
// does not all sound at once when it goes on, and the sound comes back and stays
// (support/server_stop.h), whether the output was playing, standing still or closed when it
// stopped.
//
// Needs pulseaudio, parec and pactl (scripts/install-deps.sh installs them); without them every case
// is skipped, saying why.
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/pulse_output.h"
#include "platform/steady_clock.h"
#include "playback/scheduler.h"
#include "support/heard_pass.h"
#include "support/output_moves.h"
#include "support/paced_fifo.h"
#include "support/server_stop.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kRate = 48000;
constexpr int kKey = 60;
// A sample above this (of 32767) is sound: a piano note held is thousands, the floor 0.
constexpr int kLoud = 300;

struct StreamRequest {
    bool seen = false;
    QString format;         // the sample format, channels and rate the server took it in
    double requestedMs = 0; // the whole latency asked for
    double finalMs = 0;     // what the server settled on
};
}

class TestSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void streamAsksForMoreThanAPeriodAndSounds();
    void aStreamOpenedAgainAfterTheServerReturnsAsksTheSame();
    void aStreamHeldBackAtItsStartIsKept();
    void aStreamThatRunsDryAsksForMoreAndKeepsIt();
    void aServerStoppedForLongerThanAnyLatencyAsksNoMore();
    void aNewStreamCarriesOnWithTheStepDown();
    void aPressThatWaitsForANewStreamIsNotHeardBehindItsFirstFill();
    void keysOnASinkSecondsBehindAreHeardAtItsDelay();
    void aRememberedFigureThatCannotBeTakenIsLeftAlone();
    void theWindowAndTheBeatFollowTheSound_data();
    void theWindowAndTheBeatFollowTheSound();
    void aStoppedServerHoldsUpNothingAndGetsNoBurst_data();
    void aStoppedServerHoldsUpNothingAndGetsNoBurst();

private:
    // `sink`: the module line of the server's one sink (a null sink by default).
    bool startServer(const QString &sink = QString());
    void stopServer(bool kill);
    // The request of the n-th playback stream in the server's log (from 0): the engine's, the
    // only one that plays to it.
    StreamRequest request(int n) const;
    int streamsOpened() const;
    // The engine's stream as the server lists it: "playing", "corked", or "none".
    QString streamState() const;
    // Every whole latency asked of the server, in order: at the streams' starts and since.
    QList<double> latenciesAsked() const;
    // Stops the server (SIGSTOP) or lets it go on.
    void freezeServer(bool frozen);
    // Holds the engine's audio thread up for `ms` while the server plays on: with a note
    // sounding, or in silence.
    void stallAudio(FluidSynthEngine &engine, int ms, bool sounding);
    // The loudest sample the sink's monitor plays over `ms` while a note is held; -1 when
    // the monitor cannot be recorded.
    int loudestOfNote(FluidSynthEngine &engine, int ms);
    std::unique_ptr<FluidSynthEngine> newEngine(int idleCloseMs = 5000, const QString &latencyFile = QString(),
                                                int pauseAfterMs = 300);

    QTemporaryDir dir_;
    QString socket_, log_;
    QProcess server_;
};

void TestSoundServer::initTestCase()
{
    for (const char *tool : {"pulseaudio", "parec", "pactl"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("no sound server to play through: %1 is missing (scripts/install-deps.sh)")
                                 .arg(QString::fromLatin1(tool))));
    }
    QVERIFY(dir_.isValid());
    QDir(dir_.path()).mkpath(QStringLiteral("run"));
    socket_ = dir_.filePath(QStringLiteral("run/native"));
    // This process and its children reach the test's server only; nothing starts one by itself.
    QFile conf(dir_.filePath(QStringLiteral("client.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(conf.fileName()));
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket_));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("run"))));
}

void TestSoundServer::cleanupTestCase()
{
    stopServer(false);
}

void TestSoundServer::init()
{
    output_moves::begin(true);
    QVERIFY(startServer());
}

void TestSoundServer::cleanup()
{
    if (QTest::currentTestFailed()) {
        // A case that failed says what the output did, and what the server did with its streams
        // and clients (the last of those lines of its log, stamped by the server).
        QFile file(log_);
        QStringList lines;
        if (file.open(QIODevice::ReadOnly)) {
            static const QRegularExpression streams(QStringLiteral("input|client|[Ll]atency|underrun|[Cc]ork"));
            static const QRegularExpression properties(QStringLiteral("\\.c:    "));   // a stream's names, one a line
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                if (line.contains(streams) && !line.contains(properties))
                    lines << line;
            }
        }
        qInfo("the server's log (%s), its streams and clients:\n%s", qPrintable(log_),
              qPrintable(lines.mid(std::max<qsizetype>(0, lines.size() - 80)).join(QLatin1Char('\n'))));
    }
    output_moves::tellIfFailed();
    stopServer(false);
}

bool TestSoundServer::startServer(const QString &sink)
{
    stopServer(false);
    QFile::remove(socket_);
    log_ = dir_.filePath(QStringLiteral("pulseaudio-%1.log").arg(QDateTime::currentMSecsSinceEpoch()));
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    // -vvv: the streams' requests and the latencies settled on are in its log, each line stamped
    // with the time since the server started (a step among the output's moves).
    server_.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--disallow-exit"),
                   QStringLiteral("-vvv"), QStringLiteral("--log-target=file:") + log_, QStringLiteral("--log-time=1"),
                   QStringLiteral("-L"),
                   sink.isEmpty() ? QStringLiteral("module-null-sink sink_name=velkora_test rate=44100 format=s16le channels=2") : sink,
                   QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_});
    if (!server_.waitForStarted(10000))
        return false;
    output_moves::step(QStringLiteral("the server started: its log's times are from here"));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(socket_) && server_.state() == QProcess::Running && waited.elapsed() < 20000)
        QTest::qWait(50);
    if (!QFile::exists(socket_)) {
        qWarning("the sound server did not come up; its log: %s", qPrintable(log_));
        return false;
    }
    return true;
}

void TestSoundServer::stopServer(bool kill)
{
    if (server_.state() == QProcess::NotRunning)
        return;
    freezeServer(false);
    if (kill)
        server_.kill();
    else
        server_.terminate();
    if (!server_.waitForFinished(10000)) {
        server_.kill();
        server_.waitForFinished(10000);
    }
}

StreamRequest TestSoundServer::request(int n) const
{
    QFile file(log_);
    StreamRequest found;
    if (!file.open(QIODevice::ReadOnly))
        return found;
    static const QRegularExpression created(QStringLiteral("Created input \\d+ \"[^\"]*\" on \\S+ with sample \\w+ (.+?) and"));
    static const QRegularExpression requested(QStringLiteral("Requested tlength=([0-9.]+) ms"));
    static const QRegularExpression settled(QStringLiteral("Final latency ([0-9.]+) ms"));
    int streams = -1;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (auto m = created.match(line); m.hasMatch()) {
            if (++streams > n)
                break;
            if (streams == n)
                found.format = m.captured(1);
        } else if (streams == n) {
            // The input is created, then its buffer is worked out: the lines that follow are its own.
            if (auto r = requested.match(line); r.hasMatch() && found.requestedMs == 0)
                found.requestedMs = r.captured(1).toDouble();
            if (auto f = settled.match(line); f.hasMatch() && found.finalMs == 0) {
                found.finalMs = f.captured(1).toDouble();
                found.seen = true;
            }
        }
    }
    return found;
}

int TestSoundServer::loudestOfNote(FluidSynthEngine &engine, int ms)
{
    return heard_pass::loudestOfNote(engine, QStringLiteral("velkora_test"), 44100, 20, kKey, ms, 0);
}

QList<double> TestSoundServer::latenciesAsked() const
{
    QFile file(log_);
    QList<double> asked;
    if (!file.open(QIODevice::ReadOnly))
        return asked;
    static const QRegularExpression requested(QStringLiteral("Requested tlength=([0-9.]+) ms"));
    for (auto it = requested.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        asked << it.next().captured(1).toDouble();
    return asked;
}

void TestSoundServer::freezeServer(bool frozen)
{
    if (server_.state() == QProcess::Running)
        ::kill(pid_t(server_.processId()), frozen ? SIGSTOP : SIGCONT);
}

void TestSoundServer::stallAudio(FluidSynthEngine &engine, int ms, bool sounding)
{
    // A queued event is handed over on the audio thread, which tells the recorder: the second
    // one holds the thread up there.
    constexpr int kStall = 2;
    engine.setPlayedRecorder([ms](int tag, double) {
        if (tag == kStall)
            usleep(useconds_t(ms) * 1000);
    });
    const double now = QDateTime::currentMSecsSinceEpoch() * 1000.0;
    engine.anchor(now);
    // Playing when the notes are queued: a note's end queued while nothing plays (it sounds
    // nothing) is handed over at once when the output starts, not at its time.
    QTRY_VERIFY_WITH_TIMEOUT(engine.outputOpen(), 5000);
    // A stream that has just started (a null sink holds a new one back for up to a second or
    // two), or gone on, is not held to account: the stall comes later.
    engine.queueNote(0, kKey, sounding ? 100 : 0, now + 50000, 1);
    engine.queueNote(0, kKey + 1, 0, now + 1800000, kStall);
    QTest::qWait(2100);
    engine.queueNote(0, kKey, 0, now + 2200000, 3);
    QTest::qWait(200);
    engine.setPlayedRecorder(nullptr);
}

int TestSoundServer::streamsOpened() const
{
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("Created input "));
}

QString TestSoundServer::streamState() const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    // A pactl that could not ask (a server slow to answer it) lists nothing: that is no "none".
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return QStringLiteral("unknown");
    const QString out = QString::fromUtf8(pactl.readAllStandardOutput());
    if (!out.contains(QStringLiteral("Sink Input #")))
        return QStringLiteral("none");
    return out.contains(QStringLiteral("Corked: yes")) ? QStringLiteral("corked") : QStringLiteral("playing");
}

std::unique_ptr<FluidSynthEngine> TestSoundServer::newEngine(int idleCloseMs, const QString &latencyFile, int pauseAfterMs)
{
    FluidSynthEngine::Options options;
    options.idleCloseMs = idleCloseMs;
    options.slowOpenIdleCloseMs = idleCloseMs;   // (the server's stream stands as long before it closes)
    options.pauseAfterMs = pauseAfterMs;
    options.latencyFile = latencyFile;
    return heard_pass::pianoEngine(options, kRate);
}

void TestSoundServer::streamAsksForMoreThanAPeriodAndSounds()
{
    auto engine = newEngine();
    QVERIFY2(engine->ready(), "the soundfonts did not load");
    QVERIFY2(engine->hasAudio(), "the engine opened no output on the test's sound server");
    QTRY_VERIFY_WITH_TIMEOUT(request(0).seen, 20000);
    const StreamRequest stream = request(0);
    QCOMPARE(stream.format, QStringLiteral("float32le 2ch %1Hz").arg(kRate));
    // The whole latency asked for, not one period of rendering (128 frames, 2.7 ms).
    QCOMPARE(stream.requestedMs, double(output_latency::kSmallestMs));
    QVERIFY2(stream.finalMs >= output_latency::kSmallestMs * 0.75,
             qPrintable(QStringLiteral("the server settled on %1 ms").arg(stream.finalMs)));

    const int loudest = loudestOfNote(*engine, 1200);
    QVERIFY2(loudest > kLoud, qPrintable(QStringLiteral("the sink's loudest sample was %1").arg(loudest)));
}

void TestSoundServer::aStreamOpenedAgainAfterTheServerReturnsAsksTheSame()
{
    auto engine = newEngine();
    QVERIFY(engine->hasAudio());
    QTRY_VERIFY_WITH_TIMEOUT(request(0).seen, 20000);

    // The server goes away: the engine finds its output renders no more and closes it.
    stopServer(true);
    engine->playNote(0, kKey, 100);
    engine->playNote(0, kKey, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!engine->outputOpen(), 20000);

    // It comes back on the same socket: a later note opens a stream on it, asking as before.
    QVERIFY(startServer());
    QElapsedTimer waited;
    waited.start();
    while (!request(0).seen && waited.elapsed() < 30000) {
        engine->playNote(0, kKey, 100);
        engine->playNote(0, kKey, 0);
        QTest::qWait(250);
    }
    const StreamRequest stream = request(0);
    QVERIFY2(stream.seen, "no stream was opened on the server that came back");
    QCOMPARE(stream.format, QStringLiteral("float32le 2ch %1Hz").arg(kRate));
    QCOMPARE(stream.requestedMs, double(output_latency::kSmallestMs));

    QTRY_VERIFY_WITH_TIMEOUT(engine->outputOpen(), 10000);
    const int loudest = loudestOfNote(*engine, 1200);
    QVERIFY2(loudest > kLoud, qPrintable(QStringLiteral("the sink's loudest sample was %1").arg(loudest)));
}

void TestSoundServer::aStreamHeldBackAtItsStartIsKept()
{
    // A stream renders a buffer's worth before the server takes anything. A server may then
    // hold it a second or more: a null sink that sat idle has played silence far ahead, and a
    // new stream waits for it. Such a stream is starting, not dead: it must not be closed and
    // opened again (and again, each one held back anew, never heard). The key that opened it,
    // held through the wait while the server answers, sounds from when the stream first plays, as
    // a held key does: it is not dropped.
    auto engine = newEngine(3000, QString(), 0);   // closed after 3 s of silence, never stood still
    QVERIFY(engine->hasAudio());
    QTRY_VERIFY_WITH_TIMEOUT(!engine->outputOpen(), 20000);   // closed for silence
    QTest::qWait(2000);   // the sink, idle, plays ahead
    QCOMPARE(streamsOpened(), 1);

    const int dropped = engine->keysDropped();
    engine->playNote(0, kKey, 100);
    QTRY_VERIFY_WITH_TIMEOUT(engine->outputOpen(), 10000);
    // Held through the server's wait (a second or two) and a while after.
    QTest::qWait(3000);
    engine->playNote(0, kKey, 0);
    QCOMPARE(engine->keysDropped(), dropped);
    // (A server that a busy machine holds up may log the new stream later than that.)
    QTRY_VERIFY_WITH_TIMEOUT(streamsOpened() >= 2, 10000);
    QCOMPARE(streamsOpened(), 2);

    // And it plays.
    const int loudest = loudestOfNote(*engine, 1200);
    QVERIFY2(loudest > kLoud, qPrintable(QStringLiteral("the sink's loudest sample was %1").arg(loudest)));
    QCOMPARE(streamsOpened(), 2);
}

void TestSoundServer::aStreamThatRunsDryAsksForMoreAndKeepsIt()
{
    const QString remembered = dir_.filePath(QStringLiteral("data/Velkora/sound.json"));
    QFile::remove(remembered);
    // The stream never stands still here, and closes after 5 s of silence: it plays the silence
    // that runs dry below.
    auto engine = newEngine(5000, remembered, 0);
    QVERIFY(engine->hasAudio());
    QTRY_VERIFY_WITH_TIMEOUT(request(0).seen, 20000);
    QCOMPARE(request(0).requestedMs, double(output_latency::kSmallestMs));

    // The stream plays (a null sink holds a new stream back for up to a second or two), and
    // closes once its note has died away.
    QVERIFY(loudestOfNote(*engine, 500) > kLoud);
    QTRY_VERIFY_WITH_TIMEOUT(!engine->outputOpen(), 20000);

    // Silence that runs dry is silence still: nothing more is asked. (A busy machine may have
    // stalled while the note sounded, and the stream asked for more already.)
    const int before = engine->latencyMs();
    const qsizetype askedBefore = latenciesAsked().size();
    stallAudio(*engine, 60, false);
    QCOMPARE(engine->latencyMs(), before);
    for (double ms : latenciesAsked().mid(askedBefore))
        QCOMPARE(ms, double(before));

    // A note sounds, and the audio thread stands still for longer than the stream keeps ahead:
    // the server finds the stream empty, and the stream asks for the next step. (The stream is
    // heard first: one that a busy machine's server held back longer than a pass waits has the
    // pass played on without it, and a stall there is none of the stream's.)
    // A server that held the stream back after all has the stand-in play the pass, and the stall
    // falls on it: the stream finds none. Such a stall is made again, up to three times in all,
    // the last judged however it went.
    QVERIFY(loudestOfNote(*engine, 500) > kLoud);
    for (int attempt = 1;; ++attempt) {
        const int found = pulse_output::stallsFoundSoFar();
        stallAudio(*engine, 60, true);
        if (attempt == 3 || engine->latencyMs() != before || pulse_output::stallsFoundSoFar() > found)
            break;
        qInfo("attempt %d: the stream found no stall, made again", attempt);
    }
    const int raised = engine->latencyMs();
    QVERIFY2(raised >= output_latency::raisedMs(before), qPrintable(QStringLiteral("%1 ms, was %2").arg(raised).arg(before)));
    QTRY_COMPARE_WITH_TIMEOUT(latenciesAsked().value(latenciesAsked().size() - 1), double(raised), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(remembered), 10000);

    // After a rest the output is closed; the stream opened by the next note asks the same.
    QTRY_VERIFY_WITH_TIMEOUT(!engine->outputOpen(), 20000);
    QTest::qWait(2000);
    const int streams = streamsOpened();
    engine->playNote(0, kKey, 100);
    QTRY_COMPARE_WITH_TIMEOUT(streamsOpened(), streams + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(request(streams).seen, 10000);
    QCOMPARE(request(streams).requestedMs, double(raised));
    engine->playNote(0, kKey, 0);

    // And so does the next start, from the figure remembered.
    engine.reset();
    QFile file(remembered);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(output_latency::read(file.readAll()).value_or(0), raised);
    const int started = streamsOpened();
    engine = newEngine(1000, remembered);
    QVERIFY(engine->hasAudio());
    QTRY_VERIFY_WITH_TIMEOUT(request(started).seen, 20000);
    QCOMPARE(request(started).requestedMs, double(raised));
    const int loudest = loudestOfNote(*engine, 1200);
    QVERIFY2(loudest > kLoud, qPrintable(QStringLiteral("the sink's loudest sample was %1").arg(loudest)));
}

void TestSoundServer::aNewStreamCarriesOnWithTheStepDown()
{
    // The caller's count is a moment short of a step down: the first stream steps down after a
    // moment of sound, and is closed. The second, at the lower figure, runs dry (its thread held
    // up while it sounds): the step down of the first did not hold, and the time a step down
    // waits doubles, as it would within one stream.
    stream_rules::StepDown stepDown;
    stepDown.played(stream_rules::StepDown::kFirstNeededNs - 300 * stream_rules::kMsNs, true);
    std::atomic<int> holdMs{0};
    std::atomic<long long> frames{0};
    const FluidSynthEngine::RenderPeriod render = [&](float *left, float *right, int n) {
        if (const int ms = holdMs.exchange(0))
            usleep(useconds_t(ms) * 1000);
        for (int i = 0; i < n; ++i)
            left[i] = right[i] = 0.25f * float(std::sin(2 * M_PI * 440 * double(frames + i) / kRate));
        frames += n;
    };
    std::atomic<int> told{0};
    pulse_output::Stream settings;
    settings.changed = [&](int ms) { told = ms; };
    settings.stepDown = &stepDown;

    settings.latencyMs = 45;
    auto output = pulse_output::open(render, kRate, 128, settings);
    QVERIFY(output);
    QTRY_COMPARE_WITH_TIMEOUT(told.load(), output_latency::loweredMs(45), 10000);
    output.reset();
    QCOMPARE(stepDown.neededNs(), stream_rules::StepDown::kFirstNeededNs);

    settings.latencyMs = told.exchange(0);
    output = pulse_output::open(render, kRate, 128, settings);
    QVERIFY(output);
    // Held up for longer than the stream keeps ahead, once a second, until the server finds it
    // empty (a null sink may hold a new stream back for a second or two).
    QElapsedTimer waited;
    waited.start();
    while (told == 0 && waited.elapsed() < 15000) {
        QTest::qWait(1000);
        holdMs = 100;
    }
    QTRY_VERIFY_WITH_TIMEOUT(told != 0, 2000);
    output.reset();
    QCOMPARE(told.load(), output_latency::raisedMs(settings.latencyMs));
    QCOMPARE(stepDown.neededNs(), 2 * stream_rules::StepDown::kFirstNeededNs);
}

namespace {
// A FIFO read at the clock's pace (paced_fifo.h) on a thread of its own, kept as 16-bit samples.
class PacedFifoReader {
public:
    ~PacedFifoReader() { stop(); }
    // Opens the FIFO (made first) and sizes it; its size in bytes, 0 when it cannot be.
    int open(const QString &fifo, int bytes)
    {
        fd_ = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fd_ < 0 ? 0 : std::max(0, fcntl(fd_, F_SETPIPE_SZ, bytes));
    }
    void start()
    {
        startNs_ = paced_fifo::nowNs();
        thread_ = std::thread([this] {
            paced_fifo::read(fd_, kRate, kRate / 200, startNs_, stop_, [this](const std::vector<float> &chunk, std::size_t, long long) {
                for (float f : chunk)
                    samples_.push_back(qint16(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
            });
        });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // What was read, and when its first frame was heard (steady clock, ns).
    QVector<qint16> samples() const { return samples_; }
    long long startNs() const { return startNs_; }

private:
    int fd_ = -1;
    long long startNs_ = 0;
    std::atomic<bool> stop_{false};
    QVector<qint16> samples_;   // the reading thread's until stop()
    std::thread thread_;
};
}

void TestSoundServer::keysOnASinkSecondsBehindAreHeardAtItsDelay()
{
    // A sink slow by nature (a network sink, a pipe): PulseAudio's pipe sink writing to a FIFO of
    // 1 MiB that the test reads at the clock's pace, so that what the server writes is heard 2.7 s
    // later, and the server tells that delay in every word it gives. The stream takes the
    // server's word whatever delay its sink tells (a word refused for its size would keep the
    // presses waiting for one that never holds): a key pressed as the stream has just begun, and
    // one once it plays, are each heard once, the sink's delay after their press, none dropped.
    stopServer(false);
    const QString fifo = dir_.filePath(QStringLiteral("slow.fifo"));
    QFile::remove(fifo);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    PacedFifoReader reader;
    const int fifoBytes = reader.open(fifo, 1 << 20);
    if (fifoBytes < (1 << 19))
        QSKIP(qPrintable(QStringLiteral("a FIFO of 1 MiB cannot be had here (%1 bytes; /proc/sys/fs/pipe-max-size)").arg(fifoBytes)));
    const double delayMs = double(fifoBytes) / (kRate * 8) * 1000.0;
    QVERIFY(startServer(QStringLiteral("module-pipe-sink sink_name=velkora_slow file=%1 format=float32le rate=%2 channels=2")
                            .arg(fifo)
                            .arg(kRate)));
    reader.start();
    auto engine = newEngine(60000, QString(), 300);
    QVERIFY2(engine->hasAudio(), "the engine opened no output on the test's sound server");
    const int droppedBefore = engine->keysDropped();
    QTest::qWait(200);
    std::vector<long long> pressNs;
    for (int i = 0; i < 2; ++i) {
        pressNs.push_back(paced_fifo::nowNs());
        engine->playNote(0, kKey + 7 * i, 110);
        QTest::qWait(300);
        engine->playNote(0, kKey + 7 * i, 0);
        QTest::qWait(1700);
    }
    QTest::qWait(int(delayMs) + 800);
    reader.stop();
    const QVector<double> starts = heard_pass::startsMs(reader.samples(), kRate, kLoud);
    QString heard;
    for (double ms : starts)
        heard += QStringLiteral("%1 ").arg((double(reader.startNs()) + ms * 1e6 - double(pressNs.front())) / 1e6, 0, 'f', 1);
    qInfo("the sink %.0f ms behind; pressed at 0 and %.1f ms, heard at %sms; %d dropped", delayMs,
          double(pressNs.back() - pressNs.front()) / 1e6, qPrintable(heard), engine->keysDropped() - droppedBefore);
    QCOMPARE(engine->keysDropped(), droppedBefore);
    QCOMPARE(int(starts.size()), int(pressNs.size()));
    for (std::size_t i = 0; i < pressNs.size(); ++i) {
        const double afterMs = (double(reader.startNs()) + starts[qsizetype(i)] * 1e6 - double(pressNs[i])) / 1e6;
        QVERIFY2(afterMs > delayMs - 400 && afterMs < delayMs + 400,
                 qPrintable(QStringLiteral("key %1 heard %2 ms after its press, the sink %3 ms behind").arg(i + 1).arg(afterMs).arg(delayMs)));
    }
}

void TestSoundServer::aPressThatWaitsForANewStreamIsNotHeardBehindItsFirstFill()
{
    // A press waits for a new stream's first word: nobody can tell before it when the press would
    // be heard. By then the stream has filled the server's whole buffer with silence (its first
    // request), and a press started in the next request is heard behind all of it. The stream
    // drops that silence for a press that waits: the press starts the refill, and is heard after
    // the sink's own latency, well within the buffer. Timed by the server's own reckoning, told
    // once a fresh word holds: when the press's first frame is heard, against when it was
    // rendered. Three streams, each opened anew; the median of the three.
    using Clock = std::chrono::steady_clock;
    const auto usNow = [] { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()) / 1000.0; };
    std::vector<double> delaysUs, fillsUs;
    for (int stream = 0; stream < 3; ++stream) {
        std::atomic<bool> wordHeld{false}, pressed{false};
        std::atomic<long long> frames{0}, pressFrame{-1};
        std::atomic<double> pressUs{0}, heardUs{-1};
        const FluidSynthEngine::RenderPeriod render = [&](float *left, float *right, int n) {
            if (!pressed && wordHeld) {
                // The press is taken by the first period after the word, as the engine takes one.
                pressFrame = frames.load();
                pressUs = usNow();
                pressed = true;
            }
            for (int i = 0; i < n; ++i)
                left[i] = right[i] = pressed ? 0.25f * float(std::sin(2 * M_PI * 440 * double(frames + i) / kRate)) : 0.0f;
            frames += n;
        };
        pulse_output::Stream settings;
        settings.pressWaits = [&] { return !pressed.load(); };
        settings.goingOn = [&](double) { wordHeld = true; };
        settings.written = [&](double heardInUs) {
            wordHeld = true;
            if (pressed && heardUs < 0) {
                const double sinceUs = double(frames - pressFrame) * 1e6 / kRate;
                heardUs = usNow() + heardInUs - sinceUs;
            }
        };
        auto output = pulse_output::open(render, kRate, 128, settings);
        QVERIFY2(output, "no stream opened on the test's sound server");
        QTRY_VERIFY_WITH_TIMEOUT(heardUs >= 0, 10000);
        output.reset();
        delaysUs.push_back(heardUs - pressUs);
        fillsUs.push_back(double(pressFrame) * 1e6 / kRate);
    }
    std::sort(delaysUs.begin(), delaysUs.end());
    std::sort(fillsUs.begin(), fillsUs.end());
    // The first fill is the whole buffer the stream keeps (15 ms of the 20 asked, here); the sink's
    // own latency the rest.
    QVERIFY2(delaysUs[1] < fillsUs[1] / 2,
             qPrintable(QStringLiteral("the press heard %1, %2, %3 ms after its first frame was rendered, behind a first "
                                       "fill of %4 ms")
                            .arg(delaysUs[0] / 1000, 0, 'f', 1).arg(delaysUs[1] / 1000, 0, 'f', 1)
                            .arg(delaysUs[2] / 1000, 0, 'f', 1).arg(fillsUs[1] / 1000, 0, 'f', 1)));
}

void TestSoundServer::aServerStoppedForLongerThanAnyLatencyAsksNoMore()
{
    // The server stands still for 300 ms while a note is held, longer than the largest latency
    // would cover: the stream is found empty when it goes on, and asks for nothing more (a larger
    // latency would only delay every note from then on). A busy machine may make the stream run
    // dry by itself now and then, and ask for more for that: of three stops, one at least must
    // leave the latency as it was (each did raise it, before).
    auto engine = newEngine();
    QVERIFY(engine->hasAudio());
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);   // the stream plays
    QString raised;
    bool kept = false;
    for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
        engine->playNote(0, kKey, 100);
        QTest::qWait(1000);   // a stream that has just gone on is not held to account
        const int before = engine->latencyMs();
        const qsizetype askedBefore = latenciesAsked().size();
        freezeServer(true);
        usleep(300 * 1000);
        freezeServer(false);
        QTest::qWait(1500);
        engine->playNote(0, kKey, 0);
        const QList<double> asked = latenciesAsked().mid(askedBefore);
        kept = engine->latencyMs() == before
            && std::all_of(asked.begin(), asked.end(), [before](double ms) { return ms == double(before); });
        raised += QStringLiteral(" %1 -> %2").arg(before).arg(engine->latencyMs());
        QTest::qWait(500);
    }
    QVERIFY2(kept, qPrintable(QStringLiteral("raised at every stop:") + raised));
}

void TestSoundServer::aRememberedFigureThatCannotBeTakenIsLeftAlone()
{
    // Past the cap; the file is left exactly as it is, its other member included.
    const QString remembered = dir_.filePath(QStringLiteral("bad/Velkora/sound.json"));
    QVERIFY(QDir().mkpath(QFileInfo(remembered).absolutePath()));
    const QByteArray bytes = R"({"outputLatencyMs": 1000, "kept": [1, 2]})";
    QFile file(remembered);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    auto engine = newEngine(5000, remembered);
    QVERIFY(engine->hasAudio());
    QCOMPARE(engine->latencyMs(), output_latency::kSmallestMs);
    QTRY_VERIFY_WITH_TIMEOUT(request(0).seen, 20000);
    QCOMPARE(request(0).requestedMs, double(output_latency::kSmallestMs));
    engine.reset();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TestSoundServer::theWindowAndTheBeatFollowTheSound_data()
{
    QTest::addColumn<bool>("stalls");
    // A pass of single notes, each 400 ms after the one before, queued by the playback
    // scheduler into the engine as the program plays a score. As the 3rd and the 6th notes are
    // handed to the synthesizer, its audio thread stands still for 80 ms, as a busy machine or a
    // stopped server holds it: the server runs dry, and the rest of the pass is heard that much
    // later.
    QTest::newRow("stalls") << true;
    // Notes two seconds apart: between them the output stands still, and what the server held
    // of it then (most of the 70 ms it keeps) is dropped as it goes on. No note may come early
    // by it (the time the server takes to go on delays the next, which the window follows).
    QTest::newRow("rests") << false;
}

void TestSoundServer::theWindowAndTheBeatFollowTheSound()
{
    // The window must follow each note when it is heard: the time between two notes' window
    // events is the time between their sounds at the sink, where the recording tells it by its
    // own samples, across each stall and after it.
    QFETCH(bool, stalls);
    const int notes = stalls ? 10 : 5;
    const double apartMs = stalls ? 400 : 2000, stallMs = 80;
    const QString remembered = dir_.filePath(QStringLiteral("beat/Velkora/sound.json"));
    if (!stalls) {
        QVERIFY(QDir().mkpath(QFileInfo(remembered).absolutePath()));
        QFile file(remembered);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"outputLatencyMs": 70})");
    }
    auto engine = newEngine(5000, stalls ? QString() : remembered);
    QVERIFY(engine->hasAudio());
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);   // the stream plays
    QTest::qWait(1500);                             // and that note has died away

    // Note i is tagged 2i + 1: the 3rd and the 6th stall. When each stall began and ended
    // (steady clock, µs; 0 until it has), for the judgement below.
    std::array<std::atomic<double>, 4> stallSpans{};
    const auto stall = [&](int tag, double) {
        if (tag == 2 * 2 + 1 || tag == 2 * 5 + 1) {
            const size_t which = tag == 2 * 2 + 1 ? 0 : 2;
            stallSpans[which] = ThreadWaits::nowUs();
            usleep(useconds_t(stallMs * 1000));
            stallSpans[which + 1] = ThreadWaits::nowUs();
        }
    };
    // The window learns of a stall from the server's word after it. A machine that held the
    // server (or this process) while the test's own stall went on, and for a while after (the
    // stream's answers), can hide part of that stall from the window besides what it held: a
    // server stopped by a signal for 100 ms from 60 ms into the stall (not a hold ThreadWaits
    // counts) left the window 80 ms early at that note, where it follows within a few ms
    // otherwise. So a note whose span holds a stall that the machine held a thread 40 ms or more
    // through (as long as a dropout: countLostToTheMachine) may miss by that stall more.
    const auto throughAStall = [&](ThreadWaits &waits) {
        return [&stallSpans, &waits, stallMs](double fromUs, double toUs) {
            for (size_t s = 0; s < stallSpans.size(); s += 2) {
                const double begun = stallSpans[s], ended = stallSpans[s + 1];
                if (ended > 0 && begun < toUs && ended > fromUs && waits.mostHeldMs(begun, ended + 100000.0) >= 40)
                    return stallMs;
            }
            return 0.0;
        };
    };
    // A pass whose every note off its beat or out of step is so by no more than the machine held a
    // thread (the program's, the server's or the recorder's) in its span is played again, up to
    // three times, the last judged however busy.
    for (int attempt = 1;; ++attempt) {
        ThreadWaits waits;
        waits.watch(server_.processId());
        for (std::atomic<double> &at : stallSpans)
            at = 0;
        const int stallsBefore = pulse_output::stallsFoundSoFar();
        const heard_pass::Pass pass = heard_pass::play(*engine, QStringLiteral("velkora_test"), 44100, 20, notes, apartMs,
                                                       stalls ? SoundQueue::PlayedFn(stall) : nullptr,
                                                       [&] { return !stalls && streamState() == QLatin1String("corked"); },
                                                       &waits);
        QVERIFY(pass.recorded);
        QVERIFY(pass.ended);
        QVERIFY2(stalls || pass.stoodStill, "the output never stood still between the notes");
        const QString gaps = QStringLiteral("heard/followed ms:") + heard_pass::gaps(pass);
        if (attempt < 3 && heard_pass::countLostToTheMachine(pass, waits, notes)) {
            qInfo("attempt %d: played again", attempt);
            QTest::qWait(1500);
            continue;
        }
        QVERIFY2(pass.heardMs.size() == notes, qPrintable(gaps));
        qInfo("%s", qPrintable(gaps));
        if (stalls)
            QVERIFY2(pass.heardMs[2] - pass.heardMs[1] > apartMs + stallMs / 2, qPrintable(gaps));   // the stalls were heard
        // No note after a rest comes early.
        QVector<heard_pass::Miss> early;
        for (int i = 1; i < notes && !stalls; ++i) {
            if (pass.heardMs[i] - pass.heardMs[i - 1] <= apartMs - 15)
                early.push_back({i, apartMs - 15 - (pass.heardMs[i] - pass.heardMs[i - 1])});
        }
        // Every key lights within 15 ms of where the others do against their sound. A server that
        // this machine stood still after a key had lit (a stall the stream found besides the test's
        // own) delays that note's sound, which nothing could tell beforehand: one note may then be
        // out of step.
        const int othersStalls = pulse_output::stallsFoundSoFar() - stallsBefore - (stalls ? 2 : 0);
        const QVector<heard_pass::Miss> outOfStep = heard_pass::outOfStepMisses(pass, 15);
        const bool inStep = outOfStep.size() <= (othersStalls > 0 ? 1 : 0);
        if (attempt < 3 && (!early.isEmpty() || !inStep)
            && heard_pass::missesAreTheMachines(pass, waits, early + (inStep ? QVector<heard_pass::Miss>() : outOfStep),
                                                stalls ? std::function<double(double, double)>(throughAStall(waits)) : nullptr)) {
            qInfo("attempt %d: the machine held a thread as long as the notes missed, played again", attempt);
            QTest::qWait(1500);
            continue;
        }
        QVERIFY2(early.isEmpty(), qPrintable(QStringLiteral("less than %1 ms apart: ").arg(apartMs) + gaps));
        QVERIFY2(inStep, qPrintable(gaps + QStringLiteral("; stalls besides the test's: %1").arg(othersStalls)));
        return;
    }
}

void TestSoundServer::aStoppedServerHoldsUpNothingAndGetsNoBurst_data()
{
    // Where the output is when the server stops answering: playing a note, standing still
    // (corked, from shortly after the sound has died away until it closes), or closed.
    QTest::addColumn<QString>("state");
    QTest::newRow("playing") << QStringLiteral("playing");
    QTest::newRow("standing still") << QStringLiteral("standing still");
    QTest::newRow("closed") << QStringLiteral("closed");
}

void TestSoundServer::aStoppedServerHoldsUpNothingAndGetsNoBurst()
{
    QFETCH(QString, state);
    // Closes after a second and a half of silence, so that the keys after the return go
    // through a stand-still and a close.
    auto engine = newEngine(1500);
    QVERIFY(engine->hasAudio());
    const server_stop::Outcome out = server_stop::run(
        *engine, {QStringLiteral("velkora_test"), 44100, 20}, state, [this](bool frozen) { freezeServer(frozen); },
        [this] { return streamState(); }, {server_.processId()});
    qInfo("one note %d; the stop's loudest %d; keys after the return %d, %d, %d; the longest call %lld ms; the Play %s",
          out.one, out.loudestOfStop, out.firstAfter, out.afterStanding, out.afterClosed, out.longestCallMs,
          qPrintable(out.gaps));
    QVERIFY2(out.failure.isEmpty(), qPrintable(out.failure));

    // The program ends while the server is stopped: the engine goes, whatever the server does.
    freezeServer(true);
    engine->playNote(0, kKey, 100);
    QTest::qWait(1500);
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        engine.reset();
        ended = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!ended && waited.elapsed() < 10000)
        QTest::qWait(20);
    freezeServer(false);   // a hung end would go on now
    ending.join();
    QVERIFY2(waited.elapsed() < 10000, "the engine did not end while the server was stopped");
}

QTEST_GUILESS_MAIN(TestSoundServer)
#include "test_sound_server.moc"

