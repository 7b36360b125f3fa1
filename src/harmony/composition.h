#pragma once
// The three composition methods as plain rules: from the digits of pi, from random chord
// phrases and from the current scale. Each takes its random draws from a RandomSource in a
// fixed order and returns what the window shows; the window lays the result out.

#include "harmony/random_source.h"

#include <QString>
#include <QStringList>

namespace harmony {

// ---- rhythm cells

// The eight half-bar rhythm cells, one duration digit per note ("2,44,488,...").
QStringList rhythmCells();
// The cell for a real x in [0, 1): field Int(8x) + 1 of the list.
QString rhythmCell(double x);
// `cells` cells drawn one real each and joined with nothing between them.
QString drawRhythm(RandomSource &rn, int cells);

// ---- pi composition

// The note name for the first digit q of a stretch and a digit r (hexadecimal characters; an
// empty or unreadable digit counts as 0): r semitones above A3, raised by the offset of q.
QString scoreChange(const QString &q, const QString &r);

struct PiComposition {
    QString rhythm;    // the 17 cells joined: one duration digit per note
    int start = 0;     // the window start L
    QString digits;    // the digits of the stretch (as many as the rhythm has notes)
    QString tokens;    // the melody as a TokenString
    QString range;     // the digit range shown in the composer line
};
// Seventeen rhythm reals, then one real for the window start, from `pi` (the hexadecimal
// digits of the fraction of pi, character 1 the first digit after the point).
PiComposition composePi(const QString &pi, RandomSource &rn);
// The n digits of the window starting at character L; L = 0 reads from the first digit.
QString piWindow(const QString &pi, int start, int n);

// ---- chord-phrase composition

struct ChordComposition {
    int category = 0;        // pool 0..7
    int count = 0;           // phrases in that pool
    QStringList phrases;     // A, B, C, D as drawn
    int form = 0;            // 0 ABCD, 1 ABAB, 2 AABA, 3 ABCA
    QString title;           // the category's name
    QString text;            // the chord progression
};
// The names of the eight categories, pool g named by field g + 1.
QStringList phraseCategories();
// The progression of the drawn phrases for a form number.
QString phraseForm(const QStringList &phrases, int form);
// One draw below 8 (the category), four below the pool's phrase count, one below 4 (the
// form). `pools` holds the eight pool texts, phrases separated by commas.
ChordComposition composeChords(const QStringList &pools, RandomSource &rn);

// ---- scale composition

// Pitch part of a token: its first two characters when it has exactly four, else its first
// three ("C498" -> "C4", "E4b98" -> "E4b", "0008" -> "00").
QString pitchPart(const QString &token);

struct ScaleComposition {
    QStringList thinned;     // the tokens after thinning, the last one dropped, before the swaps
    QStringList shuffled;    // after the swaps
    QString rhythm;          // the 36 cells joined
    QString tokens;          // the melody as a TokenString
};
// Three copies of the scale text, one token in four emptied (one real per group of four),
// the last token dropped, Int(L / 5) + 1 swaps (two whole draws each, 0 to L), then 36
// rhythm reals. Every note takes velocity 9 and the next duration digit of the rhythm; when
// the rhythm has fewer digits than there are notes, the rest take its last digit.
ScaleComposition composeFromScale(const QString &scaleText, RandomSource &rn);

} // namespace harmony
