#pragma once
// The scales of the Scale menu: each on C, with the score it gives (one octave up and down
// from C4) and the current-scale text the scale composition draws from.

#include <QString>
#include <QStringList>
#include <QVector>

namespace harmony {

struct ScaleEntry {
    int index = 0;
    QString name;            // the menu item's text
    QStringList ascending;   // note names from C4 up to the last one below C5
    QStringList descending;  // below C5 down to the last one above C4, high to low
    QString top;             // the top note of the range text
    QString octaveText;      // C4 up to C5 and back: the score
    QString rangeText;       // C4 up to the top note and back: the current scale
};

// The octave text by the rule: the ascending notes, "C592 0008 C598", the descending notes,
// "C492 0008"; every note velocity 9 and duration 8.
QString octaveText(const QStringList &ascending, const QStringList &descending);
// The range text by the rule: the ascending notes, "C598", the octave-5 notes up to the top
// (the top one a half note), "0008", the top and the octave-5 notes back down, "C598", the
// descending notes, "C492 0008".
QString rangeText(const QStringList &ascending, const QStringList &descending, const QString &top);

// The 36 scales in menu order, read from the table.
const QVector<ScaleEntry> &scaleTable();
// The scale of a menu index; nullptr outside the table.
const ScaleEntry *scaleAt(int index);

} // namespace harmony
