#pragma once
// The menu bar as data: every menu and item with its name, family index, text, shortcut and
// automatic-enabling flag, in bar order; and the binding of item names to the window's menu
// handlers. The window builds its MenuItem tree and its QMenuBar from these tables.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace menus {

enum Kind {
    Menu,              // a menu of the bar (its top item)
    Item,              // an item of the menu above it
    ApplicationItem,   // an item the platform may present in its application menu
};

struct MenuRow {
    int menu;               // 0..5: File, Edit, patterns, Scale, progressions, Help
    Kind kind;
    const char *name;
    int index;              // place in a numbered family; -1: not a family member
    const char *text;       // "-": a separator; "": an item with the empty text
    const char *shortcut;   // "Cmd+O", "Option+X"...; "": none; nullptr: not set (separators)
    bool autoEnable;
};

// The whole bar: 6 menus and 133 items, in bar order (each menu's row before its items).
const QList<MenuRow> &menuTable();

constexpr int kMenuCount = 6;

// The numbered families and their sizes.
struct Family {
    const char *name;
    int count;
};
const QList<Family> &families();
bool isFamily(const QString &name);

// "Cmd+O" -> "Ctrl+O", "Option+X" -> "Alt+X", "Cmd+m" -> "Ctrl+M"; "" stays "".
QString keySequenceText(const QString &shortcut);

// The binding of item names to the window's menu handlers, in the order they are registered.
// `indexed` handlers receive the chosen family member's index; `result` is what the handler
// returns whenever it returns normally.
struct Binding {
    const char *itemName;
    const char *handler;
    bool indexed;
    bool result;
};

inline constexpr Binding kMenuBindings[] = {
    {"FileOpen", "_FileOpen_Action", false, false},
    {"FileSave", "_FileSave_Action", false, false},
    {"FileSetup", "_FileSetup_Action", false, false},
    {"FilePrint", "_FilePrint_Action", false, false},
    {"EditSelectAll", "_EditSelectAll_Action", false, false},
    {"EditNote", "_EditNote_Action", false, false},
    {"Scales", "_Scales_Action", true, false},
    {"MidiSave", "_MidiSave_Action", false, false},
    {"cordpatt", "_cordpatt_Action", true, false},
    {"patt", "_patt_Action", true, false},
    {"EditBar", "_EditBar_Action", true, false},
    {"prefarance", "_prefarance_Action", false, true},
    {"help", "_help_Action", false, true},
    {"about", "_about_Action", false, true},
};
inline constexpr std::size_t kMenuBindingCount = sizeof(kMenuBindings) / sizeof(kMenuBindings[0]);

// The binding of an item name, or nullptr when the name has none.
const Binding *bindingFor(const QString &itemName);

} // namespace menus
