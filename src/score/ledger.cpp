#include "score/ledger.h"

#include "score/staff.h"

namespace score {

namespace {
constexpr int kRowC4 = 144;         // the window row of middle C
constexpr int kStepPixels = 3;      // rows per diatonic step
constexpr int kHeadRow = 17;        // the head's pixel row within the cell
constexpr int kTrebleLedger = 12;   // A5: the first line above the treble staff (steps from C4)
constexpr int kBassLedger = -12;    // E2: the first line below the bass staff
}

QVector<int> ledgerLineRows(int top, int cellHeight)
{
    return ledgerLineRows(top, 0, cellHeight);
}

QVector<int> ledgerLineRows(int top, int firstRow, int endRow)
{
    QVector<int> rows;
    if (top < kTopRow || top > kBottomRow || (kRowC4 - top) % kStepPixels != 0)
        return rows;
    const int step = (kRowC4 - top) / kStepPixels;
    const auto add = [&](int lineStep) {
        const int y = kHeadRow + kStepPixels * (step - lineStep);
        if (y >= firstRow && y < endRow)
            rows << y;
    };
    if (step == 0)
        add(0);   // middle C, on its own line between the staves
    for (int s = kTrebleLedger; s <= step; s += 2)
        add(s);
    for (int s = kBassLedger; s >= step; s -= 2)
        add(s);
    return rows;
}

} // namespace score
