/*
 * Converts between score text and cells: the text is split at blanks, a token's number sets its x,
 * and sorting by x restores the order on the way back.
 */
#include "score/rebuild.h"

#include "score/staff.h"
#include "score/tokens.h"

#include <algorithm>

namespace score {

QStringList tokenFields(const QString &text)
{
    // Only the fields kept are ever made: a huge text costs no more than 192 of them.
    QStringList fields;
    qsizetype from = 0;
    while (fields.size() < kMaxTokens) {
        const qsizetype at = text.indexOf(u' ', from);
        fields.append(text.mid(from, (at < 0 ? text.size() : at) - from));
        if (at < 0)
            break;
        from = at + 1;
    }
    return fields;
}

int tokenLeft(int i)
{
    // The integer division adds 16 px for each full bar before the token: token 4 lands at 224,
    // token 5 at 272.
    return 96 + 32 * i + 16 * ((i - 1) / 4);
}

TokenCell cellFromToken(const QString &token, int i)
{
    TokenCell t;
    CellState &c = t.cell;
    c.note = token;
    const QString name = tokenName(token);
    c.nline = notePit(name.left(2));
    c.sf = noteSf(name);
    c.sib = noteSib(name);
    c.ks = 0;
    // Must run before noteNo is summed, as it may change sf: nline 108 with sf +1 ends as sf 0 and
    // key 108.
    keepKeyInRange(c.nline, c.sf, c.sib, c.ks);
    c.noteNo = c.nline + c.sf + c.ks;
    c.ve = tokenVelocity(token);
    c.dr = tokenDuration(token);
    c.left = tokenLeft(i);
    c.top = noteLine(c.nline);
    if (!c.isRest()) {
        c.position = upperPictureSet(c.top, kPlacedBounds);
        t.picture = pictureName(c.position ? u'u' : u'n', c.dr);
    } else {
        c.top = 136;
        t.picture = pictureName(u'r', c.dr);
    }
    return t;
}

QString joinByPlace(const QVector<QPair<int, QString>> &leftAndNote)
{
    QVector<QPair<int, QString>> cells = leftAndNote;
    std::stable_sort(cells.begin(), cells.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QString out;
    // The blank after the last token makes tokenFields return one more, empty field, if its limit
    // leaves room.
    for (const auto &c : cells)
        out += c.second + u' ';
    return out;
}

} // namespace score
