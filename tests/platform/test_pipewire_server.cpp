// The synthesizer's output through PipeWire: a PipeWire of the test's own (pipewire, its
// session manager WirePlumber and its PulseAudio service pipewire-pulse, in a folder of their
// own with no session bus, one null sink made with pw-cli), reached as the program reaches it,
// through the PulseAudio protocol. PipeWire runs every stream of a graph at the pace of the most
// hurried one; what the server says of the program's stream is checked: the pace it asks for
// (its node.latency), whether it stands still (corked) after a note has died away and how long
// before it closes (a stream there is slow to set up), and that the sound reaches the sink. A
// graph held at a slow pace is no stall of the server's. Another program playing on the same
// sink (paplay, with half a second of buffer, as a music player) loses sound each time the graph
// changes its pace, which a stream that starts or goes on makes it do: while one plays, the
// output plays on through the silence, and stands still only once it has stopped. Another of the
// program's own (started twice) is no other program: two that play together both stand still
// after. Notes far apart, as a score plays them, keep their beat across the rests where the
// output stands still, and the window lights each key at one distance from its sound, from a
// pass's first note on (bench/bench_desktop measures the rest: the times to be heard, the gaps,
// and the graph's pace).
//
// Needs pipewire, wireplumber, pipewire-pulse, pw-cli, pactl, paplay and parec
// (scripts/install-deps.sh installs them); without them every case is skipped, saying why.
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/pulse_output.h"
#include "support/heard_pass.h"
#include "support/output_moves.h"
#include "support/private_pipewire.h"
#include "support/server_stop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include <signal.h>

namespace {
constexpr int kRate = 48000;
constexpr int kKey = 60;
// A sample above this (of 32767) is sound: a piano note held is thousands, the floor 0.
constexpr int kLoud = 300;
const char *const kTools[] = {"pipewire", "wireplumber", "pipewire-pulse", "pw-cli", "pactl", "paplay", "parec"};
// The server lists the stream (not "none", nor "unknown" where it could not be asked).
bool listed(const QString &state)
{
    return state == QLatin1String("playing") || state == QLatin1String("corked");
}
}

class TestPipeWireServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void theStreamKeepsAPaceThatHoldsAndSounds();
    void aSlowPaceOfTheGraphIsNoStall();
    void itPlaysOnThroughSilenceWhileAnotherProgramPlays();
    void twoOfOursStandStillTogether();
    void theBeatHoldsAcrossRests();
    void theWindowKeepsToTheSoundAcrossRests_data();
    void theWindowKeepsToTheSoundAcrossRests();
    void theSoundComesBackAfterTheServerStopped_data();
    void theSoundComesBackAfterTheServerStopped();

private:
    bool startServer();
    void stopServer();
    // Each server process: running or how it ended, and the end of its log.
    QString serverReport() const;
    // What the server lists of the engine's stream ("Velkora"): "playing", "corked" or "none",
    // and its node.latency ("512/48000").
    QString streamState(QString *nodeLatency = nullptr) const;
    // The same of every stream of the program's that the server lists, in its order ("unknown"
    // when it cannot be asked).
    QStringList streamStates(QStringList *nodeLatencies = nullptr) const;
    // The loudest sample the sink's monitor plays while a note is held for `ms`; -1 when the
    // monitor cannot be recorded.
    int loudestOfNote(FluidSynthEngine &engine, int ms);
    std::unique_ptr<FluidSynthEngine> newEngine(int slowOpenIdleCloseMs = 60000, const QString &latencyFile = QString());
    QProcessEnvironment environment() const;

    QTemporaryDir dir_;
    QString runtime_;
    QList<QProcess *> server_;
};

