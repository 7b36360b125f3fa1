// The playback rules without a window: the playback list, the scheduler's due rule, and the
// instrument, tempo and volume tables.

#include "platform/fake/fakes.h"
#include "platform/steady_clock.h"
#include "playback/instrument_table.h"
#include "playback/playback_list.h"
#include "playback/scheduler.h"
#include "playback/tempo_table.h"
#include "score/tokens.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace playback;

namespace {
constexpr double kQ = 480000.0;   // a quarter note in microseconds at d = 1

struct Cell {
    int left;
    const char *dr;
    int key;
    int velocity = 75;
};

// cells[0] is the template cell: Left 120, a quarter note.
QVector<CellInput> cellsOf(const QList<Cell> &list, int templateLeft = 120)
{
    QVector<CellInput> cells;
    cells.append({0, templateLeft, QStringLiteral("4"), 0, 0});
    int index = 1;
    for (const Cell &c : list)
        cells.append({index++, c.left, QString::fromLatin1(c.dr), c.velocity, c.key});
    return cells;
}

PlaybackList build(const QList<Cell> &list, float gate, float d = 1.0f, int templateLeft = 120)
{
    return BuildPlaybackList(cellsOf(list, templateLeft), [d](const QString &digit) { return score::noteDur(digit, d); },
                             gate);
}

struct Ev {
    double time;
    int key, velocity, place;
};

QList<Ev> eventsOf(const PlaybackList &l)
{
    QList<Ev> out;
    for (int i = 1; i <= l.count(); ++i)
        out.append({l.Ptime[i], l.Pnote[i], l.Pvel[i], l.PPlace[i]});
    return out;
}

void compareEvents(const PlaybackList &l, const QList<Ev> &expected)
{
    QCOMPARE(l.count(), int(expected.size()));
    QCOMPARE(l.Ptime.size(), l.count() + 1);
    QCOMPARE(l.Pnote.size(), l.count() + 1);
    QCOMPARE(l.Pvel.size(), l.count() + 1);
    QCOMPARE(l.PPlace.size(), l.count() + 1);
    QCOMPARE(l.Ptime[0], 0.0);
    QCOMPARE(l.PPlace[0], 0);
    for (int i = 0; i < expected.size(); ++i) {
        const Ev &e = expected[i];
        QVERIFY2(qAbs(l.Ptime[i + 1] - e.time) < 1e-6,
                 qPrintable(QStringLiteral("event %1: time %2, expected %3").arg(i + 1).arg(l.Ptime[i + 1], 0, 'f', 6).arg(e.time, 0, 'f', 6)));
        QCOMPARE(l.Pnote[i + 1], e.key);
        QCOMPARE(l.Pvel[i + 1], e.velocity);
        QCOMPARE(l.PPlace[i + 1], e.place);
    }
}

const double kGate95 = double(0.95f);   // the gate factor as the window holds it
}

Q_DECLARE_METATYPE(QList<Cell>)
Q_DECLARE_METATYPE(QList<Ev>)
Q_DECLARE_METATYPE(QVector<int>)
Q_DECLARE_METATYPE(QList<double>)

class TestPlaybackRules : public QObject {
    Q_OBJECT
private slots:
    void playbackList_data();
    void playbackList();
    void playingOrder_data();
    void playingOrder();
    void tempoFactorActsInDurations();
    void largeScoreBuildsWhole();
    void keysHeldBefore_data();
    void keysHeldBefore();

    void dueRuleSendsAtThresholdOneByOne();
    void stallSendsEveryWaitingEventOnce();
    void factorChangeAppliesToEventsToCome();
    void stoppedSchedulerSendsNothing();
    void threadSendsEveryEventInOrder();
    void queueFeedsAheadAndRetimes_data();
    void queueFeedsAheadAndRetimes();
    void retimingFollowsALaggingSynthesizer_data();
    void retimingFollowsALaggingSynthesizer();
    void windowFollowsWhenHeard_data();
    void windowFollowsWhenHeard();
    void windowWaitsForTheOutputsWord_data();
    void windowWaitsForTheOutputsWord();
    void stopTakesBackTheQueue();

    void instrumentGroups();
    void instrumentNumbers_data();
    void instrumentNumbers();
    void instrumentNameForms();
    void numberListField_data();
    void numberListField();

    void tempoSteps_data();
    void tempoSteps();
    void volumeSteps_data();
    void volumeSteps();
    void stepsOutsideTheTables();
};

