#pragma once
// The score library: ten category folders of score files, and the score list's rows (one row
// per item of a category folder whose name ends in ".note").

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace scorelist {

constexpr int kCategoryCount = 10;

// The library in the user's data folder: <dataFolder>/Velkora/ScoreBox.
QString libraryFolder(const QString &dataFolder);
// <library>/<category> ("Score00".."Score09").
QString categoryFolder(const QString &library, const QString &category);
// The name of category i: "Score0" followed by i.
QString categoryName(int i);
// Makes the library and its ten category folders where they are missing, each whatever
// became of the others; false (with the reasons, one line for each folder) when one cannot be
// made.
bool ensureLibrary(const QString &library, QString *errorText = nullptr);

// One item of a folder: its name as the system holds it (bytes, which need not be valid UTF-8)
// and as the list shows it (invalid bytes shown as replacement marks).
struct Item {
    QByteArray native;
    QString shown;
    bool operator==(const Item &) const = default;
};
// The items of a folder in listing order (by shown name, letter case ignored); empty when the
// folder is missing or cannot be read. `error` is then the system's error number (errno),
// else 0.
QList<Item> folderEntries(const QString &folder, int *error = nullptr);
// Their shown names.
QStringList folderItems(const QString &folder);
// Whether an item is listed: its last five characters are ".note", letter case ignored.
bool isScoreName(const QString &name);
// Column 0: the row number n (from 1): " 1".." 9", then "10".."99", "100", "1000"...
QString rowNumber(int n);
// Column 1: the name with its first ".note" removed, letter case ignored.
QString scoreTitle(const QString &name);
// The rows of the listed items, in the order given: {number, title}.
QList<QStringList> rows(const QStringList &names);
// The listed items themselves, in the order of rows(): the file name behind each row.
QStringList listedNames(const QStringList &names);
QList<Item> listedItems(const QList<Item> &items);

// A path as the system takes it: the folder's path and a name in the system's bytes.
QByteArray nativePath(const QString &folder, const QByteArray &nativeName);

// A name for a file called `name` in `folder` that no item there has: the name itself when
// it is free, else "<stem> 2<ext>", "<stem> 3<ext>"... where <ext> is its last ".note" (any
// letter case) or else its last extension.
QString freeName(const QString &folder, const QString &name);
// The same for a name in the system's bytes.
QByteArray freeNativeName(const QString &folder, const QByteArray &name);

// Moves a file into a folder under a free name (never over an existing file), whole or not at
// all: within one file system it is renamed; across file systems it is copied to a temporary
// file in the folder, given its name once complete, and only then removed from where it was.
// On any failure the file stays where it was and nothing of it is left in the folder. Returns
// the new path, or an empty text with the reason (in Japanese) in errorText.
QString moveInto(const QString &file, const QString &folder, QString *errorText = nullptr);
QByteArray moveIntoNative(const QByteArray &file, const QString &folder, QString *errorText = nullptr);

// Moves a file to the user's Trash (the freedesktop.org home Trash, in
// `dataFolder`/Trash), with the record of where it came from; whole or not at all, like
// moveInto. False, with the reason in errorText, when it could not.
bool moveToTrash(const QByteArray &file, const QString &dataFolder, QString *errorText = nullptr);

} // namespace scorelist
