// The playback list built from the note cells, and the scheduler that plays it.

#include "app/guard.h"
#include "app/mw.h"
#include "playback/playback_list.h"
#include "playback/scheduler.h"
#include "score/notecv.h"

#include <QMetaObject>

#include <algorithm>

void MW::ensureScheduler()
{
    if (scheduler_)
        return;
    const bool threaded = platform_.clock && platform_.clock->RealTime();
    scheduler_ = std::make_unique<playback::PlaybackScheduler>(platform_.clock, threaded);
    scheduler_->setFactor(d);
    if (threaded) {
        // Told on the playback thread after each event: the window follows on its own thread,
        // once for however many events went out meanwhile.
        QPointer<MW> self(this);
        scheduler_->setWake([this, self] {
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (!self)
                        return;
                    self->followQueued_ = false;
                    Timer *t = self->playflag ? self->oneScoreTimerOn() : nullptr;
                    if (!t)
                        t = self->listTimerOn();
                    if (t)
                        runGuarded("Playback", [&] { self->PlaybackTick(t); });
                },
                Qt::QueuedConnection);
        });
    }
}

void MW::PlayNotes()
{
    ensureScheduler();
    // The cells as they stand: the template cell, then ICV(1) on up to the first missing index.
    QVector<playback::CellInput> cells;
    QVector<QPointer<NoteCV>> cellRefs;
    for (int k = 0;; ++k) {
        NoteCV *c = ICV(k);
        if (!c)
            break;
        playback::CellInput in;
        in.index = k;
        in.left = c->Left();
        in.dr = c->dr;
        in.velocity = NoteVel(c->ve);
        in.key = c->noteNo;
        cells.append(in);
        cellRefs.append(c);
    }
    const playback::PlaybackList list =
        playback::BuildPlaybackList(cells, [this](const QString &digit) { return NoteDur(digit); }, tGT);

    Ptime = list.Ptime;
    Pnote = list.Pnote;
    Pvel = list.Pvel;
    PPlace = list.PPlace;
    Pcha = QVector<int>(1);
    PCell_.clear();
    PCell_.reserve(PPlace.size());
    for (int place : PPlace) {
        const int at = int(std::find_if(cells.cbegin(), cells.cend(),
                                        [place](const playback::CellInput &c) { return c.index == place; })
                           - cells.cbegin());
        PCell_.append(at < cellRefs.size() ? cellRefs[at] : QPointer<NoteCV>());
    }
    startT = platform_.clock ? platform_.clock->Microseconds() : 0.0;
    noteNo = 1;
    noteCount = list.count();

    // The score player's channel: the scheduler sounds it itself.
    std::shared_ptr<SoundEngine> engine = platform_.sound;
    const int channel = NP(1) ? NP(1)->channel() : 1;
    scheduler_->setSound([engine, channel](int key, int velocity) {
        if (engine && key >= 0 && key <= 127)
            engine->playNote(channel, key, std::clamp(velocity, 0, 127));
    });
    scheduler_->setFactor(d);
    scheduler_->load(Ptime, Pnote, Pvel, startT);
}

NoteCV *MW::eventCell(int index) const
{
    if (index < 0 || index >= PPlace.size())
        return nullptr;
    NoteCV *c = ICV(PPlace[index]);
    // A cell deleted since the list was built, or another cell that has taken its index, is
    // passed over.
    if (!c || index >= PCell_.size() || PCell_[index] != c)
        return nullptr;
    return c;
}
