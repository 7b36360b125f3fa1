// The rules under the platform adapters: instrument numbers, key code tables, command lines,
// and the sound output's stream (its buffer, its latency's steps, its stalls and dropouts).
#include "platform/input/input_time.h"
#include "platform/sound/instrument_number.h"
#include "platform/sound/key_rules.h"
#include "platform/input/mac_keycodes.h"
#include "platform/sound/output_latency.h"
#include "platform/input/press_time.h"
#include "platform/desktop/process_commands.h"
#include "platform/sound/stream_rules.h"
#include "platform/sound/stream_timing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <cmath>
#include <optional>
#include <thread>

class TestPlatformRules : public QObject {
    Q_OBJECT
private slots:
    void instrumentNumbers_data();
    void instrumentNumbers();
    void xkbKeyCodes_data();
    void xkbKeyCodes();
    void qtKeyFallback_data();
    void qtKeyFallback();
    void keyTablesHaveOneRowPerKey();
    void volumeCommands_data();
    void volumeCommands();
    void gsettingsCommands();
    void gsettingsValues_data();
    void gsettingsValues();
    void pressTimes_data();
    void pressTimes();
    void eventStampsOnTheSteadyClock_data();
    void eventStampsOnTheSteadyClock();
    void eventStampsThroughAStepOfTheClock_data();
    void eventStampsThroughAStepOfTheClock();
    void theTimeOfTheInputBeingHandled();
    void rememberedLatency_data();
    void rememberedLatency();
    void latencySteps();
    void streamBuffer_data();
    void streamBuffer();
    void streamSteps_data();
    void streamSteps();
    void stalls_data();
    void stalls();
    void aSlowerPaceOfSmallRequestsSettles();
    void answerTimes_data();
    void answerTimes();
    void dropouts_data();
    void dropouts();
    void theServersStopIsTheDropoutsCause_data();
    void theServersStopIsTheDropoutsCause();
    void aStallOfTheServersOwnRaisesNothing_data();
    void aStallOfTheServersOwnRaisesNothing();
    void stepsDown_data();
    void stepsDown();
    void heardFromTheServersWord_data();
    void heardFromTheServersWord();
    void aFreshWordIsToldOnlyWhenItHolds_data();
    void aFreshWordIsToldOnlyWhenItHolds();
    void theLibrarysReckoningOrTheWords_data();
    void theLibrarysReckoningOrTheWords();
    void theWordsOwnFigures_data();
    void theWordsOwnFigures();
    void theWordIsAskedAndAwaited();
    void runDelayFromSchedStat_data();
    void runDelayFromSchedStat();
};

namespace {
// The server's requests, each so long after the one before and for so many frames at 48 kHz.
struct Requests {
    QList<double> gapsMs;
    QList<int> frames;
    Requests &cycles(int n, double gapMs, int framesEach)
    {
        for (int i = 0; i < n; ++i) {
            gapsMs << gapMs;
            frames << framesEach;
        }
        return *this;
    }
    Requests &stop(double gapMs, int framesAsked) { return cycles(1, gapMs, framesAsked); }
};

// Which of the requests the stall test finds to follow a stall.
QList<int> stallsFound(const Requests &requests)
{
    long long now = 1'000'000'000;
    stream_rules::RequestPace pace(now);
    QList<int> found;
    for (qsizetype i = 0; i < requests.gapsMs.size(); ++i) {
        now += std::llround(requests.gapsMs[i] * 1e6);
        if (pace.request(now, std::llround(requests.frames[i] * 1e9 / 48000)))
            found << int(i);
    }
    return found;
}

constexpr double k256 = 256 * 1000.0 / 48000, k512 = 2 * k256, k1024 = 4 * k256;
}

void TestPlatformRules::instrumentNumbers_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("drum");
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("program");

    QTest::newRow("grand piano 1") << 1 << true << false << 0 << 0;
    QTest::newRow("gunshot 128") << 128 << true << false << 0 << 127;
    QTest::newRow("piano wide 1025") << 1025 << true << false << 8 << 0;
    QTest::newRow("piano wide dark 2049") << 2049 << true << false << 16 << 0;
    QTest::newRow("e.piano 60s 3077") << 3077 << true << false << 24 << 4;
    QTest::newRow("harpsichord key-off 3079") << 3079 << true << false << 24 << 6;
    QTest::newRow("organ variation 4113") << 4113 << true << false << 32 << 16;
    QTest::newRow("synth bass 101 167") << 167 << true << false << 1 << 38;
    QTest::newRow("guitar cutting 249") << 249 << true << false << 1 << 120;
    QTest::newRow("string slap 377") << 377 << true << false << 2 << 120;
    QTest::newRow("explosion 512") << 512 << true << false << 3 << 127;
    QTest::newRow("burst noise 1278") << 1278 << true << false << 9 << 125;
    QTest::newRow("last variation 16384") << 16384 << true << false << 127 << 127;
    QTest::newRow("standard kit 16385") << 16385 << true << true << 128 << 0;
    QTest::newRow("room kit 16393") << 16393 << true << true << 128 << 8;
    QTest::newRow("tr-808 kit 16410") << 16410 << true << true << 128 << 25;
    QTest::newRow("sfx kit 16441") << 16441 << true << true << 128 << 56;
    QTest::newRow("last kit 16512") << 16512 << true << true << 128 << 127;
    QTest::newRow("zero") << 0 << false << false << 0 << 0;
    QTest::newRow("negative") << -5 << false << false << 0 << 0;
    QTest::newRow("past the kits") << 16513 << false << false << 0 << 0;
}

void TestPlatformRules::instrumentNumbers()
{
    QFETCH(int, number);
    QFETCH(bool, valid);
    QFETCH(bool, drum);
    QFETCH(int, bank);
    QFETCH(int, program);
    const InstrumentPreset preset = DecodeInstrumentNumber(number);
    QCOMPARE(preset.valid, valid);
    if (!valid)
        return;
    QCOMPARE(preset.drum, drum);
    QCOMPARE(preset.bank, bank);
    QCOMPARE(preset.program, program);
}

void TestPlatformRules::xkbKeyCodes_data()
{
    QTest::addColumn<int>("xkb");
    QTest::addColumn<int>("mac");
    // Letters of the computer-keyboard piano and the layout keys of both layouts.
    QTest::newRow("A") << 38 << 0;
    QTest::newRow("S") << 39 << 1;
    QTest::newRow("Z") << 52 << 6;
    QTest::newRow("B") << 56 << 11;
    QTest::newRow("Y") << 29 << 16;
    QTest::newRow("8") << 17 << 28;
    QTest::newRow("slash") << 61 << 44;
    QTest::newRow("apostrophe") << 48 << 39;
    QTest::newRow("right bracket") << 35 << 30;
    QTest::newRow("Tab") << 23 << 48;
    QTest::newRow("Return") << 36 << 36;
    QTest::newRow("Escape") << 9 << 53;
    QTest::newRow("grave") << 49 << 50;
    QTest::newRow("backslash") << 51 << 42;
    QTest::newRow("left Shift") << 50 << 56;
    QTest::newRow("right Shift") << 62 << 60;
    QTest::newRow("left Control") << 37 << 59;
    QTest::newRow("Caps Lock") << 66 << 57;
    QTest::newRow("left Alt") << 64 << 58;
    QTest::newRow("JIS underscore (ro)") << 97 << 94;
    QTest::newRow("JIS yen") << 132 << 93;
    QTest::newRow("JIS muhenkan as eisu") << 102 << 102;
    QTest::newRow("Apple JIS eisu") << 131 << 102;
    QTest::newRow("JIS henkan as kana") << 100 << 104;
    QTest::newRow("Apple JIS kana") << 130 << 104;
    QTest::newRow("Up") << 111 << 126;
    QTest::newRow("no key 0") << 0 << kNoMacKey;
    QTest::newRow("unknown 255") << 255 << kNoMacKey;
}

void TestPlatformRules::xkbKeyCodes()
{
    QFETCH(int, xkb);
    QFETCH(int, mac);
    QCOMPARE(MacKeyFromXkbKeyCode(quint32(xkb)), mac);
}

void TestPlatformRules::qtKeyFallback_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("mac");
    QTest::newRow("Z") << int(Qt::Key_Z) << 6;
    QTest::newRow("1") << int(Qt::Key_1) << 18;
    QTest::newRow("! is the 1 key") << int(Qt::Key_Exclam) << 18;
    QTest::newRow("_ is the minus key") << int(Qt::Key_Underscore) << 27;
    QTest::newRow("? is the slash key") << int(Qt::Key_Question) << 44;
    QTest::newRow("Shift") << int(Qt::Key_Shift) << 56;
    QTest::newRow("Control") << int(Qt::Key_Control) << 59;
    QTest::newRow("Return") << int(Qt::Key_Return) << 36;
    QTest::newRow("yen") << int(Qt::Key_yen) << 93;
    QTest::newRow("eisu") << int(Qt::Key_Eisu_toggle) << 102;
    QTest::newRow("kana") << int(Qt::Key_Kana_Lock) << 104;
    QTest::newRow("unknown") << int(Qt::Key_Launch0) << kNoMacKey;
}

