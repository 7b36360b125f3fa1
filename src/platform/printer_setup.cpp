/*
 * Keeps a printer's paper, orientation and margins as bytes, puts them back on a printer, and
 * prints a given number of pages. setupBytes encodes the current layout; applySetup goes through
 * pageLayoutOf, which decodes and checks it before the printer is touched. printPages takes its
 * drawing area from the printer's layout, so a set-up has to be applied first.
 */
#include "platform/printer_setup.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QSizeF>

namespace printing {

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
    return encodeSetup({int(layout.pageSize().id()), int(layout.orientation()), m.left(), m.top(),
                        m.right(), m.bottom()});
}

// Each refusal gives nullopt; the two found here fill *why themselves when the caller passed one,
// and a failed decode leaves that to decodeSetup.
std::optional<QPageLayout> pageLayoutOf(const QByteArray &setup, QString *why)
{
    const std::optional<PageSetup> s = decodeSetup(setup, why);
    if (!s)
        return std::nullopt;
    const QPageSize pageSize{QPageSize::PageSizeId(s->sizeId)};
    if (!pageSize.isValid()) {
        if (why)
            *why = QStringLiteral("paper %1 is no paper size").arg(s->sizeId);
        return std::nullopt;
    }
    const auto orientation = QPageLayout::Orientation(s->orientation);
    QSizeF paper = pageSize.size(QPageSize::Millimeter);
    // The sides must be turned before the margins come off: A5 in landscape is 210 x 148 mm, and
    // margins of 20 mm all round leave 170 x 108.
    if (orientation == QPageLayout::Landscape)
        paper.transpose();
    const double width = paper.width() - s->left - s->right;
    const double height = paper.height() - s->top - s->bottom;
    if (width < kMinPrintableMm || height < kMinPrintableMm) {
        if (why)
            *why = QStringLiteral("the margins leave %1 x %2 mm of a %3 x %4 mm paper")
                       .arg(width).arg(height).arg(paper.width()).arg(paper.height());
        return std::nullopt;
    }
    return QPageLayout(pageSize, orientation, QMarginsF(s->left, s->top, s->right, s->bottom),
                       QPageLayout::Millimeter);
}

bool applySetup(QPrinter &printer, const QByteArray &setup)
{
    if (setup.isEmpty())
        return true;
    const std::optional<QPageLayout> layout = pageLayoutOf(setup);
    if (!layout)
        return false;
    printer.setPageLayout(*layout);
    return true;
}

bool printPages(QPrinter &printer, int pages, const PageDrawer &draw)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    for (int page = 0; page < pages; ++page) {
        // The first page is open once the painter has begun, so 3 pages take two newPage() calls
        // and are drawn as 0, 1 and 2.
        if (page > 0 && !printer.newPage())
            break;
        // Whatever transform, pen or clipping one page's drawing sets is undone before the next
        // page.
        painter.save();
        // The painter's origin is the printable area's corner.
        draw(painter, QRectF(QPointF(0, 0), area.size()), page);
        painter.restore();
    }
    return painter.end();
}

} // namespace printing
