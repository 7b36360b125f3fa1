#pragma once
// The classes ClassFromName knows: Qt's own names, and the names of the native classes the
// Qt classes stand for.

struct QMetaObject;

struct WindowClassRow {
    const char *name;
    const QMetaObject *metaObject;
};

struct WindowClassTable {
    const WindowClassRow *rows;
    int count;
};

WindowClassTable KnownWindowClasses();
