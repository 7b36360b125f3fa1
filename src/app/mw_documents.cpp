// Score documents that reach the window from the desktop or by a drop.

#include "app/guard.h"
#include "app/mw.h"
#include "files/doctypes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &u : data->urls())
        if (u.isLocalFile())
            files.append(u.toLocalFile());
    return files;
}
}

void MW::dragEnterEvent(QDragEnterEvent *e)
{
    // Only score documents are accepted; the first file decides.
    const QStringList files = localFiles(e->mimeData());
    if (!acceptedDropType_.isEmpty() && !files.isEmpty()
        && fileMatchesType(acceptedDropType_, files.first()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void MW::dropEvent(QDropEvent *e)
{
    DragItem item;
    item.files = localFiles(e->mimeData());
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
    const QString path = obj->FolderItem();   // only the first file of a drop is taken
    if (macTypeOf(path) != QLatin1String("TEXT"))
        return;
    openDocumentFile(path);
}

void MW::openDocumentFile(const QString &path)
{
    // Only a regular file within the size cap is read (a FIFO or a device never blocks or
    // fills the window); a score with unsaved edits is not given up without asking.
    openScoreFile(QFile::encodeName(path));
}
