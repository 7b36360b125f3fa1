#include "app/app.h"

#include "app/guard.h"
#include "app/mw.h"
#include "files/doctypes.h"
#include "menus/menu.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFileOpenEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimer>
#include <QTranslator>

#include <thread>

namespace {
QRandomGenerator *g_appRandom = nullptr;
}

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Velkora"));
    setOrganizationName(QStringLiteral("Velkora"));
}

App::~App()
{
    delete g_appRandom;
    g_appRandom = nullptr;
}

App *AppInstance()
{
    return qobject_cast<App *>(QCoreApplication::instance());
}

void App::Event_Open()
{
    // The window itself carries the pointing-hand cursor (text fields keep their own).
    if (MW *w = MW::existing())
        w->setCursor(Qt::PointingHandCursor);
    if (!g_appRandom) {
        int ticks = MW::existing() ? MW::existing()->platform().clock->Ticks() : 0;
        g_appRandom = new QRandomGenerator(quint32(ticks));
    }
}

void App::Event_OpenDocument(const QByteArray &nativePath)
{
    MW *w = MW::instance();
    if (!w || w->busy())
        return;
    if (nativePath.isEmpty())
        return;
    if (macTypeOf(QFile::decodeName(nativePath)) != QLatin1String("TEXT"))
        return;
    w->openDocumentFile(nativePath);
}

void App::Event_OpenDocument(const QString &path)
{
    Event_OpenDocument(QFile::encodeName(path));
}

void OpenDocumentArguments(int argc, char **argv)
{
    // The arguments as the system passed them: their decoded text would lose the bytes of a
    // name that is not valid UTF-8.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith('-'))
            continue;
        QTimer::singleShot(0, QCoreApplication::instance(), [a]() {
            runGuarded("opening a document", [&a] { App::Event_OpenDocument(a); });
        });
    }
}

bool App::event(QEvent *e)
{
    if (e->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent *>(e)->file();
        runGuarded("opening a document", [this, &path] { Event_OpenDocument(path); });
        return true;
    }
    return QApplication::event(e);
}

// Qt's own dialogs (files, page set-up, printing, message-box buttons) speak Japanese like the rest.
bool InstallJapaneseTranslations(QCoreApplication &app)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    auto *translator = new QTranslator(&app);
    if (!translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning("Qt's Japanese translations (qtbase_ja.qm) are not installed; its dialogs speak English");
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

int StartApplication(int &argc, char **argv)
{
    // The document types exist before the application object; the menu bar is built with it.
    RegisterFileTypes();
    App app(argc, argv);
    // The font list (fontconfig's configuration and caches) is read the first time text is set;
    // reading it here on a thread of its own overlaps it with building the window. Qt's font
    // database guards itself, so the window's thread simply finds it ready, or waits for it.
    struct Joined {
        std::thread thread;
        ~Joined() { thread.join(); }
    } fontWarmUp{std::thread([] {
        QFontDatabase::families();
        QFontMetricsF(QFont(QStringLiteral("Noto Sans CJK JP"))).horizontalAdvance(QStringLiteral("楽譜"));
    })};
    InstallJapaneseTranslations(app);
    MenuInstance();

    // Makes, builds and opens the window. A window that cannot be opened ends the run.
    if (!runGuarded("opening the main window", [] { MW::instance(); })) {
        MW::release();
        ReleaseMenuInstance();
        return 1;
    }
    runGuarded("the application's open event", [&app] { app.Event_Open(); });

    // Score files named on the command line, as a desktop passes them to the program; they
    // are opened from the event loop, after the window has opened. The application object
    // has taken its own options out of argv.
    OpenDocumentArguments(argc, argv);
    const int code = app.exec();
    MW::release();
    ReleaseMenuInstance();
    return code;
}
