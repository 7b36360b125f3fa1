#pragma once
// The application object and the start-up road.

#include <QApplication>
#include <QString>

class App : public QApplication {
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    // A score document handed to the program by the desktop (a file named on the command line,
    // or a file-open request). Ignored while busy; only files of type "TEXT" are read. The
    // path is taken as the system names the file (its bytes) or as text.
    static void Event_OpenDocument(const QByteArray &nativePath);
    void Event_OpenDocument(const QString &path);
    // Once at start: the pointing-hand cursor, the application-wide random generator.
    void Event_Open();

protected:
    bool event(QEvent *e) override;
};

// The application object, typed.
App *AppInstance();

// Qt's own texts (the open, save and print dialogs, the standard buttons) in Japanese, from
// the system's Qt translations; false when they are not installed.
bool InstallJapaneseTranslations(QCoreApplication &app);

// Opens the score files named on the command line (argv[1] on; arguments that begin with "-"
// are skipped), each by its bytes as the system names it, from the event loop once it runs.
void OpenDocumentArguments(int argc, char **argv);

// The whole road from process start to the exit code.
int StartApplication(int &argc, char **argv);
