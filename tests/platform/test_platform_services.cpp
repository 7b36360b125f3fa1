// The platform adapters other than the synthesizer: key state from real key events, the volume and
// desktop commands through a fake process runner, the window services, the clocks, the fakes.
#include "platform/fake/fakes.h"
#include "platform/desktop/gnome_desktop.h"
#include "platform/print/printer_setup.h"
#include "platform/desktop/process_system_volume.h"
#include "platform/qt_dialogs.h"
#include "platform/input/qt_key_state.h"
#include "platform/steady_clock.h"
#include "platform/window_services.h"
#include "support/page_dialogs.h"
#include "support/script_tools.h"
#include "support/stamped_keys.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/types.h>

using page_dialogs::answerProperties;
using page_dialogs::changePaper;
using page_dialogs::paperShown;
using page_dialogs::pdfPageSize;

// A command as QCOMPARE shows it when it differs.
char *toString(const ProgramCall &call)
{
    return QTest::toString(call.program + QLatin1Char(' ') + call.arguments.join(QLatin1Char(' ')));
}

namespace {
// A key event as the X11 platform delivers it: Qt key plus the native (XKB) key code.
void sendKey(QWidget *to, QEvent::Type type, int qtKey, quint32 xkb, bool autoRepeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(type, qtKey, modifiers, xkb, 0, 0, QString(), autoRepeat);
    QApplication::sendEvent(to, &event);
}

QByteArray setupOf(const QPageSize &paper, QPageLayout::Orientation orientation)
{
    QPrinter printer;
    printer.setPageLayout(QPageLayout(paper, orientation, QMarginsF(10, 12, 14, 16), QPageLayout::Millimeter));
    return printing::setupBytes(printer);
}
const QPageSize kCustom150x250(QSizeF(150, 250), QPageSize::Millimeter);

// Every message logged while it lives, as "warning: text" or "info: text".
class LogRecorder {
public:
    LogRecorder() { previous_ = qInstallMessageHandler(record); }
    ~LogRecorder() { qInstallMessageHandler(previous_); lines().clear(); }
    static QStringList &lines()
    {
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        const char *kind = type == QtWarningMsg ? "warning" : type == QtInfoMsg ? "info" : "other";
        lines().append(QString::fromLatin1(kind) + QStringLiteral(": ") + message);
    }
    QtMessageHandler previous_;
};

ProgramCall wpctl(int level) { return WpctlVolumeCall(level); }
ProgramCall pactl(int level) { return PactlVolumeCall(level); }

// A fake runner whose killed commands never report their end, as tools that do not die. The
// test can still report it late, through killed.
class DeafProcessRunner : public FakeProcessRunner {
public:
    void end(RunId id) override
    {
        for (qsizetype i = 0; i < running.size(); ++i) {
            if (running[i].id == id) {
                killed.append(running.takeAt(i));
                ended.append(killed.last().call);
                return;
            }
        }
    }
    QList<Running> killed;
};
}

class TestPlatformServices : public QObject {
    Q_OBJECT
private slots:
    void keyStateFollowsNativeKeyEvents();
    void keyStateFallsBackToQtKeys();
    void keyStateReleasesAllWhenTheProgramLosesTheKeyboard();
    void keyStateModifiers();
    void keyStateCountsNoShortcutKeys();
    void keyStateReleasesAllWhenADialogOpens();
    void keyStateHoldsAKeyThroughXsRepeats_data();
    void keyStateHoldsAKeyThroughXsRepeats();
    void keyStateTellsAChangeAtItsEventsTime();
    void volumeRunsWpctlWithClampedLevel();
    void volumeFallsBackToPactlAndKeepsOnlyTheNewestLevel();
    void volumeWithoutToolsDoesNothing();
    void volumeToolThatFailsGivesWay_data();
    void volumeToolThatFailsGivesWay();
    void volumeEndsItsRunningToolWhenDestroyed();
    void volumeKillsARealToolThatHangs_data();
    void volumeKillsARealToolThatHangs();
    void volumeGoesOnWhenAKilledToolNeverEnds_data();
    void volumeGoesOnWhenAKilledToolNeverEnds();
    void runnerEndsAToolWithItsChildren_data();
    void runnerEndsAToolWithItsChildren();
    void desktopReadsAndSetsThroughGsettings();
    void desktopWithoutGsettings();
    void desktopKeepsTheOrderOfItsCalls_data();
    void desktopKeepsTheOrderOfItsCalls();
    void desktopGoesOnWhenAKilledGsettingsNeverEnds();
    void desktopEndsARealGsettingsThatHangs_data();
    void desktopEndsARealGsettingsThatHangs();
    void desktopSetsThroughTheInOrderHelper_data();
    void desktopSetsThroughTheInOrderHelper();
    void inOrderHelperEndsAtItsDeadline_data();
    void inOrderHelperEndsAtItsDeadline();
    void desktopIsSettledOnceOnlyTheLastSetRuns_data();
    void desktopIsSettledOnceOnlyTheLastSetRuns();
    void desktopLetsARealSetRunOnWhenDestroyed();
    void windowServices();
    void clocks();
    void fakeKeyStateAndDialogs();
    void saveDialogSuffix();
    void saveDialogAsksNothingOfItsOwn_data();
    void saveDialogAsksNothingOfItsOwn();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void pageSetupDialogShowsAndKeepsThePaper_data();
    void pageSetupDialogShowsAndKeepsThePaper();
    void printDialogPrintsOnThePaperSetUp_data();
    void printDialogPrintsOnThePaperSetUp();
};

// A key state that records every change, and a shown window to send the keys to.
struct RecordedKeys {
    QtKeyState keys;
    QList<QPair<int, bool>> changes;
    QWidget window;
    RecordedKeys()
    {
        keys.setKeyChangeHandler([this](int code, bool down) { changes.append({code, down}); });
        window.show();
    }
};

void TestPlatformServices::keyStateFollowsNativeKeyEvents()
{
    RecordedKeys rig;
    auto &[keys, changes, window] = rig;

    sendKey(&window, QEvent::KeyPress, Qt::Key_Z, 52);
    QVERIFY(keys.isKeyDown(6));
    QVERIFY(!keys.isKeyDown(7));
    // The JIS underscore key and the yen key by their own codes, whatever Qt calls them.
    sendKey(&window, QEvent::KeyPress, Qt::Key_Backslash, 97);
    sendKey(&window, QEvent::KeyPress, Qt::Key_Backslash, 132);
    QVERIFY(keys.isKeyDown(94));
    QVERIFY(keys.isKeyDown(93));
    QVERIFY(!keys.isKeyDown(42));
    // Key repeat and a second delivery of the same press change nothing.
    sendKey(&window, QEvent::KeyPress, Qt::Key_Z, 52, true);
    sendKey(&window, QEvent::KeyPress, Qt::Key_Z, 52);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Z, 52, true);
    QVERIFY(keys.isKeyDown(6));
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Z, 52);
    QVERIFY(!keys.isKeyDown(6));
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Backslash, 97);
    QVERIFY(!keys.isKeyDown(94));
    QVERIFY(keys.isKeyDown(93));

    const QList<QPair<int, bool>> expected = {{6, true}, {94, true}, {93, true}, {6, false}, {94, false}};
    QCOMPARE(changes, expected);
}

void TestPlatformServices::keyStateFallsBackToQtKeys()
{
    QtKeyState keys;
    QWidget window;
    window.show();
    // Offscreen key events carry no native code.
    QTest::keyPress(&window, Qt::Key_Y);
    QVERIFY(keys.isKeyDown(16));
    QTest::keyRelease(&window, Qt::Key_Y);
    QVERIFY(!keys.isKeyDown(16));
    // A native code outside the table goes by the Qt key.
    sendKey(&window, QEvent::KeyPress, Qt::Key_M, 250);
    QVERIFY(keys.isKeyDown(46));
}

void TestPlatformServices::keyStateReleasesAllWhenTheProgramLosesTheKeyboard()
{
    RecordedKeys rig;
    auto &[keys, changes, window] = rig;
    sendKey(&window, QEvent::KeyPress, Qt::Key_B, 56);
    sendKey(&window, QEvent::KeyPress, Qt::Key_Shift, 50);
    QVERIFY(keys.isKeyDown(11) && keys.isKeyDown(56));

    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    QVERIFY(!keys.isKeyDown(11));
    QVERIFY(!keys.isKeyDown(56));
    QCOMPARE(changes.size(), 4);
    QCOMPARE(changes[2].second, false);
    QCOMPARE(changes[3].second, false);
    // The releases that follow later are no news.
    sendKey(&window, QEvent::KeyRelease, Qt::Key_B, 56, false, Qt::ShiftModifier);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Shift, 50, false, Qt::ShiftModifier);
    QCOMPARE(changes.size(), 4);
    QVERIFY(!keys.shiftKey());
}

void TestPlatformServices::keyStateModifiers()
{
    QtKeyState keys;
    QWidget window;
    window.show();
    QVERIFY(!keys.shiftKey() && !keys.optionKey() && !keys.controlKey());
    sendKey(&window, QEvent::KeyPress, Qt::Key_Alt, 64);
    QVERIFY(keys.optionKey());
    sendKey(&window, QEvent::KeyPress, Qt::Key_Control, 105);
    QVERIFY(keys.controlKey());
    QVERIFY(keys.isKeyDown(62));
    // As X11 reports them: a modifier's release carries the state from before it.
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Alt, 64, false, Qt::AltModifier | Qt::ControlModifier);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Control, 105, false, Qt::ControlModifier);
    QVERIFY(!keys.optionKey() && !keys.controlKey());
    // Shift held since before the program had the keyboard: the click tells it.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(keys.shiftKey());
    QVERIFY(!keys.isKeyDown(56));
    QTest::mouseClick(&window, Qt::LeftButton);
    QVERIFY(!keys.shiftKey());
}

