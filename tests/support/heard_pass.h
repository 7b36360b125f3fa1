#pragma once
// A pass of single notes played as the program plays a score (the playback scheduler queueing
// them into the synthesizer), and what the sink played of it, as the sound server tests read it:
// the sink's monitor recorded with parec (16-bit stereo), the times at which the notes start in
// it by its own samples, and when the window was told of each.

#include "platform/sound/fluid_sound_engine.h"
#include "platform/steady_clock.h"
#include "playback/scheduler.h"
#include "support/thread_waits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

namespace heard_pass {

// Records `sink`'s monitor at `rate` until the process is stopped; true once it plays.
inline bool startRecording(QProcess &rec, const QString &sink, int rate, int latencyMs)
{
    rec.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--channels=2"),
                                        QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--latency-msec=%1").arg(latencyMs)});
    return rec.waitForStarted(10000) && rec.waitForReadyRead(3000);
}

inline QVector<qint16> samplesOf(const QByteArray &data)
{
    QVector<qint16> samples(data.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qint16(quint8(data[2 * i]) | (quint8(data[2 * i + 1]) << 8));
    return samples;
}

// Each note's start (ms from the recording's first sample): the first millisecond louder than
// `attack` and three times the loudest of the 50 ms before it (less the last 5, where its attack
// may begin), `apartMs` or more after the one before (an attack rises within the 50 ms; a
// note after a dropout that was skipped comes sooner by what it cost, on the beat). A sound
// that goes on after the stream ran dry on a busy machine is no note: the sink plays nothing
// while it is dry, so the sound before that silence ends at once, louder than `attack`, where
// a note's tail dies away first.
inline QVector<double> startsMs(const QVector<qint16> &stereo, int rate, int attack, double apartMs = 250)
{
    constexpr int kSilent = 4;   // a dry sink's millisecond (the rounding of nothing at all)
    const int block = rate / 1000;   // frames: a millisecond
    QVector<int> peaks;
    for (qsizetype at = 0; at + 2 * block <= stereo.size(); at += 2 * block) {
        int peak = 0;
        for (qsizetype i = at; i < at + 2 * block; ++i)
            peak = std::max(peak, std::abs(int(stereo[i])));
        peaks << peak;
    }
    QVector<double> starts;
    QVector<int> loudness;   // each start's loudest in the 20 ms after it
    for (qsizetype b = 50; b < peaks.size(); ++b) {
        const int before = *std::max_element(peaks.begin() + b - 50, peaks.begin() + b - 5);
        const double ms = double(b) * block * 1000.0 / rate;
        if (peaks[b] > std::max(attack, 3 * before) && (starts.isEmpty() || ms - starts.last() >= apartMs)) {
            // (The sound may go on quietly for a few milliseconds before it is louder than
            // `attack`: within the 5 that `before` leaves out.)
            qsizetype sounded = b - 1;
            while (sounded >= b - 5 && peaks[sounded] > kSilent && peaks[sounded] <= attack)
                --sounded;
            const qsizetype dryUntil = sounded;
            while (sounded >= 0 && b - sounded <= 1000 && peaks[sounded] <= kSilent)
                --sounded;
            // (Loud: in the last 5 ms before the silence, as a tail's milliseconds differ.)
            if (sounded >= 0 && dryUntil - sounded >= 2
                && *std::max_element(peaks.begin() + std::max<qsizetype>(0, sounded - 4), peaks.begin() + sounded + 1) > attack) {
                b += 45;   // cut off and going on: the same sound, until the 45 ms before are of it
                continue;
            }
            starts << ms;
            loudness << *std::max_element(peaks.begin() + b, peaks.begin() + std::min(peaks.size(), b + 20));
        }
    }
    // The notes are played alike: a start far quieter than the loudest is a note's tail that
    // the sink goes on with after a dropout of the server's (a busy machine), not a note.
    const int loudest = loudness.isEmpty() ? 0 : *std::max_element(loudness.begin(), loudness.end());
    QVector<double> notes;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (loudness[i] * 3 >= loudest)
            notes << starts[i];
    }
    return notes;
}

// An engine on the sound server, its grand piano on channel 0, all loaded on return.
inline std::unique_ptr<FluidSynthEngine> pianoEngine(FluidSynthEngine::Options options, int rate)
{
    options.synchronous = true;
    options.sampleRate = rate;
    auto engine = std::make_unique<FluidSynthEngine>(options);
    engine->setInstrument(0, 1);
    return engine;
}

// The loudest sample `sink`'s monitor plays (at `rate`, recorded `recordMs` at a time) while
// `key` is held for `ms` and `afterMs` after; -1 when the monitor cannot be recorded. A recorder that joins a monitor now and then
// receives nothing at all (PulseAudio 16): it is started again until sound data flows, and only
// then is the note played.
inline int loudestOfNote(FluidSynthEngine &engine, const QString &sink, int rate, int recordMs, int key, int ms, int afterMs)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess rec;
        if (!startRecording(rec, sink, rate, recordMs)) {
            rec.kill();
            rec.waitForFinished(10000);
            continue;
        }
        rec.readAllStandardOutput();   // what was before the note
        engine.playNote(0, key, 100);
        QTest::qWait(ms);
        engine.playNote(0, key, 0);
        QTest::qWait(afterMs);
        rec.terminate();
        rec.waitForFinished(10000);
        int loudest = 0;
        for (qint16 sample : samplesOf(rec.readAllStandardOutput()))
            loudest = std::max(loudest, std::abs(int(sample)));
        return loudest;
    }
    return -1;
}

