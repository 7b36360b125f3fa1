#pragma once
// The printed page: a picture of 855 x 1210 pixels with the staves, the title, composer, tempo,
// time and key signatures and every note cell. Each staff system carries 720 pixels of score
// (five bars) and lies 108 pixels below the one before; ten systems fill a page. A score longer
// than fifty bars goes on over further pages, ten systems each, so no cell is lost.

#include <QPoint>
#include <QVector>

namespace printlayout {

constexpr int kPageWidth = 855;
constexpr int kPageHeight = 1210;
constexpr int kScoreLeft = 120;       // x of the first bar on screen
constexpr int kStaffLeft = 77;        // x of a system's start on the page
constexpr int kSystemWidth = 720;     // score pixels per system
constexpr int kSystemStep = 108;      // from one system to the next
constexpr int kSystemsPerPage = 10;
constexpr int kRowShift = -20;        // a cell's y on the page is its top on screen, 20 higher
constexpr int kSignDrop = 8;          // the sharp, flat or natural below the cell's top

// Where the header items stand (texts: start of the baseline; pictures: top left).
constexpr QPoint kTitleAt{135, 39};
constexpr QPoint kComposerAt{560, 47};
constexpr QPoint kTempoWordAt{23, 77};
constexpr QPoint kTempoMarkAt{22, 82};
constexpr QPoint kBeatsAt{40, 96};
constexpr QPoint kTimeSignatureAt{40, 111};
constexpr QPoint kKeySignatureAt{50, 102};
constexpr int kTextPixels = 14;       // the header texts' size, italic

// The page (from 0) and place on it of a cell whose left and top on screen are given, with the
// score at its first bar. d = left - 120; system = d / 720 and offset = d % 720, both
// truncating toward zero; page = system / 10 (a cell left of the first bar stays on page 0).
struct Place {
    int page = 0;
    QPoint at;
    bool operator==(const Place &o) const = default;
};
Place cellPlace(int left, int top);

// Pages a score needs: 1 for an empty score, else one past the last cell's page.
int pageCount(const QVector<Place> &cells);

} // namespace printlayout
