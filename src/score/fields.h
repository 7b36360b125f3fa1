#pragma once
// Reading the comma-separated tables and the digits inside texts.

#include <QString>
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

} // namespace score
