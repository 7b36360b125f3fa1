#pragma once
// A sound server that stops answering (SIGSTOP) and goes on, as the sound server tests play it
// against the engine: where the output is when it stops (playing a note, standing still, or
// closed), six keys over the three seconds after, a Play started and stopped meanwhile, the
// server let go on after six seconds; then a key a second later, a key after the output has
// stood still again, a key after it has closed, and a Play. Each of those must be heard; the
// keys of the stop must not all sound together at the return, and no call into the engine may
// wait for the server.

#include "support/heard_pass.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTest>

#include <algorithm>
#include <functional>

namespace server_stop {

struct Sink {
    QString name;
    int rate = 48000;
    int recordMs = 20;
};

struct Outcome {
    QString failure;            // empty when all went as it must
    int one = 0;                // one note's loudest sample
    int loudestOfStop = 0;      // from the stop until a second after the return
    // The keys after the return: each one's loudest sample, -1 where the monitor could not be
    // recorded, -2 where the stream was never seen standing still (or closed) before it.
    int firstAfter = 0, afterStanding = -2, afterClosed = -2;
    qint64 longestCallMs = 0;
    QString gaps;               // the Play's, heard/followed
};

// `freeze` stops the server (true) or lets it go on; `streamState` says "playing", "corked" or
// "none" of the engine's stream as the server lists it; `where` is "playing", "standing still"
// or "closed"; `serverPids` are the server's processes, watched while the Play is played.
inline Outcome run(FluidSynthEngine &engine, const Sink &sink, const QString &where, const std::function<void(bool)> &freeze,
                   const std::function<QString()> &streamState, const QList<qint64> &serverPids)
{
    Outcome out;
    constexpr int kKey = 60, kLoud = 300;
    const auto loudest = [&](int key, int ms) {
        return heard_pass::loudestOfNote(engine, sink.name, sink.rate, sink.recordMs, key, ms, 200);
    };
    const auto timed = [&](const std::function<void()> &f) {
        QElapsedTimer t;
        t.start();
        f();
        out.longestCallMs = std::max(out.longestCallMs, t.elapsed());
    };
    // (Judged by the one reading that ends the wait: asked again, a stream standing still may have
    // closed meanwhile.)
    const auto waitFor = [&](const QString &state) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (streamState() == state)
                return true;
            if (t.elapsed() >= 70000)
                return false;
            QTest::qWait(100);
        }
    };
    out.one = loudest(kKey, 800);
    if (out.one <= kLoud) {
        out.failure = QStringLiteral("one note's loudest sample was %1").arg(out.one);
        return out;
    }
    QProcess rec;
    if (!heard_pass::startRecording(rec, sink.name, sink.rate, sink.recordMs)) {
        out.failure = QStringLiteral("the sink's monitor could not be recorded");
        return out;
    }
    if (where == QLatin1String("playing")) {
        timed([&] { engine.playNote(0, kKey, 100); });
        QTest::qWait(600);
    } else if (!waitFor(where == QLatin1String("closed") ? QStringLiteral("none") : QStringLiteral("corked"))) {
        out.failure = QStringLiteral("the stream was not %1 but %2").arg(where, streamState());
        return out;
    }
    freeze(true);
    QElapsedTimer frozen;
    frozen.start();
    if (where == QLatin1String("playing"))
        timed([&] { engine.playNote(0, kKey, 0); });
    for (int key : {62, 64, 67, 72, 76, 79}) {
        timed([&] { engine.playNote(0, key, 100); });
        QTest::qWait(100);
        timed([&] { engine.playNote(0, key, 0); });
        QTest::qWait(400);
    }
    // Play and Stop while the server is stopped: neither waits for it.
    timed([&] {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) * 1000.0;
        engine.anchor(now);
        engine.queueNote(0, 84, 100, now + 100000, 1);
        engine.queueNote(0, 84, 0, now + 200000, 2);
    });
    QTest::qWait(300);
    timed([&] { engine.unqueueAll(); });
    QTest::qWait(int(std::max<qint64>(0, 6000 - frozen.elapsed())));
    freeze(false);
    QTest::qWait(1000);
    rec.terminate();
    rec.waitForFinished(10000);
    for (qint16 sample : heard_pass::samplesOf(rec.readAllStandardOutput()))
        out.loudestOfStop = std::max(out.loudestOfStop, std::abs(int(sample)));
    // The keys after the return: at once, after it has stood still, after it has closed. A key
    // after the stream stood still or closed: one the engine let go unheard as too late
    // (its output took longer than a key may wait to play: a server slow to let a stream go on or
    // start one on a busy machine) is pressed again once the stream stands still (or is closed)
    // again, up to three times in all, the last judged however it went.
    const auto keyAfter = [&](int key, const QString &state) {
        int heard = -2;
        for (int attempt = 1; attempt <= 3 && waitFor(state); ++attempt) {
            const int dropped = engine.keysDropped();
            heard = loudest(key, 600);
            if (heard > kLoud || engine.keysDropped() == dropped)
                break;
            qInfo("key %d after the stream was %s: not heard (%d), the engine let it go as too late", key,
                  qPrintable(state), heard);
        }
        return heard;
    };
    out.firstAfter = loudest(65, 600);
    out.afterStanding = keyAfter(69, QStringLiteral("corked"));
    out.afterClosed = keyAfter(71, QStringLiteral("none"));
    // A pass whose notes a busy machine's dropout lost from the recording (or added to it) is
    // played again, up to three times, the last judged however busy.
    constexpr int kNotes = 3;
    constexpr double kApartMs = 400;
    heard_pass::Pass pass;
    for (int attempt = 1;; ++attempt) {
        ThreadWaits waits;
        for (qint64 pid : serverPids)
            waits.watch(pid);
        pass = heard_pass::play(engine, sink.name, sink.rate, sink.recordMs, kNotes, kApartMs, nullptr, nullptr, &waits);
        out.gaps = QStringLiteral("heard/followed ms:") + heard_pass::gaps(pass);
        if (attempt == 3 || !heard_pass::countLostToTheMachine(pass, waits, kNotes))
            break;
        qInfo("attempt %d: played again", attempt);
    }
    if (out.loudestOfStop >= out.one * 3 / 2)
        out.failure = QStringLiteral("the loudest sample of the stop was %1, one note's %2").arg(out.loudestOfStop).arg(out.one);
    else if (out.firstAfter <= kLoud || out.afterStanding <= kLoud || out.afterClosed <= kLoud)
        out.failure = QStringLiteral("a key after the return was not heard: at once %1, after standing still %2, after "
                                     "closing %3")
                          .arg(out.firstAfter)
                          .arg(out.afterStanding)
                          .arg(out.afterClosed);
    else if (!pass.ended || pass.heardMs.size() != kNotes)
        out.failure = QStringLiteral("the Play after the return was not heard (%1 of %2 notes, %3): ")
                          .arg(pass.heardMs.size())
                          .arg(kNotes)
                          .arg(pass.ended ? QStringLiteral("ended") : QStringLiteral("never ended"))
            + out.gaps;
    else if (out.longestCallMs >= 200)
        out.failure = QStringLiteral("a call waited %1 ms for the server").arg(out.longestCallMs);
    return out;
}

}