void TestPlatformServices::keyStateCountsNoShortcutKeys()
{
    RecordedKeys rig;
    auto &[keys, changes, window] = rig;

    // Ctrl+S as X11 delivers it: the Control key is held (a click can ask for it), S is not.
    sendKey(&window, QEvent::KeyPress, Qt::Key_Control, 37, false, Qt::ControlModifier);
    QVERIFY(keys.controlKey());
    sendKey(&window, QEvent::KeyPress, Qt::Key_S, 39, false, Qt::ControlModifier);
    QVERIFY(!keys.isKeyDown(1));
    // Shift pressed after Control is part of the shortcut too.
    sendKey(&window, QEvent::KeyPress, Qt::Key_Shift, 50, false, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!keys.isKeyDown(56));
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Shift, 50, false, Qt::ControlModifier | Qt::ShiftModifier);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_S, 39, false, Qt::ControlModifier);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Control, 37, false, Qt::ControlModifier);
    QVERIFY(!keys.controlKey());
    const QList<QPair<int, bool>> onlyControl = {{59, true}, {59, false}};
    QCOMPARE(changes, onlyControl);

    // Without Control the same key is held, and Caps Lock is a key like the others.
    sendKey(&window, QEvent::KeyPress, Qt::Key_S, 39);
    sendKey(&window, QEvent::KeyPress, Qt::Key_CapsLock, 66);
    QVERIFY(keys.isKeyDown(1));
    QVERIFY(keys.isKeyDown(57));
}

void TestPlatformServices::keyStateReleasesAllWhenADialogOpens()
{
    RecordedKeys rig;
    auto &[keys, changes, window] = rig;
    sendKey(&window, QEvent::KeyPress, Qt::Key_Z, 52);
    sendKey(&window, QEvent::KeyPress, Qt::Key_Escape, 9);
    QVERIFY(keys.isKeyDown(6) && keys.isKeyDown(53));

    {
        QWidget dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Opening it let both keys go at once, before they come up.
        QVERIFY(!keys.isKeyDown(6));
        QVERIFY(!keys.isKeyDown(53));
        const QList<QPair<int, bool>> released = {{6, true}, {53, true}, {6, false}, {53, false}};
        QCOMPARE(changes, released);
        // What is typed into the dialog is not held, and the late releases are no news.
        sendKey(&dialog, QEvent::KeyRelease, Qt::Key_Z, 52);
        sendKey(&dialog, QEvent::KeyPress, Qt::Key_X, 53);
        QVERIFY(!keys.isKeyDown(7));
        sendKey(&dialog, QEvent::KeyRelease, Qt::Key_X, 53);
        QCOMPARE(changes, released);
    }
    // The dialog closed: the window's keys play again.
    sendKey(&window, QEvent::KeyPress, Qt::Key_X, 53);
    QVERIFY(keys.isKeyDown(7));
}

// Each change the key state tells, with the time of the input being handled meanwhile.
struct TimedKeys {
    struct Change {
        int code;
        bool down;
        std::optional<long long> atNs;   // the time of the input being handled
        long long toldNs;                // when it was told
    };
    QtKeyState keys;
    QList<Change> changes;
    QWidget window;
    TimedKeys()
    {
        keys.setKeyChangeHandler([this](int code, bool down) {
            changes.append({code, down, input_time::current(), input_time::steadyNowNs()});
        });
        window.show();
    }
    // "6+ 59-": key 6 went down, then 59 came up.
    QString told() const
    {
        QStringList out;
        for (const Change &c : changes)
            out << QString::number(c.code) + (c.down ? QLatin1Char('+') : QLatin1Char('-'));
        return out.join(QLatin1Char(' '));
    }
};

// How long the calling thread has run, and waited ready to run for a processor, since it started
// (the kernel's /proc/thread-self/schedstat); -1 where the kernel does not say.
struct ThreadTimes {
    long long ranNs = -1;
    long long waitedNs = -1;
};

ThreadTimes threadTimes()
{
    ThreadTimes times;
    FILE *file = std::fopen("/proc/thread-self/schedstat", "re");
    if (!file)
        return times;
    unsigned long long ran = 0, waited = 0;
    if (std::fscanf(file, "%llu %llu", &ran, &waited) == 2) {
        times.ranNs = static_cast<long long>(ran);
        times.waitedNs = static_cast<long long>(waited);
    }
    std::fclose(file);
    return times;
}

// What became of Z (Mac key 6), held down while X repeats it, with Control (59) for a shortcut.
struct HeldThroughRepeats {
    QString during;       // the changes told while X repeated it
    QString after;        // and once it was let go for real
    QString pressedAnew;  // and once it was pressed again, on the window
    bool timely = true;   // each press came as soon after its release as the case means
    // The window idle, how late the first release's timer came, and of that time how long the
    // window's thread waited for a processor and ran: what is left, it slept past its timer
    // (a virtual machine's processor held by its host: no figure of the guest's counts that).
    QString lateness;
    std::optional<TimedKeys::Change> letGo;   // Z's last release, as told
    long long letGoSentNs = 0;                // when the event was made and sent
};

HeldThroughRepeats holdThroughRepeats(const QString &state, const QString &arrival)
{
    TimedKeys rig;
    const bool shortcut = state == QLatin1String("shortcut");
    const Qt::KeyboardModifiers modifiers = shortcut ? Qt::ControlModifier : Qt::NoModifier;
    // A prompt event first: the clock learns how late the window handles the ones after it.
    if (shortcut)
        sendStampedKey(&rig.window, QEvent::KeyPress, Qt::Key_Control, 37, keyStamp(), modifiers);
    sendStampedKey(&rig.window, QEvent::KeyPress, Qt::Key_Z, 52, keyStamp(), modifiers);
    // Where the key events go: the window, a dialog, or as Qt delivers them in a pop-up: to its
    // window, then to the menu.
    QList<QObject *> targets{&rig.window};
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QWidget> dialog;
    if (state == QLatin1String("menu")) {
        menu = std::make_unique<QMenu>();
        menu->addAction(QStringLiteral("item"));
        menu->popup(rig.window.mapToGlobal(QPoint(10, 10)));
        if (!QTest::qWaitForWindowExposed(menu.get()))
            return {};
        targets = {menu->windowHandle(), menu.get()};
    } else if (state == QLatin1String("dialog")) {
        dialog = std::make_unique<QWidget>();
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            return {};
        targets = {dialog.get()};
    }
    const auto deliver = [&](QEvent::Type type, int qtKey, quint32 xkb, quint64 stamp) {
        for (QObject *to : targets)
            sendStampedKey(to, type, qtKey, xkb, stamp, modifiers);
    };
    HeldThroughRepeats out;
    for (int pair = 0; pair < 3; ++pair) {
        QTest::qWait(40);   // X repeats a held key 25 times a second
        const long long sent = input_time::steadyNowNs();
        const quint64 stamp = keyStamp(sent);
        deliver(QEvent::KeyRelease, Qt::Key_Z, 52, stamp);
        if (state == QLatin1String("deactivated") && pair == 0) {
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &deactivate);
        }
        long long within = 0;
        if (arrival == QLatin1String("a moment later")) {
            QCoreApplication::processEvents();
            within = 4 * input_time::kMsNs;
        } else if (arrival == QLatin1String("the window stalled between")) {
            QThread::msleep(20);
            QCoreApplication::processEvents();
            within = 40 * input_time::kMsNs;
        } else if (arrival == QLatin1String("late, the window idle")) {
            // The window stands idle meanwhile: a timer due when the first release is to be let
            // go fires on time. On a busy machine it may not, and the key state, finding the
            // window busy, rightly waits on for the press; the case is then played again (where
            // no try came on time, the last one's lateness is told with what the machine took).
            // (The releases after the first press that came late wait half as long again.)
            long long probeLateNs = -1;
            const ThreadTimes before = threadTimes();
            ThreadTimes atProbe;
            QTimer probe;
            probe.setSingleShot(true);
            probe.setTimerType(Qt::PreciseTimer);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                probeLateNs = input_time::steadyNowNs() - sent - 8 * input_time::kMsNs;
                atProbe = threadTimes();
            });
            probe.start(8);
            // Idle in the event loop, which sleeps until its next timer is due, as the window
            // does (QTest::qWait looks at the events only every 10 ms: the 8 ms timers fired
            // 2.3 to 2.9 ms late on an idle window, most of the probe's bound, and not at all
            // within the wait when its first look took more than 5 ms).
            QEventLoop idle;
            QTimer::singleShot(15, Qt::PreciseTimer, &idle, &QEventLoop::quit);
            idle.exec();
            if (pair == 0) {
                out.timely = out.timely && probeLateNs >= 0 && probeLateNs <= 3 * input_time::kMsNs;
                if (probeLateNs < 0)
                    out.lateness = QStringLiteral("the timer did not fire within the wait");
                else if (before.waitedNs >= 0 && atProbe.waitedNs >= 0)
                    out.lateness = QStringLiteral("the timer came %1 ms late; the thread waited %2 ms for a processor, ran %3 ms")
                                       .arg(double(probeLateNs) / 1e6, 0, 'f', 2)
                                       .arg(double(atProbe.waitedNs - before.waitedNs) / 1e6, 0, 'f', 2)
                                       .arg(double(atProbe.ranNs - before.ranNs) / 1e6, 0, 'f', 2);
            }
            within = pair == 0 ? 0 : 22 * input_time::kMsNs;
        }
        out.timely = out.timely && (within == 0 || input_time::steadyNowNs() - sent < within);
        deliver(QEvent::KeyPress, Qt::Key_Z, 52, stamp);
    }
    QTest::qWait(40);
    out.during = rig.told();
    out.letGoSentNs = input_time::steadyNowNs();
    deliver(QEvent::KeyRelease, Qt::Key_Z, 52, keyStamp(out.letGoSentNs));
    if (shortcut)
        deliver(QEvent::KeyRelease, Qt::Key_Control, 37, keyStamp());
    QTest::qWait(100);   // a release alone applies within a few ms
    out.after = rig.told();
    for (const TimedKeys::Change &c : rig.changes) {
        if (c.code == 6 && !c.down)
            out.letGo = c;
    }
    menu.reset();
    dialog.reset();
    const qsizetype before = rig.changes.size();
    sendStampedKey(&rig.window, QEvent::KeyPress, Qt::Key_Z, 52, keyStamp());
    rig.changes.remove(0, before);
    out.pressedAnew = rig.told();
    return out;
}

