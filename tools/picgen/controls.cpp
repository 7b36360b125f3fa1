// Pictures of the window's picture buttons and displays: the transport, the MIDI export, the
// desktop-picture slideshow switch, the window buttons, the two displays, the speaker, the
// body-style button and the score list's background.

#include "families.h"

#include <QtMath>

using namespace draw;

namespace {

// ---- round transport buttons, 36 x 36 -----------------------------------------------------

enum class Symbol { Play, Stop, Repeat, Midi };

void glowFill(QPainter &p, const QPainterPath &shape, const QColor &c, bool glow)
{
    if (glow) {
        // Strokes of width 6, 4 and 2 lie over each other, so the glow is strongest at the outline
        // and fades out 3 pixels away. The fill drawn last covers the half that falls inside the
        // shape.
        for (int r = 3; r >= 1; --r) {
            QColor g = c;
            g.setAlpha(40);
            p.setPen(QPen(g, r * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(shape);
}

QPainterPath arrowLoop(double cx, double cy, double r)
{
    QPainterPath path;
    // Two arcs, each ending in an arrowhead, going round clockwise.
    for (int half = 0; half < 2; ++half) {
        // The arcs run from 20 to 150 and from 200 to 330 degrees. The gaps of 50 degrees between
        // them leave room for the arrowheads.
        const double start = half * 180.0 + 20.0;
        const double span = 130.0;
        QPainterPath arc;
        // Without this move, arcTo() would first draw a straight line from the path's origin to
        // the start of the arc.
        arc.arcMoveTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), start);
        arc.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), start, span);
        // Turns the open arc into a band 2.2 wide. glowFill() fills what it is given, and a bare
        // arc would be filled as a segment of the disc.
        QPainterPathStroker st;
        st.setWidth(2.2);
        st.setCapStyle(Qt::FlatCap);
        path.addPath(st.createStroke(arc));
        const double a = qDegreesToRadians(start + span);
        // The end of the arc, with the sine subtracted because y grows downwards while Qt's angles
        // grow counter-clockwise. The head's point lies 3.6 beyond it, and its base is 6 wide
        // across the band.
        const QPointF tip(cx + r * std::cos(a), cy - r * std::sin(a));
        const QPointF along(-std::sin(a), -std::cos(a));   // direction of travel
        const QPointF out(std::cos(a), -std::sin(a));
        QPolygonF head;
        head << tip + along * 3.6 << tip + out * 3.0 << tip - out * 3.0;
        path.addPolygon(head);
        path.closeSubpath();
    }
    // Merges bands and heads into outlines without crossing edges, which suits glowFill(), since
    // it strokes the outline as well as filling it.
    return path.simplified();
}

// Builds the button from back to front: metal ring, dark glass, symbol, gloss. The active state
// changes colours and adds the glow, and for the MIDI button it also moves the symbol, so that one
// looks pushed in.
QImage transportButton(Symbol symbol, bool active)
{
    QImage img = blank(36, 36);
    QPainter p(&img);
    setupPainter(p);
    const QPointF c(18, 18);
    // Metal ring.
    QConicalGradient ring(c, 135);
    ring.setColorAt(0.0, QColor(0xF0, 0xF2, 0xF5));
    ring.setColorAt(0.25, QColor(0x8A, 0x8F, 0x98));
    ring.setColorAt(0.5, QColor(0xD8, 0xDC, 0xE2));
    ring.setColorAt(0.75, QColor(0x60, 0x65, 0x6E));
    ring.setColorAt(1.0, QColor(0xF0, 0xF2, 0xF5));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12), 1.0));
    p.setBrush(ring);
    p.drawEllipse(c, 17.2, 17.2);
    // Glass.
    const QColor tint = symbol == Symbol::Play ? QColor(0x30, 0xE0, 0x70)
                      : symbol == Symbol::Stop ? QColor(0xFF, 0x40, 0x40)
                      : symbol == Symbol::Repeat ? QColor(0xFF, 0xA8, 0x30)
                                                 : QColor(0x40, 0xC8, 0xFF);
    QRadialGradient glass(QPointF(18, 15), 16);
    // The active glass takes the tint at a third of its brightness, which keeps the centre dark
    // enough for the symbol in the lightened tint to stand out.
    glass.setColorAt(0, active ? tint.darker(300) : QColor(0x34, 0x38, 0x42));
    glass.setColorAt(1, QColor(0x08, 0x09, 0x0C));
    p.setPen(QPen(QColor(0, 0, 0, 160), 1.0));
    p.setBrush(glass);
    // The radius of 14 leaves 3.2 pixels of the 17.2 metal ring visible around the glass.
    p.drawEllipse(c, 14.0, 14.0);
    // Non-zero just for the active MIDI symbol. Each part of that symbol has to add it, the word
    // included, or the drawing would come apart when pressed.
    const double press = active && symbol == Symbol::Midi ? 0.8 : 0.0;
    const QColor ink = active ? tint.lighter(120) : QColor(0xDA, 0xDF, 0xE8);

    QPainterPath shape;
    switch (symbol) {
    case Symbol::Play: {
        QPolygonF tri;
        // The triangle sits right of the middle on purpose: its centre of gravity is at x (14 + 14
        // + 26.5) / 3 = 18.2, so it looks centred in the glass.
        tri << QPointF(14.0, 10.5) << QPointF(14.0, 25.5) << QPointF(26.5, 18.0);
        shape.addPolygon(tri);
        shape.closeSubpath();
        break;
    }
    case Symbol::Stop:
        shape.addRoundedRect(QRectF(12, 12, 12, 12), 1.5, 1.5);
        break;
    case Symbol::Repeat: {
        // The band's inner edge is at 8 - 1.1 = 6.9 from the centre. The farthest corner of the
        // three lines is about 4.8 away, so they stay clear of the loop.
        shape = arrowLoop(18, 18, 8.0);
        // Three short lines: a list of scores inside the loop.
        for (int i = 0; i < 3; ++i)
            shape.addRect(QRectF(14.5, 14.9 + i * 2.6, 7, 1.2));
        break;
    }
    case Symbol::Midi: {
        // A MIDI socket: a ring with a key notch and five pins, and the word below.
        QPainterPath socket;
        socket.addEllipse(QPointF(18, 15.5 + press), 7.0, 7.0);
        QPainterPath inner;
        inner.addEllipse(QPointF(18, 15.5 + press), 5.6, 5.6);
        // Subtracting the smaller disc leaves a ring 1.4 thick, which can be filled in one go
        // together with the pins and the word.
        shape = socket.subtracted(inner);
        shape.addRect(QRectF(16.8, 8.5 + press, 2.4, 2.0));
        for (int i = 0; i < 5; ++i) {
            // Angles from 180 to 360 degrees in steps of 45 put the pins on the lower half of the
            // socket: the middle one, at 270, lies at (18, 18.9) when not pressed.
            const double a = qDegreesToRadians(180.0 + i * 45.0);
            shape.addEllipse(QPointF(18 + 3.4 * std::cos(a), 15.5 + press - 3.4 * std::sin(a)), 0.9, 0.9);
        }
        QPainterPath word;
        word.addText(0, 0, textFont(100, QFont::Black), QStringLiteral("MIDI"));
        const QRectF ink = word.boundingRect();
        QTransform t;
        // Read from the last call to the first: the ink moves to the origin, is scaled to 12 x 4.2
        // pixels, and is then placed under the socket. The size is therefore independent of the
        // font.
        t.translate(12.0, 24.0 + press);
        t.scale(12.0 / ink.width(), 4.2 / ink.height());
        t.translate(-ink.left(), -ink.top());
        shape.addPath(t.map(word));
        break;
    }
    }
    glowFill(p, shape, ink, active);
    // Gloss on the upper half of the glass.
    QLinearGradient gloss(0, 4, 0, 18);
    // Painted over the symbol, so it lightens that too. The pressed MIDI button gets less than
    // half the gloss, as if turned away from the light.
    gloss.setColorAt(0, QColor(255, 255, 255, active && symbol == Symbol::Midi ? 25 : 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(8, 5, 20, 12));
    return img;
}