struct Pass {
    bool recorded = false;          // the monitor could be recorded
    bool ended = false;             // the scheduler sent the whole pass
    bool stoodStill = false;        // `standing` said so while it played
    QVector<double> heardMs;        // each note's start in the recording
    // How far the sink's own clock (its samples) has fallen behind the wall clock at each note
    // since the first: a graph that stood still (a busy machine) and went on where it stopped
    // plays on later than its samples tell. Read from when the recorder received its samples.
    QVector<double> lostMs;
    // When the window lights each note, by the program's own reckoning of when it is heard (ms
    // of the clock): the time it is due for the window, which a busy machine's late wake-up of
    // the playing thread does not move.
    QVector<double> followedMs;
    // Where the pass's clock (of `followedMs`) started on the steady clock, in microseconds:
    // note i is due for the window at clockStartUs + followedMs[i] * 1000 there.
    double clockStartUs = 0;
};

// Plays `notes` notes (C4, D4, ..., each held 120 ms) `apartMs` apart, the first 200 ms after
// the start, and records `sink`'s monitor at `rate` meanwhile (`recordMs` at a time: on PipeWire
// enough not to set the graph's pace). `played` is the engine's played
// recorder for the pass (the tag of note i is 2i + 1); `standing` is asked every 100 ms while it
// plays, from its first note on, whether the output stands still. `waits`, when given, watches
// the recorder's threads too.
inline Pass play(FluidSynthEngine &engine, const QString &sink, int rate, int recordMs, int notes, double apartMs,
                 SoundQueue::PlayedFn played, const std::function<bool()> &standing, ThreadWaits *waits = nullptr)
{
    Pass pass;
    QProcess rec;
    if (!startRecording(rec, sink, rate, recordMs))
        return pass;
    pass.recorded = true;
    if (waits)
        waits->watch(rec.processId());
    pass.clockStartUs = ThreadWaits::nowUs();
    auto clock = std::make_shared<SteadyClock>();
    playback::PlaybackScheduler scheduler(clock, true);
    scheduler.setQueue(std::shared_ptr<SoundQueue>(&engine, [](SoundQueue *) {}), 0);
    QVector<double> times{0}, followedUs(2 * notes + 1, -1);
    QVector<int> keys{0}, velocities{0};
    for (int i = 0; i < notes; ++i) {
        times << 200000 + i * apartMs * 1000 << 200000 + i * apartMs * 1000 + 120000;
        keys << 60 + 2 * i << 60 + 2 * i;
        velocities << 100 << 0;
    }
    std::atomic<bool> ended{false};
    scheduler.setWake([&] {
        // The window's side, here on the playing thread: the only one that takes progress.
        const playback::PlaybackScheduler::Progress progress = scheduler.takeProgress();
        if (progress.ended)
            ended = true;
    });
    scheduler.setRecorder([&](int index, double dueUs, double) {
        if (index > 0 && index < followedUs.size())
            followedUs[index] = dueUs;
    });
    // Each piece of the recording as it comes: how much was recorded by then, and when.
    QByteArray data;
    QVector<double> arrivedMs, recordedMs;
    QElapsedTimer wall;
    wall.start();
    const double bytesPerMs = rate * 4 / 1000.0;
    QObject::connect(&rec, &QProcess::readyReadStandardOutput, [&] {
        data += rec.readAllStandardOutput();
        arrivedMs << double(wall.nsecsElapsed()) / 1e6;
        recordedMs << double(data.size()) / bytesPerMs;
    });
    engine.setPlayedRecorder(std::move(played));
    scheduler.load(times, keys, velocities, clock->Microseconds());
    scheduler.setSending(true);
    QElapsedTimer playing;
    playing.start();
    while (!ended && playing.elapsed() < 200 + notes * apartMs + 10000) {
        // (Standing still before the pass, the stream goes on for its first note: only a stand
        // once that has sounded counts.)
        if (playing.elapsed() > 400)
            pass.stoodStill = pass.stoodStill || (standing && standing());
        QTest::qWait(100);
    }
    pass.ended = ended;
    QTest::qWait(1000);
    scheduler.setSending(false);
    engine.setPlayedRecorder(nullptr);
    QObject::disconnect(&rec, nullptr, nullptr, nullptr);
    rec.terminate();
    rec.waitForFinished(10000);
    data += rec.readAllStandardOutput();
    // A note's tail that the sink goes on with after a stall's silence is not louder than 1000.
    // A note after a stall that was skipped comes that much sooner after the one before: a
    // quarter of the notes' distance stands for the least.
    pass.heardMs = startsMs(samplesOf(data), rate, 1000, std::min(250.0, apartMs / 4));
    for (int i = 0; i < notes; ++i)
        pass.followedMs << followedUs[2 * i + 1] / 1000.0;
    // A piece arrives no sooner than its last sample is played, and mostly just after: the least
    // lead of the wall clock over the samples among the pieces from a note to the next is where
    // the sink's clock stood against the wall's at that note.
    QVector<double> leads;
    for (qsizetype i = 0; i < pass.heardMs.size(); ++i) {
        const double from = pass.heardMs[i];
        const double to = i + 1 < pass.heardMs.size() ? pass.heardMs[i + 1] : 1e300;
        double lead = 1e300;
        for (qsizetype k = 0; k < recordedMs.size(); ++k) {
            if (recordedMs[k] >= from && recordedMs[k] < to)
                lead = std::min(lead, arrivedMs[k] - recordedMs[k]);
        }
        leads << lead;
    }
    for (qsizetype i = 0; i < leads.size(); ++i)
        pass.lostMs << (leads[i] < 1e299 && leads[0] < 1e299 ? leads[i] - leads[0] : 0.0);
    return pass;
}

