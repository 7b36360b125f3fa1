/*
 * Turns two tab-separated text resources into lists indexed by step. The first lookup reads the
 * file, cuts it into rows and parses them into a list kept for the rest of the run; later lookups
 * only index it. A file that cannot be opened gives an empty list, so every step then counts as
 * outside the table.
 */
#include "playback/tempo_table.h"

#include <QFile>
#include <QStringList>
#include <QtDebug>

namespace playback {

namespace {
QString readTable(const QString &name)
{
    QFile f(QStringLiteral(":/playback/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("Velkora: table %s is missing", qPrintable(name));
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

QList<QStringList> rowsOf(const QString &text)
{
    QList<QStringList> rows;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Trimming also cuts trailing tabs, so empty last columns shorten the row.
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('#')))
            rows << t.split(QLatin1Char('\t'));
    }
    return rows;
}

const QVector<TempoStep> &tempoSteps()
{
    // tempoStep returns pointers into this list; they stay valid because it is never changed once
    // built.
    static const QVector<TempoStep> steps = parseTempoTable(readTable(QStringLiteral("tempo.tsv")));
    return steps;
}

const QVector<VolumeStep> &volumeSteps()
{
    static const QVector<VolumeStep> steps = parseVolumeTable(readTable(QStringLiteral("volume.tsv")));
    return steps;
}
}

QVector<TempoStep> parseTempoTable(const QString &text)
{
    QVector<TempoStep> out;
    for (const QStringList &f : rowsOf(text)) {
        // The row's number must equal the count of rows accepted so far, so that list position and
        // step agree: of rows 0, 1, 3, 2 the 3 is skipped and the 2 is taken.
        if (f.size() < 5 || f[0].toInt() != out.size())
            continue;
        // The factor is read in double precision and held in single precision.
        out.append({f[1], f[2], f[3], float(f[4].toDouble())});
    }
    return out;
}

QVector<VolumeStep> parseVolumeTable(const QString &text)
{
    QVector<VolumeStep> out;
    for (const QStringList &f : rowsOf(text)) {
        if (f.size() < 3 || f[0].toInt() != out.size())
            continue;
        out.append({f[1].toInt(), f[2]});
    }
    return out;
}

const TempoStep *tempoStep(int step)
{
    const QVector<TempoStep> &steps = tempoSteps();
    return step >= 0 && step < steps.size() ? &steps[step] : nullptr;
}

const VolumeStep *volumeStep(int step)
{
    const QVector<VolumeStep> &steps = volumeSteps();
    return step >= 0 && step < steps.size() ? &steps[step] : nullptr;
}

QString tempoEventText(int step)
{
    const TempoStep *s = tempoStep(step);
    return s ? QStringLiteral("00FF5103") + s->eventData : QString();
}

} // namespace playback