// ---- the desktop-picture slideshow switch, 27 x 27 ---------------------------------------

QImage screenSaver(bool on)
{
    // Both states share the same geometry and differ in colours and the small green lamp, so
    // swapping the pictures makes nothing jump.
    QImage img = blank(27, 27);
    QPainter p(&img);
    setupPainter(p);
    QLinearGradient bez(0, 0, 0, 27);
    bez.setColorAt(0, QColor(0xD8, 0xDC, 0xE2));
    bez.setColorAt(1, QColor(0x5A, 0x5F, 0x68));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12), 1.0));
    p.setBrush(bez);
    p.drawRoundedRect(QRectF(0.5, 0.5, 26, 26), 5, 5);
    p.setBrush(QColor(0x14, 0x16, 0x1B));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2.5, 2.5, 22, 22), 3.5, 3.5);
    // A monitor with a landscape on its screen.
    const QRectF screen(6, 6.5, 15, 10);
    p.setBrush(QColor(0x9A, 0x9E, 0xA6));
    p.drawRoundedRect(screen.adjusted(-1.2, -1.2, 1.2, 1.2), 1.5, 1.5);
    QLinearGradient sky(0, screen.top(), 0, screen.bottom());
    sky.setColorAt(0, on ? QColor(0x4F, 0xB8, 0xFF) : QColor(0x3A, 0x3E, 0x46));
    sky.setColorAt(1, on ? QColor(0xB8, 0xE4, 0xFF) : QColor(0x2A, 0x2D, 0x33));
    p.setBrush(sky);
    p.drawRect(screen);
    QPolygonF hills;
    // The first and last points are the lower corners of the screen, at y 6.5 + 10 = 16.5. Moving
    // or resizing the screen means moving the hills, the sun and the stand too, as they are
    // absolute.
    hills << QPointF(6, 16.5) << QPointF(10, 11.5) << QPointF(13, 14.5) << QPointF(16, 10.5)
          << QPointF(21, 16.5);
    p.setBrush(on ? QColor(0x2E, 0x9E, 0x4A) : QColor(0x4A, 0x4E, 0x56));
    p.drawPolygon(hills);
    p.setBrush(on ? QColor(0xFF, 0xD8, 0x40) : QColor(0x5A, 0x5E, 0x66));
    p.drawEllipse(QPointF(17.8, 9.3), 1.4, 1.4);
    p.setBrush(QColor(0x9A, 0x9E, 0xA6));
    p.drawRect(QRectF(12.2, 17.7, 2.6, 2.2));
    p.drawRoundedRect(QRectF(9.5, 19.8, 8, 1.6), 0.8, 0.8);
    if (on) {
        p.setBrush(QColor(0x40, 0xFF, 0x80));
        p.drawEllipse(QPointF(21.5, 21.5), 1.3, 1.3);
    }
    return img;
}

