// The window's side of the menu bar: the menu-item accessors, the binding of item names to the
// menu handlers, and running a chosen item.

#include "app/mw.h"
#include "menus/menu.h"
#include "menus/menubarview.h"
#include "menus/menutable.h"

#include <QMenuBar>
#include <QtDebug>

#include <exception>
#include <iterator>
#include <string_view>

namespace {

// Searches the tree on every call and keeps no pointer, so the accessors below still work after
// the menu bar has been released and built again. The first call may itself build the bar.
MenuItem *item(const char *name, int index = kNoIndex)
{
    return MenuInstance()->lookup(QLatin1String(name), index);
}

// The handler method of each binding, in the order of menus::kMenuBindings.
struct HandlerRef {
    // Just one of the two method pointers is set, and which one tells whether the handler takes an
    // index. The name serves only the compile-time check.
    std::string_view name;
    bool (MW::*plain)();
    bool (MW::*indexed)(int);
};

// The text and the pointer come from the same token, so a handler's name cannot differ from the
// method it stands for.
#define PLAIN(fn) HandlerRef{#fn, &MW::fn, nullptr}
#define INDEXED(fn) HandlerRef{#fn, nullptr, &MW::fn}

constexpr HandlerRef kHandlers[] = {
    PLAIN(_FileOpen_Action),
    PLAIN(_FileSave_Action),
    PLAIN(_FileSetup_Action),
    PLAIN(_FilePrint_Action),
    PLAIN(_EditSelectAll_Action),
    PLAIN(_EditNote_Action),
    INDEXED(_Scales_Action),
    PLAIN(_MidiSave_Action),
    INDEXED(_cordpatt_Action),
    INDEXED(_patt_Action),
    INDEXED(_EditBar_Action),
    PLAIN(_prefarance_Action),
    PLAIN(_help_Action),
    PLAIN(_about_Action),
};

#undef PLAIN
#undef INDEXED

// Evaluated at compile time. AddMenuHandlers() pairs the two tables by position alone, so a row
// out of place would run another item's command. Row 6, for example, has to be "_Scales_Action" in
// both tables, with the indexed pointer set because its binding says indexed.
constexpr bool handlersMatchBindings()
{
    if (std::size(kHandlers) != menus::kMenuBindingCount)
        return false;
    // The sizes are known to be equal here, so one index is valid in both tables.
    for (std::size_t i = 0; i < menus::kMenuBindingCount; ++i) {
        const menus::Binding &b = menus::kMenuBindings[i];
        if (kHandlers[i].name != std::string_view(b.handler))
            return false;
        if ((kHandlers[i].indexed != nullptr) != b.indexed)
            return false;
    }
    return true;
}
static_assert(handlersMatchBindings(), "each menu binding needs its handler, in the same order");

} // namespace

// ---- Menu-item accessors

