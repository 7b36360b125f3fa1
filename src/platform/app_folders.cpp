#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// VELKORA_INSTALL_DATA_DIR and VELKORA_INSTALL_HELPER_DIR: the installed places, relative to
// the prefix, given by the build (the top CMakeLists.txt), whose install rules use them too.

AppFolders findAppFolders(const QString &executableFolder)
{
    const QString bin = executableFolder.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolder;
    AppFolders folders;
    folders.root = QDir::cleanPath(bin + QStringLiteral("/.."));
    const QDir root(folders.root);
    const QString installedData = QDir::cleanPath(root.filePath(QStringLiteral(VELKORA_INSTALL_DATA_DIR)));
    folders.installed = QFileInfo(installedData).isDir();
    if (folders.installed) {
        folders.resources = installedData;
        folders.inOrderHelper = QDir::cleanPath(
            root.filePath(QStringLiteral(VELKORA_INSTALL_HELPER_DIR "/" VELKORA_IN_ORDER_NAME)));
    } else {
        folders.resources = root.filePath(QStringLiteral("Resources"));
        folders.inOrderHelper = QDir::cleanPath(bin + QStringLiteral("/" VELKORA_IN_ORDER_NAME));
    }
    return folders;
}
