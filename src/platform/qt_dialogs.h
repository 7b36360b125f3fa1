#pragma once
// Message boxes and file dialogs, shown modally over the active window.

#include "platform/platform.h"

class QtDialogs : public Dialogs {
public:
    Answer message(const MessageSpec &prompt) override;
    QString openFile(const QString &filter) override;
    QString saveFile(const QString &proposedName, const QString &filter) override;
    bool pageSetup(QByteArray *setup) override;
    PrintResult print(const QByteArray &setup, const PageCounter &count, const PageDrawer &draw) override;

    // "楽譜 (*.note)" -> "note"; empty when the filter names no single extension.
    static QString suffixOfFilter(const QString &filter);
    // "MIDI (*.mid *.midi)" -> "mid", "midi".
    static QStringList extensionsOfFilter(const QString &filter);
};
