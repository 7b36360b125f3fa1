// The transport: play the score, stop, play the score list, the desktop slideshow and the
// MIDI export, with the busy flags playflag and repeatflag.

#include "app/mw.h"
#include "keyboard/pianokeys.h"
#include "layout/pictures.h"
#include "playback/playback_list.h"
#include "playback/scheduler.h"
#include "score/notecv.h"

#include <QDir>

namespace {
constexpr int kLowestKey = 21;    // A0
constexpr int kHighestKey = 108;  // C8

void showPicture(Canvas *c, const char *name, bool now)
{
    if (!c)
        return;
    c->setBackdrop(PictureItem::byName(QString::fromLatin1(name)));
    if (now)
        c->Refresh(true);
}
}

void MW::PlayCV_MouseEnter(Canvas *c)
{
    Q_UNUSED(c);   // no hover effect
}

void MW::PlayCV_MouseExit(Canvas *c)
{
    Q_UNUSED(c);   // no hover effect
}

void MW::PlayCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (c->Index == 1)
        showPicture(PlayCV(1), "StopButton", false);
    else if (c->Index == 4)
        midiButtonUp();
}

bool MW::PlayCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    const int index = c->Index;
    // The stop picture also ends the random performance (nothing else plays meanwhile: each
    // refuses to start while the other runs).
    if (index == 1 && randomP) {
        stopRandomPerformance();
        return true;
    }
    // While a score is read or the random performance runs every press is refused; only the
    // stop gets through while the list loads its next score, so that it can end the list.
    if (randomP || (noteReading && !(index == 1 && listLoading_)))
        return false;
    try {
        switch (index) {
        case 0:
            return playPress();
        case 1:
            return stopPress();
        case 2:
            return listPress();
        case 3:
            return ScreenSaverToggle();
        case 4:
            return midiButtonDown();
        default:
            return false;
        }
    } catch (...) {
        for (Timer *t : {Ti1(), Ti2(), Ti3(), Ti4()})
            if (t)
                t->setMode(0);
        if (scheduler_ && !oneScoreTimerOn() && !listTimerOn())
            scheduler_->setSending(false);
        return false;
    }
}

Timer *MW::chosenTimer(bool list) const
{
    // Live first, then play or edit mode.
    if (RBL(1) && RBL(1)->Value())
        return list ? Ti3() : Ti1();
    if (RBT(0) && RBT(0)->Value())
        return list ? Ti4() : Ti2();
    return list ? Ti41() : Ti21();
}

bool MW::playPress()
{
    // Any score with a cell plays, also one just opened or saved. One playback at a time:
    // while the list plays, Play is refused like every other start.
    if (!ICV(1) || playflag || repeatflag)
        return false;
    if (Listbox *list = LB0())
        list->setEnabledFlag(false);
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    playflag = true;
    if (Label *l = ST(13))
        l->setVisibleFlag(true);
    showPicture(PlayCV(0), "PlayButtonB", true);
    PlayNotes();
    startPlaybackTimer(chosenTimer(false));
    return true;
}

bool MW::stopPress()
{
    if (Listbox *list = LB0())
        list->setEnabledFlag(true);
    const bool live = RBL(1) && RBL(1)->Value();
    // A stop ends the pause between passes and a load under way as well.
    ++playGeneration_;
    pause_ = Pause();
    auto endFamily = [&](bool &flag, const QList<Timer *> &timers) {
        flag = false;
        if (Label *l = ST(13))
            l->setVisibleFlag(false);
        for (Timer *t : timers)
            if (t)
                t->setMode(0);
    };
    // One stop ends whatever plays.
    if (playflag) {
        showPicture(PlayCV(0), "PlayButton", false);
        showPicture(PlayCV(2), "RepeatButton", false);
        showPicture(PlayCV(1), "StopButtonB", true);
        endFamily(playflag, live ? QList<Timer *>{Ti1()} : QList<Timer *>{Ti2(), Ti21()});
    }
    if (repeatflag) {
        showPicture(PlayCV(2), "RepeatButton", false);
        showPicture(PlayCV(1), "StopButtonB", false);
        endFamily(repeatflag, live ? QList<Timer *>{Ti3()} : QList<Timer *>{Ti4(), Ti41()});
    }
    if (scheduler_)
        scheduler_->setSending(false);
    releaseScoreKeys();
    NoteCV *last = noteNo != 0 ? eventCell(noteNo - 1) : nullptr;
    if (last) {
        last->Refresh(true);
        if (ScrollBar *sb = MSB())
            sb->setValue(0);
    }
    clearNoteMark(last);
    return true;
}

bool MW::listPress()
{
    Listbox *list = LB0();
    // One playback at a time: while a score plays, list play is refused.
    if (!list || list->ListCount() < 2 || repeatflag || playflag)
        return false;
    // The list loads its scores in place of this one: unsaved edits are asked about first.
    if (!mayReplaceScore(QStringLiteral("楽譜リストを再生する前に、変更した楽譜を保存しますか？")))
        return false;
    list->setEnabledFlag(false);
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    repeatflag = true;
    showPicture(PlayCV(2), "RepeatButtonB", true);
    // A list that cannot start goes back to idle (or was stopped meanwhile).
    return startListScore(chosenTimer(true), true, false);
}

QSet<int> MW::keysPlaybackHolds() const
{
    if (!scheduler_ || !(playflag || repeatflag))
        return {};
    // Every event before the scheduler's next one has gone out (or is sounding from the
    // synthesizer's queue): it is further on than the window's following.
    return playback::KeysHeldBefore(Pnote, Pvel, scheduler_->next());
}

void MW::releaseScoreKeys()
{
    // A key the computer keyboard holds keeps its light: it goes on sounding on the other
    // player until it is let go.
    const QSet<int> held = keysKeyboardHolds();
    for (int key = kLowestKey; key <= kHighestKey; ++key) {
        if (!held.contains(key)) {
            KeyPush(key, 0);
        } else if (NotePlayer *player = NP(1)) {
            player->PlayNote(key, 0);
        }
    }
    // Drawn again last: a neighbour's picture may have covered a black key.
    Canvas *piano = PianoCV();
    for (int key : held) {
        if (const std::optional<keyboard::KeyLook> look = keyboard::pianoKey(key); look && piano)
            piano->DrawPicture(PictureItem::byName(look->lit), look->x, 0);
    }
}
