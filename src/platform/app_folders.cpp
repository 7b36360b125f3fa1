#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// VELKORA_INSTALLED_DATA and VELKORA_INSTALLED_HELPER_DIR: the installed places of the resources
// and of the helper, relative to the installed program's folder (../share/velkora and
// ../libexec/velkora), given by the build (src/platform/sources.cmake) from the folders its
// install rules use.

AppFolders findAppFolders(const QString &executableFolder)
{
    const QString bin = executableFolder.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolder;
    AppFolders folders;
    folders.root = QDir::cleanPath(bin + QStringLiteral("/.."));
    const QDir binDir(bin);
    const QString installedData = QDir::cleanPath(binDir.filePath(QStringLiteral(VELKORA_INSTALLED_DATA)));
    folders.installed = QFileInfo(installedData).isDir();
    if (folders.installed) {
        folders.resources = installedData;
        folders.inOrderHelper = QDir::cleanPath(
            binDir.filePath(QStringLiteral(VELKORA_INSTALLED_HELPER_DIR "/" VELKORA_IN_ORDER_NAME)));
    } else {
        folders.resources = QDir(folders.root).filePath(QStringLiteral("Resources"));
        folders.inOrderHelper = QDir::cleanPath(bin + QStringLiteral("/" VELKORA_IN_ORDER_NAME));
    }
    return folders;
}
