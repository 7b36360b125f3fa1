// What the synthesizer does with the keys handed to its rendering thread (key_rules.h), and the
// queue they reach it by (key_queue.h): its order, what it keeps when full, and a consumer that
// never waits for the producers.
#include "platform/sound/key_queue.h"
#include "platform/sound/key_rules.h"

#include <QStringList>
#include <QtTest>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using key_rules::Action;
using key_rules::KeyEvent;

namespace {
constexpr long long kMs = key_rules::kMsNs;

// Keys written as "p0:60@1000" (channel 0, key 60 pressed at 1000 ms), "r0:60@1200" (released)
// and "off@1300" (every note let go); "p0:60@1000~1050": a press set aside for a new stream's word,
// first taken by one of its periods at 1050 ms.
std::vector<KeyEvent> keysOf(const QString &text)
{
    std::vector<KeyEvent> keys;
    for (const QString &token : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList at = token.split(u'@');
        const QStringList when = at.value(1).split(u'~');
        const long long ns = when[0].toLongLong() * kMs;
        const long long takenNs = when.value(1).toLongLong() * kMs;
        if (at[0] == u"off") {
            keys.push_back({key_rules::kAllNotesOff, 0, 0, ns});
            continue;
        }
        const QStringList channelKey = at[0].mid(1).split(u':');
        keys.push_back({channelKey[0].toInt(), channelKey[1].toInt(), at[0][0] == u'p' ? 100 : 0, ns, takenNs});
    }
    return keys;
}

QString textOf(const std::vector<KeyEvent> &keys)
{
    QStringList tokens;
    for (const KeyEvent &k : keys) {
        if (k.channel == key_rules::kAllNotesOff)
            tokens << QStringLiteral("off@%1").arg(k.atNs / kMs);
        else
            tokens << QStringLiteral("%1%2:%3@%4").arg(k.velocity > 0 ? QStringLiteral("p") : QStringLiteral("r")).arg(k.channel).arg(k.key).arg(k.atNs / kMs);
    }
    return tokens.join(u' ');
}

// Keys down written as "0:60 1:48".
key_rules::KeysDown downOf(const QString &text)
{
    key_rules::KeysDown down{};
    for (const QString &token : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList channelKey = token.split(u':');
        down[channelKey[0].toInt()].set(channelKey[1].toInt());
    }
    return down;
}

QString textOf(const key_rules::KeysDown &down)
{
    QStringList tokens;
    for (int channel = 0; channel < key_rules::kChannels; ++channel) {
        for (int key = 0; key < key_rules::kKeys; ++key) {
            if (down[channel].test(key))
                tokens << QStringLiteral("%1:%2").arg(channel).arg(key);
        }
    }
    return tokens.join(u' ');
}

QString textOf(const std::vector<Action> &actions)
{
    QStringList words;
    for (Action action : actions) {
        switch (action) {
        case Action::Start: words << QStringLiteral("start"); break;
        case Action::Drop: words << QStringLiteral("drop"); break;
        case Action::Release: words << QStringLiteral("release"); break;
        case Action::ReleaseAndSilence: words << QStringLiteral("silence"); break;
        case Action::AllOff: words << QStringLiteral("alloff"); break;
        case Action::Skip: words << QStringLiteral("skip"); break;
        }
    }
    return words.join(u' ');
}

std::vector<KeyEvent> taken(KeyQueue &queue)
{
    const std::span<const KeyEvent> keys = queue.take();
    return {keys.begin(), keys.end()};
}
}

class TestKeyRules : public QObject {
    Q_OBJECT
private slots:
    void judging_data();
    void judging();
    void theQueueKeepsTheOrder_data();
    void theQueueKeepsTheOrder();
    void aReleaseNotYetTakenStandsForTheSameAgain_data();
    void aReleaseNotYetTakenStandsForTheSameAgain();
    void keysLetGoAgainAndAgainLeaveRoomForThePressAfter();
    void aFullQueueKeepsReleasesAndDropsPresses_data();
    void aFullQueueKeepsReleasesAndDropsPresses();
    void aPressWaitsUntilTakenOrTooOld();
    void theConsumerNeverWaitsForTheProducers();
    void producersAndConsumerOnTheirThreadsLoseNothing();
};

