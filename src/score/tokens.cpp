/*
 * Converts between the text of a note cell and its numbers: key, accidental, velocity and length.
 * Names and digit values sit in comma-separated tables, where entry n is field n + 1. The token
 * functions cut a cell's text from its end into the parts that the lookups take, and the lookups
 * answer unknown text with 0 instead of an error.
 */
#include "score/tokens.h"

#include "score/fields.h"
#include "score/note_tables.h"

#include <QHash>

namespace score {

namespace {

const QString &sharpNames()
{
    static const QString t = QString::fromLatin1(tables::kSharpNames);
    return t;
}

const QString &flatNames()
{
    static const QString t = QString::fromLatin1(tables::kFlatNames);
    return t;
}

// The names read back, A0 to C8: the sharp list alone, or both lists.
QHash<QString, int> readableNames(bool bothLists)
{
    QHash<QString, int> h;
    for (int k = kLowestReadKey; k <= kHighestKey; ++k) {
        h.insert(field(sharpNames(), u',', k + 1), k);
        // A white key has the same name in both lists, so its second insert only rewrites the same
        // entry.
        if (bothLists)
            h.insert(field(flatNames(), u',', k + 1), k);
    }
    return h;
}

int tableNumber(const char *table, qint64 index)
{
    if (index < 0 || index > 1000)
        return 0;
    return int(decimalValue(field(QString::fromLatin1(table), u',', int(index) + 1)));
}

} // namespace

int notePit(const QString &name)
{
    static const QHash<QString, int> names = readableNames(false);
    // Answered before the lookup, because the table starts at A0 and holds no "00".
    if (name == QLatin1String("00"))
        return 60;
    return names.value(name, 0);
}

int noteNot(const QString &name)
{
    static const QHash<QString, int> names = readableNames(true);
    return names.value(name, 0);
}

int noteSf(const QString &name)
{
    if (name.endsWith(u'#'))
        return 1;
    if (name.endsWith(u'b'))
        return -1;
    return 0;
}

int noteSib(const QString &name)
{
    if (name.endsWith(u'#'))
        return 1;
    if (name.endsWith(u'b'))
        return 2;
    return 0;
}

int noteVel(const QString &digit)
{
    return tableNumber(tables::kVelocities, hexValue(digit));
}

int durationTicks(const QString &digit)
{
    return tableNumber(tables::kDurationTicks, hexValue(digit));
}

int noteDur(const QString &digit, float d)
{
    // At 0.9 the float widens to about 0.89999998, so 480 ticks come to about 431999.99 and the
    // cut leaves 431999.
    const double p = double(durationTicks(digit)) * double(d);
    const double q = p * 1000.0;
    return int(q);   // the fraction is dropped, toward zero
}

QString noteStr(int key, bool flats)
{
    // Keys below 21 get a name here too, but the lookups above do not read it back: key 20's name
    // gives 0.
    if (key < 0 || key > kHighestKey)
        return QString();
    return field(flats ? flatNames() : sharpNames(), u',', key + 1);
}

QString windowNoteStr(int key, int preKNBB)
{
    const bool flats = preKNBB == 2 || preKNBB == 6 || preKNBB == 9 || preKNBB == 13 || preKNBB == 16;
    return noteStr(key, flats);
}

QString tokenName(const QString &token)
{
    // "E4b98" gives "E4b"; a text of two characters or fewer leaves no name.
    return token.size() > 2 ? token.left(token.size() - 2) : QString();
}

QString tokenVelocity(const QString &token)
{
    return token.size() >= 2 ? token.mid(token.size() - 2, 1) : QString();
}

QString tokenDuration(const QString &token)
{
    return token.right(1);
}

bool isDigitText(const QString &digit)
{
    if (digit.size() != 1)
        return false;
    const char16_t u = digit[0].unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

} // namespace score
