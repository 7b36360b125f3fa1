#include "platform/platform.h"

#include "platform/app_folders.h"
#include "platform/sound/fluid_sound_engine.h"
#include "platform/desktop/gnome_desktop.h"
#include "platform/sound/output_latency.h"
#include "platform/desktop/process_system_volume.h"
#include "platform/qt_dialogs.h"
#include "platform/input/qt_key_state.h"
#include "platform/steady_clock.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace {
// Where the program found its files (QT_LOGGING_RULES="velkora.folders.debug=true").
Q_LOGGING_CATEGORY(lcFolders, "velkora.folders", QtWarningMsg)
}

Platform Platform::real()
{
    Platform platform;
    platform.clock = std::make_shared<SteadyClock>();
    platform.dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The instruments load once the window has been painted (MW calls start()).
    FluidSynthEngine::Options sound;
    sound.waitForStart = true;
    sound.latencyFile = output_latency::filePath(platform.dataFolder);
    platform.sound = std::make_shared<FluidSynthEngine>(sound);
    platform.keys = std::make_shared<QtKeyState>();
    platform.dialogs = std::make_shared<QtDialogs>();
    // The pictures and data, and the in-order helper: installed under the prefix, or in the
    // build folder (platform/app_folders.h).
    const AppFolders folders = findAppFolders();
    qCDebug(lcFolders).noquote() << (folders.installed ? "installed" : "build folder") << folders.root
                                 << "resources" << folders.resources << "in-order helper"
                                 << folders.inOrderHelper
                                 << (QFileInfo(folders.inOrderHelper).isExecutable() ? "found" : "missing");
    // One runner for the desktop picture and the volume: when both have gone, it kills what
    // still runs, but for a picture being set, and waits for all of it at most
    // QProcessRunner::kReapWaitMs in all.
    const auto runner = std::make_shared<QProcessRunner>();
    platform.desktop = std::make_shared<GnomeDesktopBackground>(
        runner, QStringLiteral("/usr/share/backgrounds"), QStringList{QStringLiteral("/usr/share/wallpapers")},
        folders.inOrderHelper);
    platform.volume = std::make_shared<ProcessSystemVolume>(runner);
    platform.appFolder = folders.root;
    platform.resourcesFolder = folders.resources;
    return platform;
}
