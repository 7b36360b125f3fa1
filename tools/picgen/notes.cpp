// The note, rest and sign glyphs of a note cell, the played-note highlight and the tempo mark,
// and the key and time signatures of the staff head.

#include "families.h"
#include "geometry.h"

#include <QString>

using namespace draw;

namespace {

const QColor kInk(0x14, 0x14, 0x18);
constexpr double kHarden = 1.7;   // small glyphs: strokes as solid ink

// What a duration digit looks like: the note value drawn, its dots, a triplet mark.
struct NoteValue {
    int kind;       // 0 whole, 1 half, 2 quarter, 3 eighth, 4 16th, 5 32nd, 6 64th
    int dots;
    bool triplet;
};

// Duration digits 0..F: whole, dotted half, half, dotted quarter, quarter, double-dotted
// eighth, dotted eighth, triplet quarter, eighth, dotted 16th, triplet eighth, 16th,
// triplet 16th, 32nd, triplet 32nd, 64th.
constexpr NoteValue kValues[16] = {
    {0, 0, false}, {1, 1, false}, {1, 0, false}, {2, 1, false},
    {2, 0, false}, {3, 2, false}, {3, 1, false}, {2, 0, true},
    {3, 0, false}, {4, 1, false}, {3, 0, true}, {4, 0, false},
    {4, 0, true}, {5, 0, false}, {5, 0, true}, {6, 0, false},
};

QString digitName(int d)
{
    return QString::number(d, 16).toUpper();
}

// Augmentation dots on whole pixels, clear of the head: one dot is a 2 x 2 block in the
// cell's last two columns; two dots are 1 x 2 strokes in columns 12 and 14 with a blank
// column between them, so that they never run together into a dash.
void dots(QPainter &p, int count, int topRow)
{
    if (count == 1) {
        p.fillRect(QRect(13, topRow, 2, 2), kInk);
    } else if (count == 2) {
        p.fillRect(QRect(12, topRow, 1, 2), kInk);
        p.fillRect(QRect(14, topRow, 1, 2), kInk);
    }
}

void tripletMark(QPainter &p, const QRectF &box)
{
    QPainterPath path;
    QFont f = textFont(20, QFont::Bold);
    f.setItalic(true);
    path.addText(0, 0, f, QStringLiteral("3"));
    const QRectF ink = path.boundingRect();
    p.save();
    p.translate(box.left(), box.top());
    p.scale(box.width() / ink.width(), box.height() / ink.height());
    p.translate(-ink.left(), -ink.top());
    p.fillPath(path, kInk);
    p.restore();
}

// A note of one value with its stem up (up) or down, head centred on (kHeadX, kHeadY).
QImage noteCell(const NoteValue &v, bool up)
{
    QImage img = blank(geo::kCellW, geo::kCellH);
    QPainter p(&img);
    setupPainter(p);
    const double hy = geo::kHeadY;
    if (v.kind == 0) {
        fillGlyph(p, WholeNote, QRectF(3.4, hy - 3.1, 8.6, 6.2), kInk);
    } else {
        fillGlyph(p, v.kind == 1 ? VoidHead : BlackHead, QRectF(4.4, hy - 3.0, 6.7, 6.0), kInk);
        const double stemX = up ? 10.5 : 4.5;   // on whole pixel columns
        p.setPen(QPen(kInk, 1.0, Qt::SolidLine, Qt::FlatCap));
        if (up)
            p.drawLine(QPointF(stemX, hy - 0.5), QPointF(stemX, 1.0));
        else
            p.drawLine(QPointF(stemX, hy + 0.5), QPointF(stemX, 34.0));
        const int flags = v.kind >= 3 ? v.kind - 2 : 0;
        if (flags > 0) {
            static const char32_t kFlagGlyph[] = {Flag1, Flag2, Flag3, Flag4};
            const double h = 8.0 + 2.5 * (flags - 1);
            if (up) {
                fillGlyph(p, kFlagGlyph[flags - 1], QRectF(stemX - 0.5, 1.0, 4.9, h), kInk);
            } else {
                p.save();
                p.translate(0, 35.0);
                p.scale(1, -1);   // the flag hangs from the stem's lower end, curving up
                fillGlyph(p, kFlagGlyph[flags - 1], QRectF(stemX - 0.5, 1.0, 4.9, h), kInk);
                p.restore();
            }
        }
    }
    dots(p, v.dots, geo::kHeadRow - 2);
    if (v.triplet)
        tripletMark(p, up ? QRectF(1.6, 1.0, 4.4, 6.5) : QRectF(9.0, 4.0, 4.4, 6.5));
    p.end();
    return hardened(img, kHarden);
}

// A rest of one value; the staff's middle line lies kRestMiddleY below the cell's top.
QImage restCell(const NoteValue &v)
{
    QImage img = blank(geo::kCellW, geo::kCellH);
    QPainter p(&img);
    setupPainter(p);
    const double m = geo::kRestMiddleY;
    double bottom = m + 8;   // lowest ink, for the triplet mark
    switch (v.kind) {
    case 0:   // hangs from the line above the middle line
        fillGlyph(p, WholeRest, QRectF(4.0, m - 6.0, 7.5, 3.0), kInk);
        bottom = m;
        break;
    case 1:   // sits on the middle line
        fillGlyph(p, HalfRest, QRectF(4.0, m - 3.0, 7.5, 3.0), kInk);
        bottom = m;
        break;
    case 2:
        fillGlyph(p, QuarterRest, QRectF(4.6, m - 7.5, 5.6, 16.0), kInk);
        bottom = m + 8.5;
        break;
    case 3:
        fillGlyph(p, EighthRest, QRectF(4.6, m - 4.0, 5.6, 10.5), kInk);
        bottom = m + 6.5;
        break;
    case 4:
        fillGlyph(p, SixteenthRest, QRectF(4.2, m - 4.0, 6.4, 16.5), kInk);
        bottom = m + 12.5;
        break;
    case 5:
        fillGlyph(p, ThirtySecondRest, QRectF(3.8, m - 6.0, 7.2, 22.0), kInk);
        bottom = m + 16.0;
        break;
    default:
        fillGlyph(p, SixtyFourthRest, QRectF(3.4, m - 6.0, 8.0, 28.0), kInk);
        bottom = m + 22.0;
        break;
    }
    dots(p, v.dots, int(m) - 3);   // in the space above the middle line
    if (v.triplet)
        tripletMark(p, QRectF(5.3, bottom + 2.0, 4.4, 6.5));
    p.end();
    return hardened(img, kHarden);
}

// Sign pictures are drawn at (0, 6) of the cell: their centre line is the head's row.
QImage signPicture(char32_t glyph)
{
    QImage img = blank(6, 22);
    QPainter p(&img);
    setupPainter(p);
    const double c = geo::kHeadY - 6.0;
    if (glyph == Flat)
        fillGlyphBold(p, Flat, QRectF(0.2, c - 10.2, 4.6, 14.0), kInk, 0.45);
    else if (glyph == Sharp)
        fillGlyphBold(p, Sharp, QRectF(0.0, c - 7.5, 5.0, 15.0), kInk, 0.45);
    else
        fillGlyphBold(p, Natural, QRectF(0.5, c - 7.5, 3.8, 15.0), kInk, 0.45);
    p.end();
    return hardened(img, kHarden);
}

// The sounding cell's highlight: a glowing ring around the head, drawn over the glyph.
QImage playedHighlight()
{
    QImage img = blank(geo::kCellW, geo::kCellH);
    QPainter p(&img);
    setupPainter(p);
    const QPointF c(geo::kHeadX, geo::kHeadY);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 120, 40, 90), 3.2));
    p.drawEllipse(c, 6.3, 5.6);
    p.setPen(QPen(QColor(235, 60, 20), 1.3));
    p.drawEllipse(c, 6.3, 5.6);
    return img;
}

