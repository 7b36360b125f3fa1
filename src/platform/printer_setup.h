#pragma once
// The printer's set-up as bytes that the preferences keep (paper, orientation, margins), and
// printing a job of pages onto a printer.

#include "platform/platform.h"

#include <QByteArray>

class QPrinter;

namespace printing {

// The set-up of a printer: "VPS1", then the paper size id, the orientation and the four
// margins in millimetres.
QByteArray setupBytes(const QPrinter &printer);
// Gives a printer that set-up; empty or unreadable bytes leave its defaults. False when the
// bytes could not be read.
bool applySetup(QPrinter &printer, const QByteArray &setup);
// Prints the pages, each drawn into the printer's printable area. False when the printer
// could not be started.
bool printPages(QPrinter &printer, int pages, const PageDrawer &draw);

} // namespace printing