void TestPlatformRules::qtKeyFallback()
{
    QFETCH(int, qtKey);
    QFETCH(int, mac);
    QCOMPARE(MacKeyFromQtKey(qtKey), mac);
}

void TestPlatformRules::keyTablesHaveOneRowPerKey()
{
    for (const KeyCodeTable &table : {XkbKeyCodeTable(), QtKeyCodeTable()}) {
        QSet<int> natives;
        for (int i = 0; i < table.count; ++i) {
            QVERIFY2(!natives.contains(table.rows[i].native), qPrintable(QString::number(table.rows[i].native)));
            natives.insert(table.rows[i].native);
            QVERIFY(table.rows[i].mac >= 0 && table.rows[i].mac < 128);
        }
    }
    // The 45 keys of the computer-keyboard piano (both layouts) can all be read from
    // X11 key codes.
    QSet<int> macCodes;
    const KeyCodeTable xkb = XkbKeyCodeTable();
    for (int i = 0; i < xkb.count; ++i)
        macCodes.insert(xkb.rows[i].mac);
    const int pianoKeys[] = {6, 7, 8, 9, 11, 45, 46, 43, 47, 44, 1, 2, 3, 4, 38, 37, 41, 39, 48, 12, 13, 14,
                             15, 17, 16, 32, 34, 31, 35, 33, 30, 18, 19, 21, 23, 26, 28, 29, 27, 24,
                             53, 50, 36, 42, 59, 57, 94, 56};
    for (int code : pianoKeys)
        QVERIFY2(macCodes.contains(code), qPrintable(QString::number(code)));
}

void TestPlatformRules::volumeCommands_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("fraction");
    QTest::addColumn<QString>("percent");
    QTest::newRow("0") << 0 << "0.00" << "0%";
    QTest::newRow("4") << 4 << "0.57" << "57%";
    QTest::newRow("5") << 5 << "0.71" << "71%";
    QTest::newRow("7") << 7 << "1.00" << "100%";
    QTest::newRow("below the range") << -3 << "0.00" << "0%";
    QTest::newRow("above the range") << 9 << "1.00" << "100%";
}

void TestPlatformRules::volumeCommands()
{
    QFETCH(int, level);
    QFETCH(QString, fraction);
    QFETCH(QString, percent);
    QCOMPARE(WpctlVolumeCall(level),
             (ProgramCall{"wpctl", {"set-volume", "@DEFAULT_AUDIO_SINK@", fraction}}));
    QCOMPARE(PactlVolumeCall(level),
             (ProgramCall{"pactl", {"set-sink-volume", "@DEFAULT_SINK@", percent}}));
}

void TestPlatformRules::gsettingsCommands()
{
    QCOMPARE(GSettingsGetPictureCall(),
             (ProgramCall{"gsettings", {"get", "org.gnome.desktop.background", "picture-uri"}}));
    // A name with a blank and a quote stays one argument, quoted for gsettings.
    const QList<ProgramCall> calls = GSettingsSetPictureCalls("/usr/share/backgrounds/It's blue.png");
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0], (ProgramCall{"gsettings", {"set", "org.gnome.desktop.background", "picture-uri",
                                                   "'file:///usr/share/backgrounds/It\\'s%20blue.png'"}}));
    QCOMPARE(calls[1].arguments.at(2), QString("picture-uri-dark"));
    QCOMPARE(calls[1].arguments.at(3), calls[0].arguments.at(3));
    // Both through the in-order helper: the deadline, then each call's word count and words.
    QCOMPARE(InOrderCall("/bin/velkora-in-order", 2500, {{"gsettings", {"set", "s", "k", "v w"}}, {"true", {}}}),
             (ProgramCall{"/bin/velkora-in-order", {"2500", "5", "gsettings", "set", "s", "k", "v w", "1", "true"}}));
}

void TestPlatformRules::gsettingsValues_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("path");
    QTest::newRow("file uri") << QByteArray("'file:///usr/share/backgrounds/gnome/adwaita-l.jpg'\n")
                              << "/usr/share/backgrounds/gnome/adwaita-l.jpg";
    QTest::newRow("escaped blank and quote") << QByteArray("'file:///tmp/It\\'s%20blue.png'\n") << "/tmp/It's blue.png";
    QTest::newRow("plain path") << QByteArray("'/home/u/p.png'") << "/home/u/p.png";
    QTest::newRow("empty value") << QByteArray("''\n") << "";
    QTest::newRow("no output") << QByteArray() << "";
    QTest::newRow("not a file") << QByteArray("'https://example.org/p.png'") << "";
}

void TestPlatformRules::gsettingsValues()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, path);
    QCOMPARE(PathFromGSettingsValue(output), path);
}

// The time between two presses: by their stamps (ms) when both carry one, else by the tick
// counter when each was handled; 60 ticks a second. They make a double press when the second
// comes fewer than 25 ticks after the first, never when it comes before it.
void TestPlatformRules::pressTimes_data()
{
    QTest::addColumn<int>("firstHandled");
    QTest::addColumn<quint64>("firstStamp");   // 0: none
    QTest::addColumn<int>("secondHandled");
    QTest::addColumn<quint64>("secondStamp");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("secondOwnTicks");   // what the second press's own time reads
    QTest::addColumn<bool>("doublePress");     // within 25 ticks
    QTest::newRow("both stamped, handled late") << 1000 << quint64(5000000) << 1036 << quint64(5000070) << 4 << 300004 << true;
    QTest::newRow("400 ms") << 1000 << quint64(5000000) << 1000 << quint64(5000400) << 24 << 300024 << true;
    QTest::newRow("416 ms") << 1000 << quint64(5000000) << 1000 << quint64(5000416) << 24 << 300024 << true;
    QTest::newRow("417 ms") << 1000 << quint64(5000000) << 1000 << quint64(5000417) << 25 << 300025 << false;
    QTest::newRow("the same ms") << 1000 << quint64(5000000) << 1000 << quint64(5000000) << 0 << 300000 << true;
    QTest::newRow("across the wrap") << 7 << quint64(0xFFFFFFF0u) << 43 << quint64(0x36u) << 4 << 3 << true;
    QTest::newRow("a 64-bit stamp is the window system's 32") << 0 << quint64(0x1000003E8u) << 0 << quint64(0x1000007D0u)
                                                           << 60 << 120 << false;
    QTest::newRow("later stamp first") << 1000 << quint64(5000100) << 1000 << quint64(5000000) << -6 << 300000 << false;
    QTest::newRow("the count moved on by over half its range")
        << 1000 << quint64(5000000) << 1001 << quint64(5000000 + 0x80000000u + 70) << -128849014 << 129149023 << false;
    QTest::newRow("neither stamped") << 1000 << quint64(0) << 1036 << quint64(0) << 36 << 1036 << false;
    QTest::newRow("neither stamped, 10 ticks") << 1000 << quint64(0) << 1010 << quint64(0) << 10 << 1010 << true;
    QTest::newRow("first unstamped") << 1000 << quint64(0) << 1010 << quint64(5000000) << 10 << 300000 << true;
    QTest::newRow("second unstamped") << 1000 << quint64(5000000) << 1036 << quint64(0) << 36 << 1036 << false;
}

void TestPlatformRules::pressTimes()
{
    QFETCH(int, firstHandled);
    QFETCH(quint64, firstStamp);
    QFETCH(int, secondHandled);
    QFETCH(quint64, secondStamp);
    QFETCH(int, ticks);
    QFETCH(int, secondOwnTicks);
    QFETCH(bool, doublePress);
    const PressTime first = PressTime::of(firstHandled, firstStamp);
    const PressTime second = PressTime::of(secondHandled, secondStamp);
    QCOMPARE(ticksBetween(first, second), ticks);
    QCOMPARE(second.ticks(), secondOwnTicks);
    QCOMPARE(isDoublePress(first, second, 25), doublePress);
}

