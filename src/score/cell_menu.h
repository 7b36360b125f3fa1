#pragma once
// The note cell's own contextual menu: its item texts, its check marks and what each item
// does to the cell.

#include "score/cell_state.h"

#include <QStringList>

namespace score::cellmenu {

QString velocityTitle();     // "音量の変更"
QString durationTitle();     // "音長の変更"
QString accidentalTitle();   // "臨時符号"
QString toggleItem();        // "音符/休符変換"
QString separator();         // "-"

// The 16 items of each digit submenu, digit "0" first, and the four accidental items.
const QStringList &velocityItems();
const QStringList &durationItems();
const QStringList &accidentalItems();
// The duration submenu as shown: the 16 items, a separator, the toggle.
QStringList durationSubmenu();

// The item to check in a submenu: the first whose text begins with ve (or dr), or whose first
// character read as a number equals sib; -1 when none.
int checkedByDigit(const QStringList &items, const QString &digit);
int checkedBySign(const QStringList &items, int sib);

// What a chosen item did to the cell's picture.
struct Outcome {
    bool pictureChanged = false;
    QString picture;    // the picture item's name; empty: no picture
};

// Applies the item with the given text to the cell. A text that matches no item changes
// nothing. Afterwards noteNo and note follow the fields, as the redraw makes them.
// keyN: the score's key signature, for a rest that takes a row of its own on becoming a note.
Outcome apply(CellState &c, const QString &itemText, int keyN = 0);

} // namespace score::cellmenu