// A note that missed its bound: its index, and by how much (ms).
struct Miss {
    int note;
    double beyondMs;
};

// The notes that light `withinMs` or more away from where the others do against their sound
// (the median of the window's time less the sound's), each with how far beyond. With
// `onTheWall`, each sound is counted where the wall clock has it, which a graph that stood still
// and went on where it stopped (PipeWire) puts later than its samples do.
inline QVector<Miss> outOfStepMisses(const Pass &pass, double withinMs, bool onTheWall = false)
{
    QVector<double> offsets;
    for (qsizetype i = 0; i < std::min(pass.heardMs.size(), pass.followedMs.size()); ++i)
        offsets << pass.followedMs[i] - pass.heardMs[i] - (onTheWall && i < pass.lostMs.size() ? pass.lostMs[i] : 0.0);
    QVector<Miss> misses;
    if (offsets.isEmpty())
        return misses;
    QVector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        if (std::abs(offsets[i] - median) >= withinMs)
            misses.push_back({int(i), std::abs(offsets[i] - median) - withinMs});
    }
    return misses;
}

// Whether each miss is the machine's: in the note's span (from the note before it, or the pass's
// start, to 100 ms after it is due) the machine held one of the threads `waits` watched (the
// program's, the server's, the recorder's) at least as long as the note missed by (as far as
// ThreadWaits can count it: to within ThreadWaits::kShortByMs), and beyond that by what
// `alsoMs` allows the note (a stall of the test's own that the machine held it through). A
// pass whose every miss is so is played again; one a thread missed while all could run fails.
inline bool missesAreTheMachines(const Pass &pass, ThreadWaits &waits, const QVector<Miss> &misses,
                                 const std::function<double(double fromUs, double toUs)> &alsoMs = nullptr)
{
    const auto dueUs = [&](int i) { return pass.clockStartUs + pass.followedMs.value(i) * 1000.0; };
    for (const Miss &m : misses) {
        const double fromUs = m.note == 0 ? pass.clockStartUs : dueUs(m.note - 1), toUs = dueUs(m.note) + 100000.0;
        const double heldMs = waits.mostHeldMs(fromUs, toUs);
        const double besidesMs = alsoMs ? alsoMs(fromUs, toUs) : 0.0;
        qInfo("note %d %.1f ms beyond its bound; meanwhile the machine held a watched thread %.1f ms%s", m.note + 1,
              m.beyondMs, heldMs,
              besidesMs > 0 ? qPrintable(QStringLiteral(", through the test's own stall (%1 ms)").arg(besidesMs)) : "");
        if (heldMs + besidesMs + ThreadWaits::kShortByMs < m.beyondMs)
            return false;
    }
    return !misses.isEmpty();
}

