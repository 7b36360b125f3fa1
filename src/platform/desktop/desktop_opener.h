#pragma once
// Opens a file with the desktop's own program for it (our help page in the user's browser):
// the desktop's opener, xdg-open, run with the file's path as its one argument. How the opener
// ended is told later, on the caller's event loop; nothing waits for it. An opener that is
// still running after a while has opened the file (a browser started in the foreground keeps
// it running): it is never killed, and how it ends is not told. Without xdg-open, Qt's own
// desktop services are asked, which can only say whether they started something.

#include <QString>

#include <functional>

class QObject;

struct OpenOutcome {
    bool opened = false;
    QString reason;   // when not opened: why, in the user's words
};

// `done` runs once, in `context`'s thread, unless `context` is gone by then; it may run
// before the call returns (no opener could be started).
void OpenWithDesktop(const QString &path, QObject *context, std::function<void(const OpenOutcome &)> done);

// The openers started that have not yet ended.
int RunningDesktopOpeners();
