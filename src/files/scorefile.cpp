#include "files/scorefile.h"

#include "score/staff.h"
#include "score/tokens.h"

#include <QSet>
#include <QStringView>

#include <climits>

namespace scorefile {

namespace {

// The signature pictures, by key signature 0..14 and by time signature 0..8.
const char *const kKeySignaturePictures = "S0,S1,S2,S3,S4,S5,S6,S7,F1,F2,F3,F4,F5,F6,F7";
const char *const kTimeSignaturePictures = "T4,T7,T3,T2,T1,T9,T5,T6,T8";
const char *const kStaffPictures = "Sheet1,Sheet2,Sheet2,Sheet1,Sheet1,Sheet2,Sheet1,Sheet2,Sheet2";

// The creation defaults of a note cell: what a digit that cannot be read becomes.
const QString kDefaultVelocity = QStringLiteral("9");
const QString kDefaultDuration = QStringLiteral("4");

constexpr int kShownLength = 40;   // how much of a bad value a problem quotes

QString tableEntry(const char *table, int index)
{
    const QStringList entries = QString::fromLatin1(table).split(u',');
    return (index >= 0 && index < entries.size()) ? entries.at(index) : QString();
}

// ---- Writing

// The texts have no escape: a ";" would move every later field and a line end would break the
// one line (a carriage return is lost on reading), so neither is written as it is. A ";"
// becomes the full-width "；" (U+FF1B) and each line end (CR LF, CR or LF) the full-width
// blank "　" (U+3000); the text then reads back exactly as written. Files written before read
// as they always did.
QString settingText(const QString &text)
{
    QString t = text;
    t.replace(u';', QChar(0xFF1B));
    t.replace(QStringLiteral("\r\n"), QString(QChar(0x3000)));
    t.replace(u'\r', QChar(0x3000));
    t.replace(u'\n', QChar(0x3000));
    return t;
}

// The cell texts are token characters; anything that would break the record is dropped.
QString cellText(const QString &text)
{
    QString t = text;
    t.remove(u',');
    t.remove(u' ');
    t.remove(u';');
    t.remove(u'\r');
    return t;
}

QString recordText(const CellRecord &c)
{
    return QStringList{QString::number(c.left),
                       QString::number(c.top),
                       c.position ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(c.noteNo),
                       QString::number(c.nline),
                       QString::number(c.sf),
                       QString::number(c.sib),
                       QString::number(c.ks),
                       cellText(c.ve),
                       cellText(c.dr),
                       cellText(c.note)}
        .join(u',');
}

// ---- Reading

// What a problem quotes of the file: its first kShownLength characters, and "…" when there is
// more. A character that a message cannot show as it is (a control or format character, a
// line or paragraph break, half of a surrogate pair, an unassigned one) becomes U+FFFD.
QString shown(QStringView text)
{
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (out.size() + units > kShownLength) {
            out += QStringLiteral("…");
            break;
        }
        const QChar::Category category = QChar::category(c);
        if (!QChar::isPrint(c) || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            out += QChar(QChar::ReplacementCharacter);
        else
            out += text.mid(i, units);
        i += units;
    }
    return out;
}

// The first `max` pieces of `text` split at `sep`, and how many pieces there are in all;
// a huge text costs no more than the pieces kept.
QList<QStringView> firstPieces(QStringView text, QChar sep, qsizetype max, qsizetype *count)
{
    QList<QStringView> pieces;
    qsizetype n = 0, from = 0;
    while (true) {
        const qsizetype at = text.indexOf(sep, from);
        const qsizetype end = at < 0 ? text.size() : at;
        if (n < max)
            pieces.append(text.mid(from, end - from));
        ++n;
        if (at < 0)
            break;
        from = at + 1;
    }
    if (count)
        *count = n;
    return pieces;
}

// The first `max` fields of a file's bytes split at ";": the same fields as its text has, since
// a ";" byte is always the character ";" and never part of another one.
QList<QByteArrayView> firstByteFields(QByteArrayView bytes, qsizetype max)
{
    QList<QByteArrayView> pieces;
    qsizetype from = 0;
    while (pieces.size() < max) {
        const qsizetype at = bytes.indexOf(';', from);
        pieces.append(bytes.sliced(from, (at < 0 ? bytes.size() : at) - from));
        if (at < 0)
            break;
        from = at + 1;
    }
    return pieces;
}

enum class Number { Missing, Garbage, Trailing, Ok };

// The number at the start of a field (after blanks, with an optional sign), held to the range
// of a 32-bit Integer. Missing: nothing but blanks; Garbage: it does not start with a number;
// Trailing: a number followed by something else (the number still counts).
Number parseNumber(QStringView text, int *value)
{
    *value = 0;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i == text.size())
        return Number::Missing;
    bool negative = false;
    if (text[i] == u'-' || text[i] == u'+') {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype firstDigit = i;
    qint64 v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        v = qMin<qint64>(qint64(INT_MAX) + 1, v * 10 + (text[i].unicode() - u'0'));
    if (i == firstDigit)
        return Number::Garbage;
    v = negative ? -v : v;
    *value = int(qBound(qint64(INT_MIN), v, qint64(INT_MAX)));
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i == text.size() ? Number::Ok : Number::Trailing;
}

class Reader {
public:
    ReadResult result;
    int settingsRead = 0;   // number settings that hold a number in their range

