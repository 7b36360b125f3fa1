/*
 * Builds the note texts of the scales from lists of note names. Each table row gives the ascending
 * notes and, where it has them, the descending ones; the missing parts are derived by rule. The
 * finished entries are built once, on first use, and lookups hand out pointers into that table,
 * which stay good until the program ends.
 */
#include "harmony/scales.h"

#include "harmony/tables.h"

#include <algorithm>

namespace harmony {

namespace {

QString token(const QString &name, char duration)
{
    // "E4b" with duration '8' becomes "E4b98".
    return name + QLatin1Char('9') + QLatin1Char(duration);
}

QStringList words(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The descending notes given, or the ascending ones after C4 reversed.
QStringList descendingOrRule(const QStringList &ascending, const QStringList &descending)
{
    if (!descending.isEmpty())
        return descending;
    // The first note is left out because the texts close with their own C492, which would
    // otherwise follow a second C4.
    QStringList down = ascending.mid(1);
    std::reverse(down.begin(), down.end());
    return down;
}

// The ascending notes after C4 one octave higher ("E4b" -> "E5b").
QStringList octaveFive(const QStringList &ascending)
{
    QStringList up;
    for (int i = 1; i < ascending.size(); ++i) {
        QString n = ascending.at(i);
        // The octave digit is the second character, so a name shorter than two is passed on
        // unchanged.
        if (n.size() >= 2)
            n[1] = QLatin1Char('5');
        up.append(n);
    }
    return up;
}

} // namespace

QString octaveText(const QStringList &ascending, const QStringList &descending)
{
    QStringList t;
    for (const QString &n : ascending)
        t.append(token(n, '8'));
    t << QStringLiteral("C592") << QStringLiteral("0008") << QStringLiteral("C598");
    for (const QString &n : descendingOrRule(ascending, descending))
        t.append(token(n, '8'));
    t << QStringLiteral("C492") << QStringLiteral("0008");
    return t.join(QLatin1Char(' '));
}

QString rangeText(const QStringList &ascending, const QStringList &descending, const QString &top)
{
    const QStringList high = octaveFive(ascending);
    // An absent top gives -1, which makes the climb below empty; the text then goes no higher than
    // C598.
    const int topAt = int(high.indexOf(top));
    const QStringList climb = high.mid(0, topAt + 1);   // up to the top note (none when absent)
    QStringList t;
    for (const QString &n : ascending)
        t.append(token(n, '8'));
    t << QStringLiteral("C598");
    // With C4 D4 E4 ascending, no descending notes and top D5, the climb is D5 alone and the text
    // reads "C498 D498 E498 C598 D592 0008 D598 C598 E498 D498 C492 0008".
    for (int i = 0; i < climb.size(); ++i)
        t.append(token(climb.at(i), i + 1 == climb.size() ? '2' : '8'));
    t << QStringLiteral("0008");
    for (int i = int(climb.size()) - 1; i >= 0; --i)
        t.append(token(climb.at(i), '8'));
    t << QStringLiteral("C598");
    for (const QString &n : descendingOrRule(ascending, descending))
        t.append(token(n, '8'));
    t << QStringLiteral("C492") << QStringLiteral("0008");
    return t.join(QLatin1Char(' '));
}

const QVector<ScaleEntry> &scaleTable()
{
    static const QVector<ScaleEntry> table = [] {
        QVector<ScaleEntry> rows;
        for (const QStringList &f : tabTable(QStringLiteral("scales.tsv"))) {
            ScaleEntry e;
            e.index = f.value(0).toInt();
            e.name = f.value(1);
            e.ascending = words(f.value(2));
            // Stored already filled in, so both texts below, and readers of the entry, see the
            // same descending notes.
            e.descending = descendingOrRule(e.ascending, words(f.value(3)));
            e.top = f.value(4);
            e.octaveText = octaveText(e.ascending, e.descending);
            // A range text written out in the table stands as written.
            e.rangeText = f.value(5).isEmpty() ? rangeText(e.ascending, e.descending, e.top) : f.value(5);
            rows.append(e);
        }
        return rows;
    }();
    return table;
}

const ScaleEntry *scaleAt(int index)
{
    const QVector<ScaleEntry> &t = scaleTable();
    // Matches the index field written in the table, not the row's position, so the rows may stand
    // in another order; the first match wins.
    for (const ScaleEntry &e : t)
        if (e.index == index)
            return &e;
    return nullptr;
}

} // namespace harmony
