#pragma once
// The score library: ten category folders of score files, and the score list's rows (one row
// per item of a category folder whose name ends in ".note").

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
// Makes the library and its ten category folders where they are missing; false (with the
// reason) when one cannot be made.
bool ensureLibrary(const QString &library, QString *errorText = nullptr);

// The names of the items of a folder in listing order (by name, letter case ignored);
// empty when the folder is missing.
QStringList folderItems(const QString &folder);
// Whether an item is listed: its last five characters are ".note", letter case ignored.
bool isScoreName(const QString &name);
// Column 0: the row number n (from 1) as the last two characters of " " + n: " 1".."99", "00"...
QString rowNumber(int n);
// Column 1: the name with its first ".note" removed, letter case ignored.
QString scoreTitle(const QString &name);
// The rows of the listed items, in the order given: {number, title}.
QList<QStringList> rows(const QStringList &names);
// The listed items themselves, in the order of rows(): the file name behind each row.
QStringList listedNames(const QStringList &names);

// A name for a file called `name` in `folder` that no item there has: the name itself when
// it is free, else "<stem> 2<ext>", "<stem> 3<ext>"... where <ext> is its last ".note" (any
// letter case) or else its last extension.
QString freeName(const QString &folder, const QString &name);
// Moves a file into a folder under a free name (never over an existing file). Returns the
// new path, or an empty text with the reason in errorText.
QString moveInto(const QString &file, const QString &folder, QString *errorText = nullptr);

} // namespace scorelist