void TestPlatformServices::keyStateHoldsAKeyThroughXsRepeats_data()
{
    // Z held down while X repeats it: its release and press of one time, which Qt did not mark
    // as a repeat, come together, or the press once the window has turned (as it reads what came
    // after what it had), or once the window has stood still a while after the release, or 15 ms
    // after the release while the window waited idle (the thread that reads X's events waited
    // for a busy machine): the first such press comes too late, and strikes the key again; the
    // releases after it wait for their presses.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<QString>("during");   // see HeldThroughRepeats
    QTest::addColumn<QString>("after");
    const QStringList states{"plain", "menu", "shortcut", "dialog", "deactivated"};
    for (const QString &state : states) {
        for (const char *arrival : {"same batch", "a moment later", "the window stalled between", "late, the window idle"}) {
            const bool late = qstrcmp(arrival, "late, the window idle") == 0;
            QString during = late ? "6+ 6- 6+" : "6+", after = during + " 6-";
            if (state == QLatin1String("shortcut")) {
                during = "59+";   // Ctrl+Z: no note, from the press on through its repeats
                after = "59+ 59-";
            } else if (state == QLatin1String("dialog") || state == QLatin1String("deactivated")) {
                during = after = "6+ 6-";   // let go as the dialog opened or the keyboard was lost
            }
            QTest::newRow(qPrintable(state + QStringLiteral(", ") + QLatin1String(arrival)))
                << state << QString::fromLatin1(arrival) << during << after;
        }
    }
}

void TestPlatformServices::keyStateHoldsAKeyThroughXsRepeats()
{
    QFETCH(QString, state);
    QFETCH(QString, arrival);
    QFETCH(QString, during);
    QFETCH(QString, after);
    // A busy machine may keep the test from sending the press as soon as the case means: then
    // the case is played again, as often as a machine far busier than its cores may need.
    HeldThroughRepeats out;
    for (int attempt = 0; attempt < 20; ++attempt) {
        out = holdThroughRepeats(state, arrival);
        if (out.timely)
            break;
    }
    QVERIFY2(out.timely, qPrintable(QStringLiteral("the machine was too busy to send the presses in time (the last try: %1)")
                                        .arg(out.lateness)));
    QCOMPARE(out.during, during);
    QCOMPARE(out.after, after);
    // Let go, the key plays again when it is pressed anew.
    QCOMPARE(out.pressedAnew, QStringLiteral("6+"));
    if (state == QLatin1String("plain") || state == QLatin1String("menu")) {
        // The release waited a moment for a press of its time, and was told with its own time.
        QVERIFY(out.letGo && out.letGo->atNs);
        const double offMs = double(*out.letGo->atNs - out.letGoSentNs) / 1e6;
        QVERIFY2(std::abs(offMs) <= 2, qPrintable(QString::number(offMs)));
        QVERIFY(out.letGo->toldNs - *out.letGo->atNs >= 4 * input_time::kMsNs);
    }
}

// A key the window handles late is told with the time it was made; one made by code, with the
// time it is handled.
void TestPlatformServices::keyStateTellsAChangeAtItsEventsTime()
{
    TimedKeys rig;
    sendStampedKey(&rig.window, QEvent::KeyPress, Qt::Key_X, 53, keyStamp());   // handled at once
    const long long handled = input_time::steadyNowNs();
    sendStampedKey(&rig.window, QEvent::KeyPress, Qt::Key_Z, 52, keyStamp(handled - 200 * input_time::kMsNs));
    sendStampedKey(&rig.window, QEvent::KeyPress, Qt::Key_C, 54, 0);
    QCOMPARE(rig.told(), QStringLiteral("7+ 6+ 8+"));
    QVERIFY(rig.changes[1].atNs);
    const double agoMs = double(rig.changes[1].toldNs - *rig.changes[1].atNs) / 1e6;
    QVERIFY2(agoMs >= 198 && agoMs <= 203, qPrintable(QString::number(agoMs)));
    const long long madeByCode = rig.changes[2].toldNs - rig.changes[2].atNs.value_or(0);
    QVERIFY2(madeByCode >= 0 && madeByCode < 2 * input_time::kMsNs, qPrintable(QString::number(madeByCode)));
}

void TestPlatformServices::volumeRunsWpctlWithClampedLevel()
{
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = {"wpctl", "pactl"};
    ProcessSystemVolume volume(runner);

    volume.setLevel(4);
    QCOMPARE(runner->started.size(), 1);
    QCOMPARE(runner->started[0], (ProgramCall{"wpctl", {"set-volume", "@DEFAULT_AUDIO_SINK@", "0.57"}}));
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));

    volume.setLevel(12);
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    volume.setLevel(-1);
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QCOMPARE(runner->started.size(), 3);
    QCOMPARE(runner->started[1].arguments.last(), QString("1.00"));
    QCOMPARE(runner->started[2].arguments.last(), QString("0.00"));
}

void TestPlatformServices::volumeFallsBackToPactlAndKeepsOnlyTheNewestLevel()
{
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = {"pactl"};
    ProcessSystemVolume volume(runner);

    // A sweep of the slider while the first command still runs: only the last level follows.
    volume.setLevel(1);
    volume.setLevel(2);
    volume.setLevel(3);
    volume.setLevel(7);
    QCOMPARE(runner->started.size(), 1);
    QCOMPARE(runner->started[0], (ProgramCall{"pactl", {"set-sink-volume", "@DEFAULT_SINK@", "14%"}}));

    ProcessResult failed;
    failed.started = true;
    failed.finished = true;
    failed.exitCode = 1;
    failed.errors = "Connection failure";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("output volume could not be set"));
    QVERIFY(runner->finishNext(failed));   // a failure is logged, not thrown; the next level still goes
    QCOMPARE(runner->started.size(), 2);
    QCOMPARE(runner->started[1].arguments.last(), QString("100%"));
    QVERIFY(runner->finishNext(failed));   // logged once only (an extra warning would fail the test)
    QVERIFY(!runner->finishNext(FakeProcessRunner::success()));
}

void TestPlatformServices::volumeWithoutToolsDoesNothing()
{
    auto runner = std::make_shared<FakeProcessRunner>();
    ProcessSystemVolume volume(runner);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("neither wpctl nor pactl"));
    volume.setLevel(5);
    volume.setLevel(6);
    QVERIFY(runner->started.isEmpty());
}

// Each row runs a script against a fake runner: "set N" moves the slider to level N; "ok",
// "fails" (exit code 1 with a message) and "no start" end the oldest running command that way;
// "hangs" leaves it to the volume, which must kill it after the time allowed.
void TestPlatformServices::volumeToolThatFailsGivesWay_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<ProgramCall>>("calls");   // every command started, in order
    QTest::addColumn<QStringList>("log");            // patterns of every line logged, in order

    const QStringList both{"wpctl", "pactl"};
    QTest::newRow("wpctl works") << both << QStringList{"set 4", "ok", "set 7", "ok"}
                                 << QList<ProgramCall>{wpctl(4), wpctl(7)} << QStringList();
    QTest::newRow("wpctl fails, pactl works")
        << both << QStringList{"set 4", "fails", "ok", "set 7", "ok", "set 2", "ok"}
        << QList<ProgramCall>{wpctl(4), pactl(4), pactl(7), pactl(2)}
        << QStringList{"^info: .*set with pactl; wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.57: "
                       "Could not connect to PipeWire$"};
    QTest::newRow("wpctl fails to start")
        << both << QStringList{"set 4", "no start", "ok", "set 7", "ok"}
        << QList<ProgramCall>{wpctl(4), pactl(4), pactl(7)}
        << QStringList{"^info: .*set with pactl; wpctl set-volume .*: could not start \\(execve: No such file"};
    QTest::newRow("only pactl installed") << QStringList{"pactl"} << QStringList{"set 4", "ok", "set 7", "ok"}
                                          << QList<ProgramCall>{pactl(4), pactl(7)} << QStringList();
    QTest::newRow("both fail")
        << both << QStringList{"set 4", "fails", "fails", "set 7", "fails", "fails"}
        << QList<ProgramCall>{wpctl(4), pactl(4), wpctl(7), pactl(7)}
        << QStringList{"^warning: .*could not be set: wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.57: Could not "
                       "connect to PipeWire; pactl set-sink-volume @DEFAULT_SINK@ 57%: Connection failure$"};
    QTest::newRow("both fail, then pactl works again")
        << both << QStringList{"set 4", "fails", "fails", "set 7", "fails", "ok", "set 1", "ok"}
        << QList<ProgramCall>{wpctl(4), pactl(4), wpctl(7), pactl(7), pactl(1)}
        << QStringList{"^warning: .*could not be set", "^info: .*set with pactl"};
    QTest::newRow("the tool kept fails later, the other takes over")
        << both << QStringList{"set 4", "fails", "ok", "set 7", "fails", "ok", "set 2", "ok"}
        << QList<ProgramCall>{wpctl(4), pactl(4), pactl(7), wpctl(7), wpctl(2)}
        << QStringList{"^info: .*set with pactl; wpctl", "^info: .*set with wpctl; pactl .*: Connection failure$"};
    // While one command runs, only the newest level follows, also when the next tool takes over.
    QTest::newRow("newest level while wpctl works")
        << both << QStringList{"set 1", "set 2", "set 3", "ok", "ok"} << QList<ProgramCall>{wpctl(1), wpctl(3)}
        << QStringList();
    QTest::newRow("newest level goes to pactl")
        << both << QStringList{"set 1", "set 2", "set 3", "fails", "ok", "set 5", "ok"}
        << QList<ProgramCall>{wpctl(1), pactl(3), pactl(5)} << QStringList{"^info: .*set with pactl"};
    // A tool that does not answer is killed after 2 s; the next sets the newest level, and the
    // one that hung is not kept.
    QTest::newRow("wpctl hangs, pactl sets the newest level")
        << both << QStringList{"set 1", "set 2", "set 3", "hangs", "ok", "set 5", "ok"}
        << QList<ProgramCall>{wpctl(1), pactl(3), pactl(5)}
        << QStringList{"^info: .*set with pactl; wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.14: did not end$"};
    QTest::newRow("the tool kept hangs later, the other takes over")
        << both << QStringList{"set 4", "fails", "ok", "set 7", "set 6", "hangs", "ok", "set 2", "ok"}
        << QList<ProgramCall>{wpctl(4), pactl(4), pactl(7), wpctl(6), wpctl(2)}
        << QStringList{"^info: .*set with pactl; wpctl", "^info: .*set with wpctl; pactl .* 100%: did not end$"};
    QTest::newRow("neither installed") << QStringList() << QStringList{"set 4", "set 7"} << QList<ProgramCall>()
                                       << QStringList{"^warning: .*neither wpctl nor pactl is installed$"};
}

