#pragma once
// The real window of a window fuzz target: offscreen, on fake services, with folders of its
// own, made once by LLVMFuzzerInitialize and taken down by VelkoraFuzzCleanup. A target that
// includes this defines both through it; its test function uses fuzzWindow() and opens with a
// fuzzhost::InputScope, which leaves the one window ready for the next input.
//
// The window opens as the program opens it and is then taken off the screen: repainting all
// of it (backdrop, piano, panels) at every turn of the event loop cost many times what the
// input itself does and depends on nothing in it. What the input draws, the score canvas with
// its cells, is still painted once at the end of each input.

#include "app/mw.h"
#include "platform/fake/fakes.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

namespace fuzzhost {

inline MW *&window()
{
    static MW *w = nullptr;
    return w;
}

inline QApplication *&application()
{
    static QApplication *a = nullptr;
    return a;
}

inline int cellCount()
{
    int n = 0;
    while (window()->ICV(n + 1))
        ++n;
    return n;
}

// Opens each input; at its end, the score canvas is painted as the input left it (unless the
// target leaves painting to another), and the
// cells the input closed are deleted (a closed cell goes with deleteLater, and no event loop
// runs between inputs to do it), so dead cells never pile up on the canvas, what an input
// allocates it also frees, and every input starts from the same window.
class InputScope {
public:
    enum Painting { PaintScore, LayoutOnly };
    explicit InputScope(Painting painting = PaintScore) : paint_(painting == PaintScore) {}
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;
    ~InputScope()
    {
        QWidget *staff = paint_ ? window()->MCV() : nullptr;
        if (staff) {
            // One picture for every input: a new one each time is a fresh mapping of memory.
            static QImage picture;
            if (picture.size() != staff->size())
                picture = QImage(staff->size(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            staff->render(&picture);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    const bool paint_;
};

} // namespace fuzzhost

inline MW *fuzzWindow() { return fuzzhost::window(); }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's warnings about damaged input are expected here by the thousand.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QTemporaryDir appDir, dataDir;
    static FakeServices fakes;
    fuzzhost::application() = new QApplication(*argc, *argv);
    fuzzhost::window() = new MW(fakePlatform(fakes, appDir.path(), dataDir.path()));
    fuzzhost::window()->open();
    fuzzhost::window()->hide();
    return 0;
}

// Called by the replay driver before it returns: the window and the application go while
// Qt's own globals still exist. A libFuzzer run keeps both until the process ends.
extern "C" void VelkoraFuzzCleanup()
{
    fuzzhost::window()->NoteChanged = false;
    delete fuzzhost::window();
    fuzzhost::window() = nullptr;
    delete fuzzhost::application();
    fuzzhost::application() = nullptr;
}