// The tempo mark "quarter note =", beside the tempo number.
QImage tempoMark()
{
    QImage img = blank(18, 18);
    QPainter p(&img);
    setupPainter(p);
    const QColor c(0x3F, 0xB8, 0xF0);
    fillGlyph(p, QuarterNote, QRectF(1.5, 1.0, 6.5, 15.5), c, true);
    p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(10.5, 9.2), QPointF(16.5, 9.2));
    p.drawLine(QPointF(10.5, 12.6), QPointF(16.5, 12.6));
    return img;
}

}  // namespace

namespace family {

void noteGlyphs(Sink &sink)
{
    for (int d = 0; d < 16; ++d) {
        sink.transparent(QStringLiteral("n") + digitName(d), noteCell(kValues[d], true));
        sink.transparent(QStringLiteral("u") + digitName(d), noteCell(kValues[d], false));
        sink.transparent(QStringLiteral("r") + digitName(d), restCell(kValues[d]));
    }
    sink.transparent(QStringLiteral("Sh"), signPicture(Sharp));
    sink.transparent(QStringLiteral("Fl"), signPicture(Flat));
    sink.transparent(QStringLiteral("Nt"), signPicture(Natural));
    sink.transparent(QStringLiteral("nOn"), playedHighlight());
    sink.transparent(QStringLiteral("Te"), tempoMark());
}

}  // namespace family

