#pragma once
// The harmony tables are text files compiled in as resources (:/harmony/<name>): one record a
// line, fields parted by "|", lines starting with "#" and empty lines skipped.

#include <QString>
#include <QStringList>
#include <QVector>

namespace harmony {

// The records of table `name`, each split at "|"; empty (with a warning) when it cannot be read.
QVector<QStringList> readTable(const QString &name);

// Field k + 1 of a comma-separated list (k from 0); empty outside the list.
QString listField(const QString &list, int k);

} // namespace harmony
