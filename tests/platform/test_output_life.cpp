// The output's life as a table: every state's answer to every event, the waits before the tries
// after failures, and that from any state a note played once the server answers again brings
// the sound back, whether a try is due when it comes or only later (the machine cannot be left
// in a state no note gets out of).
#include "platform/sound/output_life.h"

#include <QtTest>

#include <map>
#include <tuple>

using namespace output_life;

Q_DECLARE_METATYPE(output_life::State)
Q_DECLARE_METATYPE(output_life::Event)
Q_DECLARE_METATYPE(output_life::Action)

namespace {
const State kStates[] = {State::Closed,  State::Opening,  State::Playing, State::Standing,
                         State::GoingOn, State::Failed,   State::Retrying, State::StandIn,
                         State::StandInTrying, State::Joining};
const Event kEvents[] = {Event::Demand, Event::Silence,        Event::StandRefused, Event::Idle,
                         Event::Opened, Event::OpenFailed,     Event::WentOn,       Event::GoOnGone,
                         Event::GoOnUnanswered, Event::Dead,   Event::RetryDue,     Event::PassWaited,
                         Event::Heard};

// Every move that changes something; any other (state, event, retry due, heard) stays, doing
// nothing. Heard: the output playing has told when its sound is heard.
using Key = std::tuple<State, Event, bool, bool>;
std::map<Key, Step> moves()
{
    std::map<Key, Step> m;
    const auto both = [&m](State s, Event e, Step step) {
        for (bool due : {false, true})
            for (bool heard : {false, true})
                m[{s, e, due, heard}] = step;
    };
    const auto heardOrNot = [&m](State s, Event e, bool heard, Step step) {
        m[{s, e, false, heard}] = step;
        m[{s, e, true, heard}] = step;
    };
    both(State::Closed, Event::Demand, {State::Opening, Action::Open});
    for (State opening : {State::Opening, State::Retrying}) {
        both(opening, Event::Opened, {State::Playing, Action::None});
        both(opening, Event::OpenFailed, {State::Failed, Action::None});
    }
    both(State::Playing, Event::Silence, {State::Standing, Action::StandStill});
    both(State::Playing, Event::Idle, {State::Closed, Action::Close});
    // An output lost after it was heard is opened again at once; one whose server never played
    // it is given up as one that could not be opened, and so is one a pass has waited for as
    // long as it may: the stand-in plays the pass on.
    heardOrNot(State::Playing, Event::Dead, true, {State::Opening, Action::Reopen});
    heardOrNot(State::Playing, Event::Dead, false, {State::Failed, Action::Close});
    heardOrNot(State::Playing, Event::PassWaited, false, {State::StandIn, Action::CloseForStandIn});
    both(State::Standing, Event::Demand, {State::GoingOn, Action::GoOn});
    both(State::Standing, Event::StandRefused, {State::Playing, Action::None});
    both(State::Standing, Event::Idle, {State::Closed, Action::Close});
    both(State::GoingOn, Event::WentOn, {State::Playing, Action::None});
    both(State::GoingOn, Event::GoOnGone, {State::Opening, Action::Reopen});
    both(State::GoingOn, Event::GoOnUnanswered, {State::Failed, Action::Close});
    // After a failure a note tries again only once the retry is due; queued notes that wait
    // have the keeper try when it is.
    m[{State::Failed, Event::Demand, true, false}] = {State::Retrying, Action::Open};
    m[{State::Failed, Event::Demand, true, true}] = {State::Retrying, Action::Open};
    both(State::Failed, Event::RetryDue, {State::Retrying, Action::Open});
    // A pass that waited as long as it may plays on with the stand-in, which is tried beside
    // like a failed output, and stops when nothing is left for it to play.
    both(State::Failed, Event::PassWaited, {State::StandIn, Action::StartStandIn});
    m[{State::StandIn, Event::Demand, true, false}] = {State::StandInTrying, Action::Open};
    m[{State::StandIn, Event::Demand, true, true}] = {State::StandInTrying, Action::Open};
    both(State::StandIn, Event::RetryDue, {State::StandInTrying, Action::Open});
    both(State::StandIn, Event::Silence, {State::Failed, Action::StopStandIn});
    both(State::StandIn, Event::Idle, {State::Failed, Action::StopStandIn});
    // The output that opens beside the stand-in plays silence until its server plays it, then
    // takes over; one that is never played is closed, and tried again later.
    both(State::StandInTrying, Event::Opened, {State::Joining, Action::None});
    both(State::StandInTrying, Event::OpenFailed, {State::StandIn, Action::None});
    both(State::Joining, Event::Heard, {State::Playing, Action::HandOver});
    both(State::Joining, Event::Dead, {State::StandIn, Action::Close});
    both(State::Joining, Event::Silence, {State::Playing, Action::HandOver});
    both(State::Joining, Event::Idle, {State::Playing, Action::HandOver});
    return m;
}

constexpr long long kMs = 1'000'000;

// A Life brought to `state` at time `now` by the events that lead there.
Life lifeIn(State state, long long &now)
{
    Life life;
    const auto go = [&](Event e) { life.move(e, now += kMs); };
    switch (state) {
    case State::Closed:
        break;
    case State::Opening:
        go(Event::Demand);
        break;
    case State::Playing:
    case State::Standing:
    case State::GoingOn:
        go(Event::Demand);
        go(Event::Opened);
        go(Event::Heard);
        if (state != State::Playing)
            go(Event::Silence);
        if (state == State::GoingOn)
            go(Event::Demand);
        break;
    case State::Failed:
    case State::Retrying:
    case State::StandIn:
    case State::StandInTrying:
    case State::Joining:
        go(Event::Demand);
        go(Event::OpenFailed);
        if (state == State::StandIn || state == State::StandInTrying || state == State::Joining)
            go(Event::PassWaited);
        if (state == State::Retrying || state == State::StandInTrying || state == State::Joining) {
            now = life.retryAtNs() - kMs;
            go(Event::RetryDue);
        }
        if (state == State::Joining)
            go(Event::Opened);
        break;
    }
    return life;
}
}

