// A look at entering music on a real display with the machine's own services: the window is
// built as the program builds it, then driven with real mouse and key events: eight notes
// entered by double press on the staff, eight by clicking the piano in edit mode, then Z held
// and released and a scale typed in play mode. Pictures of the window and of the piano are
// saved at each step, and the cells are listed.
//
//   xvfb-run -a -s "-screen 0 1600x900x24" build/tests/editing_shot out-folder

#include "app/app.h"
#include "app/mw.h"
#include "score/notecv.h"
#include "support/stamped_mouse.h"

#include <QDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace {

void wait(int ms)
{
    QTest::qWait(ms);
}

void listCells(MW *w)
{
    QTextStream out(stdout);
    for (int i = 1; NoteCV *c = w->ICV(i); ++i)
        out << "ICV(" << i << ") " << c->Left() << ' ' << c->Top() << " sib " << c->sib << ' ' << c->note
            << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    App app(argc, argv);
    const QString folder = app.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(folder);
    MW *w = MW::instance();
    w->move(0, 0);
    wait(2200);   // the delayed reveal

    // Edit mode.
    QTest::mouseClick(w->RBT(1), Qt::LeftButton, {}, QPoint(8, 8));
    wait(100);

    // Eight notes by double press, C4 up to C5: row 144 for C4, 3 px a step up. Each double
    // click is two clicks stamped 50 ms apart, as the window system stamps them (QTest's own
    // clicks lie 500 ms apart, so that they never make one).
    const int steps[] = {0, 1, 2, 3, 4, 5, 6, 7};
    quint64 stamp = 10000000;
    for (int i = 0; i < 8; ++i) {
        const QPoint at(40 + 40 * i + (i >= 3 ? 16 : 0), 144 - 3 * steps[i] - 42);
        clickStamped(w->MCV(), at, stamp);
        wait(50);
        clickStamped(w->MCV(), at, stamp + 50);
        wait(500);
        stamp += 550;
    }
    // Eight keys of the piano in edit mode: C4, C#4 (lower half), Eb4 (upper half), F4, F#4,
    // Ab4, Bb4, C5. White keys below y 120, black keys above it.
    auto whiteX = [](int i) { return 33 * i + 16; };   // white key i from C2
    auto blackX = [](int i) { return 33 * i + 33; };   // the black key right of white key i
    const QPoint keys[] = {{whiteX(14), 160}, {blackX(14), 100}, {blackX(15), 30}, {whiteX(17), 160},
                           {blackX(17), 100}, {blackX(18), 30}, {blackX(19), 30}, {whiteX(21), 160}};
    w->preNote[0] = 136 + 144 * 3;   // bar 3 onwards
    for (const QPoint &k : keys) {
        QTest::mouseClick(w->PianoCV(), Qt::LeftButton, {}, k);
        wait(150);
    }
    wait(300);
    w->grab().save(folder + QStringLiteral("/entry.png"));
    listCells(w);
    // The whole score doubled, then the view one page on.
    w->BarDouble();
    wait(300);
    w->grab().save(folder + QStringLiteral("/doubled.png"));
    w->MSB()->setValue(720);
    wait(300);
    w->grab().save(folder + QStringLiteral("/doubled-scrolled.png"));
    w->MSB()->setValue(0);

    // Play mode: Z held lights F3, released unlights it.
    QTest::mouseClick(w->RBT(0), Qt::LeftButton, {}, QPoint(8, 8));
    wait(100);
    QTest::keyPress(w, Qt::Key_Z);
    wait(200);
    w->PianoCV()->grab().save(folder + QStringLiteral("/z-down.png"));
    QTest::keyRelease(w, Qt::Key_Z);
    wait(200);
    w->PianoCV()->grab().save(folder + QStringLiteral("/z-up.png"));
    // A scale on the lower manual: Z X C V B N M comma.
    for (Qt::Key k : {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_B, Qt::Key_N, Qt::Key_M, Qt::Key_Comma}) {
        QTest::keyPress(w, k);
        wait(120);
        if (k == Qt::Key_M)
            w->PianoCV()->grab().save(folder + QStringLiteral("/scale-m-down.png"));
        QTest::keyRelease(w, k);
        wait(60);
    }
    wait(200);
    w->PianoCV()->grab().save(folder + QStringLiteral("/scale-after.png"));
    w->grab().save(folder + QStringLiteral("/window-after.png"));

    w->NoteChanged = false;
    w->unsavedEdits = false;
    MW::release();
    return 0;
}