// Events stamped by the window system's clock (ms, 32 bits) and handled on the steady clock (ms
// here), each made when StampClock says: as much before it was handled as it came later than
// the event handled soonest after it was made, and never after it was handled.
void TestPlatformRules::eventStampsOnTheSteadyClock_data()
{
    QTest::addColumn<QList<double>>("stamps");
    QTest::addColumn<QList<double>>("handled");
    QTest::addColumn<QList<double>>("made");   // what it gives, within a millisecond
    QTest::newRow("handled late, each at its own time")
        << QList<double>{1000, 1200, 1400, 1600} << QList<double>{50000, 50500, 50500.5, 50601}
        << QList<double>{50000, 50200, 50400, 50600};
    QTest::newRow("an event handled sooner than the first teaches the clock")
        << QList<double>{1000, 1100, 1300} << QList<double>{50050, 50100, 50400} << QList<double>{50050, 50100, 50300};
    QTest::newRow("handled in another order than made")
        << QList<double>{1000, 1300, 1200} << QList<double>{50000, 50600, 50600.2} << QList<double>{50000, 50300, 50200};
    QTest::newRow("across the wrap") << QList<double>{4294967200.0, 40, 100} << QList<double>{50000, 50436, 50196}
                                     << QList<double>{50000, 50136, 50196};
    QTest::newRow("a 64-bit stamp is the window system's 32")
        << QList<double>{4294967296.0 + 1000, 1200} << QList<double>{50000, 50500} << QList<double>{50000, 50200};
    QTest::newRow("stamps ahead of the steady clock by most of their range")
        << QList<double>{4000000000.0, 4000000100.0} << QList<double>{10, 400} << QList<double>{10, 110};
    QTest::newRow("a clock set back by an hour is learned anew")
        << QList<double>{3600000, 3600200, 1000, 1200} << QList<double>{50000, 50500, 51000, 51500}
        << QList<double>{50000, 50200, 51000, 51200};
    // A window system's clock 150 millionths slower than the steady one: after ten quiet minutes it
    // is 90 ms behind what the first event taught.
    QTest::newRow("a slower clock, ten quiet minutes")
        << QList<double>{1000, 600910, 601110} << QList<double>{50000, 650000, 650500}
        << QList<double>{50000, 650000, 650200};
    // An event a second for ten minutes, each handled at once, on a clock 100 millionths slower
    // or faster; then one handled 250 ms late.
    for (const double rate : {1 - 100e-6, 1 + 100e-6}) {
        QList<double> stamps, handled, made;
        for (int s = 0; s <= 600; ++s) {
            handled << 50000.0 + 1000.0 * s;
            stamps << std::floor(7000 + 1000.0 * s * rate);
            made << handled.last();
        }
        handled << handled.last() + 1250;
        stamps << std::floor(7000 + 601000.0 * rate);
        made << handled.last() - 250;
        QTest::newRow(rate < 1 ? "an event a second, a slower clock" : "an event a second, a faster clock")
            << stamps << handled << made;
    }
}

namespace {
// Events stamped `stamps` (ms) handled at `handled` (ms, steady clock) given to one StampClock in
// turn: whether each was made at `made` (within a millisecond), never after it was handled nor
// longer before than the window can have stood still; what it gives, in ms.
QList<double> checkMade(const QList<double> &stamps, const QList<double> &handled, const QList<double> &made,
                        const QList<double> &serverAt = {})
{
    QList<double> given;
    if (stamps.size() != handled.size() || stamps.size() != made.size()) {
        QTest::qFail("one stamp, handled time and made time for each event", __FILE__, __LINE__);
        return given;
    }
    input_time::StampClock clock;
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        const auto handledNs = std::llround(handled[i] * 1e6);
        // The window system's clock, where it can be asked: at each event's handling, as given.
        input_time::ServerNow serverNow;
        if (!serverAt.isEmpty())
            serverNow = [&serverAt, i] { return std::optional<quint32>(quint32(std::llround(serverAt[i]))); };
        // (A stamp below zero is the 32-bit count's wrap: taken modulo, as X's stamps are.)
        const long long madeNs = clock.steadyNs(quint64(std::llround(stamps[i])), handledNs, serverNow);
        const double madeMs = double(madeNs) / 1e6;
        given << madeMs;
        if (std::fabs(madeMs - made[i]) > 1.0 || madeNs > handledNs
            || handledNs - madeNs > input_time::StampClock::kLongestStillNs) {
            QTest::qFail(qPrintable(QStringLiteral("event %1, stamped %2, handled at %3 ms: made at %4 ms, not %5")
                                        .arg(i)
                                        .arg(std::llround(stamps[i]))
                                        .arg(handled[i], 0, 'f', 1)
                                        .arg(madeMs, 0, 'f', 1)
                                        .arg(made[i], 0, 'f', 1)),
                         __FILE__, __LINE__);
            return given;
        }
    }
    return given;
}
}

void TestPlatformRules::eventStampsOnTheSteadyClock()
{
    QFETCH(QList<double>, stamps);
    QFETCH(QList<double>, handled);
    QFETCH(QList<double>, made);
    checkMade(stamps, handled, made);
}

// The window system's clock set back or forward while the program runs. It ran 150 s ahead of the
// steady clock, and three events a second apart, each handled at once, taught StampClock so; then
// it was set anew by `stepMs`, and the events after were made and handled as given (steady clock,
// ms). Each is made when given, and a press made then, heard 30 ms after it was handled (an
// output's lead), is heard or not by the key rules as given. Set back, an event made when it is
// handled seems made as long before as one of a window that stood still: the first of them is
// taken as such, until those that follow, still as late a step later, show the clock set back.
void TestPlatformRules::eventStampsThroughAStepOfTheClock_data()
{
    QTest::addColumn<double>("stepMs");
    QTest::addColumn<QList<double>>("madeAt");    // by the window system's clock before it was set anew
    QTest::addColumn<QList<double>>("handled");
    QTest::addColumn<QList<double>>("made");      // what StampClock gives, within a millisecond
    QTest::addColumn<QList<bool>>("heard");
    QTest::addColumn<bool>("asked");   // the window system's clock can be asked (X can)
    QTest::newRow("set back 0.5 s, each handled at once or after a stall")
        << -500.0 << QList<double>{53000, 53100, 53300, 53500, 54000, 54400}
        << QList<double>{53000, 53100, 53300, 53650, 54300, 54400.5}
        << QList<double>{52600, 52700, 53300, 53500, 54000, 54400} << QList<bool>{false, false, true, true, true, true} << false;
    QTest::newRow("set back 60 s") << -60000.0 << QList<double>{53000, 53300, 53600}
                                   << QList<double>{53000, 53300, 53800} << QList<double>{52600, 53300, 53600}
                                   << QList<bool>{false, true, true} << false;
    QTest::newRow("set back an hour") << -3600000.0 << QList<double>{53000, 53300, 53600}
                                      << QList<double>{53000, 53300, 53800} << QList<double>{53000, 53300, 53600}
                                      << QList<bool>{true, true, true} << false;
    QTest::newRow("set back 150 ms, less than a step") << -150.0 << QList<double>{53000, 54000}
                                                       << QList<double>{53000, 54000} << QList<double>{52850, 53850}
                                                       << QList<bool>{true, true} << false;
    QTest::newRow("set forward 0.5 s") << 500.0 << QList<double>{53000, 53400, 54000}
                                       << QList<double>{53000.5, 53700, 54000} << QList<double>{53000.5, 53400.5, 54000}
                                       << QList<bool>{true, true, true} << false;
    QTest::newRow("set forward 60 s") << 60000.0 << QList<double>{53000, 53400, 54000}
                                      << QList<double>{53000, 53700, 54000} << QList<double>{53000, 53400, 54000}
                                      << QList<bool>{true, true, true} << false;
    // Not set anew: the window stood still a second and takes the events it missed at once. Those
    // made longer before than it can have stood still for a key are made that long before, and
    // not heard, as they would not be at their own times; the clock is not taken as set back.
    QTest::newRow("not set anew, a second's stall")
        << 0.0 << QList<double>{53000, 53300, 53700, 53950, 54500}
        << QList<double>{54000, 54000.2, 54000.4, 54000.6, 54500}
        << QList<double>{53600, 53600.2, 53700, 53950, 54500} << QList<bool>{false, false, true, true, true} << false;
    // Where the window system's clock can be asked, an event that seems old is as old as that clock
    // says: set back, no key is lost; a window that stood still takes its keys as old as they are.
    QTest::newRow("set back 0.5 s, its clock asked")
        << -500.0 << QList<double>{53000, 53100, 53300, 53500, 54000, 54400}
        << QList<double>{53000, 53100, 53300, 53650, 54300, 54400.5}
        << QList<double>{53000, 53100, 53300, 53500, 54000, 54400} << QList<bool>{true, true, true, true, true, true}
        << true;
    QTest::newRow("set back 60 s, its clock asked") << -60000.0 << QList<double>{53000, 53300, 53600}
                                                    << QList<double>{53000, 53300, 53800}
                                                    << QList<double>{53000, 53300, 53600}
                                                    << QList<bool>{true, true, true} << true;
    QTest::newRow("not set anew, a second's stall, its clock asked")
        << 0.0 << QList<double>{53000, 53300, 53700, 53950, 54500}
        << QList<double>{54000, 54000.2, 54000.4, 54000.6, 54500}
        << QList<double>{53600, 53600.2, 53700, 53950, 54500} << QList<bool>{false, false, true, true, true} << true;
}

void TestPlatformRules::eventStampsThroughAStepOfTheClock()
{
    QFETCH(double, stepMs);
    QFETCH(QList<double>, madeAt);
    QFETCH(QList<double>, handled);
    QFETCH(QList<double>, made);
    QFETCH(QList<bool>, heard);
    QFETCH(bool, asked);
    constexpr double kAheadMs = 150000;
    QList<double> stamps{50000 + kAheadMs, 51000 + kAheadMs, 52000 + kAheadMs};
    QList<double> allHandled{50000, 51000, 52000};
    QList<double> allMade = allHandled;
    for (qsizetype i = 0; i < madeAt.size(); ++i)
        stamps << madeAt[i] + kAheadMs + stepMs;
    allHandled << handled;
    allMade << made;
    QList<double> serverAt;
    if (asked) {
        for (qsizetype i = 0; i < allHandled.size(); ++i)
            serverAt << allHandled[i] + kAheadMs + (i < 3 ? 0 : stepMs);
    }
    const QList<double> given = checkMade(stamps, allHandled, allMade, serverAt);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(heard.size(), madeAt.size());
    for (qsizetype i = 0; i < heard.size(); ++i) {
        const key_rules::KeyEvent press{0, 60, 90, std::llround(given[3 + i] * 1e6)};
        key_rules::KeysDown down{};
        key_rules::Action action{};
        key_rules::judge(std::span(&press, 1), std::llround((handled[i] + 30) * 1e6), true, down, std::span(&action, 1));
        QVERIFY2((action == key_rules::Action::Start) == heard[i],
                 qPrintable(QStringLiteral("event %1 after the clock was set anew, made at %2 ms: %3")
                                .arg(i)
                                .arg(given[3 + i], 0, 'f', 1)
                                .arg(heard[i] ? "not heard" : "heard")));
    }
}