class TestOutputLife : public QObject {
    Q_OBJECT
private slots:
    void everyMove();
    void theWaitBeforeATry();
    void aNoteOnceTheServerAnswersBringsTheSoundBack_data();
    void aNoteOnceTheServerAnswersBringsTheSoundBack();
    void aWaitingPassPlaysOn_data();
    void aWaitingPassPlaysOn();
    void whenAnOutputIsDead_data();
    void whenAnOutputIsDead();
    void theWaitsMayBeShorter_data();
    void theWaitsMayBeShorter();
    void theSilenceStandsThenCloses();
};

void TestOutputLife::everyMove()
{
    const std::map<Key, Step> expected = moves();
    int changed = 0;
    for (State s : kStates) {
        for (Event e : kEvents) {
            for (bool due : {false, true}) {
                for (bool heard : {false, true}) {
                    const auto it = expected.find({s, e, due, heard});
                    const Step want = it != expected.end() ? it->second : Step{s, Action::None};
                    const Step got = next(s, e, due, heard);
                    const QByteArray where = QByteArray(nameOf(s)) + " + " + nameOf(e) + (due ? " (retry due)" : "")
                        + (heard ? " (heard)" : "") + ": " + nameOf(got.next) + ", wanted " + nameOf(want.next);
                    QVERIFY2(got.next == want.next, where.constData());
                    QVERIFY2(got.action == want.action, where.constData());
                    changed += got.next != s;
                }
            }
        }
    }
    QCOMPARE(changed, int(expected.size()));
}

