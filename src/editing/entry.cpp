/*
 * Works out score cells as plain values, from a press on the canvas, a piano key or a MIDI key.
 * Canvas and piano cells are made in two calls: a place function sets left and top, the caller may
 * then shift the cell, and the finish function derives pitch, digits and token from where it ended
 * up. MIDI cells are made in one call. A note's pitch is its white key nline plus its own
 * accidental sf plus the signature's alteration ks. The palette and menu tables are read once, at
 * first use.
 */
#include "editing/entry.h"

#include "score/staff.h"
#include "score/tokens.h"

#include "score/fields.h"
#include <QHash>

#include <climits>

namespace editing {
namespace {

using score::tableLines;

// The palette table: name -> its comma-separated list.
const QHash<QString, QStringList> &paletteLists()
{
    static const QHash<QString, QStringList> lists = [] {
        QHash<QString, QStringList> h;
        for (const QStringList &f : tableLines(QStringLiteral(":/editing/palette.tsv")))
            h.insert(f.value(0), f.value(1).split(u','));
        return h;
    }();
    return lists;
}

QString listItem(const char *list, int i)
{
    // An unknown list or an index out of range gives an empty string, which the numeric callers
    // turn into 0.
    return paletteLists().value(QLatin1String(list)).value(i);
}

constexpr int kRightmostRest = 960;   // where a cell beyond the view's right edge goes
constexpr int kNoteLimit = 968;       // a note may stand up to here

// BarLineNudge: below 120 becomes 120; the columns next to the view's first five bar lines move
// off them; else beyond the limit becomes 960.
int nudge(int left, int limit)
{
    const int l = score::barLineNudge(left, INT_MAX);
    return l > limit ? kRightmostRest : l;
}

int pitchClass(int key)
{
    return ((key % 12) + 12) % 12;
}

bool flatSignature(int keyN)
{
    return keyN >= 8 && keyN <= 14;
}

QString token(const score::CellState &c, int key)
{
    // Reads the cell as it stands, so ve and dr must be set before the token is made.
    return score::cellNoteStr(c, key) + c.ve + c.dr;
}

// The fields every rest takes from its duration digit.
void finishRest(score::CellState &c, const QString &dr)
{
    c.dr = dr;
    c.noteNo = 0;
    c.ve = QStringLiteral("0");
    c.note = token(c, 0);
}

} // namespace

QString hexDigit(int d)
{
    return QString(QLatin1Char("0123456789ABCDEF"[d & 15]));
}

QString paletteVelocityDigit(int i)
{
    return listItem("velocityDigits", i);
}

int noteSpaceFor(int noteButton)
{
    // Rest buttons 16 to 31 share the entries of notes 0 to 15: button 20 reads entry 4. Adding 16
    // keeps a negative remainder in range.
    return listItem("noteSpace", ((noteButton % 16) + 16) % 16).toInt();
}

float gateFor(int articulationButton)
{
    return listItem("gate", articulationButton).toFloat();
}

int tonicSteps(int keyN)
{
    return keyN >= 0 && keyN <= 14 ? listItem("tonicSteps", keyN).toInt() : 0;
}

// ---- the score canvas

int pressLeft(int x)
{
    return score::snapLeft(x + 116);
}

int pressTop(int y)
{
    return score::snapTop(y + 42);
}

score::CellState canvasPlace(int left, int top, bool rest)
{
    score::CellState c;
    // The limits differ by one column: if the bar-line nudge leaves 968 alone, a note stays there
    // but a rest goes to 960.
    c.left = nudge(left, rest ? kRightmostRest : kNoteLimit);
    c.top = rest ? score::restRow(top) : score::clampRow(top);
    return c;
}

void canvasFinish(score::CellState &c, int noteButton, int velocityButton, int keyN)
{
    // Buttons from 16 up are rests, and 16 less gives their duration digit: button 18 gives "2".
    if (noteButton >= 16) {
        finishRest(c, hexDigit(noteButton - 16));
        return;
    }
    c.dr = hexDigit(noteButton);
    c.position = score::upperPictureSet(c.top, score::kDropBounds);
    // The pitch is read from the row, so top must be final by now. A row of white key 65 under a
    // signature that sharpens it gives ks 1 and, with sf 0, noteNo 66.
    c.nline = score::whiteKeyAtRow(c.top);
    c.ks = score::keySignatureAlteration(keyN, c.nline);
    c.noteNo = c.nline + c.sf + c.ks;
    c.ve = paletteVelocityDigit(velocityButton);
    c.note = token(c, c.noteNo);
}

// ---- the piano

void respellAgainstSignature(int &key, int &accidental, int keyN)
{
    // Has to run before pianoPlace, as it may change the key the row comes from. Left alone, a
    // flat on 67 under a signature that sharpens it would add -1 and +1 and sound 67. Here sounded
    // is 66, a black key, so it becomes 65 with a sharp.
    const int alteration = score::keySignatureAlteration(keyN, key);
    int direction = 0;   // -1: a flat against sharps; +1: a sharp against flats
    if (accidental == 2 && alteration == 1)
        direction = -1;
    else if (accidental == 1 && alteration == -1)
        direction = 1;
    if (direction == 0)
        return;
    const int sounded = key + direction;
    if (score::isWhiteKey(sounded)) {
        key = sounded;
        accidental = 0;
    } else {
        key = sounded + direction;
        accidental = direction < 0 ? 1 : 2;
    }
}

score::CellState pianoPlace(int key, int left, bool rest)
{
    score::CellState c;
    // pianoFinish adds the accidental to this nline but looks up the signature by its own key
    // argument, so both calls need the same key.
    c.nline = key;
    c.left = nudge(left, rest ? kRightmostRest : kNoteLimit);
    const int row = score::notePosition(key);
    c.top = rest ? score::restRow(row) : score::clampRow(row);
    return c;
}

void pianoFinish(score::CellState &c, int key, int accidental, int noteButton, int velocityButton, int keyN)
{
    if (noteButton >= 16) {
        finishRest(c, hexDigit(noteButton - 16));
        return;
    }
    c.dr = hexDigit(noteButton);
    c.position = score::upperPictureSet(c.top, score::kPlacedBounds);
    c.sib = accidental;
    c.sf = accidental == 1 ? 1 : accidental == 2 ? -1 : 0;
    // The signature's share goes into ks, and sf is set so that the sum still gives the key
    // played. With 65 sharpened by the signature, a plain 65 gets sf -1 and sums to 65, while a
    // sharp on it gets sf 0 and sums to 66.
    const int alteration = score::keySignatureAlteration(keyN, key);
    if (alteration != 0) {
        c.ks = alteration;
        if (accidental == 0) {
            c.sib = 3;   // a natural sign cancels the signature
            c.sf = -alteration;
        } else if ((accidental == 1 && alteration == 1) || (accidental == 2 && alteration == -1)) {
            c.sib = 0;   // the signature already carries the sign
            c.sf = 0;
        }
    }
    c.noteNo = c.nline + c.sf + c.ks;
    c.ve = paletteVelocityDigit(velocityButton);
    c.note = token(c, c.noteNo);
}

// ---- MIDI keys

int keyOnStaff(int key)
{
    // Whole octaves keep the note name: with 108 as the highest key, 109 becomes 97. Low keys are
    // returned unchanged.
    while (key > score::kHighestKey)
        key -= 12;
    return key;
}

score::CellState midiKeyCell(int x, int key, const QString &ve, const QString &dr, int keyN)
{
    key = keyOnStaff(key);
    int written = key;
    int sign = 0;
    if (!score::isWhiteKey(key)) {
        const bool flats = flatSignature(keyN);
        written = flats ? key + 1 : key - 1;
        sign = flats ? 2 : 1;
    }
    score::CellState c;
    c.left = x;
    c.top = score::notePosition(written);
    c.nline = written;
    c.ve = ve;
    c.dr = dr;
    // Velocity "0" means a rest. Its column is moved off the bar lines but not brought back to 960
    // as in nudge; a note keeps x exactly.
    if (ve == QLatin1String("0")) {
        c.left = score::barLineNudge(x, INT_MAX);
        c.top = score::restRow(c.top);
        finishRest(c, dr);
        return c;
    }
    c.position = score::upperPictureSet(c.top, score::kPlacedBounds);
    c.sib = sign;
    c.sf = sign == 1 ? 1 : sign == 2 ? -1 : 0;
    // A black key was spelled to the signature's own side, so an alteration here replaces its
    // accidental: 66 written as 65 with ks 1 needs no sign. A white key gets a natural instead,
    // and sf cancels ks.
    if (const int alteration = score::keySignatureAlteration(keyN, written)) {
        c.ks = alteration;
        c.sib = sign == 0 ? 3 : 0;
        c.sf = sign == 0 ? -alteration : 0;
    }
    c.noteNo = c.nline + c.sf + c.ks;
    c.note = token(c, c.noteNo);
    return c;
}

score::CellState midiKeyCell2(int x, int key, const QString &ve, const QString &dr, int keyN, int keySF)
{
    key = keyOnStaff(key);
    score::CellState c;
    c.left = x;
    c.ve = ve;
    c.dr = dr;
    // The pitch is fixed first and the spelling fitted to it. A rest keeps this noteNo too, unlike
    // the rests of finishRest, which have 0.
    c.noteNo = key;
    if (ve == QLatin1String("0")) {
        c.top = score::restRow(score::notePosition(key));
        c.note = token(c, key);
        return c;
    }
    int written = key;
    if (!score::isWhiteKey(key)) {
        const int preference = keySF < 0 ? -1 : 1;
        written = key - preference;
        c.sf = preference;
        int alteration = score::keySignatureAlteration(keyN, written);
        // Example: 66 with a preference for sharps is written 65 with sf 1. If the signature
        // flattens 65, that would sum to 65, so it is written 67 with sf -1; where 67 is flattened
        // too, ks takes over the -1 and sf becomes 0.
        if (alteration == -preference) {
            // The signature alters that natural the other way: spell from the other side so
            // the cell still sounds the key.
            written = key + preference;
            c.sf = -preference;
            alteration = score::keySignatureAlteration(keyN, written);
        }
        if (alteration != 0 && alteration == c.sf) {
            c.ks = alteration;
            c.sf = 0;
        }
    }
    c.nline = written;
    c.top = score::notePosition(written);
    c.position = score::upperPictureSet(c.top, score::kPlacedBounds);
    c.note = token(c, key);
    return c;
}

// ---- moving notes

int movedRow(int top, int steps)
{
    int y = top + 3 * steps;
    // Seven steps of 3 px make an octave, so 21 px keeps the note name: a row 6 px below the
    // bottom row ends 15 px above it.
    while (y < score::kTopRow)
        y += 21;
    while (y > score::kBottomRow)
        y -= 21;
    return y;
}

void moveNote(score::CellState &c, int steps, int keyN)
{
    if (c.isRest())
        return;
    c.top = movedRow(c.top, steps);
    c.position = score::upperPictureSet(c.top, score::kPlacedBounds);
    c.nline = score::whiteKeyAtRow(c.top);
    // The accidental sf travels with the note while ks is looked up anew for the new row. Even a
    // move by 0 steps therefore refits the pitch to keyN.
    c.ks = score::keySignatureAlteration(keyN, c.nline);
    c.noteNo = c.nline + c.sf + c.ks;
    c.note = token(c, c.noteNo);
}

// ---- menus

const QVector<MenuEntry> &menuEntries(const QString &menu)
{
    static const QHash<QString, QVector<MenuEntry>> menus = [] {
        QHash<QString, QVector<MenuEntry>> h;
        for (const QStringList &f : tableLines(QStringLiteral(":/editing/menus.tsv"))) {
            // The third column holds the action, its number and then picture names, parted by
            // spaces: "bar 3" gives action "bar", number 3 and no pictures. A missing number reads
            // as 0.
            QStringList what = f.value(2).split(u' ', Qt::SkipEmptyParts);
            MenuEntry e;
            e.text = f.value(1);
            e.action = what.value(0);
            e.number = what.value(1).toInt();
            e.pictures = what.mid(2);
            h[f.value(0)].append(e);
        }
        return h;
    }();
    // Returned by reference for an unknown menu, so it has to outlive the call.
    static const QVector<MenuEntry> none;
    const auto it = menus.constFind(menu);
    return it == menus.constEnd() ? none : *it;
}

const MenuEntry *menuAction(const QString &menu, const QString &text)
{
    // The pointer returned leads into the static table and stays valid. Of entries with equal text
    // the first one wins.
    for (const MenuEntry &e : menuEntries(menu))
        if (e.text == text && e.action != QLatin1String("title") && e.action != QLatin1String("separator"))
            return &e;
    return nullptr;
}

// ---- bars

bool inBar(int left, int bar)
{
    // Computed in 64 bits so that a large bar number cannot overflow. Negative bars work too: bar
    // -1 covers 24 px left of 0 up to 119.
    const qint64 start = 120 + 144LL * bar;
    return start <= left && left < start + 144;
}

int doublingShift(int rightmost)
{
    return rightmost > 0 ? rightmost / 144 : 0;
}

} // namespace editing