void TestKeyRules::judging_data()
{
    QTest::addColumn<QString>("downBefore");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("heardMs");
    QTest::addColumn<int>("sinkDelayMs");   // of that, the sink's own delay
    QTest::addColumn<bool>("judged");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("downAfter");
    QTest::addColumn<int>("dropped");

    // Presses.
    QTest::newRow("a chord pressed together starts whole")
        << "" << "p0:60@1000 p0:64@1020 p0:67@1040" << 1100 << 0 << true << "start start start" << "0:60 0:64 0:67" << 0;
    QTest::newRow("keys pressed apart: only the last")
        << "" << "p0:60@1000 p0:62@1100 p0:64@1200" << 1250 << 0 << true << "drop drop start" << "0:64" << 2;
    QTest::newRow("apart on two channels: only the last")
        << "" << "p0:60@1000 p1:48@1200" << 1250 << 0 << true << "drop start" << "1:48" << 1;
    QTest::newRow("the chord window's edge")
        << "" << "p0:60@1000 p0:62@1051 p0:64@1101" << 1120 << 0 << true << "drop start start" << "0:62 0:64" << 1;
    QTest::newRow("a key too old")
        << "" << "p0:60@1000" << 1500 << 0 << true << "drop" << "" << 1;
    QTest::newRow("a chord too old")
        << "" << "p0:60@1000 p0:64@1010" << 1450 << 0 << true << "drop drop" << "" << 2;
    QTest::newRow("heard just in time")
        << "" << "p0:60@1000" << 1400 << 0 << true << "start" << "0:60" << 0;
    QTest::newRow("heard just too late")
        << "" << "p0:60@1000" << 1401 << 0 << true << "drop" << "" << 1;
    // Releases.
    QTest::newRow("a key held: pressed before, released now")
        << "0:60" << "r0:60@1490" << 1500 << 0 << true << "release" << "" << 0;
    QTest::newRow("pressed and released while it waited")
        << "" << "p0:60@1000 r0:60@1300" << 1350 << 0 << true << "start release" << "" << 0;
    QTest::newRow("a release long past, nothing else down: silence")
        << "0:60" << "r0:60@1000" << 1500 << 0 << true << "silence" << "" << 0;
    QTest::newRow("a release long past, another key of the channel down")
        << "0:60 0:64" << "r0:60@1000" << 1500 << 0 << true << "release" << "0:64" << 0;
    QTest::newRow("a release long past, another channel's key down")
        << "0:60 1:64" << "r0:60@1000" << 1500 << 0 << true << "silence" << "1:64" << 0;
    QTest::newRow("pressed and released long past")
        << "" << "p2:60@1000 r2:60@1050" << 1600 << 0 << true << "drop silence" << "" << 1;
    QTest::newRow("a release of a key never started")
        << "" << "r0:60@1490" << 1500 << 0 << true << "release" << "" << 0;
    // Every note let go.
    QTest::newRow("all notes off")
        << "0:60 3:40" << "off@1000" << 1010 << 0 << true << "alloff" << "" << 0;
    QTest::newRow("a press after all notes off")
        << "0:60" << "off@1000 p0:62@1005" << 1010 << 0 << true << "alloff start" << "0:62" << 0;
    // Unjudged: every key as it comes, however old.
    QTest::newRow("unjudged: all start, however apart or old")
        << "" << "p0:60@1000 p0:62@1100 r0:60@1150 p0:64@5000" << 99999 << 0 << false << "start start release start" << "0:62 0:64" << 0;
    QTest::newRow("unjudged: a release long past only releases")
        << "0:60" << "r0:60@0" << 10000 << 0 << false << "release" << "" << 0;
    // A sink slow by nature: what a key waits beyond the sink's own delay counts, never the delay.
    QTest::newRow("a sink of 340 ms: a key heard 360 ms after its press")
        << "" << "p0:60@1000" << 1360 << 340 << true << "start" << "0:60" << 0;
    QTest::newRow("a sink of 2.7 s: a key heard 2.72 s after its press")
        << "" << "p0:60@1000" << 3720 << 2700 << true << "start" << "0:60" << 0;
    QTest::newRow("a sink of 340 ms: a key that waited 401 ms beyond it")
        << "" << "p0:60@1000" << 1741 << 340 << true << "drop" << "" << 1;
    QTest::newRow("a sink of 340 ms: a release long past beyond it")
        << "0:60" << "r0:60@1000" << 1741 << 340 << true << "silence" << "" << 0;
    // The keys that waited for a new stream's word while its server answered and did not play it
    // yet (taken by its periods), judged as it first plays.
    QTest::newRow("held as the stream first plays, 1.5 s after it")
        << "" << "p0:60@1000~1008" << 2520 << 0 << true << "start" << "0:60" << 0;
    QTest::newRow("let go before the stream played")
        << "" << "p0:60@1000~1008 r0:60@1300" << 2520 << 0 << true << "drop silence" << "" << 1;
    QTest::newRow("let go by every note off before the stream played")
        << "" << "p0:60@1000~1008 off@1300" << 2520 << 0 << true << "drop alloff" << "" << 1;
    QTest::newRow("two held, pressed apart, both sound")
        << "" << "p0:60@1000~1008 p0:64@1600~1601" << 1820 << 0 << true << "start start" << "0:60 0:64" << 0;
    QTest::newRow("held, beside an old press not taken by the stream")
        << "" << "p0:62@300 p0:60@1000~1008" << 1820 << 0 << true << "drop start" << "0:60" << 1;
    QTest::newRow("held, another key of it let go")
        << "" << "p0:60@1000~1008 p0:64@1010~1020 r0:64@1200" << 2520 << 0 << true << "start drop release" << "0:60" << 1;
    // Taken only once the server answered again after a stop: as any key.
    QTest::newRow("held through a stop of 1 s: taken late, too old")
        << "" << "p0:60@1000~2000" << 2030 << 0 << true << "drop" << "" << 1;
    QTest::newRow("taken just in time, held")
        << "" << "p0:60@1000~1200" << 2030 << 0 << true << "start" << "0:60" << 0;
    QTest::newRow("taken 201 ms after its press, held: as any key")
        << "" << "p0:60@1000~1201" << 2030 << 0 << true << "drop" << "" << 1;
    QTest::newRow("held, pressed in a stop, a later key held")
        << "" << "p0:60@1000~1250 p0:64@1200~1250" << 1300 << 0 << true << "drop start" << "0:64" << 1;
    QTest::newRow("not a key")
        << "" << "p16:60@1000 p0:60@1000" << 1010 << 0 << true << "skip start" << "0:60" << 0;
}

