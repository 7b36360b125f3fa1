/*
 * Steps the latency up or down and reads or rewrites the remembered figure in JSON bytes, leaving
 * the file's loading and saving to the caller.
 */
#include "platform/sound/output_latency.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace output_latency {
namespace {
const QString kMember = QStringLiteral("outputLatencyMs");

QJsonObject objectOf(const QByteArray &fileBytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(fileBytes);
    return document.isObject() ? document.object() : QJsonObject();
}
}

int raisedMs(int ms)
{
    if (ms < kSmallestMs || ms >= kLargestMs)
        return kLargestMs;
    // Integer division drops the half, and adding 4 first rounds up to a multiple of 5: 45 gives
    // 67, then 71, then 70.
    return std::min((ms * 3 / 2 + 4) / 5 * 5, kLargestMs);
}

int loweredMs(int ms)
{
    int below = kSmallestMs;
    // Climbs raisedMs's steps and stops at the first not below ms, so 60 and 70 both give 45.
    for (int step = kSmallestMs; step < ms && step < kLargestMs; step = raisedMs(step))
        below = step;
    if (ms > kLargestMs)
        below = kLargestMs;
    return below;
}

QString filePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("Velkora/sound.json"));
}

std::optional<int> read(const QByteArray &fileBytes)
{
    const QJsonValue value = objectOf(fileBytes).value(kMember);
    if (!value.isDouble())
        return std::nullopt;
    const double ms = value.toDouble();
    // Checked before rounding, so 19.6 is refused rather than becoming 20.
    if (!std::isfinite(ms) || ms < kSmallestMs || ms > kLargestMs)
        return std::nullopt;
    return int(std::lround(ms));
}

QByteArray withFigure(const QByteArray &fileBytes, int ms)
{
    QJsonObject object = objectOf(fileBytes);
    object.insert(kMember, std::clamp(ms, kSmallestMs, kLargestMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}