// The time of the input event being handled is the innermost Scope's, on its own thread only;
// an event without a stamp was made when it is handled.
void TestPlatformRules::theTimeOfTheInputBeingHandled()
{
    QVERIFY(!input_time::current());
    QCOMPARE(input_time::currentOr(42), 42LL);
    {
        const input_time::Scope outer(1000);
        QCOMPARE(input_time::currentOr(42), 1000LL);
        {
            const input_time::Scope inner(2000);
            QCOMPARE(input_time::current(), std::optional<long long>(2000));
            std::optional<long long> seenElsewhere = 1;
            std::thread([&] { seenElsewhere = input_time::current(); }).join();
            QVERIFY(!seenElsewhere);
        }
        QCOMPARE(input_time::current(), std::optional<long long>(1000));
    }
    QVERIFY(!input_time::current());
    const long long before = input_time::steadyNowNs();
    const long long unstamped = input_time::eventSteadyNs(0);
    QVERIFY(unstamped >= before && unstamped <= input_time::steadyNowNs());
}

void TestPlatformRules::rememberedLatency_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("taken");   // 0: none, the smallest is used
    QTest::newRow("a figure") << QByteArray(R"({"outputLatencyMs":45})") << 45;
    QTest::newRow("beside other members") << QByteArray(R"({"x":[1],"outputLatencyMs":150,"y":"z"})") << 150;
    QTest::newRow("the smallest") << QByteArray(R"({"outputLatencyMs":20})") << 20;
    QTest::newRow("a fraction") << QByteArray(R"({"outputLatencyMs":67.6})") << 68;
    QTest::newRow("missing") << QByteArray(R"({"other":45})") << 0;
    QTest::newRow("not a number") << QByteArray(R"({"outputLatencyMs":"45"})") << 0;
    QTest::newRow("null") << QByteArray(R"({"outputLatencyMs":null})") << 0;
    QTest::newRow("negative") << QByteArray(R"({"outputLatencyMs":-30})") << 0;
    QTest::newRow("below the smallest") << QByteArray(R"({"outputLatencyMs":5})") << 0;
    QTest::newRow("past the cap") << QByteArray(R"({"outputLatencyMs":151})") << 0;
    QTest::newRow("huge") << QByteArray(R"({"outputLatencyMs":1e300})") << 0;
    QTest::newRow("not an object") << QByteArray("[45]") << 0;
    QTest::newRow("not JSON") << QByteArray("outputLatencyMs=45") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestPlatformRules::rememberedLatency()
{
    QFETCH(QByteArray, file);
    QFETCH(int, taken);
    QCOMPARE(output_latency::read(file).value_or(0), taken);
    // A new figure goes in with every other member of an object kept as it was.
    const QByteArray written = output_latency::withFigure(file, 70);
    QCOMPARE(output_latency::read(written).value_or(0), 70);
    QJsonObject before = QJsonDocument::fromJson(file).object();
    QJsonObject after = QJsonDocument::fromJson(written).object();
    before.remove(QStringLiteral("outputLatencyMs"));
    after.remove(QStringLiteral("outputLatencyMs"));
    QCOMPARE(after, before);
}

void TestPlatformRules::latencySteps()
{
    // From the smallest, each time the stream runs dry, up to the cap and no further: a few
    // steps reach what a machine that stalls for tens of milliseconds needs.
    QList<int> steps{output_latency::kSmallestMs};
    while (steps.last() < output_latency::kLargestMs)
        steps << output_latency::raisedMs(steps.last());
    QCOMPARE(steps, (QList<int>{20, 30, 45, 70, 105, 150}));
    QCOMPARE(output_latency::raisedMs(output_latency::kLargestMs), output_latency::kLargestMs);
    QCOMPARE(output_latency::raisedMs(0), output_latency::kLargestMs);
    // And down the same steps, after minutes without a dropout, to the smallest and no further.
    QList<int> down{output_latency::kLargestMs};
    while (down.last() > output_latency::kSmallestMs)
        down << output_latency::loweredMs(down.last());
    QCOMPARE(down, (QList<int>{150, 105, 70, 45, 30, 20}));
    QCOMPARE(output_latency::loweredMs(output_latency::kSmallestMs), output_latency::kSmallestMs);
}

void TestPlatformRules::streamBuffer_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<bool>("pipewire");
    QTest::addColumn<int>("targetFrames");    // asked to keep ahead, whole
    QTest::addColumn<int>("requestFrames");   // asked for at a time (0: as the server chooses)
    QTest::addColumn<int>("periodsAhead");    // of 128 frames
    QTest::newRow("PulseAudio, the smallest") << 48000.0 << 20 << false << 960 << 0 << 9;
    QTest::newRow("PulseAudio, 45 ms at 44.1 kHz") << 44100.0 << 45 << false << 1985 << 0 << 17;
    QTest::newRow("PulseAudio, the cap") << 48000.0 << 150 << false << 7200 << 0 << 58;
    // 256 frames at a time, 1,536 ahead: a pace of 512 frames.
    QTest::newRow("PipeWire, its smallest") << 48000.0 << 32 << true << 1536 << 256 << 13;
    QTest::newRow("PipeWire, a step up") << 48000.0 << 43 << true << 2064 << 256 << 18;
    QTest::newRow("PipeWire at 44.1 kHz") << 44100.0 << 32 << true << 1411 << 235 << 13;
}

void TestPlatformRules::streamBuffer()
{
    QFETCH(double, rate);
    QFETCH(int, latencyMs);
    QFETCH(bool, pipewire);
    QFETCH(int, targetFrames);
    QFETCH(int, requestFrames);
    QFETCH(int, periodsAhead);
    const stream_rules::Buffer buffer = stream_rules::bufferFor(rate, latencyMs, pipewire);
    QCOMPARE(int(buffer.targetBytes), targetFrames * int(stream_rules::kFrameBytes));
    QCOMPARE(int(buffer.requestBytes), requestFrames * int(stream_rules::kFrameBytes));
    QCOMPARE(stream_rules::periodsAhead(rate, latencyMs, 128), periodsAhead);
}

void TestPlatformRules::streamSteps_data()
{
    QTest::addColumn<bool>("pipewire");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("raised");    // after running dry
    QTest::addColumn<int>("lowered");   // after minutes without a dropout
    QTest::newRow("PulseAudio, the smallest") << false << 20 << 30 << 20;
    QTest::newRow("PulseAudio, 30") << false << 30 << 45 << 20;
    QTest::newRow("PulseAudio, 45") << false << 45 << 70 << 30;
    QTest::newRow("PulseAudio, 70") << false << 70 << 105 << 45;
    QTest::newRow("PulseAudio, 105") << false << 105 << 150 << 70;
    QTest::newRow("PulseAudio, the cap") << false << 150 << 150 << 105;
    // A figure off the steps (remembered by an older version, say): down to the step below it.
    QTest::newRow("PulseAudio, 25") << false << 25 << 40 << 20;
    QTest::newRow("PulseAudio, 60") << false << 60 << 90 << 45;
    QTest::newRow("PulseAudio, 100") << false << 100 << 150 << 70;
    QTest::newRow("PulseAudio, 149") << false << 149 << 150 << 105;
    // One cycle of the graph (512 frames at 48 kHz) at a time, not below its smallest.
    QTest::newRow("PipeWire, its smallest") << true << 32 << 43 << 32;
    QTest::newRow("PipeWire, 40") << true << 40 << 51 << 32;
    QTest::newRow("PipeWire, 43") << true << 43 << 54 << 32;
    QTest::newRow("PipeWire, 76") << true << 76 << 87 << 65;
    QTest::newRow("PipeWire, near the cap") << true << 142 << 150 << 131;
    QTest::newRow("PipeWire, the cap") << true << 150 << 150 << 139;
}

void TestPlatformRules::streamSteps()
{
    QFETCH(bool, pipewire);
    QFETCH(int, ms);
    QFETCH(int, raised);
    QFETCH(int, lowered);
    QCOMPARE(stream_rules::raisedMs(ms, pipewire), raised);
    QCOMPARE(stream_rules::loweredMs(ms, pipewire), lowered);
    QCOMPARE(stream_rules::smallestMs(pipewire), pipewire ? 32 : output_latency::kSmallestMs);
}

