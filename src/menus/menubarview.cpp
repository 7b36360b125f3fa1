/*
 * Mirrors the MenuItem tree in a QMenuBar and carries choices back to the window. The constructor
 * makes an action for each menu and item and keeps the pairs in actions_; from then on state flows
 * one way, from item to action, through sync(). Opening a menu runs prepare(), which works out the
 * enabling afresh before that copy. Choosing an item runs trigger(), which calls the window's
 * handler or the focused widget's own edit slot, then syncs again.
 */
#include "menus/menubarview.h"

#include "app/guard.h"
#include "app/mw.h"
#include "menus/menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

QString shownText(const QString &text)
{
    // Qt takes a single & in a menu text as a mnemonic mark, and a doubled one shows as one: "A &
    // B" becomes "A && B".
    QString t = text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

MenuBarView::MenuBarView(MenuItem *bar, MW *window) : QObject(window), window_(window)
{
    // Made without a parent, to be adopted by the window it is installed in. bar_ is a QPointer,
    // so it reads null if that window destroys the bar first.
    bar_ = new QMenuBar;
    QMenu *editMenu = nullptr;
    QMenu *fileMenu = nullptr;
    QList<MenuItem *> applicationItems;
    for (int m = 0; m < bar->Count(); ++m) {
        MenuItem *top = bar->Item(m);
        QMenu *menu = bar_->addMenu(shownText(top->Text));
        actions_.insert(top, menu->menuAction());
        connect(menu, &QMenu::aboutToShow, this, &MenuBarView::prepare);
        if (top->Name == QLatin1String("editMenu"))
            editMenu = menu;
        if (top->Name == QLatin1String("fileMenu"))
            fileMenu = menu;
        for (int i = 0; i < top->Count(); ++i) {
            MenuItem *item = top->Item(i);
            if (Menu::isApplicationItem(item) && item->Name == QLatin1String("prefarance"))
                applicationItems.append(item);   // Preferences: placed in the Edit menu below
            else
                addItem(menu, item);
        }
    }
    for (MenuItem *item : applicationItems) {
        QMenu *target = editMenu ? editMenu : bar_->findChild<QMenu *>();
        if (!target)
            continue;
        target->addSeparator();
        addItem(target, item);
    }
    if (fileMenu) {
        quit_ = fileMenu->addAction(QStringLiteral("終了"));
        // The platform's own Quit keys; Ctrl+Q where it has none (its default key scheme has
        // none, the offscreen platform's for one), as Help promises.
        const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
        quit_->setShortcuts(quitKeys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
        quit_->setMenuRole(QAction::QuitRole);
        window_->addAction(quit_);
        connect(quit_, &QAction::triggered, window_, [w = window_] { w->close(); });
    }
    // Sets the enabled states now, because a shortcut can be pressed before any menu has been
    // opened.
    prepare();
}

MenuBarView::~MenuBarView()
{
    // A bar that was never installed in a window is still ours.
    if (bar_ && !bar_->parent())
        delete bar_;
}

void MenuBarView::addItem(QMenu *menu, MenuItem *item)
{
    // Separators are recorded too, so actionFor() finds them; sync() passes over them.
    items_.append(item);
    QAction *a = nullptr;
    if (item->isSeparator()) {
        a = menu->addSeparator();
    } else {
        a = menu->addAction(shownText(item->Text));
        if (item->Text.isEmpty())
            a->setVisible(false);   // the empty last items hold nothing to choose
        if (!item->Shortcut.isEmpty()) {
            a->setShortcut(QKeySequence(item->Shortcut, QKeySequence::PortableText));
            window_->addAction(a);   // shortcuts work whether or not the bar is shown
        }
        if (item->Name == QLatin1String("about"))
            a->setMenuRole(QAction::AboutRole);
        else if (item->Name == QLatin1String("prefarance"))
            a->setMenuRole(QAction::PreferencesRole);
        else
            a->setMenuRole(QAction::NoRole);
        connect(a, &QAction::triggered, this, [this, item] { trigger(item); });
    }
    actions_.insert(item, a);
}

bool MenuBarView::isStandardEdit(const MenuItem *item)
{
    return item->Name == QLatin1String("EditCut") || item->Name == QLatin1String("EditCopy")
        || item->Name == QLatin1String("EditPaste");
}

void MenuBarView::prepare()
{
    // Each Enabled is computed anew, so nothing lingers from the last time. The window's event
    // comes second because it may enable items this rule has just disabled, and sync() last so
    // that the actions show the final result.
    for (MenuItem *item : std::as_const(items_))
        item->Enabled = item->AutoEnable && (window_->hasMenuHandler(item->Name) || isStandardEdit(item));
    runGuarded("EnableMenuItems", [this] { window_->Event_EnableMenuItems(); });
    sync();
}

void MenuBarView::sync()
{
    for (MenuItem *item : std::as_const(items_)) {
        QAction *a = actions_.value(item);
        if (!a || item->isSeparator())
            continue;
        a->setText(shownText(item->Text));
        // Checkable goes first, since an action shows its check only while it is checkable.
        a->setCheckable(item->Checked);
        a->setChecked(item->Checked);
        a->setEnabled(item->Enabled);
    }
}

void MenuBarView::trigger(MenuItem *item)
{
    // A handler of the window takes precedence over the standard edit action.
    if (window_->hasMenuHandler(item->Name)) {
        window_->MenuCommand(item);
    } else if (isStandardEdit(item)) {
        if (QWidget *w = QApplication::focusWidget()) {
            const char *slot = item->Name == QLatin1String("EditCut")    ? "cut"
                             : item->Name == QLatin1String("EditCopy")   ? "copy"
                                                                         : "paste";
            // The slot is found by name, so any focused widget that has it will do, and one
            // without it is left alone. The lookup needs the signature, "cut()", while
            // invokeMethod() takes the bare name, "cut".
            if (w->metaObject()->indexOfSlot(QByteArray(slot).append("()").constData()) >= 0)
                QMetaObject::invokeMethod(w, slot);
        }
    }
    // Qt flips a checkable action when it is chosen; this puts back the check the item itself
    // holds.
    sync();
}