void TestKeyRules::judging()
{
    QFETCH(QString, downBefore);
    QFETCH(QString, keys);
    QFETCH(int, heardMs);
    QFETCH(int, sinkDelayMs);
    QFETCH(bool, judged);
    QFETCH(QString, actions);
    QFETCH(QString, downAfter);
    QFETCH(int, dropped);
    const std::vector<KeyEvent> events = keysOf(keys);
    std::vector<Action> done(events.size(), Action::Skip);
    key_rules::KeysDown down = downOf(downBefore);
    const int droppedNow = key_rules::judge(events, heardMs * kMs, judged, down, done, sinkDelayMs * kMs);
    QCOMPARE(textOf(done), actions);
    QCOMPARE(textOf(down), downAfter);
    QCOMPARE(droppedNow, dropped);
}

void TestKeyRules::theQueueKeepsTheOrder_data()
{
    QTest::addColumn<QStringList>("pushes");   // one take after each
    QTest::newRow("presses and releases") << QStringList{"p0:60@1 p0:64@2 r0:60@3 p1:40@4 r0:64@5 r1:40@6"};
    QTest::newRow("notes off among them") << QStringList{"p0:60@1 off@2 p0:60@3 r0:60@4 off@5"};
    QTest::newRow("over several takes") << QStringList{"p0:60@1 p0:61@2", "", "r0:60@3", "off@4 p5:70@5 r5:70@6"};
    QTest::newRow("the same key again and again") << QStringList{"p0:60@1 r0:60@2 p0:60@3 r0:60@4 p0:60@5"};
}

void TestKeyRules::theQueueKeepsTheOrder()
{
    QFETCH(QStringList, pushes);
    KeyQueue queue;
    for (const QString &batch : pushes) {
        for (const KeyEvent &k : keysOf(batch))
            QCOMPARE(queue.push(k), KeyQueue::Pushed::InOrder);
        QCOMPARE(textOf(taken(queue)), batch);
    }
    QCOMPARE(queue.dropped(), 0);
}

