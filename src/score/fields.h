#pragma once
// Reading the comma-separated tables and the digits inside texts.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QStringView>

namespace score {

// Field n of the text cut at sep, counted from 1; a field beyond either end is the empty text.
QString field(QStringView text, QChar sep, int n);
// Number of fields of the text cut at sep (the empty text has one, empty, field).
int fieldCount(QStringView text, QChar sep);
// A decimal number at the start of the text (after blanks, with an optional sign); 0 when
// there is none, as for the empty text.
qint64 decimalValue(QStringView text);
// A hexadecimal number written as the text: "9" 9, "A" 10, "10" 16; 0 when the text does
// not start with a hexadecimal digit (the empty text included).
qint64 hexValue(QStringView text);

// The lines of a table file (a resource such as ":/editing/palette.tsv"), each split at tabs;
// empty lines and lines starting with "#" (comments) are left out. A missing table stops the
// program: tables are built into it.
QVector<QStringList> tableLines(const QString &resource);

} // namespace score