// ---- window buttons, 18 x 24 ------------------------------------------------------------

QImage windowButton(const QColor &fill, const QColor &rim, const QColor &mark, int kind, bool hover)
{
    // The dot is 12.4 across in the middle of a taller picture. The mark is drawn only for hover:
    // kind 0 is a cross, 1 a bar, and any other value two triangles.
    QImage img = blank(18, 24);
    QPainter p(&img);
    setupPainter(p);
    const QPointF c(9, 12);
    QRadialGradient g(QPointF(9, 10), 7.5);
    g.setColorAt(0, fill.lighter(115));
    g.setColorAt(1, fill);
    p.setPen(QPen(rim, 0.9));
    p.setBrush(g);
    p.drawEllipse(c, 6.2, 6.2);
    if (hover) {
        p.setPen(QPen(mark, 1.3, Qt::SolidLine, Qt::RoundCap));
        if (kind == 0) {
            p.drawLine(QPointF(6.6, 9.6), QPointF(11.4, 14.4));
            p.drawLine(QPointF(11.4, 9.6), QPointF(6.6, 14.4));
        } else if (kind == 1) {
            p.drawLine(QPointF(5.8, 12), QPointF(12.2, 12));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(mark);
            QPolygonF a, b;
            // The second triangle is the first turned by half a circle around the centre (9, 12):
            // (6, 8.9) becomes (12, 15.1). A change to one needs the matching change in the other,
            // or the diagonal gap between them turns uneven.
            a << QPointF(6.0, 8.9) << QPointF(10.6, 8.9) << QPointF(6.0, 13.5);
            b << QPointF(12.0, 15.1) << QPointF(7.4, 15.1) << QPointF(12.0, 10.5);
            p.drawPolygon(a);
            p.drawPolygon(b);
        }
    }
    return img;
}