void TestPlaybackRules::playbackList_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<float>("gate");
    QTest::addColumn<QList<Ev>>("expected");

    // E4 half, C4 quarter and G4 dotted quarter at 136, then D4 quarter at 168.
    QTest::newRow("worked example") << QList<Cell>{{136, "2", 64}, {136, "4", 60}, {136, "3", 67}, {168, "4", 62}} << 0.75f
                                    << QList<Ev>{{1 * kQ, 64, 75, 1},     {1 * kQ, 67, 75, 3},     {1 * kQ, 60, 75, 2},
                                                 {1.75 * kQ, 60, 0, 2},   {2 * kQ, 62, 75, 4},     {2.125 * kQ, 67, 0, 3},
                                                 {2.5 * kQ, 64, 0, 1},    {2.75 * kQ, 62, 0, 4}};
    QTest::newRow("template cell only") << QList<Cell>{} << 0.95f << QList<Ev>{};
    QTest::newRow("quarter at 136") << QList<Cell>{{136, "4", 60}} << 0.95f
                                    << QList<Ev>{{kQ, 60, 75, 1}, {kQ + kQ * kGate95, 60, 0, 1}};
    QTest::newRow("quarter at the template's x") << QList<Cell>{{120, "4", 60}} << 0.95f
                                                 << QList<Ev>{{0, 60, 75, 1}, {kQ * kGate95, 60, 0, 1}};
    QTest::newRow("half note at the template's x") << QList<Cell>{{120, "2", 55}} << 0.95f
                                                   << QList<Ev>{{0, 55, 75, 1}, {2 * kQ * kGate95, 55, 0, 1}};
    // A column made with the digits 5, 3 and 1 stands as 3, 1, 5; the next starts 420 ticks on.
    QTest::newRow("column 5 3 1") << QList<Cell>{{136, "5", 60}, {136, "3", 64}, {136, "1", 67}, {168, "4", 72}} << 0.75f
                                  << QList<Ev>{{kQ, 64, 75, 2},
                                               {kQ, 67, 75, 3},
                                               {kQ, 60, 75, 1},
                                               {kQ + 420000 * 0.75, 60, 0, 1},
                                               {kQ + 420000, 72, 75, 4},
                                               {kQ + 720000 * 0.75, 64, 0, 2},
                                               {kQ + 420000 + 480000 * 0.75, 72, 0, 4},
                                               {kQ + 1440000 * 0.75, 67, 0, 3}};
    // Equal digits keep their creation order; the later one is the column's last.
    QTest::newRow("equal digits") << QList<Cell>{{136, "4", 60}, {136, "4", 64}} << 0.75f
                                  << QList<Ev>{{kQ, 60, 75, 1}, {kQ, 64, 75, 2}, {1.75 * kQ, 60, 0, 1}, {1.75 * kQ, 64, 0, 2}};
    // The half note's note-off and the next column's note-on fall together: the note-off first.
    QTest::newRow("note-off before note-on") << QList<Cell>{{136, "2", 64}, {136, "3", 67}, {168, "4", 62}} << 0.75f
                                             << QList<Ev>{{kQ, 64, 75, 1},       {kQ, 67, 75, 2},     {2.125 * kQ, 67, 0, 2},
                                                          {2.5 * kQ, 64, 0, 1},  {2.5 * kQ, 62, 75, 3}, {3.25 * kQ, 62, 0, 3}};
    // One pixel apart is two columns.
    QTest::newRow("x 136 and 137") << QList<Cell>{{136, "4", 60}, {137, "8", 62}} << 0.75f
                                   << QList<Ev>{{kQ, 60, 75, 1}, {1.75 * kQ, 60, 0, 1}, {2 * kQ, 62, 75, 2}, {2 * kQ + 240000 * 0.75, 62, 0, 2}};
    // A rest ends its column like a note and sounds nothing.
    QTest::newRow("rest") << QList<Cell>{{136, "2", 0, 0}, {168, "4", 60}} << 0.75f
                          << QList<Ev>{{kQ, 0, 0, 1}, {kQ + 960000 * 0.75, 0, 0, 1}, {3 * kQ, 60, 75, 2}, {3.75 * kQ, 60, 0, 2}};
    // Made right to left: the list is still ordered by x.
    QTest::newRow("made right to left") << QList<Cell>{{168, "4", 62}, {136, "4", 60}} << 0.75f
                                        << QList<Ev>{{kQ, 60, 75, 2}, {1.75 * kQ, 60, 0, 2}, {2 * kQ, 62, 75, 1}, {2.75 * kQ, 62, 0, 1}};
}

void TestPlaybackRules::playbackList()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(float, gate);
    QFETCH(QList<Ev>, expected);
    const PlaybackList l = build(cells, gate);
    compareEvents(l, expected);
    // Every cell gives exactly two events and the last event of a list is a note-off.
    QCOMPARE(l.count(), 2 * int(cells.size()));
    if (l.count() > 0)
        QCOMPARE(l.Pvel.last(), 0);
}

void TestPlaybackRules::keysHeldBefore_data()
{
    // Events 1..: C on, E on, C off, E off, C on again, C off.
    QTest::addColumn<int>("next");
    QTest::addColumn<QList<int>>("held");
    QTest::newRow("nothing sent") << 1 << QList<int>{};
    QTest::newRow("C on") << 2 << QList<int>{60};
    QTest::newRow("C and E on") << 3 << QList<int>{60, 64};
    QTest::newRow("C off") << 4 << QList<int>{64};
    QTest::newRow("both off") << 5 << QList<int>{};
    QTest::newRow("C again") << 6 << QList<int>{60};
    QTest::newRow("all sent") << 7 << QList<int>{};
    QTest::newRow("past the end") << 99 << QList<int>{};
}

