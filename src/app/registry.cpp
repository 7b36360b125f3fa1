/*
 * Keeps raw pointers to controls in two lookups, by name for single controls and by name and index
 * for arrays, beside one list in registration order. Adding and removing change the list and the
 * matching lookup together. Nothing here deletes a control.
 */
#include "app/registry.h"

void ControlRegistry::add(Control *c)
{
    if (!c)
        return;
    if (c->Index == kNoIndex)
        singles_.insert(c->Name, c);
    else
        arrays_[c->Name].insert(c->Index, c);
    order_.append(c);
}

int ControlRegistry::append(const QString &name, Control *c)
{
    auto &members = arrays_[name];
    // lastKey must not be asked of an empty map. Gaps are not filled: members 0, 1 and 5 make the
    // next index 6.
    int next = members.isEmpty() ? 0 : members.lastKey() + 1;
    c->Name = name;
    c->Index = next;
    members.insert(next, c);
    order_.append(c);
    return next;
}

void ControlRegistry::remove(Control *c)
{
    if (!c)
        return;
    // Run-time members are appended last: look from the end.
    const qsizetype at = order_.lastIndexOf(c);
    if (at >= 0)
        order_.removeAt(at);
    if (c->Index == kNoIndex) {
        // A later add under the same name may have replaced c here; that newer entry stays.
        if (singles_.value(c->Name) == c)
            singles_.remove(c->Name);
        return;
    }
    auto it = arrays_.find(c->Name);
    if (it == arrays_.end())
        return;
    QMap<int, Control *> &members = it.value();
    if (members.value(c->Index) != c)
        return;
    const int gone = c->Index;
    if (gone == members.lastKey()) {
        members.remove(gone);   // nothing above it to move down
        return;
    }
    // The keys of a QMap cannot be changed in place, so the array is rebuilt: removing 1 from 0,
    // 1, 2, 3 keeps 0 and brings 2 and 3 down to 1 and 2.
    QMap<int, Control *> moved;
    for (auto m = members.cbegin(); m != members.cend(); ++m) {
        if (m.key() < gone) {
            moved.insert(m.key(), m.value());
        } else if (m.key() > gone) {
            m.value()->Index = m.key() - 1;
            moved.insert(m.key() - 1, m.value());
        }
    }
    members = moved;
}

int ControlRegistry::lastIndex(const QString &name) const
{
    const auto it = arrays_.constFind(name);
    return (it == arrays_.cend() || it->isEmpty()) ? -1 : it->lastKey();
}

Control *ControlRegistry::byName(const QString &name) const
{
    return singles_.value(name, nullptr);
}

Control *ControlRegistry::byNameIndex(const QString &name, int index) const
{
    auto it = arrays_.constFind(name);
    if (it == arrays_.cend())
        return nullptr;
    return it.value().value(index, nullptr);
}

QVector<Control *> ControlRegistry::members(const QString &name) const
{
    QVector<Control *> out;
    auto it = arrays_.constFind(name);
    if (it != arrays_.cend())
        for (Control *c : it.value())
            out.append(c);
    return out;
}
