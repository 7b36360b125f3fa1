// Playback timing: how close to their due times the note-ons of a score reach the synthesizer
// while the window is busy: queued ahead in the synthesizer's engine (what the program does),
// sounded by the playback thread, and sent by two window-thread timers.
//
//   xvfb-run -a build/bin/playback_timing
//
// For the queue the time of a note-on is read back from the synthesizer as it plays it:
// the sample its voice starts on, in the clock's time; the others time the note-on call.
// A 192-cell score of sixteenth notes and three-note chords plays at the fastest tempo step in
// the score-following style (key lights, cell marks, paging) while the window's thread is
// loaded like a busy editor: an 8 ms block every 33 ms. For every note-on the difference between
// its due time and the moment of the note-on call is recorded. The same score is then sent from
// the window's thread by a timer polling with period 0 and by a precise 1 ms timer, one due
// event per firing. CPU is the process's CPU time during the pass less the simulated editor
// blocks, in percent of one core; ours is the median of several passes (PLAYBACK_TIMING_PASSES,
// 7 by default), each after as long a stretch of the idle window under the same load, whose
// CPU gives the net figure beside it. The last line sums it up.

#include "app/app.h"
#include "app/mw.h"
#include "platform/sound/fluid_sound_engine.h"
#include "playback/scheduler.h"
#include "score/notecv.h"
#include "score/rebuild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <thread>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {
double cpuSeconds(clockid_t which)
{
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// PLAYBACK_TIMING_THREADS=1: the CPU time of each of the process's threads, by name, to see
// which one spends what during a pass. Read from each thread's own CPU clock.
// A thread's wake-ups so far: the times it gave up the processor to wait.
long threadWakeups(const QString &tasks, const QString &tid)
{
    QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return 0;
}

QMap<int, QPair<QByteArray, double>> threadTimes()
{
    QMap<int, QPair<QByteArray, double>> out;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel's clock id for another thread's CPU time: (~tid << 3) | 6.
        const clockid_t id = clockid_t((~tid.toInt()) * 8 | 6);
        timespec t{};
        if (clock_gettime(id, &t) == 0)
            out[tid.toInt()] = {comm.readAll().trimmed() + ' ' + QByteArray::number(qlonglong(threadWakeups(tasks.path(), tid))),
                                double(t.tv_sec) + double(t.tv_nsec) / 1e9};
    }
    return out;
}

void printThreadTimes(const QMap<int, QPair<QByteArray, double>> &before, double wall)
{
    const auto after = threadTimes();
    for (auto it = after.begin(); it != after.end(); ++it) {
        const auto was = before.value(it.key(), {QByteArray("? 0"), 0.0});
        const double used = it.value().second - was.second;
        const QList<QByteArray> now = it.value().first.split(' '), then = was.first.split(' ');
        const long wakeups = now.last().toLong() - then.last().toLong();
        if (used > 0.0005)
            std::printf("  thread %-6d %-16s %6.2f %%  %5ld wake-ups\n", it.key(), now.first().constData(),
                        100.0 * used / wall, wakeups);
    }
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result {
    std::vector<double> latenessMs;
    double cpuPct = 0;
    double threadCpuPct = -1;   // the playback thread alone
    double p(double q) const
    {
        if (latenessMs.empty())
            return 0;
        std::vector<double> v = latenessMs;
        std::sort(v.begin(), v.end());
        const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
        return v[i];
    }
    double max() const { return latenessMs.empty() ? 0 : *std::max_element(latenessMs.begin(), latenessMs.end()); }
};

// The busy editor: every 33 ms the window's thread is held for 8 ms.
class BusyEditor {
public:
    BusyEditor()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            QElapsedTimer block;
            block.start();
            while (block.nsecsElapsed() < 8000000) {
            }
            burnt_ += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        });
    }
    void start()
    {
        burnt_ = 0;
        if (!qEnvironmentVariableIsSet("PLAYBACK_TIMING_IDLE_EDITOR"))
            timer_.start(33);
    }
    void stop() { timer_.stop(); }
    double burnt() const { return burnt_; }

