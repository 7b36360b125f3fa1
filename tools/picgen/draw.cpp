/*
 * Turns single music glyphs into vector outlines and paints them at a wanted place and size, along
 * with text, plain canvases and per-pixel alpha work. The glyph functions depend on the family
 * name that loadFonts stores, so it has to succeed before they run. Outlines are taken at 200
 * pixels and then scaled by the painter or a transform, so small glyphs come from the same precise
 * shape as large ones. Finished images end in Sink, keyed by name.
 */
#include "draw.h"

#include <QFontDatabase>

namespace draw {

namespace {
// Holds the one family name shared by the loader and the glyph functions; it stays empty until
// loadFonts succeeds.
QString &musicFamilyName()
{
    static QString name;
    return name;
}
}  // namespace

bool loadFonts()
{
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoMusic-Regular.ttf"));
    if (id < 0)
        return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return false;
    // The name comes from the font file itself, so later QFont requests match what was registered.
    musicFamilyName() = families.first();
    return true;
}

QString musicFamily()
{
    return musicFamilyName();
}

QFont textFont(double pixelSize, int weight)
{
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    // QFont takes only pixel sizes above zero, so a size such as 0.3, which rounds to 0, becomes
    // 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QPainterPath glyphPath(char32_t codePoint)
{
    QFont f(musicFamilyName());
    f.setPixelSize(200);
    f.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath path;
    // fromUcs4 is needed because code points such as 0x1D11E lie above 0xFFFF and take two UTF-16
    // units in a QString.
    path.addText(0, 0, f, QString::fromUcs4(&codePoint, 1));
    return path;
}

void fillGlyph(QPainter &p, char32_t codePoint, const QRectF &box, const QBrush &brush,
               bool keepAspect)
{
    const QPainterPath path = glyphPath(codePoint);
    const QRectF ink = path.boundingRect();
    // An empty outline has no width or height to divide by, so nothing is drawn.
    if (ink.isEmpty())
        return;
    double sx = box.width() / ink.width();
    double sy = box.height() / ink.height();
    double dx = box.left();
    double dy = box.top();
    // The smaller factor fits both ways and the slack is halved. Ink of 100 x 200 in a box of 30 x
    // 40 gives 0.3 and 0.2; at 0.2 the ink is 20 wide and moves 5 to the right.
    if (keepAspect) {
        const double s = qMin(sx, sy);
        dx += (box.width() - ink.width() * s) / 2;
        dy += (box.height() - ink.height() * s) / 2;
        sx = sy = s;
    }
    p.save();
    // Points pass through these calls last to first: ink corner to zero, scale, then move to the
    // box.
    p.translate(dx, dy);
    p.scale(sx, sy);
    p.translate(-ink.left(), -ink.top());
    p.fillPath(path, brush);
    p.restore();
}

void fillGlyphBold(QPainter &p, char32_t codePoint, const QRectF &box, const QColor &color,
                   double weight)
{
    const QPainterPath path = glyphPath(codePoint);
    const QRectF ink = path.boundingRect();
    if (ink.isEmpty())
        return;
    // The outline grows by weight / 2 on each side: shrink the box to keep the ink inside it.
    const QRectF inner = box.adjusted(weight / 2, weight / 2, -weight / 2, -weight / 2);
    const double sx = inner.width() / ink.width();
    const double sy = inner.height() / ink.height();
    QTransform t;
    t.translate(inner.left(), inner.top());
    t.scale(sx, sy);
    t.translate(-ink.left(), -ink.top());
    // Mapping the path instead of scaling the painter keeps the pen width in the caller's units.
    const QPainterPath mapped = t.map(path);
    p.save();
    p.fillPath(mapped, color);
    p.strokePath(mapped, QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

void fillGlyphByHeight(QPainter &p, char32_t codePoint, const QPointF &leftCentre,
                       double height, const QBrush &brush)
{
    const QPainterPath path = glyphPath(codePoint);
    const QRectF ink = path.boundingRect();
    if (ink.isEmpty())
        return;
    const double s = height / ink.height();
    p.save();
    p.translate(leftCentre.x(), leftCentre.y() - height / 2);
    p.scale(s, s);
    p.translate(-ink.left(), -ink.top());
    p.fillPath(path, brush);
    p.restore();
}

void glyphAt(QPainter &p, char32_t codePoint, const QPointF &origin, double em,
             const QBrush &brush)
{
    QFont f(musicFamilyName());
    f.setPixelSize(200);
    f.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath path;
    path.addText(0, 0, f, QString::fromUcs4(&codePoint, 1));
    p.save();
    p.translate(origin);
    // The baseline origin is kept, not the ink corner, so em = 24 scales the outline by 0.12
    // around it.
    p.scale(em / 200.0, em / 200.0);
    p.fillPath(path, brush);
    p.restore();
}

QImage hardened(const QImage &img, double gain)
{
    // Straight alpha lets coverage change without touching the colour channels. With gain 1.5,
    // alpha 100 becomes 150 and 200 stops at 255.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int a = qMin(255, int(qAlpha(line[x]) * gain + 0.5));
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), a);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels until it is filled.
    img.fill(Qt::transparent);
    return img;
}

QImage filled(int w, int h, const QColor &c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

void setupPainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

void text(QPainter &p, const QRectF &r, const QString &s, double pixelSize, const QColor &c,
          int flags, int weight)
{
    p.save();
    p.setFont(textFont(pixelSize, weight));
    p.setPen(c);
    p.drawText(r, flags, s);
    p.restore();
}

void Sink::opaque(const QString &name, const QImage &img)
{
    // An alpha channel, if there is one, is kept. A second picture under the same name replaces
    // the first.
    pictures_.insert(name, img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                     : QImage::Format_RGB32));
}

void Sink::transparent(const QString &name, const QImage &img)
{
    // The white test below needs unmultiplied colour: premultiplied, half-covered white would be
    // stored as grey.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                line[x] = 0xFFFFFFFFu;
            else if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                line[x] = (line[x] & 0xFF000000u) | 0x00FEFEFEu;   // ink never reads as white
        }
    }
    pictures_.insert(name, out);
}

}  // namespace draw
