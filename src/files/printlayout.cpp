#include "files/printlayout.h"

#include <algorithm>
#include <cmath>

namespace printlayout {

namespace {

// Whole bands that fit between a page's first band top and its bottom margin; at least one.
int bandsBetween(int top, int height)
{
    return std::max(1, (height - top - kBottomMargin + kSystemGap) / kSystemStep);
}

// The system (counted over the score from 0) of a page's slot.
int systemOf(const Layout &layout, int page, int slot)
{
    return page == 0 ? slot : layout.firstPageSystems + (page - 1) * layout.pageSystems + slot;
}

} // namespace

Layout layoutFor(const QSizeF &printableArea)
{
    double w = printableArea.width(), h = printableArea.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) {
        w = kPortraitWidth;
        h = kPortraitHeight;
    }
    Layout l;
    // At the portrait scale (the short side holds five bars' page), the long side across
    // holds this many page pixels; as many whole bars as fit there make a system.
    const double across = w / (std::min(w, h) / kPortraitWidth);
    const double bars = std::floor((across - kStaffLeft - kRightMargin) / kBarWidth + 1e-9);
    l.bars = int(std::clamp(bars, double(kPortraitBars), double(kMaxBars)));
    l.width = kStaffLeft + l.bars * kBarWidth + kRightMargin;
    // The page's width fills the area's; its height is what the area's height then gives.
    const double height = std::floor(h * l.width / w + 1e-9);
    l.height = int(std::clamp(height, double(kFirstBandTop + kBandHeight + kBottomMargin), 1e6));
    l.firstPageSystems = bandsBetween(kFirstBandTop, l.height);
    l.pageSystems = bandsBetween(kBandTop, l.height);
    return l;
}

int systemsOn(const Layout &layout, int page)
{
    return page == 0 ? layout.firstPageSystems : layout.pageSystems;
}

int systemOfCell(const Layout &layout, int left)
{
    // A cell left of the first bar belongs to the first system.
    return std::max(0, (left - kScoreLeft) / (layout.bars * kBarWidth));
}

int systemTotal(const Layout &layout, int lastCellSystem)
{
    const int reached = (kLastBar - 1) / layout.bars + 1;
    return std::max(reached, lastCellSystem + 1);
}

int systemsShown(const Layout &layout, int page, int total)
{
    return std::clamp(total - systemOf(layout, page, 0), 0, systemsOn(layout, page));
}

QPoint keySignatureAt(int page, int slot)
{
    return kKeySignatureAt + QPoint(0, rowOrigin(page, slot) - kHeadRowOrigin);
}

int rowOrigin(int page, int slot)
{
    return (page == 0 ? kFirstBandTop : kBandTop) + kSystemStep * slot - kTopRow;
}

int firstBar(const Layout &layout, int page, int slot)
{
    return systemOf(layout, page, slot) * layout.bars + 1;
}

Place cellPlace(const Layout &layout, int left, int top)
{
    const int systemWidth = layout.bars * kBarWidth;
    const int d = left - kScoreLeft;
    const int system = d / systemWidth;
    const int offset = d % systemWidth;
    // A cell left of the first bar stays on the first page.
    int page = 0, slot = system;
    if (system >= layout.firstPageSystems) {
        const int later = system - layout.firstPageSystems;
        page = 1 + later / layout.pageSystems;
        slot = later % layout.pageSystems;
    }
    return {page, QPoint(kStaffLeft + offset, top + rowOrigin(page, slot))};
}

int pageCount(const QVector<Place> &cells)
{
    int last = 0;
    for (const Place &p : cells)
        last = std::max(last, p.page);
    return last + 1;
}

} // namespace printlayout
