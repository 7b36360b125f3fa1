/*
 * Works out where piano keys are drawn, which key a press hits and which computer keys play notes.
 * Three table files are read together on the first call that needs one of them and then shared by
 * all the functions. Drawing positions come from one octave's offsets repeated across the piano,
 * while hits come from two lists indexed by column.
 */
#include "keyboard/pianokeys.h"

#include "score/fields.h"
#include <QStringList>

#include <array>

namespace keyboard {
namespace {

using score::tableLines;

struct OctaveKey {
    int offset = 0;
    QString normal, lit;
};

struct PianoTables {
    std::array<OctaveKey, 12> octave;
    OctaveKey top;
    QStringList white, black;   // PianoHitTable's two lists
    QVector<KeyboardKey> keyboard;
};

const PianoTables &tables()
{
    static const PianoTables t = [] {
        PianoTables t;
        for (const QStringList &f : tableLines(QStringLiteral(":/keyboard/piano_keys.tsv"))) {
            const OctaveKey k{f.value(1).toInt(), f.value(2), f.value(3)};
            // The topmost key has its own row, kept apart from the twelve that repeat in each
            // octave.
            if (f.value(0) == QLatin1String("top"))
                t.top = k;
            else
                t.octave[size_t(f.value(0).toInt() % 12)] = k;
        }
        const QVector<QStringList> hit = tableLines(QStringLiteral(":/keyboard/piano_hit.txt"));
        t.white = hit.value(0).value(0).split(u',');
        t.black = hit.value(1).value(0).split(u',');
        for (const QStringList &f : tableLines(QStringLiteral(":/keyboard/keyboard_piano_map.tsv"))) {
            KeyboardKey k;
            const QString key = f.value(0);
            // "P3" sets layoutPosition to 3 and leaves code at -1; a plain number does the
            // reverse.
            if (key.startsWith(u'P'))
                k.layoutPosition = key.mid(1).toInt();
            else
                k.code = key.toInt();
            k.note = f.value(1).toInt();
            k.flagSlot = f.value(2).toInt();
            t.keyboard.append(k);
        }
        return t;
    }();
    return t;
}

// Callers check the range first: a negative note would index outside the twelve octave keys.
KeyLook lookOf(int note, bool topKeyOwnPictures)
{
    const PianoTables &t = tables();
    // An octave is 231 pixels wide. Note 60 lies (60 - 36) / 12 = 2 octaves up, so its x is 1 +
    // 462 plus the offset of row 0.
    const int octave = (note - kPianoLow) / 12;
    const OctaveKey &k = (topKeyOwnPictures && note == kPianoHigh) ? t.top : t.octave[size_t(note % 12)];
    return KeyLook{1 + 231 * octave + k.offset, k.normal, k.lit};
}

// Field n (counted from 1) of a comma list as a number; a field past the end reads 0.
int fieldNumber(const QStringList &list, int n)
{
    return n >= 1 && n <= list.size() ? list[n - 1].toInt() : 0;
}

} // namespace

std::optional<KeyLook> pianoKey(int note)
{
    if (note < kPianoLow || note > kPianoHigh)
        return std::nullopt;
    return lookOf(note, true);
}

std::optional<KeyLook> pianoKeyH(int note)
{
    if (note < kShiftedLow || note > kShiftedHigh)
        return std::nullopt;
    KeyLook k = lookOf(note, false);
    k.x -= kShiftedOffset;
    return k;
}

PianoHit pianoHit(int x, int y)
{
    const PianoTables &t = tables();
    PianoHit h;
    const bool whiteBand = y > 120;
    for (int i = 0; i <= 35; ++i) {
        // Both edges are excluded, so column 1 spans x 34 to 65 in the white band and 56 to 78 in
        // the black one. A press at x 70, y 100 therefore reads the second field of the black
        // list.
        const bool inColumn = whiteBand ? (33 * i < x && x < 33 * i + 33) : (33 * i + 22 < x && x < 33 * i + 46);
        if (!inColumn)
            continue;
        if (whiteBand) {
            h.kind = PianoHit::Hit;
            h.note = fieldNumber(t.white, i + 1);
            h.scoreKey = h.note;
            return h;
        }
        const int note = fieldNumber(t.black, i + 1);
        // A 0 in the black list marks a place without a black key; a list that ends early reads
        // the same way.
        if (note == 0) {
            h.kind = PianoHit::EmptySlot;
            return h;
        }
        h.kind = PianoHit::Hit;
        h.note = note;
        // The upper half writes the white key above with a flat, the lower the one below
        // with a sharp.
        if (y <= 60) {
            // A press on note 61 is written as 62 with a flat here, and as 60 with a sharp in the
            // lower half.
            h.scoreKey = note + 1;
            h.accidental = 2;
        } else {
            h.scoreKey = note - 1;
            h.accidental = 1;
        }
        return h;
    }
    return h;   // no column: note 0
}

const QVector<KeyboardKey> &keyboardPianoMap()
{
    return tables().keyboard;
}

int keyCode(const KeyboardKey &k, const QVector<int> &layoutCodes)
{
    // The layout position takes precedence; one beyond the given codes yields -1.
    if (k.layoutPosition >= 0)
        return layoutCodes.value(k.layoutPosition, -1);
    return k.code;
}

} // namespace keyboard
