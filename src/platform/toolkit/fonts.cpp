/*
 * Picks the fonts for design text and draws that text shrunk to fit its box. designFont turns a
 * family and size into a QFont measured in pixels; drawFittedText asks fittingPixelSize for the
 * largest size that fits and then draws at that size. Measuring and drawing are separate passes,
 * so they must agree on line breaks, wrapping and spacing. Heights are reckoned from the em box
 * and not from Qt's taller line height, which lets text fill a tight box.
 */
#include "platform/toolkit/fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {

const QString kSans = QStringLiteral("Noto Sans CJK JP");
const QString kMono = QStringLiteral("Noto Sans Mono CJK JP");

// The em box of the CJK faces: 0.88 of the size above the baseline, 0.12 below.
constexpr double kEmAscent = 0.88;
constexpr double kLineSpacing = 1.25;   // between wrapped lines, in ems
constexpr int kDefaultSize = 12;
constexpr int kLongText = 4000;         // longer texts are drawn at their own size

// The pair is replaced first; otherwise each CR LF would turn into two line breaks.
QString lineText(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

int wrappedLineCount(const QFont &font, const QString &text, double width)
{
    QString t = lineText(text);
    // QTextLayout handles a single paragraph and breaks at a line separator, not at a newline.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the next line is created, because it decides where that
        // line begins.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

bool fits(const QFont &font, const QString &text, const QSize &box, bool multiLine)
{
    const double px = font.pixelSize();
    if (multiLine) {
        // Three lines at 12 pixels need 12 + 2 * 1.25 * 12 = 42 pixels: the first line counts one
        // em, each further one the spacing. Half a pixel of excess is tolerated.
        const int lines = std::max(1, wrappedLineCount(font, text, box.width()));
        const double height = px + (lines - 1) * kLineSpacing * px;
        return height <= box.height() + 0.5;
    }
    const QFontMetricsF fm(font);
    return fm.horizontalAdvance(lineText(text).replace(QLatin1Char('\n'), QLatin1Char(' ')))
               <= box.width() + 0.5
           && px <= box.height();
}

} // namespace

QString designFamily(const QString &family)
{
    const QString f = family.trimmed();
    // "Osaka−等幅" with U+2212; a hyphen-minus or a full-width hyphen are taken the same way.
    if (f.startsWith(QLatin1String("Osaka"), Qt::CaseInsensitive) && f.contains(QStringLiteral("等幅")))
        return kMono;
    return kSans;
}

QFont designFont(const QString &family, double size, bool bold, bool italic, bool underline)
{
    QFont font(designFamily(family));
    font.setStyleHint(designFamily(family) == kMono ? QFont::TypeWriter : QFont::SansSerif);
    // Sizes are rounded to whole pixels, 10.5 to 11. Zero or less selects the default, and a tiny
    // size such as 0.3, which rounds to 0, is raised to 1 below.
    const int px = size > 0 ? int(std::lround(size)) : kDefaultSize;
    font.setPixelSize(std::max(1, px));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setKerning(true);
    return font;
}

// Tries each size from the font's own downwards and returns the first that fits. The minimum is
// returned untested, so text may still overflow there, and a font that starts below the minimum
// keeps its size. Very long texts skip the search, since each try lays out the whole text.
int fittingPixelSize(const QFont &font, const QString &text, const QSize &box, bool multiLine)
{
    const int start = std::max(1, font.pixelSize());
    if (text.isEmpty() || text.size() > kLongText || box.width() <= 0 || box.height() <= 0)
        return start;
    QFont f = font;
    for (int px = start; px > kMinTextPixels; --px) {
        f.setPixelSize(px);
        if (fits(f, text, box, multiLine))
            return px;
    }
    return std::min(start, kMinTextPixels);
}

int drawFittedText(QPainter &p, const QRect &box, const QString &text, const QFont &font,
                   const QColor &color, HAlign align, bool multiLine)
{
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return font.pixelSize();
    const int px = fittingPixelSize(font, text, box.size(), multiLine);
    QFont f = font;
    f.setPixelSize(px);
    p.save();
    p.setFont(f);
    p.setPen(color);
    if (multiLine) {
        QString t = lineText(text);
        t.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(t, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(align == HAlign::Center  ? Qt::AlignHCenter
                            : align == HAlign::Right ? Qt::AlignRight
                                                        : Qt::AlignLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        // Baselines are set by hand to match the heights measured in fits: at 20 pixels and top 0
        // they lie at 17.6, 42.6 and so on. A line is positioned by its top, hence the ascent is
        // subtracted.
        double baseline = box.top() + kEmAscent * px;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, baseline - line.ascent()));
            baseline += kLineSpacing * px;
        }
        layout.endLayout();
        // Text that is too tall even at the smallest size is cut off at the box, within whatever
        // clip the painter already had.
        p.setClipRect(box, Qt::IntersectClip);
        layout.draw(&p, QPointF(box.left(), 0));
    } else {
        const QString t = lineText(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QFontMetricsF fm(f);
        const double width = fm.horizontalAdvance(t);
        double x = box.left();
        if (align == HAlign::Center)
            x = box.left() + (box.width() - width) / 2.0;
        else if (align == HAlign::Right)
            x = box.left() + box.width() - width;
        // Centres the em box vertically: 12-pixel text in a box 20 high has 4 pixels above it and
        // its baseline at 4 + 10.56 = 14.56.
        const double baseline = box.top() + (box.height() - px) / 2.0 + kEmAscent * px;
        p.drawText(QPointF(x, baseline), t);
    }
    p.restore();
    return px;
}