    void problem(Problem::Kind kind, int record, const QString &field, QStringView found)
    {
        ++result.problemCount;
        if (result.problems.size() < kMaxProblems)
            result.problems.append(Problem{kind, record, field, shown(found)});
    }

    // A setting: missing or unreadable reads as 0, as an empty field always has; a value
    // outside lo..hi (or the excluded one) takes the default.
    int setting(const QStringList &fields, int n, const QString &name, int lo, int hi, int def,
                int excluded = INT_MIN)
    {
        if (n > fields.size())
            return 0;   // already reported as a missing field
        const QString &text = fields.at(n - 1);
        int v = 0;
        const Number status = parseNumber(text, &v);
        switch (status) {
        case Number::Missing:
        case Number::Garbage:
            problem(Problem::BadNumber, 0, name, text);
            return 0;
        case Number::Trailing:
            problem(Problem::BadNumber, 0, name, text);
            break;
        case Number::Ok:
            break;
        }
        if (v < lo || v > hi || v == excluded) {
            problem(Problem::OutOfRange, 0, name, text);
            return def;
        }
        if (status == Number::Ok)
            ++settingsRead;
        return v;
    }

    // One of the three free texts: field n as it stands, cut to `limit` characters (never
    // inside a surrogate pair). `bytes` is the field as the file holds it, when known: bytes
    // that are not UTF-8 have become U+FFFD in the text, and the user is told before a save
    // writes the marks in place of them.
    QString freeText(const QStringList &fields, int n, const QString &name, QByteArrayView bytes,
                     qsizetype limit)
    {
        if (n > fields.size())
            return QString();
        QString t = fields.at(n - 1);
        if (!bytes.isNull() && !bytes.isValidUtf8())
            problem(Problem::NotUtf8, 0, name, QString());
        if (limit >= 0 && t.size() > limit) {
            qsizetype kept = limit;
            if (kept > 0 && t.at(kept - 1).isHighSurrogate())
                --kept;
            t.truncate(kept);
            problem(Problem::TooLong, 0, name, QString::number(kept));
        }
        return t;
    }

    // A number field of a record held to lo..hi: an unreadable one takes def, a value out
    // of range is clamped when clamp is set, else it takes def.
    int cellNumber(const QString &text, int record, const QString &name, int lo, int hi, int def,
                   bool clamp)
    {
        int v = 0;
        const Number n = parseNumber(text, &v);
        if (n == Number::Missing || n == Number::Garbage) {
            problem(Problem::BadCellValue, record, name, text);
            return def;
        }
        if (n == Number::Trailing)
            problem(Problem::BadCellValue, record, name, text);
        if (v < lo || v > hi) {
            problem(Problem::BadCellValue, record, name, text);
            return clamp ? qBound(lo, v, hi) : def;
        }
        return v;
    }