// ---- displays ----------------------------------------------------------------------------

QImage display(int w, int h)
{
    // The frame and the glass are derived from w and h, so one function serves both display sizes;
    // frame thickness and corner radii stay fixed.
    QImage img = blank(w, h);
    QPainter p(&img);
    setupPainter(p);
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient bez(0, 0, 0, h);
    bez.setColorAt(0, QColor(0x6A, 0x70, 0x7A));
    bez.setColorAt(0.5, QColor(0xC8, 0xCD, 0xD4));
    bez.setColorAt(1, QColor(0x4A, 0x4F, 0x58));
    p.setPen(QPen(QColor(0x08, 0x08, 0x0A), 1.0));
    p.setBrush(bez);
    p.drawRoundedRect(r, 4, 4);
    // The glass lies 2 pixels inside the frame. For the 140 x 30 display it runs from y 2.5 to
    // 27.5, which gives 12 scan lines starting at 3.5.
    const QRectF glassR = r.adjusted(2, 2, -2, -2);
    QLinearGradient glass(0, glassR.top(), 0, glassR.bottom());
    glass.setColorAt(0, QColor(0x0C, 0x1E, 0x24));
    glass.setColorAt(1, QColor(0x03, 0x0B, 0x0E));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRoundedRect(glassR, 2.5, 2.5);
    // Faint scan lines and a soft reflection.
    p.setClipRect(glassR);
    for (double y = glassR.top() + 1; y < glassR.bottom(); y += 2)
        p.fillRect(QRectF(glassR.left(), y, glassR.width(), 0.6), QColor(0x40, 0xE0, 0xFF, 10));
    // The reflection ends at half the glass height and has faded to nothing there, so its lower
    // edge does not show.
    QLinearGradient refl(0, glassR.top(), 0, glassR.top() + glassR.height() * 0.5);
    refl.setColorAt(0, QColor(255, 255, 255, 30));
    refl.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(glassR.left(), glassR.top(), glassR.width(), glassR.height() * 0.5), refl);
    return img;
}

// ---- speaker, 24 x 24 --------------------------------------------------------------------