void TestPipeWireServer::initTestCase()
{
    for (const char *tool : kTools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PipeWire to play through: %1 is missing (scripts/install-deps.sh)")
                                 .arg(QString::fromLatin1(tool))));
    }
    QVERIFY(dir_.isValid());
    runtime_ = dir_.filePath(QStringLiteral("run"));
    const QString config = dir_.filePath(QStringLiteral("config/wireplumber"));
    for (const QString &d : {runtime_, dir_.filePath(QStringLiteral("home")), config + QStringLiteral("/main.lua.d")})
        QVERIFY(QDir().mkpath(d));
    QFile(runtime_).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(config + QStringLiteral("/wireplumber.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(private_pipewire::kWirePlumberConf);
    conf.close();
    QFile lua(config + QStringLiteral("/main.lua.d/51-private.lua"));
    QVERIFY(lua.open(QIODevice::WriteOnly));
    lua.write(private_pipewire::kWirePlumberLua);
    lua.close();
    // This process reaches the test's server only.
    const QProcessEnvironment env = environment();
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("XDG_CONFIG_HOME"),
                                QStringLiteral("PULSE_SERVER"), QStringLiteral("PIPEWIRE_LOG_SYSTEMD")})
        qputenv(name.toLatin1().constData(), env.value(name).toLocal8Bit());
    qunsetenv("PULSE_CLIENTCONFIG");
}

QProcessEnvironment TestPipeWireServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtime_ + QStringLiteral("/pulse/native"));
    env.insert(QStringLiteral("PIPEWIRE_LOG_SYSTEMD"), QStringLiteral("false"));
    env.remove(QStringLiteral("PULSE_CLIENTCONFIG"));
    return env;
}

void TestPipeWireServer::cleanupTestCase()
{
    stopServer();
}

void TestPipeWireServer::init()
{
    output_moves::begin(true);
    QVERIFY2(startServer(), "PipeWire did not come up");
}

void TestPipeWireServer::cleanup()
{
    // A case that failed says what became of the server, and what the output did.
    if (QTest::currentTestFailed())
        qInfo("%s", qPrintable(serverReport()));
    output_moves::tellIfFailed();
    stopServer();
}

QString TestPipeWireServer::serverReport() const
{
    QString report = QStringLiteral("the server:");
    for (const QProcess *p : server_) {
        report += QStringLiteral("\n  %1 (pid %2): ").arg(p->program()).arg(p->processId());
        if (p->state() == QProcess::Running)
            report += QStringLiteral("running");
        else
            report += QStringLiteral("ended (%1 %2)")
                          .arg(p->exitStatus() == QProcess::CrashExit ? QStringLiteral("signal") : QStringLiteral("exit code"))
                          .arg(p->exitCode());
        QFile log(dir_.filePath(p->program() + QStringLiteral(".log")));
        if (log.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 8); i < lines.size(); ++i)
                report += QStringLiteral("\n    ") + QString::fromUtf8(lines[i]);
        }
    }
    return report;
}

bool TestPipeWireServer::startServer()
{
    stopServer();
    const auto spawn = [this](const QString &program, const QString &wait) {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(environment());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(dir_.filePath(program + QStringLiteral(".log")), QIODevice::Append);
        p->start(program, {});
        server_ << p;
        if (!p->waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!wait.isEmpty() && !QFile::exists(wait) && p->state() != QProcess::NotRunning && waited.elapsed() < 20000)
            QTest::qWait(20);
        return p->state() == QProcess::Running && (wait.isEmpty() || QFile::exists(wait));
    };
    if (!spawn(QStringLiteral("pipewire"), runtime_ + QStringLiteral("/pipewire-0"))
        || !spawn(QStringLiteral("wireplumber"), QString())
        || !spawn(QStringLiteral("pipewire-pulse"), runtime_ + QStringLiteral("/pulse/native")))
        return false;
    QProcess sink;
    sink.setProcessEnvironment(environment());
    sink.start(QStringLiteral("pw-cli"),
               {QStringLiteral("create-node"), QStringLiteral("adapter"),
                QStringLiteral("{ factory.name=support.null-audio-sink node.name=velkora_test")
                    + QLatin1String(private_pipewire::kNullSinkProperties)});
    if (!sink.waitForFinished(20000) || sink.exitCode() != 0)
        return false;
    // Once the PulseAudio service lists the sink, WirePlumber keeps the default that is set.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("velkora_test")});
        if (pactl.waitForFinished(5000) && pactl.exitCode() == 0) {
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
            if (info.waitForFinished(5000) && info.readAllStandardOutput().trimmed() == "velkora_test")
                return true;
        }
        QTest::qWait(100);
    }
    return false;
}

