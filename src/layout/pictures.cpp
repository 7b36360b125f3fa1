#include "layout/pictures.h"

#include "layout/picture_raw.h"
#include "layout/picture_table.h"
#include "platform/app_folders.h"

#include <QDir>

#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <exception>
#include <thread>
#include <vector>

namespace {

struct Slot {
    bool initialised = false;
    Picture cache;
    std::shared_future<Picture> pending;   // a load started ahead of its first use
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

Picture load(int index, const QString &folder)
{
    const PictureItemInfo &info = PictureTable::at(index);
    // A large opaque picture's raw form, where the generator wrote one: mapped, ready to draw.
    if (!info.transparent) {
        const Picture raw = PictureRaw::map(QDir(folder).filePath(PictureRaw::fileName(QString::fromLatin1(info.name))));
        if (!raw.isNull())
            return raw;
    }
    const QImage loaded(QDir(folder).filePath(PictureTable::fileName(index)));
    if (loaded.isNull())
        return Picture();
    // Premultiplied, or RGB32 when every pixel is opaque: the forms the window's painter draws
    // without converting (a picture in any other form is converted on every draw, a large one
    // across a pool of threads), the second known to cover what it is drawn on.
    return info.transparent ? whiteToTransparent(loaded) : PictureRaw::drawForm(loaded);
}

Picture item(int index)
{
    Slot &slot = itemSlots()[index];
    if (!slot.initialised) {
        slot.initialised = true;
        slot.cache = Picture();
    }
    if (slot.cache.isNull() && slot.pending.valid()) {
        slot.cache = slot.pending.get();
        slot.pending = {};
    }
    if (slot.cache.isNull())
        slot.cache = load(index, resourcesFolder());
    return slot.cache;
}

}  // namespace

QString resourcesFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return findAppFolders().resources;
}

void setResourcesFolder(const QString &folder)
{
    folderOverride() = folder;
}

void prefetchPictures(const QStringList &names)
{
    struct Job {
        int index;
        std::promise<Picture> promise;
    };
    auto jobs = std::make_shared<std::vector<Job>>();
    for (const QString &name : names) {
        const int index = PictureTable::indexOf(name);
        if (index < 0)
            continue;
        Slot &slot = itemSlots()[index];
        if (!slot.cache.isNull() || slot.pending.valid())
            continue;
        jobs->push_back(Job{index, {}});
        slot.pending = jobs->back().promise.get_future().share();
    }
    if (jobs->empty())
        return;
    // One worker reads them in the order given, which is the order the window asks for them:
    // it keeps ahead of the window, which has its controls to make between two pictures.
    // A worker that has finished is joined when the next one starts; those still reading when
    // the program ends are waited for.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    static struct Workers {
        std::vector<Worker> all;
        ~Workers()
        {
            for (Worker &w : all)
                w.thread.join();
        }
    } workers;
    for (auto it = workers.all.begin(); it != workers.all.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers.all.erase(it);
        } else {
            ++it;
        }
    }
    try {
        workers.all.reserve(workers.all.size() + 1);   // the worker, once started, is kept
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([jobs, done, folder = resourcesFolder()] {
            for (Job &job : *jobs) {
                try {
                    job.promise.set_value(load(job.index, folder));
                } catch (...) {
                    job.promise.set_exception(std::current_exception());
                }
            }
            done->store(true);
        });
        workers.all.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::exception &) {
        // No thread to spare: each picture loads on its first use instead.
        for (const Job &job : *jobs)
            itemSlots()[job.index].pending = {};
    }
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
