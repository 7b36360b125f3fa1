// TextField, TextArea, Slider and ScrollBar: thin shells around Qt's own editors and bars
// that give them design values and the window's events.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"
#include "platform/toolkit/fonts.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>

#include <algorithm>

using namespace toolkit_detail;

namespace {

// The longest text a field accepts when the design gives no positive limit; it equals QLineEdit's
// own default.
constexpr int kNoLimit = 32767;

// Stretches the inner widget over the whole host and keeps it so on each resize. The layout
// belongs to the host, so nothing has to be deleted by hand.
void fill(QWidget *host, QWidget *inner)
{
    auto *layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(inner);
}

// The event's position in the coordinates of the control that holds the inner widget.
QPoint controlPos(QWidget *control, QWidget *inner, const QMouseEvent *e)
{
    return inner->mapTo(control, e->position().toPoint());
}

} // namespace

// ---- TextField

TextField::TextField(QWidget *parent) : ControlWidget(parent)
{
    // The editor is a child of this control, so Qt deletes it along with the control.
    edit_ = new QLineEdit(this);
    // Focus given to the control lands in the editor, which is why the focus events are picked up
    // in eventFilter and not on the control itself.
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, [this] { guarded("TextChange", onTextChange); });
    // Comes last because it works on edit_; while the control is still being designed it only
    // notes that the look is due.
    applyLook();
}

