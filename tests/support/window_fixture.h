#pragma once
// A real main window, offscreen, on fake platform services, with folders of its own: what the
// window-level tests build on. Call makeFolders() from init() and destroyWindow() from
// cleanup().

#include "app/mw.h"
#include "platform/fake/fakes.h"

#include <QTemporaryDir>

#include <memory>

class WindowFixture {
protected:
    std::unique_ptr<QTemporaryDir> data;   // the user's application-data folder
    std::unique_ptr<QTemporaryDir> app;    // the application's folder (holds ScoreBox)
    FakeServices fakes;
    MW *w = nullptr;

    void makeFolders()
    {
        data = std::make_unique<QTemporaryDir>();
        app = std::make_unique<QTemporaryDir>();
    }

    // A new window on fresh fakes whose tick clock stands at 1000; opened unless asked not to.
    MW *build(bool openIt = true)
    {
        fakes = FakeServices();
        fakes.clock->setTicks(1000);
        return buildOn(fakes, openIt);
    }
    // A new window on the given fakes (to keep what an earlier window left in them).
    MW *buildOn(const FakeServices &services, bool openIt = true)
    {
        w = new MW(fakePlatform(services, app->path(), data->path()));
        if (openIt)
            w->open();
        return w;
    }
    // The reveal done now, as the user finds the window, and its timer stopped: on a busy
    // machine (or under the sanitizers) the timer could fire in the middle of a case and put its
    // placeholders into fields the case has just emptied.
    void reveal()
    {
        w->DelayTimer()->setMode(0);
        w->DelayTimer_Action(w->DelayTimer());
    }
    // Destroys the window without its save prompt.
    void destroyWindow()
    {
        if (!w)
            return;
        w->NoteChanged = false;
        delete w;
        w = nullptr;
    }

    int cellCount() const
    {
        int n = 0;
        while (w->ICV(n + 1))
            ++n;
        return n;
    }
};
