/*
 * Supplies random draws either from a generator or from queues filled beforehand. Both answer
 * impossible ranges or empty queues with a fixed value instead of failing.
 */
#include "harmony/random_source.h"

namespace harmony {

GeneratorSource::GeneratorSource() : generator_(QRandomGenerator::global()->generate()) {}

GeneratorSource::GeneratorSource(quint32 seed) : generator_(seed) {}

double GeneratorSource::real()
{
    return generator_.generateDouble();
}

int GeneratorSource::below(int n)
{
    return n < 1 ? 0 : int(generator_.bounded(quint32(n)));
}

int GeneratorSource::between(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    // Widened to 64 bits because hi - lo can exceed an int; 3 to 7 draws 0 to 4 and adds 3.
    return lo + int(generator_.bounded(quint32(qint64(hi) - lo + 1)));
}

double ScriptedSource::real()
{
    if (reals.isEmpty()) {
        ++unscripted;
        return 0.0;
    }
    return reals.dequeue();
}

int ScriptedSource::below(int n)
{
    // The bound is noted before the queue is checked, so unscripted draws are recorded too.
    bounds.append(n);
    if (wholes.isEmpty()) {
        ++unscripted;
        return 0;
    }
    return wholes.dequeue();
}

int ScriptedSource::between(int lo, int hi)
{
    bounds.append(hi);
    if (wholes.isEmpty()) {
        ++unscripted;
        return lo;
    }
    return wholes.dequeue();
}

} // namespace harmony
