/*
 * Turns chord type and root indices into keys, names and spellings by looking them up in tables.
 * The first lookup reads three text tables through readTable, and later calls share that one
 * constant copy. The public functions check their index against the fixed type or root count
 * before looking anything up, so a bad index yields an empty text or a default key. Root names are
 * matched by folding A-Z on both sides.
 */
#include "harmony/chords.h"

#include "harmony/tables.h"

#include <QVector>

namespace harmony {

namespace {

// The position of a row is the chord type, so captions, offsets and spellings must keep their
// tables' row order. The four strings each hold a whole list, split only on lookup.
struct ChordTables {
    QVector<QString> captions;
    QVector<ChordKeys> offsets;
    QVector<QString> spellings;
    QString roots, keys, qualities, tensions;
};

const ChordTables &tables()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const ChordTables t = [] {
        ChordTables c;
        for (const QStringList &r : readTable(QStringLiteral("voicing.txt"))) {
            const QStringList values = r.value(1).split(QLatin1Char(','));
            ChordKeys row{};
            // A missing or non-numeric field becomes offset 0, because value() returns an empty
            // text past the end and toInt() then gives 0.
            for (int i = 0; i < 8; ++i)
                row[i] = values.value(i).toInt();
            c.captions.append(r.value(0));
            c.offsets.append(row);
        }
        for (const QStringList &r : readTable(QStringLiteral("spelling.txt")))
            c.spellings.append(r.value(0));
        for (const QStringList &r : readTable(QStringLiteral("chordnames.txt"))) {
            const QString &key = r.value(0);
            const QString list = r.value(1);
            if (key == QLatin1String("roots"))
                c.roots = list;
            else if (key == QLatin1String("keys"))
                c.keys = list;
            else if (key == QLatin1String("quality"))
                c.qualities = list;
            else if (key == QLatin1String("tension"))
                c.tensions = list;
        }
        return c;
    }();
    return t;
}

bool isType(int type) { return type >= 0 && type < kChordTypes; }
bool isRoot(int index) { return index >= 0 && index < kChordRoots; }

} // namespace

ChordKeys voiceChord(int type, int root, int fP)
{
    ChordKeys work{};
    // The size check matters because operator[] must not go past the rows actually read, which may
    // be fewer than kChordTypes.
    if (isType(type) && type < tables().offsets.size())
        for (int i = 0; i < 8; ++i)
            work[i] = root + tables().offsets[type][i];
    // With root 60, an offset of 4 and fP -1, the key is 60 + 4 - 12 = 52.
    for (int &k : work)
        k += 12 * fP;
    return work;
}

QString typeCaption(int type)
{
    return isType(type) ? tables().captions.value(type) : QString();
}

QString rootName(int index)
{
    return isRoot(index) ? listField(tables().roots, index) : QString();
}

int rootKey(int index)
{
    if (!isRoot(index))
        return 60;
    bool ok = false;
    // A field that is not a number falls back to 60, the same key as an index out of range.
    const int key = listField(tables().keys, index).toInt(&ok);
    return ok ? key : 60;
}

int rootIndex(const QString &name)
{
    const QString folded = foldLatin(name);
    for (int i = 0; i < kChordRoots; ++i)
        if (foldLatin(rootName(i)) == folded)
            return i;
    return -1;
}

QString qualityPart(int type)
{
    return isType(type) ? listField(tables().qualities, type) : QString();
}

QString tensionPart(int type)
{
    return isType(type) ? listField(tables().tensions, type) : QString();
}

QString spellingRow(int type)
{
    return isType(type) ? tables().spellings.value(type) : QString();
}

QString spellingEntry(const QString &row, int rootIndex)
{
    return listField(row, rootIndex);
}

QString foldLatin(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

} // namespace harmony
