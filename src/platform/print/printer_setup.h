#pragma once
// The printer's set-up as bytes that the preferences keep (paper, orientation, margins), and
// printing a job of pages onto a printer.

#include "platform/print/page_setup.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QPageLayout>
#include <QPageRanges>

#include <optional>

class QPrinter;

namespace printing {

// The set-up of a printer, in the form of page_setup.h.
QByteArray setupBytes(const QPrinter &printer);
// The page the set-up describes; nullopt, with the reason in *why, when the bytes are no
// set-up of ours, hold a value no page can have, or leave less than 10 mm each way between
// the margins of their paper.
std::optional<QPageLayout> pageLayoutOf(const QByteArray &setup, QString *why = nullptr);
// Why a set-up of ours cannot be printed on, in words for the user; empty when it can be
// used or is of another form.
QString unusableSetupText(const QByteArray &setup);
// Gives a printer that set-up; empty or unusable bytes leave its defaults. False when the
// bytes could not be used.
bool applySetup(QPrinter &printer, const QByteArray &setup);
// The pages `count` gives for the printer's printable area.
int jobPages(const QPrinter &printer, const PageCounter &count);
// Prints the pages `count` gives for the printer's printable area, each drawn into that area.
// With `only` (pages counted from 1) it prints those of them that the job has: a range that
// runs past the last page prints the pages it holds, and one that holds none sends nothing,
// not even a blank sheet. Where the print server picks the pages (`serverPicks`), the job
// holds every page and the range is only checked to hold one of them.
PrintResult printPages(QPrinter &printer, const PageCounter &count, const PageDrawer &draw,
                       const QPageRanges &only = {}, bool serverPicks = false);

} // namespace printing
