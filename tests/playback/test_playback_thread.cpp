// The real window with the machine's clock, so playback runs on its own thread: every note of a
// short score goes out once and in order, the window follows (lights, marks, the end of the
// pass), and a stop leaves nothing sounding.

#include "keyboard/pianokeys.h"
#include "layout/pictures.h"
#include "platform/steady_clock.h"
#include "playback/scheduler.h"
#include "score/notecv.h"
#include "score/rebuild.h"
#include "support/window_fixture.h"

#include <QtTest>

#include <mutex>

namespace {
// A sound engine that records what it is asked, from whatever thread asks.
class RecordingEngine : public SoundEngine {
public:
    struct Note {
        int channel, key, velocity;
        bool operator==(const Note &) const = default;
    };
    void setInstrument(int, int) override {}
    void playNote(int channel, int key, int velocity) override
    {
        std::lock_guard lock(mutex_);
        notes_.append({channel, key, velocity});
    }
    void allNotesOff() override {}
    bool ready() const override { return true; }
    QList<Note> notes() const
    {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    QList<Note> notesOn(int channel) const
    {
        QList<Note> out;
        for (const Note &n : notes())
            if (n.channel == channel)
                out.append(n);
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        notes_.clear();
    }

private:
    mutable std::mutex mutex_;
    QList<Note> notes_;
};
}

// A synthesizer's queue that only notes what it was given.
class TakingQueue : public SoundQueue {
public:
    bool queueReady() const override { return true; }
    void anchor(double) override {}
    void queueNote(int, int, int, double, int tag) override
    {
        std::lock_guard lock(mutex_);
        tags_.append(tag);
    }
    int unqueueAll() override { return 0; }
    int playedTag() const override { return 0; }
    void setPlayedRecorder(PlayedFn) override {}
    QList<int> tags() const
    {
        std::lock_guard lock(mutex_);
        return tags_;
    }

private:
    mutable std::mutex mutex_;
    QList<int> tags_;
};

class TestPlaybackThread : public QObject, public WindowFixture {
    Q_OBJECT
    std::shared_ptr<RecordingEngine> engine_;
    // What the score player (channel 1) was asked.
    QList<RecordingEngine::Note> scoreNotes() const { return engine_->notesOn(1); }

private slots:
    void init()
    {
        makeFolders();
        engine_ = std::make_shared<RecordingEngine>();
        Platform platform = fakePlatform(fakes, app->path(), data->path());
        platform.clock = std::make_shared<SteadyClock>();
        platform.sound = engine_;
        w = new MW(platform);
        w->open();
    }
    void cleanup() { destroyWindow(); }