void TestOutputLife::theWaitBeforeATry()
{
    // Each failure in a row doubles the wait before the next try, up to a second; an output
    // that plays forgets it. Whatever ends in a failure (an open, a stream that did not go on,
    // the first open of all) counts.
    long long now = 0;
    Life life = lifeIn(State::Failed, now);
    QVERIFY(output_life::works(State::Closed));
    QVERIFY(!output_life::works(State::Failed));
    const long long firstFailed = now;
    QCOMPARE(life.retryAtNs() - firstFailed, kFirstRetryNs);
    QVERIFY(!life.retryDue(now));
    // A note before the try is due moves nothing; the keeper's try once it is, does.
    QCOMPARE(life.move(Event::Demand, now + kMs).next, State::Failed);
    QCOMPARE(life.retryAtNs() - firstFailed, kFirstRetryNs);
    const long long waits[] = {kFirstRetryNs, 2 * kFirstRetryNs, kLongestRetryNs, kLongestRetryNs};
    for (long long wait : waits) {
        QCOMPARE(life.retryAtNs() - now, wait);
        now = life.retryAtNs();
        QVERIFY(life.retryDue(now));
        QCOMPARE(life.move(Event::Demand, now).action, Action::Open);
        QCOMPARE(life.move(Event::OpenFailed, now += 3 * kMs).next, State::Failed);
    }
    now = life.retryAtNs();
    life.move(Event::RetryDue, now);
    life.move(Event::Opened, now += kMs);
    QCOMPARE(life.state(), State::Playing);
    // Open and never played by its server: found dead, a failure like any other.
    QCOMPARE(life.move(Event::Dead, now += kStartDeadAfterNs).action, Action::Close);
    QCOMPARE(life.retryAtNs() - now, kLongestRetryNs);
    now = life.retryAtNs();
    life.move(Event::RetryDue, now);
    life.move(Event::Opened, now += kMs);
    QVERIFY(!life.heard());
    life.move(Event::Heard, now += kMs);
    QVERIFY(life.heard());
    // Lost again later: the waits start over, here from a standing stream that did not answer.
    life.move(Event::Silence, now += kMs);
    life.move(Event::Demand, now += kMs);
    QCOMPARE(life.move(Event::GoOnUnanswered, now += 1500 * kMs).action, Action::Close);
    QCOMPARE(life.state(), State::Failed);
    QCOMPARE(life.retryAtNs() - now, kFirstRetryNs);

    // The stand-in starting and stopping moves no try; a try beside it that fails doubles the
    // wait as any other.
    const long long dueAt = life.retryAtNs();
    QCOMPARE(life.move(Event::PassWaited, now += kMs).action, Action::StartStandIn);
    QCOMPARE(life.retryAtNs(), dueAt);
    QCOMPARE(life.move(Event::Silence, now += kMs).action, Action::StopStandIn);
    QCOMPARE(life.retryAtNs(), dueAt);
    life.move(Event::PassWaited, now += kMs);
    now = dueAt;
    QCOMPARE(life.move(Event::RetryDue, now).next, State::StandInTrying);
    QCOMPARE(life.move(Event::OpenFailed, now += kMs).next, State::StandIn);
    QCOMPARE(life.retryAtNs() - now, 2 * kFirstRetryNs);
    QVERIFY(!output_life::works(State::StandIn));
    QVERIFY(output_life::standIn(State::StandInTrying));
    // One that opens beside the stand-in and is never played is closed, and counts as a failure.
    now = life.retryAtNs();
    life.move(Event::RetryDue, now);
    QCOMPARE(life.move(Event::Opened, now += kMs).next, State::Joining);
    QVERIFY(!output_life::works(State::Joining));
    QCOMPARE(life.move(Event::Dead, now += kStartDeadAfterNs).next, State::StandIn);
    QCOMPARE(life.retryAtNs() - now, 4 * kFirstRetryNs);
    // Heard, it takes over: the failures in a row are over.
    now = life.retryAtNs();
    life.move(Event::RetryDue, now);
    life.move(Event::Opened, now += kMs);
    QCOMPARE(life.move(Event::Heard, now += kMs).action, Action::HandOver);
    QVERIFY(life.heard());
    QCOMPARE(life.retryAtNs(), 0LL);
}

