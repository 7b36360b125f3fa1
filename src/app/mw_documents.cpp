// Score documents that reach the window from the desktop or by a drop.

#include "app/guard.h"
#include "app/mw.h"
#include "files/doctypes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>

void MW::dragEnterEvent(QDragEnterEvent *e)
{
    // Only score documents are accepted; the first file decides.
    const QStringList files = droppedFiles(e->mimeData()).files;
    if (!acceptedDropType_.isEmpty() && !files.isEmpty()
        && fileMatchesType(acceptedDropType_, files.first()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void MW::dropEvent(QDropEvent *e)
{
    DragItem item = droppedFiles(e->mimeData());
    e->acceptProposedAction();
    const int action = int(e->dropAction());
    runGuarded("DropObject", [&] { Event_DropObject(&item, action); });
}

void MW::Event_DropObject(DragItem *obj, int action)
{
    Q_UNUSED(action);
    if (busy())
        return;
    if (!obj || !obj->FolderItemAvailable())
        return;
    // Only the first file of a drop is taken, by its name as the system holds it.
    if (macTypeOf(obj->FolderItem()) != QLatin1String("TEXT"))
        return;
    openDocumentFile(obj->FolderItemNative());
}

void MW::openDocumentFile(const QString &path)
{
    openDocumentFile(QFile::encodeName(path));
}

void MW::openDocumentFile(const QByteArray &nativePath)
{
    // Only a regular file within the size cap is read (a FIFO or a device never blocks or
    // fills the window); a score with unsaved edits is not given up without asking.
    openScoreFile(nativePath);
}
