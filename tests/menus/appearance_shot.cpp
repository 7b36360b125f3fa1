// A look at the window's appearance on a real display: the eleven body styles with a typed
// title and a score reaching above and below the staves, each menu of the bar, the
// preferences window and the About box, each saved as a picture in the given folder.
//
//   appearance_shot <folder> [--real]
// With --real the window runs on the machine's own services (sound, desktop, dialogs) as the
// program does; without, on the test fakes.

#include "app/app.h"
#include "app/mw.h"
#include "menus/prefwindow.h"
#include "platform/fake/fakes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Notes on and off the staves: middle C, high A5 to C7, low E2 down to A0.
const char *const kScore = "C498 A598 C698 E698 C798 0008  C498 E298 C298 A198 F198 A098 C498 ";

void saveScreen(const QString &path)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstallJapaneseTranslations(app);
    const QString folder = app.arguments().value(1, QStringLiteral("shots"));
    QDir().mkpath(folder);

    QTemporaryDir data;
    FakeServices fakes;
    auto clockTimer = new QTimer(&app);
    QObject::connect(clockTimer, &QTimer::timeout, [&] { fakes.clock->advanceMs(16.6667); });
    clockTimer->start(17);
    fakes.clock->setTicks(1000);
    const bool real = app.arguments().contains(QStringLiteral("--real"));
    MW *w = new MW(real ? Platform::real() : fakePlatform(fakes, QString(), data.path()));
    w->open();
    w->move(0, 0);

    QTimer::singleShot(1800, w, [&] {
        w->ChangeTarvo(QString::fromLatin1(kScore));
        w->EF(0)->setText(QStringLiteral("Sing, gypsy — 春の海 (宮城道雄) gjpqy"));
        w->EF(1)->setText(QStringLiteral("作曲: Agnès Jürgen, 漢字と かな gjpqy"));
        QApplication::processEvents();
        for (int n = 0; n < 11; ++n) {
            w->SetBodyStyle(n);
            QApplication::processEvents();
            w->grab().save(QStringLiteral("%1/style%2.png").arg(folder).arg(n, 2, 10, QLatin1Char('0')));
        }
        w->SetBodyStyle(0);
        // Each menu of the bar, opened under its title.
        if (QMenuBar *bar = w->menuBarWidget()) {
            int i = 0;
            for (QAction *a : bar->actions()) {
                if (QMenu *m = a->menu()) {
                    emit m->aboutToShow();
                    m->popup(w->mapToGlobal(QPoint(20 + 90 * i, 20)));
                    QApplication::processEvents();
                    QTimer t;
                    QEventLoop wait;
                    QTimer::singleShot(150, &wait, &QEventLoop::quit);
                    wait.exec();
                    m->grab().save(QStringLiteral("%1/menu%2.png").arg(folder).arg(i));
                    m->hide();
                }
                ++i;
            }
        }
        // The preferences window over the main window.
        PrefWindow *p = PrefWindowInstance(w);
        p->show();
        p->move(w->geometry().center() - QPoint(175, 120));
        QEventLoop wait;
        QTimer::singleShot(300, &wait, &QEventLoop::quit);
        wait.exec();
        p->grab().save(folder + QStringLiteral("/prefs.png"));
        saveScreen(folder + QStringLiteral("/prefs-screen.png"));
        p->Close();
        // Qt's own open dialog, as the File menu shows it.
        {
            QFileDialog open(w, QStringLiteral("楽譜を開く"), QDir::homePath(), QStringLiteral("楽譜 (*.note)"));
            open.setOption(QFileDialog::DontUseNativeDialog);
            open.show();
            QEventLoop settle;
            QTimer::singleShot(400, &settle, &QEventLoop::quit);
            settle.exec();
            open.grab().save(folder + QStringLiteral("/open-dialog.png"));
        }
        // The About box.
        QTimer::singleShot(300, w, [&] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                m->grab().save(folder + QStringLiteral("/about.png"));
                saveScreen(folder + QStringLiteral("/about-screen.png"));
                m->close();
            }
        });
        w->_about_Action();
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
    });
    const int rc = app.exec();
    w->NoteChanged = false;
    delete w;
    return rc;
}
