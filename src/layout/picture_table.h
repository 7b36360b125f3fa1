#pragma once
// The table of picture items: every named picture of the program in its fixed order, with the
// flag that tells whether the picture shows its white pixels as transparent. The names are the
// files' names without ".png" ("PT21" is "PT21.png"); case matters ("KeyS7", "pianoB", "nOn").

#include <QString>
#include <QStringView>

struct PictureItemInfo {
    const char *name;
    bool transparent;
};

namespace PictureTable {

// Index of every item, in table order (PictureTable::Index_PT21 ...).
enum Index : int {
#define PICTURE_ITEM(name, transparent) Index_##name,
#include "layout/picture_items.def"
#undef PICTURE_ITEM
    Count
};

const PictureItemInfo &at(int index);     // index 0 .. Count - 1
int indexOf(QStringView name);            // -1 for a name that is no item
QString fileName(int index);              // "PT21.png"

}  // namespace PictureTable
