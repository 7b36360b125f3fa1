/*
 * Holds one fixed array that pairs class names with Qt meta-objects and hands it out as a pointer
 * and a count; a native name leads to the same meta-object as the Qt class standing for it.
 */
#include "platform/window_class_table.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
const WindowClassRow kRows[] = {
    {"QObject", &QObject::staticMetaObject},
    {"QCoreApplication", &QCoreApplication::staticMetaObject},
    {"QGuiApplication", &QGuiApplication::staticMetaObject},
    {"QApplication", &QApplication::staticMetaObject},
    {"QWindow", &QWindow::staticMetaObject},
    {"QWidget", &QWidget::staticMetaObject},
    {"QScreen", &QScreen::staticMetaObject},
    {"QTimer", &QTimer::staticMetaObject},
    {"NSObject", &QObject::staticMetaObject},
    {"NSApplication", &QApplication::staticMetaObject},
    {"NSWindow", &QWindow::staticMetaObject},
    {"NSView", &QWidget::staticMetaObject},
    {"NSScreen", &QScreen::staticMetaObject},
    {"NSTimer", &QTimer::staticMetaObject},
};
}

WindowClassTable KnownWindowClasses()
{
    // The count follows from the array's size, so a new row needs no other change.
    return {kRows, int(sizeof(kRows) / sizeof(kRows[0]))};
}
