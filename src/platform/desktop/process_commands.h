#pragma once
// The command lines the platform adapters run: program and argument list, never a shell string.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramCall {
    QString program;
    QStringList arguments;
    bool operator==(const ProgramCall &) const = default;
};

// The output volume goes in levels 0 (silent) to 7 (loudest); anything else is brought
// into that range.
int ClampVolumeLevel(int level);
// wpctl set-volume @DEFAULT_AUDIO_SINK@ <level/7 as a fraction with two decimals>
ProgramCall WpctlVolumeCall(int level);
// pactl set-sink-volume @DEFAULT_SINK@ <level/7 in whole percent>%
ProgramCall PactlVolumeCall(int level);

// gsettings get org.gnome.desktop.background picture-uri
ProgramCall GSettingsGetPictureCall();
// gsettings set ... picture-uri, then picture-uri-dark (newer desktops show that one in
// dark mode), both with the file URI of path.
QList<ProgramCall> GSettingsSetPictureCalls(const QString &path);
// The calls run one after another by the in-order helper (program), which ends at the deadline
// counted from its start whatever still runs: <deadline-ms>, then each call as its word count
// and its words. Each call runs once the one before has worked; it exits with 0 when every call
// has worked, else with the code of the call that failed. (src/platform/desktop/in_order_main.cpp)
ProgramCall InOrderCall(const QString &program, int deadlineMs, const QList<ProgramCall> &calls);
// The local path in what "gsettings get" printed ('file:///a/b.jpg' -> /a/b.jpg); empty when
// the value is empty or not a local file.
QString PathFromGSettingsValue(const QByteArray &output);