bool TextField::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (applyTextStyle(k, value, {&TextFont, &TextSize, &Bold, &Italic, &Underline})) {
        applyLook();
    } else if (k == QLatin1String("text")) {
        setText(value.toString());
    } else if (k == QLatin1String("textcolor")) {
        setTextColor(colorOf(value));
    } else if (k == QLatin1String("backcolor")) {
        setBackColor(colorOf(value));
    } else if (k == QLatin1String("border")) {
        setBorder(value.toBool());
    } else if (k == QLatin1String("password")) {
        edit_->setEchoMode(value.toBool() ? QLineEdit::Password : QLineEdit::Normal);
    } else if (k == QLatin1String("cuetext")) {
        edit_->setPlaceholderText(value.toString());
    } else if (k == QLatin1String("readonly")) {
        edit_->setReadOnly(value.toBool());
    } else if (k == QLatin1String("limittext")) {
        // Zero or a negative number means no limit, so it must not reach setMaxLength as it
        // stands.
        const int limit = value.toInt();
        edit_->setMaxLength(limit > 0 ? limit : kNoLimit);
    } else if (k == QLatin1String("alignment")) {
        Alignment = value.toInt();
        applyLook();
    } else if (k == QLatin1String("multiline")) {
        MultiLine = value.toBool();
    } else if (k == QLatin1String("format") || k == QLatin1String("mask")
               || k == QLatin1String("accepttabs") || k == QLatin1String("automaticallycheckspelling")
               || k == QLatin1String("scrollbarhorizontal") || k == QLatin1String("scrollbarvertical")
               || k == QLatin1String("styled") || k == QLatin1String("hideselection")
               || k == QLatin1String("lineheight") || k == QLatin1String("linespacing")) {
        // Plain one-line fields: no display format, input mask, tabs, spelling or styles.
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

QString TextField::Text() const { return edit_->text(); }

void TextField::setText(const QString &t)
{
    edit_->setText(t);   // raises TextChange when the text changes
}

void TextField::setEnabledFlag(bool e)
{
    ControlWidget::setEnabledFlag(e);
}

// Without a selection QLineEdit reports a start of -1, so the cursor position stands in as the
// start of an empty selection.
int TextField::SelStart() const
{
    return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}

int TextField::SelLength() const { return edit_->selectionLength(); }

// Out-of-range requests are trimmed to the text: with five characters, start 3 and length 10
// select the last two, while start 9 becomes 5 and leaves length 0. An empty selection just places
// the cursor.
void TextField::setSelection(int start, int length)
{
    const int size = int(edit_->text().size());
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    if (length == 0)
        edit_->setCursorPosition(start);
    else
        edit_->setSelection(start, length);
}

void TextField::SelectAll() { edit_->selectAll(); }

void TextField::setTextColor(const QColor &c)
{
    textColor_ = c;
    applyLook();
}

void TextField::setBackColor(const QColor &c)
{
    backColor_ = c;
    applyLook();
}

void TextField::setBorder(bool b)
{
    border_ = b;
    applyLook();
}

// The editor is not in a layout, since placeEditor may let it stick out of the control; its
// geometry therefore has to be worked out again on each resize.
void TextField::resizeEvent(QResizeEvent *e)
{
    ControlWidget::resizeEvent(e);
    placeEditor();
}

// Catches up on the look that applyLook or placeEditor put off while design values were coming in,
// so a run of values costs one restyling.
void TextField::designApplied()
{
    if (lookPending_)
        applyLook();
}

// Fits the editor to the control's height. If a full line with its margins fits, the editor simply
// fills the control. Otherwise the font shrinks until the visible ink fits, and the editor is made
// taller than the control and shifted up so that the control's edges cut off only the empty space
// around the glyphs.
void TextField::placeEditor()
{
    // Font, border and size may still change, so the placing waits for designApplied, which calls
    // applyLook and through it this method.
    if (designing()) {
        lookPending_ = true;
        return;
    }
    QFont font = designFont(TextFont, TextSize, Bold, Italic, Underline);
    const int h = height();
    const int frame = border_ ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_) : 0;
    constexpr int kLineMargin = 1;   // QLineEdit's own margin above and below the line
    // The ink of the tallest and the deepest glyphs a title holds: kanji, capitals with
    // accents, descenders.
    static const QString kInkSample = QStringLiteral("国漢あÜÅgjpqy|()");
    QFontMetrics fm(font);
    // A font height of 17 with a frame of 2 needs 17 + 2 * (1 + 2) = 23 pixels. A control without
    // height has nothing to fit into yet and takes this plain path too.
    if (fm.height() + 2 * (kLineMargin + frame) <= h || h <= 0) {
        edit_->setFont(font);
        edit_->setGeometry(0, 0, width(), h);
        edit_->setAlignment((edit_->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
        return;
    }
    QRect ink = fm.tightBoundingRect(kInkSample);
    // Goes down a pixel at a time and stops at kMinTextPixels even if the ink is still too tall.
    // The metrics are renewed at each step because the baseline sums below must match the final
    // font.
    while (ink.height() > h - 2 * frame && font.pixelSize() > kMinTextPixels) {
        font.setPixelSize(font.pixelSize() - 1);
        fm = QFontMetrics(font);
        ink = fm.tightBoundingRect(kInkSample);
    }
    edit_->setFont(font);
    // The baseline that centres the ink (ink.top() is above the baseline, so negative).
    const int baseline = (h - ink.height()) / 2 - ink.top();
    // With the text aligned to the top, the editor draws its baseline this far down.
    const int editorBaseline = frame + kLineMargin + fm.ascent();
    // Never positive, so the editor moves up only. For h = 16, no frame, ink 15 high with top -13
    // and an ascent of 17, the wanted baseline is 0 + 13 = 13, the editor's is 18, and top becomes
    // -5.
    const int top = std::min(0, baseline - editorBaseline);
    // The editor must reach the control's bottom edge and also hold its full line. In the same
    // example with a font height of 22 that is max(16 + 5, 22 + 2) = 24.
    const int editorHeight = std::max(h - top, fm.height() + 2 * (kLineMargin + frame));
    // The baseline sums hold only for text aligned to the top; centred text would move with the
    // editor's height. The horizontal part set by applyLook is kept.
    edit_->setAlignment((edit_->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    edit_->setGeometry(0, top, width(), editorHeight);
}

// Brings the frame, colours, margins and alignment of the editor in line with the fields.
// placeEditor has to come last: it reads the border and the horizontal alignment and may replace
// the vertical one.
void TextField::applyLook()
{
    if (designing()) {
        lookPending_ = true;
        return;
    }
    lookPending_ = false;
    edit_->setFrame(border_);
    QPalette pal = edit_->palette();
    // Disabled text gets a fixed alpha of one half, whatever the alpha of textColor_ is.
    QColor faded = textColor_;
    faded.setAlphaF(0.5);
    // Both groups get the same colours, so the field looks alike whether or not its window is
    // active.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Text, textColor_);
        pal.setColor(g, QPalette::Base, backColor_);
    }
    pal.setColor(QPalette::Disabled, QPalette::Text, faded);
    pal.setColor(QPalette::Disabled, QPalette::Base, backColor_);
    edit_->setPalette(pal);
    // Without a frame the text would start right at the edge, so one pixel is kept free on the
    // left.
    edit_->setTextMargins(border_ ? 0 : 1, 0, 0, 0);
    // Here 2 centres and 3 aligns right, unlike Label, where 1 centres; other values mean left.
    Qt::Alignment a = Qt::AlignLeft;
    if (Alignment == 2)
        a = Qt::AlignHCenter;
    else if (Alignment == 3)
        a = Qt::AlignRight;
    edit_->setAlignment(a | Qt::AlignVCenter);
    placeEditor();
}

// Sees the editor's events before the editor does. Returning true withholds an event from it; a
// break hands the event on to the base filter, so focus changes are reported without being held
// back.
bool TextField::eventFilter(QObject *o, QEvent *e)
{
    if (o != edit_)
        return ControlWidget::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::FocusIn:
        guarded("GotFocus", onGotFocus);
        break;
    case QEvent::FocusOut:
        guarded("LostFocus", onLostFocus);
        break;
    case QEvent::ShortcutOverride:
        // Select All is the window's command (it selects the title or composer field that
        // last had the focus), not the editor's own: the shortcut goes on to the window. With
        // no such command the key still reaches the editor.
        if (static_cast<QKeyEvent *>(e)->matches(QKeySequence::SelectAll)) {
            // An accepted override would claim the key for the editor. Ignoring it lets the
            // shortcut lookup go ahead, and returning true keeps QLineEdit from seeing the event
            // and accepting it.
            e->ignore();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (!onKeyDown || (ke->modifiers() & Qt::ControlModifier))
            break;   // shortcuts (copy, paste...) are the menus' business
        // Keys for which keyDownText gives no text go straight to the editor without asking the
        // handler.
        const QString text = keyDownText(ke);
        if (!text.isEmpty() && guarded("KeyDown", onKeyDown, text))
            return true;   // swallowed
        break;
    }
    case QEvent::InputMethod: {
        // Text composed by an input method passes the same key filter, one character at a time.
        auto *ime = static_cast<QInputMethodEvent *>(e);
        // While text is still being composed there is only a preedit string and no commit, and
        // such events pass unchanged.
        const QString commit = ime->commitString();
        if (!onKeyDown || commit.isEmpty())
            break;
        QString kept;
        // Collects what the handler lets through: if it swallows digits, a commit of "a1b" leaves
        // "ab". If nothing was swallowed, the original event goes on.
        for (const QChar c : commit)
            if (!guarded("KeyDown", onKeyDown, QString(c)))
                kept += c;
        if (kept == commit)
            break;
        // The preedit text, its attributes and the replacement range are carried over, so only the
        // committed characters differ from the original event.
        QInputMethodEvent filtered(ime->preeditString(), ime->attributes());
        filtered.setCommitString(kept, ime->replacementStart(), ime->replacementLength());
        // The new event runs through this filter again and asks the handler about the remaining
        // characters. It reaches the editor once none of them is swallowed or the commit is empty;
        // the original is then withheld, or the text would be entered twice.
        QCoreApplication::sendEvent(edit_, &filtered);
        return true;
    }
    default:
        break;
    }
    return ControlWidget::eventFilter(o, e);
}

// ---- TextArea

TextArea::TextArea(QWidget *parent) : TextField(parent)
{
    // A text area shares the one-line editor of TextField and differs only in starting without a
    // border.
    setBorder(false);
}

// ---- Slider

Slider::Slider(QWidget *parent) : ControlWidget(parent)
{
    slider_ = new QSlider(Qt::Horizontal, this);
    fill(this, slider_);
    // Clicking the slider leaves the keyboard focus where it was, for example in a text field.
    slider_->setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt sends move events only while a button is held, and onMouseMove would
    // miss plain hovering.
    slider_->setMouseTracking(true);
    slider_->installEventFilter(this);
    connect(slider_, &QSlider::valueChanged, this,
            [this] { guarded("ValueChanged", onValueChanged); });
}

bool Slider::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("minimum")) {
        setMinimum(value.toInt());
        // Qt clamps a value to the present range, so the design's value is tried again whenever a
        // limit changes. With Qt's default range of 0 to 99, a value of 150 first becomes 99; once
        // the maximum is set to 200, it becomes 150.
        slider_->setValue(wanted_);
    } else if (k == QLatin1String("maximum")) {
        setMaximum(value.toInt());
        slider_->setValue(wanted_);
    } else if (k == QLatin1String("value")) {
        // Remembers the unclamped value, so that minimum, maximum and value may arrive in any
        // order.
        wanted_ = value.toInt();
        slider_->setValue(wanted_);
    } else if (k == QLatin1String("linestep")) {
        // A step of zero or less would make stepping do nothing or run backwards, so the smallest
        // step is 1.
        slider_->setSingleStep(std::max(1, value.toInt()));
    } else if (k == QLatin1String("pagestep")) {
        slider_->setPageStep(std::max(1, value.toInt()));
    } else if (k == QLatin1String("livescroll")) {
        // With tracking off, the value, and with it onValueChanged, changes only when a dragged
        // handle is released.
        slider_->setTracking(value.toBool());
    } else if (k == QLatin1String("tickstyle")) {
        slider_->setTickPosition(value.toInt() == 0 ? QSlider::NoTicks : QSlider::TicksBelow);
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

int Slider::Minimum() const { return slider_->minimum(); }
int Slider::Maximum() const { return slider_->maximum(); }
int Slider::Value() const { return slider_->value(); }
void Slider::setMinimum(int v) { slider_->setMinimum(v); }
void Slider::setMaximum(int v) { slider_->setMaximum(v); }
void Slider::setValue(int v) { slider_->setValue(v); }

// Reports mouse events in this control's coordinates before the slider handles them. Qt sends a
// double-click in place of the second press, so both count as MouseDown. Only a press can be
// withheld; the handlers for moves and releases have no say in what the slider does.
bool Slider::eventFilter(QObject *o, QEvent *e)
{
    if (o == slider_) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            const QPoint at = controlPos(this, slider_, static_cast<QMouseEvent *>(e));
            if (guarded("MouseDown", onMouseDown, at.x(), at.y()))
                return true;   // the handler keeps the press from the slider
        } else if (e->type() == QEvent::MouseMove) {
            const QPoint at = controlPos(this, slider_, static_cast<QMouseEvent *>(e));
            guarded("MouseMove", onMouseMove, at.x(), at.y());
        } else if (e->type() == QEvent::MouseButtonRelease) {
            const QPoint at = controlPos(this, slider_, static_cast<QMouseEvent *>(e));
            guarded("MouseUp", onMouseUp, at.x(), at.y());
        }
    }
    return ControlWidget::eventFilter(o, e);
}

