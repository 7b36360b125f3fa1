#pragma once
// The random draws of the compositions and the random performance, behind one interface so
// that tests can seed them or script them draw by draw.
//
// real():          a real drawn uniformly from 0 (included) to 1 (excluded)
// below(n):        a whole number drawn uniformly from 0 to n - 1 (0 when n < 1)
// between(lo, hi): a whole number drawn uniformly from lo to hi, both included (lo when hi < lo)

#include <QQueue>
#include <QRandomGenerator>

namespace harmony {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual double real() = 0;
    virtual int below(int n) = 0;
    virtual int between(int lo, int hi) = 0;

    // The names QRandomGenerator gives these draws, for code written against it (its
    // two-bound form leaves the high bound out).
    double generateDouble() { return real(); }
    int bounded(int n) { return below(n); }
    int bounded(int lo, int hi) { return between(lo, hi - 1); }
};

// Draws from a QRandomGenerator: seeded for repeatable runs, or from the system's entropy.
class GeneratorSource : public RandomSource {
public:
    GeneratorSource();                        // seeded from the system
    explicit GeneratorSource(quint32 seed);   // the same seed gives the same draws
    double real() override;
    int below(int n) override;
    int between(int lo, int hi) override;

private:
    QRandomGenerator generator_;
};

// Answers the draws a test lines up, in order. A draw asked for when its queue is empty
// answers 0 (or lo) and is counted in `unscripted`, so a test can tell that more draws were
// made than it expected.
class ScriptedSource : public RandomSource {
public:
    double real() override;
    int below(int n) override;
    int between(int lo, int hi) override;

    QQueue<double> reals;
    QQueue<int> wholes;          // answers for below() and between(), in one queue
    int unscripted = 0;
    QList<int> bounds;           // the n of each below() and the hi of each between(), in order
};

} // namespace harmony
