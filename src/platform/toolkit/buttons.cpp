// RadioButton and BevelButton.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace toolkit_detail;

namespace {

// Scales the colour's own alpha instead of setting a fixed one, so translucent colours keep their
// proportion when disabled: 1.0 becomes 0.45 and 0.5 becomes 0.225.
QColor dimmed(const QColor &c, bool enabled)
{
    QColor out = c;
    if (!enabled)
        out.setAlphaF(c.alphaF() * 0.45);
    return out;
}

} // namespace

// ---- RadioButton

RadioButton::RadioButton(QWidget *parent) : ControlWidget(parent), pairing_(this)
{
    // No move step is set, so a held button keeps its pressed look even while the pointer is
    // outside it; releaseStep decides by the release position alone.
    pairing_.press = [this](const PressPairing::Event &e) { return pressStep(e); };
    pairing_.release = [this](const PressPairing::Event &e) { releaseStep(e); };
    setFocusPolicy(Qt::NoFocus);
}

bool RadioButton::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("value")) {
        // The designs select one button per group themselves: no group rule, no Action.
        value_ = value.toBool();
    } else if (!applyCaptionAndStyle(k, value, Caption, {&TextFont, &TextSize, &Bold, &Italic, &Underline})) {
        // The base class's answer is returned as it is, and the repaint below is skipped because
        // no field of this class changed.
        return ControlWidget::setDesignValue(property, value);
    }
    update();
    return true;
}

// Switching off touches this button alone and runs no Action, so a group can be left with nothing
// selected. Switching on clears the rest of the group and runs Action, even if the button was
// already on.
void RadioButton::setValue(bool v)
{
    if (!v) {
        value_ = false;
        update();
        return;
    }
    if (QWidget *container = parentWidget()) {
        // The search stops at direct children, so radio buttons inside a nested container do not
        // belong to this group.
        const auto group = container->findChildren<RadioButton *>(Qt::FindDirectChildrenOnly);
        for (RadioButton *other : group) {
            // One group per container and page: the buttons of another page of the same panel
            // form a group of their own.
            if (other != this && other->value_ && other->TabPanelIndex == TabPanelIndex) {
                // Written straight to the field: the buttons that lose the selection repaint but
                // run no Action of their own.
                other->value_ = false;
                other->update();
            }
        }
    }
    // The new state is complete before Action runs, so the handler sees exactly one button of the
    // group selected. Nothing follows the handler, which may delete this button.
    value_ = true;
    update();
    guarded("Action", onAction);
}

void RadioButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle's diameter is the shorter side less 4, held between 6 and 16: a height of 20 or
    // more gives 16 on a wide button, 14 gives 10, and 8 gives 6.
    const int d = std::clamp(std::min(width(), height()) - 4, 6, 16);
    // The half pixels centre the one-pixel outline on a pixel row: with height 20 and d 16 the
    // circle runs from 2.5 to 17.5.
    const QRectF dot(2.5, (height() - d) / 2.0 + 0.5, d - 1, d - 1);
    const bool on = isEnabled();
    if (value_) {
        QColor fill = pressed_ ? QColor(35, 95, 200) : QColor(52, 120, 246);
        p.setPen(QPen(dimmed(QColor(30, 80, 180), on), 1));
        p.setBrush(dimmed(fill, on));
        p.drawEllipse(dot);
        // This is the white dot's diameter, while drawEllipse takes radii, hence the halving
        // below: d 16 gives a radius of about 2.7.
        const double inner = d / 3.0;
        p.setPen(Qt::NoPen);
        p.setBrush(dimmed(Qt::white, on));
        p.drawEllipse(dot.center(), inner / 2, inner / 2);
    } else {
        QLinearGradient g(dot.topLeft(), dot.bottomLeft());
        g.setColorAt(0, pressed_ ? QColor(200, 200, 200) : QColor(255, 255, 255));
        g.setColorAt(1, pressed_ ? QColor(170, 170, 170) : QColor(225, 225, 225));
        p.setPen(QPen(dimmed(QColor(120, 120, 120), on), 1));
        p.setBrush(g);
        p.drawEllipse(dot);
    }
    if (Caption.isEmpty())
        return;
    // The caption starts a few pixels right of the circle: with d 16 the circle ends at 17.5 and
    // the text box begins at 22.
    const QRect box(d + 6, 0, width() - d - 6, height());
    if (box.width() < 4)
        return;   // a button as narrow as its circle shows no caption
    drawFittedText(p, box, Caption, designFont(TextFont, TextSize, Bold, Italic, Underline),
                   dimmed(QColor(235, 235, 235), on), HAlign::Left);
}