QImage speaker(int waves)
{
    QImage img = blank(24, 24);
    QPainter p(&img);
    setupPainter(p);
    const QColor ink(0xEC, 0xE2, 0xC4);
    QPainterPath body;
    body.moveTo(2.5, 9);
    body.lineTo(6.5, 9);
    body.lineTo(11.5, 4.5);
    body.lineTo(11.5, 19.5);
    body.lineTo(6.5, 15);
    body.lineTo(2.5, 15);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(body);
    // All three arcs are drawn whatever the value of waves; those from that index on are faint.
    // With 0 the speaker looks silent, with 3 each arc is at full strength, and the picture keeps
    // its shape.
    for (int i = 0; i < 3; ++i) {
        QColor c = ink;
        if (i >= waves)
            c.setAlpha(45);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The radii are 3.5, 6.8 and 10.1. With half the pen width the largest reaches x 22.4 of
        // 24, so a fourth arc at this spacing would not fit.
        const double r = 3.5 + 3.3 * i;
        // Qt counts arc angles in sixteenths of a degree, hence the factor of 16. Starting at -50
        // and spanning 100 opens the arc evenly to the right.
        p.drawArc(QRectF(11.5 - r, 12 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
    return img;
}

// ---- the body-style button, 50 x 50 (white shown as transparent) ---------------------------

QImage pianoIcon(int state)   // 0 normal, 1 pressed, 2 pointer over it
{
    QImage img = blank(50, 50);
    QPainter p(&img);
    setupPainter(p);
    // Each part of the piano adds this to its y, so a pressed icon moves down by one pixel as a
    // whole.
    const double shift = state == 1 ? 1.0 : 0.0;
    if (state == 2) {
        // Drawn first, so the piano covers its middle. The glow is strongest up to 0.55 * 24 =
        // 13.2 pixels from the centre and fades to nothing at the edge.
        QRadialGradient halo(QPointF(25, 25), 24);
        halo.setColorAt(0.55, QColor(0x60, 0xE0, 0xFF, 110));
        halo.setColorAt(1.0, QColor(0x60, 0xE0, 0xFF, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(25, 25), 24, 24);
    }
    // A grand piano seen from above: the curved case, the lid's inner rim, the keyboard.
    QPainterPath casePath;
    casePath.moveTo(11, 40 + shift);
    casePath.lineTo(11, 12 + shift);
    casePath.cubicTo(11, 6 + shift, 19, 4 + shift, 22, 8 + shift);
    casePath.cubicTo(25, 12 + shift, 27, 20 + shift, 33, 24 + shift);
    casePath.cubicTo(38, 27 + shift, 39, 32 + shift, 39, 40 + shift);
    casePath.closeSubpath();
    QLinearGradient gold(0, 4, 0, 44);
    // A factor of 100 keeps the brightness, so the same three calls serve the unpressed states;
    // 125 darkens the gold to four fifths.
    const int dim = state == 1 ? 125 : 100;
    gold.setColorAt(0, QColor(0xF4, 0xD6, 0x86).darker(dim));
    gold.setColorAt(0.5, QColor(0xD2, 0xA4, 0x48).darker(dim));
    gold.setColorAt(1, QColor(0x8C, 0x62, 0x1E).darker(dim));
    p.setPen(QPen(QColor(0x3A, 0x28, 0x08), 1.2));
    p.setBrush(gold);
    p.drawPath(casePath);
    QPainterPath inner;
    inner.moveTo(14, 36 + shift);
    inner.lineTo(14, 13 + shift);
    inner.cubicTo(14, 9 + shift, 18, 8 + shift, 20, 11 + shift);
    inner.cubicTo(23, 15 + shift, 25, 22 + shift, 31, 26.5 + shift);
    inner.cubicTo(35, 29 + shift, 36, 32 + shift, 36, 36 + shift);
    inner.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x26, 0x18, 0x08).lighter(state == 2 ? 130 : 100));
    p.drawPath(inner);
    // Strings.
    p.setPen(QPen(QColor(0xE8, 0xC8, 0x78, 150), 0.6));
    // The strings stand 4 apart at the keyboard and 2.2 at the far end, and each starts 2.5 lower
    // than the one before, following the curve of the case: the last runs from (32, 35) to (24.8,
    // 24).
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(16 + i * 4, 35 + shift), QPointF(16 + i * 2.2, 14 + shift + i * 2.5));
    // Keyboard.
    p.setPen(QPen(QColor(0x3A, 0x28, 0x08), 1.0));
    p.setBrush(QColor(0xFE, 0xFC, 0xF4));
    // As wide as the base of the case, from x 11 to 39. The black keys must fit inside it: the
    // seventh ends at 13.2 + 6 * 3.7 + 1.8 = 37.2.
    p.drawRect(QRectF(11, 40 + shift, 28, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x18, 0x18, 0x18));
    for (int i = 0; i < 7; ++i)
        p.drawRect(QRectF(13.2 + i * 3.7, 40 + shift, 1.8, 3.4));
    return img;
}

// ---- the score list's background, 180 wide ------------------------------------------------

QImage listBack()
{
    // Four identical tiles, 728 pixels high in total. The staff and the clef's box stay inside
    // their tile, and the band fills its full height, so no seam shows between tiles.
    const int w = 180;
    const int tile = 182;
    QImage img = blank(w, tile * 4);
    QPainter p(&img);
    setupPainter(p);
    for (int t = 0; t < 4; ++t) {
        const double y0 = t * tile;
        // The number column, a pale gold band.
        QLinearGradient band(0, 0, 27, 0);
        band.setColorAt(0, QColor(0xF4, 0xEA, 0xCF));
        band.setColorAt(1, QColor(0xFA, 0xF4, 0xE4));
        p.fillRect(QRectF(0, y0, 27, tile), band);
        // A faint staff and a large treble clef as a watermark.
        for (int i = 0; i < 5; ++i)
            p.fillRect(QRectF(32, y0 + 70 + i * 14, w - 36, 1.2), QColor(0xEE, 0xEA, 0xF4));
        fillGlyph(p, GClef, QRectF(112, y0 + 36, 48, 130), QColor(0xEF, 0xEA, 0xF6), true);
    }
    return img;
}

}  // namespace

