#include "harmony/composition.h"

#include "harmony/tables.h"

#include <cmath>

namespace harmony {

namespace {

// Truncation toward zero of a real, as a whole number.
int whole(double x)
{
    return int(std::trunc(x));
}

// The value 0 to 15 of a hexadecimal digit; 0 for an empty or unreadable one.
int digitValue(const QString &digit)
{
    if (digit.isEmpty())
        return 0;
    bool ok = false;
    const int v = digit.left(1).toInt(&ok, 16);
    return ok ? v : 0;
}

constexpr int kPiCells = 17;
constexpr int kScaleCells = 36;

} // namespace

// ---- rhythm cells

QStringList rhythmCells()
{
    static const QStringList cells = commaList(QStringLiteral("rhythm_cells.txt"));
    return cells;
}

QString rhythmCell(double x)
{
    const QStringList cells = rhythmCells();
    const int k = std::clamp(whole(8.0 * x), 0, int(cells.size()) - 1);
    return cells.value(k);
}

QString drawRhythm(RandomSource &rn, int cells)
{
    QString rhythm;
    for (int i = 0; i < cells; ++i)
        rhythm += rhythmCell(rn.real());
    return rhythm;
}

// ---- pi composition

QString scoreChange(const QString &q, const QString &r)
{
    static const QStringList notes = commaList(QStringLiteral("pi_notes.txt"));
    static const QStringList offsets = commaList(QStringLiteral("pi_offsets.txt"));
    const int field = digitValue(r) + 1 + offsets.value(digitValue(q)).toInt();
    return notes.value(field - 1);
}

QString piWindow(const QString &pi, int start, int n)
{
    // Characters are counted from 1; a window at 0 starts at the first digit as well.
    const int from = std::max(start, 1) - 1;
    return pi.mid(from, std::max(n, 0));
}

PiComposition composePi(const QString &pi, RandomSource &rn)
{
    PiComposition c;
    c.rhythm = drawRhythm(rn, kPiCells);
    const int n = int(c.rhythm.size());
    c.start = whole(rn.real() * double(65536 - n));
    c.digits = piWindow(pi, c.start, n);
    c.range = QStringLiteral("円周率πの %1 〜 %2 桁").arg(c.start).arg(c.start + n);
    const QString first = c.digits.left(1);
    QStringList tokens;
    for (int i = 0; i < n; ++i) {
        // A digit the text does not hold counts as 0.
        const QString digit = c.digits.mid(i, 1);
        tokens.append(scoreChange(first, digit) + QLatin1Char('9') + c.rhythm.at(i));
    }
    c.tokens = tokens.join(QLatin1Char(' '));
    return c;
}

// ---- chord-phrase composition

QStringList phraseCategories()
{
    static const QStringList names = commaList(QStringLiteral("phrase_categories.txt"));
    return names;
}

QString phraseForm(const QStringList &phrases, int form)
{
    static const int kOrders[4][4] = {{0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 2, 0}};
    const int f = std::clamp(form, 0, 3);
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts.append(phrases.value(kOrders[f][i]));
    return parts.join(QLatin1Char(' '));
}

ChordComposition composeChords(const QStringList &pools, RandomSource &rn)
{
    ChordComposition c;
    c.category = rn.below(8);
    const QStringList phrases = pools.value(c.category).split(QLatin1Char(','));
    c.count = int(phrases.size());
    for (int i = 0; i < 4; ++i)
        c.phrases.append(phrases.value(rn.below(c.count)));
    c.title = phraseCategories().value(c.category);
    c.form = rn.below(4);
    c.text = phraseForm(c.phrases, c.form);
    return c;
}

// ---- scale composition

QString pitchPart(const QString &token)
{
    return token.size() == 4 ? token.left(2) : token.left(3);
}

ScaleComposition composeFromScale(const QString &scaleText, RandomSource &rn)
{
    ScaleComposition c;
    QString copy = scaleText;
    while (copy.endsWith(QLatin1Char(' ')))
        copy.chop(1);
    const QString working = QStringList{copy, copy, copy}.join(QLatin1Char(' '));

    // One token in every group of four is emptied (it may be empty already).
    QStringList tokens = working.split(QLatin1Char(' '));
    const int count = int(tokens.size());
    const int lastGroup = whole(double(count) / 4.0 - 1.0);
    for (int g = 0; g <= lastGroup; ++g) {
        const int at = whole(4.0 * g + 4.0 * rn.real());
        if (at < count)
            tokens[at].clear();
    }

    // The tokens left, the last one dropped.
    QStringList kept;
    for (const QString &t : std::as_const(tokens))
        if (!t.isEmpty())
            kept.append(t);
    if (!kept.isEmpty())
        kept.removeLast();
    c.thinned = kept;
    const int L = int(kept.size()) - 1;

    // Stirring: Int(L / 5) + 1 swaps of two places drawn from 0 to L.
    if (L >= 0) {
        const int swaps = whole(double(L) / 5.0) + 1;
        for (int s = 0; s < swaps; ++s) {
            const int a = rn.between(0, L);
            const int b = rn.between(0, L);
            if (a >= 0 && a <= L && b >= 0 && b <= L)
                kept.swapItemsAt(a, b);
        }
    }
    c.shuffled = kept;

    c.rhythm = drawRhythm(rn, kScaleCells);
    QStringList out;
    for (int i = 0; i <= L; ++i) {
        // A note beyond the drawn rhythm keeps the last drawn duration.
        const QChar d = i < c.rhythm.size() ? c.rhythm.at(i)
                      : c.rhythm.isEmpty() ? QLatin1Char('8') : c.rhythm.back();
        const QString p = pitchPart(kept.at(i));
        out.append(p == QLatin1String("00") ? QStringLiteral("000") + d : p + QLatin1Char('9') + d);
    }
    c.tokens = out.join(QLatin1Char(' '));
    return c;
}

} // namespace harmony
