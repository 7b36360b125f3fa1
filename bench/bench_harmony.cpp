// Laying out a long chord progression: the real window, offscreen, on fake platform services.
//
//   build/bin/bench_harmony [runs]
//
// Each run clears the score and lays a 66-bar progression with pattern 8 (four cells a bar),
// as the button that turns the chord field into a score does. Prints the median and the
// slowest run, then the summary line `harmony layout66_ms=<median> max_ms=<slowest> cells=<n>`.

#include "app/mw.h"
#include "platform/fake/fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir appDir, dataDir;
    FakeServices fakes;
    auto *w = new MW(fakePlatform(fakes, appDir.path(), dataDir.path()));
    w->open();

    const QStringList cycle = {"Am", "Dm7", "G7", "CM7", "FM7", "Bm7(-5)", "E7(-9)", "Am6(9)",
                               "C#dim7", "Dsus4", "Gaug"};
    QStringList fields;
    for (int i = 0; i < 66; ++i)
        fields << cycle.at(i % cycle.size());
    const QString text = fields.join(QLatin1Char(' '));

    std::vector<double> ms;
    int cells = 0;
    for (int r = 0; r < runs; ++r) {
        w->ClearNotes();
        QCoreApplication::processEvents();
        w->pChange(8);
        QElapsedTimer t;
        t.start();
        w->ChangeCordToNote(text);
        ms.push_back(t.nsecsElapsed() / 1e6);
        cells = 0;
        while (w->ICV(cells + 1))
            ++cells;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("runs %d, median %.1f ms, slowest %.1f ms, %d cells\n", runs, median, ms.back(), cells);
    std::printf("harmony layout66_ms=%.1f max_ms=%.1f cells=%d\n", median, ms.back(), cells);
    w->NoteChanged = false;
    delete w;
    return 0;
}
