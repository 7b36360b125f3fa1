// The score-file reader: whatever the bytes, every value it gives is inside its limits, the
// problems it keeps are bounded, and the score it gives, written and read again, is the same
// score with nothing wrong in it.

#include "files/scorefile.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>

namespace {

bool isDigit(const QString &d)
{
    return d.size() == 1 && QStringLiteral("0123456789ABCDEF").contains(d);
}

void checkScore(const scorefile::Score &s)
{
    FUZZ_CHECK(s.keyN >= 0 && s.keyN <= scorefile::kMaxKeyN);
    FUZZ_CHECK(s.timeN >= 0 && s.timeN <= scorefile::kMaxTimeN);
    FUZZ_CHECK(s.tempoStep >= 0 && s.tempoStep <= scorefile::kMaxTempoStep);
    FUZZ_CHECK(s.group >= 0 && s.group <= scorefile::kMaxGroup && s.group != scorefile::kSeparatorGroup);
    FUZZ_CHECK(s.instrument >= 0 && s.instrument <= scorefile::kMaxInstrumentRow);
    FUZZ_CHECK(s.cells.size() <= scorefile::kMaxCells);
    FUZZ_CHECK(!s.title.contains(QLatin1Char(';')) && !s.title.contains(QLatin1Char('\r')));
    for (const scorefile::CellRecord &c : s.cells) {
        FUZZ_CHECK(c.left >= scorefile::kMinLeft && c.left <= scorefile::kMaxLeft);
        FUZZ_CHECK(c.top >= scorefile::kMinTop
                   && c.top <= (c.ve == QLatin1String("0") ? scorefile::kMaxRestTop : scorefile::kMaxTop));
        FUZZ_CHECK(c.sf >= -1 && c.sf <= 1);
        FUZZ_CHECK(c.ks >= -1 && c.ks <= 1);
        FUZZ_CHECK(c.sib >= 0 && c.sib <= 3);
        FUZZ_CHECK(c.nline >= 0 && c.nline <= 108);
        FUZZ_CHECK(c.noteNo >= 0 && c.noteNo <= 108);
        FUZZ_CHECK(isDigit(c.ve) && isDigit(c.dr));
        FUZZ_CHECK(c.note.endsWith(c.ve + c.dr) && c.note.size() > 2);
    }
}

// A text read back: the same, unless it held a line end (then only its line ends may differ).
bool sameText(const QString &back, const QString &read)
{
    if (read.contains(QLatin1Char('\n')))
        return back.size() <= read.size() && !back.contains(QLatin1Char('\n'));
    return back == read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const scorefile::ReadResult r = scorefile::readBytes(bytes);
    checkScore(r.score);
    FUZZ_CHECK(r.problems.size() <= scorefile::kMaxProblems);
    FUZZ_CHECK(r.problems.size() == qMin<qsizetype>(r.problemCount, scorefile::kMaxProblems));
    if (!r.recognised)
        FUZZ_CHECK(r.score.cells.isEmpty());

    // Written and read again: the same score, and nothing wrong with it. The one change the
    // writer makes is to a line end inside a text, which it writes as a blank to keep the
    // file on one line; what it writes then reads back exactly.
    const QByteArray written = scorefile::fileBytes(r.score);
    const scorefile::ReadResult again = scorefile::readBytes(written);
    FUZZ_CHECK(again.recognised);
    FUZZ_CHECK(again.problemCount == 0);
    FUZZ_CHECK(again.score.cells == r.score.cells);
    FUZZ_CHECK(again.score.group == r.score.group && again.score.instrument == r.score.instrument);
    FUZZ_CHECK(again.score.tempoStep == r.score.tempoStep);
    FUZZ_CHECK(again.score.keyN == r.score.keyN && again.score.timeN == r.score.timeN);
    FUZZ_CHECK(sameText(again.score.title, r.score.title));
    FUZZ_CHECK(sameText(again.score.composer, r.score.composer));
    FUZZ_CHECK(sameText(again.score.chordText, r.score.chordText));
    FUZZ_CHECK(scorefile::fileBytes(again.score) == written);
    return 0;
}
