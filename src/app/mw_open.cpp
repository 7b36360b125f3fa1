// Opening the main window and, 1.5 seconds later, the reveal of its hidden panels.

#include "app/mw.h"
#include "harmony/scales.h"
#include "layout/pictures.h"
#include "menus/layoutkeys.h"
#include "platform/window_services.h"

#include <QDir>
#include <QFileInfo>

QString defaultScaleText()
{
    // The first scale of the Scale menu (C major from C4 up to E5 and back), one blank after.
    const harmony::ScaleEntry *major = harmony::scaleAt(0);
    return major ? major->rangeText + QLatin1Char(' ') : QString();
}

void MW::Event_Open()
{
    // 2, 3. A clear background, the window itself fully opaque.
    MakeWindowTransparent(this);
    SetWindowAlpha(this, 1.0f);
    // 4. Dropped score files reach Event_DropObject.
    acceptedDropType_ = QStringLiteral("text/note");
    setAcceptDrops(true);
    // 5. The preferences (a damaged file leaves defaults in place; opening goes on).
    PrefFile(QStringLiteral("open"));
    // 6. The saved body style.
    SetBodyStyle(backFlag);
    // 7, 8. The current desktop picture is asked for once the window has been painted
    // (afterFirstPaint): asking the desktop for it runs a program, whose answer comes later.
    // 9. The desktop pictures.
    ListDesktopPictures();
    // 10. The computer-keyboard piano's layout keys.
    const QVector<int> layoutRow = layoutkeys::row(keyboardFlag);
    for (int i = 0; i < layoutRow.size() && i < key.size(); ++i)
        key[i] = layoutRow[i];
    // 11. The body picture of the style.
    setBackdrop(PictureItem::byName(QStringLiteral("PianoBack%1").arg(backFlag >= 0 && backFlag <= 10 ? backFlag : 0)));
    // 12. Play mode.
    if (RadioButton *playMode = RBT(0))
        playMode->setValue(true);
    // 13. The insertion point.
    preNote[0] = 136;
    preNote[1] = 117;
    // 14. The pointing-hand cursor.
    setCursor(Qt::PointingHandCursor);
    // 15. The window's random generator.
    delete Rn;
    Rn = new harmony::GeneratorSource();
    // 16, 17. The default pattern, scale and progression carry the check marks.
    if (MenuItem *m = patt(8))
        m->Checked = true;
    mIndex[3] = 8;
    cordPat = 8;
    if (MenuItem *m = Scales(0))
        m->Checked = true;
    mIndex[4] = 0;
    if (MenuItem *m = cordpatt(0))
        m->Checked = true;
    // 18. The current scale; the score itself stays empty.
    scaleSt = defaultScaleText();
    // 19. The score list of the current category.
    LBList();
    // 20. The reveal, 1.5 seconds from now.
    if (Timer *t = DelayTimer())
        t->setMode(1);
}

void MW::afterFirstPaint()
{
    if (firstPaintDone_)
        return;
    firstPaintDone_ = true;
    // The instruments load on their own thread from now on.
    if (platform_.sound)
        platform_.sound->start();
    rememberDesktopPicture();
}

void MW::rememberDesktopPicture()
{
    // 7, 8 of the opening, once: after the first paint, or before the program first changes
    // the picture if that comes sooner. The answer comes before that of any call asked after
    // it, so it is known before any picture the program sets is answered, and before the
    // picture is put back. A slideshow started meanwhile reads it itself, and keeps what it read.
    if (desktopRead_)
        return;
    desktopRead_ = true;
    if (!platform_.desktop)
        return;
    QPointer<MW> self(this);
    platform_.desktop->readImage([self](const QString &current) {
        if (!self)
            return;
        if (self->desktopOriginal_.isEmpty())
            self->desktopOriginal_ = current;
        if (self->desktopPicture.isEmpty())
            self->desktopPicture = GetDesktopImageName(current);
    });
}

void MW::DelayTimer_Action(Timer *c)
{
    Q_UNUSED(c);
    // The placeholder texts go only into empty fields, so that a score opened before the
    // reveal (a document the program was started with) keeps its title and composer.
    if (TextArea *title = EF(0); title && title->Text().isEmpty())
        title->setText(QStringLiteral("曲名"));
    if (TextArea *composer = EF(1); composer && composer->Text().isEmpty())
        composer->setText(QStringLiteral("作曲家/解説"));
    ControlWidget *panels[] = {SL(0), SL(1), GB(1), GB(2), GB(3), LB0(), HMCV(), NPP()};
    for (ControlWidget *w : panels)
        if (w)
            w->setVisibleFlag(true);
    NoteChanged = false;
    unsavedEdits = false;   // the placeholder texts are no edit
}
