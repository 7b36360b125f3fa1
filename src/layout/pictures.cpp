#include "layout/pictures.h"

#include "layout/picture_table.h"

#include <QCoreApplication>
#include <QDir>

#include <array>

namespace {

struct Slot {
    bool initialised = false;
    Picture cache;
};

std::array<Slot, PictureTable::Count> &itemSlots()
{
    static std::array<Slot, PictureTable::Count> all;
    return all;
}

QString &folderOverride()
{
    static QString folder;
    return folder;
}

// White shown as transparent: every pure white pixel gets alpha 0.
Picture whiteToTransparent(const QImage &loaded)
{
    QImage img = loaded.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                line[x] = 0x00FFFFFFu;
        }
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

Picture item(int index)
{
    Slot &slot = itemSlots()[index];
    if (!slot.initialised) {
        slot.initialised = true;
        slot.cache = Picture();
    }
    if (slot.cache.isNull()) {
        const QImage loaded(QDir(resourcesFolder()).filePath(PictureTable::fileName(index)));
        if (!loaded.isNull())
            slot.cache = PictureTable::at(index).transparent ? whiteToTransparent(loaded) : loaded;
    }
    return slot.cache;
}

}  // namespace

QString resourcesFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
}

void setResourcesFolder(const QString &folder)
{
    folderOverride() = folder;
}

namespace PictureItem {

Picture byName(const QString &name)
{
    const int index = PictureTable::indexOf(name);
    return index < 0 ? Picture() : item(index);
}

#define PICTURE_ITEM(name, transparent) \
    Picture name() { return item(PictureTable::Index_##name); }
#include "layout/picture_items.def"
#undef PICTURE_ITEM

}  // namespace PictureItem
