// The six playback timers: what follows each event sent (key lights, paging, cell marks), and
// the end of a pass (the pause, then the score again or the next score of the list).
//
// The events themselves go out from the playback scheduler, on time, whatever the window is
// doing; the timers' actions run on the window's thread when the scheduler has sent something.

#include "app/guard.h"
#include "app/mw.h"
#include "layout/pictures.h"
#include "playback/scheduler.h"
#include "score/notecv.h"

#include <QTimer>

namespace {
constexpr int kPageLeft = 983;      // a cell further right pages the score
constexpr int kPageStep = 840;
constexpr int kTicksPerSecond = 60;

// While it lives, the score player sounds nothing: the scheduler has already sent the note,
// and KeyPush is left only the drawing of the key.
class SilentPlayer {
public:
    explicit SilentPlayer(NotePlayer *p) : p_(p), was_(p ? p->Silent : false)
    {
        if (p_)
            p_->Silent = true;
    }
    ~SilentPlayer()
    {
        if (p_)
            p_->Silent = was_;
    }

private:
    NotePlayer *p_;
    bool was_;
};
}

void MW::Ti1_Action(Timer *c) { PlaybackTick(c); }
void MW::Ti2_Action(Timer *c) { PlaybackTick(c); }
void MW::Ti21_Action(Timer *c) { PlaybackTick(c); }
void MW::Ti3_Action(Timer *c) { PlaybackTick(c); }
void MW::Ti4_Action(Timer *c) { PlaybackTick(c); }
void MW::Ti41_Action(Timer *c) { PlaybackTick(c); }

Timer *MW::oneScoreTimerOn() const
{
    for (Timer *t : {Ti1(), Ti2(), Ti21()})
        if (t && t->Mode() != 0)
            return t;
    return nullptr;
}

Timer *MW::listTimerOn() const
{
    for (Timer *t : {Ti3(), Ti4(), Ti41()})
        if (t && t->Mode() != 0)
            return t;
    return nullptr;
}

void MW::startPlaybackTimer(Timer *t)
{
    if (!t)
        return;
    t->setMode(2);
    ensureScheduler();
    scheduler_->setSending(true);
}

void MW::PlaybackTick(Timer *t)
{
    if (!t || !scheduler_)
        return;
    // Without a playback thread (a test's clock) each firing makes one due test.
    if (!scheduler_->threaded() && t->Mode() != 0)
        scheduler_->tick();
    const playback::PlaybackScheduler::Progress p = scheduler_->takeProgress();
    for (int index : p.sent)
        followEvent(t, index);
    if (p.ended)
        endOfScore(t);
}

void MW::followEvent(Timer *t, int index)
{
    const bool lights = t != Ti1() && t != Ti3();
    const bool following = t == Ti21() || t == Ti41();
    if (index < 1 || index >= Pnote.size())
        return;
    // Paging: a cell at 984 or further right brings the next page into view.
    if (following) {
        if (NoteCV *cell = eventCell(index); cell && cell->Left() > kPageLeft) {
            if (ScrollBar *sb = MSB())
                sb->setValue(sb->Value() + kPageStep);
        }
    }
    if (lights) {
        SilentPlayer silent(NP(1));
        KeyPush(Pnote[index], Pvel[index]);
    }
    // The mark moves from the previous event's cell to this note's cell.
    if (following) {
        NoteCV *previous = eventCell(index - 1);
        if (previous)
            previous->Refresh(true);
        clearNoteMark(previous);
        if (Pvel[index] != 0) {
            if (NoteCV *cell = eventCell(index)) {
                cell->DrawPicture(PictureItem::byName(QStringLiteral("nOn")), 0, 0);
                markedCell_ = cell;
            }
        }
    }
    noteNo = index + 1;
}

void MW::clearNoteMark(NoteCV *refreshed)
{
    // The marked cell itself, also when a cell deleted meanwhile has given it another index.
    NoteCV *marked = markedCell_;
    markedCell_ = nullptr;
    if (marked && marked != refreshed)
        marked->Refresh(true);
}

void MW::endOfScore(Timer *t)
{
    // Which pass ended: the one-score timer's while a score plays, else the list's.
    Timer *owner = playflag ? oneScoreTimerOn() : nullptr;
    if (!owner)
        owner = listTimerOn();
    if (!owner)
        owner = t;
    const bool oneScore = owner == Ti1() || owner == Ti2() || owner == Ti21();
    const bool lights = owner != Ti1() && owner != Ti3();
    if (oneScore) {
        noteNo = 1;
        if (ScrollBar *sb = MSB())
            sb->setValue(0);
    }
    owner->setMode(0);
    if (lights) {
        if (Canvas *piano = PianoCV())
            piano->Refresh(true);
    }
    const int seconds = owner == Ti21() ? 6 : 5;
    pause_.timer = owner;
    pause_.endTicks = platform_.clock->Ticks() + seconds * kTicksPerSecond;
    pause_.generation = playGeneration_;
    PlaybackPauseCheck();
}