// A press that MouseDown refuses is still the control's: its release goes to MouseUp. One it
// lets through shows the button pressed, and its release over the button selects it.
bool RadioButton::pressStep(const PressPairing::Event &e)
{
    if (e.button != Qt::LeftButton)
        return false;
    // The MouseDown handler may delete the button; the guarded pointer then turns null and no
    // member may be touched.
    QPointer<RadioButton> self(this);
    const bool refused = guarded("MouseDown", onMouseDown, e.pos.x(), e.pos.y());
    if (!self)
        return false;
    // Kept until the release, where it chooses between MouseUp and selecting the button. The press
    // is claimed in both cases so that releaseStep gets to run.
    refused_ = refused;
    if (!refused) {
        pressed_ = true;
        update();
    }
    return true;
}

void RadioButton::releaseStep(const PressPairing::Event &e)
{
    // The flag is cleared before the handler runs, as the button may be gone afterwards. MouseUp
    // also gets releases outside the button, and the selection stays as it was.
    if (refused_) {
        refused_ = false;
        guarded("MouseUp", onMouseUp, e.pos.x(), e.pos.y());
        return;
    }
    pressed_ = false;
    update();
    // Letting go outside the button cancels the press: value_ is unchanged and Action does not
    // run.
    if (rect().contains(e.pos))
        setValue(true);
}

void RadioButton::mousePressEvent(QMouseEvent *e)
{
    // An accepted event does not travel on to the parent widget, even when pressStep turns the
    // press down.
    e->accept();
    pairing_.mousePress(e);
}

void RadioButton::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mouseRelease(e);
}

void RadioButton::enterEvent(QEnterEvent *) { guarded("MouseEnter", onMouseEnter); }
void RadioButton::leaveEvent(QEvent *) { guarded("MouseExit", onMouseExit); }

// ---- BevelButton