void TestPlatformRules::stalls_data()
{
    QTest::addColumn<QList<double>>("gapsMs");
    QTest::addColumn<QList<int>>("frames");
    QTest::addColumn<QList<int>>("stalls");   // the requests that follow one
    // PipeWire's graph at 256, 512 and 1,024 frames a cycle (the last: a virtual machine, a
    // forced quantum, or our own stream asking more than about 54 ms): no stall, whatever the
    // stream asks for at a time (256 frames).
    const auto steady = [](double gapMs, int frames) { return Requests().cycles(300, gapMs, frames); };
    QTest::newRow("5.3 ms cycles") << steady(k256, 256).gapsMs << steady(k256, 256).frames << QList<int>{};
    QTest::newRow("10.7 ms cycles") << steady(k512, 512).gapsMs << steady(k512, 512).frames << QList<int>{};
    QTest::newRow("21.3 ms cycles") << steady(k1024, 1024).gapsMs << steady(k1024, 1024).frames << QList<int>{};
    // The server stopped: the request after it asks for one cycle, as ever.
    const auto stopped = [](double gapMs, int frames, double stopMs) {
        return Requests().cycles(100, gapMs, frames).stop(stopMs, frames).cycles(100, gapMs, frames);
    };
    QTest::newRow("an 80 ms stop among 5.3 ms cycles") << stopped(k256, 256, 80).gapsMs << stopped(k256, 256, 80).frames
                                                        << QList<int>{100};
    QTest::newRow("a 200 ms stop among 10.7 ms cycles") << stopped(k512, 512, 200).gapsMs
                                                         << stopped(k512, 512, 200).frames << QList<int>{100};
    QTest::newRow("an 80 ms stop among 21.3 ms cycles") << stopped(k1024, 1024, 80).gapsMs
                                                         << stopped(k1024, 1024, 80).frames << QList<int>{100};
    QTest::newRow("a 200 ms stop among 21.3 ms cycles") << stopped(k1024, 1024, 200).gapsMs
                                                         << stopped(k1024, 1024, 200).frames << QList<int>{100};
    // The stream's thread held up 80 ms at 20 ms ahead: the server played on, and asks for all
    // it played, its whole buffer.
    const Requests held = Requests().cycles(100, k256, 256).stop(85, 960).cycles(100, k256, 256);
    QTest::newRow("our thread held 80 ms") << held.gapsMs << held.frames << QList<int>{100};
    // The graph changes its pace (another stream comes or goes): the requests with it.
    const Requests slower = Requests().cycles(100, k256, 256).cycles(200, k1024, 1024);
    QTest::newRow("quantum 256 to 1024") << slower.gapsMs << slower.frames << QList<int>{};
    const Requests faster = Requests().cycles(200, k1024, 1024).cycles(200, k256, 256);
    QTest::newRow("quantum 1024 to 256") << faster.gapsMs << faster.frames << QList<int>{};
    const Requests changedThenStopped =
        Requests().cycles(100, k256, 256).cycles(20, k1024, 1024).stop(80, 1024).cycles(100, k1024, 1024);
    QTest::newRow("a stop just after the quantum changed") << changedThenStopped.gapsMs << changedThenStopped.frames
                                                            << QList<int>{120};
    const Requests two = Requests().cycles(50, k512, 512).stop(80, 512).cycles(50, k512, 512).stop(200, 512).cycles(50, k512, 512);
    QTest::newRow("two stops") << two.gapsMs << two.frames << QList<int>{50, 101};
    // Longer than the largest latency, whatever the request asks for.
    const Requests whole = Requests().cycles(100, k256, 256).stop(200, 7200).cycles(100, k256, 256);
    QTest::newRow("a 200 ms stop, the whole cap asked") << whole.gapsMs << whole.frames << QList<int>{100};
}

void TestPlatformRules::stalls()
{
    QFETCH(QList<double>, gapsMs);
    QFETCH(QList<int>, frames);
    QFETCH(QList<int>, stalls);
    Requests requests;
    requests.gapsMs = gapsMs;
    requests.frames = frames;
    QCOMPARE(stallsFound(requests), stalls);
}

void TestPlatformRules::aSlowerPaceOfSmallRequestsSettles()
{
    // Requests that go on asking for 256 frames at a time while they come 1,024 frames apart:
    // the first few are taken for stalls, then the pace is learned, and a stop is found after it.
    const Requests requests = Requests().cycles(100, k256, 256).cycles(200, k1024, 256).stop(80, 256).cycles(50, k1024, 256);
    const QList<int> found = stallsFound(requests);
    QVERIFY2(!found.isEmpty() && found.size() <= 9, qPrintable(QStringLiteral("%1 stalls").arg(found.size())));
    QCOMPARE(found.last(), 300);
    QVERIFY2(found[found.size() - 2] < 110, qPrintable(QStringLiteral("a stall found at request %1").arg(found[found.size() - 2])));
}

void TestPlatformRules::answerTimes_data()
{
    // The stream answers the server's requests, each so long (ms) before a dropout at 10 s and
    // taking so long; the longest it took in the span before the dropout (0.3 s).
    QTest::addColumn<QList<double>>("agoMs");
    QTest::addColumn<QList<double>>("tookMs");
    QTest::addColumn<double>("longestMs");
    // Two seconds of requests 10.7 ms apart, each answered in 0.3 ms, and one answered late.
    const auto withLate = [](double lateAgoMs, double lateTookMs) {
        QList<double> ago, took;
        for (double a = 2000; a > 0; a -= k512) {
            ago << a;
            took << (std::abs(a - lateAgoMs) < k512 / 2 ? lateTookMs : 0.3);
        }
        return std::pair{ago, took};
    };
    const auto row = [](const char *name, const std::pair<QList<double>, QList<double>> &answers, double longestMs) {
        QTest::newRow(name) << answers.first << answers.second << longestMs;
    };
    row("every one at once", withLate(-1, 0), 0.3);
    row("one in 60 ms, just before", withLate(k512, 60), 60);
    row("one in 60 ms, 0.29 s before", withLate(290, 60), 60);
    // A span back at most: an answer 0.7 s before has no part in it.
    row("one in 60 ms, 0.7 s before", withLate(700, 60), 0.3);
    row("one in 60 ms, 1.5 s before", withLate(1500, 60), 0.3);
    QTest::newRow("none") << QList<double>{} << QList<double>{} << 0.0;
    QTest::newRow("the last 0.7 s before") << QList<double>{900, 700} << QList<double>{60, 0.3} << 0.0;
}

void TestPlatformRules::answerTimes()
{
    QFETCH(QList<double>, agoMs);
    QFETCH(QList<double>, tookMs);
    QFETCH(double, longestMs);
    const long long now = 10'000 * stream_rules::kMsNs;
    stream_rules::AnswerTimes answers;
    for (qsizetype i = 0; i < agoMs.size(); ++i)
        answers.answered(now - std::llround(agoMs[i] * 1e6), std::llround(tookMs[i] * 1e6));
    QCOMPARE(answers.longestNs(now), std::llround(longestMs * 1e6));
}

