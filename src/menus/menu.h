#pragma once
// The menu bar: one Menu, built from the menu table the first time it is asked for and kept
// for the whole run. Its tree of MenuItems is what the window's accessors look items up in
// and what the window's QMenuBar shows.

#include "platform/toolkit/toolkit.h"

class Menu {
public:
    // Builds the six menus in bar order (Untitled0 .. Untitled5).
    Menu();
    Menu(const Menu &) = delete;
    Menu &operator=(const Menu &) = delete;

    // Each builds one menu and appends it to the bar: File, Edit, accompaniment patterns,
    // Scale, chord progressions, Help.
    void Untitled0();
    void Untitled1();
    void Untitled2();
    void Untitled3();
    void Untitled4();
    void Untitled5();

    // The bar: its children are the six menus, theirs the items.
    MenuItem *bar() { return &bar_; }
    // The menu of that name on the bar, or nullptr.
    MenuItem *Child(const QString &name);
    // The item of that name (and index, for a numbered family) anywhere in the bar.
    MenuItem *lookup(const QString &name, int index = kNoIndex);
    // Whether the platform presents the item in its application menu (About, Preferences).
    static bool isApplicationItem(const MenuItem *item);

private:
    void buildMenu(int menu);
    MenuItem bar_;
};

// The single menu bar, built on the first call.
Menu *MenuInstance();
// Releases the menu bar at exit (the next MenuInstance builds a new one).
void ReleaseMenuInstance();
