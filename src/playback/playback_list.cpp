/*
 * Turns score cells into timed key events, and tells from such events which keys are down at a
 * given point. Cells are first put in playing order by insertion; one pass over that order adds up
 * column start times and emits two events per cell, which a sort then merges by time. No state is
 * kept between calls.
 */
#include "playback/playback_list.h"

#include <algorithm>

namespace playback {

namespace {
int digitValue(const QString &dr)
{
    bool ok = false;
    const int v = dr.toInt(&ok, 16);
    // An unreadable digit counts as 0, so its cell goes before a column's last cell if that one
    // has a higher digit.
    return ok ? v : 0;
}
}

QVector<int> PlayingOrder(const QVector<CellInput> &cells)
{
    QVector<int> order;
    if (cells.isEmpty())
        return order;
    order.reserve(cells.size());
    order.append(0);
    for (int k = 1; k < cells.size(); ++k) {
        const int L = cells[k].left;
        // The anchor: the highest position whose Left is at most L, searched from the end.
        int pos = int(order.size()) - 1;
        while (pos > 0 && cells[order[pos]].left > L)
            --pos;
        const CellInput &anchor = cells[order[pos]];
        // Only the last place is kept right, not the whole column: after digits 3, 5 a new 2 gives
        // 3, 2, 5. An equal digit goes last.
        if (pos != 0 && anchor.left == L && digitValue(cells[k].dr) < digitValue(anchor.dr))
            order.insert(pos, k);        // before the column's last cell
        else
            order.insert(pos + 1, k);
    }
    return order;
}

PlaybackList BuildPlaybackList(const QVector<CellInput> &cells, const DurationOf &durationUs, float gate)
{
    PlaybackList list;
    if (cells.size() < 2)
        return list;
    const QVector<int> order = PlayingOrder(cells);

    struct Event {
        double time;
        int key;
        int velocity;
        int place;
    };
    std::vector<Event> events;
    events.reserve(size_t(order.size()) * 2);
    const double gate64 = double(gate);
    double t = 0.0;
    for (int i = 1; i < order.size(); ++i) {
        const CellInput &c = cells[order[i]];
        const CellInput &p = cells[order[i - 1]];
        // Within a column t stands still. The first cell also waits out the template's duration,
        // unless both share the same left.
        if (c.left != p.left)
            t += double(durationUs(p.dr));
        events.push_back({t, c.key, c.velocity, c.index});
        events.push_back({t + double(durationUs(c.dr)) * gate64, c.key, 0, c.index});
    }
    // Equal times keep the order in which the events were added.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.time < b.time; });

    const int n = int(events.size());
    list.Ptime.reserve(n + 1);
    list.Pnote.reserve(n + 1);
    list.Pvel.reserve(n + 1);
    list.PPlace.reserve(n + 1);
    for (const Event &e : events) {
        list.Ptime.append(e.time);
        list.Pnote.append(e.key);
        list.Pvel.append(e.velocity);
        list.PPlace.append(e.place);
    }
    return list;
}

QSet<int> KeysHeldBefore(const QVector<int> &keys, const QVector<int> &velocities, int next)
{
    QSet<int> held;
    // Element 0 is no event, so next = 1 yields an empty set; a next past the end is cut to the
    // shorter array.
    const int last = std::min<int>({next - 1, int(keys.size()) - 1, int(velocities.size()) - 1});
    for (int i = 1; i <= last; ++i) {
        if (velocities[i] > 0)
            held.insert(keys[i]);
        else
            held.remove(keys[i]);
    }
    return held;
}

} // namespace playback
