// The eleven body styles: whole-window backdrops (1420 x 585). Each is a material (lacquer,
// woods, metal, velvet, marble, mosaic, leather, gold leaf ...) with the same layout of
// recessed glass panels where the controls lie: the score sheet, the score box, the
// instrument and mode column, the entry panel, the transport and the piano's key bed.

#include "families.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtMath>

#include <cmath>
#include <functional>

using namespace draw;

namespace {

// The panel rectangles in backdrop() are absolute pixels for this size. Changing W or H moves the
// border, the corner ornaments and the mask, but leaves the panels where they are.
constexpr int W = 1420;
constexpr int H = 585;

// ---- noise -------------------------------------------------------------------------------

inline quint32 hash2(int x, int y, quint32 seed)
{
    // Works in unsigned arithmetic, so overflow simply wraps and negative coordinates are fine.
    // The same x, y and seed give the same value on each run, which lets the materials be computed
    // pixel by pixel without stored state. The shifts fold high bits into the low ones, because
    // callers mostly take low bits or a remainder.
    quint32 h = quint32(x) * 374761393u + quint32(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

inline float lattice(int x, int y, quint32 seed)
{
    // Keeps the low 16 bits and divides by their largest value, so both 0.0 and 1.0 can occur.
    return (hash2(x, y, seed) & 0xFFFF) / 65535.0f;
}

float valueNoise(float x, float y, quint32 seed)
{
    // Floor, not a plain cast, so that negative input falls into the cell below it: -0.5 gives
    // cell -1 with fx 0.5, where a cast would give cell 0 and fx -0.5.
    const int xi = int(std::floor(x));
    const int yi = int(std::floor(y));
    const float fx = x - xi;
    const float fy = y - yi;
    // Eases the fraction so that its slope is zero at both cell edges; otherwise the lattice would
    // show as creases. For example fx 0.25 becomes 0.0625 * 2.5 = 0.156.
    const float u = fx * fx * (3 - 2 * fx);
    const float v = fy * fy * (3 - 2 * fy);
    const float a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
    const float c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
    // Blends along x on the upper and the lower edge of the cell, then between the two results by
    // v. The result stays within the four corner values, so within 0 to 1.
    return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

// Sums layers of noise, each about twice as fine and half as strong as the one before. Dividing by
// the summed weights brings the result back to 0 to 1: four octaves weigh 0.9375 together. The
// octave count must be at least 1, or the division is zero by zero.
float fbm(float x, float y, quint32 seed, int octaves)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * valueNoise(x, y, seed + quint32(o) * 101u);
        norm += amp;
        // Slightly more than 2, so that the lattice points of successive octaves do not fall on
        // top of each other and reinforce a visible grid.
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

inline QRgb mix(QRgb a, QRgb b, float t)
{
    // The clamp keeps each channel between a and b, whatever sum of effects a material passes in.
    t = qBound(0.0f, t, 1.0f);
    return qRgb(int(qRed(a) + (qRed(b) - qRed(a)) * t), int(qGreen(a) + (qGreen(b) - qGreen(a)) * t),
                int(qBlue(a) + (qBlue(b) - qBlue(a)) * t));
}

inline QRgb scale(QRgb c, float f)
{
    // The bounds matter because qRgb() keeps just the low eight bits of a channel: an unclamped
    // 300 would wrap to 44 and show as a dark speck in a bright area.
    return qRgb(qBound(0, int(qRed(c) * f), 255), qBound(0, int(qGreen(c) * f), 255),
                qBound(0, int(qBlue(c) * f), 255));
}

inline QRgb add(QRgb c, float v)
{
    return qRgb(qBound(0, int(qRed(c) + v), 255), qBound(0, int(qGreen(c) + v), 255),
                qBound(0, int(qBlue(c) + v), 255));
}

using PixelFn = std::function<QRgb(int, int)>;

// Calls fn once for each of the 830,700 pixels, row by row, with nothing but the position. QRgb
// matches the 32-bit pixels of Format_RGB32, so a row can be written directly.
QImage render(const PixelFn &fn)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = fn(x, y);
    }
    return img;
}

// ---- materials ---------------------------------------------------------------------------

QImage lacquer(QRgb base)
{
    return render([base](int x, int y) {
        // Distance from a slanted line, in units of the reflection's width. The broad reflection
        // peaks where x * 0.35 + y is 140: at y 140 on the left edge, and at the top edge for x
        // 400. The second is narrower and about half as strong.
        const float d1 = (x * 0.35f + y - 140.0f) / 110.0f;
        const float d2 = (x * 0.35f + y - 610.0f) / 45.0f;
        const float refl = 34.0f * std::exp(-d1 * d1) + 16.0f * std::exp(-d2 * d2);
        return add(base, refl + (lattice(x, y, 7) - 0.5f) * 3.0f);
    });
}

QImage wood(QRgb dark, QRgb light, quint32 seed)
{
    return render([=](int x, int y) {
        // The noise changes 12.5 times faster down than across, which stretches it into grain
        // running along the width.
        const float v = fbm(x * 0.0032f, y * 0.04f, seed, 4);
        // Each whole step of t is one ring. Height alone adds a ring about every 56 pixels, and
        // the noise bends those rings into a natural figure.
        const float t = v * 9.0f + y * 0.018f;
        float ring = 0.5f + 0.5f * std::sin(t * 6.2831853f);
        ring = std::pow(ring, 2.2f);
        const float fibre = valueNoise(x * 0.25f, y * 1.8f, seed + 9) * 0.18f;
        QRgb c = mix(dark, light, ring * 0.75f + fibre);
        // Up to 12 % brighter around y 60. The exponent has to stay a whole number, since the base
        // is negative above that height and a fractional power would give NaN.
        const float gloss = 1.0f + 0.12f * std::exp(-std::pow((y - 60.0f) / 140.0f, 2.0f));
        return scale(c, gloss);
    });
}

QImage brushed(QRgb base, quint32 seed)
{
    return render([=](int x, int y) {
        // The first layer has cells 250 pixels long and about one high, which makes the long brush
        // strokes; the second adds shorter ones. With weights 0.6 and 0.4 the sum stays within 0
        // to 1.
        const float streak = valueNoise(x * 0.004f, y * 0.9f, seed) * 0.6f +
                             valueNoise(x * 0.03f, y * 1.7f, seed + 3) * 0.4f;
        const float band = 0.22f * std::exp(-std::pow((y - 190.0f) / 170.0f, 2.0f));
        return scale(base, 0.80f + 0.32f * streak + band);
    });
}

QImage velvet(QRgb base, quint32 seed)
{
    return render([=](int x, int y) {
        const float v = fbm(x * 0.008f, y * 0.012f, seed, 3);
        const float fine = (lattice(x, y, seed + 5) - 0.5f) * 0.10f;
        // Offsets run from -0.5 to 0.5 on both axes, so the vignette is 1.0 at the centre and 1 -
        // 0.9 * 0.5 = 0.55 in the corners.
        const float dx = (x - W / 2.0f) / W, dy = (y - H / 2.0f) / H;
        const float vignette = 1.0f - 0.9f * (dx * dx + dy * dy);
        return scale(base, (0.62f + 0.55f * v + fine) * vignette);
    });
}

QImage marble(QRgb base, QRgb vein, quint32 seed)
{
    return render([=](int x, int y) {
        const float v = fbm(x * 0.005f, y * 0.008f, seed, 5);
        // A vein lies where the sine crosses zero. The noise v shifts the phase, which turns
        // straight parallel lines into wandering ones; the fine veins and the base shade use the
        // same v, so they follow the same clouding.
        const float w = std::abs(std::sin((x * 0.004f + y * 0.006f + v * 3.6f) * 3.14159f));
        // The high power keeps veins thin: w 0.1 still gives 0.39, while w 0.5 gives 0.002.
        const float veinAmount = std::pow(1.0f - w, 9.0f);
        const float fine = std::pow(1.0f - std::abs(std::sin((x * 0.011f - y * 0.004f + v * 5.0f) * 3.14159f)), 20.0f);
        QRgb c = scale(base, 0.75f + 0.5f * v);
        c = mix(c, vein, veinAmount * 0.55f + fine * 0.25f);
        return c;
    });
}

QImage mosaic(quint32 seed)
{
    static const QRgb kTiles[] = {qRgb(0x1E, 0x6E, 0x74), qRgb(0xB0, 0x78, 0x2A), qRgb(0x8E, 0x36, 0x3E),
                                  qRgb(0x2A, 0x46, 0x8C), qRgb(0x3C, 0x7E, 0x4A)};
    constexpr int tile = 13;
    return render([=](int x, int y) {
        const int row = y / tile;
        // Odd rows are offset by 6 pixels, half a tile in whole numbers, as in brickwork. The
        // column and the joint test must both use xs, or joints and colours would part.
        const int xs = x + (row % 2) * (tile / 2);
        const int col = xs / tile;
        if (y % tile == 0 || xs % tile == 0)
            return qRgb(0x0B, 0x0A, 0x09);
        // Hashed by tile and not by pixel, so a tile keeps one colour and one shade. The remainder
        // by 5 must match the number of colours in kTiles; bits 8 to 15 pick a shade from 0.30 to
        // 0.46.
        const quint32 h = hash2(col, row, seed);
        QRgb c = kTiles[h % 5];
        const float shade = 0.30f + 0.16f * ((h >> 8) & 0xFF) / 255.0f;
        const float fine = (lattice(x, y, seed + 1) - 0.5f) * 0.05f;
        // A glaze highlight on the upper left of each tile.
        const float gx = float(xs % tile) / tile, gy = float(y % tile) / tile;
        const float glaze = 0.10f * std::max(0.0f, 1.0f - (gx + gy));
        return scale(c, shade + fine + glaze);
    });
}

QImage artDeco()
{
    QImage img = render([](int x, int y) {
        // The rays start from a point 260 pixels below the lower edge, at (710, 845), so they fan
        // upwards.
        const float dx = x - W / 2.0f, dy = y - (H + 260.0f);
        const float a = std::atan2(dy, dx);
        // 70 rays to the full circle, one every 5.1 degrees. The power of 60 narrows each to a
        // thin line, and the fade below is strongest 700 pixels from the centre, which is y 145
        // straight above it.
        const float ray = std::pow(0.5f + 0.5f * std::cos(a * 70.0f), 60.0f);
        const float fade = std::exp(-std::pow((std::sqrt(dx * dx + dy * dy) - 700.0f) / 420.0f, 2.0f));
        const QRgb base = add(qRgb(0x0C, 0x0B, 0x09), (lattice(x, y, 3) - 0.5f) * 3.0f);
        return mix(base, qRgb(0xC8, 0x9C, 0x46), ray * fade * 0.35f);
    });
    QPainter p(&img);
    setupPainter(p);
    p.setPen(QPen(QColor(0xC8, 0x9C, 0x46, 150), 1.0));
    for (int i = 0; i < 3; ++i) {
        p.drawLine(QPointF(0, 3.5 + i * 3), QPointF(W, 3.5 + i * 3));
        p.drawLine(QPointF(0, H - 3.5 - i * 3), QPointF(W, H - 3.5 - i * 3));
    }
    return img;
}

QImage leather(QRgb base, quint32 seed)
{
    return render([=](int x, int y) {
        const float n = valueNoise(x * 0.22f, y * 0.22f, seed);
        // Creases follow the contour where the noise passes 0.5, which forms a net of cells. They
        // end where n is 0.11 away from it: n 0.55 gives 0.55, n 0.65 gives 0.
        const float crease = std::max(0.0f, 1.0f - std::abs(n - 0.5f) * 9.0f);
        const float broad = fbm(x * 0.006f, y * 0.006f, seed + 4, 3);
        return scale(base, 0.78f + 0.35f * broad + 0.12f * n - 0.22f * crease);
    });
}

QImage facets(quint32 seed)
{
    QImage img = render([=](int x, int y) {
        return add(qRgb(0x1B, 0x1B, 0x1F), (lattice(x, y, seed) - 0.5f) * 4.0f);
    });
    QPainter p(&img);
    setupPainter(p);
    p.setPen(Qt::NoPen);
    // Overlapping tent-like facets in amber, the colour of the hall's roof.
    for (int i = 0; i < 46; ++i) {
        // One hash supplies position, size, angles and opacity, from different and partly
        // overlapping bits, so the pattern is fixed by the seed.
        const quint32 h = hash2(i, 17, seed);
        // Subtracting a double matters: h is unsigned, so a whole-number 40 would wrap for small
        // remainders. Centres run from -40 to 1459 across, so facets can hang over the edges.
        const double cx = (h % 1500) - 40.0;
        const double cy = ((h >> 11) % 660) - 40.0;
        const double r = 90 + (h >> 21) % 160;
        QPolygonF tri;
        for (int k = 0; k < 3; ++k) {
            // Each corner adds its own turn of 0 to 359 degrees to its third of the circle, so the
            // triangles come out irregular, some of them narrow.
            const double a = qDegreesToRadians(double((h >> (k * 7)) % 360) + k * 120.0);
            tri << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        // Alpha is 10 to 31 of 255, so a single facet is barely seen and the amber builds up where
        // several overlap.
        p.setBrush(QColor(0xE0, 0xA0, 0x30, 10 + int((h >> 4) % 22)));
        p.drawPolygon(tri);
    }
    return img;
}

QImage goldLeaf(quint32 seed)
{
    constexpr int leaf = 36;
    return render([=](int x, int y) {
        const int col = x / leaf, row = y / leaf;
        const quint32 h = hash2(col, row, seed);
        // Brightness per leaf, from 0.88 to 1.08. The first pixel row and column of a leaf are
        // then darkened as its seam, and the two noise layers run on across the seams.
        float f = 0.88f + 0.2f * ((h & 0xFF) / 255.0f);
        if (x % leaf == 0 || y % leaf == 0)
            f *= 0.82f;
        const float crackle = valueNoise(x * 0.18f, y * 0.18f, seed + 2);
        f *= 0.92f + 0.12f * crackle;
        const float broad = fbm(x * 0.004f, y * 0.004f, seed + 6, 3);
        return scale(qRgb(0x5A, 0x40, 0x14), f * (0.75f + 0.5f * broad));
    });
}

// ---- the styles --------------------------------------------------------------------------

struct Style {
    // A function and not a finished picture, so the costly rendering happens inside backdrop(),
    // where the styles can run in parallel.
    std::function<QImage()> material;
    QColor trim;          // frames and engraving
    QColor panel;         // tint of the glass panels
    QColor felt;          // the strip above the keys
    int ornament;         // 0 none, 1 corner filigree, 2 deco steps
};

// The position in this list becomes the number in the picture's name, so a new style belongs at
// the end; inserting one would renumber those after it.
QList<Style> styles()
{
    const QColor gold(0xD8, 0xB0, 0x5C), silver(0xC4, 0xCA, 0xD2), copper(0xD0, 0x84, 0x52),
        brass(0xC8, 0xA4, 0x5A), amber(0xF0, 0xA8, 0x38);
    const QColor red(0x8E, 0x12, 0x1C);
    return {
        {[] { return lacquer(qRgb(0x09, 0x09, 0x0B)); }, silver, QColor(0, 0, 0), red, 0},
        {[] { return wood(qRgb(0x2E, 0x1A, 0x0C), qRgb(0x6E, 0x46, 0x24), 11); }, gold,
         QColor(0x12, 0x08, 0x02), red, 1},
        {[] { return brushed(qRgb(0x5C, 0x62, 0x6A), 21); }, silver, QColor(0x06, 0x0C, 0x16),
         QColor(0x1E, 0x3A, 0x8E), 0},
        {[] { return mosaic(31); }, copper, QColor(0x04, 0x10, 0x10), QColor(0x0E, 0x60, 0x5A), 0},
        {[] { return velvet(qRgb(0x7A, 0x0E, 0x18), 41); }, gold, QColor(0x16, 0x02, 0x04), red, 1},
        {[] { return artDeco(); }, gold, QColor(0x06, 0x05, 0x02), QColor(0x1A, 0x1A, 0x1A), 2},
        {[] { return leather(qRgb(0x1A, 0x28, 0x4A), 61); }, brass, QColor(0x02, 0x06, 0x14), red, 0},
        {[] { return marble(qRgb(0x10, 0x32, 0x26), qRgb(0x9C, 0xC8, 0xB0), 71); }, silver,
         QColor(0x02, 0x0E, 0x08), QColor(0x0E, 0x4A, 0x30), 0},
        {[] { return facets(81); }, amber, QColor(0x0C, 0x08, 0x02), QColor(0xB0, 0x70, 0x10), 2},
        {[] { return wood(qRgb(0x30, 0x0C, 0x08), qRgb(0x74, 0x26, 0x18), 91); }, gold,
         QColor(0x10, 0x02, 0x02), red, 1},
        {[] { return goldLeaf(101); }, QColor(0xF2, 0xD2, 0x7A), QColor(0x10, 0x0A, 0x02), red, 1},
    };
}

// ---- the layout --------------------------------------------------------------------------

void softShadow(QPainter &p, const QRectF &r, double radius, int strength)
{
    // Six translucent rectangles, largest first, add up to a soft edge. Each is spread by i and
    // moved 1 right and 2 down; strength 120 gives alpha 17 for the outermost and 60 for the
    // innermost. They also darken the area of r itself. The painter is left without a pen and with
    // a black brush, so callers set theirs afterwards.
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, strength / (i + 1)));
        p.drawRoundedRect(r.adjusted(-i + 1, -i + 2, i + 1, i + 2), radius + i, radius + i);
    }
}

