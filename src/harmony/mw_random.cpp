// The random performance: an endless run of major triads on the score player, one per tick
// of Ti5, whose period is the length of the chord it sounds (never 0 while it runs).

#include "app/mw.h"
#include "harmony/performance.h"

namespace {

// The tempo factor the lengths are scaled by; before the tempo slider has set one, the
// default step's.
float tempoFactor(float d)
{
    return d > 0.0f ? d : 1.0f;
}

} // namespace

harmony::RandomSource &MW::globalRandom()
{
    if (!globalRn)
        globalRn = std::make_unique<harmony::GeneratorSource>();
    return *globalRn;
}

void MW::pBB1_Action(BevelButton *c)
{
    if (noteReading || playflag || repeatflag) {
        if (c)
            c->setValue(false);
        return;
    }
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    Timer *t = Ti5();
    if (randomP) {
        randomP = false;
        if (t)
            t->setMode(0);
    } else {
        randomP = true;
        if (t) {
            t->setMode(2);
            if (t->Period() == 0)
                t->wake();   // the first performance: the first triad at once
        }
        mdNote = Rn ? Rn->real() : 0.0;
    }
    for (int key : harmony::triad(rPitch))
        KeyPush(key, 0);
}

void MW::Ti5_Action(Timer *c)
{
    if (!randomP)
        return;
    const double factor = harmony::lengthFactor(globalRandom().real());
    if (c)
        c->setPeriod(std::max(1, harmony::chordPeriodMs(factor, tempoFactor(d))));
    for (int key : harmony::triad(rPitch))
        KeyPush(key, 0);
    const double x = mdNote;
    rPitch = harmony::randomRoot(x);
    mdNote = harmony::logisticStep(x);
    for (int key : harmony::triad(rPitch))
        KeyPush(key, 100);
}

void MW::stopRandomPerformance()
{
    if (!randomP)
        return;
    randomP = false;
    if (Timer *t = Ti5())
        t->setMode(0);
    for (int key : harmony::triad(rPitch))
        KeyPush(key, 0);
    if (BevelButton *b = pBB1())
        b->setValue(false);
}