void TestPlaybackRules::keysHeldBefore()
{
    QFETCH(int, next);
    QFETCH(QList<int>, held);
    const QVector<int> keys{0, 60, 64, 60, 64, 60, 60};
    const QVector<int> velocities{0, 75, 75, 0, 0, 90, 0};
    QList<int> got = playback::KeysHeldBefore(keys, velocities, next).values();
    std::sort(got.begin(), got.end());
    QCOMPARE(got, held);
}

void TestPlaybackRules::playingOrder_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<int>("templateLeft");
    QTest::addColumn<QVector<int>>("order");
    QTest::newRow("worked example") << QList<Cell>{{136, "2", 64}, {136, "4", 60}, {136, "3", 67}, {168, "4", 62}} << 120
                                    << QVector<int>{0, 1, 3, 2, 4};
    QTest::newRow("5 3 1") << QList<Cell>{{136, "5", 0}, {136, "3", 0}, {136, "1", 0}} << 120 << QVector<int>{0, 2, 3, 1};
    QTest::newRow("cell at the template's x with a shorter digit") << QList<Cell>{{120, "1", 0}} << 120 << QVector<int>{0, 1};
    // A bar inserted at the start moved the template cell right: a cell left of it follows it.
    QTest::newRow("cell left of the template") << QList<Cell>{{200, "4", 0}, {136, "4", 0}} << 264 << QVector<int>{0, 2, 1};
}

void TestPlaybackRules::playingOrder()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(int, templateLeft);
    QFETCH(QVector<int>, order);
    QCOMPARE(PlayingOrder(cellsOf(cells, templateLeft)), order);
}

void TestPlaybackRules::tempoFactorActsInDurations()
{
    // At d = 1.5 the durations are scaled once while building (and once more when sent).
    const PlaybackList l = build({{136, "4", 60}}, 0.75f, 1.5f);
    QCOMPARE(l.Ptime[1], 720000.0);
    QCOMPARE(l.Ptime[2], 720000.0 + 720000.0 * 0.75);
}

void TestPlaybackRules::largeScoreBuildsWhole()
{
    // 1,000 cells right to left, chords of three (the slowest order to build): all there,
    // in time order, every cell once with its note-on first.
    QList<Cell> cells;
    for (int i = 0; i < 1000; ++i)
        cells.append({136 + 8 * ((999 - i) / 3), i % 2 ? "8" : "2", 40 + i % 40});
    const PlaybackList l = build(cells, 0.85f);
    QCOMPARE(l.count(), 2000);
    QVector<int> seen(1001, 0);
    for (int i = 1; i <= l.count(); ++i) {
        if (i > 1)
            QVERIFY(l.Ptime[i] >= l.Ptime[i - 1]);
        const int place = l.PPlace[i];
        QCOMPARE(l.Pvel[i] != 0, seen[place] == 0);   // the note-on comes before the note-off
        ++seen[place];
    }
    QCOMPARE(seen.count(2), 1000);
}

// ---- The scheduler with a test clock: each tick() is one firing of the timer.

namespace {
struct SchedulerRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    PlaybackScheduler s{clock, false};
    QList<QPair<int, int>> sounded;
    SchedulerRig(const QVector<double> &times, float d = 1.0f)
    {
        s.setSound([this](int key, int velocity) { sounded.append({key, velocity}); });
        QVector<int> keys, vels;
        for (int i = 0; i < times.size(); ++i) {
            keys << 60 + i;
            vels << (i % 2 ? 80 : 0);
        }
        clock->setMicroseconds(1000000.0);
        s.setFactor(d);
        s.load(times, keys, vels, 1000000.0);
        s.setSending(true);
    }
};
}

void TestPlaybackRules::dueRuleSendsAtThresholdOneByOne()
{
    // Three events at 10 ms: a chord, then one at 20 ms.
    SchedulerRig r({0.0, 10000.0, 10000.0, 10000.0, 20000.0});
    r.clock->advanceMicroseconds(9999);
    QVERIFY(!r.s.tick());
    QCOMPARE(r.s.next(), 1);
    r.clock->advanceMicroseconds(1);   // elapsed equals the threshold: due
    QVERIFY(r.s.tick());
    QCOMPARE(r.sounded, (QList<QPair<int, int>>{{61, 80}}));
    // The other two notes of the chord go out on the next two firings, one each.
    QVERIFY(r.s.tick());
    QVERIFY(r.s.tick());
    QVERIFY(!r.s.tick());
    QCOMPARE(r.sounded.size(), 3);
    QCOMPARE(r.sounded[1].first, 62);
    QCOMPARE(r.sounded[2].first, 63);
    PlaybackScheduler::Progress p = r.s.takeProgress();
    QCOMPARE(p.sent, (QVector<int>{1, 2, 3}));
    QVERIFY(!p.ended);
    QCOMPARE(p.next, 4);
    r.clock->advanceMicroseconds(10000);
    QVERIFY(r.s.tick());
    p = r.s.takeProgress();
    QCOMPARE(p.sent, QVector<int>{4});
    QVERIFY(p.ended);   // told in the firing that sent the last event
    QVERIFY(!r.s.tick());
    QVERIFY(!r.s.takeProgress().ended);   // told once
}