void TestOutputLife::aNoteOnceTheServerAnswersBringsTheSoundBack_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("retryDue");   // when the note comes after what was under way ended
    for (State s : kStates) {
        QTest::newRow(qPrintable(QStringLiteral("%1, a try due").arg(QLatin1String(nameOf(s))))) << s << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, no try due yet").arg(QLatin1String(nameOf(s))))) << s << false;
    }
}

void TestOutputLife::aNoteOnceTheServerAnswersBringsTheSoundBack()
{
    // Whatever the keeper is doing, it ends (answered or given up), then a note comes, at once or
    // once the retry is due, and the server answers everything: the output plays. A note that
    // comes before a try is due waits for the keeper's try, which comes within a second.
    QFETCH(State, state);
    QFETCH(bool, retryDue);
    long long now = 0;
    Life life = lifeIn(state, now);
    QCOMPARE(life.state(), state);
    // The server answers everything, and plays every output it takes.
    const auto carryOut = [&](Action action) {
        if (action == Action::Open || action == Action::Reopen)
            life.move(Event::Opened, now += kMs);
        else if (action == Action::GoOn)
            life.move(Event::WentOn, now += kMs);
        if (action == Action::Open || action == Action::Reopen || action == Action::GoOn)
            life.move(Event::Heard, now += kMs);
    };
    // What is under way ends, each way it can.
    if (life.state() == State::Opening || life.state() == State::Retrying || life.state() == State::StandInTrying)
        life.move(Event::OpenFailed, now += kMs);
    if (life.state() == State::GoingOn)
        carryOut(life.move(Event::GoOnUnanswered, now += kMs).action);
    if (life.state() == State::Joining)
        life.move(Event::Heard, now += kMs);
    if (retryDue)
        now = std::max(now, life.retryAtNs());
    else
        now += kMs;
    const Step step = life.move(Event::Demand, now);
    carryOut(step.action);
    if (life.state() == State::Failed || life.state() == State::StandIn) {
        QVERIFY2(!retryDue, nameOf(state));
        // The keeper tries once the wait is over.
        QVERIFY(life.retryAtNs() - now <= kLongestRetryNs);
        now = life.retryAtNs();
        QVERIFY(life.retryDue(now));
        carryOut(life.move(Event::RetryDue, now).action);
    }
    QVERIFY2(life.state() == State::Playing, nameOf(life.state()));
    QVERIFY(life.heard());
}

QTEST_GUILESS_MAIN(TestOutputLife)
#include "test_output_life.moc"

