#include "platform/qt_key_state.h"

#include "platform/input_time.h"
#include "platform/mac_keycodes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {
// How long the release of a held key waits, in a menu, for the press of X's repeat.
constexpr int kRepeatWaitMs = 30;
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
    pendingTimer_.setSingleShot(true);
    pendingTimer_.setInterval(kRepeatWaitMs);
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
        const long long atNs = input_time::eventSteadyNs(key->timestamp());
        if (key->isAutoRepeat())
            break;
        const int code = macKeyCode(*key);
        const bool known = code >= 0 && code < kCodes;
        if (event->type() == QEvent::KeyRelease) {
            if (known && taken_.test(code)) {
                takenUpAt_[code] = key->timestamp();
                if (key->timestamp() == 0)
                    taken_.reset(code);   // an event without a time: no repeat can match it
            } else if (known && down_.test(code) && key->timestamp() != 0) {
                upAt_[code] = key->timestamp();
                upAtNs_[code] = atNs;
                if (QApplication::activePopupWidget()) {
                    pendingUp_.set(code);
                    pendingTimer_.start();
                    break;
                }
            }
            setKey(code, false, atNs);
        } else {
            if (known && pendingUp_.test(code)) {
                pendingUp_.reset(code);
                if (key->timestamp() == upAt_[code])
                    break;   // X's repeat: the key is still held for the piano
                setKey(code, false, upAtNs_[code]);   // let go for real, and pressed anew
            }
            if (known && down_.test(code))
                break;   // held already: a repeat, or the same press offered to the next widget
            if (known && key->timestamp() != 0 && key->timestamp() == upAt_[code]) {
                setKey(code, true, atNs);   // X's repeat whose press came after its release was applied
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
                       && (takenUpAt_[code] == kHeld || takenUpAt_[code] == key->timestamp())) {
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
    const input_time::Scope handling(*atNs);
    notifyKeyChange(macKeyCode, down);
}

void QtKeyState::applyPendingReleases()
{
    for (int code = 0; code < kCodes; ++code) {
        if (pendingUp_.test(code)) {
            pendingUp_.reset(code);
            setKey(code, false, upAtNs_[code]);
        }
    }
}

void QtKeyState::releaseAll()
{
    modifiers_ = Qt::NoModifier;
    taken_.reset();   // their releases may never reach the program now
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