void TestPlaybackRules::stallSendsEveryWaitingEventOnce()
{
    SchedulerRig r({0.0, 1000.0, 2000.0, 3000.0, 4000.0, 50000.0});
    r.clock->advanceMicroseconds(30000);   // the window stalled for 30 ms
    int firings = 0;
    while (r.s.tick())
        ++firings;
    QCOMPARE(firings, 4);
    QCOMPARE(r.sounded, (QList<QPair<int, int>>{{61, 80}, {62, 0}, {63, 80}, {64, 0}}));
    QCOMPARE(r.s.takeProgress().sent, (QVector<int>{1, 2, 3, 4}));
    QVERIFY(!r.s.tick());
}

void TestPlaybackRules::factorChangeAppliesToEventsToCome()
{
    // Events at 10, 20 and 30 ms of list time. A new factor acts from the moment it is set:
    // the list time reached stays reached, and only the rest of the way takes the new factor.
    SchedulerRig r({0.0, 10000.0, 20000.0, 30000.0}, 1.0f);
    r.clock->advanceMicroseconds(15000);
    QVERIFY(r.s.tick());
    QVERIFY(!r.s.tick());   // 20 ms not reached
    // Faster at 15 ms: the 5 ms of list time left to 20 ms take 5 x 0.5 = 2.5 ms, so nothing
    // is due at once (under the whole-time rule 20 x 0.5 = 10 ms would have been past).
    r.s.setFactor(0.5f);
    QVERIFY(!r.s.tick());
    r.clock->advanceMicroseconds(2499);
    QVERIFY(!r.s.tick());
    r.clock->advanceMicroseconds(1);
    QVERIFY(r.s.tick());
    // Slower at 20 ms of list time: the 10 ms to the last event take 10 x 2 = 20 ms.
    r.s.setFactor(2.0f);
    r.clock->advanceMicroseconds(19999);
    QVERIFY(!r.s.tick());
    r.clock->advanceMicroseconds(1);
    QVERIFY(r.s.tick());
    QCOMPARE(r.s.takeProgress().sent, (QVector<int>{1, 2, 3}));
    QCOMPARE(r.sounded, (QList<QPair<int, int>>{{61, 80}, {62, 0}, {63, 80}}));
}

void TestPlaybackRules::stoppedSchedulerSendsNothing()
{
    SchedulerRig r({0.0, 0.0, 1000.0});
    r.s.setSending(false);
    r.clock->advanceMicroseconds(5000);
    QVERIFY(!r.s.tick());
    QVERIFY(r.sounded.isEmpty());
    // Restarted, the list plays from its first event with a new time 0.
    r.s.restart(r.clock->Microseconds());
    r.s.setSending(true);
    QVERIFY(r.s.tick());
    QVERIFY(!r.s.tick());
    QCOMPARE(r.sounded.size(), 1);
}

namespace {
// A synthesizer's queue that plays a note when the clock reaches the time it was queued for.
class FakeQueue : public SoundQueue {
public:
    explicit FakeQueue(FakeClock *clock) : clock_(clock) {}
    bool queueReady() const override { return true; }
    void anchor(double) override
    {
        pending_.clear();
        played_ = 0;
    }
    void queueNote(int channel, int key, int, double atUs, int tag) override
    {
        QCOMPARE(channel, 1);
        // Never queued further ahead than the look-ahead.
        QVERIFY2(atUs - clock_->Microseconds() <= PlaybackScheduler::kLookAheadUs,
                 qPrintable(QString::number(tag)));
        pending_.append({tag, key, std::max(atUs, clock_->Microseconds() - lagUs)});
    }
    int unqueueAll() override
    {
        ++unqueued;
        pending_.clear();
        return played_;
    }
    int playedTag() const override { return played_; }
    void setPlayedRecorder(PlayedFn) override {}
    double heardAfterUs() const override { return heardUs; }
    bool heardKnown() const override { return known; }
    // Plays what is due by now, in the order queued.
    void advance()
    {
        while (!pending_.isEmpty() && pending_.first().at <= clock_->Microseconds() - lagUs) {
            const Note n = pending_.takeFirst();
            played.append({n.tag, n.at + lagUs});
            played_ = n.tag;
        }
    }
    QList<QPair<int, double>> played;   // tag, time
    int unqueued = 0;
    // A synthesizer whose own time has fallen this far behind the clock (starved of samples):
    // a note queued for clock time t plays at t + lagUs.
    double lagUs = 0;
    // What the output holds ahead of what is heard, and whether it has told it (false: a guess).
    double heardUs = 0;
    bool known = true;

private:
    struct Note {
        int tag;
        int key;
        double at;
    };
    FakeClock *clock_;
    QList<Note> pending_;
    int played_ = 0;
};

// Ten notes 30 ms apart from C4 up (1-based, as the playback list), each with velocity 90, or
// every other one a note-off.
struct TenNotes {
    QVector<double> times{0.0};
    QVector<int> keys{0}, vels{0};
    explicit TenNotes(bool withOffs)
    {
        for (int i = 0; i < 10; ++i) {
            times << 30000.0 * i;
            keys << 60 + i;
            vels << (withOffs && i % 2 ? 0 : 90);
        }
    }
};
}