// A recessed glass panel: dark tinted glass over the material, a fine trim line, a lit lower
// edge and a shadowed upper edge.
void glassPanel(QPainter &p, const QRectF &r, const Style &s, int alpha = 165, double radius = 7)
{
    softShadow(p, r, radius, 120);
    QColor tint = s.panel;
    tint.setAlpha(alpha);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, tint.darker(130));
    g.setColorAt(1, tint);
    p.setBrush(g);
    QColor edge = s.trim;
    edge.setAlpha(150);
    p.setPen(QPen(edge, 1.0));
    p.drawRoundedRect(r, radius, radius);
    // Inner shading: dark along the top, a faint light line along the bottom.
    p.setPen(QPen(QColor(0, 0, 0, 120), 1.0));
    // Starts and ends one radius in from the sides, so the line does not stick out of the rounded
    // corners.
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
    p.drawLine(QPointF(r.left() + radius, r.bottom() - 1.5), QPointF(r.right() - radius, r.bottom() - 1.5));
}

// The score sheet: paper on a raised board.
void paperPanel(QPainter &p, const QRectF &r, const Style &s)
{
    // The rule under the title band has a fixed y of 51.5, which is 26 below the top used in
    // backdrop(). Moving the sheet up or down means moving the rule as well.
    softShadow(p, r, 3, 200);
    p.setPen(QPen(s.trim.darker(140), 1.0));
    p.setBrush(QColor(0xFA, 0xF7, 0xEF));
    p.drawRoundedRect(r, 3, 3);
    // The title band: a faint rule below the fields.
    p.fillRect(QRectF(r.left() + 6, 51.5, r.width() - 12, 0.8), QColor(0xD6, 0xCF, 0xBC));
}