void TestPlatformServices::volumeToolThatFailsGivesWay()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, script);
    QFETCH(QList<ProgramCall>, calls);
    QFETCH(QStringList, log);

    LogRecorder recorder;
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = installed;
    ProcessSystemVolume volume(runner);
    int hangs = 0;
    for (const QString &step : script) {
        if (step.startsWith("set ")) {
            volume.setLevel(step.mid(4).toInt());
            continue;
        }
        ProcessResult result = FakeProcessRunner::success();
        if (step == "fails") {
            const bool wpctlRuns = runner->started.last().program == "wpctl";
            result.exitCode = 1;
            result.errors = wpctlRuns ? "Could not connect to PipeWire\n" : "Connection failure\n";
        } else if (step == "no start") {
            result = ProcessResult();
            result.errors = "execve: No such file or directory";
        } else if (step == "hangs") {
            const ProgramCall hanging = runner->running.head().call;
            QElapsedTimer waited;
            waited.start();
            ++hangs;
            QTRY_COMPARE_WITH_TIMEOUT(runner->ended.size(), hangs, 3000);
            QCOMPARE(runner->ended.last(), hanging);
            QVERIFY2(waited.elapsed() >= 1800, qPrintable(QString("killed after %1 ms").arg(waited.elapsed())));
            continue;
        } else {
            QCOMPARE(step, QString("ok"));
        }
        QVERIFY2(runner->finishNext(result), qPrintable("nothing runs to end at: " + step));
    }
    // No command is left running: nothing retries on its own once the script has ended.
    QVERIFY(runner->running.isEmpty());
    QCOMPARE(runner->started, calls);
    QCOMPARE(runner->ended.size(), hangs);   // only a command that hung is killed
    const QStringList logged = LogRecorder::lines();
    QCOMPARE(logged.size(), log.size());
    for (int i = 0; i < log.size(); ++i)
        QVERIFY2(logged[i].contains(QRegularExpression(log[i])), qPrintable(logged[i]));
}

void TestPlatformServices::volumeEndsItsRunningToolWhenDestroyed()
{
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = {"wpctl", "pactl"};
    {
        ProcessSystemVolume volume(runner);
        volume.setLevel(3);
        volume.setLevel(5);   // waits its turn behind wpctl, which never answers
    }
    // wpctl is killed with the volume, and pactl does not start for the level that waited.
    QCOMPARE(runner->ended, QList<ProgramCall>{wpctl(3)});
    QVERIFY(runner->running.isEmpty());
    QCOMPARE(runner->started, QList<ProgramCall>{wpctl(3)});
}

// Through the real runner: a wpctl of the test's own, first on the search path, that sleeps
// for ever. "after 2 s": it is killed (and reaped) then, and the test's pactl sets the newest
// level; "with the volume": it is killed and reaped as the volume is destroyed.
void TestPlatformServices::volumeKillsARealToolThatHangs_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("after 2 s") << false;
    QTest::newRow("with the volume") << true;
}

void TestPlatformServices::volumeKillsARealToolThatHangs()
{
    QFETCH(bool, destroy);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // exec keeps the pid the script wrote down.
    QVERIFY(writeScript(dir, "wpctl", QString("echo $$ > '%1'\nexec sleep infinity").arg(dir.filePath("wpctl.pid"))));
    QVERIFY(writeScript(dir, "pactl", QString("echo \"$@\" >> '%1'").arg(dir.filePath("pactl.calls"))));
    const auto readFile = [&dir](const QString &name) { return ::readFile(dir, name); };
    const QByteArray path = qgetenv("PATH");
    struct RestorePath {
        QByteArray path;
        ~RestorePath() { qputenv("PATH", path); }
    } restore{path};
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);

    LogRecorder recorder;
    auto volume = std::make_unique<ProcessSystemVolume>();   // with a runner of its own
    volume->setLevel(1);
    volume->setLevel(2);
    volume->setLevel(3);
    QTRY_VERIFY(readFile("wpctl.pid").endsWith('\n'));
    const pid_t pid = readFile("wpctl.pid").trimmed().toInt();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, 0), 0);
    const KillWhenFailed killWhenFailed{{pid}};
    const auto gone = [pid] { return processGone(pid); };

    if (destroy) {
        volume.reset();
        // Killed at once, and reaped: within the runner's short wait, or (a machine too busy to
        // end it that soon) once it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(gone(), 5000);
        QVERIFY(readFile("pactl.calls").isEmpty());
        return;
    }
    // Logged once pactl has ended well.
    QElapsedTimer waited;
    waited.start();
    QTRY_COMPARE_WITH_TIMEOUT(LogRecorder::lines(),
                              QStringList{"info: Velkora: the output volume is set with pactl; "
                                          "wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.14: did not end"},
                              4000);
    QVERIFY2(waited.elapsed() >= 1500, qPrintable(QString("pactl after %1 ms").arg(waited.elapsed())));
    QVERIFY(gone());
    QCOMPARE(readFile("pactl.calls"), QString("set-sink-volume @DEFAULT_SINK@ 43%\n"));
}

// A tool killed for taking too long that never reports its end (one that does not die): the
// volume gives up on it after the wait allowed, and goes on with the newest level, whether set
// before the kill ("before") or while it waited for the end ("after"). Its late end, should it
// come while the next command runs, ends nothing: a level set meanwhile waits for that command.
void TestPlatformServices::volumeGoesOnWhenAKilledToolNeverEnds_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QList<ProgramCall>>("calls");   // every command started, in order
    QTest::addColumn<QString>("log");                // the pattern of the one line logged

    const QStringList both{"wpctl", "pactl"};
    QTest::newRow("pactl takes the level set before the kill")
        << both << QList<int>{1, 2, 3} << QList<int>() << QList<ProgramCall>{wpctl(1), pactl(3), pactl(7)}
        << "^info: .*set with pactl; wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.14: did not end$";
    QTest::newRow("pactl takes the level set after the kill")
        << both << QList<int>{1} << QList<int>{5, 6} << QList<ProgramCall>{wpctl(1), pactl(6), pactl(7)}
        << "^info: .*set with pactl; wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.14: did not end$";
    QTest::newRow("wpctl alone runs again for the newest level")
        << QStringList{"wpctl"} << QList<int>{1, 2} << QList<int>{4} << QList<ProgramCall>{wpctl(1), wpctl(4), wpctl(7)}
        << "^warning: .*could not be set: wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.14: did not end$";
}

void TestPlatformServices::volumeGoesOnWhenAKilledToolNeverEnds()
{
    QFETCH(QStringList, installed);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(QList<ProgramCall>, calls);
    QFETCH(QString, log);

    LogRecorder recorder;
    auto runner = std::make_shared<DeafProcessRunner>();
    runner->installed = installed;
    ProcessSystemVolume volume(runner);
    for (int level : before)
        volume.setLevel(level);
    QCOMPARE(runner->started.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(runner->ended.size(), 1, ProcessSystemVolume::kToolTimeoutMs + 1000);
    QElapsedTimer sinceKill;
    sinceKill.start();
    for (int level : after)
        volume.setLevel(level);
    QCOMPARE(runner->started.size(), 1);   // nothing else runs while the killed tool may still end
    QTRY_COMPARE_WITH_TIMEOUT(runner->started.size(), 2, ProcessSystemVolume::kEndWaitMs + 1000);
    QVERIFY2(sinceKill.elapsed() < ProcessSystemVolume::kEndWaitMs + 500,
             qPrintable(QString("the next command after %1 ms").arg(sinceKill.elapsed())));
    QCOMPARE(runner->running.size(), 1);

    // The killed tool's end comes at last, while the next command runs.
    volume.setLevel(7);
    ProcessResult killed;
    killed.started = true;
    QCOMPARE(runner->killed.size(), 1);
    runner->killed[0].done(killed);
    QCOMPARE(runner->started.size(), 2);   // level 7 still waits for the running command
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QVERIFY(runner->running.isEmpty());
    QCOMPARE(runner->started, calls);
    QCOMPARE(runner->ended.size(), 1);
    const QStringList logged = LogRecorder::lines();
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].contains(QRegularExpression(log)), qPrintable(logged[0]));
}

// Through the real runner: a tool of the test's own that starts a child and waits for it for
// ever, as a wpctl that is a script could. "end()": its end is reported as not finished, and
// neither the tool nor its child is left; "destroyed": destroying the runner returns at once,
// reports nothing, and leaves neither behind.
void TestPlatformServices::runnerEndsAToolWithItsChildren_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("end()") << false;
    QTest::newRow("destroyed") << true;
}

void TestPlatformServices::runnerEndsAToolWithItsChildren()
{
    QFETCH(bool, destroy);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One write, so that the test never reads half the line.
    QVERIFY(writeScript(dir, "tool", QString("sleep 120 &\necho $$ $! > '%1'\nwait").arg(dir.filePath("pids"))));

    auto runner = std::make_unique<QProcessRunner>();
    QList<ProcessResult> results;
    const ProcessRunner::RunId id =
        runner->start(ProgramCall{dir.filePath("tool"), {}}, [&results](const ProcessResult &result) {
            results.append(result);
        });
    QTRY_VERIFY(readFile(dir, "pids").endsWith('\n'));
    const QStringList pids = readFile(dir, "pids").trimmed().split(' ');
    QCOMPARE(pids.size(), 2);
    const pid_t tool = pids[0].toInt();
    const pid_t child = pids[1].toInt();
    QVERIFY(tool > 0 && child > 0);
    const KillWhenFailed killWhenFailed{{tool, child}};
    QVERIFY(!processEnded(tool));
    QVERIFY(!processEnded(child));

    if (destroy) {
        QElapsedTimer took;
        took.start();
        runner.reset();
        QVERIFY2(took.elapsed() < 300, qPrintable(QString("destroyed in %1 ms").arg(took.elapsed())));
    } else {
        runner->end(id);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 1000);
        QVERIFY(results[0].started);
        QVERIFY(!results[0].finished);
    }
    QVERIFY(processGone(tool));   // killed and reaped
    // Killed with the tool; whoever adopted it reaps it.
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 1000);
    QCoreApplication::processEvents();
    QCOMPARE(results.size(), destroy ? 0 : 1);   // reported once; not at all when destroyed
}

