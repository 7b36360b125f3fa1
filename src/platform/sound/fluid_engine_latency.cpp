// The latency the server's stream keeps ahead, remembered from run to run (fluid_engine_life.h):
// read on the loading thread before the first output opens, told by the output's thread as the
// stream changes it, written by the keeper's thread (or at the end, when no keeper ran).
#include "platform/sound/fluid_engine_life.h"

#include "files/wholefile.h"
#include "platform/sound/output_latency.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

using namespace fluid_engine;

namespace {
// The file that remembers the output's latency holds a few bytes; a larger one is not ours.
constexpr qint64 kLatencyFileBytes = 64 * 1024;
}

void Output::readLatency()
{
    if (options_.latencyFile.isEmpty())
        return;
    // A figure that cannot be taken leaves the smallest, and the file as it is.
    QByteArray bytes;
    if (wholefile::read(options_.latencyFile, kLatencyFileBytes, &bytes, nullptr) != wholefile::ReadStatus::Ok)
        return;
    if (const std::optional<int> ms = output_latency::read(bytes)) {
        latencyMs_ = *ms;
        if (*ms > output_latency::kSmallestMs)
            qInfo("Velkora: the sound output keeps %d ms ahead, as on the last run", *ms);
    }
}

void Output::latencyChanged(int ms)
{
    latencyMs_ = ms;
    latencyToRemember_ = ms;   // the keeper writes it down (the output's thread takes no lock)
    keeperBell_.ring();
}

void Output::rememberLatency(int ms)
{
    qInfo("Velkora: the sound output keeps %d ms ahead from now on", ms);
    const QString path = options_.latencyFile;
    if (path.isEmpty())
        return;
    // Every other member of the file stays as it was.
    QByteArray bytes;
    wholefile::read(path, kLatencyFileBytes, &bytes, nullptr);
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())
        || !wholefile::write(path, output_latency::withFigure(bytes, ms), &error))
        qWarning("Velkora: the sound output's latency could not be remembered in %s: %s", qPrintable(path), qPrintable(error));
}