void TestPlaybackRules::queueFeedsAheadAndRetimes_data()
{
    QTest::addColumn<float>("d0");
    QTest::addColumn<float>("d1");
    QTest::addColumn<double>("changeAtUs");
    QTest::newRow("one factor") << 1.0f << 1.0f << -1.0;
    QTest::newRow("slower") << 1.0f << 2.0f << 100000.0;
    // At 100 ms the list has reached 50 ms: the event at 60 ms (due at 120 ms before the
    // change) follows 10 x 1.5 = 15 ms later, at 115 ms; none is bunched up.
    QTest::newRow("faster") << 2.0f << 1.5f << 100000.0;
}

void TestPlaybackRules::queueFeedsAheadAndRetimes()
{
    // Ten events 30 ms apart, fed to the queue while the clock moves in 5 ms steps: each plays
    // once, in order, at startT + time x d0; after a change of factor at c, at c + (the list
    // time still to go at c) x d1.
    QFETCH(float, d0);
    QFETCH(float, d1);
    QFETCH(double, changeAtUs);
    auto clock = std::make_shared<FakeClock>();
    auto queue = std::make_shared<FakeQueue>(clock.get());
    PlaybackScheduler s(clock, false);
    s.setSound([](int, int) { QFAIL("sounded directly while a queue is set"); });
    s.setQueue(queue, 1);
    const TenNotes notes(true);
    const double startT = 7000;
    clock->setMicroseconds(startT);
    s.setFactor(d0);
    s.load(notes.times, notes.keys, notes.vels, startT);
    s.setSending(true);
    bool changed = false;
    for (double now = startT; now < startT + 800000; now += 5000) {
        clock->setMicroseconds(now);
        queue->advance();
        if (!changed && changeAtUs >= 0 && now - startT >= changeAtUs) {
            changed = true;
            s.setFactor(d1);
        }
        while (s.tick()) {
        }
    }
    QCOMPARE(queue->played.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(queue->played[i].first, i + 1);
        const double t = notes.times[i + 1];
        const bool before = changeAtUs < 0 || t * d0 < changeAtUs;
        const double expected = before ? startT + t * d0 : startT + changeAtUs + (t - changeAtUs / d0) * d1;
        QCOMPARE(queue->played[i].second, expected);
    }
    // The window follows every event too.
    QCOMPARE(s.takeProgress().sent.size(), 10);
}

void TestPlaybackRules::retimingFollowsALaggingSynthesizer_data()
{
    QTest::addColumn<float>("d0");
    QTest::addColumn<float>("d1");
    QTest::addColumn<double>("changeAtUs");
    QTest::addColumn<QList<double>>("heardMs");
    // The synthesizer is 100 ms behind the clock. Events 30 ms apart in list time; when the
    // factor changes, it has played the first four: the fifth comes one old step after the
    // fourth, and from there on the steps are the new ones. Nothing is bunched, nothing waits.
    QTest::newRow("slower") << 1.0f << 2.0f << 200000.0
                            << QList<double>{100, 130, 160, 190, 220, 280, 340, 400, 460, 520};
    QTest::newRow("faster") << 2.0f << 1.0f << 300000.0
                            << QList<double>{100, 160, 220, 280, 340, 370, 400, 430, 460, 490};
}

void TestPlaybackRules::retimingFollowsALaggingSynthesizer()
{
    QFETCH(float, d0);
    QFETCH(float, d1);
    QFETCH(double, changeAtUs);
    QFETCH(QList<double>, heardMs);
    auto clock = std::make_shared<FakeClock>();
    auto queue = std::make_shared<FakeQueue>(clock.get());
    queue->lagUs = 100000;
    PlaybackScheduler s(clock, false);
    s.setQueue(queue, 1);
    const TenNotes notes(false);
    s.setFactor(d0);
    s.load(notes.times, notes.keys, notes.vels, 0.0);
    s.setSending(true);
    for (double now = 0; now < 1000000; now += 5000) {
        clock->setMicroseconds(now);
        queue->advance();
        if (now == changeAtUs)
            s.setFactor(d1);
        while (s.tick()) {
        }
    }
    QList<double> heard;
    for (int i = 0; i < queue->played.size(); ++i) {
        QCOMPARE(queue->played[i].first, i + 1);
        heard << queue->played[i].second / 1000.0;
    }
    QCOMPARE(heard, heardMs);
}

void TestPlaybackRules::windowFollowsWhenHeard_data()
{
    QTest::addColumn<double>("heardAfterUs");
    QTest::addColumn<double>("raisedToUs");   // from the sixth event on; < 0: no change
    QTest::newRow("no output latency") << 0.0 << -1.0;
    QTest::newRow("the smallest") << 20000.0 << -1.0;
    QTest::newRow("raised") << 70000.0 << -1.0;
    QTest::newRow("raised while playing") << 20000.0 << 30000.0;
}