private:
    QTimer timer_;
    double burnt_ = 0;
};

// Stands in for the audio device: renders the synthesizer 128 frames at a time in real time
// (48 kHz), so voices end as they would with a sound card. Its CPU is the synthesizer's, not
// playback's, and is left out of the figures.
class AudioStandIn {
public:
    explicit AudioStandIn(FluidSynthEngine *engine) : engine_(engine)
    {
        thread_ = std::thread([this] {
            cpuClock_.store(threadCpuClock(), std::memory_order_release);
            std::vector<float> l(128), r(128);
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            while (!quit_.load()) {
                engine_->render(l.data(), r.data(), 128);
                next.tv_nsec += 2666667;
                if (next.tv_nsec >= 1000000000) {
                    next.tv_nsec -= 1000000000;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
        });
    }
    ~AudioStandIn()
    {
        quit_ = true;
        thread_.join();
    }
    double cpu() const
    {
        timespec t{};
        clock_gettime(cpuClock_.load(std::memory_order_acquire), &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    static clockid_t threadCpuClock()
    {
        clockid_t id{};
        pthread_getcpuclockid(pthread_self(), &id);
        return id;
    }
    FluidSynthEngine *engine_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<clockid_t> cpuClock_{CLOCK_THREAD_CPUTIME_ID};
};

AudioStandIn *gAudio = nullptr;
double audioCpu() { return gAudio ? gAudio->cpu() : 0.0; }

// How late the machine itself wakes a real-time thread that sleeps until a time: the floor
// under any figure of ours (a loaded machine wakes late whatever the program does).
Result machineFloor()
{
    Result r;
    std::thread t([&r] {
        sched_param param{};
        param.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (int i = 0; i < 300; ++i) {
            due.tv_nsec += 10000000;
            if (due.tv_nsec >= 1000000000) {
                due.tv_nsec -= 1000000000;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            r.latenessMs.push_back(double(now.tv_sec - due.tv_sec) * 1e3 + double(now.tv_nsec - due.tv_nsec) / 1e6);
        }
    });
    t.join();
    return r;
}

// 192 cells: columns 8 pixels apart, a sixteenth note then a three-note chord of sixteenths.
void makeScore(MW *w)
{
    w->ClearNotes();
    int cells = 0;
    for (int column = 0; cells < 192; ++column) {
        const int left = 136 + 8 * column;
        const int size = column % 2 ? 3 : 1;
        for (int k = 0; k < size && cells < 192; ++k, ++cells) {
            static const char *tokens[] = {"C4BB", "E4BB", "G4BB", "D4BB", "F4BB", "A4BB", "B4BB"};
            score::TokenCell t = score::cellFromToken(QString::fromLatin1(tokens[(column + 2 * k) % 7]), 1);
            t.cell.left = left;
            NoteCV *c = w->NewICV();
            c->setState(t.cell);
            c->setVisibleFlag(true);
        }
    }
}

// The playback list of a 1,000-cell score (chords of three, made right to left: the slowest
// order), built by the window as Play builds it; the median of five builds, in ms.
double listBuildMs(MW *w)
{
    w->ClearNotes();
    for (int i = 0; i < 1000; ++i) {
        score::TokenCell t = score::cellFromToken(QStringLiteral("C49B"), 1);
        t.cell.left = 136 + 8 * ((999 - i) / 3);
        NoteCV *c = w->NewICV();
        c->setState(t.cell);
    }
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        w->PlayNotes();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    w->ClearNotes();
    return ms[2];
}

int noteOns(const MW *w)
{
    int n = 0;
    for (int i = 1; i <= w->noteCount; ++i)
        n += w->Pvel[i] != 0;
    return n;
}

// PLAYBACK_TIMING_PAINTS=1: counts the paint events of the pass and the area they cover, by
// class of widget, to see where the window's repaints go.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            auto &c = counts_[QByteArray(o->metaObject()->className())];
            ++c.first;
            const QRect r = static_cast<QPaintEvent *>(e)->rect();
            c.second += double(r.width()) * r.height();
        } else if (e->type() == QEvent::UpdateRequest) {
            ++cycles_;
        }
        return false;
    }
    void print() const
    {
        std::printf("  repaint cycles %d\n", cycles_);
        for (auto it = counts_.begin(); it != counts_.end(); ++it)
            std::printf("  paints %-24s %5d events %10.0f px\n", it.key().constData(), it.value().first,
                        it.value().second);
    }

private:
    QMap<QByteArray, QPair<int, double>> counts_;
    int cycles_ = 0;   // the window's repaints: each paints what changed and sends it to the screen
};

// Ours: the notes queued ahead in the synthesizer's engine (queue true) or sounded by the
// playback thread; score following on the window's thread.
Result runScheduler(MW *w, BusyEditor &editor, FluidSynthEngine *engine, bool queue)
{
    Result r;
    w->setUseSoundQueue(queue);
    w->RBL(0)->setValue(true);
    w->RBT(1)->setValue(true);
    makeScore(w);
    w->PlayCV_MouseDown(w->PlayCV(0), 5, 5);   // builds the list and starts the thread
    const QVector<int> vel = w->Pvel;
    const int expected = noteOns(w);
    if (qEnvironmentVariableIsSet("NOSOUND"))
        w->scheduler()->setSound({});
    if (qEnvironmentVariableIsSet("NOWAKE"))
        w->scheduler()->setWake({});
    // Written by the playback thread without a lock, read once the pass is over.
    std::vector<double> lateness(size_t(vel.size()), std::nan(""));
    std::atomic<int> recorded{0};
    // The pass is waited for without polling: the last note recorded ends the wait (a poll of
    // our own would wake the window's thread and count against playback).
    QEventLoop passDone;
    const bool wantShot = qEnvironmentVariableIsSet("PLAYBACK_TIMING_SHOT");
    const auto noteRecorded = [&] {
        const int n = recorded.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (n == expected)
            QMetaObject::invokeMethod(&passDone, "quit", Qt::QueuedConnection);
        // PLAYBACK_TIMING_SHOT=file.png keeps a picture of the window halfway through the pass.
        if (wantShot && n == expected / 2 + 1)
            QMetaObject::invokeMethod(
                w, [w] { w->grab().save(qEnvironmentVariable("PLAYBACK_TIMING_SHOT")); }, Qt::QueuedConnection);
    };
    // Nothing of the first start may be taken for the pass: it is stopped before the recorder
    // is in place, and the pass begins again with it.
    w->scheduler()->setSending(false);
    // The score just made and the transport's new state are painted before the pass is timed:
    // showing a new score is loading it (bench_load), not playing it.
    wait(300);
    const bool queued = w->scheduler()->queued();
    const double startT = w->platform().clock->Microseconds() + 200000.0;
    if (queued) {
        // Read back from the synthesizer, on its rendering thread: the clock time each note
        // was handed to it for (the sample its voice starts on).
        const QVector<double> times = w->Ptime;
        const double d = w->d;
        engine->setPlayedRecorder([&, times, d](int index, double queuedForUs) {
            if (index < vel.size() && vel[index] != 0 && std::isnan(lateness[size_t(index)])) {
                lateness[size_t(index)] = (queuedForUs - (startT + times[index] * d)) / 1000.0;
                noteRecorded();
            }
        });
    } else {
        w->scheduler()->setRecorder([&](int index, double due, double sent) {
            if (index < vel.size() && vel[index] != 0) {
                lateness[size_t(index)] = (sent - due) / 1000.0;
                noteRecorded();
            }
        });
    }
    w->scheduler()->restart(startT);
    PaintCounter paints;
    if (qEnvironmentVariableIsSet("PLAYBACK_TIMING_PAINTS"))
        qApp->installEventFilter(&paints);
    editor.start();
    const auto threads0 = threadTimes();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - audioCpu();
    const double thread0 = w->scheduler()->threadCpuSeconds();
    QElapsedTimer pass;
    pass.start();
    w->scheduler()->setSending(true);
    QTimer::singleShot(60000, &passDone, &QEventLoop::quit);
    if (expected > 0)
        passDone.exec();
    const double wall = pass.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - audioCpu() - cpu0 - editor.burnt();
    r.threadCpuPct = 100.0 * (w->scheduler()->threadCpuSeconds() - thread0) / wall;
    if (qEnvironmentVariableIsSet("PLAYBACK_TIMING_THREADS")) {
        printThreadTimes(threads0, wall);
        std::printf("  (the editor's blocks on the window's thread: %.2f %%)\n", 100.0 * editor.burnt() / wall);
    }
    editor.stop();
    if (qEnvironmentVariableIsSet("PLAYBACK_TIMING_PAINTS")) {
        qApp->removeEventFilter(&paints);
        paints.print();
    }
    w->PlayCV_MouseDown(w->PlayCV(1), 5, 5);
    w->PlayCV_MouseUp(w->PlayCV(1), 5, 5);
    w->scheduler()->setRecorder({});
    engine->setPlayedRecorder({});
    for (size_t i = 0; i < lateness.size(); ++i) {
        if (std::isnan(lateness[i]))
            continue;
        r.latenessMs.push_back(lateness[i]);
        if (qEnvironmentVariableIsSet("PLAYBACK_TIMING_TRACE") && lateness[i] > 3.0)
            std::printf("  late: event %zu by %.3f ms\n", i, lateness[i]);
    }
    r.cpuPct = 100.0 * cpu / wall;
    return r;
}

// The same measure with nothing playing: the window idle under the same editor load. What
// the editor's wake-ups cost beyond its own blocks shows here, not in playback.
double idleUnderEditor(BusyEditor &editor, int ms)
{
    editor.start();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - audioCpu();
    QElapsedTimer span;
    span.start();
    wait(ms);
    const double wall = span.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - audioCpu() - cpu0 - editor.burnt();
    editor.stop();
    return 100.0 * cpu / wall;
}

// A timer on the window's thread: one due event per firing, sent with KeyPush (sound and light).
Result runWindowTimer(MW *w, BusyEditor &editor, int periodMs)
{
    Result r;
    makeScore(w);
    w->PlayNotes();
    const QVector<double> times = w->Ptime;
    const QVector<int> keys = w->Pnote;
    const QVector<int> vels = w->Pvel;
    const int count = w->noteCount;
    const double d = w->d;
    Clock &clock = *w->platform().clock;
    const double startT = clock.Microseconds() + 200000.0;
    int next = 1;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (next > count)
            return;
        const double threshold = times[next] * double(d);
        const double now = clock.Microseconds();
        if (now - startT < threshold)
            return;
        if (vels[next] != 0)
            r.latenessMs.push_back((now - (startT + threshold)) / 1000.0);
        w->KeyPush(keys[next], vels[next]);
        ++next;
    });
    editor.start();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - audioCpu();
    QElapsedTimer pass;
    pass.start();
    timer.start(periodMs);
    while (next <= count && pass.elapsed() < 60000)
        wait(50);
    const double wall = pass.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - audioCpu() - cpu0 - editor.burnt();
    timer.stop();
    editor.stop();
    for (int k = 21; k <= 108; ++k)
        w->KeyPush(k, 0);
    r.cpuPct = 100.0 * cpu / wall;
    return r;
}

