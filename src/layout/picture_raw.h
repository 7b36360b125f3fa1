#pragma once
// The raw form of a picture: a 16-byte header (8 bytes naming the form, then width and height
// as 32-bit numbers in the machine's order) and the pixels, rows of width * 4 bytes, in the
// form the program draws: "VKRAWRGB" for a picture with every pixel opaque (RGB32: nothing of
// it need be looked at to know it covers what lies behind), "VKRAWPIX" for any other
// (premultiplied ARGB32). The picture generator writes it beside the PNG of the largest
// pictures that are not shown transparent; the program maps it into memory and draws from it
// with nothing to decode or convert, so the window never waits on a large picture before it
// shows.

#include <QImage>
#include <QString>

namespace PictureRaw {

// "Sheet1.raw".
QString fileName(const QString &name);

// The pictures that also get a raw form: opaque ones of at least this many pixels.
constexpr qint64 kMinPixels = 100000;

// The form a picture is drawn in: RGB32 when every pixel is opaque, else premultiplied ARGB32.
QImage drawForm(const QImage &img);

// Writes the picture (in its draw form) in the raw form, replacing the file in one step;
// false if it cannot be written.
bool write(const QImage &img, const QString &path);

// The picture of a raw file, its pixels mapped from the file (read-only, shared); a null
// picture if the file is missing, too short or not in the raw form.
QImage map(const QString &path);

}  // namespace PictureRaw
