#pragma once
// The picture items: every named picture of the program, loaded from the resources folder on
// first use and kept for the whole run. All callers of an item share its one picture. Items
// marked transparent in the table show their white pixels as transparent: those pixels get
// alpha 0 right after loading, before any caller sees the picture. A file that is missing or
// unreadable gives a null picture and is tried again on the next call.

#include <QImage>
#include <QString>
#include <QStringList>

using Picture = QImage;   // a null image is "no picture" (the same alias as the toolkit's)

// The program's resources folder, where the build and the installation put the pictures
// (findAppFolders: build/Resources, or <prefix>/share/velkora); or the folder given to
// setResourcesFolder.
QString resourcesFolder();

// Points the picture items at another folder (tests use a temporary one); an empty text
// returns to the folder beside the executable. Pictures already loaded stay as they are.
void setResourcesFolder(const QString &folder);

// Starts reading the named pictures, in that order, on a worker thread, so that they are
// ready when the window first asks for them; a first use waits for the read if it is still
// running.
void prefetchPictures(const QStringList &names);

namespace PictureItem {

// The item of that name ("PT21"); a null picture for a name that is no item.
Picture byName(const QString &name);

// One accessor per item, named like the item: PictureItem::PT21(), PictureItem::KeyS7() ...
#define PICTURE_ITEM(name, transparent) Picture name();
#include "layout/picture_items.def"
#undef PICTURE_ITEM

}  // namespace PictureItem