void TestPipeWireServer::stopServer()
{
    // The PulseAudio service and the session manager first, then PipeWire itself.
    std::reverse(server_.begin(), server_.end());
    for (QProcess *p : std::as_const(server_)) {
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(10000);
        }
        delete p;
    }
    server_.clear();
}

QStringList TestPipeWireServer::streamStates(QStringList *nodeLatencies) const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    // A pactl that could not ask (a server slow to answer it) lists nothing: that is no "none".
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return {QStringLiteral("unknown")};
    // One block per stream, each from its "Sink Input #" line.
    const QStringList blocks = QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Sink Input #"));
    QStringList states;
    for (const QString &block : blocks) {
        if (!block.contains(QStringLiteral("application.name = \"Velkora\"")))
            continue;
        static const QRegularExpression latency(QStringLiteral("node\\.latency = \"([^\"]+)\""));
        if (nodeLatencies)
            *nodeLatencies << latency.match(block).captured(1);
        states << (block.contains(QStringLiteral("Corked: yes")) ? QStringLiteral("corked") : QStringLiteral("playing"));
    }
    return states;
}

QString TestPipeWireServer::streamState(QString *nodeLatency) const
{
    QStringList latencies;
    const QStringList states = streamStates(&latencies);
    if (nodeLatency)
        *nodeLatency = latencies.value(0);
    return states.value(0, QStringLiteral("none"));
}

int TestPipeWireServer::loudestOfNote(FluidSynthEngine &engine, int ms)
{
    return heard_pass::loudestOfNote(engine, QStringLiteral("velkora_test"), kRate, 40, kKey, ms, 300);
}

std::unique_ptr<FluidSynthEngine> TestPipeWireServer::newEngine(int slowOpenIdleCloseMs, const QString &latencyFile)
{
    FluidSynthEngine::Options options;
    options.slowOpenIdleCloseMs = slowOpenIdleCloseMs;
    options.latencyFile = latencyFile;
    return heard_pass::pianoEngine(options, kRate);
}

void TestPipeWireServer::theStreamKeepsAPaceThatHoldsAndSounds()
{
    auto engine = newEngine();
    QVERIFY2(engine->ready(), "the soundfonts did not load");
    QVERIFY2(engine->hasAudio(), "the engine opened no output on the test's PipeWire");
    // The pace the stream sets the graph, as the server has it: 512 frames at 48 kHz, not 256.
    // (Asked as it opens, whether it plays yet or already stands still.)
    QString pace;
    QTRY_VERIFY_WITH_TIMEOUT(listed(streamState(&pace)), 10000);
    QCOMPARE(pace, QStringLiteral("512/48000"));
    const int loudest = loudestOfNote(*engine, 1000);
    QVERIFY2(loudest > kLoud, qPrintable(QStringLiteral("the sink's loudest sample was %1").arg(loudest)));
    // Alone on the sink, it stands still once the note has died away, and does not close after
    // the few seconds that an output quick to open does: the next note goes on with it.
    QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("corked"), 10000);
    QTest::qWait(FluidSynthEngine::Options().idleCloseMs + 1000);
    QCOMPARE(streamState(), QStringLiteral("corked"));
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);
    // It closes after its own while.
    engine = newEngine(2000);
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);
    QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("none"), 10000);
}

