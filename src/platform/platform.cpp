#include "platform/platform.h"

#include "platform/sound/fluid_sound_engine.h"
#include "platform/desktop/gnome_desktop.h"
#include "platform/sound/output_latency.h"
#include "platform/desktop/process_system_volume.h"
#include "platform/qt_dialogs.h"
#include "platform/input/qt_key_state.h"
#include "platform/steady_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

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
    // One runner for the desktop picture and the volume: when both have gone, it kills what
    // still runs, but for a picture being set, and waits for all of it at most
    // QProcessRunner::kReapWaitMs in all. The in-order helper sits beside the executable.
    const auto runner = std::make_shared<QProcessRunner>();
    platform.desktop = std::make_shared<GnomeDesktopBackground>(
        runner, QStringLiteral("/usr/share/backgrounds"), QStringList{QStringLiteral("/usr/share/wallpapers")},
        QCoreApplication::applicationDirPath() + QStringLiteral("/" VELKORA_IN_ORDER_NAME));
    platform.volume = std::make_shared<ProcessSystemVolume>(runner);
    // As in an application bundle: <root>/bin/velkora, <root>/Resources.
    platform.appFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    platform.resourcesFolder = platform.appFolder + QStringLiteral("/Resources");
    return platform;
}
