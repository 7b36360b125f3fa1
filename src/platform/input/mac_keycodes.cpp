/*
 * Turns native key numbers into Mac virtual key codes by a linear search of tables fetched once,
 * on first use; the first matching row wins.
 */
#include "platform/input/mac_keycodes.h"

namespace {
int lookUp(const KeyCodeTable &table, qint64 native)
{
    for (int i = 0; i < table.count; ++i) {
        if (table.rows[i].native == native)
            return table.rows[i].mac;
    }
    return kNoMacKey;
}
}

int MacKeyFromXkbKeyCode(quint32 xkbKeyCode)
{
    static const KeyCodeTable table = XkbKeyCodeTable();
    return lookUp(table, xkbKeyCode);
}

int MacKeyFromQtKey(int qtKey)
{
    static const KeyCodeTable table = QtKeyCodeTable();
    return lookUp(table, qtKey);
}