// ---- key and time signatures ------------------------------------------------------------

namespace {

// The time-signature canvas: left 72, top 131, 12 x 61 in the window.
constexpr int kTimeTop = 131;
// The key-signature canvas: left 87, top 122, 30 x 76.
constexpr int kKeyTop = 122;

void fitText(QPainter &p, const QString &s, const QRectF &box, const QColor &c)
{
    QPainterPath path;
    path.addText(0, 0, textFont(100, QFont::Black), s);
    const QRectF ink = path.boundingRect();
    double sx = box.width() / ink.width();
    const double sy = box.height() / ink.height();
    sx = qMin(sx, sy * 1.05);   // single digits keep their shape, "12" is narrowed
    p.save();
    p.translate(box.center().x() - ink.width() * sx / 2, box.top());
    p.scale(sx, sy);
    p.translate(-ink.left(), -ink.top());
    p.fillPath(path, c);
    p.restore();
}

QImage timeSignature(const QString &upper, const QString &lower)
{
    QImage img = blank(12, 61);
    QPainter p(&img);
    setupPainter(p);
    for (int staffTopStep : {10, -2}) {   // F5 and A3: the top line of each staff
        const double top = geo::headYOfStep(staffTopStep) - kTimeTop;
        fitText(p, upper, QRectF(0.3, top + 0.7, 11.4, 10.6), kInk);
        fitText(p, lower, QRectF(0.3, top + 12.7, 11.4, 10.6), kInk);
    }
    return img;
}

QImage keySignature(int count, bool sharps)
{
    // Treble steps from C4; the bass signs stand two octaves (14 steps) lower.
    static const int kSharpSteps[7] = {10, 7, 11, 8, 5, 9, 6};   // F C G D A E B
    static const int kFlatSteps[7] = {6, 9, 5, 8, 4, 7, 3};      // B E A D G C F
    QImage img = blank(30, 76);
    QPainter p(&img);
    setupPainter(p);
    for (int i = 0; i < count; ++i) {
        const double x = 1.0 + 4.0 * i;   // whole pixels: the thin strokes stay crisp
        for (int shift : {0, -14}) {
            const int step = (sharps ? kSharpSteps[i] : kFlatSteps[i]) + shift;
            const double y = geo::headYOfStep(step) - kKeyTop;
            if (sharps)
                fillGlyphBold(p, Sharp, QRectF(x - 0.2, y - 6.8, 4.8, 13.6), kInk, 0.4);
            else
                fillGlyphBold(p, Flat, QRectF(x, y - 9.3, 4.4, 12.6), kInk, 0.4);
        }
    }
    p.end();
    return hardened(img, kHarden);
}

}  // namespace

namespace family {

void signatures(Sink &sink)
{
    static const char *kTimes[9][2] = {{"2", "2"}, {"2", "4"}, {"3", "4"}, {"4", "4"}, {"5", "4"},
                                       {"3", "8"}, {"6", "8"}, {"9", "8"}, {"12", "8"}};
    for (int i = 0; i < 9; ++i)
        sink.transparent(QStringLiteral("T%1").arg(i + 1),
                         timeSignature(QString::fromLatin1(kTimes[i][0]),
                                       QString::fromLatin1(kTimes[i][1])));
    for (int n = 0; n <= 7; ++n)
        sink.transparent(QStringLiteral("S%1").arg(n), keySignature(n, true));
    for (int n = 1; n <= 7; ++n)
        sink.transparent(QStringLiteral("F%1").arg(n), keySignature(n, false));
}

}  // namespace family
