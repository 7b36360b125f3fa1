/*
 * Answers name lookups in the fixed menu tables and rewrites the table's shortcuts as portable key
 * text for Qt. Names are compared exactly, case included.
 */
#include "menus/menutable.h"

namespace menus {

const QList<Family> &families()
{
    static const QList<Family> f = {
        {"EditBar", 7}, {"sep", 6}, {"patt", 41}, {"msep", 3}, {"Scales", 36}, {"cordpatt", 18},
    };
    return f;
}

bool isFamily(const QString &name)
{
    for (const Family &f : families()) {
        if (name == QLatin1String(f.name))
            return true;
    }
    return false;
}

QString keySequenceText(const QString &shortcut)
{
    if (shortcut.isEmpty())
        return QString();
    // A '+' that is absent, first or last gives no shortcut. In "Cmd+m" it is at 3, which leaves
    // the modifier "Cmd" and the key "M".
    const qsizetype plus = shortcut.indexOf(QLatin1Char('+'));
    if (plus <= 0 || plus == shortcut.size() - 1)
        return QString();
    const QString modifier = shortcut.left(plus);
    const QString key = shortcut.mid(plus + 1).toUpper();
    if (modifier == QLatin1String("Cmd"))
        return QStringLiteral("Ctrl+") + key;
    if (modifier == QLatin1String("Option"))
        return QStringLiteral("Alt+") + key;
    return QString();
}

const Binding *bindingFor(const QString &itemName)
{
    // By reference, since the address returned must be that of the constant array's element.
    for (const Binding &b : kMenuBindings) {
        if (itemName == QLatin1String(b.itemName))
            return &b;
    }
    return nullptr;
}

} // namespace menus
