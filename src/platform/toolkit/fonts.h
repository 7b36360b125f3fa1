#pragma once
// The fonts of the window and the way every control draws its text.
//
// The designs name "Osaka", its fixed-width face "Osaka−等幅" (the sixth character is U+2212)
// and "System", at point sizes. A design point is one pixel (72 dpi), so a size becomes the
// font's pixel size. Osaka and System become Noto Sans CJK JP; the fixed-width face becomes
// Noto Sans Mono CJK JP. A caption that would overflow its box is set smaller rather than cut.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// The face that stands in for a design font name.
QString designFamily(const QString &family);

// The font for a design family at a size in points (0: the default size, 12).
QFont designFont(const QString &family, double size, bool bold, bool italic = false,
                 bool underline = false);

// Horizontal placement of a caption in its box.
enum class HAlign { Left, Center, Right };

// The pixel size at which text fits the box: the font's own size, or smaller down to
// kMinTextPixels. Single-line text must fit the width and its em box the height; multi-line
// text is wrapped at the box width and all its lines must fit the height.
constexpr int kMinTextPixels = 6;
int fittingPixelSize(const QFont &font, const QString &text, const QSize &box, bool multiLine);

// Draws text in the box with the fitting size: a single line centred vertically, or wrapped
// lines from the top of the box. Returns the pixel size used.
int drawFittedText(QPainter &p, const QRect &box, const QString &text, const QFont &font,
                   const QColor &color, HAlign align, bool multiLine = false);
