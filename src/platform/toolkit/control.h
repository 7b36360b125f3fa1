#pragma once
// The identity every control of the main window carries: its name, its index in its control
// array (kNoIndex for a single control) and the window that owns it.

#include <QString>
#include <climits>

class QObject;
class QWidget;
class MW;

constexpr int kNoIndex = INT_MIN;

class Control {
public:
    virtual ~Control() = default;

    QString Name;
    int Index = kNoIndex;
    MW *Window = nullptr;

    virtual QObject *object() = 0;
    virtual QWidget *widget() { return nullptr; }
    bool isArrayMember() const { return Index != kNoIndex; }
};