void TestPipeWireServer::aSlowPaceOfTheGraphIsNoStall()
{
    // The graph held at 1,024 frames a cycle (as in a virtual machine): the server asks for the
    // stream's sound every 21.3 ms, more than twice the 256 frames the stream asks it to ask for,
    // and asks for 1,024 frames each time. That is its pace, not a stall after each cycle (each
    // of which would ask the server where it is in the stream, and tell the window only after
    // its answer).
    QProcess force;
    force.start(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("settings"), QStringLiteral("0"),
                                                QStringLiteral("clock.force-quantum"), QStringLiteral("1024")});
    QVERIFY(force.waitForFinished(10000) && force.exitCode() == 0);
    auto engine = newEngine();
    QVERIFY(engine->hasAudio());
    QTRY_VERIFY_WITH_TIMEOUT(listed(streamState()), 10000);
    const int before = pulse_output::stallsFoundSoFar();
    QVERIFY(loudestOfNote(*engine, 2000) > kLoud);
    // Some 110 cycles: a stall or two of a busy machine may be among them.
    const int stalls = pulse_output::stallsFoundSoFar() - before;
    QVERIFY2(stalls < 10, qPrintable(QStringLiteral("%1 stalls found in 2.3 s of sound").arg(stalls)));
}

void TestPipeWireServer::itPlaysOnThroughSilenceWhileAnotherProgramPlays()
{
    // Another program's music: ten seconds of a quiet tone, played with half a second of buffer.
    const QString music = dir_.filePath(QStringLiteral("music.wav"));
    {
        QFile wav(music);
        QVERIFY(wav.open(QIODevice::WriteOnly));
        const quint32 frames = 10 * kRate, bytes = frames * 4;
        QByteArray header("RIFF");
        const auto le = [](quint32 v, int n) {
            QByteArray b;
            for (int i = 0; i < n; ++i)
                b += char((v >> (8 * i)) & 0xff);
            return b;
        };
        header += le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(kRate, 4) + le(kRate * 4, 4)
            + le(4, 2) + le(16, 2) + "data" + le(bytes, 4);
        wav.write(header);
        QByteArray samples(int(bytes), Qt::Uninitialized);
        for (quint32 i = 0; i < frames; ++i) {
            const auto v = quint16(qint16(1000 * std::sin(2 * M_PI * 220 * i / kRate)));
            for (int c = 0; c < 2; ++c) {
                samples[int(4 * i + 2 * c)] = char(v & 0xff);
                samples[int(4 * i + 2 * c + 1)] = char(v >> 8);
            }
        }
        wav.write(samples);
    }
    auto engine = newEngine();
    QVERIFY(engine->hasAudio());
    QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("corked"), 10000);

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=500"), music});
    QVERIFY(player.waitForStarted(10000));
    // A note while it plays: the stream goes on, and plays on after the note has died away.
    QTest::qWait(1000);
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);
    QTest::qWait(3000);
    QCOMPARE(streamState(), QStringLiteral("playing"));
    // The music ends: the stream stands still.
    QVERIFY(player.waitForFinished(20000));
    QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("corked"), 10000);
}

void TestPipeWireServer::twoOfOursStandStillTogether()
{
    // Two of the program's outputs on one sink (the program started twice), a note on each at
    // the same moment: each sees the other's stream play, which is not another program's (it
    // asks the same pace). Both stand still once their notes have died away, as one alone does.
    auto first = newEngine();
    auto second = newEngine();
    QVERIFY(first->hasAudio());
    QVERIFY(second->hasAudio());
    const QStringList bothStill{QStringLiteral("corked"), QStringLiteral("corked")};
    QTRY_COMPARE_WITH_TIMEOUT(streamStates(), bothStill, 10000);
    first->playNote(0, kKey, 100);
    second->playNote(0, kKey + 4, 100);
    QTRY_COMPARE_WITH_TIMEOUT(streamStates(), QStringList({QStringLiteral("playing"), QStringLiteral("playing")}), 5000);
    QTest::qWait(300);
    first->playNote(0, kKey, 0);
    second->playNote(0, kKey + 4, 0);
    QTRY_COMPARE_WITH_TIMEOUT(streamStates(), bothStill, 3000);
    // And they stay so.
    QTest::qWait(1000);
    QCOMPARE(streamStates(), bothStill);
}

