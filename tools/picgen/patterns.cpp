// The accompaniment-pattern pictures PT00..PT40: each shows its figure written out for a
// C major chord in the middle register, on a small treble staff with its time signature,
// notes spaced by time, beamed by beats.

#include "families.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>

using namespace draw;

namespace {

const QColor kInk(0x1A, 0x1A, 0x20);
const QColor kCard(0xFC, 0xF9, 0xF0);
const QColor kCardEdge(0xB8, 0x9A, 0x5A);

// The chord keys kN(0)..kN(7) of C major in the middle register.
constexpr int kChord[8] = {55, 60, 64, 67, 72, 76, 79, 84};
// Bar length and beat grouping by duration digit.
constexpr int kTicks[16] = {1920, 1440, 960, 720, 480, 420, 360, 320,
                            240, 180, 160, 120, 80, 60, 40, 30};

struct Note {
    int key;
    bool rest;
};

struct Column {
    QList<Note> notes;
    int digit = 4;
    int start = 0;        // ticks from the bar's start
};

struct Figure {
    QString number;
    QString upper, lower;    // time signature
    QList<Column> columns;
    int ticks = 0;
};

// Staff geometry of the small picture: spacing 4, treble staff lines on pixel rows 14..30
// (coordinates are pixel centres, so the lines stay one crisp pixel).
constexpr double kStaffTop = 14.5;
constexpr double kSpace = 4.0;
constexpr double kStepPx = kSpace / 2;
constexpr double kBottomLineY = kStaffTop + 4 * kSpace;   // E4
constexpr double kHeadW = 4.5;
constexpr double kStem = 11.0;
constexpr double kNotesLeft = 27.0;
constexpr double kNotesWidth = 70.0;

int stepOf(int key)   // diatonic step from C4; keys of C major only
{
    static const int kLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    const int octave = key / 12 - 1;
    return (octave - 4) * 7 + kLetter[key % 12];
}

double yOfStep(int step)
{
    return kBottomLineY - (step - 2) * kStepPx;
}

bool parseFigure(const QString &line, Figure &fig)
{
    const QStringList parts = line.split(QLatin1Char('|'));
    if (parts.size() != 3)
        return false;
    fig.number = parts[0].trimmed();
    const QStringList metre = parts[1].trimmed().split(QLatin1Char('/'));
    if (metre.size() != 2)
        return false;
    fig.upper = metre[0];
    fig.lower = metre[1];
    static const QRegularExpression columnRe(QStringLiteral("^(\\d+):([0-9r.+]+)/([0-9A-F])$"));
    int t = 0;
    for (const QString &c : parts[2].trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto m = columnRe.match(c);
        if (!m.hasMatch())
            return false;
        Column col;
        col.digit = m.captured(3).toInt(nullptr, 16);
        col.start = t;
        for (const QString &k : m.captured(2).split(QLatin1Char('.'))) {
            Note n{0, false};
            QString idx = k;
            int shift = 0;
            if (idx.startsWith(QLatin1Char('r'))) {
                n.rest = true;
                idx = idx.mid(1);
            }
            const int plus = idx.indexOf(QLatin1Char('+'));
            if (plus >= 0) {
                shift = idx.mid(plus + 1).toInt();
                idx = idx.left(plus);
            }
            const int i = idx.toInt();
            if (i < 0 || i > 7)
                return false;
            n.key = kChord[i] + shift;
            col.notes.append(n);
        }
        t += kTicks[col.digit];
        fig.columns.append(col);
    }
    fig.ticks = t;
    return !fig.columns.isEmpty();
}

// How a duration digit is written in the pattern pictures.
int flagsOf(int digit)
{
    switch (digit) {
    case 8: case 6: case 5: case 0xA: return 1;
    case 0xB: case 9: case 0xC: return 2;
    default: return 0;
    }
}
int dotsOf(int digit)
{
    return (digit == 1 || digit == 3 || digit == 6 || digit == 9) ? 1 : (digit == 5 ? 2 : 0);
}
bool tripletOf(int digit)
{
    return digit == 7 || digit == 0xA || digit == 0xC || digit == 0xE;
}

void fitTextPath(QPainter &p, const QString &s, const QRectF &box, const QColor &c, int weight)
{
    QPainterPath path;
    path.addText(0, 0, textFont(100, weight), s);
    const QRectF ink = path.boundingRect();
    double sx = box.width() / ink.width();
    const double sy = box.height() / ink.height();
    sx = qMin(sx, sy * 1.05);
    p.save();
    p.translate(box.center().x() - ink.width() * sx / 2, box.top());
    p.scale(sx, sy);
    p.translate(-ink.left(), -ink.top());
    p.fillPath(path, c);
    p.restore();
}

struct Placed {
    int x = 0;                 // left pixel column of the heads
    QList<int> steps;          // display steps, low to high
    int fold = 0;              // octaves written lower (8va, 15ma ...)
    bool up = true;
    bool rest = false;
};

// The pixel row a step's head is centred on (a staff line's own row for a line step).
int rowOfStep(int step)
{
    return int(std::floor(yOfStep(step)));
}

// Heads are drawn pixel by pixel: at a 4-pixel staff space a glyph scaled down blurs into
// grey, and the heads of a chord in thirds run together. Each head is three rows high,
// centred on its row, so heads a third apart keep a blank row between them.
// 'X' is ink, 'o' the paper of a hollow head (a line through it would fill it in at this
// size and make it read as a black head), '.' is left alone.
void pixelHead(QPainter &p, int x, int row, int digit)
{
    static const char *kBlack[3] = {".XXXX", "XXXXX", "XXXX."};
    static const char *kVoid[3] = {".XXXX", "XoooX", "XXXX."};
    static const char *kWhole[3] = {".XXXX.", "XXooXX", ".XXXX."};
    const char *const *rows = digit == 0 ? kWhole : (digit == 1 || digit == 2) ? kVoid : kBlack;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; rows[r][c]; ++c)
            if (rows[r][c] != '.')
                p.fillRect(QRect(x + c, row - 1 + r, 1, 1), rows[r][c] == 'X' ? kInk : kCard);
}

