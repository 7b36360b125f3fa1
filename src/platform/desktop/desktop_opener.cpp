#include "platform/desktop/desktop_opener.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {
const QString kOpener = QStringLiteral("xdg-open");
// An opener still running this long after it started has opened the file; how it ends
// afterwards (a browser closed by the user) says nothing about opening it.
constexpr qint64 kSettledMs = 10000;

// The openers still running. Held from a pointer that lives as long as the program, so that
// an opener outliving the window is still ours, and runs on after we quit.
QList<QProcess *> &running()
{
    static auto *openers = new QList<QProcess *>;
    return *openers;
}

// xdg-open's documented exit codes, in the user's words.
QString failureReason(int exitCode, bool crashed)
{
    if (crashed)
        return QStringLiteral("ブラウザを開くプログラム（%1）が途中で止まりました。").arg(kOpener);
    switch (exitCode) {
    case 2:
        return QStringLiteral("開くファイルが見つかりませんでした。");
    case 3:
        return QStringLiteral("ページを開くブラウザが見つかりませんでした（%1 に開く方法がありません）。").arg(kOpener);
    case 4:
        return QStringLiteral("ブラウザでページを開けませんでした。");
    default:
        return QStringLiteral("ブラウザを開くプログラム（%1）がエラー %2 で終わりました。").arg(kOpener).arg(exitCode);
    }
}
} // namespace

void OpenWithDesktop(const QString &path, QObject *context, std::function<void(const OpenOutcome &)> done)
{
    const QString opener = QStandardPaths::findExecutable(kOpener);
    if (opener.isEmpty()) {
        OpenOutcome outcome;
        outcome.opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        if (!outcome.opened)
            outcome.reason = QStringLiteral("ブラウザで開けませんでした。");
        if (done)
            done(outcome);
        return;
    }

    auto *process = new QProcess;
    running().append(process);
    // What the opener says goes where ours goes, as when the desktop runs it; nothing of it is
    // kept here, however long a browser in the foreground goes on talking.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QPointer<QObject> receiver(context);
    // Told once: a failure to start, or the end.
    auto tell = [receiver, done, process](const OpenOutcome &outcome) {
        running().removeOne(process);
        process->deleteLater();
        if (receiver && done)
            done(outcome);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            tell({false, QStringLiteral("ブラウザを開くプログラム（%1）を起動できませんでした: %2")
                             .arg(kOpener, process->errorString())});
    });
    QObject::connect(process, &QProcess::finished, process, [started, tell](int exitCode, QProcess::ExitStatus status) {
        const bool crashed = status != QProcess::NormalExit;
        if (started->elapsed() >= kSettledMs || (!crashed && exitCode == 0))
            tell({true, QString()});
        else
            tell({false, failureReason(exitCode, crashed)});
    });
    // The path is absolute, so the opener never reads it as an option.
    process->start(opener, {path}, QIODevice::ReadOnly);
}

int RunningDesktopOpeners()
{
    return int(running().size());
}
