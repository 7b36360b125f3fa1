// The main window's look: the body styles and the desktop picture.

#include "app/mw.h"
#include "layout/pictures.h"
#include "menus/bodystyles.h"

#include <QColor>
#include <QFileInfo>
#include <QUrl>

void MW::SetBodyStyle(int n)
{
    setBackdrop(PictureItem::byName(bodystyles::pictureName(n)));
    Label *caption = ST(26);
    if (caption)
        caption->setTextColor(QColor(0, 255, 255));
    backFlag = n;
    if (caption)
        caption->setText(bodystyles::name(n));
}

QString MW::GetDesktopImageName()
{
    if (!platform_.desktop)
        return QString();
    const QString current = platform_.desktop->currentImage();
    if (current.isEmpty())
        return QString();
    const QUrl url(current);
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).fileName();
    if (url.scheme().size() > 1)   // another kind of URI; a one-letter scheme is a drive
        return url.fileName();
    return QFileInfo(current).fileName();
}

void MW::SetDesktopImage(const QString &path)
{
    if (!platform_.desktop || path.isEmpty())
        return;
    // The outcome is not reported: a path that names no picture leaves the desktop as it was.
    if (platform_.desktop->setImage(path))
        noteDesktopChanged();
}
