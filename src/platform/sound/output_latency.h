#pragma once
// How far ahead of what is heard the sound output keeps the sound server filled (its latency),
// and the figure the program remembers of it between runs.
//
// The output starts as small as plays whole on a quiet machine and asks for more, in steps, when
// the server runs dry while a note sounds, and a step less after minutes of sound without a
// dropout. The figure it reached is kept in a small JSON file of its own ("outputLatencyMs" in
// <data folder>/Velkora/sound.json), so that a machine that needs more starts there. A figure that is missing, not a number, or out of range is not taken (the
// smallest is), and the file is left as it is until there is a new figure to write; writing
// keeps every other member of the file.

#include <QByteArray>
#include <QString>

#include <optional>

namespace output_latency {

constexpr int kSmallestMs = 20;
constexpr int kLargestMs = 150;

// The latency asked after running dry at `ms`: half as much again, in whole 5 ms, at most the
// cap (the cap itself when `ms` is out of range).
int raisedMs(int ms);
// The latency asked after playing long at `ms` without running dry: the step below it of those
// raisedMs takes from the smallest (20, 30, 45, 70, 105, 150), for a figure between two steps
// the lower; the smallest at the smallest or below.
int loweredMs(int ms);

// <dataFolder>/Velkora/sound.json
QString filePath(const QString &dataFolder);
// The figure the file's bytes hold, when it is a number from kSmallestMs to kLargestMs.
std::optional<int> read(const QByteArray &fileBytes);
// The file's bytes with the figure in place and every other member as it was (only the figure,
// when they are not a JSON object).
QByteArray withFigure(const QByteArray &fileBytes, int ms);

}
