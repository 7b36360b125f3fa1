/*
 * Brings pictures into one of two 32-bit pixel forms, stores them as flat files and maps those
 * files back without copying the pixels. The form chosen by drawForm decides which mark write puts
 * first, and map turns that mark back into the same image format. Both rely on one layout: mark at
 * byte 0, width at 8, height at 12, pixels from 16. A change to it must be made in both.
 */
#include "layout/picture_raw.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'K', 'R', 'A', 'W', 'P', 'I', 'X'};        // premultiplied
constexpr char kOpaqueMagic[8] = {'V', 'K', 'R', 'A', 'W', 'R', 'G', 'B'};  // every pixel opaque
constexpr qint64 kHeader = 16;
// At this limit the pixels take 32768 * 32768 * 4 = 4294967296 bytes, too many for 32 bits, hence
// the qint64 sums.
constexpr int kMaxSide = 1 << 15;

void closeMapped(void *file)
{
    delete static_cast<QFile *>(file);   // unmaps what it mapped
}

}  // namespace

namespace PictureRaw {

QString fileName(const QString &name)
{
    return name + QStringLiteral(".raw");
}

QImage drawForm(const QImage &img)
{
    if (img.isNull() || !img.hasAlphaChannel())
        return img.convertToFormat(QImage::Format_RGB32);
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        // The first pixel that is not fully opaque settles the form.
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return argb.convertToFormat(QImage::Format_RGB32);
}

bool write(const QImage &img, const QString &path)
{
    if (img.isNull() || img.width() > kMaxSide || img.height() > kMaxSide)
        return false;
    const QImage pm = drawForm(img);
    const bool opaque = pm.format() == QImage::Format_RGB32;
    // Until commit succeeds, an existing file at the path stays untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char header[kHeader];
    std::memcpy(header, opaque ? kOpaqueMagic : kMagic, sizeof kMagic);
    const quint32 size[2] = {quint32(pm.width()), quint32(pm.height())};
    std::memcpy(header + sizeof kMagic, size, sizeof size);
    bool ok = out.write(header, kHeader) == kHeader;
    const qint64 row = qint64(pm.width()) * 4;
    for (int y = 0; ok && y < pm.height(); ++y)
        ok = out.write(reinterpret_cast<const char *>(pm.constScanLine(y)), row) == row;
    return ok && out.commit();
}

QImage map(const QString &path)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly) || file->size() < kHeader) {
        delete file;
        return QImage();
    }
    const qint64 total = file->size();
    uchar *data = file->map(0, total);
    quint32 size[2] = {0, 0};
    if (data)
        std::memcpy(size, data + sizeof kMagic, sizeof size);
    const qint64 w = size[0], h = size[1];
    const bool opaque = data && std::memcmp(data, kOpaqueMagic, sizeof kOpaqueMagic) == 0;
    // The length must match exactly: a 10 x 5 picture needs 16 + 200 = 216 bytes.
    if (!data || (!opaque && std::memcmp(data, kMagic, sizeof kMagic) != 0) || w < 1 || h < 1
        || w > kMaxSide || h > kMaxSide || total != kHeader + w * h * 4) {
        delete file;
        return QImage();
    }
    // The picture owns the file: the mapping lasts as long as the picture and its copies.
    return QImage(static_cast<const uchar *>(data + kHeader), int(w), int(h), qsizetype(w * 4),
                  opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied, closeMapped, file);
}

}  // namespace PictureRaw
