// The score rebuilt from text through the real window, offscreen, on fake services: a
// TokenString rebuilds the cells it names at their places, and a score file's text loads
// exactly the cells the reader gives. The first byte chooses which.

#include "app/mw.h"
#include "fuzz/fuzz_window_host.h"
#include "files/scorefile.h"
#include "fuzz/fuzz_check.h"
#include "platform/fake/fakes.h"
#include "score/notecv.h"
#include "score/rebuild.h"
#include "score/tokens.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdint>

namespace {

constexpr qsizetype kMaxInput = 4096;   // enough for every rule; keeps each run short
using fuzzhost::cellCount;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Declared first so that its destructor runs last on each way out, the empty input included:
    // it paints the canvas and deletes the cells this input closed.
    const fuzzhost::InputScope scope;
    // Without this return data[0] would be read past the end, and the length below would be -1,
    // which fromUtf8 takes as "up to the terminating zero".
    if (size == 0)
        return 0;
    const bool asScoreFile = data[0] & 1;
    // The cap counts bytes, before decoding: of 5000 bytes, the first chooses, 4096 are read and
    // 903 ignored. A character cut in half there decodes as a replacement character.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1),
                                           qMin<qsizetype>(qsizetype(size) - 1, kMaxInput));
    if (asScoreFile) {
        // The window keeps its cells from one input to the next, so a text the reader does not
        // recognise must leave this count as it was.
        const int before = cellCount();
        const scorefile::ReadResult read = scorefile::readText(text);
        fuzzWindow()->OpenFile1(text);
        if (!read.recognised) {
            FUZZ_CHECK(cellCount() == before);
        } else {
            const int cells = cellCount();
            FUZZ_CHECK(cells == read.score.cells.size());
            for (int i = 1; i <= cells; ++i) {
                const NoteCV *c = fuzzWindow()->ICV(i);
                const scorefile::CellRecord &r = read.score.cells.at(i - 1);
                FUZZ_CHECK(c->Left() == r.left && c->Top() == r.top);
                FUZZ_CHECK(c->ve == r.ve && c->dr == r.dr && c->position == r.position);
                FUZZ_CHECK(c->noteNo >= 0 && c->noteNo <= score::kHighestKey);
            }
            FUZZ_CHECK(fuzzWindow()->keyN == read.score.keyN && fuzzWindow()->timeN == read.score.timeN);
        }
    } else {
        const QStringList fields = score::tokenFields(text);
        fuzzWindow()->ChangeTarvo(text);
        int expected = 0;
        // Two blanks in a row make an empty field, which gets no cell: "A  B" has three fields but
        // two cells.
        for (const QString &f : fields)
            expected += f.isEmpty() ? 0 : 1;
        FUZZ_CHECK(cellCount() == expected);
        int cell = 0;
        for (int i = 1; i <= fields.size(); ++i) {
            if (fields.at(i - 1).isEmpty())
                continue;
            // The place comes from the field's number, not the cell's, so an empty field leaves a
            // gap: in "A  B", B is cell 2 but is laid at place 3.
            const score::CellState want = score::cellFromToken(fields.at(i - 1), i).cell;
            const NoteCV *c = fuzzWindow()->ICV(++cell);
            FUZZ_CHECK(c->Left() == want.left && c->Top() == want.top);
            FUZZ_CHECK(c->ve == want.ve && c->dr == want.dr);
            FUZZ_CHECK(c->noteNo >= 0 && c->noteNo <= score::kHighestKey);
        }
        // The text made back from the cells holds one blank per cell, and none when there are no
        // cells.
        FUZZ_CHECK(fuzzWindow()->MakeTarvo().count(QLatin1Char(' ')) == expected);
    }
    fuzzWindow()->NoteChanged = false;
    return 0;
}