void plate(QPainter &p, const QRectF &r, const Style &s)
{
    softShadow(p, r, 3, 90);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, QColor(0xFB, 0xF6, 0xE6));
    g.setColorAt(1, QColor(0xE8, 0xDE, 0xC4));
    p.setBrush(g);
    p.setPen(QPen(s.trim.darker(120), 1.0));
    p.drawRoundedRect(r, 3, 3);
}

void well(QPainter &p, const QPointF &c, double r, const Style &s)
{
    // The gradient's centre sits 2 pixels above the well's, so the upper rim stays darker than the
    // lower one and the well looks sunken.
    QRadialGradient g(c + QPointF(0, -2), r + 2);
    g.setColorAt(0.7, QColor(0, 0, 0, 170));
    g.setColorAt(1.0, QColor(0, 0, 0, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r + 1.5, r + 1.5);
    QColor edge = s.trim;
    edge.setAlpha(110);
    p.setPen(QPen(edge, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r + 1.5, r + 1.5);
}

void engravedLine(QPainter &p, double x0, double x1, double y, const Style &s)
{
    QColor t = s.trim;
    t.setAlpha(90);
    // A dark line with a trim-coloured one directly beneath it reads as a groove lit from above.
    p.fillRect(QRectF(x0, y, x1 - x0, 1), QColor(0, 0, 0, 150));
    p.fillRect(QRectF(x0, y + 1, x1 - x0, 1), t);
}

void filigreeCorner(QPainter &p, const QPointF &c, double sx, double sy, const QColor &trim)
{
    p.save();
    p.translate(c);
    // The curls are drawn once, for the upper left corner, growing right and down. A factor of -1
    // mirrors them for the other corners, and save and restore keep the flip from reaching later
    // drawing.
    p.scale(sx, sy);
    QColor t = trim;
    t.setAlpha(200);
    p.setPen(QPen(t, 1.1));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(0, 22);
    path.cubicTo(0, 8, 8, 0, 22, 0);
    path.moveTo(4, 16);
    path.cubicTo(6, 8, 10, 5, 16, 4);
    path.addEllipse(QPointF(9, 9), 2.2, 2.2);
    path.moveTo(22, 0);
    path.cubicTo(30, 0, 32, 6, 27, 8);
    path.moveTo(0, 22);
    path.cubicTo(0, 30, 6, 32, 8, 27);
    p.drawPath(path);
    p.restore();
}

void decoSteps(QPainter &p, const QRectF &r, const QColor &trim)
{
    QColor t = trim;
    t.setAlpha(170);
    p.setPen(QPen(t, 1.0));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double d = 3 + i * 3;
        QPainterPath path;
        path.moveTo(r.left() + 30 + d * 2, r.top() - d);
        path.lineTo(r.right() - 30 - d * 2, r.top() - d);
        p.drawPath(path);
    }
}

void brand(QPainter &p, const QRectF &r, const Style &s)
{
    glassPanel(p, r, s, 150, 7);
    QColor t = s.trim;
    // An emblem: a small staff with a treble clef.
    const double ex = r.left() + 12;
    const double ey = r.top() + 20;
    QColor line = t;
    line.setAlpha(170);
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRectF(ex, ey + i * 5, 28, 0.9), line);
    glyphAt(p, GClef, QPointF(ex + 2, ey + 20.5), 20.0, t);
    QPainterPath word;
    QFont f = textFont(100, QFont::Bold);
    f.setLetterSpacing(QFont::PercentageSpacing, 118);
    word.addText(0, 0, f, QStringLiteral("VELKORA"));
    // The word is measured as an outline and fitted to 112 x 15 pixels, so the font's own
    // proportions do not affect the plate. The transforms below apply in reverse: ink to the
    // origin, then scaling, then placing.
    const QRectF ink = word.boundingRect();
    p.save();
    p.translate(r.left() + 48, r.top() + 21);
    p.scale(112.0 / ink.width(), 15.0 / ink.height());
    p.translate(-ink.left(), -ink.top());
    // The shift of 6 is in the word's own units and shrinks with it, to 90 / ink.height() pixels
    // on the plate.
    p.fillPath(word.translated(0, 6), QColor(0, 0, 0, 140));
    QLinearGradient metal(0, ink.top(), 0, ink.bottom());
    metal.setColorAt(0, t.lighter(135));
    metal.setColorAt(1, t.darker(130));
    p.fillPath(word, metal);
    p.restore();
    text(p, QRectF(r.left() + 48, r.top() + 40, 114, 14), QStringLiteral("PIANO  &  SCORE"), 9,
         QColor(t.red(), t.green(), t.blue(), 170), Qt::AlignLeft | Qt::AlignVCenter);
}