void TestPlatformServices::desktopReadsAndSetsThroughGsettings()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("sea.png");
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    LogRecorder recorder;
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = {"gsettings"};
    GnomeDesktopBackground desktop(runner, dir.path());
    QStringList told;
    const auto read = [&told](const QString &current) { told << "read " + current; };
    const auto set = [&told](bool ok) { told << QString("set %1").arg(ok ? "ok" : "failed"); };

    // Nothing is told before gsettings has answered.
    desktop.readImage(read);
    QCOMPARE(runner->started, QList<ProgramCall>{GSettingsGetPictureCall()});
    QVERIFY(told.isEmpty());
    QVERIFY(runner->finishNext(FakeProcessRunner::success("'file:///usr/share/backgrounds/a.jpg'\n")));
    QCOMPARE(told, QStringList{"read /usr/share/backgrounds/a.jpg"});

    // Both keys, one after the other: the set is done once both are.
    desktop.setImage(picture, set);
    QCOMPARE(runner->started.size(), 2);
    QCOMPARE(runner->started[1], GSettingsSetPictureCalls(picture).at(0));
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QCOMPARE(runner->started.size(), 3);
    QCOMPARE(runner->started[2], GSettingsSetPictureCalls(picture).at(1));
    QCOMPARE(told.size(), 1);
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QCOMPARE(told.last(), QString("set ok"));

    // The dark-mode key fails (a desktop without it): the set fails, though its first key was set.
    ProcessResult noDarkKey;
    noDarkKey.started = true;
    noDarkKey.finished = true;
    noDarkKey.exitCode = 1;
    noDarkKey.errors = "No such key \u201cpicture-uri-dark\u201d\n";
    desktop.setImage(picture, set);
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QCOMPARE(told.size(), 2);
    QVERIFY(runner->finishNext(noDarkKey));
    QCOMPARE(runner->started.size(), 5);
    QCOMPARE(told.last(), QString("set failed"));
    desktop.readImage(read);   // works: the next failure is logged again
    QVERIFY(runner->finishNext(FakeProcessRunner::success("'file:///usr/share/backgrounds/a.jpg'\n")));

    // gsettings fails (no such schema): nothing current, the set fails without the second key.
    ProcessResult failed;
    failed.started = true;
    failed.finished = true;
    failed.exitCode = 1;
    failed.errors = "No such schema\n";
    desktop.readImage(read);
    QVERIFY(runner->finishNext(failed));
    desktop.setImage(picture, set);
    QVERIFY(runner->finishNext(failed));
    QCOMPARE(runner->started.size(), 8);
    QCOMPARE(told.mid(3), QStringList({"read /usr/share/backgrounds/a.jpg", "read ", "set failed"}));
    // A path to no file is not handed on.
    desktop.setImage(dir.filePath("missing.png"), set);
    desktop.setImage(dir.path(), set);
    QCOMPARE(told.mid(6), QStringList({"set failed", "set failed"}));
    QCOMPARE(runner->started.size(), 8);
    QVERIFY(runner->running.isEmpty());
    QCOMPARE(desktop.picturesFolder(), dir.path());

    // Logged once, and again only after a call has worked.
    desktop.readImage(read);
    QVERIFY(runner->finishNext(FakeProcessRunner::success("'file:///usr/share/backgrounds/a.jpg'\n")));
    desktop.setImage(dir.filePath("missing.png"), set);
    const QStringList logged = LogRecorder::lines();
    QCOMPARE(logged.size(), 3);
    QCOMPARE(logged[0], "warning: Velkora: the desktop picture could not be set: gsettings set "
                        "org.gnome.desktop.background picture-uri-dark '"
                            + QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded)
                            + "': No such key \u201cpicture-uri-dark\u201d");
    QCOMPARE(logged[1], "warning: Velkora: the desktop picture could not be read: gsettings get "
                        "org.gnome.desktop.background picture-uri: No such schema");
    QCOMPARE(logged[2], "warning: Velkora: the desktop picture could not be set: " + dir.filePath("missing.png")
                            + ": no such file");
}

void TestPlatformServices::desktopWithoutGsettings()
{
    LogRecorder recorder;
    auto runner = std::make_shared<FakeProcessRunner>();
    GnomeDesktopBackground desktop(runner, "/no/such/folder");
    QStringList told;
    desktop.readImage([&told](const QString &current) { told << "read " + current; });
    desktop.setImage(QCoreApplication::applicationFilePath(), [&told](bool ok) { told << QString("set %1").arg(ok); });
    desktop.readImage([&told](const QString &current) { told << "read " + current; });
    // Answered at once, in order, with nothing run.
    QCOMPARE(told, QStringList({"read ", "set 0", "read "}));
    QVERIFY(runner->started.isEmpty());
    QCOMPARE(desktop.picturesFolder(), QString());
    QCOMPARE(LogRecorder::lines(), QStringList{"info: Velkora: gsettings is not installed: the desktop picture is "
                                               "neither read nor set"});
}

namespace {
// A gsettings call as the desktop tests name it: "get", "set a.png", "dark a.png".
QString gsettingsStep(const ProgramCall &call)
{
    if (call.program != "gsettings")
        return "not gsettings: " + call.program;
    if (call.arguments.value(0) == "get")
        return "get";
    const QString name = QFileInfo(PathFromGSettingsValue(call.arguments.value(3).toUtf8())).fileName();
    return (call.arguments.value(2) == "picture-uri-dark" ? "dark " : "set ") + name;
}
}

// The calls to the desktop are answered in the order asked, one gsettings at a time, on a fake
// runner. The script's steps: "read", "set <picture>", "put back" (a set whose picture, named
// in its turn, is the one last read), and what the running gsettings does: "ok", "fails", or
// "hangs" (it is killed after the timeout). The fake desktop's picture is was.png until a set of
// picture-uri succeeds; a get answers with it.
void TestPlatformServices::desktopKeepsTheOrderOfItsCalls_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("started");   // the gsettings calls, in order
    QTest::addColumn<QStringList>("told");      // the answers, in order

    QTest::newRow("a read comes before the set asked after it, and sees the sets before it")
        << QStringList{"read", "set a.png", "ok", "ok", "read", "ok", "ok"}
        << QStringList{"get", "set a.png", "dark a.png", "get"}
        << QStringList{"read was.png", "set a.png ok", "read a.png"};
    QTest::newRow("sets waiting for their turn give it to the newest")
        << QStringList{"read", "set a.png", "set b.png", "set c.png", "ok", "ok", "ok"}
        << QStringList{"get", "set c.png", "dark c.png"}
        << QStringList{"read was.png", "set a.png failed", "set b.png failed", "set c.png ok"};
    QTest::newRow("a set whose turn has come keeps it, the next follows")
        << QStringList{"set a.png", "set b.png", "ok", "ok", "ok", "ok", "read", "ok"}
        << QStringList{"set a.png", "dark a.png", "set b.png", "dark b.png", "get"}
        << QStringList{"set a.png ok", "set b.png ok", "read b.png"};
    QTest::newRow("a put-back names its picture in its turn, once the read before it has answered")
        << QStringList{"read", "put back", "ok", "ok", "ok", "read", "ok"}
        << QStringList{"get", "set was.png", "dark was.png", "get"}
        << QStringList{"read was.png", "put back ok", "read was.png"};
    QTest::newRow("a put-back after a set whose turn has come follows it")
        << QStringList{"read", "set a.png", "ok", "put back", "ok", "ok", "ok", "ok", "read", "ok"}
        << QStringList{"get", "set a.png", "dark a.png", "set was.png", "dark was.png", "get"}
        << QStringList{"read was.png", "set a.png ok", "put back ok", "read was.png"};
    QTest::newRow("a put-back waiting gives its turn to a later set")
        << QStringList{"read", "set a.png", "put back", "set b.png", "ok", "ok", "ok"}
        << QStringList{"get", "set b.png", "dark b.png"}
        << QStringList{"read was.png", "set a.png failed", "put back failed", "set b.png ok"};
    QTest::newRow("a set that fails leaves the picture, the next goes on")
        << QStringList{"set a.png", "read", "set b.png", "fails", "ok", "ok", "ok"}
        << QStringList{"set a.png", "get", "set b.png", "dark b.png"}
        << QStringList{"set a.png failed", "read was.png", "set b.png ok"};
    QTest::newRow("a set whose dark-mode key fails fails, the next goes on")
        << QStringList{"set a.png", "read", "set b.png", "ok", "fails", "ok", "ok", "ok"}
        << QStringList{"set a.png", "dark a.png", "get", "set b.png", "dark b.png"}
        << QStringList{"set a.png failed", "read a.png", "set b.png ok"};
    QTest::newRow("a missing picture fails in its turn, with nothing run")
        << QStringList{"set a.png", "set gone.png", "read", "ok", "ok", "ok"}
        << QStringList{"set a.png", "dark a.png", "get"}
        << QStringList{"set a.png ok", "set gone.png failed", "read a.png"};
    QTest::newRow("a gsettings that hangs is ended, and the calls after it go on")
        << QStringList{"read", "set a.png", "hangs", "ok", "ok", "read", "ok"}
        << QStringList{"get", "set a.png", "dark a.png", "get"}
        << QStringList{"read ", "set a.png ok", "read a.png"};
}

