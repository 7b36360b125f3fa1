// How a latency the sound output learned comes back down: the engine starts from a figure a
// busy day left in its file, and plays for minutes on a quiet machine, as a user practising
// would; after each three minutes of sound without a dropout the stream keeps a step less
// ahead, and the engine writes the new figure down.
//
//   build/bin/bench_latency [minutes] [pulse|pipewire] [start ms]   (default 14, on PipeWire, 76 ms)
//
// Starts, in a private folder under TMPDIR or /tmp (its own HOME, XDG_RUNTIME_DIR and
// XDG_CONFIG_HOME, which this process takes too, and PULSE_SERVER on its socket), a PipeWire
// as the PipeWire tests do (pipewire, WirePlumber, pipewire-pulse, one null sink velkora_test
// made the default), or with `pulse` a PulseAudio as the sound server tests do (one null sink).
// It writes {"outputLatencyMs": 76} (70 on PulseAudio: a step each has, the fourth above its
// smallest on PipeWire, the third on PulseAudio) into the engine's latency file there, makes the
// engine on it and checks that it starts at that figure. Then for `minutes` it strikes a C major
// chord on the grand piano (C4, E4, G4, velocity 90) every 1.5 s and holds it 1.2 s, and looks
// at the figure the engine's stream keeps ahead every 0.1 s: each change is a `#` line, a figure
// higher than the one before is a raise (a dropout the stream heard), a lower one a step down.
// Every 10 s a `#` line gives the time (minutes:seconds) and the figures: the engine's, the
// file's, and the server's (PipeWire: the stream's node.latency; PulseAudio: the last whole
// latency the stream asked, from the server's log) with the stream's state, the machine's load
// average over the last minute, and `late`: the latest a thread sleeping 5 ms at a time woke in
// those 10 s (ms), the machine's own stalls; each wake-up more than 20 ms late is a `#` line of
// its own, so that a raise can be told from the stall before it. The engine's log lines are `#`
// lines too, with their times. Ends with one line:
//
//   bench_latency server=pipewire start_ms=76 end_ms=<ms> steps_down=<n> raises=<n> minutes=<m>
//
// The servers end and the folder is removed at the end, and also when the bench is stopped
// (SIGINT, SIGTERM, SIGHUP: it leaves within 0.1 s, printing no summary) or cannot go on; a
// server outlives nothing: each is told to end when the bench does (PR_SET_PDEATHSIG).
// VELKORA_BENCH_KEEP=1 keeps the folder, with the servers' logs and the latency file.

#include "../tests/support/private_pipewire.h"
#include "platform/sound/fluid_sound_engine.h"
#include "platform/sound/output_latency.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPipeWireStartMs = 76;
constexpr int kPulseStartMs = 70;
constexpr int kChord[] = {60, 64, 67};
constexpr int kVelocity = 90;
constexpr int kTickMs = 100;            // the figure is looked at this often
constexpr int kStrikeEveryTicks = 15;   // a chord every 1.5 s
constexpr int kHoldTicks = 12;          // held 1.2 s
constexpr int kSampleEveryTicks = 100;  // a line of the timeline every 10 s

volatile std::sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

// The bench's start, for the times of the log lines (0 until it plays).
std::atomic<long long> gStartNs{0};
std::mutex gPrintMutex;

