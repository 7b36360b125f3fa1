/*
 * Turns a volume level or a picture path into argument lists for command-line tools, and reads the
 * picture setting back from printed output. Nothing is run here and no state is kept: callers pass
 * the returned calls to a runner. Text goes out as a quoted GVariant literal and comes back
 * through the matching unquoting.
 */
#include "platform/desktop/process_commands.h"

#include <QUrl>

namespace {
constexpr int kTopVolumeLevel = 7;
const char *const kBackgroundSchema = "org.gnome.desktop.background";

// A GVariant string literal: single quotes, with backslash and quote escaped.
QString gvariantString(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; done second, this would double the ones added before quotes: it's
    // becomes 'it\'s'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString unquoteGVariantString(QString text)
{
    // The size check keeps a lone quote character from counting as both ends.
    if (text.size() >= 2 && (text.front() == QLatin1Char('\'') || text.front() == QLatin1Char('"'))
        && text.back() == text.front()) {
        text = text.mid(1, text.size() - 2);
        QString plain;
        plain.reserve(text.size());
        for (int i = 0; i < text.size(); ++i) {
            // The character after a backslash is kept as it is; a backslash at the very end stays.
            if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
                ++i;
            plain += text[i];
        }
        return plain;
    }
    return text;
}
}

int ClampVolumeLevel(int level)
{
    return qBound(0, level, kTopVolumeLevel);
}

ProgramCall WpctlVolumeCall(int level)
{
    // Level 3 gives 3/7, written 0.43.
    const double fraction = double(ClampVolumeLevel(level)) / kTopVolumeLevel;
    return {QStringLiteral("wpctl"),
            {QStringLiteral("set-volume"), QStringLiteral("@DEFAULT_AUDIO_SINK@"),
             QString::number(fraction, 'f', 2)}};
}

ProgramCall PactlVolumeCall(int level)
{
    // Level 3 gives 42.86, rounded to 43.
    const int percent = qRound(ClampVolumeLevel(level) * 100.0 / kTopVolumeLevel);
    return {QStringLiteral("pactl"),
            {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
             QString::number(percent) + QLatin1Char('%')}};
}

ProgramCall GSettingsGetPictureCall()
{
    return {QStringLiteral("gsettings"),
            {QStringLiteral("get"), QLatin1String(kBackgroundSchema), QStringLiteral("picture-uri")}};
}

QList<ProgramCall> GSettingsSetPictureCalls(const QString &path)
{
    const QString uri = gvariantString(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QList<ProgramCall> calls;
    for (const char *key : {"picture-uri", "picture-uri-dark"}) {
        calls.append({QStringLiteral("gsettings"),
                      {QStringLiteral("set"), QLatin1String(kBackgroundSchema), QLatin1String(key), uri}});
    }
    return calls;
}

ProgramCall InOrderCall(const QString &program, int deadlineMs, const QList<ProgramCall> &calls)
{
    ProgramCall inOrder{program, {QString::number(deadlineMs)}};
    // The count includes the program: gsettings with its four set arguments gives 5.
    for (const ProgramCall &call : calls)
        inOrder.arguments << QString::number(call.arguments.size() + 1) << call.program << call.arguments;
    return inOrder;
}

QString PathFromGSettingsValue(const QByteArray &output)
{
    // Trimming comes first, as a trailing newline would hide the closing quote.
    const QString value = unquoteGVariantString(QString::fromUtf8(output).trimmed());
    if (value.isEmpty())
        return {};
    // A bare path skips QUrl, which would read # or % in it as URL syntax.
    if (value.startsWith(QLatin1Char('/')))
        return value;
    const QUrl url(value);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