void TestPlatformServices::desktopKeepsTheOrderOfItsCalls()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, started);
    QFETCH(QStringList, told);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"was.png", "a.png", "b.png", "c.png"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString current = dir.filePath("was.png");   // the fake desktop's picture
    QString lastRead;
    QStringList answers;
    const LogRecorder recorder;   // the failures are logged, not shown
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = {"gsettings"};
    GnomeDesktopBackground desktop(runner, dir.path());
    const auto name = [](const QString &path) { return QFileInfo(path).fileName(); };

    int hangs = 0;
    for (const QString &step : script) {
        if (step == "read") {
            desktop.readImage([&](const QString &picture) {
                lastRead = picture;
                answers << "read " + name(picture);
            });
        } else if (step.startsWith("set ")) {
            const QString picture = step.mid(4);
            desktop.setImage(dir.filePath(picture), [&answers, picture](bool ok) {
                answers << QString("set %1 %2").arg(picture, ok ? "ok" : "failed");
            });
        } else if (step == "put back") {
            desktop.setImageWhenDue([&lastRead] { return lastRead; },
                                    [&answers](bool ok) { answers << QString("put back %1").arg(ok ? "ok" : "failed"); });
        } else if (step == "hangs") {
            QElapsedTimer waited;
            waited.start();
            ++hangs;
            QTRY_COMPARE_WITH_TIMEOUT(runner->ended.size(), hangs, GnomeDesktopBackground::kCallTimeoutMs + 1000);
            QVERIFY2(waited.elapsed() >= GnomeDesktopBackground::kCallTimeoutMs - 200,
                     qPrintable(QString("killed after %1 ms").arg(waited.elapsed())));
        } else {
            QVERIFY2(!runner->running.isEmpty(), qPrintable("nothing runs to end at: " + step));
            const ProgramCall call = runner->running.head().call;
            ProcessResult result = FakeProcessRunner::success();
            if (step == "fails") {
                result.exitCode = 1;
            } else {
                QCOMPARE(step, QString("ok"));
                if (call.arguments.value(0) == "get")
                    result.output = "'" + QUrl::fromLocalFile(current).toEncoded() + "'\n";
                else if (call.arguments.value(2) == "picture-uri")
                    current = PathFromGSettingsValue(call.arguments.value(3).toUtf8());
            }
            QVERIFY(runner->finishNext(result));
        }
    }
    QVERIFY(runner->running.isEmpty());
    QStringList steps;
    for (const ProgramCall &call : std::as_const(runner->started))
        steps << gsettingsStep(call);
    QCOMPARE(steps, started);
    QCOMPARE(answers, told);
    QCOMPARE(runner->ended.size(), hangs);
}

// A gsettings killed for taking too long that never reports its end (one that does not die): the
// desktop gives up on it after the wait allowed, tells the read nothing, and the set asked after it
// runs; the killed call's late end, should it come while the set runs, ends nothing.
void TestPlatformServices::desktopGoesOnWhenAKilledGsettingsNeverEnds()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("sea.png");
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const LogRecorder recorder;
    auto runner = std::make_shared<DeafProcessRunner>();
    runner->installed = {"gsettings"};
    GnomeDesktopBackground desktop(runner, dir.path());
    QStringList told;
    desktop.readImage([&told](const QString &current) { told << "read " + current; });
    desktop.setImage(picture, [&told](bool ok) { told << QString("set %1").arg(ok ? "ok" : "failed"); });
    QTRY_COMPARE_WITH_TIMEOUT(runner->ended.size(), 1, GnomeDesktopBackground::kCallTimeoutMs + 1000);
    QElapsedTimer sinceKill;
    sinceKill.start();
    QCOMPARE(runner->started.size(), 1);   // nothing else runs while the killed call may still end
    QTRY_COMPARE_WITH_TIMEOUT(runner->started.size(), 2, GnomeDesktopBackground::kEndWaitMs + 1000);
    QVERIFY2(sinceKill.elapsed() < GnomeDesktopBackground::kEndWaitMs + 500,
             qPrintable(QString("the set after %1 ms").arg(sinceKill.elapsed())));
    QCOMPARE(told, QStringList{"read "});
    QCOMPARE(runner->started.last(), GSettingsSetPictureCalls(picture).at(0));

    // The killed read's end comes at last, while the set runs.
    ProcessResult killed;
    killed.started = true;
    QCOMPARE(runner->killed.size(), 1);
    runner->killed[0].done(killed);
    QCOMPARE(runner->started.size(), 2);
    QCOMPARE(told, QStringList{"read "});
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QVERIFY(runner->finishNext(FakeProcessRunner::success()));
    QCOMPARE(told, QStringList({"read ", "set ok"}));
    QVERIFY(runner->running.isEmpty());
}

// Through the real runner: a gsettings of the test's own, first on the search path, whose "get"
// starts a child and waits for it for ever, and whose "set" only writes down its arguments. The
// calls return at once; "after the timeout": the get is killed with its child and reaped, the read
// is told nothing, and the set asked after it runs then; "destroyed": destroying the desktop (and
// its runner) returns at once, tells nobody, runs no set, and leaves neither process behind.
void TestPlatformServices::desktopEndsARealGsettingsThatHangs_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("after the timeout") << false;
    QTest::newRow("destroyed") << true;
}

void TestPlatformServices::desktopEndsARealGsettingsThatHangs()
{
    QFETCH(bool, destroy);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeScript(dir, "gsettings",
                        QString("echo \"$@\" >> '%1'\n"
                                "if [ \"$1\" = get ]; then sleep 120 & echo $$ $! > '%2'; wait; fi")
                            .arg(dir.filePath("calls"), dir.filePath("pids"))));
    const QString picture = dir.filePath("sea.png");
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const PathFirst pathFirst(dir);

    LogRecorder recorder;
    auto desktop = std::make_unique<GnomeDesktopBackground>(std::make_shared<QProcessRunner>(), dir.path());
    QStringList told;
    QElapsedTimer asked;
    asked.start();
    desktop->readImage([&told](const QString &current) { told << "read " + current; });
    desktop->setImage(picture, [&told](bool ok) { told << QString("set %1").arg(ok ? "ok" : "failed"); });
    QVERIFY2(asked.elapsed() < 500, qPrintable(QString("the calls returned after %1 ms").arg(asked.elapsed())));
    QTRY_VERIFY(readFile(dir, "pids").endsWith('\n'));
    const QStringList pids = readFile(dir, "pids").trimmed().split(' ');
    QCOMPARE(pids.size(), 2);
    const pid_t tool = pids[0].toInt();
    const pid_t child = pids[1].toInt();
    QVERIFY(tool > 0 && child > 0);
    const KillWhenFailed killWhenFailed{{tool, child}};
    QVERIFY(!processEnded(tool));
    QVERIFY(told.isEmpty());

    if (destroy) {
        QElapsedTimer took;
        took.start();
        desktop.reset();
        QVERIFY2(took.elapsed() < 300, qPrintable(QString("destroyed in %1 ms").arg(took.elapsed())));
        QVERIFY(processGone(tool));   // killed and reaped
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 1000);
        QTest::qWait(100);
        QVERIFY(told.isEmpty());
        QCOMPARE(readFile(dir, "calls"), "get org.gnome.desktop.background picture-uri\n");
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringList({"read ", "set ok"}), GnomeDesktopBackground::kCallTimeoutMs + 3000);
    QVERIFY2(asked.elapsed() >= GnomeDesktopBackground::kCallTimeoutMs - 100,
             qPrintable(QString("the read ended after %1 ms").arg(asked.elapsed())));
    QVERIFY(processGone(tool));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 1000);
    const QString uri = QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded);
    QCOMPARE(readFile(dir, "calls"), QString("get org.gnome.desktop.background picture-uri\n"
                                             "set org.gnome.desktop.background picture-uri '%1'\n"
                                             "set org.gnome.desktop.background picture-uri-dark '%1'\n")
                                         .arg(uri));
    QCOMPARE(LogRecorder::lines(), QStringList{"warning: Velkora: the desktop picture could not be read: gsettings get "
                                               "org.gnome.desktop.background picture-uri: did not end"});
}

namespace {
// A gsettings of the test's own that writes down its arguments, and takes `delay` seconds
// ("0.3", say) over each set first; a key named in `fails` exits 1.
bool writeGsettings(const QTemporaryDir &dir, const QString &delay, const QString &fails = QString())
{
    return writeScript(dir, "gsettings",
                       QString("if [ \"$1\" = set ]; then sleep %1; fi\n"
                               "echo \"$@\" >> '%2'\n"
                               "if [ \"$3\" = '%3' ]; then exit 1; fi")
                           .arg(delay, dir.filePath("calls"), fails));
}
}

// A set through the in-order helper, the real runner and a gsettings of the test's own: one
// program that runs both keys in turn. It is done only when both keys are set: the first key
// failing leaves the dark-mode key alone, and the dark-mode key failing (a desktop without it)
// fails the set too, as it does without the helper.
void TestPlatformServices::desktopSetsThroughTheInOrderHelper_data()
{
    QTest::addColumn<QString>("fails");
    QTest::addColumn<QStringList>("keys");   // the keys set, in order
    QTest::addColumn<bool>("ok");
    QTest::newRow("both keys") << "" << QStringList{"picture-uri", "picture-uri-dark"} << true;
    QTest::newRow("the first key fails") << "picture-uri" << QStringList{"picture-uri"} << false;
    QTest::newRow("the dark-mode key fails") << "picture-uri-dark" << QStringList{"picture-uri", "picture-uri-dark"}
                                             << false;
}

void TestPlatformServices::desktopSetsThroughTheInOrderHelper()
{
    QFETCH(QString, fails);
    QFETCH(QStringList, keys);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeGsettings(dir, "0", fails));
    const QString picture = dir.filePath("sea.png");
    QVERIFY(writeEmptyFile(picture));
    const PathFirst pathFirst(dir);
    const LogRecorder recorder;

    GnomeDesktopBackground desktop(std::make_shared<QProcessRunner>(), dir.path(), {}, VELKORA_IN_ORDER_PATH);
    QStringList told;
    desktop.setImage(picture, [&told](bool done) { told << QString("set %1").arg(done ? "ok" : "failed"); });
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, GnomeDesktopBackground::kCallTimeoutMs);
    QCOMPARE(told.first(), QString("set %1").arg(ok ? "ok" : "failed"));
    QString calls;
    for (const QString &key : keys) {
        calls += QString("set org.gnome.desktop.background %1 '%2'\n")
                     .arg(key, QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded));
    }
    QCOMPARE(readFile(dir, "calls"), calls);
}

