// Fuzz target: the chord-progression reader and the layout it drives.
//
// The first byte picks the accompaniment pattern and the register, the rest is the chord text
// (UTF-8). Whatever the text, every chord read must be one the voicing table knows, and the
// layout, laid from bar 0 of a score whose scroll bar reaches 9504 pixels, must stop at the
// score's last bar with every cell inside its own bar.

#include "harmony/chords.h"
#include "harmony/patterns.h"
#include "harmony/progression.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int pattern = data[0] % 43 - 1;   // -1..41: the numbers outside the table too
    const int fP = data[0] % 3 - 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QStringList fields = harmony::progressionFields(text);
    const QVector<harmony::ChordSymbol> chords = harmony::readProgression(text);
    check(fields.size() == chords.size());
    // The fields put back together are the text without its trailing blanks.
    QString bare = text;
    while (bare.endsWith(QLatin1Char(' ')))
        bare.chop(1);
    check(fields.join(QLatin1Char(' ')) == bare);

    const int lastBar = harmony::lastScoreBar(9504);
    int bar = 0;
    for (const harmony::ChordSymbol &chord : chords) {
        check(chord.type >= 0 && chord.type < harmony::kChordTypes);
        check(chord.root >= 57 && chord.root <= 68);
        if (bar > lastBar)
            break;   // the layout stops here
        const harmony::ChordKeys keys = harmony::voiceChord(chord.type, chord.root, fP);
        for (const harmony::NoteEntry &e : harmony::layPattern(pattern, bar, keys)) {
            check(e.x >= harmony::barLeft(bar) && e.x < harmony::barLeft(bar + 1));
            check(e.x < harmony::barLeft(lastBar + 1));
            check(e.key >= 27 && e.key <= 152);
            check(e.ve == QLatin1String("9") || e.ve == QLatin1String("0"));
            check(e.dr.size() == 1);
        }
        ++bar;
    }
    check(bar <= lastBar + 1);
    return 0;
}
