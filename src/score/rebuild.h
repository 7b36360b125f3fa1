#pragma once
// A score as text: laying a TokenString out as cells, and the cells back as a TokenString.

#include "score/cell_state.h"

#include <QPair>
#include <QStringList>
#include <QVector>

namespace score {

constexpr int kMaxTokens = 192;   // 48 bars of four

// The blank-separated fields of a TokenString, at most 192. An empty field (two blanks in a
// row, a leading or a trailing blank) keeps its place in the layout but makes no cell.
QStringList tokenFields(const QString &text);

// x of token i (from 1): four to a bar, 32 px apart, the first 8 px after the bar line.
int tokenLeft(int i);

// The cell that token i makes: every field from the token alone (no key signature), placed on
// the row of its natural key with the picture set of bounds 105/147/189; a rest at row 136.
struct TokenCell {
    CellState cell;
    QString picture;   // picture item name; empty: none
};
TokenCell cellFromToken(const QString &token, int i);

// The cells' tokens ordered by x (equal x keeps index order), each followed by one blank.
QString joinByPlace(const QVector<QPair<int, QString>> &leftAndNote);

} // namespace score
