// Loading the largest scores the reader accepts into the real window (offscreen, fake
// services), and reading a large damaged file.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_load [cells]
//
// Ends with one line: bench_load cells=<n> stacked_ms=<load of n cells at one place>
// stacked_paint_ms=<the paint after it> spread_ms=<load of n cells along the staff>
// spread_paint_ms=<the paint after it> clear_ms=<clearing the n stacked cells before it>
// damaged_read_ms=<read of 10 MB of "1 ">
// damaged_problems=<problems found> damaged_kept=<problems kept>

#include "app/app.h"
#include "app/mw.h"
#include "files/scorefile.h"
#include "platform/fake/fakes.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString scoreText(int cells, bool stacked)
{
    scorefile::Score s;
    for (int i = 0; i < cells; ++i) {
        const int left = stacked ? 200 : scorefile::kMinLeft + 120 + (i * 7) % 9504;
        s.cells.append(scorefile::CellRecord{left, 141, false, 60, 60, 0, 0, 0,
                                             QStringLiteral("9"), QStringLiteral("8"),
                                             QStringLiteral("C498")});
    }
    return scorefile::lineText(s);
}

// The load, and the one paint of the loaded score that follows it.
double loadMs(MW *w, const QString &text, double *paintMs)
{
    QElapsedTimer t;
    t.start();
    w->OpenFile1(text);
    const double load = t.nsecsElapsed() / 1e6;
    t.restart();
    w->repaint();
    *paintMs = t.nsecsElapsed() / 1e6;
    return load;
}

} // namespace

int main(int argc, char **argv)
{
    App app(argc, argv);
    const int cells = argc > 1 ? std::max(1, atoi(argv[1])) : scorefile::kMaxCells;
    QTemporaryDir appDir, dataDir;
    FakeServices fakes;
    auto *w = new MW(fakePlatform(fakes, appDir.path(), dataDir.path()));
    w->open();

    double stackedPaint = 0, spreadPaint = 0;
    const double stacked = loadMs(w, scoreText(cells, true), &stackedPaint);
    QElapsedTimer c;
    c.start();
    w->ClearNotes();
    const double clearMs = c.nsecsElapsed() / 1e6;
    const double spread = loadMs(w, scoreText(cells, false), &spreadPaint);

    QByteArray damaged;
    for (int i = 0; i < 5 * 1024 * 1024; ++i)
        damaged += "1 ";
    QElapsedTimer t;
    t.start();
    const scorefile::ReadResult read = scorefile::readBytes(damaged);
    const double readMs = t.nsecsElapsed() / 1e6;

    std::printf("bench_load cells=%d stacked_ms=%.0f stacked_paint_ms=%.0f spread_ms=%.0f "
                "spread_paint_ms=%.0f clear_ms=%.0f damaged_read_ms=%.0f damaged_problems=%lld damaged_kept=%lld\n",
                cells, stacked, stackedPaint, spread, spreadPaint, clearMs, readMs, qlonglong(read.problemCount),
                qlonglong(read.problems.size()));
    w->NoteChanged = false;
    delete w;
    return 0;
}
