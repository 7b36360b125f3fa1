#pragma once
// The Standard MIDI File of a score: format 0, one track, 480 ticks per quarter note, channel 1.
// The whole file is built as hexadecimal text (two upper-case digits per byte) and turned into
// bytes at the end. No widgets here: the window hands over its cells as plain values.

#include <QByteArray>
#include <QString>
#include <QVector>

namespace midiexport {

// What the export reads of one note cell.
struct Cell {
    int left = 0;      // x with the score at its first bar
    int noteNo = 0;    // MIDI key
    QString ve;        // velocity digit ("0" a rest)
    QString dr;        // duration digit
};

// One note event: velocity 0 ends the note.
struct Event {
    int time = 0;      // ticks from the program change
    int key = 0;
    int velocity = 0;
    bool operator==(const Event &o) const = default;
};

// A delta time as a variable-length quantity, in hexadecimal text ("00", "8170", "FFFFFF7F").
QString madeGT(quint32 delta);

// The cells in time order: position 0 is the template cell (index 0), then every cell index
// 1..n exactly once (cells[k-1] is cell k). `templateCell` carries the template's Left and
// duration digit.
QVector<int> cellOrder(const Cell &templateCell, const QVector<Cell> &cells);

// The note events, sorted by time (events of equal time in the order made), without the
// placeholder. Keys are held to 0..127; the gate factor is the window's single-precision one.
QVector<Event> events(const Cell &templateCell, const QVector<Cell> &cells, float gate);

// The note events as the track holds them: delta, 90, key, velocity for each.
QString noteEventsHex(const QVector<Event> &events);

// The program byte of an InstrumentNumber: the low seven bits of number - 1; a number below 1
// (no instrument) gives program 0.
int programByte(int instrumentNumber);

// The whole file as hexadecimal text. `tempoEvent` is empty or the 14 digits of a Set Tempo
// event with its delta; `noteEvents` is noteEventsHex().
QString fileHex(const QString &tempoEvent, int instrumentNumber, const QString &noteEvents);

// Hexadecimal text to bytes, two digits per byte (either letter case); a text of odd length
// or with a non-digit gives an empty array.
QByteArray bytesOfHex(const QString &hex);

// The single-note conversion: one NoteToken as a note-on, its length as a delta time and a
// note-off ("C498" -> "903C4B8170903C0000").
QString convertNote(const QString &token);

} // namespace midiexport