void MW::PlaybackPauseCheck()
{
    if (!pause_.timer)
        return;
    const int remaining = pause_.endTicks - platform_.clock->Ticks();
    if (remaining > 0) {
        // Sleep until the pause should be over; the event loop serves everything meanwhile.
        if (!pauseTimer_) {
            pauseTimer_ = new QTimer(this);
            pauseTimer_->setSingleShot(true);
            connect(pauseTimer_, &QTimer::timeout, this, [this] { runGuarded("Pause", [this] { PlaybackPauseCheck(); }); });
        }
        pauseTimer_->start(remaining * 1000 / kTicksPerSecond + 1);
        return;
    }
    const Pause p = pause_;
    pause_ = Pause();
    if (pauseTimer_)
        pauseTimer_->stop();
    if (p.generation != playGeneration_)
        return;   // a stop came during the pause
    resumeAfterPause(p.timer);
}

void MW::resumeAfterPause(Timer *t)
{
    const bool oneScore = t == Ti1() || t == Ti2() || t == Ti21();
    if (oneScore) {
        if (!playflag)
            return;
        t->setMode(2);
        startT = platform_.clock->Microseconds();
        scheduler_->restart(startT);
        scheduler_->setSending(true);
        return;
    }
    if (!repeatflag)
        return;
    t->setMode(2);
    startListScore(t, t != Ti41(), true);
}

// ---- The score list

MW::ListLoad MW::loadListRow(bool showNotice, int generation)
{
    listLoading_ = true;
    if (showNotice)
        ReadNote(1);
    bool read = false;
    const bool loaded = runGuarded("SetNotes", [&] { read = SetNotes(); }) && read;
    const bool stopped = generation != playGeneration_;
    const bool hasCells = ICV(1) != nullptr;
    if (loaded && !stopped && hasCells)
        PlayNotes();
    if (showNotice)
        ReadNote(0);
    listLoading_ = false;
    if (stopped)
        return ListLoad::Stopped;
    if (!loaded)
        return ListLoad::Failed;
    return hasCells ? ListLoad::Loaded : ListLoad::Empty;
}

bool MW::startListScore(Timer *t, bool showNotice, bool advance)
{
    Listbox *list = LB0();
    const int rows = list ? list->ListCount() : 0;
    const int generation = playGeneration_;
    if (list && rows > 0 && list->ListIndex() < 0 && !advance)
        list->setListIndex(0);   // nothing selected: the list starts with its first row
    // A row whose score has no cell is passed over; when no row has one, the list stops.
    for (int attempt = 0; attempt < rows; ++attempt) {
        if (list && (advance || attempt > 0)) {
            const int at = list->ListIndex();
            list->setListIndex(at == list->ListCount() - 1 ? 0 : at + 1);
        }
        if (showNotice && advance) {
            if (Label *l = ST(13))
                l->setVisibleFlag(false);
        }
        switch (loadListRow(showNotice, generation)) {
        case ListLoad::Stopped:
            return false;
        case ListLoad::Failed:
            // A file gone or spoilt since the list was made: the list stops, and says why.
            listToIdle();
            tellFileProblem(QStringLiteral("楽譜リストの再生を止めました。"),
                            QStringLiteral("楽譜を読み込めませんでした。\n") + listLoadError_);
            return false;
        case ListLoad::Empty:
            continue;
        case ListLoad::Loaded:
            if (showNotice) {
                if (Label *l = ST(13))
                    l->setVisibleFlag(true);
            }
            startPlaybackTimer(t);
            return true;
        }
    }
    listToIdle();
    if (generation == playGeneration_)
        tellFileProblem(QStringLiteral("楽譜リストの再生を止めました。"),
                        QStringLiteral("リストに音符のある楽譜がありません。"));
    return false;
}

void MW::listToIdle()
{
    repeatflag = false;
    for (Timer *t : {Ti3(), Ti4(), Ti41()})
        if (t)
            t->setMode(0);
    if (Canvas *c = PlayCV(2))
        c->setBackdrop(PictureItem::byName(QStringLiteral("RepeatButton")));
    if (!playflag) {
        if (scheduler_)
            scheduler_->setSending(false);
        if (Label *l = ST(13))
            l->setVisibleFlag(false);
        if (Listbox *list = LB0())
            list->setEnabledFlag(true);
    }
}