// The helper itself, with a deadline of 300 ms: "ok" commands end at once, a "hangs" one starts
// a child and waits for it for ever, "fails" exits 3 and "fails5" 5. Each command starts only
// once the one before has worked; the helper exits with 0 only when all have, else with the
// code of the one that failed (124: ended at the deadline, 127: could not start); one running at
// the deadline is killed with its child, and nothing after it runs.
void TestPlatformServices::inOrderHelperEndsAtItsDeadline_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("all work") << QStringList{"ok", "ok", "ok"} << QStringList{"ok", "ok", "ok"} << 0;
    QTest::newRow("the first fails") << QStringList{"fails", "ok"} << QStringList{"fails"} << 3;
    QTest::newRow("the second fails") << QStringList{"ok", "fails5"} << QStringList{"ok", "fails5"} << 5;
    QTest::newRow("a later one fails") << QStringList{"ok", "fails", "ok"} << QStringList{"ok", "fails"} << 3;
    QTest::newRow("the first hangs") << QStringList{"hangs", "ok"} << QStringList{"hangs"} << 124;
    QTest::newRow("a later one hangs") << QStringList{"ok", "hangs", "ok"} << QStringList{"ok", "hangs"} << 124;
    QTest::newRow("the first is missing") << QStringList{"missing", "ok"} << QStringList{} << 127;
    QTest::newRow("a later one is missing") << QStringList{"ok", "missing", "ok"} << QStringList{"ok"} << 127;
}

void TestPlatformServices::inOrderHelperEndsAtItsDeadline()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, ran);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeScript(dir, "step",
                        QString("echo \"$1\" >> '%1'\n"
                                "if [ \"$1\" = hangs ]; then sleep 120 & echo $$ $! > '%2'; wait; fi\n"
                                "if [ \"$1\" = fails ]; then exit 3; fi\n"
                                "if [ \"$1\" = fails5 ]; then exit 5; fi")
                            .arg(dir.filePath("ran"), dir.filePath("pids"))));
    QList<ProgramCall> calls;
    for (const QString &command : commands)
        calls.append({command == "missing" ? dir.filePath("missing") : dir.filePath("step"), {command}});
    // A deadline that a step which hangs meets; the others end long before theirs, which they
    // do not wait for. (Under the sanitizers beside busy work, a step's shell took more than
    // 300 ms to reach its hang, or to end.)
    const bool hangs = ran.contains("hangs");
    const int deadlineMs = hangs ? 1000 : 10000;
    const ProgramCall inOrder = InOrderCall(VELKORA_IN_ORDER_PATH, deadlineMs, calls);
    QProcess helper;
    QElapsedTimer took;
    took.start();
    helper.start(inOrder.program, inOrder.arguments);
    QVERIFY(helper.waitForFinished(deadlineMs + 5000));
    const qint64 tookMs = took.elapsed();
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), exitCode);
    QCOMPARE(readFile(dir, "ran").split('\n', Qt::SkipEmptyParts), ran);
    QVERIFY(helper.readAll().isEmpty());
    if (hangs) {
        QVERIFY2(tookMs >= deadlineMs - 10 && tookMs < deadlineMs + 1700, qPrintable(QString("ended after %1 ms").arg(tookMs)));
        const QStringList pids = readFile(dir, "pids").trimmed().split(' ');
        QCOMPARE(pids.size(), 2);
        QVERIFY(processGone(pids[0].toInt()));   // killed and reaped by the helper
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(pids[1].toInt()), 1000);   // its child, with it
    } else {
        QVERIFY2(tookMs < 2000, qPrintable(QString("ended after %1 ms").arg(tookMs)));
    }
}

// Settled (see DesktopBackground::whenSettled) once nothing waits but the last set, and that
// one runs its last program: the helper, or without it the dark-mode key. The steps: "read",
// "set", "ok" (the running call ends well), "settled?" (asked now: told at once or later),
// "destroy" (the desktop goes: a running set is let go, a running read killed).
void TestPlatformServices::desktopIsSettledOnceOnlyTheLastSetRuns_data()
{
    QTest::addColumn<bool>("helper");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<int>>("settledAfter");   // the step at which each ask was told
    QTest::addColumn<QString>("destroyed");         // what became of the running call: ended, released, none

    QTest::newRow("nothing asked") << true << QStringList{"settled?"} << QList<int>{0} << "none";
    QTest::newRow("a read running") << true << QStringList{"read", "settled?", "ok"} << QList<int>{2} << "none";
    QTest::newRow("a set behind a read")
        << true << QStringList{"read", "set", "settled?", "ok", "ok"} << QList<int>{3} << "none";
    QTest::newRow("a read behind a set") << true << QStringList{"set", "read", "settled?", "ok", "ok"}
                                         << QList<int>{4} << "none";
    QTest::newRow("a set running, let go with the desktop")
        << true << QStringList{"read", "ok", "set", "settled?", "destroy"} << QList<int>{3} << "released";
    QTest::newRow("a read running, killed with the desktop")
        << true << QStringList{"read", "set", "settled?", "destroy"} << QList<int>{} << "ended";
    QTest::newRow("without the helper, the first key is not enough")
        << false << QStringList{"set", "settled?", "ok", "ok"} << QList<int>{2} << "none";
    QTest::newRow("without the helper, a set running is let go")
        << false << QStringList{"set", "settled?", "destroy"} << QList<int>{} << "released";
}

void TestPlatformServices::desktopIsSettledOnceOnlyTheLastSetRuns()
{
    QFETCH(bool, helper);
    QFETCH(QStringList, script);
    QFETCH(QList<int>, settledAfter);
    QFETCH(QString, destroyed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath("sea.png");
    QVERIFY(writeEmptyFile(picture));
    const QString inOrder = "/opt/velkora/bin/velkora-in-order";
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->installed = {"gsettings"};
    if (helper)
        runner->installed << inOrder;
    auto desktop = std::make_unique<GnomeDesktopBackground>(runner, dir.path(), QStringList(), inOrder);
    QList<int> told;
    int step = 0;
    for (; step < script.size(); ++step) {
        const QString &what = script[step];
        if (what == "read") {
            desktop->readImage({});
        } else if (what == "set") {
            desktop->setImage(picture);
        } else if (what == "settled?") {
            desktop->whenSettled([&told, &step] { told << step; });
        } else if (what == "ok") {
            QVERIFY(runner->finishNext(FakeProcessRunner::success("'file:///usr/share/backgrounds/a.jpg'\n")));
        } else {
            QCOMPARE(what, QString("destroy"));
            desktop.reset();
        }
    }
    QCOMPARE(told, settledAfter);
    QList<ProgramCall> sets;
    if (helper)
        sets << InOrderCall(inOrder, GnomeDesktopBackground::kInOrderDeadlineMs, GSettingsSetPictureCalls(picture));
    else
        sets << GSettingsSetPictureCalls(picture);
    for (const ProgramCall &call : std::as_const(runner->started)) {
        if (call != GSettingsGetPictureCall())
            QCOMPARE(call, sets.takeFirst());
    }
    QCOMPARE(runner->ended.size(), destroyed == "ended" ? 1 : 0);
    QCOMPARE(runner->released.size(), destroyed == "released" ? 1 : 0);
    if (destroyed == "ended")
        QCOMPARE(runner->ended.first(), GSettingsGetPictureCall());
    if (destroyed == "released")
        QCOMPARE(runner->released.first(), runner->started.last());
    if (destroyed != "none")
        QVERIFY(runner->running.isEmpty());
}

// Through the real runner and the helper: a set whose gsettings takes 0.3 s a key is under way
// when the desktop and its runner go, as they do when the program quits. Both return at once,
// and the set is carried through, both keys, after they have gone.
void TestPlatformServices::desktopLetsARealSetRunOnWhenDestroyed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeGsettings(dir, "0.3"));
    const QString picture = dir.filePath("sea.png");
    QVERIFY(writeEmptyFile(picture));
    const PathFirst pathFirst(dir);

    auto desktop = std::make_unique<GnomeDesktopBackground>(std::make_shared<QProcessRunner>(), dir.path(),
                                                            QStringList(), VELKORA_IN_ORDER_PATH);
    bool told = false;
    bool settled = false;
    desktop->setImage(picture, [&told](bool) { told = true; });
    desktop->whenSettled([&settled] { settled = true; });
    QVERIFY(settled);   // begun: nothing else waits
    QTest::qWait(100);  // the first key's gsettings is under way
    QElapsedTimer took;
    took.start();
    desktop.reset();
    QVERIFY2(took.elapsed() < 100, qPrintable(QString("destroyed in %1 ms").arg(took.elapsed())));
    QVERIFY(readFile(dir, "calls").isEmpty());
    const QString uri = QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(dir, "calls"),
                              QString("set org.gnome.desktop.background picture-uri '%1'\n"
                                      "set org.gnome.desktop.background picture-uri-dark '%1'\n")
                                  .arg(uri),
                              3000);
    QVERIFY(!told);
}

void TestPlatformServices::windowServices()
{
    QWidget window;
    QWidget child(&window);
    MakeWindowTransparent(&child);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    SetWindowAlpha(&child, 1.0f);
    QCOMPARE(window.windowOpacity(), 1.0);
    SetWindowAlpha(&window, 0.5f);
    QVERIFY(qAbs(window.windowOpacity() - 0.5) < 0.01);   // kept in 8 bits
    SetWindowAlpha(&window, 3.0f);
    QCOMPARE(window.windowOpacity(), 1.0);
    window.show();
    MinimizeMainWindow(&child);
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    // Null windows are ignored.
    MakeWindowTransparent(nullptr);
    SetWindowAlpha(nullptr, 1.0f);
    MinimizeMainWindow(nullptr);

    QCOMPARE(ClassFromName("QWidget"), &QWidget::staticMetaObject);
    QVERIFY(ClassFromName("NSScreen") != nullptr);
    QCOMPARE(ClassFromName("NSNoSuchThing"), nullptr);
    QCOMPARE(ClassFromName(""), nullptr);
}