// A flag as pixels, hanging from the stem's end (stem column sx, end row tip) and curving
// away from it: down the right of an up stem, up the right of a down stem. A second flag
// follows three rows further along the stem.
void pixelFlags(QPainter &p, int sx, int tip, bool up, int count)
{
    static const int kFlag[][2] = {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}, {2, 6}};
    for (int f = 0; f < count; ++f)
        for (const auto &d : kFlag) {
            const int dy = d[1] + 3 * f;
            p.fillRect(QRect(sx + d[0], up ? tip + dy : tip - dy, 1, 1), kInk);
        }
}

int headWidth(int digit)
{
    return digit == 0 ? 6 : 5;
}

QImage drawFigure(const Figure &fig)
{
    QImage img = blank(105, 52);
    QPainter p(&img);
    setupPainter(p);
    p.setPen(QPen(kCardEdge, 1.0));
    p.setBrush(kCard);
    p.drawRoundedRect(QRectF(0.5, 0.5, 104, 51), 4.5, 4.5);

    // Staff, clef, time signature, number.
    const QColor lineColour(0x60, 0x60, 0x66);
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRectF(3, kStaffTop + i * kSpace - 0.5, 99, 1.0), lineColour);
    glyphAt(p, GClef, QPointF(3.2, kBottomLineY), 16.0, kInk);
    fitTextPath(p, fig.upper, QRectF(14.5, kStaffTop + 0.3, 6.5, 7.4), kInk, QFont::Black);
    fitTextPath(p, fig.lower, QRectF(14.5, kStaffTop + 8.3, 6.5, 7.4), kInk, QFont::Black);
    text(p, QRectF(3, 40, 20, 10), fig.number, 8, QColor(0x8A, 0x7A, 0x58),
         Qt::AlignLeft | Qt::AlignVCenter, QFont::Bold);

    // Place the columns: x by time, display pitch folded below C6 with an octave mark.
    // Each column takes room by the square root of its length, as engraved music does; a
    // chord that fills the whole bar stands in its middle.
    double room = 0;
    for (const Column &c : fig.columns)
        room += std::sqrt(double(kTicks[c.digit]));
    QList<Placed> placed;
    double x = kNotesLeft;
    for (const Column &c : fig.columns) {
        Placed pl;
        pl.x = int(std::lround(fig.columns.size() == 1 ? kNotesLeft + kNotesWidth / 2 - kHeadW : x));
        x += kNotesWidth * std::sqrt(double(kTicks[c.digit])) / room;
        pl.rest = c.notes.first().rest;
        int top = 0;
        for (const Note &n : c.notes)
            top = qMax(top, n.key);
        pl.fold = top > 84 ? (top - 84 + 11) / 12 : 0;
        for (const Note &n : c.notes)
            pl.steps.append(stepOf(n.key - 12 * pl.fold));
        std::sort(pl.steps.begin(), pl.steps.end());
        placed.append(pl);
    }

    // Beam groups: runs of flagged notes within one beat (a dotted quarter in 6/8 and 9/8,
    // a dotted eighth in 12/16). A rest stands alone and breaks the run.
    const int beat = (fig.lower == QLatin1String("8") && fig.upper != QLatin1String("8"))
                         ? 720
                         : (fig.upper == QLatin1String("12") ? 360 : 480);
    auto flagged = [&](int i) { return flagsOf(fig.columns[i].digit) > 0 && !placed[i].rest; };
    QList<QList<int>> groups;
    for (int i = 0; i < fig.columns.size(); ++i) {
        const bool joins = i > 0 && flagged(i) && flagged(i - 1) &&
                           fig.columns[i - 1].start / beat == fig.columns[i].start / beat;
        if (joins)
            groups.last().append(i);
        else
            groups.append(QList<int>{i});
    }

    // Stem directions: by the mean height of each group against the middle line.
    for (const QList<int> &g : groups) {
        double sum = 0;
        int n = 0;
        for (int i : g)
            for (int s : placed[i].steps) {
                sum += s;
                ++n;
            }
        const bool up = sum / n < 6.0;
        for (int i : g)
            placed[i].up = up;
    }

    // Heads, ledger lines, dots, rests.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < placed.size(); ++i) {
        const Placed &pl = placed[i];
        const int digit = fig.columns[i].digit;
        if (pl.rest) {
            const double mid = kStaffTop + 2 * kSpace;
            if (digit == 4)
                fillGlyphBold(p, QuarterRest, QRectF(pl.x, mid - 6.0, 4.4, 12), kInk, 0.5);
            else
                fillGlyphBold(p, EighthRest, QRectF(pl.x, mid - 4.0, 4.6, 8), kInk, 0.5);
            continue;
        }
        const int w = headWidth(digit);
        for (int s : pl.steps) {
            for (int l = (s <= 0 ? 0 : 12); (s <= 0 ? l >= s : l <= s); l += (s <= 0 ? -2 : 2))
                p.fillRect(QRect(pl.x - 1, rowOfStep(l), w + 2, 1), lineColour);
        }
        for (int s : pl.steps) {
            pixelHead(p, pl.x, rowOfStep(s), digit);
            // On a line the dot goes into the space above.
            const int dotRow = rowOfStep(s) - (s % 2 == 0 ? 2 : 0);
            for (int d = 0; d < dotsOf(digit); ++d)
                p.fillRect(QRect(pl.x + w + 1 + 2 * d, dotRow, 1, 1), kInk);
        }
    }

    // Stems, flags, beams, triplet marks; stems one pixel wide on the head's outer column.
    const int stemLength = int(kStem);
    for (const QList<int> &g : groups) {
        const int first = g.first();
        if (placed[first].rest || fig.columns[first].digit == 0)
            continue;
        const bool up = placed[first].up;
        auto stemColumn = [&](int i) { return up ? placed[i].x + 4 : placed[i].x; };
        int tip = up ? 1 << 20 : -(1 << 20);
        for (int i : g) {
            const Placed &pl = placed[i];
            const int end = up ? rowOfStep(pl.steps.last()) - stemLength
                               : rowOfStep(pl.steps.first()) + stemLength;
            tip = up ? qMin(tip, end) : qMax(tip, end);
        }
        for (int i : g) {
            const Placed &pl = placed[i];
            const int from = up ? rowOfStep(pl.steps.first()) : rowOfStep(pl.steps.last());
            const int y0 = qMin(from, tip), y1 = qMax(from, tip);
            p.fillRect(QRect(stemColumn(i), y0, 1, y1 - y0 + 1), kInk);
        }
        const int flags = flagsOf(fig.columns[first].digit);
        if (flags > 0 && g.size() == 1) {
            pixelFlags(p, stemColumn(first), tip, up, flags);
        } else if (flags > 0) {
            const int x0 = stemColumn(g.first());
            const int x1 = stemColumn(g.last());
            for (int b = 0; b < flags; ++b) {
                const int y = up ? tip + 3 * b : tip - 1 - 3 * b;
                p.fillRect(QRect(x0, y, x1 - x0 + 1, 2), kInk);
            }
        }
        if (tripletOf(fig.columns[first].digit)) {
            const double cx = (placed[g.first()].x + placed[g.last()].x + kHeadW) / 2;
            const double y = up ? tip - 6.2 : tip + 1.2;
            QFont f = textFont(6, QFont::Bold);
            f.setItalic(true);
            p.setFont(f);
            p.setPen(kInk);
            p.drawText(QRectF(cx - 4, y, 8, 5.5), Qt::AlignCenter, QStringLiteral("3"));
            p.setPen(Qt::NoPen);
        }
    }

    // Octave marks over the columns written lower.
    for (int i = 0; i < placed.size();) {
        const int fold = placed[i].fold;
        int j = i;
        while (j + 1 < placed.size() && placed[j + 1].fold == fold)
            ++j;
        if (fold > 0) {
            // Octave marks in their short form: "8", "15", "22" over the notes written lower.
            static const char *kMarks[] = {"", "8", "15", "22", "29"};
            const QString mark = QString::fromLatin1(kMarks[qMin(fold, 4)]);
            QFont f = textFont(5.5, QFont::Bold);
            f.setItalic(true);
            p.setFont(f);
            p.setPen(kInk);
            const double x0 = placed[i].x - 1;
            const double x1 = placed[j].x + kHeadW + 1;
            p.drawText(QRectF(x0, 0.8, 14, 6), Qt::AlignLeft | Qt::AlignVCenter, mark);
            const double textW = fold == 1 ? 3.5 : 6.5;
            if (x1 - x0 > textW + 2) {
                QPen dash(kInk, 0.5, Qt::DotLine);
                p.setPen(dash);
                p.drawLine(QPointF(x0 + textW + 0.5, 3.8), QPointF(x1, 3.8));
                p.drawLine(QPointF(x1, 3.8), QPointF(x1, 6));
            }
            p.setPen(Qt::NoPen);
        }
        i = j + 1;
    }
    p.end();
    return hardened(img, 1.4);
}

}  // namespace

namespace family {

bool patterns(Sink &sink, const QString &figuresFile)
{
    QFile file(figuresFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("velkora_picgen: cannot read %s", qPrintable(figuresFile));
        return false;
    }
    QTextStream in(&file);
    int count = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        Figure fig;
        if (!parseFigure(line, fig)) {
            qWarning("velkora_picgen: bad pattern line: %s", qPrintable(line));
            return false;
        }
        sink.transparent(QStringLiteral("PT") + fig.number, drawFigure(fig));
        ++count;
    }
    if (count != 41) {
        qWarning("velkora_picgen: %d patterns instead of 41", count);
        return false;
    }
    return true;
}

}  // namespace family