// When a pass that waits for a failed output plays on with the stand-in, by the events since the
// start: 0 none waits, 1 at once, else so long after the sound began to wait.
void TestOutputLife::aWaitingPassPlaysOn_data()
{
    QTest::addColumn<QList<int>>("events");   // Event values, 1 ms apart from 1 ms on
    QTest::addColumn<bool>("anchored");       // a pass anchored once they are through
    QTest::addColumn<bool>("notesQueued");
    QTest::addColumn<long long>("askedNs");   // when the sound began to wait (0: not known)
    QTest::addColumn<long long>("playsOnAtNs");
    const int demand = int(Event::Demand), opened = int(Event::Opened), failed = int(Event::OpenFailed),
              dead = int(Event::Dead), waited = int(Event::PassWaited), silence = int(Event::Silence),
              due = int(Event::RetryDue), heard = int(Event::Heard);
    const long long asked = 40 * kMs;
    const long long later = asked + kPassWaitsNs;
    QTest::newRow("never found, a pass") << QList<int>{demand, failed} << true << false << asked << 1LL;
    QTest::newRow("never found, nothing waits") << QList<int>{demand, failed} << false << false << asked << 0LL;
    QTest::newRow("lost, a pass anchored") << QList<int>{demand, opened, heard, dead, failed} << true << false << asked << later;
    QTest::newRow("lost, notes queued") << QList<int>{demand, opened, heard, dead, failed} << false << true << asked << later;
    QTest::newRow("lost, the wait's start unknown")
        << QList<int>{demand, opened, heard, dead, failed} << true << false << 0LL << 1LL;
    QTest::newRow("lost, a pass played on silently")
        << QList<int>{demand, opened, heard, dead, failed, waited, silence} << false << true << asked << 1LL;
    QTest::newRow("played on, then heard again, lost again")
        << QList<int>{demand, opened, heard, dead, failed, waited, due, opened, heard, dead, failed} << false << true
        << asked << later;
    QTest::newRow("anchored while failed, then played by the stand-in")
        << QList<int>{demand, opened, heard, dead, failed, -1, waited, silence} << false << false << asked << 0LL;
    QTest::newRow("anchored while failed, then played by an output")
        << QList<int>{demand, opened, heard, dead, failed, -1, due, opened, heard, dead, failed} << false << false << asked
        << 0LL;
    // An output that opened counts once its server plays it: until then a pass waits for it as
    // long as for a failed one, and no longer.
    QTest::newRow("open, not yet heard, a pass anchored") << QList<int>{demand, opened} << true << false << asked << later;
    QTest::newRow("open, not yet heard, notes queued") << QList<int>{demand, opened} << false << true << asked << later;
    QTest::newRow("open, not yet heard, nothing waits") << QList<int>{demand, opened} << false << false << asked << 0LL;
    QTest::newRow("open and heard, a pass") << QList<int>{demand, opened, heard} << true << true << asked << 0LL;
    QTest::newRow("never heard, found dead: none was ever found")
        << QList<int>{demand, opened, dead} << true << false << asked << 1LL;
    QTest::newRow("not yet heard, the pass played on; an output joins the stand-in")
        << QList<int>{demand, opened, heard, dead, opened, -1, waited, due, opened} << false << true << asked << 0LL;
}

void TestOutputLife::aWaitingPassPlaysOn()
{
    QFETCH(QList<int>, events);
    QFETCH(bool, anchored);
    QFETCH(bool, notesQueued);
    QFETCH(long long, askedNs);
    QFETCH(long long, playsOnAtNs);
    Life life;
    long long now = 0;
    for (int e : events) {
        now += kMs;
        if (e < 0)
            life.passAsked();   // a pass anchored here
        else if (Event(e) == Event::RetryDue)
            life.move(Event::RetryDue, now = std::max(now, life.retryAtNs()));
        else
            life.move(Event(e), now);
    }
    if (anchored)
        life.passAsked();
    QCOMPARE(life.passPlaysOnAtNs(notesQueued, askedNs), playsOnAtNs);
}

// When an output is dead: heard, by its last period (longer while it has not yet played beyond
// its buffer); never heard since it opened or went on, by that moment.
void TestOutputLife::whenAnOutputIsDead_data()
{
    QTest::addColumn<bool>("heard");
    QTest::addColumn<bool>("playedOn");
    QTest::addColumn<long long>("sinceLastPeriodNs");
    QTest::addColumn<long long>("sinceOpenedNs");
    QTest::addColumn<bool>("dead");
    const long long s = 1000 * kMs;
    QTest::newRow("heard, playing on, a period 0.9 s ago") << true << true << 900 * kMs << 60 * s << false;
    QTest::newRow("heard, playing on, a period 1 s ago") << true << true << 1 * s << 60 * s << true;
    QTest::newRow("heard, its buffer only, a period 4 s ago") << true << false << 4 * s << 60 * s << false;
    QTest::newRow("heard, its buffer only, a period 5 s ago") << true << false << 5 * s << 60 * s << true;
    QTest::newRow("never heard, rendering, open 4.9 s") << false << true << 0LL << 4900 * kMs << false;
    QTest::newRow("never heard, rendering, open 5 s") << false << true << 0LL << 5 * s << true;
    QTest::newRow("never heard, silent, open 1 s") << false << false << 1 * s << 1 * s << false;
}

