// The plain controls: Label, GroupBox, PagePanel and Rectangle.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace toolkit_detail;

namespace {

// A disabled control's text is drawn half as strong.
QColor shownColor(const QColor &c, bool enabled)
{
    // Scaling the alpha rather than setting it keeps colours that are already translucent in
    // proportion: the group box frame's alpha of 90 drops to about 45, an opaque caption to about
    // half.
    QColor out = c;
    if (!enabled)
        out.setAlphaF(c.alphaF() * 0.5);
    return out;
}

// A brass plate: a vertical gradient light enough for a black caption, a dark rim and a
// fine highlight inside it.
void drawNameplate(QPainter &p, const QRect &box)
{
    // The gradient brush, the pens and the antialiasing hint must not leak out, because
    // Label::paintEvent goes on drawing its text with the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel pen on pixel centres; on whole coordinates the
    // antialiased rim would smear over two rows.
    const QRectF r = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, QColor(0xE6, 0xCC, 0x8A));
    g.setColorAt(0.5, QColor(0xC9, 0xA6, 0x5C));
    g.setColorAt(1, QColor(0xA8, 0x84, 0x3E));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x5A, 0x42, 0x14), 1.0));
    p.drawRoundedRect(r, 3, 3);
    p.setPen(QPen(QColor(255, 240, 200, 120), 1.0));
    // The highlight is an outline only; with the gradient brush still set, the inner shape would
    // be filled a second time.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
    p.restore();
}

} // namespace

// ---- Label