QTEST_GUILESS_MAIN(TestPipeWireServer)
void TestPipeWireServer::theBeatHoldsAcrossRests()
{
    // Notes two seconds apart, as a score plays them: between them the output stands still, and
    // what the server held of it then (most of the 70 ms it keeps) is dropped as it goes on.
    // No note is heard early (as each was by what was dropped, before the synthesizer's time
    // took it out, and then by up to a graph cycle, 10.7 ms, as the graph started again, before
    // the silence before the note made that up: quiet within 2 ms, beside busy work once 9 ms
    // early), and the window is told of each with its sound.
    // How long the server takes to go on, which a busy machine stretches, delays the note after
    // a rest; the desktop bench measures it.
    const QString remembered = dir_.filePath(QStringLiteral("beat/Velkora/sound.json"));
    QVERIFY(QDir().mkpath(QFileInfo(remembered).absolutePath()));
    QFile file(remembered);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"outputLatencyMs": 70})");
    file.close();
    auto engine = newEngine(60000, remembered);
    QVERIFY(engine->hasAudio());
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);   // the stream plays
    QTest::qWait(1500);                             // and that note has died away
    constexpr int kNotes = 4;
    constexpr double kApartMs = 2000;
    // Where a busy machine stood the graph still between two notes for longer than a note may be
    // early (the sink's clock falling that much further behind the wall's), what the recording
    // lost is only estimated, from when the recorder received its samples (once 66.5 ms for some
    // 100 ms): the pass is played again, up to three times, the last judged however busy.
    constexpr double kEarlyMs = 15;
    heard_pass::Pass pass;
    QString gaps;
    for (int attempt = 1;; ++attempt) {
        pass = heard_pass::play(*engine, QStringLiteral("velkora_test"), kRate, 40, kNotes, kApartMs, nullptr,
                                [this] { return streamState() == QLatin1String("corked"); });
        QVERIFY(pass.recorded);
        QVERIFY(pass.ended);
        QVERIFY2(pass.stoodStill, "the output never stood still between the notes");
        gaps = QStringLiteral("heard/followed ms:") + heard_pass::gaps(pass);
        QVERIFY2(pass.heardMs.size() == kNotes, qPrintable(gaps));
        qInfo("%s", qPrintable(gaps));
        double mostLostMs = 0;
        for (int i = 1; i < kNotes; ++i)
            mostLostMs = std::max(mostLostMs, std::fabs(pass.lostMs.value(i) - pass.lostMs.value(i - 1)));
        if (mostLostMs <= kEarlyMs || attempt == 3)
            break;
        qInfo("attempt %d: the graph stood still %.1f ms between two notes, played again", attempt, mostLostMs);
        QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("corked"), 10000);
    }
    // The window's distance from the sound, note by note: the same for every note, within what
    // the sample clock tells on PipeWire. Beside busy work the server's first word on where it
    // is after going on may come after the note is due, and that note's key lights later (by
    // up to 100 ms once, with the sanitizers beside twelve busy loops); the rest keep in step.
    // Each sound counts where the wall clock has it: a graph that a busy machine stood still
    // goes on where it stopped, and its samples fall behind the time that passed.
    QVector<double> heard, offsets;
    for (int i = 0; i < kNotes; ++i) {
        heard << pass.heardMs[i] + pass.lostMs.value(i);
        offsets << pass.followedMs[i] - heard[i];
    }
    QVector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[kNotes / 2];
    // Each note against the beat the notes before it kept (the earliest of them, each counted
    // from the pass's first by its distance): a note that a busy machine's server took up late
    // after its rest moves no beat, so the note on time after it is not early; a note heard
    // early is, however late the one before it came. (The first note sets the pass's beat where
    // it is heard, late or not, and the notes after it keep that beat.)
    double beat = heard[0];
    int outOfStep = 0;
    for (int i = 0; i < kNotes; ++i) {
        const double place = heard[i] - i * kApartMs;
        QVERIFY2(place > beat - kEarlyMs,
                 qPrintable(QStringLiteral("note %1 heard %2 ms before the beat;").arg(i + 1).arg(beat - place, 0, 'f', 1) + gaps));
        beat = std::min(beat, place);
        // A graph that the machine stood still after the key had lit delays its sound, which
        // nothing could tell beforehand (beside twelve busy loops with the sanitizers, each of three
        // tries stood still 60-84 ms, the last after the 4th key had lit): such a note's distance
        // from its sound is not bound.
        const double stoodStillMs = i > 0 ? std::fabs(pass.lostMs.value(i) - pass.lostMs.value(i - 1)) : 0;
        if (stoodStillMs > kEarlyMs) {
            qInfo("note %d: the graph stood still %.1f ms before it; its distance from its sound is not judged", i + 1,
                  stoodStillMs);
            continue;
        }
        QVERIFY2(offsets[i] > median - 25 && offsets[i] < median + 150, qPrintable(gaps));
        outOfStep += offsets[i] >= median + 25;
    }
    QVERIFY2(outOfStep <= 1, qPrintable(gaps));
}