void TestKeyRules::aReleaseNotYetTakenStandsForTheSameAgain_data()
{
    // Pushed, and what the consumer takes, a take after each batch: a release of a key let go by
    // a release still in the ring is merged into it; once taken, or the key pressed since, it is
    // not (a queued note may have started the key meanwhile).
    QTest::addColumn<QStringList>("pushes");
    QTest::addColumn<QStringList>("taken");
    QTest::newRow("let go twice") << QStringList{"r0:60@1 r0:60@2"} << QStringList{"r0:60@1"};
    QTest::newRow("others between") << QStringList{"r0:60@1 p0:61@2 r1:60@3 off@4 r0:60@5 r1:60@6"}
                                    << QStringList{"r0:60@1 p0:61@2 r1:60@3 off@4"};
    QTest::newRow("pressed between") << QStringList{"r0:60@1 p0:60@2 r0:60@3 r0:60@4"} << QStringList{"r0:60@1 p0:60@2 r0:60@3"};
    QTest::newRow("taken between") << QStringList{"r0:60@1", "r0:60@2 r0:60@3"} << QStringList{"r0:60@1", "r0:60@2"};
}

void TestKeyRules::aReleaseNotYetTakenStandsForTheSameAgain()
{
    QFETCH(QStringList, pushes);
    QFETCH(QStringList, taken);
    KeyQueue queue;
    for (qsizetype i = 0; i < pushes.size(); ++i) {
        for (const KeyEvent &k : keysOf(pushes[i]))
            queue.push(k);
        QCOMPARE(textOf(::taken(queue)), taken[i]);
    }
}

void TestKeyRules::keysLetGoAgainAndAgainLeaveRoomForThePressAfter()
{
    // Return held down in the window, auto-repeating, lets every key of both players go at each
    // repeat while the output stands still and takes nothing: two seconds of it (50 repeats of
    // 254 releases, three times the ring) and then a press. The press is kept, after one release
    // of each key.
    KeyQueue queue;
    long long at = 0;
    for (int repeat = 0; repeat < 50; ++repeat) {
        for (int key = 1; key <= 127; ++key) {
            for (int channel : {0, 1})
                QVERIFY(queue.push({channel, key, 0, ++at}) != KeyQueue::Pushed::Dropped);
        }
    }
    QCOMPARE(queue.push({1, 53, 100, ++at}), KeyQueue::Pushed::InOrder);
    QCOMPARE(queue.dropped(), 0);
    const std::vector<KeyEvent> keys = ::taken(queue);
    QCOMPARE(keys.size(), std::size_t(2 * 127 + 1));
    QVERIFY(keys.back().channel == 1 && keys.back().key == 53 && keys.back().velocity == 100 && keys.back().atNs == at);
}

void TestKeyRules::aFullQueueKeepsReleasesAndDropsPresses_data()
{
    // After the ring's worth of presses (channel 0, key 0, at 0 ms), what is pushed, and what
    // the consumer takes after them; then what is pushed after that take, and taken.
    QTest::addColumn<QString>("beyond");
    QTest::addColumn<QString>("takenBeyond");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QString>("after");
    QTest::newRow("presses dropped") << "p0:60@1 p3:61@2" << "" << 2 << "p0:60@3";
    // Kept by channel and key, with the time of the newest.
    QTest::newRow("every release kept, on its own channel")
        << "r5:64@1 p0:60@2 r2:127@3 r2:0@4" << "r2:0@4 r2:127@4 r5:64@4" << 1 << "p2:0@5 r2:0@6";
    QTest::newRow("notes off kept, after the releases")
        << "off@1 r1:10@2 p1:10@3" << "r1:10@2 off@2" << 1 << "p1:10@4";
    QTest::newRow("a release kept comes before a later press of its key")
        << "r0:60@1" << "r0:60@1" << 0 << "p0:60@2 r0:61@3";
}

void TestKeyRules::aFullQueueKeepsReleasesAndDropsPresses()
{
    QFETCH(QString, beyond);
    QFETCH(QString, takenBeyond);
    QFETCH(int, dropped);
    QFETCH(QString, after);
    KeyQueue queue;
    const std::size_t room = KeyQueue::kCapacity - 1;
    for (std::size_t i = 0; i < room; ++i)
        QCOMPARE(queue.push({0, 0, 100, 0}), KeyQueue::Pushed::InOrder);
    for (const KeyEvent &k : keysOf(beyond))
        QCOMPARE(queue.push(k), k.velocity > 0 ? KeyQueue::Pushed::Dropped : KeyQueue::Pushed::Kept);
    QCOMPARE(queue.dropped(), dropped);
    const std::vector<KeyEvent> keys = taken(queue);
    QCOMPARE(keys.size(), room + keysOf(takenBeyond).size());
    for (std::size_t i = 0; i < room; ++i)
        QVERIFY(keys[i].channel == 0 && keys[i].key == 0 && keys[i].velocity == 100);
    QCOMPARE(textOf(std::vector<KeyEvent>(keys.begin() + room, keys.end())), takenBeyond);
    // The ring is the producers' again, in order.
    for (const KeyEvent &k : keysOf(after))
        QCOMPARE(queue.push(k), KeyQueue::Pushed::InOrder);
    QCOMPARE(textOf(taken(queue)), after);
    QVERIFY(queue.take().empty());
}