void TestPlatformRules::dropouts_data()
{
    // The server finds the stream empty at 10 s; what happened how long before (-1: never).
    QTest::addColumn<int>("heardAgoMs");        // sound louder than -60 dBFS last rendered
    QTest::addColumn<int>("startedAgoMs");      // the stream opened, or went on
    QTest::addColumn<int>("requestAgoMs");      // the server's last request
    QTest::addColumn<int>("raisedAgoMs");       // the last step up
    QTest::addColumn<int>("stallEndedAgoMs");   // the last stall found
    QTest::addColumn<int>("stallMs");           // and how long it was
    QTest::addColumn<double>("answeredWithinMs");   // the longest answer to a request before (-1: not measured)
    QTest::addColumn<bool>("counted");   // a dropout (the time to a step down starts anew)
    QTest::addColumn<bool>("raises");
    QTest::newRow("inside a note") << 5 << 5000 << 5 << -1 << -1 << 0 << -1.0 << true << true;
    QTest::newRow("in a note's tail") << 200 << 5000 << 5 << -1 << -1 << 0 << -1.0 << true << true;
    QTest::newRow("in silence") << 300 << 5000 << 5 << -1 << -1 << 0 << -1.0 << false << false;
    QTest::newRow("settling after going on") << 5 << 400 << 5 << -1 << -1 << 0 << -1.0 << false << false;
    QTest::newRow("settled") << 5 << 600 << 5 << -1 << -1 << 0 << -1.0 << true << true;
    QTest::newRow("just after a step up") << 5 << 5000 << 5 << 900 << -1 << 0 << -1.0 << true << false;
    QTest::newRow("a second after a step up") << 5 << 5000 << 5 << 1100 << -1 << 0 << -1.0 << true << true;
    // The server stopped: told before its first request after the stop, or (as a rule) after it.
    QTest::newRow("told before the request after a stop") << 5 << 5000 << 200 << -1 << -1 << 0 << -1.0 << false << false;
    QTest::newRow("told after the request after a 200 ms stop") << 5 << 5000 << 2 << -1 << 2 << 200 << -1.0 << false << false;
    QTest::newRow("told after the request after a 300 ms stop") << 5 << 5000 << 2 << -1 << 2 << 300 << -1.0 << false << false;
    QTest::newRow("0.4 s after a 200 ms stop") << 5 << 5000 << 2 << -1 << 400 << 200 << -1.0 << false << false;
    QTest::newRow("0.6 s after a 200 ms stop") << 5 << 5000 << 2 << -1 << 600 << 200 << -1.0 << true << true;
    // A stop the largest latency would have covered is a stall as any other.
    QTest::newRow("told after the request after an 80 ms stop") << 5 << 5000 << 2 << -1 << 2 << 80 << -1.0 << true << true;
    QTest::newRow("told after the request after a 150 ms stop") << 5 << 5000 << 2 << -1 << 2 << 150 << -1.0 << true << true;
    // Every request answered at once (the thread's wait to run, the rendering and the writing)
    // and still the stream ran dry: the server stood still by itself (on PipeWire a request for
    // two cycles at once after a gap of two), and a larger latency would not have covered it.
    QTest::newRow("inside a note, every request answered at once") << 5 << 5000 << 1 << -1 << -1 << 0 << 0.3 << false << false;
    QTest::newRow("the server's stall found, answered at once") << 5 << 5000 << 1 << -1 << 1 << 11 << 0.3 << false << false;
    // At once: within a quarter of what the stream keeps ahead (20 ms here).
    QTest::newRow("answered within 5 ms") << 5 << 5000 << 1 << -1 << -1 << 0 << 5.0 << false << false;
    QTest::newRow("answered at once, just after a step up") << 5 << 5000 << 1 << 900 << -1 << 0 << 0.3 << false << false;
    // One request answered late: the stream's own lateness, which a larger latency covers.
    QTest::newRow("a request answered in 5.5 ms") << 5 << 5000 << 1 << -1 << -1 << 0 << 5.5 << true << true;
    QTest::newRow("our thread held 60 ms") << 5 << 5000 << 1 << -1 << 1 << 55 << 60.0 << true << true;
    QTest::newRow("our thread held 60 ms, just after a step up") << 5 << 5000 << 1 << 900 << -1 << 0 << 60.0 << true << false;
    QTest::newRow("our thread held 60 ms in silence") << 300 << 5000 << 1 << -1 << -1 << 0 << 60.0 << false << false;
    QTest::newRow("our thread held 60 ms while settling") << 5 << 400 << 1 << -1 << -1 << 0 << 60.0 << false << false;
}

void TestPlatformRules::dropouts()
{
    QFETCH(int, heardAgoMs);
    QFETCH(int, startedAgoMs);
    QFETCH(int, requestAgoMs);
    QFETCH(int, raisedAgoMs);
    QFETCH(int, stallEndedAgoMs);
    QFETCH(int, stallMs);
    QFETCH(double, answeredWithinMs);
    QFETCH(bool, counted);
    QFETCH(bool, raises);
    constexpr long long ms = stream_rules::kMsNs;
    stream_rules::DryFacts facts;
    if (answeredWithinMs >= 0)
        facts.longestAnswerNs = std::llround(answeredWithinMs * 1e6);
    facts.nowNs = 10'000 * ms;
    facts.lastHeardNs = facts.nowNs - heardAgoMs * ms;
    facts.startedNs = facts.nowNs - startedAgoMs * ms;
    facts.lastRequestNs = facts.nowNs - requestAgoMs * ms;
    facts.lastRaiseNs = raisedAgoMs < 0 ? 0 : facts.nowNs - raisedAgoMs * ms;
    facts.stallEndNs = stallEndedAgoMs < 0 ? 0 : facts.nowNs - stallEndedAgoMs * ms;
    facts.stallNs = stallMs * ms;
    facts.latencyMs = 20;
    const stream_rules::Dropout dropout = stream_rules::judgeDropout(facts);
    QCOMPARE(dropout != stream_rules::Dropout::NotCounted, counted);
    QCOMPARE(dropout == stream_rules::Dropout::Raise, raises);
}

void TestPlatformRules::theServersStopIsTheDropoutsCause_data()
{
    // Sound at 10.7 ms cycles, the server stopped, the request after the stop, and the server's
    // word that the stream ran dry 2 ms after it: whether the stream asks for more.
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<bool>("raises");
    QTest::newRow("80 ms") << 80 << true;
    QTest::newRow("140 ms") << 140 << true;
    QTest::newRow("160 ms") << 160 << false;
    QTest::newRow("200 ms") << 200 << false;
    QTest::newRow("300 ms") << 300 << false;
}

void TestPlatformRules::theServersStopIsTheDropoutsCause()
{
    QFETCH(int, stopMs);
    QFETCH(bool, raises);
    constexpr long long ms = stream_rules::kMsNs;
    long long now = 10'000 * ms;
    stream_rules::RequestPace pace(now);
    const long long cycleNs = std::llround(k512 * 1e6);
    for (int i = 0; i < 300; ++i)
        QVERIFY(!pace.request(now += cycleNs, cycleNs));
    // The server stops just after a request, and asks again one cycle after it goes on.
    now += stopMs * ms + cycleNs;
    QVERIFY(pace.request(now, cycleNs));
    QCOMPARE(pace.lastStallEndNs(), now);
    QCOMPARE(pace.lastStallNs(), stopMs * ms);
    stream_rules::DryFacts facts;
    facts.nowNs = now + 2 * ms;
    facts.lastHeardNs = now;
    facts.startedNs = 10'000 * ms;
    facts.lastRequestNs = pace.lastRequestNs();
    facts.stallEndNs = pace.lastStallEndNs();
    facts.stallNs = pace.lastStallNs();
    facts.latencyMs = 20;
    QCOMPARE(stream_rules::judgeDropout(facts) == stream_rules::Dropout::Raise, raises);
}

void TestPlatformRules::aStallOfTheServersOwnRaisesNothing_data()
{
    // PipeWire's graph at 512 frames a cycle, each request answered; then a request after a gap
    // (`gapCycles` cycles, for `askedCycles` at once) answered in `lateMs`, and the server's word
    // that the stream ran dry 1 ms after that answer: whether the stream asks for more.
    QTest::addColumn<int>("gapCycles");
    QTest::addColumn<int>("askedCycles");
    QTest::addColumn<double>("onTimeMs");   // what every other request took to answer
    QTest::addColumn<double>("lateMs");
    QTest::addColumn<bool>("raises");
    // The graph stood still for a cycle or more, and asks for them at once (a gap of 1,024 or
    // 2,048 frames in what it played, at 76, 87 or 98 ms ahead alike).
    QTest::newRow("the graph skipped a cycle") << 2 << 2 << 0.3 << 0.3 << false;
    QTest::newRow("the graph skipped three cycles") << 4 << 4 << 0.3 << 0.3 << false;
    QTest::newRow("the graph skipped a cycle, rendering 1.5 ms") << 2 << 2 << 1.5 << 1.5 << false;
    // A busy machine wakes the thread late now and then, far less than the 76 ms kept ahead.
    QTest::newRow("the graph skipped a cycle, our answer 15 ms late") << 2 << 2 << 0.3 << 15.0 << false;
    // The stream's thread waited to run, or rendered slowly: the server asked on time, and its
    // request waited for the stream.
    QTest::newRow("our thread held 30 ms") << 3 << 1 << 0.3 << 30.0 << true;
    QTest::newRow("our rendering took 25 ms") << 1 << 1 << 0.3 << 25.0 << true;
    QTest::newRow("an earlier request answered in 25 ms") << 2 << 2 << 25.0 << 0.3 << true;
}

void TestPlatformRules::aStallOfTheServersOwnRaisesNothing()
{
    QFETCH(int, gapCycles);
    QFETCH(int, askedCycles);
    QFETCH(double, onTimeMs);
    QFETCH(double, lateMs);
    QFETCH(bool, raises);
    constexpr long long ms = stream_rules::kMsNs;
    const long long cycleNs = std::llround(k512 * 1e6);
    long long now = 10'000 * ms;
    stream_rules::RequestPace pace(now);
    stream_rules::AnswerTimes answers;
    for (int i = 0; i < 300; ++i) {
        now += cycleNs;
        pace.request(now, cycleNs);
        // Only the last few are answered slowly, where that is what is tried.
        answers.answered(now, std::llround((i >= 295 ? onTimeMs : 0.3) * 1e6));
    }
    now += gapCycles * cycleNs;
    pace.request(now, askedCycles * cycleNs);
    now += std::llround(lateMs * 1e6);
    answers.answered(now, std::llround(lateMs * 1e6));
    stream_rules::DryFacts facts;
    facts.nowNs = now + ms;
    facts.lastHeardNs = now;
    facts.startedNs = 10'000 * ms;
    facts.lastRequestNs = pace.lastRequestNs();
    facts.stallEndNs = pace.lastStallEndNs();
    facts.stallNs = pace.lastStallNs();
    facts.longestAnswerNs = answers.longestNs(facts.nowNs);
    facts.latencyMs = 76;
    QCOMPARE(stream_rules::judgeDropout(facts) == stream_rules::Dropout::Raise, raises);
}