void TestPlaybackRules::windowFollowsWhenHeard()
{
    // The sound is queued for each event's time and heard as much later as the output holds
    // ahead; the window follows each event (its key lights) when it is heard, not before.
    QFETCH(double, heardAfterUs);
    QFETCH(double, raisedToUs);
    auto clock = std::make_shared<FakeClock>();
    auto queue = std::make_shared<FakeQueue>(clock.get());
    queue->heardUs = heardAfterUs;
    PlaybackScheduler s(clock, false);
    s.setQueue(queue, 1);
    const TenNotes notes(false);
    s.load(notes.times, notes.keys, notes.vels, 0.0);
    s.setSending(true);
    QList<double> followedMs;
    for (double now = 0; now < 600000; now += 1000) {
        clock->setMicroseconds(now);
        queue->advance();
        while (s.tick()) {
        }
        for (int i = 0; i < s.takeProgress().sent.size(); ++i)
            followedMs << now / 1000.0;
        if (raisedToUs >= 0 && followedMs.size() == 5)
            queue->heardUs = raisedToUs;
    }
    QCOMPARE(queue->played.size(), 10);
    QCOMPARE(followedMs.size(), 10);
    for (int i = 0; i < 10; ++i) {
        // The sound is not held back.
        QCOMPARE(queue->played[i].second, notes.times[i + 1]);
        const double heard = i >= 5 && raisedToUs >= 0 ? raisedToUs : heardAfterUs;
        QCOMPARE(followedMs[i], (notes.times[i + 1] + heard) / 1000.0);
    }
}

void TestPlaybackRules::windowWaitsForTheOutputsWord_data()
{
    // As the pass starts the output has not told when its sound is heard (it goes on): until it
    // does, the queue's figure is the last one of before, a guess.
    QTest::addColumn<double>("guessUs");
    QTest::addColumn<double>("toldAtUs");   // when the output tells
    QTest::addColumn<double>("toldUs");     // what it tells
    QTest::newRow("the old figure smaller") << 20000.0 << 40000.0 << 60000.0;
    QTest::newRow("the old figure larger") << 130000.0 << 40000.0 << 60000.0;
    QTest::newRow("told after the note is due by the new figure") << 20000.0 << 90000.0 << 60000.0;
}

void TestPlaybackRules::windowWaitsForTheOutputsWord()
{
    // The first key of a pass lights by the figure the output tells as it plays, never by the
    // guess of before: not before it is told, and at once when it is told late.
    QFETCH(double, guessUs);
    QFETCH(double, toldAtUs);
    QFETCH(double, toldUs);
    auto clock = std::make_shared<FakeClock>();
    auto queue = std::make_shared<FakeQueue>(clock.get());
    queue->heardUs = guessUs;
    queue->known = false;
    PlaybackScheduler s(clock, false);
    s.setQueue(queue, 1);
    const TenNotes notes(false);
    s.load(notes.times, notes.keys, notes.vels, 0.0);
    s.setSending(true);
    double firstFollowedUs = -1;
    for (double now = 0; now < 400000 && firstFollowedUs < 0; now += 1000) {
        clock->setMicroseconds(now);
        if (now >= toldAtUs && !queue->known) {
            queue->known = true;
            queue->heardUs = toldUs;
        }
        queue->advance();
        while (s.tick()) {
        }
        if (!s.takeProgress().sent.isEmpty())
            firstFollowedUs = now;
    }
    QCOMPARE(firstFollowedUs, std::max(notes.times[1] + toldUs, toldAtUs));
}

void TestPlaybackRules::stopTakesBackTheQueue()
{
    auto clock = std::make_shared<FakeClock>();
    auto queue = std::make_shared<FakeQueue>(clock.get());
    PlaybackScheduler s(clock, false);
    s.setQueue(queue, 1);
    s.load({0.0, 0.0, 50000.0, 100000.0, 300000.0}, {0, 60, 61, 62, 63}, {0, 90, 90, 90, 90}, 0.0);
    s.setSending(true);
    QVERIFY(s.tick());   // the first is due at once; the next two are queued ahead
    queue->advance();
    const int before = queue->unqueued;
    s.setSending(false);
    QCOMPARE(queue->unqueued, before + 1);
    clock->setMicroseconds(400000);
    queue->advance();
    QVERIFY(!s.tick());
    QCOMPARE(queue->played, (QList<QPair<int, double>>{{1, 0.0}}));
}