void report(const char *name, const Result &r)
{
    std::printf("%-22s notes %3zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  cpu %6.2f %%", name,
                r.latenessMs.size(), r.p(0.5), r.p(0.99), r.max(), r.cpuPct);
    if (r.threadCpuPct >= 0)
        std::printf(" (playback thread %.2f %%, the rest key lights, marks and paging)", r.threadCpuPct);
    std::printf("\n");
}
}

int main(int argc, char **argv)
{
    // The program's preferences and library stay untouched: a data folder of our own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    App app(argc, argv);
    Platform platform = Platform::real();
    platform.dataFolder = home.path();
    // The real synthesizer, played by a stand-in for the sound card (this machine may have none).
    FluidSynthEngine::Options options;
    options.withAudio = false;
    auto engine = std::make_shared<FluidSynthEngine>(options);
    platform.sound = engine;
    auto *w = new MW(platform);
    w->open();
    engine->waitUntilReady(60000);
    AudioStandIn audio(engine.get());
    gAudio = &audio;
    wait(2000);   // the delayed reveal
    const double rssStart = residentMb();
    std::printf("resident after start: %.1f MB\n", rssStart);

    std::printf("playback list of 1,000 cells built in %.2f ms\n", listBuildMs(w));
    w->SL(1)->setValue(15);   // the fastest tempo step
    BusyEditor editor;

    // Three passes on three instruments of the score player.
    w->BBI0Action(0);
    w->BBI1Action(0);         // grand piano
    // The same work costs this virtual machine anywhere from 1x to 2.5x the CPU time from one
    // moment to the next (a fixed loop measured alone varies that much), so ours plays several
    // passes: the CPU figure is their median, the lateness figures cover every note of them.
    // Before each pass the window stays idle as long under the same editor load: what the
    // machine and the editor's wake-ups cost at that moment, for the net figure.
    const int passes = std::max(1, qEnvironmentVariableIntValue("PLAYBACK_TIMING_PASSES") ?: 7);
    Result ours;
    std::vector<double> passCpu, netCpu;
    for (int i = 0; i < passes; ++i) {
        const double idle = idleUnderEditor(editor, 3000);
        const Result pass = runScheduler(w, editor, engine.get(), true);
        report(w->scheduler()->queued() ? "engine queue" : "playback thread", pass);
        std::printf("  idle just before: cpu %.2f %%\n", idle);
        ours.latenessMs.insert(ours.latenessMs.end(), pass.latenessMs.begin(), pass.latenessMs.end());
        passCpu.push_back(pass.cpuPct);
        netCpu.push_back(pass.cpuPct - idle);
    }
    std::sort(passCpu.begin(), passCpu.end());
    std::sort(netCpu.begin(), netCpu.end());
    ours.cpuPct = passCpu[passCpu.size() / 2];
    std::printf("ours over %d passes: notes %zu  p99 %.3f ms  max %.3f ms  cpu median %.2f %% (least %.2f, most %.2f), "
                "net of idle %.2f %%\n",
                passes, ours.latenessMs.size(), ours.p(0.99), ours.max(), ours.cpuPct, passCpu.front(),
                passCpu.back(), netCpu[netCpu.size() / 2]);
    if (!qEnvironmentVariableIsSet("PLAYBACK_TIMING_OURS_ONLY")) {
        // The playback thread sounding the notes itself, as before the queue.
        const Result thread = runScheduler(w, editor, engine.get(), false);
        report("playback thread", thread);
        w->setUseSoundQueue(true);
    }

    if (qEnvironmentVariableIsSet("PLAYBACK_TIMING_OURS_ONLY")) {
        w->NoteChanged = false;
        MW::release();
        gAudio = nullptr;
        return 0;
    }
    w->BBI0Action(5);
    w->BBI1Action(0);         // violin
    const Result ms1 = runWindowTimer(w, editor, 1);
    report("1 ms timer", ms1);

    w->BBI0Action(7);
    w->BBI1Action(0);         // trumpet
    const Result poll = runWindowTimer(w, editor, 0);
    report("period-0 poll", poll);

    wait(500);
    const double rssAfter = residentMb();
    std::printf("resident after playing on three instruments: %.1f MB\n", rssAfter);
    std::printf("memory rss_start_mb=%.1f rss_after_mb=%.1f\n", rssStart, rssAfter);

    const Result floor = machineFloor();
    report("machine: bare RT sleep", floor);

    w->NoteChanged = false;
    MW::release();
    gAudio = nullptr;
    std::printf("playback p99_ms=%.3f max_ms=%.3f cpu_pct=%.2f timer1ms_p99_ms=%.3f poll0_p99_ms=%.3f "
                "poll0_cpu_pct=%.2f\n",
                ours.p(0.99), ours.max(), ours.cpuPct, ms1.p(0.99), poll.p(0.99), poll.cpuPct);
    return 0;
}
