/*
 * Answers lookups of picture items by number or by name, from one constant array and a name index
 * built on first use.
 */
#include "layout/picture_table.h"

#include <QHash>

namespace {

constexpr PictureItemInfo kItems[] = {
#define PICTURE_ITEM(name, transparent) {#name, transparent},
#include "layout/picture_items.def"
#undef PICTURE_ITEM
};

// An Index value is used directly as a position in the array, so both must have the same length.
static_assert(sizeof(kItems) / sizeof(kItems[0]) == PictureTable::Count);

const QHash<QString, int> &indexByName()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> h;
        for (int i = 0; i < PictureTable::Count; ++i)
            h.insert(QString::fromLatin1(kItems[i].name), i);
        return h;
    }();
    return table;
}

}  // namespace

namespace PictureTable {

// Unchecked: the -1 of indexOf must not get here.
const PictureItemInfo &at(int index)
{
    return kItems[index];
}

int indexOf(QStringView name)
{
    return indexByName().value(name.toString(), -1);
}

QString fileName(int index)
{
    return QString::fromLatin1(kItems[index].name) + QStringLiteral(".png");
}

}  // namespace PictureTable