MenuItem *MW::helpmenu() const { return item("helpmenu"); }
MenuItem *MW::prefarance() const { return item("prefarance"); }
MenuItem *MW::about() const { return item("about"); }
MenuItem *MW::help() const { return item("help"); }
MenuItem *MW::cordpatterns() const { return item("cordpatterns"); }
MenuItem *MW::UntitledMenu3() const { return item("UntitledMenu3"); }
// The members of a family share one name, so the index is what tells them apart.
MenuItem *MW::cordpatt(int index) const { return item("cordpatt", index); }
MenuItem *MW::UntitledMenu0() const { return item("UntitledMenu0"); }
MenuItem *MW::Scale() const { return item("Scale"); }
MenuItem *MW::UntitledMenu6() const { return item("UntitledMenu6"); }
MenuItem *MW::Scales(int index) const { return item("Scales", index); }
MenuItem *MW::msep(int index) const { return item("msep", index); }
MenuItem *MW::playpatterns() const { return item("playpatterns"); }
MenuItem *MW::UntitledMenu12() const { return item("UntitledMenu12"); }
MenuItem *MW::patt(int index) const { return item("patt", index); }
MenuItem *MW::sep(int index) const { return item("sep", index); }
MenuItem *MW::editMenu() const { return item("editMenu"); }
MenuItem *MW::UntitledMenu4() const { return item("UntitledMenu4"); }
MenuItem *MW::EditBar(int index) const { return item("EditBar", index); }
MenuItem *MW::UntitledMenu5() const { return item("UntitledMenu5"); }
MenuItem *MW::UntitledItem1() const { return item("UntitledItem1"); }
MenuItem *MW::EditSelectAll() const { return item("EditSelectAll"); }
MenuItem *MW::EditPaste() const { return item("EditPaste"); }
MenuItem *MW::EditCopy() const { return item("EditCopy"); }
MenuItem *MW::EditCut() const { return item("EditCut"); }
MenuItem *MW::fileMenu() const { return item("fileMenu"); }
MenuItem *MW::UntitledSeparator() const { return item("UntitledSeparator"); }
MenuItem *MW::FilePrint() const { return item("FilePrint"); }
MenuItem *MW::FileSetup() const { return item("FileSetup"); }
MenuItem *MW::UntitledMenu9() const { return item("UntitledMenu9"); }
MenuItem *MW::MidiSave() const { return item("MidiSave"); }
MenuItem *MW::UntitledMenu10() const { return item("UntitledMenu10"); }
MenuItem *MW::FileSave() const { return item("FileSave"); }
MenuItem *MW::FileOpen() const { return item("FileOpen"); }

// ---- Binding and running

void MW::AddMenuHandlers()
{
    // Emptied first, so a repeated call registers everything anew; the view below is made only
    // once.
    menuHandlers_.clear();
    for (std::size_t i = 0; i < menus::kMenuBindingCount; ++i) {
        const QString name = QLatin1String(menus::kMenuBindings[i].itemName);
        const HandlerRef h = kHandlers[i];
        // Both kinds are stored under one signature taking an index, which a plain handler
        // ignores. The method pointer is copied into the lambda, as h ends with each pass of the
        // loop.
        if (h.indexed)
            menuHandlers_.insert(name, [this, fn = h.indexed](int index) { return (this->*fn)(index); });
        else
            menuHandlers_.insert(name, [this, fn = h.plain](int) { return (this->*fn)(); });
    }
    // Comes after the registration, because the view's constructor already asks the window which
    // items have handlers. The view keeps pointers into this menu instance, so
    // ReleaseMenuInstance() has to wait until the view is gone.
    if (!menuView_)
        menuView_ = new MenuBarView(MenuInstance()->bar(), this);
}

// Returns the handler's own result, or false when there is no item, no handler or an exception.
// False therefore does not mean failure: the binding of "FileOpen" lists false as its normal
// result.
bool MW::MenuCommand(MenuItem *chosen)
{
    if (!chosen)
        return false;
    // Found by name alone, so a whole family shares one entry: the "patt" item with index 5 ends
    // in _patt_Action(5).
    const auto it = menuHandlers_.constFind(chosen->Name);
    if (it == menuHandlers_.constEnd())
        return false;
    // An item outside the families passes 0.
    const int index = chosen->Index == kNoIndex ? 0 : chosen->Index;
    // Exceptions stop here, since Qt's event dispatch is not made to have them pass through it.
    // MenuBarView::trigger() can then go on to its sync().
    try {
        return it.value()(index);
    } catch (const std::exception &e) {
        qWarning("menu command %s failed: %s", qPrintable(chosen->Name), e.what());
    } catch (...) {
        qWarning("menu command %s failed", qPrintable(chosen->Name));
    }
    return false;
}

// Null until AddMenuHandlers() has made the view.
QMenuBar *MW::menuBarWidget() const
{
    return menuView_ ? menuView_->bar() : nullptr;
}

// Copies the items' present state to the actions without working out the enabling again, which is
// left to prepare(). Before the view exists it does nothing.
void MW::syncMenuBar()
{
    if (menuView_)
        menuView_->sync();
}
