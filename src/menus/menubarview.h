#pragma once
// The window's QMenuBar, shown from the Menu's tree of MenuItems. Every MenuItem has one
// QAction; sync() copies each item's Checked, Enabled and Text onto its action. Before a menu
// opens, the automatic enabling runs (an item with AutoEnable on is enabled when the window
// has a handler for it, or when it is one of the standard Cut, Copy and Paste; every other
// item is disabled), then the window's menu-enabling event, then sync().
//
// On Linux the application-menu items are placed as a Linux user expects them: About stays
// at the end of the Help menu, Preferences goes to the end of the Edit menu (after a
// separator). The File menu gets the platform's Quit item ("終了", Ctrl+Q), which closes the
// window through its usual close question.

#include <QHash>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

class MenuItem;
class MW;
class QAction;
class QMenu;

class MenuBarView : public QObject {
    Q_OBJECT
public:
    // Builds the bar for the window from the bar item (whose children are the menus). The
    // MenuItems must outlive the view.
    MenuBarView(MenuItem *bar, MW *window);
    ~MenuBarView() override;

    QMenuBar *bar() const { return bar_; }
    QAction *actionFor(const MenuItem *item) const { return actions_.value(item); }
    QAction *quitAction() const { return quit_; }

    // The automatic enabling, the window's enabling event, then sync().
    void prepare();
    void sync();

    // Runs an item as if chosen from the menu: its bound handler, or the standard edit action
    // for Cut, Copy and Paste; then sync().
    void trigger(MenuItem *item);

    static bool isStandardEdit(const MenuItem *item);

private:
    void addItem(QMenu *menu, MenuItem *item);

    MW *window_;
    QPointer<QMenuBar> bar_;
    QHash<const MenuItem *, QAction *> actions_;
    QList<MenuItem *> items_;   // the items (not the menus) in bar order
    QAction *quit_ = nullptr;
};
