// The playback list built from the note cells, and the scheduler that plays it.

#include "app/guard.h"
#include "app/mw.h"
#include "playback/playback_list.h"
#include "playback/scheduler.h"
#include "score/notecv.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace playback {
Wakeup::Wakeup(QObject *parent) : QObject(parent), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0)
        return;
    auto *notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
        emit woken();
    });
}

Wakeup::~Wakeup()
{
    if (fd_ >= 0)
        ::close(fd_);
}
}

void MW::ensureScheduler()
{
    if (scheduler_)
        return;
    const bool threaded = platform_.clock && platform_.clock->RealTime();
    scheduler_ = std::make_unique<playback::PlaybackScheduler>(platform_.clock, threaded);
    scheduler_->setFactor(d);
    if (threaded) {
        // Told on the playback thread after each event. The thread only writes to an event
        // counter (no lock the window could hold it up on); the window wakes on it and follows,
        // once for however many events went out meanwhile.
        auto *wakeup = new playback::Wakeup(this);
        scheduler_->setWake([fd = wakeup->fd()] {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
        });
        connect(wakeup, &playback::Wakeup::woken, this, [this] {
            Timer *t = playflag ? oneScoreTimerOn() : nullptr;
            if (!t)
                t = listTimerOn();
            if (t)
                runGuarded("Playback", [&] { PlaybackTick(t); });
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
    for (int place : PPlace)   // the cells were gathered by index, from 0 on without gaps
        PCell_.append(place >= 0 && place < cellRefs.size() ? cellRefs[place] : QPointer<NoteCV>());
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
    // With the real synthesizer ready, the notes are queued ahead in its engine, whose rendering
    // thread starts each in the block of samples it is due; otherwise the playback thread sounds
    // them.
    std::shared_ptr<SoundQueue> queue;
    if (auto *q = dynamic_cast<SoundQueue *>(engine.get());
        q && useSoundQueue_ && scheduler_->threaded() && q->queueReady())
        queue = std::shared_ptr<SoundQueue>(engine, q);
    scheduler_->setQueue(queue, channel);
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
