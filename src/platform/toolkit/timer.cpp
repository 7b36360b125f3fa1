// Timer and NotePlayer: the two controls that are not seen.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"
#include "platform/platform.h"

#include <QTimer>

using namespace toolkit_detail;

// ---- Timer
//
// Mode 1 fires once and turns itself off before its Action runs, so the Action may switch it
// on again. Mode 2 with a period repeats on a QTimer; a period of 0 never polls: each wake()
// gives one firing, which the owner asks for when work is due.

Timer::Timer(QObject *parent) : QObject(parent)
{
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &Timer::fire);
}

bool Timer::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("mode"))
        setMode(value.toInt());
    else if (k == QLatin1String("period"))
        setPeriod(value.toInt());
    else if (k == QLatin1String("name"))
        Name = value.toString();
    else if (k == QLatin1String("index"))
        Index = value.toInt();
    else
        return false;
    return true;
}

void Timer::setMode(int m)
{
    if (m < 0 || m > 2)
        m = 0;
    if (m == mode_)
        return;
    mode_ = m;
    arm();
}

void Timer::setPeriod(int ms)
{
    ms = std::max(0, ms);
    if (ms == period_)
        return;
    period_ = ms;
    arm();
}

void Timer::arm()
{
    if (mode_ == 0 || period_ == 0) {
        timer_->stop();   // off, or waiting to be woken
        return;
    }
    timer_->setSingleShot(mode_ == 1);
    timer_->start(period_);
}

void Timer::wake(int delayMs)
{
    if (mode_ == 0 || period_ > 0)
        return;   // off, or running on its own period
    delayMs = std::max(0, delayMs);
    if (timer_->isActive() && timer_->remainingTime() <= delayMs)
        return;   // an earlier firing is already on its way
    timer_->setSingleShot(true);
    timer_->start(delayMs);
}

bool Timer::pending() const
{
    return timer_->isActive();
}

void Timer::fire()
{
    if (mode_ == 0)
        return;
    if (mode_ == 1) {
        mode_ = 0;
        timer_->stop();
    }
    guarded("Action", onAction);
}

// ---- NotePlayer

NotePlayer::NotePlayer(QObject *parent) : QObject(parent) {}

bool NotePlayer::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("instrument")) {
        setInstrument(value.toInt());
    } else if (k == QLatin1String("name")) {
        Name = value.toString();
    } else if (k == QLatin1String("index")) {
        Index = value.toInt();
    } else if (k == QLatin1String("panelindex") || k == QLatin1String("tabpanelindex")
               || k == QLatin1String("_mindex") || k == QLatin1String("_minitialparent")
               || k == QLatin1String("_mname") || k == QLatin1String("_mpanelindex")) {
        // Bookkeeping of the designer; a note player is on no page and in no container.
    } else {
        return false;
    }
    return true;
}

void NotePlayer::setEngine(SoundEngine *engine, int channel)
{
    engine_ = engine;
    channel_ = channel;
    if (engine_)
        engine_->setInstrument(channel_, instrument_);
}

void NotePlayer::setInstrument(int instrumentNumber)
{
    instrument_ = instrumentNumber;
    if (engine_)
        engine_->setInstrument(channel_, instrument_);
}

void NotePlayer::PlayNote(int key, int velocity)
{
    if (!engine_ || Silent || key < 0 || key > 127)
        return;
    engine_->playNote(channel_, key, std::clamp(velocity, 0, 127));
}

void NotePlayer::Open()
{
    guarded("Open", onOpen);
}
