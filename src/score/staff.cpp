#include "score/staff.h"

#include "score/fields.h"
#include "score/note_tables.h"
#include "score/tokens.h"

#include <climits>
#include <cmath>

namespace score {

namespace {

// Every rule here is defined for every int: sums are taken wide and held to the int range.
int clampToInt(qint64 v)
{
    return int(qBound(qint64(INT_MIN), v, qint64(INT_MAX)));
}

// The multiple of `step` nearest to v (halves away from zero), held to the multiples of
// `step` inside the int range.
int nearestMultiple(int v, int step)
{
    const qint64 q = std::llround(double(v) / step);   // exact: |v| < 2^53
    const qint64 hi = qint64(INT_MAX) - INT_MAX % step;
    const qint64 lo = qint64(INT_MIN) - INT_MIN % step;
    return int(qBound(lo, q * step, hi));
}

} // namespace

int noteLine(int key)
{
    const int o = key / 12;
    const qint64 shift = (qint64(o) - 5) * 21;
    const int r = key % 12;   // with the sign of the key
    int base;
    switch (r) {
    case 0: case 1: base = 144; break;
    case 2: case 3: base = 141; break;
    case 4: base = 138; break;
    case 5: case 6: base = 135; break;
    case 7: case 8: base = 132; break;
    case 9: case 10: base = 129; break;
    case 11: base = 126; break;
    default: base = 0; break;
    }
    return clampToInt(base - shift);
}

bool isWhiteKey(int key)
{
    switch (((key % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10:
        return false;
    default:
        return true;
    }
}

int notePosition(int key)
{
    if (key < kLowestReadKey || key > kHighestKey)
        return kBottomRow;
    return noteLine(isWhiteKey(key) ? key : key + 1);
}

int whiteKeyAtRow(int top)
{
    const int n = clampToInt((qint64(top) - 57) / 3);   // the fraction dropped, toward zero
    return int(decimalValue(field(QString::fromLatin1(tables::kWhiteKeys), u',', n)));
}

int keySignatureAlteration(int keyN, int nline)
{
    // Cumulative: sharps F C G D A E B, flats B E A D G C F (pitch classes, C = 0).
    static const int sharpOrder[7] = {5, 0, 7, 2, 9, 4, 11};
    static const int flatOrder[7] = {11, 4, 9, 2, 7, 0, 5};
    if (keyN < 1 || keyN > 14)
        return 0;
    const int pc = ((nline % 12) + 12) % 12;
    const bool sharps = keyN <= 7;
    const int count = sharps ? keyN : keyN - 7;
    const int *order = sharps ? sharpOrder : flatOrder;
    for (int i = 0; i < count; ++i)
        if (order[i] == pc)
            return sharps ? 1 : -1;
    return 0;
}

bool upperPictureSet(int top, PictureBounds b)
{
    if (top <= b.b1)
        return true;
    if (top <= b.b2)
        return false;
    if (top <= b.b3)
        return true;
    return false;
}

int snapLeft(int left)
{
    return nearestMultiple(left, 8);
}

int snapTop(int top)
{
    return nearestMultiple(top, 3);
}

int barLineNudge(int left, int upperLimit)
{
    if (left < kScoreLeft)
        return kScoreLeft;
    for (int line = kScoreLeft + kBarWidth; line <= kScoreLeft + 5 * kBarWidth; line += kBarWidth) {
        if (left == line - 16)
            return left - 8;
        if (left == line - 8)
            return left + 8;
    }
    if (left > upperLimit)
        return upperLimit;
    return left;
}

int clampRow(int top)
{
    if (top < kTopRow)
        return kTopRow;
    if (top > kBottomRow)
        return kBottomRow;
    return top;
}

int restRow(int top)
{
    return top < 147 ? 136 : 172;
}

int menuRestRow(int top)
{
    return top < 117 ? 106 : 142;
}

int sfFromSib(int sib, int ks, int currentSf)
{
    switch (sib) {
    case 1: return 1;
    case 2: return -1;
    case 3: return ks == 1 ? -1 : ks == -1 ? 1 : 0;
    default: return currentSf;
    }
}

void keepKeyInRange(int nline, int &sf, int &sib, int ks)
{
    const bool onStaff = nline >= kLowestReadKey && nline <= kHighestKey;
    const int low = onStaff ? kLowestReadKey : 0;
    const qint64 key = qint64(nline) + sf + ks;
    if (key >= low && key <= kHighestKey)
        return;
    // The alteration that brings the key to the nearer end of the range (as near as an int
    // alteration can).
    sf = clampToInt(qint64(sf) + (key > kHighestKey ? kHighestKey - key : low - key));
    if (sf == 0)
        sib = 0;
    else if (ks != 0 && qint64(sf) == -qint64(ks))
        sib = 3;
    else
        sib = sf > 0 ? 1 : 2;
}

OverlapScan::OverlapScan(int left, int top, int ownIndex, Kind kind)
    : kind_(kind), left_(left), start_(top), top_(top), own_(ownIndex)
{
    tried_.insert(top);
}

void OverlapScan::visit(bool exists, int left, int top)
{
    if (done_)
        return;
    if (!exists) {
        done_ = true;
        return;
    }
    if (index_ != own_ && left == left_ && top == top_) {
        if (kind_ == Rest) {
            top_ += 18;
            index_ = 1;
            return;
        }
        top_ += 6;
        if (top_ > kBottomRow)
            top_ = kWrapRow;
        if (tried_.contains(top_)) {
            top_ = start_;   // every reachable row is taken: the note keeps its own place
            done_ = true;
            return;
        }
        tried_.insert(top_);
        index_ = 1;
        return;
    }
    ++index_;
}

} // namespace score
