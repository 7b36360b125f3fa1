// The desktop-picture slideshow: the screen-saver button switches it on and off; while it is
// on, ScreenTimer puts a picture of the desktop-pictures folders on the desktop every 15
// seconds. What was on the desktop goes back when it is switched off (and when the window
// closes), and only if the slideshow changed it. The desktop answers later (a program reads and
// sets the picture) but in the order asked: what was on it is known before anything is put
// back, and a put-back decides in its turn whether the pictures set before it changed anything.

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

QString MW::GetDesktopImageName(const QString &picture)
{
    if (picture.isEmpty())
        return QString();
    const QUrl url(picture);
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).fileName();
    if (url.scheme().size() > 1)   // another kind of URI; a one-letter scheme is a drive
        return url.fileName();
    return QFileInfo(picture).fileName();
}

void MW::SetDesktopImage(const QString &path)
{
    // Nothing new once the window closes: the picture it had is on its way back.
    if (!platform_.desktop || path.isEmpty() || closing_)
        return;
    rememberDesktopPicture();   // what goes back at the close
    // The outcome is not reported (the desktop logs its failures). A set told failed may still
    // have set its first key and not the next (a desktop without the dark-mode key fails every
    // set so): the desktop counts as changed all the same, and what was on it goes back.
    ++desktopSetsWaiting_;
    QPointer<MW> self(this);
    platform_.desktop->setImage(path, [self](bool) {
        if (!self)
            return;
        --self->desktopSetsWaiting_;
        self->noteDesktopChanged();
    });
}

void MW::putBackDesktopPicture()
{
    if (!platform_.desktop)
        return;
    // Decided in its turn: by then the picture read before it has come, and so have the
    // answers of the pictures set before it.
    QPointer<MW> self(this);
    platform_.desktop->setImageWhenDue(
        [self] { return self && self->desktopChanged_ ? self->desktopOriginal_ : QString(); },
        [self](bool) {
            if (self)
                self->desktopChanged_ = false;
        });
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
        // What is on the desktop now is what goes back: read after every picture asked for
        // before, so after any put-back still on its way.
        if (platform_.desktop) {
            QPointer<MW> self(this);
            platform_.desktop->readImage([self](const QString &current) {
                if (!self)
                    return;
                self->desktopPicture = GetDesktopImageName(current);
                self->desktopOriginal_ = current;
                self->desktopChanged_ = false;
            });
        }
        timer->setMode(kTimerRepeating);
    } else {
        if (button)
            button->setBackdrop(PictureItem::byName(QStringLiteral("ScreenSaver0")));
        timer->setMode(kTimerOff);
        putBackDesktopPicture();
    }
    return true;
}
