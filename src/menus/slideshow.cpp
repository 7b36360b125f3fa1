/*
 * Gathers picture paths from folder trees and maps a random number to an index in such a list. The
 * functions keep no state between calls besides a constant suffix list.
 */
#include "menus/slideshow.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace slideshow {

bool isPictureFile(const QString &name)
{
    static const QStringList kSuffixes = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("svg"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("jxl"), QStringLiteral("tif"),
        QStringLiteral("tiff"),
    };
    const QString suffix = QFileInfo(name).suffix().toLower();
    // A name such as ".png" has a suffix but an empty base name, and is refused.
    return kSuffixes.contains(suffix) && !QFileInfo(name).completeBaseName().isEmpty();
}

QStringList collectPictures(const QStringList &folders)
{
    QStringList all;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // The cap cuts in directory order, before sorting, and counts duplicates.
        while (it.hasNext() && all.size() + found.size() < kMaxPictures) {
            const QString path = it.next();
            if (isPictureFile(path) && QFileInfo(path).isReadable())
                found << QDir::cleanPath(path);
        }
        std::sort(found.begin(), found.end());
        all += found;
    }
    // Overlapping folders list a file twice; the first stays.
    all.removeDuplicates();
    return all;
}

int pictureIndex(double r, int count)
{
    if (count <= 0 || !std::isfinite(r))
        return -1;
    const int i = int(r * count);   // truncation: r in [0, 1) gives 0 .. count - 1
    // With count 3, r = 0.5 gives 1, and r = 1.0 gives 3, clamped to 2.
    return std::clamp(i, 0, count - 1);
}

} // namespace slideshow
