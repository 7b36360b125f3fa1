#pragma once
// The score list's rows: one row per item of a category folder whose name ends in ".note".

#include <QList>
#include <QString>
#include <QStringList>

namespace scorelist {

// <appFolder>/ScoreBox/<category>
QString categoryFolder(const QString &appFolder, const QString &category);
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

} // namespace scorelist