QImage backdrop(const Style &s)
{
    // The materials come as RGB32, which has no alpha channel. The conversion is what lets the
    // mask at the end cut the corners away.
    QImage img = s.material().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    setupPainter(p);

    // Body: a soft top light and a darker lower edge, a bevel, a trim line.
    QLinearGradient light(0, 0, 0, H);
    light.setColorAt(0, QColor(255, 255, 255, 22));
    light.setColorAt(0.3, QColor(255, 255, 255, 0));
    light.setColorAt(0.85, QColor(0, 0, 0, 0));
    light.setColorAt(1, QColor(0, 0, 0, 90));
    p.fillRect(0, 0, W, H, light);
    QColor trim = s.trim;
    trim.setAlpha(150);
    p.setPen(QPen(trim, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 3.5, W - 7, H - 7), 11, 11);

    // The window buttons sit in a small recess; the title on a dark glass strip.
    glassPanel(p, QRectF(14, 6, 68, 28), s, 170, 12);
    glassPanel(p, QRectF(430, 1.5, 210, 23), s, 170, 9);

    // Score sheet: title band, staff head, staff, repeat mark and scroll bar.
    paperPanel(p, QRectF(39.5, 25.5, 962, 237), s);
    // Score box: header plate with the caption, the ten box buttons and the list.
    glassPanel(p, QRectF(1027.5, 30.5, 197, 339), s);
    plate(p, QRectF(1034.5, 32.5, 183, 20), s);
    // Brand plate and the right-hand column (status, instruments, composition, modes).
    brand(p, QRectF(1232.5, 30.5, 175, 64), s);
    glassPanel(p, QRectF(1232.5, 96.5, 175, 481), s);
    engravedLine(p, 1242, 1398, 160, s);
    engravedLine(p, 1242, 1398, 286, s);
    engravedLine(p, 1242, 1398, 413, s);
    well(p, QPointF(1370, 525), 25, s);
    // Entry panel and the page switch beside it. Its captions lie on the glass; the one black
    // caption of the chord page brings its own plate, so none shows empty on the note page.
    glassPanel(p, QRectF(37.5, 268.5, 712, 100), s);
    // Transport: sliders, speaker and the round buttons in their wells.
    glassPanel(p, QRectF(754.5, 268.5, 247, 100), s);
    for (double cx : {859.0, 896.0, 934.0})
        well(p, QPointF(cx, 342), 18, s);
    well(p, QPointF(806.5, 342.5), 13, s);

    // The key bed: a frame around the keys, felt above them, a rail below.
    const QRectF bed(27.5, 369.5, 1205, 209);
    // Drawn after the panels so that its shadow falls on them: it reaches 4 pixels above the bed's
    // top of 369.5, over the lower edges at 368.5.
    softShadow(p, bed, 6, 200);
    QLinearGradient bedFill(0, bed.top(), 0, bed.bottom());
    bedFill.setColorAt(0, QColor(0x06, 0x06, 0x07));
    bedFill.setColorAt(1, QColor(0x14, 0x14, 0x16));
    p.setBrush(bedFill);
    p.setPen(QPen(trim, 1.0));
    p.drawRoundedRect(bed, 6, 6);
    p.fillRect(QRectF(35, 371.5, 1190, 3.5), s.felt);
    p.fillRect(QRectF(35, 371.5, 1190, 1), s.felt.lighter(140));
    QLinearGradient rail(0, 566, 0, 577);
    rail.setColorAt(0, QColor(0x2A, 0x2A, 0x2E));
    rail.setColorAt(1, QColor(0x0A, 0x0A, 0x0C));
    p.fillRect(QRectF(32, 566, 1196, 10), rail);
    p.fillRect(QRectF(32, 566, 1196, 1), QColor(trim.red(), trim.green(), trim.blue(), 90));

    if (s.ornament == 1) {
        filigreeCorner(p, QPointF(8, 8), 1, 1, s.trim);
        filigreeCorner(p, QPointF(W - 8, 8), -1, 1, s.trim);
        filigreeCorner(p, QPointF(8, H - 8), 1, -1, s.trim);
        filigreeCorner(p, QPointF(W - 8, H - 8), -1, -1, s.trim);
    } else if (s.ornament == 2) {
        decoSteps(p, QRectF(430, 1.5, 210, 23), s.trim);
    }

    // Rounded window corners: outside them the window shows nothing.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, W, H), 13, 13);
    // The mask is a whole picture because DestinationIn changes just the pixels that are drawn on.
    // Filling the rounded shape directly would leave the corners outside it untouched.
    QImage mask = blank(W, H);
    {
        // The inner block ends this painter before the mask is read. Its colour is irrelevant, as
        // only alpha counts.
        QPainter m(&mask);
        setupPainter(m);
        m.fillPath(shape, Qt::black);
    }
    // Has to be the last drawing step: the composition mode stays set, so anything drawn later
    // would cut the picture instead of adding to it.
    p.drawImage(0, 0, mask);
    return img;
}

}  // namespace

namespace family {

void backdrops(Sink &sink)
{
    const QList<Style> all = styles();
    QList<int> indexes;
    for (int i = 0; i < all.size(); ++i)
        indexes << i;
    // Blocks until the workers finish, so capturing the list by reference is sound, and returns
    // results in input order, so images[i] belongs to style i. backdrop() runs on several threads
    // at once and must not change shared state; the sink is used afterwards, on the calling
    // thread.
    const QList<QImage> images = QtConcurrent::blockingMapped<QList<QImage>>(
        indexes, [&all](int i) { return backdrop(all[i]); });
    for (int i = 0; i < images.size(); ++i)
        sink.opaque(QStringLiteral("PianoBack%1").arg(i), images[i]);
}

}  // namespace family
