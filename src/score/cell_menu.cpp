#include "score/cell_menu.h"

#include "score/fields.h"
#include "score/staff.h"

namespace score::cellmenu {

namespace {

QStringList fromUtf8(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// A rest becoming a note in place: velocity "9" unless a velocity item gave its own, the
// picture set by the menu's bounds on the row where the rest stood.
Outcome restToNote(CellState &c, const QString &ve, int keyN)
{
    c.ve = ve;
    if (c.nline == 0) {
        // A rest that never stood on a row (entered or read as a rest) takes the row its Top
        // falls in, so the note it becomes sounds the pitch it shows rather than key 0.
        c.nline = whiteKeyAtRow(clampRow(c.top));
        c.ks = keySignatureAlteration(keyN, c.nline);
    }
    c.position = upperPictureSet(c.top, kMenuBounds);
    return {true, pictureName(c.position ? u'u' : u'n', c.dr)};
}

} // namespace

QString velocityTitle() { return QString::fromUtf8("音量の変更"); }
QString durationTitle() { return QString::fromUtf8("音長の変更"); }
QString accidentalTitle() { return QString::fromUtf8("臨時符号"); }
QString toggleItem() { return QString::fromUtf8("音符/休符変換"); }
QString separator() { return QStringLiteral("-"); }

const QStringList &velocityItems()
{
    static const QStringList items = fromUtf8({
        "0:休符", "1: - -", "2: - -", "3:ppp", "4: - -", "5:pp", "6: - -", "7:p",
        "8:mp", "9:m", "A:mf", "B:f", "C: - -", "D:ff", "E: - -", "F:fff"});
    return items;
}

const QStringList &durationItems()
{
    static const QStringList items = fromUtf8({
        "0:全音符", "1:点2音符", "2:2音符", "3:点4音符", "4:4音符", "5:点点8音符",
        "6:点8音符", "7:3連2音符", "8:8音符", "9:点16音符", "A:3連4音符", "B:16音符",
        "C:3連8音符", "D:32音符", "E:3連16音符", "F:64音符"});
    return items;
}

const QStringList &accidentalItems()
{
    static const QStringList items = fromUtf8({"0:  ", "1:#", "2:b", "3:n"});
    return items;
}

QStringList durationSubmenu()
{
    return durationItems() + QStringList{separator(), toggleItem()};
}

int checkedByDigit(const QStringList &items, const QString &digit)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].left(1) == digit)
            return i;
    return -1;
}

int checkedBySign(const QStringList &items, int sib)
{
    for (int i = 0; i < items.size(); ++i)
        if (decimalValue(items[i].left(1)) == sib)
            return i;
    return -1;
}

Outcome apply(CellState &c, const QString &itemText, int keyN)
{
    Outcome out;

    // Velocity.
    const int v = velocityItems().indexOf(itemText);
    if (v == 0) {
        c.ve = QStringLiteral("0");
        out = {true, pictureName(u'r', c.dr)};
        c.note = cellNoteStr(c, c.noteNo) + c.ve + c.dr;
        c.top = menuRestRow(c.top);
    } else if (v > 0) {
        const QString digit = itemText.left(1);
        if (c.isRest())
            out = restToNote(c, digit, keyN);   // a rest given a velocity becomes a note, in place
        else
            c.ve = digit;
    }

    // Accidental.
    const int a = accidentalItems().indexOf(itemText);
    if (a >= 0) {
        c.sib = a;
        c.sf = a == 0 ? 0 : sfFromSib(a, c.ks, c.sf);
    }

    // Duration and the note/rest toggle, by what the cell is now.
    const int d = durationItems().indexOf(itemText);
    if (c.isRest()) {
        if (d >= 0) {
            c.dr = itemText.left(1);
            out = {true, pictureName(u'r', c.dr)};
        } else if (itemText == toggleItem()) {
            out = restToNote(c, QStringLiteral("9"), keyN);
        }
    } else {
        if (d >= 0) {
            c.dr = itemText.left(1);
            out = {true, pictureName(c.position ? u'u' : u'n', c.dr)};
        } else if (itemText == toggleItem()) {
            c.ve = QStringLiteral("0");
            c.sib = 0;
            c.sf = 0;
            out = {true, pictureName(u'r', c.dr)};
            c.note = cellNoteStr(c, c.noteNo) + c.ve + c.dr;
            c.top = restRow(c.top);
        }
    }

    updateNote(c);   // what the redraw works out
    return out;
}

} // namespace score::cellmenu
