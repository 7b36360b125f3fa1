// The note-token parsers: a TokenString of any text lays out as at most 192 cells, each with a
// key that can be named, on a staff row, at its place; names, digits and keys convert within
// their ranges and a key's name reads back as the key.

#include "fuzz/fuzz_check.h"
#include "score/rebuild.h"
#include "score/staff.h"
#include "score/tokens.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList fields = score::tokenFields(text);
    FUZZ_CHECK(fields.size() <= score::kMaxTokens);
    FUZZ_CHECK(fields.size() == qMin<qsizetype>(text.count(QLatin1Char(' ')) + 1, score::kMaxTokens));
    for (int i = 1; i <= fields.size(); ++i) {
        const QString &token = fields.at(i - 1);
        FUZZ_CHECK(!token.contains(QLatin1Char(' ')));
        const score::TokenCell t = score::cellFromToken(token, i);
        const score::CellState &c = t.cell;
        FUZZ_CHECK(c.noteNo == c.nline + c.sf + c.ks);
        FUZZ_CHECK(c.noteNo >= 0 && c.noteNo <= score::kHighestKey);
        FUZZ_CHECK(c.sf >= -1 && c.sf <= 1);
        FUZZ_CHECK(c.sib >= 0 && c.sib <= 3);
        FUZZ_CHECK(c.left == score::tokenLeft(i));
        FUZZ_CHECK(c.top >= 60 && c.top <= 249);
        FUZZ_CHECK(c.note == token);
        FUZZ_CHECK(score::tokenName(token) + score::tokenVelocity(token) + score::tokenDuration(token) == token);

        const QString name = score::tokenName(token);
        const int pit = score::notePit(name);
        const int not_ = score::noteNot(name);
        FUZZ_CHECK(pit >= 0 && pit <= score::kHighestKey);
        FUZZ_CHECK(not_ >= 0 && not_ <= score::kHighestKey);
        if (not_ != 0) {
            FUZZ_CHECK(score::noteNot(score::noteStr(not_, false)) == not_);
            FUZZ_CHECK(score::noteNot(score::noteStr(not_, true)) == not_);
        }
        const int vel = score::noteVel(score::tokenVelocity(token));
        FUZZ_CHECK(vel >= 0 && vel <= 127);
        FUZZ_CHECK(score::durationTicks(score::tokenDuration(token)) >= 0);
        FUZZ_CHECK(score::isDigitText(score::tokenDuration(token)) == !score::pictureName(u'n', score::tokenDuration(token)).isEmpty());
    }
    return 0;
}
