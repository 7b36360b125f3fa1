#pragma once
// The window's registry of controls by name and index.
//
// Rules every loop over the score relies on:
//  - asking for an index no member has gives nullptr;
//  - a member added at run time is appended one past the highest index in use;
//  - removing a member moves every member with a higher index down by one;
//  - a member's Index always equals the index it is found under.

#include "platform/toolkit/control.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVector>

class ControlRegistry {
public:
    // Registers a control under its name. A single control (kNoIndex) is kept by name; a member
    // is kept under the index it carries.
    void add(Control *c);
    // Appends a member made at run time; its Index becomes one past the highest in use.
    int append(const QString &name, Control *c);
    // Removes a member (or single control); later members of the array move down one index.
    void remove(Control *c);

    Control *byName(const QString &name) const;
    Control *byNameIndex(const QString &name, int index) const;
    // The highest index in use in an array; -1 when it has no member.
    int lastIndex(const QString &name) const;
    // Members of an array in index order (a snapshot).
    QVector<Control *> members(const QString &name) const;
    // Every control in registration order.
    const QVector<Control *> &all() const { return order_; }

private:
    QHash<QString, Control *> singles_;
    QHash<QString, QMap<int, Control *>> arrays_;
    QVector<Control *> order_;
};
