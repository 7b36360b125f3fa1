#pragma once
// The playback list: the note-on and note-off events of the score's cells, ordered by time.
//
// Cells of equal Left form a column that starts together. A column starts when the last cell of
// the column before it (in playing order) has lasted its full duration; the last cell of a
// column is one with the largest duration digit (the shortest note). Events of equal time keep
// the order in which they were added: cells in playing order, and of one cell its note-on
// before its note-off.

#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

namespace playback {

// One note cell as the list reads it.
struct CellInput {
    int index = 0;        // its index in the score (0: the template cell)
    int left = 0;         // its x in window pixels
    QString dr;           // duration digit (hexadecimal)
    int velocity = 0;     // MIDI velocity of its velocity digit (0 for a rest)
    int key = 0;          // sounding MIDI key
};

// The four parallel arrays; element 0 of each is 0 and no event.
struct PlaybackList {
    QVector<double> Ptime{0.0};
    QVector<int> Pnote{0};
    QVector<int> Pvel{0};
    QVector<int> PPlace{0};
    int count() const { return int(Ptime.size()) - 1; }
};

// The duration of a digit in microseconds at the tempo factor of the moment.
using DurationOf = std::function<int(const QString &digit)>;

// Positions 0..n of the playing order, as indexes into cells (cells[0] is the template cell,
// which keeps position 0; a cell left of it is placed right after it).
QVector<int> PlayingOrder(const QVector<CellInput> &cells);

// Builds the list from cells[0] (the template cell) and cells[1..n] in creation order.
// gate is the gate factor of sounding lengths (0.75, 0.85 or 0.95).
PlaybackList BuildPlaybackList(const QVector<CellInput> &cells, const DurationOf &durationUs, float gate);

// The keys a list holds down once its events before `next` (1-based) have gone out: a note-on
// holds its key until a note-off of that key (one note-off ends every note of the key).
QSet<int> KeysHeldBefore(const QVector<int> &keys, const QVector<int> &velocities, int next);

} // namespace playback