    QString digit(const QString &text, int record, const QString &name, const QString &def)
    {
        const QString upper = text.toUpper();
        if (score::isDigitText(upper))
            return upper;
        problem(Problem::BadCellValue, record, name, text);
        return def;
    }

    bool readRecord(QStringView piece, int record, CellRecord *cell);
};

// Every NoteName a cell can carry: both lists, keys 0 to 108.
bool isNoteName(const QString &name)
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (int k = 0; k <= score::kHighestKey; ++k) {
            s.insert(score::noteStr(k, false));
            s.insert(score::noteStr(k, true));
        }
        return s;
    }();
    return names.contains(name);
}

bool isNaturalRowKey(int key)
{
    return key == 0
        || (key >= score::kLowestReadKey && key <= score::kHighestKey && score::isWhiteKey(key));
}

bool Reader::readRecord(QStringView piece, int record, CellRecord *cell)
{
    qsizetype fieldCount = 0;
    QStringList f;
    for (QStringView v : firstPieces(piece, u',', kRecordFieldCount, &fieldCount))
        f.append(v.toString());
    if (fieldCount < kRecordFieldCount) {
        problem(Problem::BadRecord, record, QStringLiteral("record"), piece);
        return false;
    }
    if (fieldCount > kRecordFieldCount)
        problem(Problem::BadCellValue, record, QStringLiteral("extra"), piece);

    int left = 0, top = 0;
    const Number nl = parseNumber(f.at(0), &left);
    const Number nt = parseNumber(f.at(1), &top);
    if (nl == Number::Missing || nl == Number::Garbage || nt == Number::Missing
        || nt == Number::Garbage) {
        problem(Problem::BadRecord, record, QStringLiteral("record"), piece);
        return false;
    }

    CellRecord c;
    c.ve = digit(f.at(8), record, QStringLiteral("ve"), kDefaultVelocity);
    c.dr = digit(f.at(9), record, QStringLiteral("dr"), kDefaultDuration);
    c.left = cellNumber(f.at(0), record, QStringLiteral("left"), kMinLeft, kMaxLeft, left, true);
    const bool rest = c.ve == QLatin1String("0");
    c.top = cellNumber(f.at(1), record, QStringLiteral("top"), kMinTop, rest ? kMaxRestTop : kMaxTop,
                       top, true);

    if (f.at(2) == QLatin1String("0") || f.at(2) == QLatin1String("1"))
        c.position = f.at(2) == QLatin1String("1");
    else {
        problem(Problem::BadCellValue, record, QStringLiteral("position"), f.at(2));
        c.position = true;   // whatever is not "0" shows the u set
    }

    c.sf = cellNumber(f.at(5), record, QStringLiteral("sf"), -1, 1, 0, false);
    c.sib = cellNumber(f.at(6), record, QStringLiteral("sib"), 0, 3, 0, false);
    c.ks = cellNumber(f.at(7), record, QStringLiteral("ks"), -1, 1, 0, false);

    // The row's natural key: 0 (a rest made on the staff) or a white key of the staff; any
    // other value is taken from the row the cell stands on.
    const int rowKey = score::whiteKeyAtRow(c.top);
    c.nline = cellNumber(f.at(4), record, QStringLiteral("nline"), 0, score::kHighestKey, rowKey,
                         false);
    if (!isNaturalRowKey(c.nline)) {
        problem(Problem::BadCellValue, record, QStringLiteral("nline"), f.at(4));
        c.nline = rowKey;
    }

    // The sounding key follows from the row and the alterations; it must stay a key that can
    // be named.
    const int sfBefore = c.sf;
    score::keepKeyInRange(c.nline, c.sf, c.sib, c.ks);
    if (c.sf != sfBefore)
        problem(Problem::BadCellValue, record, QStringLiteral("sf"), f.at(5));
    // The sounding key is taken as the file holds it: a cell's own rules work it out again
    // when it is drawn, and a rest keeps whatever key it was made with (0, or the key pressed
    // on the piano). Only a key that no token can name is replaced, by the row's key with its
    // alterations.
    c.noteNo = cellNumber(f.at(3), record, QStringLiteral("noteNo"), 0, score::kHighestKey,
                          c.nline + c.sf + c.ks, false);

    // The token: a NoteName and the cell's own two digits; otherwise it is spelt afresh
    // from the cell's key.
    const QString &token = f.at(10);
    const QString digits = c.ve + c.dr;
    if (token.endsWith(digits, Qt::CaseInsensitive) && token.size() > 2
        && isNoteName(token.left(token.size() - 2)))
        c.note = token.left(token.size() - 2) + digits;
    else {
        problem(Problem::BadCellValue, record, QStringLiteral("note"), token);
        c.note = score::noteStr(c.noteNo, c.sf == -1) + digits;
    }

    *cell = c;
    return true;
}

} // namespace

