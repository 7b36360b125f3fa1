#include "platform/input/qt_key_state.h"

#include "platform/input/input_time.h"
#include "platform/input/mac_keycodes.h"
#include "platform/input/x_server_time.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

// Each release that waits for X's repeat and what became of it, and each change told with the
// time of its event: QT_LOGGING_RULES="velkora.keys.debug=true".
Q_LOGGING_CATEGORY(lcKeys, "velkora.keys", QtWarningMsg)

namespace {
using input_time::kMsNs;
// How long the release of a held key waits, after it was handled, for the press of X's repeat:
// the two are sent together, and the press is read with the release or a moment after it
// (within 2.2 ms of it on an idle machine; on one busier than it has cores, now and then
// 5 to 20 ms after it: the thread that reads the events waits for a core).
constexpr long long kRepeatWaitNs = 8 * kMsNs;
// A press that came late makes the releases after it wait half as long again, and 2 ms more;
// what it taught halves every kLateRepeatHalfLifeNs.
constexpr long long kLateRepeatHalfLifeNs = 30'000 * kMsNs;
// The wait ended this much later than it was to: the window was busy meanwhile, and events may
// be at hand that it has not read yet; the release waits one more round, up to kMostWaitNs.
constexpr long long kLateNs = 5 * kMsNs;
constexpr long long kMostWaitNs = 50 * kMsNs;

double msOf(long long ns)
{
    return double(ns) / double(kMsNs);
}

// Mac virtual key codes of the modifier keys.
constexpr int kShift = 56, kRightShift = 60;
constexpr int kOption = 58, kRightOption = 61;
constexpr int kControl = 59, kRightControl = 62;

enum class NativeCodes { Xkb, MacVirtual, None };

// What QKeyEvent's native numbers mean on the platform the program runs on.
NativeCodes nativeCodes()
{
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("cocoa"))
        return NativeCodes::MacVirtual;
    if (name == QLatin1String("windows") || name.isEmpty())
        return NativeCodes::None;
    return NativeCodes::Xkb;   // xcb, wayland, and others built on XKB key codes
}
}

QtKeyState::QtKeyState(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    // X's clock, asked over a connection of its own when an event seems old. The connection is
    // begun now, off the window's thread, so that it is made by the time it is first asked.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static XServerTime server;   // one for the process
        input_time::setServerNow([] { return server.now(); });
    }
    pendingTimer_.setSingleShot(true);
    pendingTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pendingTimer_, &QTimer::timeout, this, &QtKeyState::applyPendingReleases);
}

QtKeyState::~QtKeyState()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

int QtKeyState::macKeyCode(const QKeyEvent &event)
{
    switch (nativeCodes()) {
    case NativeCodes::MacVirtual:
        if (event.nativeVirtualKey() != 0 || event.key() == Qt::Key_A)
            return int(event.nativeVirtualKey());
        break;
    case NativeCodes::Xkb:
        if (event.nativeScanCode() != 0) {
            const int code = MacKeyFromXkbKeyCode(event.nativeScanCode());
            if (code != kNoMacKey)
                return code;
        }
        break;
    case NativeCodes::None:
        break;
    }
    // No native code (offscreen, synthesized events): go by the key's meaning.
    return MacKeyFromQtKey(event.key());
}