void TestOutputLife::whenAnOutputIsDead()
{
    QFETCH(bool, heard);
    QFETCH(bool, playedOn);
    QFETCH(long long, sinceLastPeriodNs);
    QFETCH(long long, sinceOpenedNs);
    QFETCH(bool, dead);
    const long long now = 100000 * kMs;
    QCOMPARE(output_life::dead(heard, playedOn, now, now - sinceLastPeriodNs, now - sinceOpenedNs), dead);
}

void TestOutputLife::theWaitsMayBeShorter_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("the program's") << 1.0;
    QTest::newRow("a tenth of them, a test's") << 0.1;
}

void TestOutputLife::theWaitsMayBeShorter()
{
    // A life waits as long as the waits it was made with say, the program's unless told: the
    // tries after failures in a row, a pass waiting for a lost output, and an output found dead,
    // each its own wait times the factor.
    QFETCH(double, factor);
    const auto times = [factor](long long ns) { return (long long)(double(ns) * factor); };
    const Waits waits = factor == 1.0 ? Waits() : Waits().scaled(factor);
    Life life(waits);
    long long now = 0;
    for (Event e : {Event::Demand, Event::Opened, Event::Heard, Event::Dead, Event::OpenFailed})
        life.move(e, now += kMs);
    QCOMPARE(life.state(), State::Failed);
    life.passAsked();
    QCOMPARE(life.passPlaysOnAtNs(false, now), now + times(kPassWaitsNs));
    for (long long wait : {times(kFirstRetryNs), 2 * times(kFirstRetryNs), times(kLongestRetryNs), times(kLongestRetryNs)}) {
        QCOMPARE(life.retryAtNs() - now, wait);
        QVERIFY(!life.retryDue(life.retryAtNs() - 1));
        now = life.retryAtNs();
        QCOMPARE(life.move(Event::RetryDue, now).next, State::Retrying);
        QCOMPARE(life.move(Event::OpenFailed, now).next, State::Failed);
    }
    // Dead once its wait has passed, not a nanosecond before: heard and playing on, heard with
    // its buffer only, and never heard.
    const long long at = 100000 * kMs;
    QVERIFY(!output_life::dead(true, true, at, at - times(kDeadAfterNs) + 1, 0, waits));
    QVERIFY(output_life::dead(true, true, at, at - times(kDeadAfterNs), 0, waits));
    QVERIFY(!output_life::dead(true, false, at, at - times(kStartDeadAfterNs) + 1, 0, waits));
    QVERIFY(output_life::dead(true, false, at, at - times(kStartDeadAfterNs), 0, waits));
    QVERIFY(!output_life::dead(false, true, at, at, at - times(kStartDeadAfterNs) + 1, waits));
    QVERIFY(output_life::dead(false, true, at, at, at - times(kStartDeadAfterNs), waits));
}

// The silence, as the keeper acts on it: stood still once, after the shorter wait, then closed
// after the longer, both counted from when it fell; a silence that falls anew starts over.
void TestOutputLife::theSilenceStandsThenCloses()
{
    const long long stand = 300 * kMs, close = 5000 * kMs;
    output_life::Silence silence;
    QVERIFY(!silence.noticed());
    silence.fell(1000 * kMs, 7);
    QVERIFY(silence.noticed());
    QCOMPARE(silence.activity(), 7u);
    QVERIFY(silence.standsFirst(true));
    QVERIFY(!silence.standsFirst(false));   // an output that may not stand closes at once
    QCOMPARE(silence.dueNs(true, stand, close), 1300 * kMs);
    silence.acted(true);
    QVERIFY(silence.noticed());
    QVERIFY(!silence.standsFirst(true));
    QCOMPARE(silence.dueNs(false, stand, close), 6000 * kMs);
    silence.acted(false);
    QVERIFY(!silence.noticed());
    // Sound forgets it; silence again counts from its own fall, and may stand still again.
    silence.fell(7000 * kMs, 9);
    silence.acted(true);
    silence.forget();
    QVERIFY(!silence.noticed());
    silence.fell(8000 * kMs, 10);
    QVERIFY(silence.standsFirst(true));
    QCOMPARE(silence.dueNs(true, stand, close), 8300 * kMs);
}
