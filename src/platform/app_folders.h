#pragma once
// Where the program finds its own files: its pictures and data (the resources folder: the
// pictures, the help page, the digits of pi) and the in-order helper. Two shapes, told apart by
// what is on the disk:
//
//   installed (cmake --install)     <prefix>/bin/velkora
//                                   <prefix>/share/velkora/              the resources
//                                   <prefix>/libexec/velkora/velkora-in-order
//   the build folder                <root>/bin/velkora
//                                   <root>/Resources/                    the resources
//                                   <root>/bin/velkora-in-order
//
// The installed shape is taken when <prefix>/share/velkora is a folder; otherwise the build's.

#include <QString>

struct AppFolders {
    QString root;            // the folder above the executable's: the prefix, or the build folder
    QString resources;       // the pictures and data
    QString inOrderHelper;   // the in-order helper's path; the file may be missing
    bool installed = false;  // the installed shape
};

// The folders of the program whose executable lies in executableFolder; without it, of the
// running program (QCoreApplication::applicationDirPath()).
AppFolders findAppFolders(const QString &executableFolder = QString());
