#pragma once
// The chord-progression text: chord symbols parted by single blanks, one bar each. Reading
// never fails: a root it does not know is C, a quality it does not know is major.

#include <QString>
#include <QStringList>
#include <QVector>

namespace harmony {

struct ChordSymbol {
    int type = 0;    // ChordType 0..28
    int root = 60;   // MIDI root key
    bool operator==(const ChordSymbol &o) const { return type == o.type && root == o.root; }
};

// The fields of a text: trailing blanks dropped, the rest split at every blank (an empty field
// is a bar too). A text of blanks only, or an empty one, has no field.
QStringList progressionFields(const QString &text);
// One field read as a chord: root and quality split, looked up in their tables.
ChordSymbol readChordSymbol(const QString &field);
// Every field of the text read as a chord, in order.
QVector<ChordSymbol> readProgression(const QString &text);
// The chord type of a written quality ("m7", "M7(9)", ...); 0 for one in no row.
int qualityType(const QString &quality);

// The key filter of the chord field: true when the key is let through (a character of chord
// symbols, the blank, backspace and the left and right arrows).
bool progressionKeyPasses(const QString &key);

} // namespace harmony