void TestPlaybackRules::threadSendsEveryEventInOrder()
{
    // The real thread on the machine's clock: every event once, in list order, and the end told.
    auto clock = std::make_shared<SteadyClock>();
    // What the thread's callbacks use outlives the scheduler, which joins its thread.
    std::mutex m;
    std::condition_variable cv;
    QList<int> keys;
    bool ended = false;
    PlaybackScheduler s(clock, true);
    QVERIFY(s.threaded());
    s.setSound([&](int key, int) {
        std::lock_guard lock(m);
        keys.append(key);
    });
    s.setWake([&] { cv.notify_all(); });
    QVector<double> times{0.0};
    QVector<int> notes{0}, vels{0};
    for (int i = 1; i <= 40; ++i) {
        times << (i / 4) * 500.0;   // chords of four, half a millisecond apart
        notes << i;
        vels << 90;
    }
    s.load(times, notes, vels, clock->Microseconds());
    s.setSending(true);
    QList<int> sent;
    {
        std::unique_lock lock(m);
        for (int round = 0; round < 200 && !ended; ++round) {
            cv.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            const PlaybackScheduler::Progress p = s.takeProgress();
            sent += QList<int>(p.sent.cbegin(), p.sent.cend());
            ended = ended || p.ended;
            lock.lock();
        }
    }
    QVERIFY(ended);
    QList<int> expected;
    for (int i = 1; i <= 40; ++i)
        expected << i;
    QCOMPARE(sent, expected);
    QCOMPARE(keys, expected);
}

// ---- The instrument table

void TestPlaybackRules::instrumentGroups()
{
    const InstrumentTable &t = InstrumentTable::instance();
    QCOMPARE(t.rowCount(), 18);
    const QVector<int> sizes{21, 12, 16, 19, 12, 9, 11, 15, 8, 8, 12, 8, 11, 10, 13, 41, 0, 9};
    int total = 0;
    for (int row = 0; row < 18; ++row) {
        const InstrumentGroup *g = t.group(row);
        if (row == 16) {
            QVERIFY(!g);   // the separator
            QCOMPARE(t.rows()[16].text, QStringLiteral("-"));
            continue;
        }
        QVERIFY(g);
        QCOMPARE(int(g->instruments.size()), sizes[row]);
        QCOMPARE(g->numberList().split(QLatin1Char(',')).size(), sizes[row]);
        QCOMPARE(g->firstNumber(), row == 17 ? 16385 : 8 * row + 1);
        // Rows 0 to 7 of a family are its eight General MIDI programs, the later ones GS.
        for (int i = 0; i < g->instruments.size(); ++i) {
            if (row < 16 && i < 8)
                QCOMPARE(g->instruments[i].number, 8 * row + 1 + i);
            else if (i > 0)
                QVERIFY2(g->instruments[i].name.startsWith(QLatin1String("(GS)")), qPrintable(g->instruments[i].name));
        }
        total += sizes[row];
    }
    QCOMPARE(total, 235);
    QCOMPARE(t.allNumbers().size(), 235);
    QVERIFY(!t.group(-1));
    QVERIFY(!t.group(18));
    QCOMPARE(t.rows()[0].text, QStringLiteral("ピアノ系"));
    QCOMPARE(t.rows()[15].text, QStringLiteral("効果音(SFX)系"));
    QCOMPARE(t.rows()[17].text, QStringLiteral("ドラムセット"));
    QCOMPARE(t.group(0)->numberList(),
             QStringLiteral("1,2,3,4,5,6,7,8,1025,2049,1026,1027,1028,1029,2053,3077,1030,2054,1031,2055,3079"));
    QCOMPARE(t.group(17)->numberList(), QStringLiteral("16385,16393,16401,16409,16410,16417,16425,16433,16441"));
}

void TestPlaybackRules::instrumentNumbers_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("0/0") << 0 << 0 << 1 << QStringLiteral("グランドピアノ(普通の)");
    QTest::newRow("0/8") << 0 << 8 << 1025 << QStringLiteral("(GS)グランドピアノワイド");
    QTest::newRow("0/20") << 0 << 20 << 3079 << QStringLiteral("(GS)チェンバロ(キーオフ付)");
    QTest::newRow("2/8") << 2 << 8 << 1041 << QStringLiteral("(GS)電子オルガン(調子外れ)");
    QTest::newRow("2/11 same text") << 2 << 11 << 1042 << QStringLiteral("(GS)電子オルガン(調子外れ)");
    QTest::newRow("2/12 same text") << 2 << 12 << 4114 << QStringLiteral("(GS)電子オルガン(バリエーション)");
    QTest::newRow("10/4 full-width ampersand") << 10 << 4 << 85 << QStringLiteral("シンセリード5(ギター＆サックス)");
    QTest::newRow("15/8 minus sign") << 15 << 8 << 249 << QString::fromUtf8("(GS)ギタ\u2212(カッティング)");
    QTest::newRow("15/40") << 15 << 40 << 512 << QStringLiteral("(GS)爆発");
    QTest::newRow("17/0") << 17 << 0 << 16385 << QStringLiteral("標準的セット");
    QTest::newRow("17/4") << 17 << 4 << 16410 << QStringLiteral("(GS)ドラムマシンセット");
    QTest::newRow("17/8") << 17 << 8 << 16441 << QStringLiteral("(GS)効果音セット");
}

