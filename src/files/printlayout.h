#pragma once
// The printed pages, in page pixels. A page is as wide as its systems: 77 pixels of staff head
// (brace, clefs, and on the first system the tempo, time and key signatures), the bars of
// 144 pixels each, and 58 pixels on the right; five bars make the 855 pixels of a portrait
// page. A landscape page takes as many more bars as its width gives at the portrait scale,
// so the systems fill the printable width in either orientation; the page's height follows
// from the paper. Each system has a band of its own, tall enough for every row a note cell
// may take (C8 to A0, with its stem and ledger lines), so no cell reaches into another
// system; a page holds as many whole bands as its height gives, and a longer score goes on
// over further pages, so no cell is lost. The first page carries the title and composer
// above its first band. Every system starts with the clefs and the key signature; the first
// also carries the tempo and the time signature. No system starts after the last bar a score
// reaches, unless a cell stands in it.

#include <QPoint>
#include <QSizeF>
#include <QVector>

namespace printlayout {

constexpr int kScoreLeft = 120;       // x of the first bar on screen
constexpr int kBarWidth = 144;
constexpr int kStaffLeft = 77;        // x of a system's first bar on the page
constexpr int kRightMargin = 58;      // right of a system's last bar line
constexpr int kPortraitBars = 5;
constexpr int kPortraitWidth = kStaffLeft + kPortraitBars * kBarWidth + kRightMargin;   // 855
constexpr int kPortraitHeight = 1210;
constexpr int kMaxBars = 1000;        // a system of a paper however long and low
// The last bar a score reaches: the scroll bar's end (9504 pixels, 66 bars) and the six bars
// then in view.
constexpr int kLastBar = (9504 + 6 * kBarWidth) / kBarWidth;   // 72

// A system's band: the rows of a cell on the top row (C8, 60) down to the bottom of a cell
// on the bottom row (A0, 213), 35 pixels tall.
constexpr int kTopRow = 60;
constexpr int kBandHeight = 213 + 35 - kTopRow;   // 188
constexpr int kSystemGap = 3;
constexpr int kSystemStep = kBandHeight + kSystemGap;
constexpr int kFirstBandTop = 62;     // on the first page, below the header's rule
constexpr int kBandTop = 20;          // on the later pages
constexpr int kBottomMargin = 5;

constexpr int kSignDrop = 8;          // the sharp, flat or natural below the cell's top

// The header of the first page (texts: start of the baseline; pictures: top left). The
// title and composer stand above the first band; the tempo, time and key signatures stand
// in the first system's head and are given for a system whose window row 0 is page row
// kHeadRowOrigin (its band at y 40): they move down with the band by kHeaderShift. The key
// signature stands at the same place in every system's head.
constexpr QPoint kTitleAt{135, 39};
constexpr int kComposerFromRight = 295;   // the composer's x is the page's width less this
constexpr int kComposerBaseline = 47;
constexpr int kTextRight = 20;            // header texts end this far from the right edge
constexpr int kTextGap = 12;              // between the title and the composer
constexpr int kRuleY = 58;                // the header's rule
constexpr int kHeadRowOrigin = -20;
constexpr int kHeaderShift = kFirstBandTop - kTopRow - kHeadRowOrigin;   // 22
constexpr QPoint kTempoWordAt{23, 77};
constexpr QPoint kTempoMarkAt{22, 82};
constexpr QPoint kBeatsAt{40, 96};
constexpr int kHeadTextRight = kStaffLeft - 1;   // the tempo texts end before the first bar
// As on screen, the time signature stands right of the clefs and the key signature right of
// it, 15 pixels on, ending before the first bar.
constexpr QPoint kTimeSignatureAt{30, 111};
constexpr QPoint kKeySignatureAt{45, 102};
constexpr int kTextPixels = 14;       // the header texts' size, italic

// How the pages of one paper are laid out.
struct Layout {
    int bars = kPortraitBars;         // per system
    int width = kPortraitWidth;       // page pixels
    int height = kPortraitHeight;
    int firstPageSystems = 1;
    int pageSystems = 1;              // on each later page
    bool operator==(const Layout &o) const = default;
};

// The layout for a printable area of that size (any unit with square pixels); an empty or
// unusable size gives the portrait page of 855 x 1210. The page's width maps onto the
// area's width; a page too low for one band is made taller, and then narrower than the area.
Layout layoutFor(const QSizeF &printableArea);

int systemsOn(const Layout &layout, int page);
// The system (counted over the score from 0) of a cell whose left on screen is given.
int systemOfCell(const Layout &layout, int left);
// The systems the pages show, counted over the score: every one that starts at or before the
// last bar a score reaches, and any later one up to the last cell's (`lastCellSystem`, -1
// for no cell; a file may hold a cell beyond that bar).
int systemTotal(const Layout &layout, int lastCellSystem);
// How many systems of a page are shown when the score has `total` (a short score's first
// page shows all its own).
int systemsShown(const Layout &layout, int page, int total);
// The page row of window row 0 for system `slot` (from 0) of a page.
int rowOrigin(int page, int slot);
// Where the key signature stands in a system's head.
QPoint keySignatureAt(int page, int slot);
// The number of the first bar of system `slot` of a page, counted from 1 over the score.
int firstBar(const Layout &layout, int page, int slot);

// The page (from 0) and place on it of a cell whose left and top on screen are given, with
// the score at its first bar. d = left - 120; system = d / (144 x bars) and offset its
// remainder, both truncating toward zero; x = 77 + offset, y = top + the system's row origin.
struct Place {
    int page = 0;
    QPoint at;
    bool operator==(const Place &o) const = default;
};
Place cellPlace(const Layout &layout, int left, int top);

// Pages a score needs: 1 for an empty score, else one past the last cell's page.
int pageCount(const QVector<Place> &cells);

} // namespace printlayout
