// The application icon of the desktop (share/icons/hicolor/<N>x<N>/apps/velkora.png): the
// window in small, a black lacquer body with a silver trim, the score sheet with a treble clef
// and two beamed notes, and the piano's ivory keys below the red felt strip, one key lit blue
// as the piano lights it. Each size is drawn for itself on the pixel grid: the keys' edges and
// the staff lines fall on whole pixels, and the smaller sizes leave out what would only blur
// (the clef below 64 pixels; below 48 the notes are set pixel by pixel on one line, on none at
// 16).

#include "families.h"

#include <QtMath>

#include <array>
#include <cmath>

using namespace draw;

namespace {

const QColor kLacquerTop(0x2A, 0x2A, 0x30);
const QColor kLacquerBottom(0x08, 0x08, 0x0A);
const QColor kSilver(0xC4, 0xCA, 0xD2);
const QColor kPaper(0xFA, 0xF7, 0xEF);
const QColor kPaperShade(0xE9, 0xE3, 0xD2);
const QColor kInk(0x1C, 0x1C, 0x22);
const QColor kFelt(0x8E, 0x12, 0x1C);
// The piano's own key colours (piano.cpp), at rest and lit.
const QColor kIvoryTop(0xF8, 0xF6, 0xEE), kIvoryBottom(0xE6, 0xE1, 0xD4);
const QColor kLitTop(0xA6, 0xDA, 0xFF), kLitBottom(0x6C, 0xB8, 0xF2);
const QColor kEbony(0x2C, 0x2C, 0x32), kEbonyBase(0x12, 0x12, 0x15);

// How much each size shows.
struct Plan {
    int inset;        // transparent margin around the body
    int margin;       // body edge to the sheet and the keys
    int whiteKeys;    // white keys, from C
    int keyGap;       // dark gap between two white keys
    bool clef;
    bool fullStaff;   // five lines, the notes drawn as curves; otherwise pixel notes
};

Plan planFor(int s)
{
    if (s >= 64)
        return {qRound(s * 0.035), qRound(s * 0.07), 7, qMax(1, qRound(s / 128.0)), true, true};
    if (s >= 48)
        return {qRound(s * 0.035), qRound(s * 0.07), 7, 1, false, true};
    if (s >= 32)
        return {1, 2, 5, 1, false, false};
    if (s >= 22)
        return {0, 2, 4, 1, false, false};
    return {0, 1, 3, 1, false, false};
}

// The rounded body: lacquer with a light from the top and a trim line.
void body(QPainter &p, const QRectF &r, double radius, int s)
{
    QLinearGradient lacquer(0, r.top(), 0, r.bottom());
    lacquer.setColorAt(0, kLacquerTop);
    lacquer.setColorAt(0.45, QColor(0x14, 0x14, 0x18));
    lacquer.setColorAt(1, kLacquerBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(lacquer);
    p.drawRoundedRect(r, radius, radius);
    if (s >= 32) {
        QColor trim = kSilver;
        trim.setAlpha(s >= 64 ? 150 : 110);
        const double w = qMax(1.0, s / 128.0);
        const double in = s >= 64 ? s * 0.018 : 0.5;
        p.setPen(QPen(trim, w));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(in + w / 2, in + w / 2, -in - w / 2, -in - w / 2),
                          radius - in, radius - in);
    }
}

// A note head of w x h pixels, tilted as an engraved one is: the top row starts a pixel in,
// the bottom row ends a pixel short.
void pixelHead(QPainter &p, int x, int y, int w, int h)
{
    for (int row = 0; row < h; ++row) {
        const int from = row == 0 && h > 1 ? x + 1 : x;
        const int to = row == h - 1 && h > 1 ? x + w - 1 : x + w;
        p.fillRect(QRect(from, y + row, to - from, 1), kInk);
    }
}

// Two beamed eighths drawn pixel by pixel, for the sizes where a curve would only blur: the
// first head's lowest row on `base`, the second `step` rows higher, stems of one pixel from the
// heads' right ends, a level beam of `beam` rows a pixel under the sheet's top.
void pixelNotes(QPainter &p, const QRect &r, int base, int headW, int headH, int beam, int x1, int x2,
                int step)
{
    const int y1 = base - headH + 1;
    const int y2 = y1 - step;
    const int top = r.top() + 1;
    pixelHead(p, x1, y1, headW, headH);
    pixelHead(p, x2, y2, headW, headH);
    p.fillRect(QRect(x1 + headW - 1, top, 1, y1 + 1 - top), kInk);
    p.fillRect(QRect(x2 + headW - 1, top, 1, y2 + 1 - top), kInk);
    p.fillRect(QRect(x1 + headW - 1, top, x2 - x1 + 1, beam), kInk);
}

// The score sheet with its staff, clef and notes.
void sheet(QPainter &p, const QRect &r, const Plan &plan, int s)
{
    const double radius = s >= 48 ? s * 0.03 : (s >= 32 ? 1.0 : 0.0);
    QLinearGradient paper(0, r.top(), 0, r.bottom() + 1);
    paper.setColorAt(0, kPaper);
    paper.setColorAt(1, kPaperShade);
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(r), radius, radius);

