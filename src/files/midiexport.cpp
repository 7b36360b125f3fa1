/*
 * Turns score cells into a MIDI file by way of hexadecimal text. events puts the cells in playing
 * order with cellOrder and gives each a start and an end in absolute ticks; noteEventsHex rewrites
 * those times as deltas, fileHex adds the header, track length and fixed events, and bytesOfHex
 * makes the bytes. The template cell is entry 0 of the order: it sets the starting position and
 * makes no events itself. convertNote stands apart and converts one note token with its own
 * duration table.
 */
#include "files/midiexport.h"

#include "files/midi_tables.h"
#include "score/fields.h"

#include <QHash>

#include <algorithm>

namespace midiexport {

namespace {

constexpr int kMaxKey = 127;

QString hex2(int v)
{
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Entry `value` (counted from 0) of a comma-separated table; the empty text past its end.
QString tableEntry(const char *table, int value)
{
    return value < 0 ? QString() : score::field(QString::fromLatin1(table), QLatin1Char(','), value + 1);
}

// The value of a single hexadecimal digit; -1 for anything else.
int digitValue(const QString &digit)
{
    // Without this test "1F" would read as 31 and index past the 16 entries of the digit tables.
    if (digit.size() != 1)
        return -1;
    bool ok = false;
    const int v = digit.toInt(&ok, 16);
    return ok ? v : -1;
}

// A table of the 16 digits read once: ticks in decimal, velocities in hexadecimal.
QVector<int> digitTable(const char *table, bool hex)
{
    QVector<int> values;
    for (int d = 0; d < 16; ++d) {
        const QString entry = tableEntry(table, d);
        values.append(int(hex ? score::hexValue(entry) : score::decimalValue(entry)));
    }
    return values;
}

// A digit with no table entry gives 0.
int ticksOf(const QString &digit)
{
    static const QVector<int> ticks = digitTable(midi::tables::kDurationTicks, false);
    const int d = digitValue(digit);
    return d < 0 ? 0 : ticks.at(d);
}

int velocityOf(const QString &digit)
{
    static const QVector<int> velocities = digitTable(midi::tables::kVelocityHex, true);
    const int d = digitValue(digit);
    return d < 0 ? 0 : velocities.at(d);
}

} // namespace

QString madeGT(quint32 delta)
{
    // Seven bits per byte, the highest group first; every byte but the last has its top bit set.
    QString out;
    // A 32-bit value needs up to five groups of seven bits, hence the start at 28. Leading zero
    // groups are skipped, but the last group is written even when zero, so 0 gives "00". 480 is 3
    // * 128 + 96 and gives "8360".
    int shift = 28;
    while (shift > 0 && ((delta >> shift) & 0x7F) == 0)
        shift -= 7;
    for (; shift > 0; shift -= 7)
        out += hex2(0x80 | ((delta >> shift) & 0x7F));
    out += hex2(delta & 0x7F);
    return out;
}

// An insertion sort by left position that returns indexes: 0 is the template cell, k is cells.at(k
// - 1). After the template, which stays first wherever it lies, the entries are kept in ascending
// order of left.
QVector<int> cellOrder(const Cell &templateCell, const QVector<Cell> &cells)
{
    auto leftOf = [&](int index) { return index == 0 ? templateCell.left : cells.at(index - 1).left; };
    auto durOf = [&](int index) {
        // This is the digit, not the ticks: a smaller digit is a longer note.
        return digitValue(index == 0 ? templateCell.dr : cells.at(index - 1).dr);
    };
    QVector<int> order{0};
    order.reserve(cells.size() + 1);
    for (int k = 1; k <= cells.size(); ++k) {
        const int L = leftOf(k);
        const int D = durOf(k);
        const int e = order.constLast();
        if (leftOf(e) < L) {
            order.append(k);
        } else if (leftOf(e) == L) {
            // Comparing with the last entry of the same left is enough to keep the shortest note
            // last there, though the others need not be sorted. events relies on that last entry
            // for the step to the next position.
            if (D < durOf(e) && e != 0)
                order.insert(order.size() - 1, k);
            else
                order.append(k);
        } else {
            // The last entry whose Left is not greater than L. A cell left of the template cell
            // finds none: it goes right after the template, which stays first.
            int j = int(order.size()) - 1;
            while (j > 0 && leftOf(order.at(j)) > L)
                --j;
            if (j == 0 && leftOf(0) > L) {
                order.insert(1, k);
                continue;
            }
            const int f = order.at(j);
            if (leftOf(f) == L && D < durOf(f) && f != 0)
                order.insert(j, k);
            else
                order.insert(j + 1, k);
        }
    }
    return order;
}

QVector<Event> events(const Cell &templateCell, const QVector<Cell> &cells, float gate)
{
    const QVector<int> order = cellOrder(templateCell, cells);
    auto cellAt = [&](int index) -> const Cell & { return index == 0 ? templateCell : cells.at(index - 1); };

    QVector<Event> list;
    list.reserve(cells.size() * 2);
    // After the last event whose time is not greater: equal times keep the order made.
    auto insert = [&list](const Event &ev) {
        // A note's end is inserted before later cells are handled, so when one note ends at tick
        // 480 and the next starts there, the end comes first and cannot silence a repeated key.
        auto at = std::upper_bound(list.begin(), list.end(), ev.time,
                                   [](int t, const Event &x) { return t < x.time; });
        list.insert(at, ev);
    };
    qint64 t = 0;
    for (int i = 1; i < order.size(); ++i) {
        const Cell &c = cellAt(order.at(i));
        const Cell &b = cellAt(order.at(i - 1));
        // Cells with equal left sound together. Otherwise time moves on by the previous entry's
        // duration, not by the distance on the staff: after a chord with digits 2 and 4 the next
        // cell starts 480 ticks later, even if the longer note still sounds.
        if (c.left != b.left)
            t += ticksOf(b.dr);
        const int key = std::clamp(c.noteNo, 0, kMaxKey);
        insert({int(t), key, velocityOf(c.ve)});
        const double end = double(t) + double(ticksOf(c.dr)) * double(gate);
        // In MIDI a note-on with velocity 0 ends the note. The fraction of a tick is dropped: a
        // gate of 0.95f, stored slightly below 0.95, ends a 480-tick note 455 ticks after its
        // start.
        insert({int(end), key, 0});
    }
    return list;
}

QString noteEventsHex(const QVector<Event> &list)
{
    QString out;
    out.reserve(list.size() * 10);
    int previous = 0;
    for (const Event &ev : list) {
        // The list must be in ascending time, as events leaves it; a negative difference would
        // wrap to a huge delta. Times 0, 480, 480 give "00", "8360", "00".
        out += madeGT(quint32(ev.time - previous));
        out += QLatin1String(midi::tables::kNoteOn);
        out += hex2(std::clamp(ev.key, 0, kMaxKey));
        out += hex2(std::clamp(ev.velocity, 0, kMaxKey));
        previous = ev.time;
    }
    return out;
}

int programByte(int instrumentNumber)
{
    if (instrumentNumber < 1)
        return 0;
    // Instruments count from 1 and program bytes from 0, so 1 gives 0 and 128 gives 127; 129 wraps
    // round to 0.
    return (instrumentNumber - 1) & 0x7F;
}

QString fileHex(const QString &tempoEvent, int instrumentNumber, const QString &noteEvents)
{
    const QString body = QLatin1String(midi::tables::kOpening) + tempoEvent
                         + QLatin1String(midi::tables::kProgramChange)
                         + hex2(programByte(instrumentNumber)) + noteEvents
                         + QLatin1String(midi::tables::kEndOfTrack);
    // The length covers everything after itself, the end-of-track event included, so it can only
    // be worked out once the body is complete.
    const QString length =
        QStringLiteral("%1").arg(quint32(body.size() / 2), 8, 16, QLatin1Char('0')).toUpper();
    return QLatin1String(midi::tables::kFileHeader) + length + body;
}

QByteArray bytesOfHex(const QString &hex)
{
    if (hex.size() % 2 != 0)
        return {};
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        bool ok = false;
        const uint v = QStringView(hex).mid(i, 2).toUInt(&ok, 16);
        // One bad pair discards the whole result, so the caller gets either the complete bytes or
        // none.
        if (!ok)
            return {};
        out.append(char(v));
    }
    return out;
}

QString convertNote(const QString &token)
{
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> h;
        const QString table = QLatin1String(midi::tables::kConvertKeys);
        for (const QString &pair : table.split(QLatin1Char(','))) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            h.insert(pair.left(eq), pair.mid(eq + 1));
        }
        return h;
    }();
    // The last two characters are the velocity and duration digits and the rest is the name.
    // "C4B4" is key 3C, velocity 5A and duration 8360, giving "903C5A8360903C0000". The closing
    // "00" is already the delta of whatever follows, which is why the text starts without one.
    const QString name = token.left(std::max<qsizetype>(0, token.size() - 2));
    const QString velocityDigit = token.size() >= 2 ? token.mid(token.size() - 2, 1) : QString();
    const QString durationDigit = token.right(std::min<qsizetype>(1, token.size()));
    const QString key = keys.value(name, QStringLiteral("00"));
    QString velocity = tableEntry(midi::tables::kVelocityHex, digitValue(velocityDigit));
    QString duration = tableEntry(midi::tables::kConvertDurations, digitValue(durationDigit));
    // A digit that is no hexadecimal digit: a silent note of no length, still well formed.
    if (velocity.isEmpty())
        velocity = QStringLiteral("00");
    if (duration.isEmpty())
        duration = QStringLiteral("00");
    return QLatin1String(midi::tables::kNoteOn) + key + velocity + duration
           + QLatin1String(midi::tables::kNoteOn) + key + QStringLiteral("0000");
}

} // namespace midiexport
