// Exporting and opening the largest score the staff holds, in the real window (offscreen, fake
// services): the MIDI export of the score on the staff, and its loading from the score list.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_files [cells per column] [runs]
//
// The staff reaches from the first bar to the end of the scroll range; the score fills every
// column of it with a chord of `cells per column` notes (4 by default). Ends with one line:
//   files cells=<n> export_ms=<median> open_ms=<median> midi_bytes=<size>

#include "app/app.h"
#include "app/mw.h"
#include "files/doctypes.h"
#include "files/scorefile.h"
#include "files/scorelist.h"
#include "platform/fake/fakes.h"
#include "score/rebuild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCellWidth = 15;

scorefile::Score fullStaff(int perColumn)
{
    scorefile::Score s;
    s.title = QStringLiteral("full");
    static const int keys[] = {60, 64, 67, 72, 76, 79, 84, 88};
    for (int i = 1; score::tokenLeft(i) + kCellWidth <= scorefile::kMaxLeft; ++i) {
        for (int v = 0; v < perColumn; ++v) {
            const int key = keys[v % 8];
            s.cells.append(scorefile::CellRecord{score::tokenLeft(i), 144 - 3 * v, false, key, key,
                                                 0, 0, 0, QStringLiteral("9"), QStringLiteral("4"),
                                                 QStringLiteral("C494")});
        }
    }
    return s;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    App app(argc, argv);
    RegisterFileTypes();
    const int perColumn = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir appDir, dataDir, out;
    FakeServices fakes;
    auto *w = new MW(fakePlatform(fakes, appDir.path(), dataDir.path()));
    w->open();
    w->tempo = QStringLiteral("00FF510307A120");
    w->inst = 1;

    const scorefile::Score score = fullStaff(perColumn);
    const QString library = scorelist::categoryFolder(scorelist::libraryFolder(dataDir.path()),
                                                      QStringLiteral("Score00"));
    QDir().mkpath(library);
    QFile f(QDir(library).filePath(QStringLiteral("full.note")));
    if (!f.open(QIODevice::WriteOnly) || f.write(scorefile::fileBytes(score)) < 0)
        return 1;
    f.close();
    w->LBList();

    QVector<double> openMs, exportMs;
    qint64 midiBytes = 0;
    for (int r = 0; r < runs; ++r) {
        w->LB0()->setListIndex(0);
        QElapsedTimer t;
        t.start();
        if (!w->SetNotes())
            return 1;
        openMs.append(t.nsecsElapsed() / 1e6);

        const QString path = out.filePath(QStringLiteral("full%1.mid").arg(r));
        fakes.dialogs->saveAnswers.enqueue(path);
        t.restart();
        w->SaveMidi();
        exportMs.append(t.nsecsElapsed() / 1e6);
        midiBytes = QFileInfo(path).size();
    }
    int cells = 0;
    while (w->ICV(cells + 1))
        ++cells;

    std::printf("files cells=%d export_ms=%.1f open_ms=%.1f midi_bytes=%lld\n", cells,
                median(exportMs), median(openMs), qlonglong(midiBytes));
    w->NoteChanged = false;
    delete w;
    return 0;
}