namespace family {

// The pictures come in sets for one control: the plain or first name is the resting state, the
// next one the active or hovered state. Members of a set share their size, so one can replace
// another in place.
void controls(Sink &sink)
{
    sink.opaque(QStringLiteral("PlayButton"), transportButton(Symbol::Play, false));
    sink.opaque(QStringLiteral("PlayButtonB"), transportButton(Symbol::Play, true));
    sink.opaque(QStringLiteral("StopButton"), transportButton(Symbol::Stop, false));
    sink.opaque(QStringLiteral("StopButtonB"), transportButton(Symbol::Stop, true));
    sink.opaque(QStringLiteral("RepeatButton"), transportButton(Symbol::Repeat, false));
    sink.opaque(QStringLiteral("RepeatButtonB"), transportButton(Symbol::Repeat, true));
    sink.opaque(QStringLiteral("MakeMidi0"), transportButton(Symbol::Midi, false));
    sink.opaque(QStringLiteral("MakeMidi1"), transportButton(Symbol::Midi, true));
    sink.opaque(QStringLiteral("ScreenSaver0"), screenSaver(false));
    sink.opaque(QStringLiteral("ScreenSaver1"), screenSaver(true));

    const QColor red(0xFF, 0x5F, 0x57), redRim(0xE0, 0x44, 0x3E), redMark(0x4D, 0x00, 0x00);
    const QColor yellow(0xFE, 0xBC, 0x2E), yellowRim(0xDE, 0xA1, 0x23), yellowMark(0x98, 0x57, 0x00);
    const QColor green(0x28, 0xC8, 0x40), greenRim(0x1A, 0xAB, 0x29), greenMark(0x00, 0x65, 0x00);
    sink.opaque(QStringLiteral("rButton"), windowButton(red, redRim, redMark, 0, false));
    sink.opaque(QStringLiteral("rButtonX"), windowButton(red, redRim, redMark, 0, true));
    sink.opaque(QStringLiteral("yButton"), windowButton(yellow, yellowRim, yellowMark, 1, false));
    sink.opaque(QStringLiteral("yButtonD"), windowButton(yellow, yellowRim, yellowMark, 1, true));
    sink.opaque(QStringLiteral("gButton"), windowButton(green, greenRim, greenMark, 2, false));
    sink.opaque(QStringLiteral("gButtonE"), windowButton(green, greenRim, greenMark, 2, true));

    sink.opaque(QStringLiteral("Display"), display(140, 30));
    sink.opaque(QStringLiteral("Display2"), display(240, 20));
    // The number in the name is the argument itself: the count of bright arcs here, the state for
    // the piano icon below.
    for (int i = 0; i < 4; ++i)
        sink.opaque(QStringLiteral("Speaker%1").arg(i), speaker(i));
    for (int i = 0; i < 3; ++i)
        sink.transparent(QStringLiteral("PianoIcon%1").arg(i), pianoIcon(i));
    sink.transparent(QStringLiteral("ListBack"), listBack());
}

}  // namespace family
