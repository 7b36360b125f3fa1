// Closing the main window: the save prompt, the preferences, the desktop picture.

#include "app/mw.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

bool MW::askToSaveChanges(const QString &message)
{
    if (!platform_.dialogs)
        return true;
    MessageSpec prompt;
    prompt.actionCaption = QStringLiteral("保存");
    prompt.cancelVisible = true;
    prompt.alternateCaption = QStringLiteral("保存しない");
    prompt.alternateIsDefault = true;
    prompt.message = message;
    prompt.explanation = QStringLiteral("保存しない場合は、変更した部分は破棄されます。 ");

    switch (platform_.dialogs->message(prompt)) {
    case Dialogs::Action:
        SaveFile();
        // Only a save that wrote the file clears the changed flags: a cancelled or failed
        // save keeps the score as it is.
        return !NoteChanged && !unsavedEdits;
    case Dialogs::Alternate:
        return true;
    case Dialogs::Cancel:
        return false;
    case Dialogs::None:
    default:
        return true;
    }
}

bool MW::mayReplaceScore(const QString &message)
{
    // Only edits not yet saved are asked about: a score as its file holds it goes freely.
    return !unsavedEdits || askToSaveChanges(message);
}

bool MW::Event_CancelClose(bool appQuitting)
{
    Q_UNUSED(appQuitting);
    // Not while a score is being read: the question would be about part of it.
    if (readingScore())
        return true;
    // Asked when the score holds 20 or more cells, and whenever it has unsaved edits.
    if (!NoteChanged && !unsavedEdits)
        return false;
    return !askToSaveChanges(QStringLiteral("アプリを閉じる前に、変更した楽譜を保存しますか？"));
}

void MW::Event_Close()
{
    // No triad of the random performance is left sounding or lit.
    stopRandomPerformance();
    // A failed write of the preferences is reported by PrefFile and never stops the closing.
    PrefFile(QStringLiteral("save"));
    // The desktop picture goes back only if this program changed it, to exactly what it was,
    // once the desktop has answered every call asked before. The quit waits only until the
    // put-back has begun: from then on it is carried through, both of the picture's keys, by a
    // program the quit lets go of and never cuts (a gsettings that hangs ends there, not here).
    // Its turn comes once a picture still being set, and the picture read at the start, have
    // been answered; the quit waits for that at most DesktopBackground::kQuitWaitMs, and a
    // put-back whose turn has not come by then is dropped. With no picture changed nor waiting
    // to be, there is nothing to put back, and nothing to wait for.
    if (!platform_.desktop || (!desktopChanged_ && desktopSetsWaiting_ == 0)) {
        QCoreApplication::quit();
        return;
    }
    const auto quitOnce = [quitting = std::make_shared<bool>(false)] {
        if (*quitting)
            return;
        *quitting = true;
        QCoreApplication::quit();
    };
    QTimer::singleShot(DesktopBackground::kQuitWaitMs, this, quitOnce);
    putBackDesktopPicture();
    platform_.desktop->whenSettled(quitOnce);
}