void TestPlatformServices::clocks()
{
    SteadyClock steady;
    const int ticks0 = steady.Ticks();
    const double us0 = steady.Microseconds();
    QVERIFY(ticks0 >= 0 && ticks0 < 6);
    QThread::msleep(120);
    const int ticks = steady.Ticks() - ticks0;
    const double us = steady.Microseconds() - us0;
    QVERIFY2(ticks >= 7 && ticks <= 60, qPrintable(QString::number(ticks)));
    QVERIFY(us >= 120000.0 && us < 1000000.0);

    FakeClock fake;
    QCOMPARE(fake.Ticks(), 0);
    fake.advanceTicks(24);
    QCOMPARE(fake.Ticks(), 24);
    fake.advanceTicks(1);
    QCOMPARE(fake.Ticks(), 25);
    fake.setTicks(300);
    QCOMPARE(fake.Ticks(), 300);
    QCOMPARE(qRound(fake.Microseconds()), 5000000);
    fake.advanceMs(16.0);   // less than a tick
    QCOMPARE(fake.Ticks(), 300);
    fake.advanceMs(1.0);
    QCOMPARE(fake.Ticks(), 301);
}

void TestPlatformServices::fakeKeyStateAndDialogs()
{
    FakeServices services;
    const Platform platform = fakePlatform(services, "/tmp/velkora-app");
    QCOMPARE(platform.appFolder, QString("/tmp/velkora-app"));
    QVERIFY(platform.resourcesFolder.endsWith("/Resources"));
    QCOMPARE(platform.keys.get(), services.keys.get());

    QList<QPair<int, bool>> changes;
    platform.keys->setKeyChangeHandler([&](int code, bool down) { changes.append({code, down}); });
    services.keys->setKeyDown(6, true);
    services.keys->setKeyDown(6, true);
    services.keys->releaseAll();
    QCOMPARE(changes, (QList<QPair<int, bool>>{{6, true}, {6, false}}));

    services.dialogs->messageAnswers.enqueue(Dialogs::Alternate);
    MessageSpec prompt;
    prompt.message = "m";
    QCOMPARE(platform.dialogs->message(prompt), Dialogs::Alternate);
    QCOMPARE(platform.dialogs->message(prompt), Dialogs::Cancel);
    QCOMPARE(services.dialogs->messagesShown.size(), 2);
    QCOMPARE(platform.dialogs->saveFile("title", "f (*.note)"), QString());
    QCOMPARE(services.dialogs->saveRequests.at(0), (QPair<QString, QString>("title", "f (*.note)")));
}

void TestPlatformServices::saveDialogSuffix()
{
    QCOMPARE(QtDialogs::suffixOfFilter("楽譜 (*.note)"), QString("note"));
    QCOMPARE(QtDialogs::suffixOfFilter("MIDI (*.mid)"), QString("mid"));
    QCOMPARE(QtDialogs::suffixOfFilter("all (*)"), QString());
}

// Whether to replace an existing file is asked by the caller, about the file it writes; the
// dialog itself never asks, so there is never a second question (nor one about another name).
void TestPlatformServices::saveDialogAsksNothingOfItsOwn_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("returned");
    const QString score = "楽譜 (*.note)", midi = "MIDI (*.mid *.midi)";
    QTest::newRow("name of an existing file") << score << "Waltz.note" << "Waltz.note";
    QTest::newRow("its name without the extension") << score << "Waltz" << "Waltz.note";
    QTest::newRow("a dot in the name") << score << "Waltz.v2" << "Waltz.v2.note";
    QTest::newRow("another case of the extension") << score << "Waltz.NOTE" << "Waltz.NOTE";
    QTest::newRow("MIDI, a dot in the name") << midi << "Nocturne No.2" << "Nocturne No.2.mid";
    QTest::newRow("MIDI, its second extension") << midi << "Waltz.MIDI" << "Waltz.MIDI";
}

void TestPlatformServices::saveDialogAsksNothingOfItsOwn()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, returned);
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("Waltz.note"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList questions;
    QObject timers;   // what is still pending when the test ends goes with it
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(name);
        name->setText(dir.filePath(typed));   // the folder typed too: the dialog starts elsewhere
        // A question the dialog might ask comes up modally inside its accept.
        QTimer::singleShot(0, &timers, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                questions.append(box->text());
                box->button(QMessageBox::Yes)->click();
            }
        });
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();   // not accepted: the test fails below, without hanging
    });
    QtDialogs dialogs;
    QCOMPARE(dialogs.saveFile("曲名", filter), dir.filePath(returned));
    QCOMPARE(questions, QStringList());
}

void TestPlatformServices::messageBoxButtons_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("save") << "保存" << int(Dialogs::Action);
    QTest::newRow("don't save") << "保存しない" << int(Dialogs::Alternate);
    QTest::newRow("cancel") << "キャンセル" << int(Dialogs::Cancel);
    QTest::newRow("escape") << "" << int(Dialogs::Cancel);
}

void TestPlatformServices::messageBoxButtons()
{
    QFETCH(QString, press);
    QFETCH(int, answer);
    MessageSpec prompt;
    prompt.message = "保存しますか？";
    prompt.explanation = "説明";
    prompt.actionCaption = "保存";
    prompt.alternateCaption = "保存しない";
    prompt.cancelVisible = true;
    prompt.alternateIsDefault = true;

    QStringList captions;
    QString defaultCaption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            captions.append(button->text());
        defaultCaption = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == press)
                button->click();
        }
    });
    QtDialogs dialogs;
    QCOMPARE(int(dialogs.message(prompt)), answer);
    QCOMPARE(icon, QMessageBox::Warning);
    captions.sort();
    QCOMPARE(captions, (QStringList{"キャンセル", "保存", "保存しない"}));
    QCOMPARE(defaultCaption, QString("保存しない"));
}

// Qt's page set-up dialog, driven: it opens on the paper in force, also one of the user's own
// size, and OK without a change gives that paper back; a paper changed in it is taken.
void TestPlatformServices::pageSetupDialogShowsAndKeepsThePaper_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("confirmed");
    const QByteArray custom = setupOf(kCustom150x250, QPageLayout::Portrait);
    QTest::newRow("custom 150 x 250") << custom << "" << "custom 150 x 250" << custom;
    QTest::newRow("custom 150 x 250, landscape") << setupOf(kCustom150x250, QPageLayout::Landscape) << ""
                                                 << "custom 250 x 150" << setupOf(kCustom150x250, QPageLayout::Landscape);
    QTest::newRow("A4") << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait) << ""
                        << "A4 210 x 297" << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait);
    QTest::newRow("letter, landscape") << setupOf(QPageSize(QPageSize::Letter), QPageLayout::Landscape) << ""
                                       << QString("%1 279.4 x 215.9").arg(QPageSize(QPageSize::Letter).name())
                                       << setupOf(QPageSize(QPageSize::Letter), QPageLayout::Landscape);
    // A new paper comes with the margins Qt gives it; only its size is compared.
    QTest::newRow("custom changed to A5") << custom << "A5" << "custom 150 x 250" << QByteArray("A5");
    QTest::newRow("custom made wider") << custom << "width 160" << "custom 150 x 250" << QByteArray("160 x 250");
}

void TestPlatformServices::pageSetupDialogShowsAndKeepsThePaper()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, change);
    QFETCH(QString, shown);
    QFETCH(QByteArray, confirmed);
    QString seen;
    QObject timers;
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QPageSetupDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = paperShown(dialog);
        changePaper(dialog, change);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();
    });
    QtDialogs dialogs;
    QByteArray result = setup;
    QTest::ignoreMessage(QtWarningMsg, "QPageSetupDialog: Cannot be used on non-native printers");
    QVERIFY(dialogs.pageSetup(&result));
    QCOMPARE(seen, shown);
    const auto layout = printing::pageLayoutOf(result);
    QVERIFY(layout);
    if (confirmed == "A5") {
        QCOMPARE(layout->pageSize().id(), QPageSize::A5);
    } else if (confirmed == "160 x 250") {
        QCOMPARE(layout->pageSize().id(), QPageSize::Custom);
        QCOMPARE(layout->pageSize().size(QPageSize::Millimeter), QSizeF(160, 250));
    } else {
        QCOMPARE(result, confirmed);
    }
}

// Qt's print dialog, driven, printing to a PDF file: the page is the paper set up, also one
// of the user's own size, unless the user confirms another in the dialog's properties.
void TestPlatformServices::printDialogPrintsOnThePaperSetUp_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("properties");   // "": not opened; "OK", or a change and OK or "cancel"
    QTest::addColumn<QSizeF>("points");
    const QByteArray custom = setupOf(kCustom150x250, QPageLayout::Portrait);
    const QSizeF customPoints(150 / 25.4 * 72, 250 / 25.4 * 72);   // 425.2 x 708.7
    QTest::newRow("custom 150 x 250") << custom << "" << customPoints;
    QTest::newRow("custom 150 x 250, landscape") << setupOf(kCustom150x250, QPageLayout::Landscape) << ""
                                                 << customPoints.transposed();
    QTest::newRow("A4") << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait) << "" << QSizeF(595.3, 841.9);
    QTest::newRow("letter, landscape") << setupOf(QPageSize(QPageSize::Letter), QPageLayout::Landscape) << ""
                                       << QSizeF(792, 612);
    QTest::newRow("custom, properties confirmed") << custom << "OK" << customPoints;
    QTest::newRow("custom, A5 in the properties") << custom << "A5 OK" << QSizeF(419.5, 595.3);
    QTest::newRow("custom, A5 in the properties, cancelled") << custom << "A5 cancel" << customPoints;
}

void TestPlatformServices::printDialogPrintsOnThePaperSetUp()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, properties);
    QFETCH(QSizeF, points);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("score.pdf");
    QString seen;
    QObject timers;
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>("filename")->setText(pdf);
        if (!properties.isEmpty())
            answerProperties(dialog, properties, &seen);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();
    });
    QtDialogs dialogs;
    QCOMPARE(dialogs.print(setup, [](const QSizeF &) { return 1; },
                          [](QPainter &g, const QRectF &area, int) { g.drawRect(area.adjusted(1, 1, -1, -1)); })
                 .outcome,
             PrintResult::Printed);
    if (!properties.isEmpty())
        QCOMPARE(seen, QString("custom 150 x 250"));
    const QSizeF size = pdfPageSize(pdf);
    QVERIFY2(std::abs(size.width() - points.width()) < 1 && std::abs(size.height() - points.height()) < 1,
             qPrintable(QString("%1 x %2 pts").arg(size.width()).arg(size.height())));
}

QTEST_MAIN(TestPlatformServices)
#include "test_platform_services.moc"
