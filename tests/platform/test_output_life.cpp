// The output's life as a table: every state's answer to every event, what a note does in each
// state, and that from any state a note played once the server answers again brings the sound
// back (the machine cannot be left in a state no note gets out of).
#include "platform/output_life.h"

#include <QtTest>

#include <map>
#include <tuple>

using namespace output_life;

Q_DECLARE_METATYPE(output_life::State)
Q_DECLARE_METATYPE(output_life::Event)
Q_DECLARE_METATYPE(output_life::Action)

namespace {
const State kStates[] = {State::None,    State::Closed,   State::Opening, State::Playing,
                         State::Standing, State::GoingOn, State::Failed,  State::Retrying};
const Event kEvents[] = {Event::Demand, Event::Silence,        Event::StandRefused, Event::Idle,
                         Event::Opened, Event::OpenFailed,     Event::WentOn,       Event::GoOnGone,
                         Event::GoOnUnanswered, Event::Dead,   Event::RetryDue};

// Every move that changes something; any other (state, event, retry due) stays, doing nothing.
using Key = std::tuple<State, Event, bool>;
std::map<Key, Step> moves()
{
    std::map<Key, Step> m;
    const auto both = [&m](State s, Event e, Step step) {
        m[{s, e, false}] = step;
        m[{s, e, true}] = step;
    };
    both(State::Closed, Event::Demand, {State::Opening, Action::Open});
    for (State opening : {State::Opening, State::Retrying}) {
        both(opening, Event::Opened, {State::Playing, Action::None});
        both(opening, Event::OpenFailed, {State::Failed, Action::None});
    }
    both(State::Playing, Event::Silence, {State::Standing, Action::StandStill});
    both(State::Playing, Event::Idle, {State::Closed, Action::Close});
    both(State::Playing, Event::Dead, {State::Opening, Action::Reopen});
    both(State::Standing, Event::Demand, {State::GoingOn, Action::GoOn});
    both(State::Standing, Event::StandRefused, {State::Playing, Action::None});
    both(State::Standing, Event::Idle, {State::Closed, Action::Close});
    both(State::GoingOn, Event::WentOn, {State::Playing, Action::None});
    both(State::GoingOn, Event::GoOnGone, {State::Opening, Action::Reopen});
    both(State::GoingOn, Event::GoOnUnanswered, {State::Failed, Action::Close});
    // After a failure a note tries again only once the retry is due; queued notes that wait
    // have the keeper try when it is.
    m[{State::Failed, Event::Demand, true}] = {State::Retrying, Action::Open};
    both(State::Failed, Event::RetryDue, {State::Retrying, Action::Open});
    return m;
}
}

class TestOutputLife : public QObject {
    Q_OBJECT
private slots:
    void everyMove();
    void whatANoteDoes_data();
    void whatANoteDoes();
    void aNoteOnceTheServerAnswersBringsTheSoundBack_data();
    void aNoteOnceTheServerAnswersBringsTheSoundBack();
};

void TestOutputLife::everyMove()
{
    const std::map<Key, Step> expected = moves();
    int changed = 0;
    for (State s : kStates) {
        for (Event e : kEvents) {
            for (bool due : {false, true}) {
                const auto it = expected.find({s, e, due});
                const Step want = it != expected.end() ? it->second : Step{s, Action::None};
                const Step got = next(s, e, due);
                const QByteArray where = QByteArray(nameOf(s)) + " + " + nameOf(e) + (due ? " (retry due)" : "") + ": "
                    + nameOf(got.next) + ", wanted " + nameOf(want.next);
                QVERIFY2(got.next == want.next, where.constData());
                QVERIFY2(got.action == want.action, where.constData());
                changed += got.next != s;
            }
        }
    }
    QCOMPARE(changed, int(expected.size()));
}

void TestOutputLife::whatANoteDoes_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("retryDue");
    QTest::addColumn<bool>("played");   // given to the synthesizer (else dropped, never heard)
    QTest::addColumn<bool>("works");    // the queue may be offered
    QTest::newRow("none at the start") << State::None << true << false << false;
    QTest::newRow("closed") << State::Closed << false << true << true;
    QTest::newRow("opening") << State::Opening << false << true << true;
    QTest::newRow("playing") << State::Playing << false << true << true;
    QTest::newRow("standing") << State::Standing << false << true << true;
    QTest::newRow("going on") << State::GoingOn << false << true << true;
    QTest::newRow("failed, a try not yet due") << State::Failed << false << false << false;
    QTest::newRow("failed, a try due: the note tries") << State::Failed << true << true << false;
    // A try after a failure may take as long as a stopped server is waited for: the notes of
    // that time would all start together if it succeeded.
    QTest::newRow("retrying") << State::Retrying << true << false << false;
}

void TestOutputLife::whatANoteDoes()
{
    QFETCH(State, state);
    QFETCH(bool, retryDue);
    QFETCH(bool, played);
    QFETCH(bool, works);
    QCOMPARE(noteIn(state, retryDue) == NoteFate::Play, played);
    QCOMPARE(output_life::works(state), works);
}

void TestOutputLife::aNoteOnceTheServerAnswersBringsTheSoundBack_data()
{
    QTest::addColumn<State>("state");
    for (State s : kStates) {
        if (s != State::None)
            QTest::newRow(nameOf(s)) << s;
    }
}

void TestOutputLife::aNoteOnceTheServerAnswersBringsTheSoundBack()
{
    // Whatever the keeper is doing, it ends (answered or given up), then a note comes once the
    // retry is due and the server answers everything: the output plays.
    QFETCH(State, state);
    State s = state;
    const auto answer = [&](Action action) {
        if (action == Action::Open || action == Action::Reopen)
            s = next(s, Event::Opened, true).next;
        else if (action == Action::GoOn)
            s = next(s, Event::WentOn, true).next;
    };
    // What is under way ends, each way it can.
    if (s == State::Opening || s == State::Retrying)
        s = next(s, Event::OpenFailed, true).next;
    if (s == State::GoingOn)
        s = next(s, Event::GoOnUnanswered, true).next;
    const Step step = next(s, Event::Demand, true);
    QVERIFY2(noteIn(s, true) == NoteFate::Play, nameOf(s));
    s = step.next;
    answer(step.action);
    QVERIFY2(s == State::Playing, nameOf(s));
}

QTEST_GUILESS_MAIN(TestOutputLife)
#include "test_output_life.moc"