bool QtKeyState::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // A click tells the modifiers held at that moment, also those pressed while
        // another program had the keyboard.
        modifiers_ = static_cast<QInputEvent *>(event)->modifiers();
        input_time::eventSteadyNs(static_cast<QInputEvent *>(event)->timestamp());   // the clock learns
        break;
    case QEvent::MouseMove:
        input_time::eventSteadyNs(static_cast<QInputEvent *>(event)->timestamp());
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The same event passes here once for the window and once for each widget it is
        // offered to; only a change of state counts.
        const auto *key = static_cast<QKeyEvent *>(event);
        modifiers_ = key->modifiers();   // QKeyEvent's own: the state after a modifier key
        const quint64 stamp = key->timestamp();
        const long long atNs = input_time::eventSteadyNs(stamp);
        if (key->isAutoRepeat())
            break;
        const int code = macKeyCode(*key);
        const bool known = code >= 0 && code < kCodes;
        if (event->type() == QEvent::KeyRelease) {
            if (known && taken_.test(code)) {
                takenUpAt_[code] = stamp;
                if (stamp == 0)
                    taken_.reset(code);   // an event without a time: no repeat can match it
            } else if (known && pendingUp_.test(code)) {
                break;   // the same release offered to the next widget: it waits on
            } else if (known && down_.test(code) && stamp != 0) {
                // Perhaps X's repeat: the release waits for the events at hand to be read.
                upAt_[code] = stamp;
                upAtNs_[code] = atNs;
                upSeenNs_[code] = input_time::steadyNowNs();
                upRoundNs_[code] = 0;
                pendingUp_.set(code);
                waitForRepeat();
                qCDebug(lcKeys, "%.1f ms key %d up (made at %.1f ms), waits for a press of its time",
                        msOf(upSeenNs_[code]), code, msOf(atNs));
                break;
            } else if (known && !down_.test(code) && stamp != 0) {
                // A key held on after the program let it go (or pressed in another program): its
                // repeats play nothing until it is pressed anew.
                taken_.set(code);
                takenUpAt_[code] = stamp;
            }
            setKey(code, false, atNs);
        } else {
            if (known && pendingUp_.test(code)) {
                pendingUp_.reset(code);
                if (stamp == upAt_[code]) {
                    // X's repeat: the key is still held for the piano.
                    const long long now = input_time::steadyNowNs();
                    repeatCameAfter(now - upSeenNs_[code], now);
                    qCDebug(lcKeys, "%.1f ms key %d held: the press of its release's time came %.2f ms after it",
                            msOf(now), code, msOf(now - upSeenNs_[code]));
                    break;
                }
                setKey(code, false, upAtNs_[code]);   // let go for real, and pressed anew
            }
            if (known && down_.test(code))
                break;   // held already: a repeat, or the same press offered to the next widget
            if (known && stamp != 0 && stamp == upAt_[code]) {
                // X's repeat whose press came only after the release was applied (its note
                // ended): held again. The releases after it wait longer.
                const long long now = input_time::steadyNowNs();
                repeatCameAfter(now - upSeenNs_[code], now);
                qCDebug(lcKeys, "%.1f ms key %d: the press of its release's time came %.2f ms after it, too late",
                        msOf(now), code, msOf(now - upSeenNs_[code]));
                setKey(code, true, atNs);
                break;
            }
            if (typedElsewhere(*key)) {
                // The key is the dialog's, menu's or shortcut's for as long as it is held: the
                // presses it repeats, also once the menu has closed, play nothing.
                if (known) {
                    taken_.set(code);
                    takenUpAt_[code] = kHeld;
                }
            } else if (known && taken_.test(code)
                       && (takenUpAt_[code] == kHeld || takenUpAt_[code] == stamp)) {
                // Still held: a repeat, or X's repeated release and press, which share one time.
            } else {
                if (known)
                    taken_.reset(code);
                setKey(code, true, atNs);
            }
        }
        break;
    }
    case QEvent::WindowBlocked:
        // A dialog has opened over a window of the program: the keys held go up at once, and
        // what is typed now is the dialog's.
        releaseAll();
        break;
    case QEvent::ApplicationDeactivate:
        releaseAll();
        break;
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent *>(event)->applicationState() != Qt::ApplicationActive)
            releaseAll();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool QtKeyState::typedElsewhere(const QKeyEvent &key)
{
    // Keys typed into a dialog, or into a menu or pop-up that is open, belong to it.
    if (QGuiApplication::modalWindow() || QApplication::activePopupWidget())
        return true;
    // Control with a key is a shortcut (Qt gives the Command key this modifier on a Mac), not a
    // note. The Control key itself is held like any other, so that a click can ask for it.
    return (key.modifiers() & Qt::ControlModifier) && key.key() != Qt::Key_Control
        && macKeyCode(key) != kControl && macKeyCode(key) != kRightControl;
}

void QtKeyState::setKey(int macKeyCode, bool down, std::optional<long long> atNs)
{
    if (macKeyCode < 0 || macKeyCode >= kCodes || down_.test(macKeyCode) == down)
        return;
    down_.set(macKeyCode, down);
    if (!atNs) {
        notifyKeyChange(macKeyCode, down);
        return;
    }
    qCDebug(lcKeys, "%.1f ms key %d %s, made %.1f ms before", msOf(input_time::steadyNowNs()), macKeyCode,
            down ? "down" : "up", msOf(input_time::steadyNowNs() - *atNs));
    const input_time::Scope handling(*atNs);
    notifyKeyChange(macKeyCode, down);
}