Label::Label(QWidget *parent) : ControlWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// A true result means the property was recognised, even where nothing changes; names not listed
// here are left to ControlWidget, whose answer is passed on.
bool Label::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (applyTextStyle(k, value, {&TextFont, &TextSize, &Bold, &Italic, &Underline})) {
        update();
    } else if (k == QLatin1String("text")) {
        setText(value.toString());
    } else if (k == QLatin1String("textalign")) {
        TextAlign = value.toInt();
        update();
    } else if (k == QLatin1String("textcolor")) {
        setTextColor(colorOf(value));
    } else if (k == QLatin1String("multiline")) {
        MultiLine = value.toBool();
        update();
    } else if (k == QLatin1String("selectable") || k == QLatin1String("transparent")) {
        // Labels draw their text only; what lies behind them shows through.
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

void Label::setText(const QString &t)
{
    // Setting the same text again costs no repaint, so callers may refresh a label as often as
    // they like.
    if (t == text_)
        return;
    text_ = t;
    update();
}

void Label::setTextColor(const QColor &c)
{
    textColor_ = c;
    update();
}

// The box the text is fitted into. A nameplate takes two more pixels off the left and right,
// beyond TextMargins, to keep the caption clear of its rim.
QRect Label::textBox() const
{
    QRect box = rect().marginsRemoved(TextMargins);
    if (Nameplate)
        box.adjust(2, 0, -2, 0);
    return box;
}

void Label::paintEvent(QPaintEvent *)
{
    // An empty label paints nothing at all, not even its nameplate, and shownPixels_ keeps the
    // size from the last text drawn.
    if (text_.isEmpty())
        return;
    QPainter p(this);
    if (Nameplate)
        drawNameplate(p, rect());
    p.setRenderHint(QPainter::TextAntialiasing);
    // 1 centres and 2 or more aligns right; 0 and negative values fall through to the left.
    const HAlign align = TextAlign == 1 ? HAlign::Center
                            : TextAlign >= 2 ? HAlign::Right
                                             : HAlign::Left;
    // The result is the pixel size after any shrinking, which can be smaller than TextSize.
    shownPixels_ = drawFittedText(p, textBox(), text_, designFont(TextFont, TextSize, Bold, Italic, Underline),
                                  shownColor(textColor_, isEnabled()), align, MultiLine);
}

// ---- GroupBox

GroupBox::GroupBox(QWidget *parent) : ControlWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

bool GroupBox::setDesignValue(const QString &property, const QVariant &value)
{
    if (!applyCaptionAndStyle(key(property), value, Caption,
                              {&TextFont, &TextSize, &Bold, &Italic, &Underline}))
        return ControlWidget::setDesignValue(property, value);
    update();
    return true;
}

bool GroupBox::event(QEvent *e)
{
    // A frame lies under the controls of its container, so that it never hides or blocks
    // the buttons and labels it surrounds, whatever the creation order.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        lower();
    // Lowering comes in addition to the normal handling: without this call the frame would no
    // longer get its paint, show and resize events.
    return ControlWidget::event(e);
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QFont font = designFont(TextFont, TextSize, Bold, Italic, Underline);
    // With a caption the top edge moves down to half the font size, 6 for a 12-pixel font, so the
    // line runs at about the caption's mid-height. The bottom edge stays where it is.
    if (!Caption.isEmpty())
        frame.setTop(font.pixelSize() / 2.0);
    QPainterPath path;
    path.addRoundedRect(frame, 4, 4);
    p.fillPath(path, QColor(255, 255, 255, 22));
    p.setPen(QPen(shownColor(QColor(255, 255, 255, 90), isEnabled()), 1));
    p.drawPath(path);
    if (!Caption.isEmpty()) {
        // Eight pixels stay free on either side. The height is two more than the font size, so
        // only a caption that is too wide makes the text shrink; in a group box 16 pixels wide or
        // less no caption is drawn.
        const QRect box(8, 0, width() - 16, font.pixelSize() + 2);
        drawFittedText(p, box, Caption, font, shownColor(QColor(230, 230, 230), isEnabled()),
                       HAlign::Left);
    }
}

// ---- PagePanel

PagePanel::PagePanel(QWidget *parent) : ControlWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

bool PagePanel::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("panelcount")) {
        // At least one page always exists, which keeps PanelCount - 1 a valid page below. If page
        // 3 is shown and the count drops to 2, page 1 becomes the current one.
        PanelCount = std::max(1, value.toInt());
        if (value_ >= PanelCount)
            setValue(PanelCount - 1);
    } else if (k == QLatin1String("value")) {
        setValue(value.toInt());
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

// A page outside 0 to PanelCount - 1 is ignored, not clamped, so the panel count has to be set
// before a page that lies beyond the present count.
void PagePanel::setValue(int page)
{
    if (page < 0 || page >= PanelCount)
        return;
    value_ = page;
    // The new page is stored before the children are told to update. Only direct children are
    // asked; controls nested deeper sit inside one of those. The current page is not skipped, so
    // setting it again refreshes the children.
    const auto children = findChildren<ControlWidget *>(Qt::FindDirectChildrenOnly);
    for (ControlWidget *c : children)
        c->updateShown();
}

// ---- Rectangle

Rectangle::Rectangle(QWidget *parent) : ControlWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

bool Rectangle::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("fillcolor")) {
        FillColor = colorOf(value);
    } else if (k == QLatin1String("borderwidth")) {
        BorderWidth = std::max(0, value.toInt());
    } else if (k == QLatin1String("topleftcolor")) {
        TopLeftColor = colorOf(value);
    } else if (k == QLatin1String("bottomrightcolor")) {
        BottomRightColor = colorOf(value);
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    update();
    return true;
}

void Rectangle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width(), h = height();
    // The border is held to half of each side so that opposite strips cannot overlap: a 10 by 6
    // rectangle with BorderWidth 5 gets min(5, 5, 3) = 3.
    const int b = std::min({BorderWidth, w / 2, h / 2});
    p.fillRect(rect(), FillColor);
    if (b <= 0)
        return;
    // The order decides the shared corners: the bottom and right strips are painted last, so the
    // bottom-left and top-right squares end up in BottomRightColor.
    p.fillRect(0, 0, w, b, TopLeftColor);              // top
    p.fillRect(0, 0, b, h, TopLeftColor);              // left
    p.fillRect(0, h - b, w, b, BottomRightColor);      // bottom
    p.fillRect(w - b, 0, b, h, BottomRightColor);      // right
}
