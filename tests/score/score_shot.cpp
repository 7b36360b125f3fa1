// A look at the score on a real display: builds the window, rebuilds the default scale text
// as a score and saves a picture of the window. With --stay N it then waits N seconds for the
// mouse (a person, or xdotool) and prints where each cell was moved.
//
//   score_shot out.png [--stay N]
// Prints one line per cell: "ICV(i) left top note", and for --stay the screen position of
// each cell's top-left corner first.

#include "app/mw.h"
#include "platform/fake/fakes.h"
#include "score/notecv.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

const char *const kDefaultScale = "C498 D498 E498 F498 G498 A498 B498 C598 D598 E592 0008  E598 D598 "
                                  "C598 B498 A498 G498 F498 E498 D498 C492 0008 ";

void listCells(MW *w, bool screen)
{
    QTextStream out(stdout);
    for (int i = 1; NoteCV *c = w->ICV(i); ++i) {
        out << "ICV(" << i << ") " << c->Left() << ' ' << c->Top() << ' ' << c->note;
        if (screen) {
            const QPoint g = c->mapToGlobal(QPoint(0, 0));
            out << " screen " << g.x() << ' ' << g.y();
        }
        out << '\n';
    }
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString outPath = args.value(1, QStringLiteral("score_shot.png"));
    const int stay = args.indexOf(QStringLiteral("--stay")) > 0
                         ? args.value(args.indexOf(QStringLiteral("--stay")) + 1).toInt()
                         : 0;

    QTemporaryDir data;
    FakeServices fakes;
    auto clockTimer = new QTimer(&app);   // the fake clock follows real time here
    QObject::connect(clockTimer, &QTimer::timeout, [&] { fakes.clock->advanceMs(16.6667); });
    clockTimer->start(17);
    fakes.clock->setTicks(1000);
    MW *w = new MW(fakePlatform(fakes, QString(), data.path()));
    w->open();
    w->move(0, 0);

    QTimer::singleShot(1800, w, [&] {   // after the delayed reveal
        w->ChangeTarvo(QString::fromLatin1(kDefaultScale));
        QTimer::singleShot(300, w, [&] {
            w->grab().save(outPath);
            listCells(w, stay > 0);
            if (stay <= 0) {
                app.quit();
                return;
            }
            QTimer::singleShot(stay * 1000, w, [&] {
                QTextStream(stdout) << "after\n";
                listCells(w, false);
                w->grab().save(QString(outPath).replace(QLatin1String(".png"), QLatin1String("-after.png")));
                app.quit();
            });
        });
    });
    const int rc = app.exec();
    w->NoteChanged = false;
    delete w;
    return rc;
}
