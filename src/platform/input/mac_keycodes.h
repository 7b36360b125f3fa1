#pragma once
// Mac virtual key codes: the numbers by which the program names a physical key
// (A = 0, S = 1, D = 2 ..., Return = 36, the JIS underscore key = 94).

#include <QtGlobal>

constexpr int kNoMacKey = -1;

// One row of a key table: a native key number and the Mac virtual key code of that key.
struct KeyCodeRow {
    int native;
    int mac;
};

struct KeyCodeTable {
    const KeyCodeRow *rows;
    int count;
};

// The X11 / XKB key codes (the evdev code + 8) that QKeyEvent::nativeScanCode() reports
// under xcb and wayland. keycode_table_xkb.cpp.
KeyCodeTable XkbKeyCodeTable();
// Qt::Key values, for platforms that give no native scan code. Shifted symbols map to the
// key that types them on a US keyboard, so a key pressed with Shift and released without it
// stays one key. keycode_table_qtkey.cpp.
KeyCodeTable QtKeyCodeTable();

// kNoMacKey when the key is not in the table.
int MacKeyFromXkbKeyCode(quint32 xkbKeyCode);
int MacKeyFromQtKey(int qtKey);