void TestPlatformRules::stepsDown_data()
{
    // What the stream plays, from its start at `startMs`: "sound S" (S seconds louder than
    // -60 dBFS), "silence S", and "dry" (a dropout in sound, which asks a step up).
    QTest::addColumn<bool>("pipewire");
    QTest::addColumn<int>("startMs");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<int>("stepsDown");
    QTest::addColumn<int>("latencyMs");   // at the end
    QTest::addColumn<int>("neededS");     // of sound for the next step down
    using L = QStringList;
    QTest::newRow("three minutes of sound") << false << 45 << L{"sound 180"} << 1 << 30 << 180;
    QTest::newRow("in pieces between rests") << false << 45 << L{"sound 60", "silence 600", "sound 60", "silence 30", "sound 60"}
                                             << 1 << 30 << 180;
    QTest::newRow("silence does not count") << false << 45 << L{"silence 900", "sound 179"} << 0 << 45 << 180;
    QTest::newRow("2m59s then a dropout") << false << 45 << L{"sound 179", "dry", "sound 179"} << 0 << 70 << 180;
    QTest::newRow("a step then a dropout") << false << 45 << L{"sound 180", "sound 100", "dry", "sound 359"} << 1 << 45 << 360;
    QTest::newRow("and six minutes more") << false << 45 << L{"sound 180", "sound 100", "dry", "sound 360"} << 2 << 30 << 360;
    QTest::newRow("a dropout after a step that held") << false << 30 << L{"sound 180", "sound 180", "dry"} << 1 << 30 << 180;
    QTest::newRow("up and down twice") << false << 45 << L{"sound 180", "dry", "sound 360", "dry", "sound 700"} << 2 << 45 << 720;
    QTest::newRow("at the smallest") << false << 20 << L{"sound 600"} << 0 << 20 << 180;
    // Busy work had taken it to 76 ms; on a quiet machine it comes back, a cycle at a time.
    QTest::newRow("PipeWire, from 76 ms") << true << 76 << L{"sound 900"} << 4 << 32 << 180;
    QTest::newRow("PipeWire, a step then a dropout") << true << 43 << L{"sound 180", "sound 10", "dry"} << 1 << 43 << 360;
}

void TestPlatformRules::stepsDown()
{
    QFETCH(bool, pipewire);
    QFETCH(int, startMs);
    QFETCH(QStringList, played);
    QFETCH(int, stepsDown);
    QFETCH(int, latencyMs);
    QFETCH(int, neededS);
    // As the stream plays it: a period of 10 ms at a time.
    constexpr long long periodNs = 10 * stream_rules::kMsNs;
    stream_rules::StepDown stepDown;
    int latency = startMs, steps = 0;
    for (const QString &part : played) {
        const QStringList words = part.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("dry")) {
            stepDown.droppedOut();
            latency = stream_rules::raisedMs(latency, pipewire);
            continue;
        }
        const bool heard = words[0] == QLatin1String("sound");
        for (long long ns = 0; ns < words[1].toInt() * stream_rules::kSecondNs; ns += periodNs) {
            if (!stepDown.played(periodNs, heard))
                continue;
            const int lowered = stream_rules::loweredMs(latency, pipewire);
            if (lowered < latency) {
                latency = lowered;
                stepDown.steppedDown();
                ++steps;
            }
        }
    }
    QCOMPARE(steps, stepsDown);
    QCOMPARE(latency, latencyMs);
    QCOMPARE(stepDown.neededNs(), neededS * stream_rules::kSecondNs);
}

QTEST_GUILESS_MAIN(TestPlatformRules)
#include "test_platform_rules.moc"

void TestPlatformRules::heardFromTheServersWord_data()
{
    QTest::addColumn<long long>("heldFrames");
    QTest::addColumn<double>("sinkUs");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<double>("sinceWordMs");
    QTest::addColumn<int>("cycleFrames");
    QTest::addColumn<double>("heardInMs");
    // At 48 kHz: 1,536 frames held are 32 ms, a cycle of 512 frames 10.67 ms.
    QTest::newRow("just told") << 1536LL << 0.0 << true << 0.0 << 512 << 42.667;
    QTest::newRow("played on since the word") << 1536LL << 0.0 << true << 5.0 << 512 << 37.667;
    QTest::newRow("the sink's own latency on top") << 1536LL << 2000.0 << true << 5.0 << 512 << 39.667;
    QTest::newRow("not playing: nothing played since") << 1536LL << 0.0 << false << 50.0 << 512 << 42.667;
    QTest::newRow("a larger graph cycle") << 1536LL << 0.0 << true << 0.0 << 1024 << 53.333;
    QTest::newRow("played past the last frame") << 480LL << 0.0 << true << 30.0 << 512 << -9.333;
}

void TestPlatformRules::heardFromTheServersWord()
{
    QFETCH(long long, heldFrames);
    QFETCH(double, sinkUs);
    QFETCH(bool, playing);
    QFETCH(double, sinceWordMs);
    QFETCH(int, cycleFrames);
    QFETCH(double, heardInMs);
    stream_timing::Word word;
    word.heldFrames = heldFrames;
    word.sinkUs = sinkUs;
    word.playing = playing;
    word.atNs = 7 * stream_rules::kSecondNs;
    const long long now = word.atNs + (long long)(sinceWordMs * 1e6);
    QVERIFY2(std::abs(stream_timing::heardInUs(word, cycleFrames, 48000.0, now) / 1000.0 - heardInMs) < 0.01,
             qPrintable(QString::number(stream_timing::heardInUs(word, cycleFrames, 48000.0, now) / 1000.0)));
}

void TestPlatformRules::aFreshWordIsToldOnlyWhenItHolds_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<double>("heardInUs");
    QTest::addColumn<double>("writtenUs");
    QTest::addColumn<bool>("cycleKnown");
    QTest::addColumn<double>("heldUs");   // what the word says the server holds (-1: no figures told)
    QTest::addColumn<double>("sinkUs");   // the sink's own latency it tells
    QTest::addColumn<double>("sentUs");   // written since the refill (-1: not counted)
    QTest::addColumn<bool>("holds");
    QTest::newRow("playing, behind what was written") << true << 30000.0 << 21333.0 << true << 21333.0 << 5000.0 << 40000.0 << true;
    QTest::newRow("playing, half of what was written") << true << 10667.0 << 21333.0 << true << 21333.0 << 5000.0 << 40000.0 << true;
    QTest::newRow("not caught up with the writing") << true << 10000.0 << 21333.0 << true << 21333.0 << 5000.0 << 40000.0 << false;
    QTest::newRow("played past it") << true << -1000.0 << 0.0 << true << 0.0 << 5000.0 << 40000.0 << false;
    QTest::newRow("not playing yet (filling)") << false << 30000.0 << 21333.0 << true << 21333.0 << 5000.0 << 40000.0 << false;
    QTest::newRow("no graph cycle told since the refill") << true << 30000.0 << 21333.0 << false << 21333.0 << 5000.0 << 40000.0 << false;
    QTest::newRow("no figures told: the reckoning alone") << true << 30000.0 << 21333.0 << true << -1.0 << 0.0 << -1.0 << true;
    // Just after going on, the reckoning still counts the 1.8 s the stream stood still: its own
    // figures say 21 ms held and a sink of 5 ms, however large the stream's latency.
    QTest::newRow("the time stood still still counted") << true << 1886500.0 << 21333.0 << true << 21333.0 << 5000.0 << 21333.0 << false;
    QTest::newRow("the time stood still, though the indexes say more than was written")
        << true << 1886500.0 << 21333.0 << true << 1880000.0 << 5000.0 << 21333.0 << false;
    QTest::newRow("just within the word's own figures") << true << 56333.0 << 21333.0 << true << 21333.0 << 5000.0 << 40000.0 << true;
    QTest::newRow("just beyond the word's own figures") << true << 56334.0 << 21333.0 << true << 21333.0 << 5000.0 << 40000.0 << false;
    // Sinks slow by nature tell their delay in every word: a Bluetooth headset, a pipe sink whose
    // FIFO holds 64 KiB, 128 KiB, 1 MiB, a network sink; each holds at 20 ms ahead.
    QTest::newRow("a sink of 170 ms") << true << 191000.0 << 21333.0 << true << 21333.0 << 170000.0 << 40000.0 << true;
    QTest::newRow("a sink of 340 ms") << true << 361000.0 << 21333.0 << true << 21333.0 << 340000.0 << 40000.0 << true;
    QTest::newRow("a sink of 2.7 s") << true << 2721000.0 << 21333.0 << true << 21333.0 << 2700000.0 << 40000.0 << true;
    QTest::newRow("a sink of 2.7 s, going on after a stand of 1.8 s")
        << true << 4521000.0 << 21333.0 << true << 21333.0 << 2700000.0 << 21333.0 << false;
}

void TestPlatformRules::aFreshWordIsToldOnlyWhenItHolds()
{
    QFETCH(bool, playing);
    QFETCH(double, heardInUs);
    QFETCH(double, writtenUs);
    QFETCH(bool, cycleKnown);
    QFETCH(double, heldUs);
    QFETCH(double, sinkUs);
    QFETCH(double, sentUs);
    QFETCH(bool, holds);
    double ownUs = -1;
    if (heldUs >= 0) {
        stream_timing::Word word;
        word.heldFrames = std::llround(heldUs * 48000.0 / 1e6);
        word.sinkUs = sinkUs;
        ownUs = stream_timing::ownReckoningUs(word, sentUs, 0, 48000.0);
    }
    QCOMPARE(stream_timing::freshWordHolds(playing, heardInUs, writtenUs, cycleKnown, ownUs), holds);
}