QString cellsText(const QVector<CellRecord> &cells)
{
    QString out;
    for (const CellRecord &c : cells) {
        out += recordText(c);
        out += u' ';
    }
    return out;
}

QString lineText(const Score &s)
{
    return QStringList{cellsText(s.cells),
                       settingText(s.title),
                       settingText(s.composer),
                       QString::number(s.group),
                       QString::number(s.instrument),
                       QString::number(s.tempoStep),
                       QString::number(s.keyN),
                       QString::number(s.timeN),
                       settingText(s.chordText)}
        .join(u';');
}

QByteArray fileBytes(const Score &score)
{
    QByteArray bytes = lineText(score).toUtf8();
    bytes.append('\r');
    return bytes;
}

QString Problem::describe() const
{
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("group"), QStringLiteral("楽器グループ")},
        {QStringLiteral("instrument"), QStringLiteral("楽器")},
        {QStringLiteral("tempo"), QStringLiteral("テンポ")},
        {QStringLiteral("key"), QStringLiteral("調号")},
        {QStringLiteral("time"), QStringLiteral("拍子")},
        {QStringLiteral("left"), QStringLiteral("横位置")},
        {QStringLiteral("top"), QStringLiteral("縦位置")},
        {QStringLiteral("position"), QStringLiteral("絵の組")},
        {QStringLiteral("noteNo"), QStringLiteral("音の高さ")},
        {QStringLiteral("nline"), QStringLiteral("段の音")},
        {QStringLiteral("sf"), QStringLiteral("変化")},
        {QStringLiteral("sib"), QStringLiteral("記号")},
        {QStringLiteral("ks"), QStringLiteral("調号の変化")},
        {QStringLiteral("ve"), QStringLiteral("強さ")},
        {QStringLiteral("dr"), QStringLiteral("長さ")},
        {QStringLiteral("note"), QStringLiteral("音名")},
        {QStringLiteral("extra"), QStringLiteral("余分な欄")},
        {QStringLiteral("title"), QStringLiteral("曲名")},
        {QStringLiteral("composer"), QStringLiteral("作曲家/解説")},
        {QStringLiteral("chord"), QStringLiteral("コード")},
    };
    QString what = field;
    for (const auto &n : names)
        if (n.first == field)
            what = n.second;
    const QString where = record > 0 ? QStringLiteral("音符%1の").arg(record) : QString();
    switch (kind) {
    case FieldCount:
        return QStringLiteral("欄の数が正しくありません（%1）").arg(found);
    case BadNumber:
        return QStringLiteral("%1が数ではありません：「%2」").arg(what, found);
    case OutOfRange:
        return QStringLiteral("%1が範囲外です：「%2」（既定値を使います）").arg(what, found);
    case BadRecord:
        return QStringLiteral("%1読めない音符を飛ばしました：「%2」").arg(where, found);
    case BadCellValue:
        return QStringLiteral("%1%2を直しました：「%3」").arg(where, what, found);
    case TooManyCells:
        return QStringLiteral("音符が多すぎます（%1以降は読み込みません）").arg(record);
    case NotUtf8:
        return QStringLiteral("%1に UTF-8 として読めない文字があります（� で表示しています）").arg(what);
    case TooLong:
        return QStringLiteral("%1が長すぎるため、最初の %2 文字だけを読み込みました").arg(what, found);
    }
    return QString();
}

