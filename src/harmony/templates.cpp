/*
 * Loads the progression templates once and finds the one that a family and a draw select. A
 * malformed record is warned about and skipped, so the rest of the table still loads.
 */
#include "harmony/templates.h"

#include "harmony/tables.h"

#include <QDebug>

namespace harmony {

const QVector<ProgressionTemplate> &progressionTemplates()
{
    static const QVector<ProgressionTemplate> all = [] {
        QVector<ProgressionTemplate> list;
        for (const QStringList &r : readTable(QStringLiteral("templates.txt"))) {
            // The chord text is the last field, between double quotes; it holds no "|".
            QString text = r.mid(5).join(QLatin1Char('|'));
            // The length test also turns away a lone quote mark, which both starts and ends with a
            // quote.
            if (r.size() < 6 || text.size() < 2 || !text.startsWith(QLatin1Char('"'))
                || !text.endsWith(QLatin1Char('"'))) {
                qWarning() << "bad progression template:" << r.join(QLatin1Char('|'));
                continue;
            }
            ProgressionTemplate t;
            t.family = r.value(0).toInt();
            const QString draws = r.value(1);
            // A draws field of "2-4" gives first draw 2 and last draw 4.
            t.firstDraw = draws.section(QLatin1Char('-'), 0, 0).toInt();
            t.lastDraw = draws.section(QLatin1Char('-'), 1, 1).toInt();
            t.title = r.value(2);
            t.pattern = r.value(3).toInt();
            t.bars = r.value(4).toInt();
            t.text = text.mid(1, text.size() - 2);
            list.append(t);
        }
        return list;
    }();
    return all;
}

const ProgressionTemplate *templateFor(int family, int draw)
{
    // Both ends of the range count, and where ranges overlap the earlier record wins. The pointer
    // refers to the static list, so callers need not free it.
    for (const ProgressionTemplate &t : progressionTemplates())
        if (t.family == family && draw >= t.firstDraw && draw <= t.lastDraw)
            return &t;
    return nullptr;
}

} // namespace harmony
