#pragma once
// The desktop-picture slideshow's rules: which files of the desktop-pictures folders are
// pictures, and which one a random number picks.

#include <QString>
#include <QStringList>

namespace slideshow {

constexpr int kMaxPictures = 5000; // a folder tree larger than this is cut short

// True for the picture files a desktop can show (by extension, any letter case).
bool isPictureFile(const QString &name);
// Every picture file under the folders (their sub-folders included, hidden ones left out),
// as absolute paths, each folder's files in name order, at most kMaxPictures in all. Folders
// that do not exist give nothing.
QStringList collectPictures(const QStringList &folders);
// The picture a uniform random number r in [0, 1) picks among count pictures: 0 to count - 1,
// each alike, the last one included; -1 when there is none.
int pictureIndex(double r, int count);

} // namespace slideshow
