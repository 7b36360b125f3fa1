#pragma once
// Ledger lines: a note above or below the two staves (and middle C between them) stands on
// short lines at its head, as in printed music.

#include <QVector>

namespace score {

// The rows, in the note cell's own pixels, of the ledger lines a note cell on window row
// `top` draws at its head: one for each line from the staff out to the note, as far as they
// fall within a cell of cellHeight pixels. Nothing for a note on or within the staves, or
// for a row that is not a staff row.
QVector<int> ledgerLineRows(int top, int cellHeight = 35);
// The same lines on the cell's rows from firstRow up to (not including) endRow; rows above
// the cell are negative. The printed page, which has no guides on the ledger rows, draws
// every line from the staff out to the note.
QVector<int> ledgerLineRows(int top, int firstRow, int endRow);

} // namespace score