bool ReadResult::hasProblem(Problem::Kind kind, const QString &field) const
{
    for (const Problem &p : problems)
        if (p.kind == kind && (field.isEmpty() || p.field == field))
            return true;
    return false;
}

namespace {

// Reads the text; `bytes`, when not null, are the file's bytes the text was decoded from.
ReadResult read(const QString &input, QByteArrayView bytes, const TextLimits &limits)
{
    Reader r;
    Score &s = r.result.score;

    // No score holds a NUL: such a file is not text at all.
    if (input.contains(QChar(0)))
        return r.result;

    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.remove(u'\r');

    qsizetype fieldCount = 0;
    QStringList fields;
    for (QStringView v : firstPieces(text, u';', kFieldCount, &fieldCount))
        fields.append(v.toString());
    if (fieldCount != kFieldCount)
        r.problem(Problem::FieldCount, 0, QStringLiteral("fields"), QString::number(fieldCount));
    const QList<QByteArrayView> byteFields =
        bytes.isNull() ? QList<QByteArrayView>() : firstByteFields(bytes, kFieldCount);
    auto textField = [&](int n, const QString &name, qsizetype limit) {
        return r.freeText(fields, n, name, byteFields.value(n - 1), limit);
    };

    // The texts first: what is wrong with them matters most before the score is saved again.
    s.title = textField(2, QStringLiteral("title"), limits.title);
    s.composer = textField(3, QStringLiteral("composer"), limits.composer);
    s.chordText = textField(9, QStringLiteral("chord"), limits.chordText);
    s.group = r.setting(fields, 4, QStringLiteral("group"), 0, kMaxGroup, 0, kSeparatorGroup);
    s.instrument = r.setting(fields, 5, QStringLiteral("instrument"), 0, kMaxInstrumentRow, 0);
    s.tempoStep = r.setting(fields, 6, QStringLiteral("tempo"), 0, kMaxTempoStep, kDefaultTempoStep);
    s.keyN = r.setting(fields, 7, QStringLiteral("key"), 0, kMaxKeyN, 0);
    s.timeN = r.setting(fields, 8, QStringLiteral("time"), 0, kMaxTimeN, 0);

    // The cells: trailing blanks off, one record per blank-separated piece, read one at a
    // time so that a huge damaged cell part holds no more than one piece at once.
    QStringView cellPart = fields.isEmpty() ? QStringView() : QStringView(fields.first());
    while (cellPart.endsWith(u' '))
        cellPart.chop(1);
    qsizetype from = 0;
    for (int record = 1; !cellPart.isEmpty(); ++record) {
        const qsizetype at = cellPart.indexOf(u' ', from);
        const QStringView piece = cellPart.mid(from, (at < 0 ? cellPart.size() : at) - from);
        if (s.cells.size() >= kMaxCells) {
            r.problem(Problem::TooManyCells, record, QStringLiteral("cells"), QString());
            break;
        }
        if (piece.isEmpty()) {
            r.problem(Problem::BadRecord, record, QStringLiteral("record"), QString());
        } else {
            CellRecord c;
            if (r.readRecord(piece, record, &c))
                s.cells.append(c);
        }
        if (at < 0)
            break;
        from = at + 1;
    }

    // A score shows itself by a field whose form can be checked; random bytes split at ";"
    // have nine fields and more, but none of them reads as a number setting or a record.
    r.result.recognised = r.settingsRead > 0 || !s.cells.isEmpty();
    return r.result;
}

} // namespace

ReadResult readText(const QString &text, const TextLimits &limits)
{
    return read(text, QByteArrayView(), limits);
}

ReadResult readBytes(const QByteArray &bytes, const TextLimits &limits)
{
    return read(QString::fromUtf8(bytes), bytes, limits);
}

QString keySignaturePicture(int keyN)
{
    return tableEntry(kKeySignaturePictures, keyN);
}

QString timeSignaturePicture(int timeN)
{
    return tableEntry(kTimeSignaturePictures, timeN);
}

QString staffPicture(int timeN)
{
    return tableEntry(kStaffPictures, timeN);
}

} // namespace scorefile
