// The desktop-picture slideshow: the screen-saver button switches it on and off; while it is
// on, ScreenTimer puts a picture of the desktop-pictures folders on the desktop every 15
// seconds. What was on the desktop goes back when it is switched off (and when the window
// closes), and only if the slideshow changed it.

#include "app/mw.h"
#include "harmony/random_source.h"
#include "layout/pictures.h"
#include "menus/slideshow.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {
constexpr int kTimerOff = 0;
constexpr int kTimerRepeating = 2;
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
    rememberDesktopPicture();   // what goes back at the close
    // The outcome is not reported: a path that names no picture leaves the desktop as it was.
    if (platform_.desktop->setImage(path))
        noteDesktopChanged();
}

void MW::ListDesktopPictures()
{
    const QStringList folders = platform_.desktop ? platform_.desktop->picturesFolders() : QStringList();
    desktopPictures.clear();
    for (const QString &path : slideshow::collectPictures(folders))
        desktopPictures.append(path);
}

void MW::ScreenTimer_Action(Timer *c)
{
    Q_UNUSED(c);
    // Every picture can come, the last one too; with none there is nothing to show.
    const int i = slideshow::pictureIndex(globalRandom().real(), int(desktopPictures.size()));
    if (i < 0)
        return;
    SetDesktopImage(desktopPictures.at(i));
}

void MW::DTPicRndSelect()
{
    if (desktopPictures.isEmpty())
        return;
    harmony::RandomSource &random = Rn ? *Rn : globalRandom();
    const int last = int(desktopPictures.size()) - 1;
    SetDesktopImage(desktopPictures.at(std::clamp(random.between(0, last), 0, last)));
}

bool MW::ScreenSaverToggle()
{
    // Not while a score is read or the random performance runs; playback does not stop it.
    if (noteReading || randomP)
        return false;
    Timer *timer = ScreenTimer();
    Canvas *button = PlayCV(3);
    if (!timer)
        return false;
    if (timer->Mode() != kTimerRepeating) {
        if (button)
            button->setBackdrop(PictureItem::byName(QStringLiteral("ScreenSaver1")));
        // What is on the desktop now is what goes back.
        desktopPicture = GetDesktopImageName();
        if (platform_.desktop)
            desktopOriginal_ = platform_.desktop->currentImage();
        desktopChanged_ = false;
        timer->setMode(kTimerRepeating);
    } else {
        if (button)
            button->setBackdrop(PictureItem::byName(QStringLiteral("ScreenSaver0")));
        timer->setMode(kTimerOff);
        if (desktopChanged_ && platform_.desktop && !desktopOriginal_.isEmpty()) {
            platform_.desktop->setImage(desktopOriginal_);
            desktopChanged_ = false;
        }
    }
    return true;
}