    void scorePlaysOnItsThreadAndStops()
    {
        // Six sixteenths at the fastest tempo: 43.2 ms apart.
        const int keys[] = {60, 62, 64, 65, 67, 69};
        for (int i = 0; i < 6; ++i) {
            score::TokenCell t = score::cellFromToken(QStringLiteral("C49B"), 1);
            t.cell.left = 136 + 8 * i;
            t.cell.nline = keys[i];
            t.cell.noteNo = keys[i];
            NoteCV *c = w->NewICV();
            c->setState(t.cell);
            c->setVisibleFlag(true);
        }
        w->SL(1)->setValue(15);
        w->RBT(1)->setValue(true);   // edit mode: lights and the score following
        QVERIFY(w->scheduler() == nullptr || !w->scheduler()->sending());
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        QVERIFY(w->scheduler()->threaded());
        // The pass ends and the window, woken by the thread, begins the pause.
        QTRY_VERIFY_WITH_TIMEOUT(w->playbackPausing(), 10000);
        QList<RecordingEngine::Note> expected;
        for (int i = 1; i <= w->noteCount; ++i)
            expected.append({1, w->Pnote[i], w->Pvel[i]});
        QCOMPARE(scoreNotes(), expected);   // every event once, in list order
        QCOMPARE(w->Ti21()->Mode(), 0);
        QCOMPARE(w->playbackNext(), 1);
        // The piano is shown at rest for the pause; no cell keeps a mark.
        QVERIFY(w->PianoCV()->Surface().isNull());
        for (int i = 1; w->ICV(i); ++i)
            QVERIFY(w->ICV(i)->Surface().isNull() || w->ICV(i)->Surface().pixel(7, 17) == 0);

        // Stop during the pause: every key released, and the pause never plays again.
        engine_->clear();
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(1), 5, 5));
        QList<RecordingEngine::Note> released;
        for (int k = 21; k <= 108; ++k)
            released.append({1, k, 0});
        QCOMPARE(scoreNotes(), released);
        QVERIFY(!w->playbackPausing());
        QVERIFY(!w->scheduler()->sending());
    }

    void stopMidPassSilencesTheThread()
    {
        for (int i = 0; i < 40; ++i) {
            score::TokenCell t = score::cellFromToken(QStringLiteral("C49B"), 1);
            t.cell.left = 136 + 8 * i;
            NoteCV *c = w->NewICV();
            c->setState(t.cell);
            c->setVisibleFlag(true);
        }
        w->SL(1)->setValue(15);
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(0), 5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(scoreNotes().size() >= 4, 10000);
        QVERIFY(w->PlayCV_MouseDown(w->PlayCV(1), 5, 5));
        const int afterStop = int(scoreNotes().size());
        QVERIFY(afterStop < 2 * 40 + 88);   // stopped mid-pass
        // Whatever the thread was about to do, nothing follows the releases.
        QTest::qWait(300);
        QCOMPARE(int(scoreNotes().size()), afterStop);
        QCOMPARE(scoreNotes().last(), (RecordingEngine::Note{1, 108, 0}));
    }

    void windowIsWokenOncePerMoment_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("sounded by the thread") << false;
        QTest::newRow("queued in the synthesizer") << true;
    }

    void windowIsWokenOncePerMoment()
    {
        // The window is woken when something is due, with everything due at that moment: a
        // chord wakes it once, and a key's end just before the next note (under 10 ms) comes
        // with that note. A key's end with nothing soon after is told at once, and the last
        // event of the list is always told.
        QFETCH(bool, queued);
        playback::PlaybackScheduler s(std::make_shared<SteadyClock>(), true);
        auto queue = std::make_shared<TakingQueue>();
        if (queued)
            s.setQueue(queue, 1);
        std::mutex m;
        QList<int> toldUpTo;   // what had gone out at each wake
        s.setWake([&] {
            std::lock_guard lock(m);
            toldUpTo.append(s.next() - 1);
        });
        // 1 on; 2 its end, 4 ms before the chord 3-4; 5-6 the chord's end; 7 a note long after.
        const QVector<double> times{0, 0, 60000, 64000, 64000, 200000, 200000, 600000};
        const QVector<int> keys{0, 60, 60, 62, 64, 62, 64, 67};
        const QVector<int> vels{0, 90, 0, 90, 90, 0, 0, 90};
        s.load(times, keys, vels, SteadyClock().Microseconds());
        s.setSending(true);
        QTRY_VERIFY_WITH_TIMEOUT(s.next() == 8, 5000);
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(m); return !toldUpTo.isEmpty() && toldUpTo.last() == 7; }(), 5000);
        std::lock_guard lock(m);
        for (int upTo : toldUpTo)
            QVERIFY2(upTo == 1 || upTo == 4 || upTo == 6 || upTo == 7, qPrintable(QString::number(upTo)));
        QVERIFY(toldUpTo.contains(6));   // the chord's end did not wait 400 ms for the next note
        if (queued)
            QCOMPARE(queue->tags(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));   // each queued once, in order
    }
};

QTEST_MAIN(TestPlaybackThread)
#include "test_playback_thread.moc"
