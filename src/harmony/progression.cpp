/*
 * Reads a line of chord symbols into root keys and chord types. The text is cut into fields, each
 * field is split into root and quality, and both are looked up, the quality in a table loaded once
 * on first use. Unknown input falls back to a default, so each field yields one chord. The key
 * filter stands apart and uses none of this.
 */
#include "harmony/progression.h"

#include "harmony/chords.h"
#include "harmony/tables.h"

namespace harmony {

namespace {

struct QualityRow {
    QString name;
    int type = 0;
    int otherCase = -1;   // the type when the case of the letters differs, or -1
};

const QVector<QualityRow> &qualityRows()
{
    static const QVector<QualityRow> rows = [] {
        QVector<QualityRow> r;
        for (const QStringList &rec : readTable(QStringLiteral("qualities.txt"))) {
            QualityRow q;
            q.name = rec.value(0);
            q.type = rec.value(1).toInt();
            bool ok = false;
            const int other = rec.value(2).toInt(&ok);
            // A missing number must become -1, since toInt gives 0 on failure and 0 is itself a
            // chord type.
            q.otherCase = ok ? other : -1;
            r.append(q);
        }
        return r;
    }();
    return rows;
}

} // namespace

QStringList progressionFields(const QString &text)
{
    // Only trailing blanks go: "C  G " becomes "C", "" and "G", the empty field keeping its place.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    if (end == 0)
        return {};
    return text.left(end).split(QLatin1Char(' '));
}

int qualityType(const QString &quality)
{
    const QString folded = foldLatin(quality);
    for (const QualityRow &row : qualityRows()) {
        if (foldLatin(row.name) != folded)
            continue;
        // The rows are compared folded, so a quality can match while being spelled differently
        // from the row; only then does the row's second type apply. The first matching row
        // decides.
        if (row.otherCase >= 0 && quality != row.name)
            return row.otherCase;
        return row.type;
    }
    return 0;
}

ChordSymbol readChordSymbol(const QString &field)
{
    // Positions count characters: a character outside the basic plane is one, not two.
    const QList<uint> chars = field.toUcs4();
    int rootLength = 1;
    // A sign or a b in second place belongs to the root: "Bbm7" splits into "Bb" and "m7", "Am7"
    // into "A" and "m7".
    if (chars.size() >= 2) {
        const uint second = chars.at(1);
        if (second == '#' || second == 'b' || second == 'B')
            rootLength = 2;
    }
    const QString root = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()),
                                           qMin<qsizetype>(rootLength, chars.size()));
    const QString quality = chars.size() > rootLength
        ? QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()) + rootLength,
                            chars.size() - rootLength)
        : QString();
    ChordSymbol c;
    const int index = rootIndex(root);
    c.root = index >= 0 ? rootKey(index) : 60;
    c.type = qualityType(quality);
    return c;
}

QVector<ChordSymbol> readProgression(const QString &text)
{
    QVector<ChordSymbol> chords;
    for (const QString &field : progressionFields(text))
        chords.append(readChordSymbol(field));
    return chords;
}

bool progressionKeyPasses(const QString &key)
{
    // Case counts here: "C" is let through and "c" is not.
    static const QString allowed = QStringLiteral("ABCDEFGMabdgimsu1345679#+-( )");
    if (key.isEmpty())
        return true;   // a key that types nothing (a modifier alone)
    const ushort first = key.at(0).unicode();
    if (first == 8 || first == 28 || first == 29)
        return true;
    return allowed.contains(key);
}

} // namespace harmony
