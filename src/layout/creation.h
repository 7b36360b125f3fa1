#pragma once
// Control creation: the window's design-time controls are made from the creation tables
// (layout/tables/create0.tsv .. create6.tsv, see layout/designtable.h), one row after another.
// For every row: make the instance on its container, give it its name and index, register it,
// set its picture, apply its design values in record order, then attach its events to MW's
// handlers. A control created later lies above the earlier ones of its container.

#include "layout/designtable.h"

#include <QString>
#include <QStringList>

#include <functional>

class MW;
class Control;

namespace layout {

// The text of creation table `step` (0..6), from the program's resources; empty when missing.
QString creationTableText(int step);

// The parsed rows of creation table `step`, read once and kept.
const QVector<DesignRow> &creationRows(int step);

// The picture items the tables name, each once, in the order the controls are made.
QStringList creationPictures();

// Creates every control of a table in order. Returns the problems met (unknown class,
// property, picture or handler, a malformed value, a container not yet made...), one per
// line; the rows that can be made are made all the same.
QStringList runCreationTable(MW *mw, const QString &tableText);
// The same for the table of creation step `step`.
QStringList runCreationStep(MW *mw, int step);

// Raises the Open event of every registered control in creation order: ControlWidget::Open
// for the visible kinds, onOpen for the note players. Timers have no Open event.
void openControls(MW *mw);

// Gives a control made at run time what the first-made member of its array was given: the
// container, picture, design values and event routing of that prototype row (for "ICV": the
// template cell's record). The control's Index is left as it is: registering it decides it.
QStringList applyPrototype(MW *mw, Control *control, const QString &arrayName);

// The handler table: "NBB_Action" -> attaches MW::NBB_Action to the matching event hook of
// a control. A binder returns false when the control is not of the handler's class.
using HandlerBinder = std::function<bool(MW *, Control *)>;
const HandlerBinder *findHandler(const QString &handlerName);
QStringList handlerNames();

}  // namespace layout