void TestPipeWireServer::theWindowKeepsToTheSoundAcrossRests_data()
{
    // The graph's quantum (0: its own, the stream's pace; 1024: held there, as in a virtual
    // machine), and how far apart the notes are: 960 ms, the stream playing on through the
    // piano's tail, or two seconds, the stream standing still between them.
    QTest::addColumn<int>("quantum");
    QTest::addColumn<int>("apartMs");
    QTest::newRow("the graph's own pace") << 0 << 960;
    QTest::newRow("quantum 1024") << 1024 << 960;
    QTest::newRow("quantum 1024, rests") << 1024 << 2000;
}

void TestPipeWireServer::theWindowKeepsToTheSoundAcrossRests()
{
    // The window lights each key when the engine reckons its note is heard: from the first note
    // of a pass on, and after each rest, it keeps one distance from the sound (the recording's
    // samples, each counted where the wall clock has it). Before, the library's own reckoning,
    // which finds its pace again only a second or two after the stream goes on, lit the first
    // keys of a pass 15 to 25 ms before the later ones at the graph's own pace.
    QFETCH(int, quantum);
    QFETCH(int, apartMs);
    const auto forceQuantum = [](int frames) {
        QProcess force;
        force.start(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("settings"), QStringLiteral("0"),
                                                    QStringLiteral("clock.force-quantum"), QString::number(frames)});
        return force.waitForFinished(10000) && force.exitCode() == 0;
    };
    QVERIFY(forceQuantum(quantum));
    auto engine = newEngine();
    QVERIFY(engine->hasAudio());
    QVERIFY(loudestOfNote(*engine, 300) > kLoud);   // the stream plays
    QTest::qWait(1500);                             // and stands still before the pass
    constexpr int kNotes = 5;
    // A pass whose every note out of step is so by no more than the machine held a thread (the
    // program's, the server's or the recorder's) in its span is played again, up to three
    // times, the last judged however busy. (Beside twelve busy loops the first key of a rest
    // once lit 24 ms before the others against its sound.)
    for (int attempt = 1;; ++attempt) {
        ThreadWaits waits;
        for (QProcess *p : std::as_const(server_))
            waits.watch(p->processId());
        const heard_pass::Pass pass = heard_pass::play(*engine, QStringLiteral("velkora_test"), kRate, 40, kNotes, apartMs,
                                                       nullptr, [this] { return streamState() == QLatin1String("corked"); },
                                                       &waits);
        QVERIFY(pass.recorded);
        QVERIFY(pass.ended);
        QVERIFY2(pass.stoodStill == (apartMs > 1000), "the stream stood still (or not) against the case's plan");
        if (attempt < 3 && heard_pass::countLostToTheMachine(pass, waits, kNotes)) {
            qInfo("attempt %d: played again", attempt);
            QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("corked"), 10000);
            continue;
        }
        QVERIFY2(pass.heardMs.size() == kNotes, qPrintable(heard_pass::gaps(pass)));
        QVector<double> offsets;
        QString told;
        for (int i = 0; i < kNotes; ++i) {
            offsets << pass.followedMs[i] - pass.heardMs[i] - pass.lostMs.value(i);
            told += QStringLiteral(" %1").arg(offsets.back(), 0, 'f', 1);
        }
        const QString message = QStringLiteral("lit less heard ms:") + told + QStringLiteral("; heard/followed ms:") + heard_pass::gaps(pass);
        qInfo("%s", qPrintable(message));
        QVector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[kNotes / 2];
        // The first key of the pass keeps to it; of the rest, one may come out of step where a busy
        // machine made the server run dry just then (the window learns of it a note later).
        const QVector<heard_pass::Miss> misses = heard_pass::outOfStepMisses(pass, 15, true);
        const bool firstKept = std::fabs(offsets[0] - median) < 15;
        if (attempt < 3 && (!firstKept || misses.size() > 1) && heard_pass::missesAreTheMachines(pass, waits, misses)) {
            qInfo("attempt %d: the machine held a thread as long as the notes missed, played again", attempt);
            QTRY_COMPARE_WITH_TIMEOUT(streamState(), QStringLiteral("corked"), 10000);
            continue;
        }
        forceQuantum(0);
        QVERIFY2(firstKept, qPrintable(message));
        QVERIFY2(misses.size() <= 1, qPrintable(message));
        return;
    }
}

