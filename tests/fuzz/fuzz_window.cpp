// The score rebuilt from text through the real window, offscreen, on fake services: a
// TokenString rebuilds the cells it names at their places, and a score file's text loads
// exactly the cells the reader gives. The first byte chooses which.

#include "app/mw.h"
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
MW *window = nullptr;
QApplication *application = nullptr;

int cellCount()
{
    int n = 0;
    while (window->ICV(n + 1))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir appDir, dataDir;
    static FakeServices fakes;
    application = new QApplication(*argc, *argv);
    window = new MW(fakePlatform(fakes, appDir.path(), dataDir.path()));
    window->open();
    return 0;
}

// Called by the replay driver before it returns: the window and the application go while
// Qt's own globals still exist. A libFuzzer run keeps both until the process ends.
extern "C" void VelkoraFuzzCleanup()
{
    window->NoteChanged = false;
    delete window;
    window = nullptr;
    delete application;
    application = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool asScoreFile = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1),
                                           qMin<qsizetype>(qsizetype(size) - 1, kMaxInput));
    if (asScoreFile) {
        const int before = cellCount();
        const scorefile::ReadResult read = scorefile::readText(text);
        window->OpenFile1(text);
        if (!read.recognised) {
            FUZZ_CHECK(cellCount() == before);
        } else {
            FUZZ_CHECK(cellCount() == read.score.cells.size());
            for (int i = 1; i <= cellCount(); ++i) {
                const NoteCV *c = window->ICV(i);
                const scorefile::CellRecord &r = read.score.cells.at(i - 1);
                FUZZ_CHECK(c->Left() == r.left && c->Top() == r.top);
                FUZZ_CHECK(c->ve == r.ve && c->dr == r.dr && c->position == r.position);
                FUZZ_CHECK(c->noteNo >= 0 && c->noteNo <= score::kHighestKey);
            }
            FUZZ_CHECK(window->keyN == read.score.keyN && window->timeN == read.score.timeN);
        }
    } else {
        const QStringList fields = score::tokenFields(text);
        window->ChangeTarvo(text);
        int expected = 0;
        for (const QString &f : fields)
            expected += f.isEmpty() ? 0 : 1;
        FUZZ_CHECK(cellCount() == expected);
        int cell = 0;
        for (int i = 1; i <= fields.size(); ++i) {
            if (fields.at(i - 1).isEmpty())
                continue;
            const score::CellState want = score::cellFromToken(fields.at(i - 1), i).cell;
            const NoteCV *c = window->ICV(++cell);
            FUZZ_CHECK(c->Left() == want.left && c->Top() == want.top);
            FUZZ_CHECK(c->ve == want.ve && c->dr == want.dr);
            FUZZ_CHECK(c->noteNo >= 0 && c->noteNo <= score::kHighestKey);
        }
        FUZZ_CHECK(window->MakeTarvo().count(QLatin1Char(' ')) == expected);
    }
    window->NoteChanged = false;
    return 0;
}