void TestKeyRules::aPressWaitsUntilTakenOrTooOld()
{
    KeyQueue queue;
    const long long within = key_rules::kHeardWithinNs;
    QVERIFY(!queue.pressWaiting(0, within));
    queue.push({0, 60, 0, 1000 * kMs});   // a release waits for nothing
    QVERIFY(!queue.pressWaiting(1000 * kMs, within));
    queue.push({0, 60, 100, 1000 * kMs});
    queue.push({0, 62, 100, 1300 * kMs});
    QVERIFY(queue.pressWaiting(1600 * kMs, within));    // the newest can still be heard
    QVERIFY(!queue.pressWaiting(1700 * kMs, within));   // none can
    queue.take();
    QVERIFY(!queue.pressWaiting(1300 * kMs, within));   // taken
    queue.push({0, 64, 100, 2000 * kMs});
    QVERIFY(queue.pressWaiting(2000 * kMs, within));
}

void TestKeyRules::theConsumerNeverWaitsForTheProducers()
{
    // A producer held inside the queue: the consumer still takes what is there, at once.
    KeyQueue queue;
    queue.push({0, 60, 100, 1});
    std::unique_lock held = queue.holdProducers();
    auto pushing = std::async(std::launch::async, [&queue] { return queue.push({0, 60, 0, 2}); });
    auto taking = std::async(std::launch::async, [&queue] { return taken(queue); });
    const bool tookAtOnce = taking.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.unlock();
    QVERIFY2(tookAtOnce, "the consumer waited for a producer");
    QCOMPARE(textOf(taking.get()), QStringLiteral("p0:60@0"));
    QCOMPARE(pushing.get(), KeyQueue::Pushed::InOrder);
    QCOMPARE(textOf(taken(queue)), QStringLiteral("r0:60@0"));
}

void TestKeyRules::producersAndConsumerOnTheirThreadsLoseNothing()
{
    // Three producers, each on a channel of its own, numbering its keys (in atNs); the consumer
    // takes as a rendering thread would, a period at a time. Each producer keeps the ring from
    // filling, so that nothing may be dropped: every key arrives once, in its producer's order.
    constexpr int kProducers = 3;
    constexpr long long kEach = 70000;
    KeyQueue queue;
    std::atomic<int> producing{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, &producing, p] {
            for (long long n = 0; n < kEach; ++n) {
                while (queue.size() > KeyQueue::kCapacity / 2)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                queue.push({p, int(n / 2 % 128), n % 2 == 0 ? 100 : 0, n});   // each key pressed, then let go
            }
            --producing;
        });
    }
    std::vector<long long> next(kProducers, 0);
    QStringList wrong;
    long long takes = 0;
    for (;;) {
        const bool last = producing.load() == 0;
        for (const KeyEvent &k : queue.take()) {
            if (k.channel < 0 || k.channel >= kProducers || k.atNs != next[k.channel]
                || k.key != int(k.atNs / 2 % 128) || (k.velocity > 0) != (k.atNs % 2 == 0)) {
                if (wrong.size() < 5)
                    wrong << QStringLiteral("%1:%2 #%3 (expected #%4)").arg(k.channel).arg(k.key).arg(k.atNs).arg(next[std::clamp(k.channel, 0, kProducers - 1)]);
                continue;
            }
            ++next[k.channel];
        }
        ++takes;
        if (last)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (std::thread &t : producers)
        t.join();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    for (int p = 0; p < kProducers; ++p)
        QCOMPARE(next[p], kEach);
    QCOMPARE(queue.dropped(), 0);
    qInfo("%lld keys in %lld takes", kProducers * kEach, takes);
}

QTEST_GUILESS_MAIN(TestKeyRules)
#include "test_key_rules.moc"