    if (!plan.fullStaff) {
        // 16: the notes alone; from 22: on a line through the first head.
        if (s >= 22) {
            const int headW = s >= 32 ? 5 : 4;
            const int base = r.bottom() - 1;
            const int lineRow = base - 1;
            QColor lineInk = kInk;
            lineInk.setAlpha(150);
            p.fillRect(QRect(r.left() + 1, lineRow, r.width() - 2, 1), lineInk);
            const int x1 = r.left() + r.width() / 5;
            pixelNotes(p, r, base, headW, 3, 2, x1, x1 + (r.width() * 2) / 5 + (s >= 32 ? 2 : 1),
                       s >= 32 ? 3 : 2);
        } else {
            pixelNotes(p, r, r.bottom(), 3, 2, 2, r.left() + 2, r.left() + 7, 1);
        }
        return;
    }

    // The staff: lines on whole pixels, the space between them a whole number of pixels, the
    // clef reaching 1.4 spaces above the top line and 1.7 below the bottom one.
    const int line = qMax(1, qRound(s / 160.0));
    const int pad = qMax(1, s / 40);
    const double reach = plan.clef ? 7.1 : 5.0;
    const int space = qMax(3, int(std::floor((r.height() - 2.0 * pad) / reach)));
    const int staff = 4 * space;
    const int bottom = plan.clef ? r.top() + pad + qRound(1.4 * space) + staff
                                 : r.top() + (r.height() + staff) / 2;   // the bottom line's row
    const int left = r.left() + (s >= 48 ? qRound(s * 0.03) : 2);
    const int right = r.right() + 1 - (s >= 48 ? qRound(s * 0.03) : 2);
    QColor lineInk = kInk;
    lineInk.setAlpha(s >= 48 ? 200 : 150);
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRect(left, bottom - i * space, right - left, line), lineInk);

    // The clef, its curl around the second line.
    double x = left + space * 0.3;
    if (plan.clef) {
        glyphAt(p, GClef, QPointF(x, bottom + line / 2.0), 4.0 * space, kInk);
        x += space * 3.2;
    }

    // Two beamed eighths, the second higher: heads on the second line and in the third space.
    const double headW = space * 1.36;
    const double headH = space * 1.04;
    const double y1 = bottom - space + line / 2.0;
    const double y2 = bottom - 2.5 * space + line / 2.0;
    const double span = right - x;
    const double stem = qMax(1.0, std::round(space * 0.14));
    const double beam = std::round(space * 0.55);
    // The stems on whole pixels, from the heads' right ends; the beam rising with the notes
    // where there are pixels enough for a slope, level below that.
    const double sx1 = std::round(x + span * 0.2 + headW / 2 - stem);
    const double sx2 = std::round(x + span * 0.72 + headW / 2 - stem);
    const double x1 = sx1 + stem - headW / 2;
    const double x2 = sx2 + stem - headW / 2;
    const double stemTop1 = std::round(y1 - 3.4 * space);
    const double stemTop2 = stemTop1 - (s >= 64 ? std::round((y1 - y2) * 0.4) : 0);
    auto head = [&](double cx, double cy) {
        p.save();
        p.translate(cx, cy);
        p.rotate(-22);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QRectF(-headW / 2, -headH / 2, headW, headH));
        p.restore();
    };
    head(x1, y1);
    head(x2, y2);
    p.fillRect(QRectF(sx1, stemTop1, stem, y1 - stemTop1), kInk);
    p.fillRect(QRectF(sx2, stemTop2, stem, y2 - stemTop2), kInk);
    QPainterPath b;
    b.moveTo(sx1, stemTop1);
    b.lineTo(sx2 + stem, stemTop2);
    b.lineTo(sx2 + stem, stemTop2 + beam);
    b.lineTo(sx1, stemTop1 + beam);
    b.closeSubpath();
    p.fillPath(b, kInk);
}

