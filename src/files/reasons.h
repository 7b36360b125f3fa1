#pragma once
// Why a file could not be written, read or moved, in the words the user reads: Japanese for the
// reasons a user meets (a full disk, no permission, a read-only disk, a missing file or folder,
// a file too large, a folder where a file was meant or a file where a folder was, a name too
// long, a loop of links, ...), and for the rest a Japanese sentence around the system's text.

#include <QFileDevice>
#include <QString>

namespace filereason {

// The reason for the system error number `error` (errno). For a number not in the table: the
// system's text for it within a Japanese sentence, or `otherwise` when `error` is 0.
QString fromErrno(int error, const QString &otherwise = QString());

// The same for a failed QFile operation: the error number the system left (when there is one),
// else what the device's error kind tells, else the device's own text.
QString fromDevice(int error, QFileDevice::FileError kind, const QString &deviceText);

} // namespace filereason
