#pragma once
// The 41 accompaniment patterns: fixed bar figures that lay the current chord into one bar.

#include "harmony/chords.h"

#include <QString>
#include <QVector>

namespace harmony {

constexpr int kPatternCount = 41;

// One note of a pattern: made at x offset `offset` into the bar from chord key kN(keyIndex)
// raised by `shift` semitones, with duration digit `dr`; a rest takes the key kN(1) only for
// its row.
struct PatternNote {
    int offset = 0;
    int keyIndex = 1;
    int shift = 0;
    bool rest = false;
    QString dr;
};

struct AccompanimentPattern {
    QString name;            // the item text of the picture's menu ("08：愛の讃歌")
    int menuGroup = 0;       // 1..6: the group of the picture's menu
    QString metre;           // the menu bar's heading ("2/2", ..., "other metres")
    int ticks = 0;           // the bar's length
    QVector<PatternNote> notes;   // in the order they are made
};

// Pattern p (0..40), or nullptr for any other number.
const AccompanimentPattern *pattern(int p);

// Reads one column list ("16:1.2.3/4 48:1/4"); false on a malformed column.
bool parseColumns(const QString &columns, QVector<PatternNote> &notes);

// One note cell to make: window x, MIDI key, velocity digit ("9", or "0" for a rest) and
// duration digit.
struct NoteEntry {
    int x = 0;
    int key = 0;
    QString ve;
    QString dr;
};

// The x of the left edge of bar `bar` of the view.
constexpr int barLeft(int bar) { return 120 + 144 * bar; }
// Bars 0..5 of the view lie on the visible staff.
constexpr int kVisibleBars = 6;
// The last bar the score holds: as far as the scroll bar reaches (its maximum in pixels),
// plus the bars the view shows.
constexpr int lastScoreBar(int scrollMaximum) { return scrollMaximum / 144 + kVisibleBars - 1; }
// The cell a pattern note makes in view bar `bar` from the chord keys kN.
NoteEntry noteEntry(const PatternNote &n, int bar, const ChordKeys &kN);
// Every cell of pattern p laid into view bar `bar` with the chord kN, in order; none for a
// number outside 0..40.
QVector<NoteEntry> layPattern(int p, int bar, const ChordKeys &kN);

} // namespace harmony
