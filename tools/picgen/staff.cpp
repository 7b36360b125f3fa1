// The staff pictures: the staff head with its clefs, the two scrolling staff sheets of the
// score canvas, the printed page and the repeat mark at the staff's right end.

#include "families.h"
#include "geometry.h"

using namespace draw;

namespace {

const QColor kPaper(0xFA, 0xF7, 0xEF);
const QColor kLine(0x26, 0x26, 0x2C);
const QColor kLedgerGuide(0xD8, 0xD2, 0xC2);
const QColor kBeatGuide(0xE9, 0xE3, 0xD4);
const QColor kBarNumber(0xA8, 0xA0, 0x8C);
constexpr double kEm = 24.0;   // the music font size for a staff space of 6 pixels

QList<int> staffSteps()
{
    QList<int> steps;
    for (int s : geo::kTrebleLines)
        steps << s;
    for (int s : geo::kBassLines)
        steps << s;
    return steps;
}

// Horizontal staff lines of both staves, `top` being the window y of the picture's row 0.
void staffLines(QPainter &p, int top, int x0, int x1)
{
    for (int s : staffSteps())
        p.fillRect(x0, geo::lineRowOfStep(s) - top, x1 - x0, 1, kLine);
}

// Dotted guides on the ledger-line rows, so that notes above and below the staves can be read.
void ledgerGuides(QPainter &p, int top, int x0, int x1)
{
    QList<int> steps;
    for (int s : geo::kLedgerAbove)
        steps << s;
    steps << geo::kLedgerMiddle;
    for (int s : geo::kLedgerBelow)
        steps << s;
    for (int s : steps) {
        const int y = geo::lineRowOfStep(s) - top;
        for (int x = x0; x < x1; x += 6)
            p.fillRect(x, y, 3, 1, s == geo::kLedgerMiddle ? kLedgerGuide.darker(108) : kLedgerGuide);
    }
}

// Treble and bass clefs and the brace joining the staves, from x `left`.
void clefs(QPainter &p, int top, double left)
{
    const double trebleBottom = geo::lineRowOfStep(geo::kTrebleLines[0]) - top + 0.5;
    const double bassBottom = geo::lineRowOfStep(geo::kBassLines[0]) - top + 0.5;
    const double trebleTop = geo::lineRowOfStep(geo::kTrebleLines[4]) - top;
    fillGlyph(p, Brace, QRectF(left, trebleTop, 5.0, bassBottom - trebleTop + 0.5), kLine);
    p.fillRect(QRectF(left + 6.5, trebleTop, 1.2, bassBottom - trebleTop), kLine);
    glyphAt(p, GClef, QPointF(left + 8.0, trebleBottom), kEm, kLine);
    glyphAt(p, FClef, QPointF(left + 8.0, bassBottom), kEm, kLine);
}

// The staff sheet of the score canvas: bars of 144 pixels from x 0, faint beat guides at the
// places where the patterns put their beats (4/4 family or 3/4 family), bar numbers on top.
QImage scoreSheet(const QList<int> &beats)
{
    const int bars = (geo::kSheetMinWidth + geo::kBar - 1) / geo::kBar + 1;
    const int w = bars * geo::kBar;
    const int top = geo::kScoreTop;
    const int h = 188;
    QImage img = filled(w, h, kPaper);
    QPainter p(&img);
    ledgerGuides(p, top, 0, w);
    const int yTop = geo::lineRowOfStep(geo::kTrebleLines[4]) - top;
    const int yBottom = geo::lineRowOfStep(geo::kBassLines[0]) - top;
    for (int b = 0; b < bars; ++b) {
        for (int beat : beats) {
            const int x = b * geo::kBar + beat;
            for (int y = yTop + 2; y < yBottom; y += 3)
                p.fillRect(x, y, 1, 1, kBeatGuide);
        }
    }
    staffLines(p, top, 0, w);
    for (int b = 1; b < bars; ++b)
        p.fillRect(b * geo::kBar, yTop, 1, yBottom - yTop + 1, kLine);
    setupPainter(p);
    for (int b = 0; b < bars; ++b)
        text(p, QRectF(b * geo::kBar + 3, 1, 40, 12), QString::number(b + 1), 9, kBarNumber,
             Qt::AlignLeft | Qt::AlignTop);
    return img;
}

// The staff head (window 43, 60; 80 x 198): a tempo badge on top, where the tempo word, the
// tempo mark and the tempo number lie, then brace, clefs and the start of the staves.
QImage staffHead()
{
    const int top = geo::kScoreTop;
    QImage img = filled(80, 198, kPaper);
    QPainter p(&img);
    setupPainter(p);
    ledgerGuides(p, top, 77, 80);
    QLinearGradient badge(0, 0, 0, 48);
    badge.setColorAt(0, QColor(0x1C, 0x2A, 0x44));
    badge.setColorAt(1, QColor(0x10, 0x18, 0x2A));
    p.setPen(QPen(QColor(0x8A, 0x9B, 0xB8), 1.0));
    p.setBrush(badge);
    p.drawRoundedRect(QRectF(1.5, 1.5, 75, 46), 5, 5);
    p.setPen(Qt::NoPen);
    staffLines(p, top, 8, 80);
    clefs(p, top, 1.0);
    return img;
}

// The printed page, 855 x 1210: ten systems of five bars, one every 108 pixels, the cells
// landing at x 77 + offset and 20 pixels above their window rows. The printing takes its
// staff heads from here and numbers each system's bars itself, so the systems carry no
// numbers.
QImage printedPage()
{
    QImage img = filled(855, 1210, Qt::white);
    QPainter p(&img);
    setupPainter(p);
    p.fillRect(QRectF(20, 58, 815, 0.8), QColor(0xB0, 0xB0, 0xB0));
    for (int k = 0; k < 10; ++k) {
        const int top = 20 - 108 * k;   // window y of the page's row 0 for this system
        staffLines(p, top, 10, 798);
        clefs(p, top, 2.0);
        const int yTop = geo::lineRowOfStep(geo::kTrebleLines[4]) - top;
        const int yBottom = geo::lineRowOfStep(geo::kBassLines[0]) - top;
        for (int b = 1; b <= 5; ++b)
            p.fillRect(77 + 144 * b, yTop, 1, yBottom - yTop + 1, kLine);
    }
    text(p, QRectF(600, 1186, 235, 16), QStringLiteral("Velkora"), 11, QColor(0x9A, 0x9A, 0x9A),
         Qt::AlignRight | Qt::AlignVCenter);
    return img;
}

// The end-repeat mark at the staff's right end (window 987, 55; 10 x 203).
QImage repeatMark()
{
    const int top = 55;
    QImage img = filled(10, 203, kPaper);
    QPainter p(&img);
    staffLines(p, top, 0, 5);
    const int yTop = geo::lineRowOfStep(geo::kTrebleLines[4]) - top;
    const int yBottom = geo::lineRowOfStep(geo::kBassLines[0]) - top;
    p.fillRect(4, yTop, 1, yBottom - yTop + 1, kLine);
    p.fillRect(6, yTop, 3, yBottom - yTop + 1, kLine);
    setupPainter(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kLine);
    // The dots stand in the two middle spaces of each staff.
    for (int middle : {geo::kTrebleLines[2], geo::kBassLines[2]}) {
        const double y = geo::lineRowOfStep(middle) - top + 0.5;
        p.drawEllipse(QPointF(1.6, y - 3), 1.3, 1.3);
        p.drawEllipse(QPointF(1.6, y + 3), 1.3, 1.3);
    }
    return img;
}

}  // namespace

namespace family {

void staffSheets(Sink &sink)
{
    sink.opaque(QStringLiteral("Sheet"), staffHead());
    sink.opaque(QStringLiteral("Sheet1"), scoreSheet({24, 56, 88, 120}));
    sink.opaque(QStringLiteral("Sheet2"), scoreSheet({24, 64, 104}));
    sink.opaque(QStringLiteral("PSheet"), printedPage());
    sink.opaque(QStringLiteral("Repeat"), repeatMark());
}

}  // namespace family
