// The chord-progression reader and the layout it drives, through the real window offscreen
// on fake services. The first byte picks the accompaniment pattern (also numbers outside the
// table) and the register, the rest is the chord text. Whatever the text: every chord read is
// one the voicing table knows, the fields put back together are the text without its trailing
// blanks, and the layout stops at the score's last bar with every cell inside the score, on a
// key the staff can hold, and the last chord laid as the current chord.

#include "app/mw.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_window_host.h"
#include "harmony/chords.h"
#include "harmony/patterns.h"
#include "harmony/progression.h"
#include "score/notecv.h"

#include <cstdint>

namespace {

constexpr qsizetype kMaxInput = 1024;   // past the score's last bar either way
using fuzzhost::cellCount;

// A short score (ten bars) keeps each run quick; its last bar is reached just as often.
MW *shortScoreWindow()
{
    MW *w = fuzzWindow();
    w->MSB()->setMaximum(4 * 144);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The cells' painting is the window target's: here only the layout.
    const fuzzhost::InputScope scope(fuzzhost::InputScope::LayoutOnly);
    if (size == 0)
        return 0;
    const int pattern = data[0] % 43 - 1;   // -1..41
    const int fP = (data[0] / 43) % 3 - 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1),
                                           qMin<qsizetype>(qsizetype(size) - 1, kMaxInput));

    // The reader alone.
    const QStringList fields = harmony::progressionFields(text);
    const QVector<harmony::ChordSymbol> chords = harmony::readProgression(text);
    FUZZ_CHECK(fields.size() == chords.size());
    QString bare = text;
    while (bare.endsWith(QLatin1Char(' ')))
        bare.chop(1);
    FUZZ_CHECK(fields.join(QLatin1Char(' ')) == bare);
    for (const harmony::ChordSymbol &c : chords) {
        FUZZ_CHECK(c.type >= 0 && c.type < harmony::kChordTypes);
        FUZZ_CHECK(c.root >= 57 && c.root <= 68);
    }

    // The layout on the window.
    MW *window = shortScoreWindow();
    window->fP = fP;
    window->pChange(pattern);
    window->ClearNotes();
    window->ChangeCordToNote(text);
    FUZZ_CHECK(!window->layoutRunning());
    const int lastBar = harmony::lastScoreBar(window->MSB()->Maximum());
    const int laid = qMin<int>(int(chords.size()), lastBar + 1);
    FUZZ_CHECK(window->preCord[0] == laid);
    const harmony::AccompanimentPattern *p = harmony::pattern(pattern);
    const int cells = cellCount();
    FUZZ_CHECK(cells == (p ? laid * int(p->notes.size()) : 0));
    for (int i = 1; i <= cells; ++i) {
        const NoteCV *c = window->ICV(i);
        FUZZ_CHECK(c->Left() >= harmony::barLeft(0) && c->Left() < harmony::barLeft(lastBar + 1));
        FUZZ_CHECK(c->noteNo >= 0 && c->noteNo <= 108);
    }
    if (laid > 0) {
        const harmony::ChordSymbol &last = chords.at(laid - 1);
        const harmony::ChordKeys keys = harmony::voiceChord(last.type, last.root, fP);
        for (int i = 0; i < 8; ++i)
            FUZZ_CHECK(window->kN[i] == keys[i]);
    }
    return 0;
}