void TestPlaybackRules::instrumentNumbers()
{
    QFETCH(int, group);
    QFETCH(int, row);
    QFETCH(int, number);
    QFETCH(QString, name);
    const InstrumentGroup *g = InstrumentTable::instance().group(group);
    QVERIFY(g);
    QCOMPARE(g->instruments[row].number, number);
    QCOMPARE(g->names(NameForm::Plain)[row], name);
    QCOMPARE(NumberListField(g->numberList(), row + 1), number);
}

void TestPlaybackRules::instrumentNameForms()
{
    const InstrumentTable &t = InstrumentTable::instance();
    QCOMPARE(t.group(0)->names(NameForm::Opening)[8], QStringLiteral("グランドピアノワイド"));
    QCOMPARE(t.group(0)->names(NameForm::ScoreChoice)[8], QStringLiteral("(GS)グランドピアノワイド"));
    QCOMPARE(t.group(8)->names(NameForm::ScoreChoice)[3], QStringLiteral("バリトンサックス"));
    QCOMPARE(t.group(8)->names(NameForm::Plain)[3], QStringLiteral("バりトンサックス"));
    // Every other name is the same in every form.
    int differing = 0;
    for (const InstrumentGroup &g : t.rows())
        for (NameForm f : {NameForm::Opening, NameForm::ScoreChoice})
            for (int i = 0; i < g.instruments.size(); ++i)
                differing += g.names(f)[i] != g.names(NameForm::Plain)[i];
    QCOMPARE(differing, 2);
}

void TestPlaybackRules::numberListField_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("value");
    QTest::newRow("first") << "65,66,67" << 1 << 65;
    QTest::newRow("last") << "65,66,67" << 3 << 67;
    QTest::newRow("past the end") << "65,66,67" << 4 << 0;
    QTest::newRow("field 0") << "65,66,67" << 0 << 0;
    QTest::newRow("empty field") << "65,,67" << 2 << 0;
    QTest::newRow("empty list") << "" << 1 << 0;
}

void TestPlaybackRules::numberListField()
{
    QFETCH(QString, list);
    QFETCH(int, field);
    QFETCH(int, value);
    QCOMPARE(NumberListField(list, field), value);
}

// ---- Tempo and volume

void TestPlaybackRules::tempoSteps_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("event");
    QTest::addColumn<float>("factor");
    QTest::newRow("0") << 0 << "40" << "Largo" << "00FF5103124F80" << 1.5f;
    QTest::newRow("1") << 1 << "50" << "Largo" << "00FF51030F4240" << 1.4f;
    QTest::newRow("2") << 2 << "60" << "Larghetto" << "00FF51030D1436" << 1.3f;
    QTest::newRow("3") << 3 << "70" << "Adagio" << "00FF51030B71B0" << 1.25f;
    QTest::newRow("6") << 6 << "100" << "Andante" << "00FF51030852AE" << 1.1f;
    QTest::newRow("7") << 7 << "110" << "Moderato" << "00FF510307A120" << 1.0f;
    QTest::newRow("8") << 8 << "120" << "Moderato" << "00FF5103070AE2" << 0.95f;
    QTest::newRow("11") << 11 << "150" << "Allegro" << "00FF5103051615" << 0.8f;
    QTest::newRow("12") << 12 << "160" << "Presto" << "00FF51030493E0" << 0.75f;
    QTest::newRow("14") << 14 << "190" << "Presto" << "00FF510303450D" << 0.65f;
    QTest::newRow("15") << 15 << "210" << "Prestissimo" << "00FF5103045C12" << 0.6f;
}

void TestPlaybackRules::tempoSteps()
{
    QFETCH(int, step);
    QFETCH(QString, label);
    QFETCH(QString, term);
    QFETCH(QString, event);
    QFETCH(float, factor);
    const TempoStep *s = tempoStep(step);
    QVERIFY(s);
    QCOMPARE(s->label, label);
    QCOMPARE(s->term, term);
    QCOMPARE(tempoEventText(step), event);
    QCOMPARE(s->factor, factor);   // exactly, in single precision
}

void TestPlaybackRules::volumeSteps_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("picture");
    const int levels[] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 7};
    const char *pictures[] = {"Speaker0", "Speaker0", "Speaker1", "Speaker1", "Speaker2",
                              "Speaker2", "Speaker2", "Speaker2", "Speaker3", "Speaker3"};
    for (int v = 0; v < 10; ++v)
        QTest::addRow("%d", v) << v << levels[v] << QString::fromLatin1(pictures[v]);
}

void TestPlaybackRules::volumeSteps()
{
    QFETCH(int, step);
    QFETCH(int, level);
    QFETCH(QString, picture);
    const VolumeStep *s = volumeStep(step);
    QVERIFY(s);
    QCOMPARE(s->level, level);
    QCOMPARE(s->picture, picture);
}

void TestPlaybackRules::stepsOutsideTheTables()
{
    QVERIFY(!tempoStep(-1));
    QVERIFY(!tempoStep(16));
    QVERIFY(!volumeStep(10));
    QCOMPARE(tempoEventText(16), QString());
}

QTEST_GUILESS_MAIN(TestPlaybackRules)
#include "test_playback_rules.moc"
