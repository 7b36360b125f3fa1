#include "files/printlayout.h"

#include <algorithm>

namespace printlayout {

Place cellPlace(int left, int top)
{
    const int d = left - kScoreLeft;
    const int system = d / kSystemWidth;
    const int offset = d % kSystemWidth;
    const int page = system > 0 ? system / kSystemsPerPage : 0;
    const int onPage = system - page * kSystemsPerPage;
    return {page, QPoint(kStaffLeft + offset, top + kRowShift + kSystemStep * onPage)};
}

int pageCount(const QVector<Place> &cells)
{
    int last = 0;
    for (const Place &p : cells)
        last = std::max(last, p.page);
    return last + 1;
}

} // namespace printlayout
