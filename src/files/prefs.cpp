/*
 * Turns the window's settings into a small JSON text and back, and moves that text to and from
 * disk. On the way out, writeFile calls encode and hands the bytes to wholefile. On the way in,
 * readFile passes them to decode, which checks one member at a time through intMember and inRange
 * and collects complaints in a shared list, so one bad member costs only itself. The key constants
 * tie the two directions together. Apart from the page set-up reference at the top, nothing is
 * kept between calls.
 */
#include "files/prefs.h"

#include "files/reasons.h"
#include "files/wholefile.h"
#include "platform/print/page_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cerrno>
#include <climits>
#include <cmath>

// Hands out a reference to one program-wide value, so a caller's assignment is seen by every later
// caller. The codec below never touches it: the set-up travels through Snapshot and Values.
QByteArray &PrinterSetupString()
{
    static QByteArray s;
    return s;
}

namespace prefs {

// These strings are the JSON keys themselves. If one is changed, the member in files already
// written reads as missing.
const char *const kMWLeft = "MWLeft";
const char *const kMWTop = "MWTop";
const char *const kKeyboardFlag = "keyboardFlag";
const char *const kSl0Value = "Sl0Value";
const char *const kSl1Value = "Sl1Value";
const char *const kBBI2MenuValue = "BBI2MenuValue";
const char *const kBBI3MenuValue = "BBI3MenuValue";
const char *const kBackFlag = "backFlag";
const char *const kPrinterSetupStr = "printerSetupStr";

namespace {

// The longest file the writer can make: eight members of at most 11 digits and the longest
// page set-up, Base64 in 76-character lines joined by an escaped CR LF, each character
// possibly an escaped "/".
constexpr qint64 kLongestBase64 = (kMaxPrinterSetupBytes + 2) / 3 * 4;
// In numbers: 262144 bytes give 349528 Base64 characters; doubled for escapes that is 699056, plus
// 18396 for 4599 line breaks and 360 for the members, 717812 in all against a limit of 1048576.
constexpr qint64 kLongestWritten = 2 * kLongestBase64 + 4 * (kLongestBase64 / 76) + 9 * 40;
static_assert(kLongestWritten < kMaxFileSize, "a written file must be readable");

// Quotes and escapes by hand, because QJsonDocument would leave "/" as it is.
QByteArray jsonString(const QString &s)
{
    QByteArray out("\"");
    for (QChar qc : s) {
        const ushort c = qc.unicode();
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c > 0x7e)
                out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += char(c);
        }
    }
    out += '"';
    return out;
}

// The member as an Integer, or nullopt with the reason added to problems.
std::optional<int> intMember(const QJsonObject &o, const char *key, QStringList &problems)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        problems << QStringLiteral("%1: missing").arg(QLatin1String(key));
        return std::nullopt;
    }
    if (!v.isDouble()) {
        problems << QStringLiteral("%1: not a number").arg(QLatin1String(key));
        return std::nullopt;
    }
    const double d = v.toDouble();
    // All of this must pass before the cast below, since converting a double that int cannot hold
    // is undefined. 3.0 is taken as 3; 2.5 and 3000000000 are refused.
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(INT_MIN) || d > double(INT_MAX)) {
        problems << QStringLiteral("%1: not an integer").arg(QLatin1String(key));
        return std::nullopt;
    }
    return int(d);
}

// An absent value passes straight through: intMember has already reported it, so a member never
// gets two complaints.
std::optional<int> inRange(std::optional<int> v, int lo, int hi, const char *key, QStringList &problems)
{
    if (v && (*v < lo || *v > hi)) {
        // INT_MAX stands for "no upper limit", so the message names only the lower bound.
        if (hi == INT_MAX)
            problems << QStringLiteral("%1: %2 is below %3").arg(QLatin1String(key)).arg(*v).arg(lo);
        else
            problems << QStringLiteral("%1: %2 is outside %3..%4").arg(QLatin1String(key)).arg(*v).arg(lo).arg(hi);
        return std::nullopt;
    }
    return v;
}

} // namespace

QStringList memberNames()
{
    QStringList names;
    for (const char *k : {kMWLeft, kMWTop, kKeyboardFlag, kSl0Value, kSl1Value, kBBI2MenuValue,
                          kBBI3MenuValue, kBackFlag, kPrinterSetupStr})
        names << QLatin1String(k);
    return names;
}

