/*
 * Turns the tab-separated key-code table in the Qt resources into two parallel columns of eight
 * codes. row() parses it once, on its first call, and answers later calls from that copy. A table
 * that cannot be opened or is malformed gives eight zeros.
 */
#include "menus/layoutkeys.h"

#include <QFile>
#include <QStringList>

namespace layoutkeys {

Table parse(const QString &text)
{
    Table t;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        bool okElement = false, okJis = false, okUs = false;
        const int element = cells.value(0).toInt(&okElement);
        const int jis = cells.value(1).toInt(&okJis);
        const int us = cells.value(2).toInt(&okUs);
        // The element must equal the number of rows read so far, so a gap, repeat or swap rejects
        // the whole table.
        if (cells.size() != 3 || !okElement || !okJis || !okUs || element != t.jis.size())
            return Table{};
        t.jis << jis;
        t.us << us;
    }
    if (!t.ok())
        return Table{};
    return t;
}

QVector<int> row(int keyboardFlag)
{
    static const Table table = [] {
        QFile f(QStringLiteral(":/menus/layoutkeys.tsv"));
        return f.open(QIODevice::ReadOnly) ? parse(QString::fromUtf8(f.readAll())) : Table{};
    }();
    if (!table.ok())
        return QVector<int>(kCount, 0);
    return keyboardFlag == 0 ? table.jis : table.us;
}

} // namespace layoutkeys
