/*
 * Builds the tree of MenuItems from the rows of menuTable() and holds the one shared Menu. The
 * constructor makes one buildMenu() pass for each of menus 0 to 5, which fixes their order on the
 * bar. MenuInstance() creates the object on demand and ReleaseMenuInstance() destroys it, after
 * which pointers from earlier calls no longer hold.
 */
#include "menus/menu.h"

#include "menus/menutable.h"

#include <memory>

namespace {

std::unique_ptr<Menu> &instanceSlot()
{
    static std::unique_ptr<Menu> menu;
    return menu;
}

} // namespace

Menu::Menu()
{
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
    Untitled5();
}

void Menu::Untitled0() { buildMenu(0); }
void Menu::Untitled1() { buildMenu(1); }
void Menu::Untitled2() { buildMenu(2); }
void Menu::Untitled3() { buildMenu(3); }
void Menu::Untitled4() { buildMenu(4); }
void Menu::Untitled5() { buildMenu(5); }

// Scans the whole table and takes the rows of one menu. The menu's own row has to come before its
// items, because it sets the name by which they find their parent; an item whose parent is not
// found is deleted.
void Menu::buildMenu(int menu)
{
    QString menuName;
    for (const menus::MenuRow &row : menus::menuTable()) {
        if (row.menu != menu)
            continue;
        auto *item = new MenuItem;
        item->Name = QString::fromUtf8(row.name);
        item->AutoEnable = row.autoEnable;
        if (row.index >= 0)
            item->Index = row.index;
        item->Text = QString::fromUtf8(row.text);
        if (row.shortcut)
            item->Shortcut = menus::keySequenceText(QString::fromUtf8(row.shortcut));
        if (row.kind == menus::Menu) {
            menuName = item->Name;
            bar_.Append(item);
        } else if (MenuItem *parent = Child(menuName)) {
            parent->Append(item);
        } else {
            delete item;
        }
    }
}

MenuItem *Menu::Child(const QString &name)
{
    // Looks at the bar's direct children only, and the first match wins.
    for (int i = 0; i < bar_.Count(); ++i) {
        if (bar_.Item(i)->Name == name)
            return bar_.Item(i);
    }
    return nullptr;
}

MenuItem *Menu::lookup(const QString &name, int index)
{
    return bar_.find(name, index);
}

bool Menu::isApplicationItem(const MenuItem *item)
{
    if (!item)
        return false;
    for (const menus::MenuRow &row : menus::menuTable()) {
        if (row.kind == menus::ApplicationItem && item->Name == QString::fromUtf8(row.name))
            return true;
    }
    return false;
}

Menu *MenuInstance()
{
    std::unique_ptr<Menu> &slot = instanceSlot();
    if (!slot)
        slot = std::make_unique<Menu>();   // kept only once fully built
    return slot.get();
}

void ReleaseMenuInstance()
{
    instanceSlot().reset();
}
