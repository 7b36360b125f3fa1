/*
 * The window calls act on the top-level widget that holds the given one and do nothing for null,
 * while the class lookup scans the fixed table from its first row.
 */
#include "platform/window_services.h"

#include "platform/window_class_table.h"

#include <QString>
#include <QWidget>

void MakeWindowTransparent(QWidget *window)
{
    if (!window)
        return;
    QWidget *top = window->window();
    top->setAttribute(Qt::WA_TranslucentBackground, true);
    top->setAttribute(Qt::WA_NoSystemBackground, true);
    top->setAutoFillBackground(false);
}

void SetWindowAlpha(QWidget *window, float alpha)
{
    if (!window)
        return;
    // NaN alone differs from itself, so it is caught before qBound; 1.7 becomes 1 and -0.2 becomes
    // 0.
    const float bounded = alpha != alpha ? 1.0f : qBound(0.0f, alpha, 1.0f);   // NaN: opaque
    window->window()->setWindowOpacity(bounded);
}

void MinimizeMainWindow(QWidget *window)
{
    if (!window)
        return;
    window->window()->showMinimized();
}

const QMetaObject *ClassFromName(const QString &name)
{
    const WindowClassTable table = KnownWindowClasses();
    for (int i = 0; i < table.count; ++i) {
        if (name == QLatin1String(table.rows[i].name))
            return table.rows[i].metaObject;
    }
    return nullptr;
}