// Whether a pass that did not end, or whose recording does not hold its `notes` notes, lost them
// to the machine: it held a thread `waits` watched (the program's, the server's, the recorder's)
// longer than the output keeps ahead of the sound (`dropoutMs`) while the pass played. A dropout
// then loses a note's start, or makes a tail going on after it look like one (beside twelve busy
// loops, about one pass in twelve). Such a pass is played again; one the machine let run is
// judged at once.
inline bool countLostToTheMachine(const Pass &pass, ThreadWaits &waits, int notes, double dropoutMs = 40)
{
    if (pass.ended && pass.heardMs.size() == notes)
        return false;
    const double heldMs = waits.mostHeldMs(pass.clockStartUs, ThreadWaits::nowUs());
    qInfo("%lld of %d notes heard (the pass %s) while the machine held a watched thread %.1f ms", (long long)pass.heardMs.size(),
          notes, pass.ended ? "ended" : "never ended", heldMs);
    return heldMs >= dropoutMs;
}

// "heard/followed" ms between each two notes, for a failure's message.
inline QString gaps(const Pass &pass)
{
    QString text;
    for (qsizetype i = 1; i < std::min(pass.heardMs.size(), pass.followedMs.size()); ++i)
        text += QStringLiteral(" %1/%2")
                    .arg(pass.heardMs[i] - pass.heardMs[i - 1], 0, 'f', 1)
                    .arg(pass.followedMs[i] - pass.followedMs[i - 1], 0, 'f', 1);
    text += QStringLiteral("; the sink's clock behind the wall's by");
    for (double lost : pass.lostMs)
        text += QStringLiteral(" %1").arg(lost, 0, 'f', 1);
    return text;
}

}
