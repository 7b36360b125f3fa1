/*
 * Runs gsettings through the shared runner to read and set the desktop picture. Both ways first
 * pass gsettingsAvailable(), which also keeps a null runner from being used. The folder queries
 * start no program and look at the disk anew on each call.
 */
#include "platform/gnome_desktop.h"

#include <QFileInfo>
#include <QtDebug>

namespace {
constexpr int kTimeoutMs = 3000;
}

GnomeDesktopBackground::GnomeDesktopBackground(std::shared_ptr<ProcessRunner> runner, QString picturesFolder,
                                               QStringList moreFolders)
    : runner_(std::move(runner)), picturesFolder_(std::move(picturesFolder)), moreFolders_(std::move(moreFolders))
{
}

bool GnomeDesktopBackground::gsettingsAvailable()
{
    // Asked once per object: -1 becomes 0 or 1 and stays, so a gsettings installed later goes
    // unnoticed.
    if (available_ < 0)
        available_ = runner_ && runner_->available(GSettingsGetPictureCall().program) ? 1 : 0;
    return available_ == 1;
}

QString GnomeDesktopBackground::currentImage()
{
    if (!gsettingsAvailable())
        return {};
    const ProcessResult result = runner_->run(GSettingsGetPictureCall(), kTimeoutMs);
    return result.ok() ? PathFromGSettingsValue(result.output) : QString();
}

bool GnomeDesktopBackground::setImage(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile() || !gsettingsAvailable())
        return false;
    const QList<ProgramCall> calls = GSettingsSetPictureCalls(path);
    // Stays false when there are no calls to run.
    bool ok = false;
    for (int i = 0; i < calls.size(); ++i) {
        const ProcessResult result = runner_->run(calls[i], kTimeoutMs);
        // The first key decides; the dark-mode key is missing on older desktops.
        if (i == 0) {
            ok = result.ok();
            if (!ok)
                break;
        }
    }
    return ok;
}

QString GnomeDesktopBackground::picturesFolder()
{
    return QFileInfo(picturesFolder_).isDir() ? picturesFolder_ : QString();
}

QStringList GnomeDesktopBackground::picturesFolders()
{
    QStringList folders;
    for (const QString &f : QStringList{picturesFolder_} + moreFolders_) {
        // Duplicates are found by exact text, so "/a" and "/a/" would both be listed; the pictures
        // folder, if it exists, comes first.
        if (!f.isEmpty() && QFileInfo(f).isDir() && !folders.contains(f))
            folders << f;
    }
    return folders;
}