namespace {

constexpr int kMenuMarkWidth = 10;
// A separator is stored as an ordinary row, so it takes up an index, and a row added with this
// text through AddRow is a separator too.
const QString kSeparatorRow = QStringLiteral("-");

int bevelWidth(int bevel) { return (bevel == 1 || bevel == 2 || bevel == 6) ? 2 : 1; }
// Style 6 is both rounded and two pixels wide, but paintEvent draws bevel lines on square buttons
// alone; for rounded ones the width just sets the inset of the contents.
bool rounded(int bevel) { return bevel == 3 || bevel == 5 || bevel == 6; }

// How much an icon may grow to fill the face: enough for a glyph drawn at staff size to read
// well on a palette button, little enough to keep its pixels crisp.
constexpr double kIconMaxGrowth = 1.25;

// The picture trimmed to its ink: the smallest rectangle that holds every pixel that is not
// fully clear. A picture with no ink at all is kept whole.
QImage inkOf(const QImage &picture)
{
    if (picture.isNull() || !picture.hasAlphaChannel())
        return picture;
    // The conversion serves the search, giving one QRgb per pixel; the cut at the end is made from
    // the picture as it came.
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    // The bounds start inside out, so the first inked pixel sets all four, and a right edge still
    // at -1 means no ink was found.
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return picture;
    // Both corners belong to the rectangle: left 3 and right 7 give a width of 5.
    return picture.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

// The ink scaled to fit the area, keeping its proportions and growing at most by
// kIconMaxGrowth.
QImage fittedIcon(const QImage &ink, const QSize &area)
{
    if (ink.isNull() || area.width() <= 0 || area.height() <= 0)
        return ink;
    // The tightest limit wins, and shrinking has no limit. Ink of 16 by 16 in an area of 28 by 20
    // gives 1.75, 1.25 and the cap 1.25, so 20 by 20; in 10 by 30 it shrinks to 10 by 10.
    const double scale = std::min({double(area.width()) / ink.width(),
                                   double(area.height()) / ink.height(), kIconMaxGrowth});
    // Rounding could take a thin stroke down to nothing: ink 1 pixel high at scale 0.25 rounds to
    // 0 and is kept at 1.
    const QSize size(std::max(1, int(std::lround(ink.width() * scale))),
                     std::max(1, int(std::lround(ink.height() * scale))));
    if (size == ink.size())
        return ink;
    return ink.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Where the icon goes inside the box, by IconAlign.
QPoint iconPlace(const QRect &box, const QSize &icon, int align)
{
    const int left = box.left();
    // QRect's right() is the last column inside the box, hence the 1: a box from 1 to 20 places an
    // icon 8 wide at 13, covering 13 to 20.
    const int right = box.right() + 1 - icon.width();
    const int top = box.top();
    const int bottom = box.bottom() + 1 - icon.height();
    const int cx = box.left() + (box.width() - icon.width()) / 2;
    const int cy = box.top() + (box.height() - icon.height()) / 2;
    switch (align) {
    case 2: return {left, cy};
    case 3: return {right, cy};
    case 4: return {cx, top};
    case 5: return {cx, bottom};
    case 6: return {left, top};
    case 7: return {left, bottom};
    case 8: return {right, top};
    case 9: return {right, bottom};
    default: return {cx, cy};
    }
}

} // namespace

BevelButton::BevelButton(QWidget *parent) : ControlWidget(parent), pairing_(this)
{
    pairing_.press = [this](const PressPairing::Event &e) { return pressStep(e); };
    // The move step lets the button come up when a held pointer slides off it and go down again
    // when it returns.
    pairing_.move = [this](const PressPairing::Event &e) { moveStep(e); };
    pairing_.release = [this](const PressPairing::Event &e) { releaseStep(e); };
    setFocusPolicy(Qt::NoFocus);
}

bool BevelButton::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    // The branch is empty because the call has already stored the value; what remains is the
    // repaint at the end.
    if (applyTextStyle(k, value, {&TextFont, &TextSize, &Bold, &Italic, &Underline})) {
    } else if (k == QLatin1String("caption")) {
        caption_ = value.toString();
    } else if (k == QLatin1String("captionalign")) {
        CaptionAlign = value.toInt();
    } else if (k == QLatin1String("captionplacement")) {
        CaptionPlacement = value.toInt();
    } else if (k == QLatin1String("captiondelta")) {
        CaptionDelta = value.toInt();
    } else if (k == QLatin1String("iconalign")) {
        IconAlign = value.toInt();
    } else if (k == QLatin1String("icondx")) {
        IconDX = value.toInt();
    } else if (k == QLatin1String("icondy")) {
        IconDY = value.toInt();
    } else if (k == QLatin1String("bevel")) {
        Bevel = value.toInt();
    } else if (k == QLatin1String("hasmenu")) {
        HasMenu = value.toInt();
    } else if (k == QLatin1String("hasbackcolor")) {
        HasBackColor = value.toBool();
    } else if (k == QLatin1String("backcolor")) {
        BackColor = colorOf(value);
    } else if (k == QLatin1String("textcolor")) {
        TextColor = colorOf(value);
    } else if (k == QLatin1String("value")) {
        value_ = value.toBool();
    } else if (k == QLatin1String("menuvalue")) {
        // Taken without a range check, so it may be set before the rows are added; an index with
        // no row simply leaves the menu without a check mark.
        menuValue_ = value.toInt();
    } else if (k == QLatin1String("buttontype")) {
        ButtonType = value.toInt();
    } else if (k == QLatin1String("acceptfocus")) {
        setFocusPolicy(value.toBool() ? Qt::ClickFocus : Qt::NoFocus);
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    update();
    return true;
}

void BevelButton::setCaption(const QString &c)
{
    caption_ = c;
    update();
}

void BevelButton::setIcon(const Picture &p)
{
    icon_ = p;
    // Trimming reads every pixel, so it is done once per icon here, and paintEvent just scales the
    // result.
    iconInk_ = inkOf(p);
    update();
}

// Runs no Action and ignores ButtonType, unlike click().
void BevelButton::setValue(bool v)
{
    value_ = v;
    update();
}

void BevelButton::setMenuValue(int v)
{
    menuValue_ = v;
    update();
}

void BevelButton::AddRow(const QString &text) { rows_.append(text); }
void BevelButton::AddSeparator() { rows_.append(kSeparatorRow); }

void BevelButton::DeleteAllRows()
{
    // menuValue_ stays, so a row added later at that index shows as checked.
    rows_.clear();
}

void BevelButton::popupMenu()
{
    MenuItem root;
    for (int i = 0; i < rows_.size(); ++i) {
        // The row's index travels as the item's tag, which is how the choice is matched to its row
        // after the menu closes.
        auto *item = new MenuItem(rows_.at(i), i);
        item->Checked = i == menuValue_ && rows_.at(i) != kSeparatorRow;
        root.Append(item);
    }
    // The button may be deleted while the menu is open, and a menu closed without a choice gives
    // null; both are checked before the row is taken.
    QPointer<BevelButton> self(this);
    MenuItem *chosen = runMenu(&root, this, mapToGlobal(QPoint(0, height())));
    if (self && chosen)
        chooseMenuRow(chosen->Tag.toInt());
}

void BevelButton::chooseMenuRow(int row)
{
    if (row < 0 || row >= rows_.size() || rows_.at(row) == kSeparatorRow)
        return;   // a separator is no choice
    menuValue_ = row;
    update();
    guarded("Action", onAction);
}

// Type 1 toggles at each click, type 2 switches on and stays on, and other types leave value_
// alone. Action runs for all of them, after the state has settled.
void BevelButton::click()
{
    if (ButtonType == 1)
        value_ = !value_;
    else if (ButtonType == 2)
        value_ = true;
    update();
    guarded("Action", onAction);
}

// A press that MouseDown lets through shows the button down while the pointer stays over it;
// its release over the button clicks it. A pop-up button opens its menu at the press instead.
bool BevelButton::pressStep(const PressPairing::Event &e)
{
    if (e.button != Qt::LeftButton)
        return false;
    QPointer<BevelButton> self(this);
    const bool refused = guarded("MouseDown", onMouseDown, e.pos.x(), e.pos.y());
    // Unlike in RadioButton, a refused press is not claimed, so no drag or release step follows
    // it.
    if (!self || refused)
        return false;
    down_ = true;
    update();
    if (HasMenu != 0) {
        // A pop-up button opens its menu at the press and takes the choice at once.
        popupMenu();
        // The chosen row's Action runs inside popupMenu and may have deleted the button.
        if (self) {
            down_ = false;
            update();
        }
        // The press is finished once the menu has closed; claiming it would let the release click
        // the button and run Action again.
        return false;
    }
    return true;
}

void BevelButton::moveStep(const PressPairing::Event &e)
{
    const bool in = rect().contains(e.pos);
    // Repaints when the pointer crosses the edge, not at each move.
    if (in != down_) {
        down_ = in;
        update();
    }
}

void BevelButton::releaseStep(const PressPairing::Event &e)
{
    // Cleared before click(), so the Action handler finds the button up and may delete it.
    down_ = false;
    update();
    if (rect().contains(e.pos))
        click();
}

void BevelButton::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mousePress(e);
}

void BevelButton::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mouseMove(e);
}