// ---- ScrollBar

ScrollBar::ScrollBar(QWidget *parent) : ControlWidget(parent)
{
    // No layout is used here, because resizeEvent sets the bar's orientation together with its
    // geometry.
    bar_ = new QScrollBar(Qt::Horizontal, this);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->installEventFilter(this);
    connect(bar_, &QScrollBar::valueChanged, this,
            [this] { guarded("ValueChanged", onValueChanged); });
}

bool ScrollBar::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("minimum")) {
        setMinimum(value.toInt());
        // As with Slider, the wanted value is set again after each change of a limit, since the
        // bar clamps to the range it has at that moment.
        bar_->setValue(wanted_);
    } else if (k == QLatin1String("maximum")) {
        setMaximum(value.toInt());
        bar_->setValue(wanted_);
    } else if (k == QLatin1String("value")) {
        wanted_ = value.toInt();
        bar_->setValue(wanted_);
    } else if (k == QLatin1String("linestep")) {
        bar_->setSingleStep(std::max(1, value.toInt()));
    } else if (k == QLatin1String("pagestep")) {
        bar_->setPageStep(std::max(1, value.toInt()));
    } else if (k == QLatin1String("livescroll")) {
        bar_->setTracking(value.toBool());
    } else if (k == QLatin1String("acceptfocus")) {
        // Arrow keys are not used on the score's scroll bar.
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

int ScrollBar::Minimum() const { return bar_->minimum(); }
int ScrollBar::Maximum() const { return bar_->maximum(); }
int ScrollBar::Value() const { return bar_->value(); }
void ScrollBar::setMinimum(int v) { bar_->setMinimum(v); }
void ScrollBar::setMaximum(int v) { bar_->setMaximum(v); }
void ScrollBar::setValue(int v) { bar_->setValue(v); }
int ScrollBar::LineStep() const { return bar_->singleStep(); }
int ScrollBar::PageStep() const { return bar_->pageStep(); }

// A handler that returns true takes the press over, and the bar then neither scrolls nor starts a
// drag. Moves and releases are not reported.
bool ScrollBar::eventFilter(QObject *o, QEvent *e)
{
    if (o == bar_
        && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
        const QPoint at = controlPos(this, bar_, static_cast<QMouseEvent *>(e));
        if (guarded("MouseDown", onMouseDown, at.x(), at.y()))
            return true;
    }
    return ControlWidget::eventFilter(o, e);
}

// The bar is a child of this control, so moving the pointer between the two does not count as
// leaving.
void ScrollBar::enterEvent(QEnterEvent *) { guarded("MouseEnter", onMouseEnter); }
void ScrollBar::leaveEvent(QEvent *) { guarded("MouseExit", onMouseExit); }

// The shape decides the direction: 300 by 16 gives a horizontal bar, 16 by 300 a vertical one, and
// a square counts as horizontal.
void ScrollBar::resizeEvent(QResizeEvent *)
{
    bar_->setOrientation(width() >= height() ? Qt::Horizontal : Qt::Vertical);
    bar_->setGeometry(rect());
}