QString folderName()
{
    return QStringLiteral("Velkora");
}

QString fileName()
{
    return QStringLiteral("Velkora.json");
}

QString filePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(folderName() + QLatin1Char('/') + fileName());
}

QString toBase64Lines(const QByteArray &bytes, int lineLength)
{
    const QString flat = QString::fromLatin1(bytes.toBase64());
    // Also keeps the loop below from running forever on a step of 0.
    if (lineLength <= 0)
        return flat;
    QString out;
    // The break goes before each line but the first, so none trails: 60 bytes make 80 characters,
    // written as 76, CR LF, 4.
    for (qsizetype i = 0; i < flat.size(); i += lineLength) {
        if (i > 0)
            out += QStringLiteral("\r\n");
        out += flat.mid(i, lineLength);
    }
    return out;
}

std::optional<QByteArray> fromBase64Lines(const QString &text)
{
    QString flat = text;
    flat.remove(QLatin1Char('\r'));
    flat.remove(QLatin1Char('\n'));
    for (QChar c : flat) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    // Without the abort option Qt skips characters it does not know and returns bytes that were
    // never saved.
    const auto r = QByteArray::fromBase64Encoding(flat.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

QByteArray encode(const Snapshot &s)
{
    const QList<QPair<const char *, int>> ints = {
        {kMWLeft, s.MWLeft},           {kMWTop, s.MWTop},
        {kKeyboardFlag, s.keyboardFlag}, {kSl0Value, s.Sl0Value},
        {kSl1Value, s.Sl1Value},       {kBBI2MenuValue, s.BBI2MenuValue},
        {kBBI3MenuValue, s.BBI3MenuValue}, {kBackFlag, s.backFlag},
    };
    QByteArray out("{");
    // Each number can end in a comma because the page set-up always follows as the last member.
    for (const auto &m : ints) {
        out += jsonString(QLatin1String(m.first));
        out += ':';
        out += QByteArray::number(m.second);
        out += ',';
    }
    out += jsonString(QLatin1String(kPrinterSetupStr));
    out += ':';
    const bool fits = s.printerSetup.size() <= kMaxPrinterSetupBytes;
    out += jsonString(fits ? toBase64Lines(s.printerSetup, 76) : QString());
    out += '}';
    return out;
}

bool positionReachable(int left, int top, const QSize &size, const QList<QRect> &screens)
{
    // Widened to 64 bits first, as the absolute value of INT_MIN does not fit an int. The bound
    // also keeps the rectangle's edges below far from overflow.
    if (std::abs(qint64(left)) > kPositionRange || std::abs(qint64(top)) > kPositionRange)
        return false;
    if (screens.isEmpty())
        return true;
    const QRect window(left, top, size.width(), size.height());
    // A window smaller than the minimum need only be wholly visible.
    const int needW = qMin(kMinVisibleWidth, size.width());
    const int needH = qMin(kMinVisibleHeight, size.height());
    for (const QRect &screen : screens) {
        // Each screen is judged alone; slivers on two screens are not added up. With a 1420 wide
        // window and a screen 1920 wide from 0, left 1820 shows 100 pixels and passes, while 1821
        // shows 99 and does not.
        const QRect seen = window.intersected(screen);
        if (seen.width() >= needW && seen.height() >= needH)
            return true;
    }
    return false;
}

ReadResult decode(const QByteArray &text, const Limits &limits)
{
    ReadResult r;
    r.found = true;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError) {
        r.problems << QStringLiteral("not JSON: %1 at offset %2").arg(err.errorString()).arg(err.offset);
        return r;
    }
    if (!doc.isObject()) {
        r.problems << QStringLiteral("not a JSON object");
        return r;
    }
    const QJsonObject o = doc.object();
    QStringList &p = r.problems;
    Values &v = r.values;

    // Both are read before either is tested, so two faulty members give two messages. If just one
    // is usable, it is dropped with the other.
    const auto left = intMember(o, kMWLeft, p);
    const auto top = intMember(o, kMWTop, p);
    if (left && top) {
        if (positionReachable(*left, *top, limits.windowSize, limits.screens)) {
            v.MWLeft = left;
            v.MWTop = top;
        } else {
            p << QStringLiteral("MWLeft/MWTop: %1, %2 is off every screen").arg(*left).arg(*top);
        }
    }
    v.keyboardFlag = inRange(intMember(o, kKeyboardFlag, p), 0, 1, kKeyboardFlag, p);
    v.Sl0Value = inRange(intMember(o, kSl0Value, p), 0, 9, kSl0Value, p);
    v.Sl1Value = inRange(intMember(o, kSl1Value, p), 0, 15, kSl1Value, p);
    // Rows count from 0, so a menu of 12 rows allows 0 to 11.
    const int groupMax = limits.groupMenuRows > 0 ? limits.groupMenuRows - 1 : INT_MAX;
    v.BBI2MenuValue = inRange(intMember(o, kBBI2MenuValue, p), 0, groupMax, kBBI2MenuValue, p);
    v.BBI3MenuValue = inRange(intMember(o, kBBI3MenuValue, p), 0, INT_MAX, kBBI3MenuValue, p);
    // The instrument index belongs to the saved group: without that group it means nothing,
    // and a restored group without a usable index takes its first instrument.
    if (!v.BBI2MenuValue)
        v.BBI3MenuValue.reset();
    else if (!v.BBI3MenuValue)
        v.BBI3MenuValue = 0;
    v.backFlag = inRange(intMember(o, kBackFlag, p), 0, 10, kBackFlag, p);

    const QJsonValue ps = o.value(QLatin1String(kPrinterSetupStr));
    if (ps.isUndefined()) {
        p << QStringLiteral("printerSetupStr: missing");
    } else if (!ps.isString()) {
        // The text's length is tested before decoding, which bounds the work; the exact byte limit
        // is applied afterwards. Twice the longest Base64 leaves ample room for line breaks.
        p << QStringLiteral("printerSetupStr: not a string");
    } else if (ps.toString().size() > 2 * kLongestBase64) {
        p << QStringLiteral("printerSetupStr: too long");
    } else if (const auto bytes = fromBase64Lines(ps.toString())) {
        // A set-up in the program's own form is decoded only as a test, and the original bytes are
        // what is kept. Bytes in another form are held to the size limit alone.
        QString why;
        if (bytes->size() > kMaxPrinterSetupBytes)
            p << QStringLiteral("printerSetupStr: too long");
        else if (printing::inOwnForm(*bytes) && !printing::decodeSetup(*bytes, &why))
            p << QStringLiteral("printerSetupStr: %1").arg(why);
        else
            v.printerSetup = *bytes;
    } else {
        p << QStringLiteral("printerSetupStr: not Base64");
    }
    return r;
}

ReadResult readFile(const QString &dataFolder, const Limits &limits)
{
    ReadResult r;
    const QString folder = QDir(dataFolder).filePath(folderName());
    // An empty data folder has to be caught here, because QDir takes an empty path as the current
    // directory.
    if (dataFolder.isEmpty() || !QFileInfo(folder).isDir())
        return r;
    const QString path = filePath(dataFolder);
    const QFileInfo info(path);
    if (!info.exists())
        return r;
    // Set before reading, so a file that exists but cannot be read is reported as a problem and
    // not mistaken for a first run.
    r.found = true;
    // Only a regular file within the bound is read: a FIFO or a device never blocks the start.
    QByteArray text;
    QString why;
    if (wholefile::read(path, kMaxFileSize, &text, &why) != wholefile::ReadStatus::Ok) {
        r.problems << QStringLiteral("%1: %2").arg(path, why);
        return r;
    }
    return decode(text, limits);
}

bool writeFile(const QString &dataFolder, const Snapshot &s, QString *error)
{
    const QByteArray text = encode(s);
    // Returns false so that each failure can be a single return statement; the caller may pass no
    // error string.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (dataFolder.isEmpty())
        return fail(QStringLiteral("設定を置くフォルダがありません。"));
    const QString folder = QDir(dataFolder).filePath(folderName());
    // mkpath reports only true or false. Clearing errno first keeps a leftover code from an
    // earlier call out of the message.
    errno = 0;
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("%1: フォルダを作れません。%2").arg(QDir::toNativeSeparators(folder),
                                                                 filereason::fromErrno(errno)));
    const QString path = filePath(dataFolder);
    QString why;
    if (!wholefile::write(path, text, &why))
        return fail(QStringLiteral("%1: %2").arg(path, why));
    return true;
}

} // namespace prefs
