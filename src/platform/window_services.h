#pragma once
// What the window asks of the window system beyond the toolkit: a clear background, the
// window's alpha, minimising, and looking up a class of the platform by name.

class QWidget;
struct QMetaObject;
class QString;

// Lets the window's backdrop picture be its whole look: the background is fully transparent
// where the window system can composite it, and left as it is where it cannot. Takes full
// effect when called before the window is first shown.
void MakeWindowTransparent(QWidget *window);

// The alpha of the whole window, 0 (invisible) to 1 (opaque); values outside are clamped.
void SetWindowAlpha(QWidget *window, float alpha);

// Minimises the top-level window of the given widget.
void MinimizeMainWindow(QWidget *window);

// The class of that name among the classes the program knows (window_class_table.cpp);
// nullptr for any other name.
const QMetaObject *ClassFromName(const QString &name);
