#pragma once
// The real window of a window fuzz target: offscreen, on fake services, with folders of its
// own, made once by LLVMFuzzerInitialize and taken down by VelkoraFuzzCleanup. A target that
// includes this defines both through it; its test function uses fuzzWindow().

#include "app/mw.h"
#include "platform/fake/fakes.h"

#include <QApplication>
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
