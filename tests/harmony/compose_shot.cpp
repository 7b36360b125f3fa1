// Not a test: a look at the composition buttons on a real display with the machine's own
// services. Starts the program as usual, then presses, one after another, the pi
// composition, a scale of the Scale menu, the scale composition, the chord composition and
// the random performance (on for a while, then off), saving a picture of the window after
// each in the given folder and printing the score's tokens.
//
//   compose_shot <folder>

#include "app/app.h"
#include "app/mw.h"
#include "files/doctypes.h"
#include "menus/menu.h"
#include "score/notecv.h"

#include <QDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

void report(MW *w, const QString &what)
{
    QTextStream out(stdout);
    out << what << ": title \"" << w->EF(0)->Text() << "\" composer \"" << w->EF(1)->Text()
        << "\" chords \"" << w->EFC()->Text() << "\"\n  ";
    int n = 0;
    for (int i = 1; NoteCV *c = w->ICV(i); ++i, ++n)
        out << c->note << ' ';
    out << "\n  cells " << n << " randomP " << w->randomP << " Ti5 mode " << w->Ti5()->Mode()
        << " period " << w->Ti5()->Period() << " rPitch " << w->rPitch << '\n';
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    RegisterFileTypes();
    App app(argc, argv);
    MenuInstance();
    const QString folder = app.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(folder);
    MW *w = MW::instance();
    w->move(0, 0);

    // Each step runs, then the window is shot once the event loop has laid the score out.
    struct Step {
        QString name;
        std::function<void()> act;
        int waitMs;
    };
    const QList<Step> steps = {
        {"pi", [w] { QTest::mouseClick(w->pBB0(), Qt::LeftButton); }, 800},
        {"scale3", [w] { w->MenuCommand(w->Scales(3)); }, 800},
        {"scalecomp", [w] { QTest::mouseClick(w->pBB2(), Qt::LeftButton); }, 800},
        {"chords", [w] { QTest::mouseClick(w->pBB3(), Qt::LeftButton); }, 1500},
        {"random_on", [w] { QTest::mouseClick(w->pBB1(), Qt::LeftButton); }, 2500},
        {"random_off", [w] { QTest::mouseClick(w->pBB1(), Qt::LeftButton); }, 600},
    };
    auto run = std::make_shared<std::function<void(int)>>();
    *run = [&, w, run](int i) {
        if (i >= steps.size()) {
            w->NoteChanged = false;
            app.quit();
            return;
        }
        // Each step replaces the score the step before made: that one counts as saved, so
        // that no save question holds the run up.
        w->unsavedEdits = false;
        steps[i].act();
        QTimer::singleShot(steps[i].waitMs, w, [&, w, run, i] {
            report(w, steps[i].name);
            w->grab().save(folder + QLatin1Char('/') + steps[i].name + QStringLiteral(".png"));
            (*run)(i + 1);
        });
    };
    QTimer::singleShot(2200, w, [run] { (*run)(0); });   // after the delayed reveal
    const int code = app.exec();
    MW::release();
    ReleaseMenuInstance();
    return code;
}
