/*
 * Turns the rows of a pattern table into note lists and places them in a bar as score cells. The
 * table is read at the first lookup and kept, so later lookups only index it. Each column is
 * checked while parsing, which lets the laying code index the chord keys without a check of its
 * own.
 */
#include "harmony/patterns.h"

#include "harmony/tables.h"

#include <QDebug>

namespace harmony {

// Notes are appended as they are read, so a false return can leave earlier ones in the list; the
// caller must discard them.
bool parseColumns(const QString &columns, QVector<PatternNote> &notes)
{
    for (const QString &column : columns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int colon = column.indexOf(QLatin1Char(':'));
        const int slash = column.lastIndexOf(QLatin1Char('/'));
        // Needs an offset, at least one key and exactly one duration character: "16:1.2.3/4" has
        // its colon at 2 and its slash at 8, size 10 less 2.
        if (colon <= 0 || slash <= colon + 1 || slash != column.size() - 2)
            return false;
        bool ok = false;
        const int offset = column.left(colon).toInt(&ok);
        if (!ok)
            return false;
        const QString dr = column.mid(slash + 1);
        for (const QString &key : column.mid(colon + 1, slash - colon - 1).split(QLatin1Char('.'))) {
            PatternNote n;
            n.offset = offset;
            n.dr = dr;
            QString index = key;
            if (index.startsWith(QLatin1Char('r'))) {
                n.rest = true;
                index = index.mid(1);
            }
            const int plus = index.indexOf(QLatin1Char('+'));
            if (plus >= 0) {
                n.shift = index.mid(plus + 1).toInt(&ok);
                if (!ok)
                    return false;
                index = index.left(plus);
            }
            n.keyIndex = index.toInt(&ok);
            // noteEntry uses this index unchecked on the eight chord keys.
            if (!ok || n.keyIndex < 0 || n.keyIndex > 7)
                return false;
            notes.append(n);
        }
    }
    return true;
}

namespace {

QVector<AccompanimentPattern> loadPatterns()
{
    QVector<AccompanimentPattern> all;
    for (const QStringList &r : readTable(QStringLiteral("patterns.txt"))) {
        AccompanimentPattern p;
        p.name = r.value(0);
        p.menuGroup = r.value(1).toInt();
        p.metre = r.value(2);
        p.ticks = r.value(3).toInt();
        if (!parseColumns(r.value(4), p.notes)) {
            qWarning() << "bad accompaniment pattern:" << r.join(QLatin1Char('|'));
            // The row stays, without notes, so that later patterns keep their numbers.
            p.notes.clear();
        }
        all.append(p);
    }
    return all;
}

} // namespace

const AccompanimentPattern *pattern(int p)
{
    static const QVector<AccompanimentPattern> all = loadPatterns();
    if (p < 0 || p >= kPatternCount || p >= all.size())
        return nullptr;
    return &all[p];
}

NoteEntry noteEntry(const PatternNote &n, int bar, const ChordKeys &kN)
{
    NoteEntry e;
    // Offset 16 in bar 2 gives 120 + 288 + 16 = 424.
    e.x = barLeft(bar) + n.offset;
    e.key = kN[n.keyIndex] + n.shift;
    e.ve = n.rest ? QStringLiteral("0") : QStringLiteral("9");
    e.dr = n.dr;
    return e;
}

QVector<NoteEntry> layPattern(int p, int bar, const ChordKeys &kN)
{
    QVector<NoteEntry> cells;
    if (const AccompanimentPattern *pat = pattern(p))
        for (const PatternNote &n : pat->notes)
            cells.append(noteEntry(n, bar, kN));
    return cells;
}

} // namespace harmony