void TestPlatformRules::theLibrarysReckoningOrTheWords_data()
{
    QTest::addColumn<double>("libraryMs");
    QTest::addColumn<double>("wordMs");   // -1: no word
    QTest::addColumn<double>("reckonedMs");
    QTest::newRow("a quick sink: the library's") << 14.6 << 14.8 << 14.6;
    QTest::newRow("the word a little later: the library's") << 20.0 << 50.0 << 20.0;
    QTest::newRow("no word yet") << 20.0 << -1.0 << 20.0;
    QTest::newRow("a pipe sink of 2.7 s the library has not found") << 51.8 << 2746.3 << 2746.3;
    QTest::newRow("a pipe sink of 2.7 s going on") << 341.2 << 2737.3 << 2737.3;
    QTest::newRow("the stale reckoning after a stand: the library's, to be refused") << 1886.5 << 26.3 << 1886.5;
}

void TestPlatformRules::theLibrarysReckoningOrTheWords()
{
    QFETCH(double, libraryMs);
    QFETCH(double, wordMs);
    QFETCH(double, reckonedMs);
    QCOMPARE(stream_timing::reckonedUs(libraryMs * 1000.0, wordMs < 0 ? -1.0 : wordMs * 1000.0), reckonedMs * 1000.0);
}

void TestPlatformRules::theWordsOwnFigures_data()
{
    QTest::addColumn<long long>("heldFrames");
    QTest::addColumn<double>("sinkUs");
    QTest::addColumn<double>("sentUs");
    QTest::addColumn<int>("cycleFrames");
    QTest::addColumn<double>("ownMs");
    // At 48 kHz: 1,536 frames are 32 ms, a cycle of 512 frames 10.67 ms.
    QTest::newRow("held and the sink") << 1536LL << 5000.0 << 100000.0 << 0 << 37.0;
    QTest::newRow("a graph's cycle on top") << 1536LL << 5000.0 << 100000.0 << 512 << 47.667;
    QTest::newRow("never more held than was written since the refill") << 96000LL << 5000.0 << 21333.0 << 0 << 26.333;
    QTest::newRow("what was written not counted") << 96000LL << 5000.0 << -1.0 << 0 << 2005.0;
    QTest::newRow("a sink seconds behind") << 1536LL << 2700000.0 << 100000.0 << 0 << 2732.0;
}

void TestPlatformRules::theWordsOwnFigures()
{
    QFETCH(long long, heldFrames);
    QFETCH(double, sinkUs);
    QFETCH(double, sentUs);
    QFETCH(int, cycleFrames);
    QFETCH(double, ownMs);
    stream_timing::Word word;
    word.heldFrames = heldFrames;
    word.sinkUs = sinkUs;
    const double us = stream_timing::ownReckoningUs(word, sentUs, cycleFrames, 48000.0);
    QVERIFY2(std::abs(us / 1000.0 - ownMs) < 0.01, qPrintable(QString::number(us / 1000.0)));
}

// The stream's asking through opening, the usual asks, a stall and going on: nothing is told
// until a fresh word holds, and the graph's cycle is learned from the requests but the refill.
void TestPlatformRules::theWordIsAskedAndAwaited()
{
    using stream_timing::kAskEveryNs;
    const long long ms = stream_rules::kMsNs;
    stream_timing::Asking asking;
    // A new stream: the word is awaited; the refill stands for the cycle, unknown yet.
    QVERIFY(asking.isStale());
    asking.requested(1536);
    QCOMPARE(asking.cycleFrames(), 1536);
    QVERIFY(!asking.cycleKnown());
    QVERIFY(asking.askNow(10 * ms));
    asking.asked(10 * ms, true);
    QVERIFY(asking.awaiting());
    QVERIFY(!asking.askOnTimer());   // asked: its answer is waited for
    QVERIFY(asking.wordCame(12 * ms));
    asking.stale();                  // it did not hold (no cycle known yet)
    // Asked again on the timer, though the server asks for nothing more meanwhile.
    QVERIFY(asking.wordAwaited());
    QVERIFY(asking.askOnTimer());
    asking.requested(1024);
    QCOMPARE(asking.cycleFrames(), 1024);
    QVERIFY(asking.cycleKnown());
    asking.asked(31 * ms, true);
    QVERIFY(asking.wordCame(33 * ms));
    asking.told();
    QVERIFY(!asking.awaiting());
    QVERIFY(!asking.wordAwaited());
    QVERIFY(!asking.askOnTimer());
    // Settling, as the graph takes the stream up: the word is asked every kReaskNs, for
    // kSettlingNs from the first ask; then the usual ask, what was written told meanwhile.
    using stream_timing::kReaskNs;
    using stream_timing::kSettlingNs;
    QVERIFY(!asking.askNow(31 * ms + kReaskNs - 1));
    QVERIFY(asking.askNow(31 * ms + kReaskNs));
    const long long t = 10 * ms + kSettlingNs;   // settled
    asking.asked(t - 1 * ms, true);
    QVERIFY(!asking.awaiting());
    QVERIFY(!asking.askNow(t + kReaskNs));
    QVERIFY(!asking.askNow(t - 1 * ms + kAskEveryNs - 1));
    QVERIFY(asking.askNow(t - 1 * ms + kAskEveryNs));
    asking.asked(t + 131 * ms, true);
    QVERIFY(!asking.awaiting());
    QVERIFY(!asking.wordCame(t + 135 * ms));
    QCOMPARE(asking.lastWordNs(), t + 135 * ms);
    // A stall: asked at once and awaited, the cycle still known; a question the server did not
    // take is asked again.
    asking.stale();
    QVERIFY(asking.askNow(t + 140 * ms));
    asking.asked(t + 140 * ms, false);
    QVERIFY(!asking.awaiting());
    QVERIFY(asking.askNow(t + 141 * ms));
    asking.asked(t + 141 * ms, true);
    QVERIFY(asking.awaiting());
    QVERIFY(asking.cycleKnown());
    QVERIFY(!asking.askNow(t + 142 * ms));
    QVERIFY(asking.wordCame(t + 143 * ms));
    asking.told();
    // Going on: the refill, asked for before the server has answered, keeps the cycle learned
    // but does not make it known; the next request does.
    asking.restarted();
    QVERIFY(asking.isStale());
    asking.requested(1536);
    QCOMPARE(asking.cycleFrames(), 1024);
    QVERIFY(!asking.cycleKnown());
    asking.stale();                  // the server's answer to going on
    asking.requested(512);
    QCOMPARE(asking.cycleFrames(), 512);
    QVERIFY(asking.cycleKnown());
    // It settles anew from the word asked after going on.
    asking.asked(t + 300 * ms, true);
    QVERIFY(asking.wordCame(t + 301 * ms));
    asking.told();
    QVERIFY(asking.askNow(t + 300 * ms + kReaskNs));
    asking.asked(t + 300 * ms + kSettlingNs, true);
    QVERIFY(!asking.askNow(t + 300 * ms + kSettlingNs + kReaskNs));
    asking.wrote(1024, 48000.0);
    QVERIFY(std::abs(asking.writtenUs() - 21333.3) < 1);
    asking.wrote(0, 48000.0);        // nothing written keeps the last figure
    QVERIFY(std::abs(asking.writtenUs() - 21333.3) < 1);
    // All that was written since the refill is counted, for the word's own figures; a stall keeps
    // the count, going on starts it anew.
    asking.wrote(512, 48000.0);
    QVERIFY(std::abs(asking.sentUs() - 32000.0) < 1);
    asking.stale();
    QVERIFY(std::abs(asking.sentUs() - 32000.0) < 1);
    asking.restarted();
    QCOMPARE(asking.sentUs(), 0.0);
    asking.wrote(1536, 48000.0);
    QVERIFY(std::abs(asking.sentUs() - 32000.0) < 1);
}

void TestPlatformRules::runDelayFromSchedStat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<long long>("waitedNs");
    QTest::newRow("the kernel's line") << QByteArray("123456789 98765 42\n") << 98765LL;
    QTest::newRow("never waited") << QByteArray("5000 0 1\n") << 0LL;
    QTest::newRow("the wait missing") << QByteArray("5000\n") << -1LL;
    QTest::newRow("empty") << QByteArray("") << -1LL;
    QTest::newRow("not numbers") << QByteArray("run waited slices") << -1LL;
}

void TestPlatformRules::runDelayFromSchedStat()
{
    QFETCH(QByteArray, text);
    QFETCH(long long, waitedNs);
    QCOMPARE(stream_timing::waitedInSchedStat(text.constData()), waitedNs);
    // This thread's own account, where the system gives one, only grows.
    stream_timing::RunDelay delay;
    delay.openHere();
    const long long first = delay.ns();
    if (first >= 0)
        QVERIFY(delay.ns() >= first);
}
