/*
 * Turns a printer's page layout into the bytes the preferences keep, reads them back, and prints a
 * job of pages. What setupBytes writes, pageLayoutOf decodes and checks; applySetup and
 * unusableSetupText both rest on that check, so a set-up is refused and explained by the same
 * rule. jobPages and printPages count over the same printable area, so the layout has to be on the
 * printer before either is called.
 */
#include "platform/print/printer_setup.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QSizeF>

namespace printing {

// pageLayoutOf casts the kept number straight to Qt's enum, so a Qt that numbers these two ids
// otherwise must not build.
static_assert(kCustomPageSizeId == QPageSize::Custom && kLastPageSizeId == QPageSize::LastPageSize,
              "the paper ids of the kept set-up are Qt's");

namespace {
// The least a page must keep free of margins, each way, for the score to be printed on it.
constexpr double kMinPrintableMm = 10.0;
}

QByteArray setupBytes(const QPrinter &printer)
{
    const QPageLayout layout = printer.pageLayout();
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    PageSetup s{int(layout.pageSize().id()), int(layout.orientation()), m.left(), m.top(),
                m.right(), m.bottom()};
    // A paper of the user's own size keeps its size; a named one is known by its id.
    if (s.sizeId == kCustomPageSizeId) {
        const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
        s.width = paper.width();
        s.height = paper.height();
    }
    return encodeSetup(s);
}

std::optional<QPageLayout> pageLayoutOf(const QByteArray &setup, QString *why)
{
    const std::optional<PageSetup> s = decodeSetup(setup, why);
    if (!s)
        return std::nullopt;
    // Qt compares the sides with its named papers within a small tolerance, so a kept size of 210
    // x 297 mm comes back as A4, not as Custom.
    const QPageSize pageSize = s->sizeId == kCustomPageSizeId
        ? QPageSize(QSizeF(s->width, s->height), QPageSize::Millimeter)
        : QPageSize(QPageSize::PageSizeId(s->sizeId));
    if (!pageSize.isValid()) {
        if (why)
            *why = QStringLiteral("paper %1 is no paper size").arg(s->sizeId);
        return std::nullopt;
    }
    const auto orientation = QPageLayout::Orientation(s->orientation);
    // The page size knows nothing of orientation, while the margins belong to the sheet as it
    // lies. A4 in landscape becomes 297 x 210 mm, and margins of 10 mm all round then leave 277 x
    // 190.
    QSizeF paper = pageSize.size(QPageSize::Millimeter);
    if (orientation == QPageLayout::Landscape)
        paper.transpose();
    const double width = paper.width() - s->left - s->right;
    const double height = paper.height() - s->top - s->bottom;
    // Exactly 10 mm passes; an upright A4 with 101 mm left and right keeps 8 and is refused.
    if (width < kMinPrintableMm || height < kMinPrintableMm) {
        if (why)
            *why = QStringLiteral("the margins leave %1 x %2 mm of a %3 x %4 mm paper")
                       .arg(width).arg(height).arg(paper.width()).arg(paper.height());
        return std::nullopt;
    }
    return QPageLayout(pageSize, orientation, QMarginsF(s->left, s->top, s->right, s->bottom),
                       QPageLayout::Millimeter);
}

QString unusableSetupText(const QByteArray &setup)
{
    if (!inOwnForm(setup) || pageLayoutOf(setup))
        return QString();
    const std::optional<PageSetup> s = decodeSetup(setup);
    // Bytes that do not decode give an empty page size, which is invalid, so the return below also
    // keeps s from being read when it holds nothing.
    const QPageSize pageSize = !s ? QPageSize()
        : s->sizeId == kCustomPageSizeId ? QPageSize(QSizeF(s->width, s->height), QPageSize::Millimeter)
                                         : QPageSize(QPageSize::PageSizeId(s->sizeId));
    if (!pageSize.isValid())
        return QStringLiteral("用紙の大きさか向きか余白が、用紙として使えない値です。");
    QSizeF paper = pageSize.size(QPageSize::Millimeter);
    if (s->orientation == QPageLayout::Landscape)
        paper.transpose();
    return QStringLiteral("%1 × %2 mm の用紙から余白を除くと、印刷できる部分が縦横 %3 mm に足りません。")
        .arg(paper.width(), 0, 'f', 1)
        .arg(paper.height(), 0, 'f', 1)
        .arg(kMinPrintableMm, 0, 'f', 0);
}

bool applySetup(QPrinter &printer, const QByteArray &setup)
{
    // Nothing to apply counts as success, so a caller that must know whether a set-up is in force
    // has to test for empty bytes itself.
    if (setup.isEmpty())
        return true;
    const std::optional<QPageLayout> layout = pageLayoutOf(setup);
    if (!layout)
        return false;
    printer.setPageLayout(*layout);
    return true;
}

namespace {
// The printer's printable area in its own pixels, where every page is drawn.
QSizeF printableArea(const QPrinter &printer)
{
    return printer.pageLayout().paintRectPixels(printer.resolution()).size();
}
}

int jobPages(const QPrinter &printer, const PageCounter &count)
{
    return count(printableArea(printer));
}

PrintResult printPages(QPrinter &printer, const PageCounter &count, const PageDrawer &draw,
                       const QPageRanges &only, bool serverPicks)
{
    const QSizeF area = printableArea(printer);
    PrintResult result;
    result.jobPages = count(area);
    if (printer.outputFormat() == QPrinter::PdfFormat)
        result.file = printer.outputFileName();
    QList<int> pages;
    bool anyChosen = false;
    // With a job of 4 pages, a range of 3-5 collects 3 and 4, or all four when the server picks. A
    // range of 8-9, or a job of no pages, leaves anyChosen false, and the return below comes
    // before the painter begins.
    for (int page = 1; page <= result.jobPages; ++page) {
        const bool chosen = only.isEmpty() || only.contains(page);
        anyChosen = anyChosen || chosen;
        if (chosen || serverPicks)
            pages.append(page);
    }
    if (!anyChosen) {
        result.outcome = PrintResult::NoPageInRange;
        return result;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        result.outcome = PrintResult::Failed;
        return result;
    }
    for (int i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first sheet, so newPage() is called only from the second
        // on.
        if (i > 0 && !printer.newPage())
            break;
        painter.save();
        // The painter's origin is the printable area's corner.
        draw(painter, QRectF(QPointF(0, 0), area), pages.at(i) - 1);
        painter.restore();
    }
    result.outcome = painter.end() ? PrintResult::Printed : PrintResult::Failed;
    return result;
}

} // namespace printing
