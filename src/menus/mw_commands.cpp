// The application commands of the menu bar (Select All, Preferences, Help, About) and the
// menu-enabling event.

#include "app/guard.h"
#include "app/mw.h"
#include "layout/pictures.h"
#include "menus/prefwindow.h"
#include "platform/desktop/desktop_opener.h"
#include "platform/focus_return.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>

bool MW::scoreCountsAsChanged() const
{
    // The one test the enabling reads: the score's changed flag, or an edit not yet saved.
    return NoteChanged || unsavedEdits;
}

void MW::Event_EnableMenuItems()
{
    if (!scoreCountsAsChanged())
        return;
    // Save and the first four bar commands (cut, copy, paste, clear); never a disable.
    if (MenuItem *save = FileSave())
        save->Enabled = true;
    for (int i = 0; i <= 3; ++i) {
        if (MenuItem *bar = EditBar(i))
            bar->Enabled = true;
    }
}

bool MW::_EditSelectAll_Action()
{
    // The title or composer field that last had the focus, wherever the focus is now.
    TextArea *field = EF(focusEF);
    if (!field)
        return false;
    field->setSelection(0, 0);
    if (TextArea *again = EF(focusEF))
        again->setSelection(0, int(again->Text().size()));
    return false;
}

bool MW::_prefarance_Action()
{
    const FocusReturn keepFocus(this);
    PrefWindow *prefs = PrefWindowInstance(this);
    prefs->exec();   // modal until "閉じる", Return, Escape or the close box
    return true;
}

QString MW::helpPagePath() const
{
    return platform_.resourcesFolder + QStringLiteral("/help/index.html");
}

bool MW::_help_Action()
{
    // Our own help page, in the user's browser. When it cannot be opened, the user is told
    // why and where the page is, so that it can be opened by hand; the desktop's opener tells
    // how it went once it has ended, and the window goes on meanwhile.
    const QString page = QFileInfo(helpPagePath()).absoluteFilePath();
    const QString where = QDir::toNativeSeparators(page);
    if (!QFileInfo(page).isFile()) {
        tellFileProblem(QStringLiteral("ヘルプのページを開けませんでした。"),
                        QStringLiteral("ヘルプのページが見つかりません。\n%1").arg(where));
        return true;
    }
    OpenWithDesktop(page, this, [this, where](const OpenOutcome &outcome) {
        if (outcome.opened)
            return;
        runGuarded("the help page", [&] {
            tellFileProblem(QStringLiteral("ヘルプのページを開けませんでした。"),
                            QStringLiteral("%1\n次のページをブラウザで開いてください。\n%2").arg(outcome.reason, where));
        });
    });
    return true;
}

bool MW::_about_Action()
{
    const FocusReturn keepFocus(this);
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Velkoraについて"));
    const Picture icon = PictureItem::byName(QStringLiteral("PianoIcon2"));
    if (!icon.isNull())
        box.setIconPixmap(QPixmap::fromImage(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<h3>Velkora</h3><p>バージョン %1</p><p style=\"white-space: nowrap\">"
                               "ピアノと楽譜のエディタ</p>")
                    .arg(QString::fromLatin1(VELKORA_VERSION)));
    box.setStandardButtons(QMessageBox::Ok);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
    return true;
}
