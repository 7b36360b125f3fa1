#pragma once
// The desktop picture through GNOME's settings (the gsettings program). Where gsettings is
// missing or fails, there is no current picture and setting one does nothing.

#include "platform/platform.h"
#include "platform/process_runner.h"

#include <QStringList>

#include <memory>

class GnomeDesktopBackground : public DesktopBackground {
public:
    explicit GnomeDesktopBackground(std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>(),
                                    QString picturesFolder = QStringLiteral("/usr/share/backgrounds"),
                                    QStringList moreFolders = {QStringLiteral("/usr/share/wallpapers")});

    QString currentImage() override;
    bool setImage(const QString &path) override;
    QString picturesFolder() override;
    // The pictures folder and the further folders that exist.
    QStringList picturesFolders() override;

private:
    bool gsettingsAvailable();

    std::shared_ptr<ProcessRunner> runner_;
    QString picturesFolder_;
    QStringList moreFolders_;
    int available_ = -1;   // -1 not yet known
};