long long QtKeyState::repeatWaitNs(long long nowNs) const
{
    const double halfLives = double(nowNs - lateRepeatAtNs_) / double(kLateRepeatHalfLifeNs);
    const auto late = static_cast<long long>(double(lateRepeatNs_) * std::exp2(-std::max(0.0, halfLives)));
    return std::clamp(late * 3 / 2 + 2 * kMsNs, kRepeatWaitNs, kMostWaitNs);
}

void QtKeyState::repeatCameAfter(long long gapNs, long long nowNs)
{
    const long long wait = repeatWaitNs(nowNs);
    if (gapNs * 3 / 2 + 2 * kMsNs > wait) {
        lateRepeatNs_ = gapNs;
        lateRepeatAtNs_ = nowNs;
    }
}

long long QtKeyState::releaseDueNs(int code, long long nowNs) const
{
    const long long due = std::max(upSeenNs_[code] + repeatWaitNs(nowNs), upRoundNs_[code]);
    return std::min(due, upSeenNs_[code] + kMostWaitNs);
}

void QtKeyState::waitForRepeat()
{
    if (pendingTimer_.isActive())
        return;   // the releases waiting are looked at together; one that came later waits on
    const long long now = input_time::steadyNowNs();
    // Until the soonest of them has waited as long as it must.
    long long soonest = now + kMostWaitNs;
    for (int code = 0; code < kCodes; ++code) {
        if (pendingUp_.test(code))
            soonest = std::min(soonest, releaseDueNs(code, now));
    }
    const int ms = int((std::max(soonest - now, kMsNs) + kMsNs - 1) / kMsNs);
    pendingDueNs_ = now + ms * kMsNs;
    pendingTimer_.start(ms);
}

void QtKeyState::applyPendingReleases()
{
    // The timer fired on time: the window had nothing more at hand. Late, it was busy, and the
    // press of a release may be among what it has not read yet: the release waits one more round.
    const long long now = input_time::steadyNowNs();
    const bool onTime = now - pendingDueNs_ <= kLateNs;
    std::bitset<kCodes> apply;
    for (int code = 0; code < kCodes; ++code) {
        if (!pendingUp_.test(code))
            continue;
        const long long due = releaseDueNs(code, now);
        if (now - upSeenNs_[code] >= kMostWaitNs || (onTime && now >= due))
            apply.set(code);
        else if (!onTime)
            upRoundNs_[code] = now + kRepeatWaitNs;
    }
    pendingUp_ &= ~apply;
    if (pendingUp_.any())
        waitForRepeat();
    for (int code = 0; code < kCodes; ++code) {
        if (apply.test(code)) {
            qCDebug(lcKeys, "%.1f ms key %d let go after %.2f ms", msOf(now), code, msOf(now - upSeenNs_[code]));
            setKey(code, false, upAtNs_[code]);
        }
    }
}

void QtKeyState::releaseAll()
{
    modifiers_ = Qt::NoModifier;
    taken_.reset();   // their releases may never reach the program now
    // A key whose release waited is let go now; the press of its release's time, if it comes
    // yet, is its repeat and plays nothing.
    for (int code = 0; code < kCodes; ++code) {
        if (pendingUp_.test(code)) {
            taken_.set(code);
            takenUpAt_[code] = upAt_[code];
        }
    }
    pendingUp_.reset();
    pendingTimer_.stop();
    upAt_.fill(0);
    for (int code = 0; code < kCodes; ++code)
        setKey(code, false);
}

bool QtKeyState::isKeyDown(int macKeyCode) const
{
    return macKeyCode >= 0 && macKeyCode < kCodes && down_.test(macKeyCode);
}

bool QtKeyState::optionKey() const
{
    return isKeyDown(kOption) || isKeyDown(kRightOption) || (modifiers_ & Qt::AltModifier);
}

bool QtKeyState::shiftKey() const
{
    return isKeyDown(kShift) || isKeyDown(kRightShift) || (modifiers_ & Qt::ShiftModifier);
}

bool QtKeyState::controlKey() const
{
#ifdef Q_OS_MACOS
    constexpr Qt::KeyboardModifier kControlModifier = Qt::MetaModifier;   // Qt swaps them there
#else
    constexpr Qt::KeyboardModifier kControlModifier = Qt::ControlModifier;
#endif
    return isKeyDown(kControl) || isKeyDown(kRightControl) || (modifiers_ & kControlModifier);
}
