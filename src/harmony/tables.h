#pragma once
// The data tables of chords and composition, compiled in from src/harmony/tables/ and read
// once. A comma list is a table given as one line of fields separated by commas.

#include <QString>
#include <QStringList>

namespace harmony {

// The text of the table file `name` (":/harmony/<name>"), without a final line break; empty
// when there is no such file.
QString tableText(const QString &name);
// The fields of a comma-list table.
QStringList commaList(const QString &name);

} // namespace harmony