void BevelButton::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mouseRelease(e);
}

void BevelButton::enterEvent(QEnterEvent *) { guarded("MouseEnter", onMouseEnter); }
void BevelButton::leaveEvent(QEvent *) { guarded("MouseExit", onMouseExit); }

void BevelButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool on = isEnabled();
    const bool pressed = value_ || down_;
    const int bw = bevelWidth(Bevel);
    const QRect outer = rect();
    const double radius = rounded(Bevel) ? 4.0 : 0.0;

    // Face.
    QColor face = HasBackColor ? BackColor : QColor(236, 236, 236);
    // A button held down but not on is darkened less than one that is on: the default grey 236
    // drops to about 189 or about 163.
    if (pressed)
        face = face.darker(down_ && !value_ ? 125 : 145);
    QLinearGradient g(0, 0, 0, height());
    // A factor of 100 leaves the colour unchanged, so a pressed face is flat and a raised one
    // shades from light to dark.
    g.setColorAt(0, face.lighter(pressed ? 100 : 106));
    g.setColorAt(1, face.darker(pressed ? 100 : 106));
    p.setRenderHint(QPainter::Antialiasing, radius > 0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(outer).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(shape, g);

    // Bevel: light from the top left, inverted while pressed.
    if (radius == 0) {
        const QColor light = pressed ? QColor(0, 0, 0, 70) : QColor(255, 255, 255, 200);
        const QColor shade = pressed ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 80);
        // Counting starts at 1 because the outermost ring is left for the outline drawn below.
        for (int i = 1; i <= bw; ++i) {
            const QRect r = outer.adjusted(i, i, -i, -i);
            p.setPen(light);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(shade);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
    }
    p.setPen(QPen(dimmed(QColor(60, 60, 60), on), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The contents stay clear of outline and bevel: a button of 40 by 24 with a bevel of 2 leaves
    // 34 by 20.
    QRect inner = outer.adjusted(bw + 1, bw, -(bw + 1), -bw);
    if (HasMenu != 0) {
        // The pop-up mark: a small triangle pointing down at the right edge.
        const int cx = inner.right() - kMenuMarkWidth / 2 + 1;
        const int cy = outer.center().y() + 1;
        QPolygonF mark;
        mark << QPointF(cx - 3, cy - 2) << QPointF(cx + 3, cy - 2) << QPointF(cx, cy + 2);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dimmed(TextColor, on));
        p.drawPolygon(mark);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Takes the mark's columns from the caption: in a button 40 wide with a bevel of 2, the
        // right edge moves from 36 to 26. The icon has its own box and may reach under the mark.
        inner.setRight(inner.right() - kMenuMarkWidth);
    }

    // Icon: its ink fitted into the face, inside the outline (narrow buttons need every
    // column for a glyph with a dot or a flag).
    QRect captionBox = inner;
    if (!iconInk_.isNull()) {
        const QRect face = outer.adjusted(1, 2, -1, -2);
        const QImage icon = fittedIcon(iconInk_, face.size());
        const QPoint at = iconPlace(face, icon.size(), IconAlign) + QPoint(IconDX, IconDY);
        if (!on)
            p.setOpacity(0.45);
        p.drawImage(at, icon);
        // Restored before the caption, whose colour is already dimmed; both together would fade it
        // to about 0.2.
        p.setOpacity(1.0);
        const QRect iconRect(at, icon.size());
        // The caption gets what the icon leaves on one side: 2 is left of it, 3 below, 4 above,
        // and otherwise right. iconRect includes IconDX and IconDY, so shifting the icon moves
        // this edge too.
        switch (CaptionPlacement) {
        case 2: captionBox.setRight(iconRect.left() - 2); break;
        case 3: captionBox.setTop(iconRect.bottom() + 1); break;
        case 4: captionBox.setBottom(iconRect.top() - 1); break;
        default:
            if (!caption_.isEmpty())
                captionBox.setLeft(iconRect.right() + 2);
            break;
        }
    }

    // An icon that fills the face can leave a caption box of zero or negative size.
    if (caption_.isEmpty() || captionBox.width() <= 0 || captionBox.height() <= 0)
        return;
    HAlign align = HAlign::Left;
    // CaptionDelta shifts a centred box whole but moves just the near edge inward otherwise. With
    // a box from 10 to 49 and a delta of 4, centred gives 14 to 53, right-aligned 10 to 45 and
    // left-aligned 14 to 49.
    if (CaptionAlign == 3) {
        align = HAlign::Center;
        captionBox.translate(CaptionDelta, 0);
    } else if (CaptionAlign == 1) {
        align = HAlign::Right;
        captionBox.setRight(captionBox.right() - CaptionDelta);
    } else {
        captionBox.setLeft(captionBox.left() + CaptionDelta);
    }
    p.setRenderHint(QPainter::TextAntialiasing);
    drawFittedText(p, captionBox, caption_, designFont(TextFont, TextSize, Bold, Italic, Underline),
                   dimmed(TextColor, on), align);
}
