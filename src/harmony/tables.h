#pragma once
// The harmony tables are text files compiled in as resources (:/harmony/<name>). A record
// table has one record a line, fields parted by "|", lines starting with "#" and empty lines
// skipped; a comma list is one line of fields separated by commas.

#include <QString>
#include <QStringList>
#include <QVector>

namespace harmony {

// The records of table `name`, each split at "|"; empty (with a warning) when it cannot be read.
QVector<QStringList> readTable(const QString &name);

// Field k + 1 of a comma-separated list (k from 0); empty outside the list.
QString listField(const QString &list, int k);

// The fields of a comma-list table: a file of one line, fields separated by commas.
QStringList commaList(const QString &name);
// The records of a table of tab-separated fields, lines starting with "#" left out.
QVector<QStringList> tabTable(const QString &name);

} // namespace harmony
