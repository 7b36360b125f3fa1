#pragma once
// Drawing helpers shared by the picture families: fonts, music glyphs fitted into boxes,
// images prepared for "white shown as transparent", and the collection of finished pictures.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace draw {

// Music glyph code points of the Musical Symbols block and the sign characters.
enum Glyph : char32_t {
    GClef = 0x1D11E,
    FClef = 0x1D122,
    WholeRest = 0x1D13B,
    HalfRest = 0x1D13C,
    QuarterRest = 0x1D13D,
    EighthRest = 0x1D13E,
    SixteenthRest = 0x1D13F,
    ThirtySecondRest = 0x1D140,
    SixtyFourthRest = 0x1D141,
    VoidHead = 0x1D157,
    BlackHead = 0x1D158,
    WholeNote = 0x1D15D,
    QuarterNote = 0x1D15F,
    Flag1 = 0x1D16E,
    Flag2 = 0x1D16F,
    Flag3 = 0x1D170,
    Flag4 = 0x1D171,
    Brace = 0x1D114,
    Flat = 0x266D,
    Natural = 0x266E,
    Sharp = 0x266F,
};

// Loads Noto Music; false when the font cannot be read.
bool loadFonts();
QString musicFamily();
QFont textFont(double pixelSize, int weight = QFont::Normal);   // Noto Sans CJK JP

// The outline of one glyph at a nominal size (origin on the baseline).
QPainterPath glyphPath(char32_t codePoint);

// Fills the glyph so that its ink box fills `box` exactly (keepAspect false) or is as large
// as fits, centred (keepAspect true).
void fillGlyph(QPainter &p, char32_t codePoint, const QRectF &box, const QBrush &brush,
               bool keepAspect = false);

// As fillGlyph, and strokes the outline with `weight` pixels more ink: very small glyphs
// (key signatures, signs) would otherwise thin out to grey.
void fillGlyphBold(QPainter &p, char32_t codePoint, const QRectF &box, const QColor &color,
                   double weight);

// Fills the glyph scaled so that its ink height is `height`, with the ink's vertical centre
// at `centre` and its left edge at centre.x().
void fillGlyphByHeight(QPainter &p, char32_t codePoint, const QPointF &leftCentre,
                       double height, const QBrush &brush);

// Fills the glyph at a font size of `em` pixels with its baseline origin at `origin`. Noto
// Music sets a staff of four spaces to one em with the baseline on the bottom line, so with
// em = 24 a glyph drawn on a staff line at 6-pixel spacing sits as the font designs it.
void glyphAt(QPainter &p, char32_t codePoint, const QPointF &origin, double em,
             const QBrush &brush);

// Raises the coverage of partly covered pixels (alpha times gain, at most opaque): glyphs a
// few pixels high keep their shape but their strokes read as solid ink, not grey.
QImage hardened(const QImage &img, double gain);

// A new image of that size, fully transparent, ARGB32 premultiplied.
QImage blank(int w, int h);
// A new image filled with one colour.
QImage filled(int w, int h, const QColor &c);

// A painter with antialiasing and smooth transforms on.
void setupPainter(QPainter &p);

// Text laid out in a rectangle, with the CJK face.
void text(QPainter &p, const QRectF &r, const QString &s, double pixelSize, const QColor &c,
          int flags = Qt::AlignCenter, int weight = QFont::Normal);

// The finished pictures by name.
class Sink {
public:
    // A picture shown as it is.
    void opaque(const QString &name, const QImage &img);
    // A picture that shows white as transparent: drawn on a transparent image; every pixel
    // left fully transparent becomes pure white, partly covered edge pixels keep their
    // colour and coverage, so the edges stay clean on any background.
    void transparent(const QString &name, const QImage &img);
    const QMap<QString, QImage> &pictures() const { return pictures_; }

private:
    QMap<QString, QImage> pictures_;
};

}  // namespace draw