QString clockText(double seconds)
{
    const int whole = int(std::floor(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Every log line of the program's is a `#` line, with the time it came since the bench began
// to play (minutes:seconds.tenths).
void logLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const long long start = gStartNs.load();
    QString when = QStringLiteral("-");
    if (start != 0) {
        const double s = double(Steady::now().time_since_epoch().count() - start) / 1e9;
        when = QStringLiteral("%1.%2").arg(clockText(s)).arg(int(std::fmod(s, 1.0) * 10));
    }
    std::lock_guard lock(gPrintMutex);
    std::fprintf(stderr, "# %s log: %s\n", qPrintable(when), qPrintable(message));
}

// Sleeps until `until`, 0.1 s at a time at most; false when the bench was asked to stop.
bool sleepUntil(Steady::time_point until)
{
    while (!gStop) {
        const Steady::time_point now = Steady::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<Steady::duration>(until - now, std::chrono::milliseconds(kTickMs)));
    }
    return false;
}

// A private sound server: its processes, and the environment that reaches it.
class Server {
public:
    Server(const QString &root, bool pipewire) : root_(root), pipewire_(pipewire) {}
    ~Server() { stop(); }

    bool start() { return pipewire_ ? startPipeWire() : startPulse(); }

    // The stream's figure as the server has it ("3648/48000 playing", "70.00 ms corked"), "none"
    // without one.
    QString streamFigure()
    {
        QProcess pactl;
        pactl.setProcessEnvironment(env_);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(5000))
            return QStringLiteral("unknown");
        QString state = QStringLiteral("none"), latency;
        for (const QString &block : QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Sink Input #"))) {
            if (!block.contains(QStringLiteral("application.name = \"Velkora\"")))
                continue;
            state = block.contains(QStringLiteral("Corked: yes")) ? QStringLiteral("corked") : QStringLiteral("playing");
            static const QRegularExpression nodeLatency(QStringLiteral("node\\.latency = \"([^\"]+)\""));
            latency = nodeLatency.match(block).captured(1);
        }
        if (!pipewire_)
            latency = lastAskedOfPulse();
        return latency.isEmpty() ? state : latency + QLatin1Char(' ') + state;
    }

    void stop()
    {
        // The PulseAudio service and the session manager first, then PipeWire itself.
        std::reverse(processes_.begin(), processes_.end());
        for (QProcess *p : std::as_const(processes_)) {
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
        processes_.clear();
    }

private:
    QString path(const QString &name) const { return QDir(root_).filePath(name); }

    // Sets `name` for this process and for the server.
    void set(const QString &name, const QString &value)
    {
        env_.insert(name, value);
        qputenv(name.toLatin1().constData(), value.toLocal8Bit());
    }

    // Starts `program` with `args`, its output into its log; waits for `wait` to appear.
    bool spawn(const QString &program, const QStringList &args, const QString &wait)
    {
        auto *p = new QProcess;
        processes_.push_back(p);
        p->setProcessEnvironment(env_);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(path(program + QStringLiteral(".log")), QIODevice::Append);
        p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p->start(program, args);
        if (!p->waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!gStop && !wait.isEmpty() && !QFile::exists(wait) && p->state() != QProcess::NotRunning
               && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return p->state() == QProcess::Running && (wait.isEmpty() || QFile::exists(wait));
    }

    bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = p.readAllStandardOutput();
        return ok;
    }

    // As the PipeWire tests start theirs.
    bool startPipeWire()
    {
        const QString runtime = path(QStringLiteral("run")), config = path(QStringLiteral("config"));
        for (const QString &d : {runtime, path(QStringLiteral("home")), config + QStringLiteral("/wireplumber/main.lua.d")})
            if (!QDir().mkpath(d))
                return false;
        QFile(runtime).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(config + QStringLiteral("/wireplumber/wireplumber.conf"));
        QFile lua(config + QStringLiteral("/wireplumber/main.lua.d/51-private.lua"));
        if (!conf.open(QIODevice::WriteOnly) || conf.write(private_pipewire::kWirePlumberConf) < 0 || !lua.open(QIODevice::WriteOnly)
            || lua.write(private_pipewire::kWirePlumberLua) < 0)
            return false;
        conf.close();
        lua.close();
        env_ = QProcessEnvironment::systemEnvironment();
        set(QStringLiteral("HOME"), path(QStringLiteral("home")));
        set(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        set(QStringLiteral("XDG_CONFIG_HOME"), config);
        set(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native"));
        set(QStringLiteral("PIPEWIRE_LOG_SYSTEMD"), QStringLiteral("false"));
        env_.remove(QStringLiteral("PULSE_CLIENTCONFIG"));
        qunsetenv("PULSE_CLIENTCONFIG");
        if (!spawn(QStringLiteral("pipewire"), {}, runtime + QStringLiteral("/pipewire-0"))
            || !spawn(QStringLiteral("wireplumber"), {}, QString())
            || !spawn(QStringLiteral("pipewire-pulse"), {}, runtime + QStringLiteral("/pulse/native")))
            return false;
        if (!run(QStringLiteral("pw-cli"), {QStringLiteral("create-node"), QStringLiteral("adapter"),
                                            QStringLiteral("{ factory.name=support.null-audio-sink node.name=velkora_test")
                                                + QLatin1String(private_pipewire::kNullSinkProperties)}))
            return false;
        // Once the PulseAudio service lists the sink, WirePlumber keeps the default that is set.
        QElapsedTimer waited;
        waited.start();
        while (!gStop && waited.elapsed() < 20000) {
            QByteArray name;
            if (run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("velkora_test")})
                && run(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}, &name) && name.trimmed() == "velkora_test")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // As the sound server tests start theirs: its log (-vvv) says what each stream asks.
    bool startPulse()
    {
        const QString runtime = path(QStringLiteral("run")), config = path(QStringLiteral("config"));
        for (const QString &d : {runtime, path(QStringLiteral("home")), config})
            if (!QDir().mkpath(d))
                return false;
        QFile clientConf(path(QStringLiteral("client.conf")));
        if (!clientConf.open(QIODevice::WriteOnly) || clientConf.write("autospawn = no\n") < 0)
            return false;
        clientConf.close();
        const QString socket = runtime + QStringLiteral("/native");
        env_ = QProcessEnvironment::systemEnvironment();
        set(QStringLiteral("HOME"), path(QStringLiteral("home")));
        set(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        set(QStringLiteral("XDG_CONFIG_HOME"), config);
        set(QStringLiteral("PULSE_CLIENTCONFIG"), clientConf.fileName());
        set(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        pulseLog_ = path(QStringLiteral("pulseaudio-server.log"));
        return spawn(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--disallow-exit"),
                      QStringLiteral("-vvv"), QStringLiteral("--log-target=file:") + pulseLog_, QStringLiteral("-L"),
                      QStringLiteral("module-null-sink sink_name=velkora_test rate=44100 format=s16le channels=2"),
                      QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket},
                     socket);
    }

    // The last whole latency a stream asked of PulseAudio ("70.00 ms"), from its log, read on
    // from where the last look ended.
    QString lastAskedOfPulse()
    {
        QFile log(pulseLog_);
        if (!log.open(QIODevice::ReadOnly) || !log.seek(pulseLogRead_))
            return lastAsked_;
        const QByteArray added = log.readAll();
        // Up to the last whole line; the rest is read next time.
        const qsizetype end = added.lastIndexOf('\n') + 1;
        pulseLogRead_ += end;
        static const QRegularExpression requested(QStringLiteral("Requested tlength=([0-9.]+) ms"));
        for (auto it = requested.globalMatch(QString::fromUtf8(added.left(end))); it.hasNext();)
            lastAsked_ = it.next().captured(1) + QStringLiteral(" ms");
        return lastAsked_;
    }

    const QString root_;
    const bool pipewire_;
    QProcessEnvironment env_;
    std::vector<QProcess *> processes_;
    QString pulseLog_, lastAsked_;
    qint64 pulseLogRead_ = 0;
};

// The figure the file holds now; -1 when it holds none that can be taken.
int fileFigure(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return output_latency::read(f.readAll()).value_or(-1);
}

// The machine's load average over the last minute (/proc/loadavg), as it reads.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    return QString::fromLatin1(f.readLine().split(' ').value(0));
}

// The machine's own stalls: a thread that sleeps 5 ms at a time notes how late each wake-up
// comes, the largest since it was last asked, and each one later than kStallMs. A dropout that
// follows such a stall was the machine's; one that follows none was not.
class StallWatch {
public:
    static constexpr int kStallMs = 20;

    struct Stall {
        double atS = 0;     // seconds since the bench began to play
        double lateMs = 0;
    };

    explicit StallWatch(Steady::time_point start) : start_(start), thread_([this] { run(); }) {}
    ~StallWatch()
    {
        quit_ = true;
        thread_.join();
    }

    double takeLargestMs() { return double(largestNs_.exchange(0)) / 1e6; }
    std::vector<Stall> takeStalls()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(stalls_, {});
    }

private:
    void run()
    {
        constexpr auto kSleep = std::chrono::milliseconds(5);
        Steady::time_point due = Steady::now() + kSleep;
        while (!quit_) {
            std::this_thread::sleep_until(due);
            const Steady::time_point woke = Steady::now();
            const long long lateNs = std::chrono::duration_cast<std::chrono::nanoseconds>(woke - due).count();
            long long largest = largestNs_.load();
            while (lateNs > largest && !largestNs_.compare_exchange_weak(largest, lateNs)) {
            }
            if (lateNs > kStallMs * 1'000'000LL) {
                std::lock_guard lock(mutex_);
                stalls_.push_back({std::chrono::duration<double>(due - start_).count(), double(lateNs) / 1e6});
            }
            due = woke + kSleep;
        }
    }

    const Steady::time_point start_;
    std::atomic<bool> quit_{false};
    std::atomic<long long> largestNs_{0};
    std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::thread thread_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 14.0;
    const bool pipewire = !(argc > 2 && std::strcmp(argv[2], "pulse") == 0);
    const char *serverName = pipewire ? "pipewire" : "pulseaudio";
    const int startMs = argc > 3 ? std::clamp(std::atoi(argv[3]), output_latency::kSmallestMs, output_latency::kLargestMs)
                                 : pipewire ? kPipeWireStartMs : kPulseStartMs;

    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, onSignal);
    qInstallMessageHandler(logLine);

    const QStringList tools = pipewire ? QStringList{QStringLiteral("pipewire"), QStringLiteral("wireplumber"),
                                                     QStringLiteral("pipewire-pulse"), QStringLiteral("pw-cli"),
                                                     QStringLiteral("pactl")}
                                       : QStringList{QStringLiteral("pulseaudio"), QStringLiteral("pactl")};
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::fprintf(stderr, "# %s is missing (scripts/install-deps.sh)\n", qPrintable(tool));
            return 1;
        }
    }

    // Destroyed in the reverse order: the engine, then the server, then the folder.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velkora-latency-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "# no private folder could be made under %s\n", qPrintable(QDir::tempPath()));
        return 1;
    }
    if (qEnvironmentVariableIsSet("VELKORA_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::fprintf(stderr, "# the folder is kept: %s\n", qPrintable(dir.path()));
    }
    Server server(dir.path(), pipewire);
    const bool started = server.start();
    if (gStop) {
        std::fprintf(stderr, "# stopped while the %s started\n", serverName);
        return 130;
    }
    if (!started) {
        // The folder goes with the bench: the ends of the servers' logs are shown first.
        std::fprintf(stderr, "# the %s did not come up\n", serverName);
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile log(dir.filePath(name));
            if (!log.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = log.readAll().split('\n');
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 11); i < lines.size(); ++i)
                if (!lines[i].isEmpty())
                    std::fprintf(stderr, "#   %s: %s\n", qPrintable(name), lines[i].constData());
        }
        return 1;
    }

    const QString latencyFile = dir.filePath(QStringLiteral("data/Velkora/sound.json"));
    QDir().mkpath(QFileInfo(latencyFile).absolutePath());
    {
        QFile f(latencyFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(QStringLiteral("{\"outputLatencyMs\": %1}").arg(startMs).toUtf8()) < 0) {
            std::fprintf(stderr, "# the latency file could not be written: %s\n", qPrintable(latencyFile));
            return 1;
        }
    }

    FluidSynthEngine::Options options;
    options.synchronous = true;
    options.sampleRate = kRate;
    options.latencyFile = latencyFile;
    auto engine = std::make_unique<FluidSynthEngine>(options);
    engine->setInstrument(0, 1);   // the grand piano
    if (!engine->ready() || !engine->hasAudio()) {
        std::fprintf(stderr, "# the engine has no sound (soundfonts loaded: %s, an output: %s)\n",
                     engine->ready() ? "yes" : "no", engine->hasAudio() ? "yes" : "no");
        return 1;
    }
    const int startedMs = engine->latencyMs();
    if (startedMs != startMs) {
        std::fprintf(stderr, "# the engine started at %d ms, not at the %d ms of its file\n", startedMs, startMs);
        return 1;
    }

    std::fprintf(stderr, "# %s, %.1f minutes of a chord (C4 E4 G4) every 1.5 s, held 1.2 s; the file said %d ms\n",
                 serverName, minutes, startMs);
    const Steady::time_point start = Steady::now();
    gStartNs = start.time_since_epoch().count();
    const long long ticks = std::llround(minutes * 60 * 1000 / kTickMs);
    int last = startedMs, raises = 0, stepsDown = 0;
    std::vector<QString> timeline;
    StallWatch watch(start);
    int stalls = 0;
    double largestStallMs = 0;
    const auto sample = [&](double s) {
        const int fileMs = fileFigure(latencyFile);
        const QString line = QStringLiteral("%1 engine=%2 file=%3 server=%4 load=%5 late=%6")
                                 .arg(clockText(s))
                                 .arg(engine->latencyMs())
                                 .arg(fileMs < 0 ? QStringLiteral("-") : QString::number(fileMs))
                                 .arg(server.streamFigure(), loadAverage())
                                 .arg(watch.takeLargestMs(), 0, 'f', 1);
        timeline.push_back(line);
        std::lock_guard lock(gPrintMutex);
        std::fprintf(stderr, "# %s\n", qPrintable(line));
    };
    for (long long tick = 0; tick <= ticks; ++tick) {
        if (!sleepUntil(start + std::chrono::milliseconds(tick * kTickMs)))
            break;
        const int now = engine->latencyMs();
        if (now != last) {
            (now > last ? raises : stepsDown) += 1;
            std::lock_guard lock(gPrintMutex);
            std::fprintf(stderr, "# %s.%lld the engine's figure went %s from %d to %d ms\n",
                         qPrintable(clockText(double(tick) * kTickMs / 1000)), (tick % 10) * kTickMs / 100,
                         now > last ? "up" : "down", last, now);
            last = now;
        }
        for (const StallWatch::Stall &stall : watch.takeStalls()) {
            ++stalls;
            largestStallMs = std::max(largestStallMs, stall.lateMs);
            std::lock_guard lock(gPrintMutex);
            std::fprintf(stderr, "# %s.%d a thread sleeping 5 ms woke %.1f ms late\n", qPrintable(clockText(stall.atS)),
                         int(std::fmod(stall.atS, 1.0) * 10), stall.lateMs);
        }
        if (tick == ticks)
            break;
        if (tick % kStrikeEveryTicks == 0)
            for (int key : kChord)
                engine->playNote(0, key, kVelocity);
        else if (tick % kStrikeEveryTicks == kHoldTicks)
            for (int key : kChord)
                engine->playNote(0, key, 0);
        if (tick % kSampleEveryTicks == 0)
            sample(double(tick) * kTickMs / 1000);
    }
    for (int key : kChord)
        engine->playNote(0, key, 0);
    if (gStop) {
        std::fprintf(stderr, "# stopped after %.1f s: no figures\n",
                     std::chrono::duration<double>(Steady::now() - start).count());
        return 130;
    }
    // The last line of the timeline, at the end; the keeper writes a new figure at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sample(double(ticks) * kTickMs / 1000);

    std::fprintf(stderr, "# %d wake-ups more than %d ms late, the latest %.1f ms late\n", stalls, StallWatch::kStallMs,
                 largestStallMs);
    std::fprintf(stderr, "# the timeline (minutes:seconds, ms):\n");
    for (const QString &line : timeline)
        std::fprintf(stderr, "#   %s\n", qPrintable(line));
    std::printf("bench_latency server=%s start_ms=%d end_ms=%d steps_down=%d raises=%d minutes=%g\n", serverName, startedMs,
                engine->latencyMs(), stepsDown, raises, minutes);
    std::fflush(stdout);
    return 0;
}