void TestPipeWireServer::theSoundComesBackAfterTheServerStopped_data()
{
    // Where the output is when the server stops answering (pipewire and its PulseAudio service
    // stopped together): playing a note, standing still, or closed.
    QTest::addColumn<QString>("state");
    QTest::newRow("playing") << QStringLiteral("playing");
    QTest::newRow("standing still") << QStringLiteral("standing still");
    QTest::newRow("closed") << QStringLiteral("closed");
}

void TestPipeWireServer::theSoundComesBackAfterTheServerStopped()
{
    QFETCH(QString, state);
    // A server that is no longer there after the stop (one of its processes ended: it was not let
    // go on, it quit) says nothing of the program: the case is played again on a new server, once,
    // and the second judged whatever becomes of it.
    for (int attempt = 1;; ++attempt) {
        // Closes after three seconds standing still, so that the keys after the return go through
        // a stand-still and a close.
        auto engine = newEngine(3000);
        QVERIFY(engine->hasAudio());
        const auto freeze = [this](bool frozen) {
            // Only a process that runs: the pid of one that has ended is 0, the test's own group.
            for (QProcess *p : std::as_const(server_)) {
                if (p->program() != QLatin1String("wireplumber") && p->state() == QProcess::Running)
                    ::kill(pid_t(p->processId()), frozen ? SIGSTOP : SIGCONT);
            }
        };
        QList<qint64> pids;
        for (QProcess *p : std::as_const(server_))
            pids << p->processId();
        const server_stop::Outcome out = server_stop::run(*engine, {QStringLiteral("velkora_test"), kRate, 40}, state,
                                                          freeze, [this] { return streamState(); }, pids);
        freeze(false);
        qInfo("one note %d; the stop's loudest %d; keys after the return %d, %d, %d; the longest call %lld ms; the Play %s",
              out.one, out.loudestOfStop, out.firstAfter, out.afterStanding, out.afterClosed, out.longestCallMs,
              qPrintable(out.gaps));
        const bool serverEnded = std::any_of(server_.cbegin(), server_.cend(),
                                             [](const QProcess *p) { return p->state() != QProcess::Running; });
        if (attempt == 1 && !out.failure.isEmpty() && serverEnded) {
            qInfo("attempt 1: %s; %s; played again on a new server", qPrintable(out.failure), qPrintable(serverReport()));
            engine.reset();
            QVERIFY2(startServer(), "PipeWire did not come up again");
            continue;
        }
        QVERIFY2(out.failure.isEmpty(), qPrintable(out.failure));
        return;
    }
}

#include "test_pipewire_server.moc"