// The keys from C: white keys on whole pixels with dark gaps, black keys over the gaps of
// C-D, D-E, F-G, G-A and A-B; the third white key (E) lit.
void keys(QPainter &p, const QRect &r, const Plan &plan, int s)
{
    const int n = plan.whiteKeys;
    const int gap = plan.keyGap;
    const double pitch = (r.width() + gap) / double(n);
    auto edge = [&](int i) { return r.left() + qRound(i * pitch); };
    constexpr int kLit = 2;
    for (int i = 0; i < n; ++i) {
        const int x0 = edge(i);
        const int x1 = edge(i + 1) - gap;
        const bool lit = i == kLit;
        QLinearGradient g(0, r.top(), 0, r.bottom() + 1);
        g.setColorAt(0, (lit ? kLitTop : kIvoryTop).darker(s >= 48 ? 135 : 110));
        g.setColorAt(0.08, lit ? kLitTop : kIvoryTop);
        g.setColorAt(1, lit ? kLitBottom : kIvoryBottom);
        const QRectF key(x0, r.top(), x1 - x0, r.height());
        const double round = s >= 48 ? s * 0.012 : 0;
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        if (round > 0) {
            // Square at the top, rounded at the front.
            QPainterPath path;
            path.addRoundedRect(key, round, round);
            path.addRect(key.adjusted(0, 0, 0, -key.height() / 2));
            path.setFillRule(Qt::WindingFill);
            p.drawPath(path.simplified());
        } else {
            p.drawRect(key);
        }
        if (s >= 48) {
            // The front lip: a light edge, and a shade below it.
            const double lip = std::round(qMax(2.0, s * 0.03));
            const double lipTop = std::round(key.bottom() - lip - round);
            QColor shade = (lit ? kLitBottom : kIvoryBottom).darker(115);
            shade.setAlpha(150);
            p.fillRect(QRectF(key.left(), lipTop, key.width(), 1.0), QColor(255, 255, 255, 150));
            p.fillRect(QRectF(key.left(), lipTop + 1, key.width(), lip - 1), shade);
        }
    }
    // Black keys: which gaps have one, by the white key left of it (C D E F G A B).
    static constexpr std::array<bool, 7> kBlackAfter = {true, true, false, true, true, true, false};
    // Odd at the small sizes, so that a black key stands centred over a gap of one pixel.
    const int blackW = qMax(2, int(std::lround(pitch * 0.6)) | (s < 32 ? 1 : 0));
    const int blackH = qRound(r.height() * (s >= 32 ? 0.6 : 0.58));
    for (int i = 0; i + 1 < n; ++i) {
        if (!kBlackAfter[i % 7])
            continue;
        const double centre = edge(i + 1) - gap / 2.0;
        const QRectF key(std::round(centre - blackW / 2.0), r.top(), blackW, blackH);
        p.setPen(Qt::NoPen);
        p.setBrush(kEbonyBase);
        const double round = s >= 48 ? s * 0.01 : 0;
        if (round > 0)
            p.drawRoundedRect(key.adjusted(0, -round, 0, 0), round, round);
        else
            p.drawRect(key);
        if (s >= 32) {
            // The top face, lighter towards the middle.
            QLinearGradient face(key.left(), 0, key.right(), 0);
            face.setColorAt(0, kEbony.darker(120));
            face.setColorAt(0.5, kEbony.lighter(150));
            face.setColorAt(1, kEbony.darker(120));
            const double side = qMax(1.0, key.width() * 0.16);
            p.setBrush(face);
            p.drawRoundedRect(QRectF(key.left() + side, key.top(), key.width() - 2 * side,
                                     key.height() - qMax(2.0, key.height() * 0.16)),
                              round * 0.6, round * 0.6);
        }
    }
}

}  // namespace

namespace icon {

QImage application(int s)
{
    const Plan plan = planFor(s);
    QImage img = blank(s, s);
    QPainter p(&img);
    setupPainter(p);
    const QRect bodyRect(plan.inset, plan.inset, s - 2 * plan.inset, s - 2 * plan.inset);
    const double radius = bodyRect.width() * (s >= 32 ? 0.17 : 0.14);
    body(p, QRectF(bodyRect), radius, s);

    // The sheet takes the upper half, the keys the lower, the felt strip between them.
    const QRect inner = bodyRect.adjusted(plan.margin, plan.margin, -plan.margin, -plan.margin);
    const int split = bodyRect.top() + qRound(bodyRect.height() * (s >= 48 ? 0.53 : 0.47));
    const int felt = s >= 32 ? qMax(1, qRound(s / 64.0)) : 0;
    const int gap = qMax(1, qRound(s / 48.0));
    const QRect sheetRect(inner.left(), inner.top(), inner.width(), split - inner.top() - gap);
    const QRect feltRect(inner.left(), split, inner.width(), felt);
    const QRect keysRect(inner.left(), split + felt, inner.width(), inner.bottom() + 1 - (split + felt));
    sheet(p, sheetRect, plan, s);
    if (felt > 0)
        p.fillRect(feltRect, kFelt);
    keys(p, keysRect, plan, s);
    p.end();
    return img;
}

}  // namespace icon
