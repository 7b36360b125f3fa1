#pragma once
// The tempo and volume steps of the two sliders, read from their table files.

#include <QString>
#include <QVector>

namespace playback {

struct TempoStep {
    QString label;        // the tempo number shown
    QString term;         // the tempo word
    QString eventData;    // six hex digits of the Set Tempo event
    float factor = 1.0f;  // the tempo factor d, held in single precision
};

struct VolumeStep {
    int level = 0;        // output volume level 0..7
    QString picture;      // speaker picture
};

// nullptr for a step outside the table.
const TempoStep *tempoStep(int step);
const VolumeStep *volumeStep(int step);

// The Set Tempo meta event of a step as hex text: "00FF5103" and the step's six digits;
// empty for a step outside the table.
QString tempoEventText(int step);

// Parsers of the two tables (exposed for tests of the files themselves).
QVector<TempoStep> parseTempoTable(const QString &text);
QVector<VolumeStep> parseVolumeTable(const QString &text);

} // namespace playback
