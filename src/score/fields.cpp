/*
 * Cuts text into fields and reads numbers from its leading digits, sharing no state. Unusable text
 * gives an empty field or 0; only an unopenable table file is fatal.
 */
#include "score/fields.h"

#include <QFile>

namespace score {

namespace {
constexpr qint64 kValueCap = qint64(1) << 40;   // far beyond any table, safe from overflow
}

QString field(QStringView text, QChar sep, int n)
{
    if (n < 1)
        return QString();
    int start = 0;
    for (int f = 1; f < n; ++f) {
        const qsizetype next = text.indexOf(sep, start);
        if (next < 0)
            return QString();
        // Just past the separator found: for field 2 of "a,b,c" start becomes 2, and the cut ends
        // before the comma at 3.
        start = int(next) + 1;
    }
    const qsizetype end = text.indexOf(sep, start);
    return (end < 0 ? text.mid(start) : text.mid(start, end - start)).toString();
}

int fieldCount(QStringView text, QChar sep)
{
    return int(text.count(sep)) + 1;
}

qint64 decimalValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 v = 0;
    // isDigit also accepts the digits of other scripts, for which subtracting '0' would give wrong
    // values, hence the limit to ASCII.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        v = qMin(kValueCap, v * 10 + (text[i].unicode() - '0'));
    return negative ? -v : v;
}

qint64 hexValue(QStringView text)
{
    qint64 v = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else
            break;
        // Capped after each digit, so v * 16 never exceeds 2^44 and cannot overflow however long
        // the text is.
        v = qMin(kValueCap, v * 16 + digit);
    }
    return v;
}

QVector<QStringList> tableLines(const QString &resource)
{
    QVector<QStringList> out;
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("missing table %s", qPrintable(resource));
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        // Only the blank test trims; the line itself is split untrimmed, so empty first and last
        // columns keep their place.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        out.append(line.split(u'\t'));
    }
    return out;
}

} // namespace score
