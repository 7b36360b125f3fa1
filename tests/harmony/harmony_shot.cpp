// A look at chord entry on a real display (Xvfb): the chord page, "C" then "m7" laid with two
// patterns, "Am Dm G7 C" typed and turned into a score, then a template from the menu.
//
//   harmony_shot <folder>
// Saves chord.png, progression.png and template.png there, and prints the cells of each.

#include "app/mw.h"
#include "platform/fake/fakes.h"
#include "score/notecv.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace {

void listCells(MW *w, const QString &title)
{
    QTextStream out(stdout);
    out << title << '\n';
    for (int i = 1; NoteCV *c = w->ICV(i); ++i)
        out << "  ICV(" << i << ") " << c->Left() << ' ' << c->Top() << ' ' << c->note << ' ' << c->noteNo << '\n';
    out.flush();
}

void click(QWidget *c) { QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); }

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(1, QStringLiteral("."));
    QTemporaryDir data;
    FakeServices fakes;
    fakes.clock->setTicks(1000);
    MW *w = new MW(fakePlatform(fakes, QString(), data.path()));
    w->open();
    w->move(0, 0);

    QTimer::singleShot(1800, w, [&] {   // after the delayed reveal
        click(w->ChangeBB(1));
        click(w->RBT(1));          // edit mode, so that the chord field takes typing
        click(w->CKBB(0));         // "C"
        click(w->CTBB(4));         // "m7"
        w->MenuCommand(w->patt(8));
        click(w->CIBB());
        w->MenuCommand(w->patt(12));
        click(w->CIBB());
        QTest::qWait(300);
        w->grab().save(folder + QStringLiteral("/chord.png"));
        listCells(w, QStringLiteral("chord"));

        QLineEdit *edit = w->EFC()->editor();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("Am Dm G7 C"));
        w->MenuCommand(w->patt(8));
        click(w->MCBB());
        QTest::qWait(300);
        w->grab().save(folder + QStringLiteral("/progression.png"));
        listCells(w, QStringLiteral("progression"));

        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the progression is not saved
        w->MenuCommand(w->cordpatt(3));
        QTest::qWait(300);
        w->grab().save(folder + QStringLiteral("/template.png"));
        listCells(w, QStringLiteral("template"));
        app.exit(0);   // no close prompt for the score just made
    });
    const int rc = app.exec();
    w->NoteChanged = false;
    delete w;
    return rc;
}
