#pragma once
// The computer-keyboard layouts: the Mac virtual key codes that the preferences window writes
// into MW::key(0) to key(7) for the JIS layout (keyboardFlag 0) and the US layout (1). The
// codes are the table tables/layoutkeys.tsv.

#include <QString>
#include <QVector>

namespace layoutkeys {

constexpr int kCount = 8;

struct Table {
    QVector<int> jis;
    QVector<int> us;
    bool ok() const { return jis.size() == kCount && us.size() == kCount; }
};

// Reads the table's text: "element<TAB>JIS<TAB>US" rows in element order, '#' comments.
// A malformed table is returned incomplete (ok() false).
Table parse(const QString &text);
// The row of a layout: 0 the JIS row, any other value the US row.
QVector<int> row(int keyboardFlag);

} // namespace layoutkeys
