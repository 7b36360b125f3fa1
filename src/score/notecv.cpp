// The note cell: painting, deleting, dragging and dropping, and its own menu.

#include "score/notecv.h"

#include "app/mw.h"
#include "platform/toolkit/fonts.h"
#include "score/cell_menu.h"
#include "score/drop.h"
#include "score/event_loop.h"
#include "score/ledger.h"
#include "score/score_pictures.h"
#include "score/staff.h"
#include "score/tokens.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStaticText>

namespace {

constexpr int kDoublePressTicks = 30;   // a second press sooner than this deletes the cell

int ticksNow(const MW *mw)
{
    return mw && mw->platform().clock ? mw->platform().clock->Ticks() : 0;
}

// The colour of the velocity digit: red 0, green 0, blue 256, which the colour function
// takes as full blue.
const QColor kDigitColor(0, 0, 255);
// Ledger lines: the staff's ink, a little wider than the head (x 4 to 11) on both sides.
const QColor kLedgerColor(0x26, 0x26, 0x2C);
constexpr int kLedgerLeft = 2;
constexpr int kLedgerWidth = 11;

// The velocity digit, laid out once per text: a cell repaints each time the playing mark
// comes and goes, and shaping its text anew each time was most of the cost.
void drawDigit(QPainter &g, const QString &text)
{
    static const QFont font = designFont(QString(), 11, false);
    static const int ascent = QFontMetrics(font).ascent();
    static QHash<QString, QStaticText> laidOut;
    auto it = laidOut.find(text);
    if (it == laidOut.end()) {
        if (laidOut.size() >= 64)
            laidOut.clear();   // digits come from files: the cache stays small whatever they hold
        QStaticText t(text);
        t.setTextFormat(Qt::PlainText);
        t.prepare(QTransform(), font);
        it = laidOut.insert(text, t);
    }
    g.setFont(font);
    g.drawStaticText(QPoint(7, 27 - ascent), *it);
}

} // namespace

NoteCV::NoteCV(QWidget *parent, bool visible) : Canvas(parent, visible)
{
}

void NoteCV::Close()
{
    if (closed_)
        return;
    // A cell that goes from under the pointer ends its hover: its note stops, its key goes dark.
    if (isHovered())
        setHovered(false);
    closed_ = true;
    if (Window)
        Window->registry().remove(this);
    setVisibleFlag(false);
    deleteLater();
}

// ---- fields as values

score::CellState NoteCV::state() const
{
    score::CellState s;
    s.left = Left();
    s.top = Top();
    s.dr = dr;
    s.ve = ve;
    s.sib = sib;
    s.note = note;
    s.noteNo = noteNo;
    s.sf = sf;
    s.position = position;
    s.nline = nline;
    s.ks = ks;
    return s;
}

void NoteCV::setState(const score::CellState &s)
{
    if (s.left != Left())
        setLeft(s.left);
    if (s.top != Top())
        setTop(s.top);
    dr = s.dr;
    ve = s.ve;
    sib = s.sib;
    note = s.note;
    noteNo = s.noteNo;
    sf = s.sf;
    position = s.position;
    nline = s.nline;
    ks = s.ks;
}

void NoteCV::updateNote()
{
    score::CellState s = state();
    score::updateNote(s);
    sib = s.sib;
    sf = s.sf;
    noteNo = s.noteNo;
    note = s.note;
}

// ---- conversions

int NoteCV::NoteVel(const QString &digit) const
{
    return score::noteVel(digit);
}

QString NoteCV::NoteStr(int key) const
{
    return score::noteStr(key, sf == -1);
}

int NoteCV::NoteNot(const QString &name) const
{
    return score::noteNot(name);
}

Picture NoteCV::nNotePicture(const QString &digit)
{
    const QString name = score::pictureName(u'n', digit);
    if (name.isEmpty()) {
        position = false;
        return Picture();
    }
    return score::scorePicture(name);
}

Picture NoteCV::uNotePicture(const QString &digit)
{
    const QString name = score::pictureName(u'u', digit);
    if (name.isEmpty()) {
        position = true;
        return Picture();
    }
    return score::scorePicture(name);
}

// ---- events

void NoteCV::Open()
{
    setLeft(score::kScoreLeft);
    setTop(117);
    noteNo = 60;
    ve = QStringLiteral("9");
    dr = QStringLiteral("4");
    note = QStringLiteral("C494");
    Canvas::Open();
}

void NoteCV::paintLedgerLines(QPainter &g, QPoint at, int top, int firstRow, int endRow)
{
    for (int row : score::ledgerLineRows(top, firstRow, endRow))
        g.fillRect(at.x() + kLedgerLeft, at.y() + row, kLedgerWidth, 1, kLedgerColor);
}

void NoteCV::Paint(QPainter &g, const QVector<QRect> &areas)
{
    Q_UNUSED(areas);
    // The pitch fields first: a key kept in range may take its sign away, and the sign drawn
    // must be the one that sounds.
    updateNote();
    // A note off the staves stands on ledger lines, not only on the sheet's faint guides.
    if (ve != QLatin1String("0"))
        paintLedgerLines(g, QPoint(0, 0), Top(), 0, height());
    g.setPen(kDigitColor);
    static const char *const signs[] = {nullptr, "Sh", "Fl", "Nt"};
    if (sib >= 1 && sib <= 3) {
        const Picture sign = score::scorePicture(QString::fromLatin1(signs[sib]));
        if (!sign.isNull())
            g.drawImage(QPoint(0, 6), sign);
    }
    if (ve != QLatin1String("0")) {
        drawDigit(g, ve);
    }
}

bool NoteCV::KeyDown(const QString &key)
{
    if (!key.isEmpty() && key.at(0).unicode() == 8) {
        if (Window)
            Window->markEdited();
        Close();
        return true;
    }
    setCursor(Qt::OpenHandCursor);
    return false;
}

bool NoteCV::MouseDown(int x, int y)
{
    MW *mw = Window;
    // Timed from the press as it was made (see PressTime), however late the cell handles it.
    const PressTime press = PressTime::of(ticksNow(mw), PressStamp());
    if (pressedOnce_ && isDoublePress(doubleCTPress_, press, kDoublePressTicks)) {
        if (mw) {
            mw->preNote[0] = Left();
            mw->markEdited();
        }
        Close();
        return false;
    }
    if (IsContextualClick() || dropping_)
        return false;
    if (mw) {
        mw->selectNNum = Index;
        mw->preNote[0] = Left();
        mw->preNote[1] = Top();
    }
    doubleCTPress_ = press;
    doubleCT = press.ticks();
    pressedOnce_ = true;
    mX = x;
    mY = y;
    return true;
}

void NoteCV::MouseDrag(int x, int y)
{
    setLeft(Left() + x - mX);
    setTop(Top() + y - mY);
    MW *mw = Window;
    if (!mw)
        return;
    // How long the cell has been held: the tick counter now against the one at the press
    // (drags repeated while the pointer stands still carry no time of their own).
    if (ticksNow(mw) - doubleCTPress_.handledTicks > kDoublePressTicks && mw->preNote[0] == Left()
        && mw->preNote[1] == Top()) {
        if (NotePlayer *np = mw->NP(0))
            np->PlayNote(noteNo, 0);
    }
}

void NoteCV::MouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (dropping_ || closed_)
        return;
    MW *mw = Window;
    // The press put the insertion point on the cell's place: a cell released elsewhere moved.
    const bool moved = mw && (mw->preNote[0] != Left() || mw->preNote[1] != Top());
    if (mw)
        mw->KeyPush(noteNo, 0);

    // Snap, limits and bar lines; a rest only goes to its rest row.
    score::CellState s = state();
    const bool isNote = score::dropPlace(s);
    setLeft(s.left);
    setTop(s.top);
    if (moved)
        mw->markEdited();
    if (!isNote || !mw)
        return;

    // Off every cell standing on the same place. The event loop turns between the steps, so
    // cells are found again by index each time, and this cell may be closed meanwhile.
    QPointer<NoteCV> self(this);
    dropping_ = true;
    score::OverlapScan scan(s.left, s.top, Index);
    while (!scan.done()) {
        scan.setOwnIndex(Index);   // earlier cells closed meanwhile move this one down
        const NoteCV *other = mw->ICV(scan.index());
        scan.visit(other != nullptr, other ? other->Left() : 0, other ? other->Top() : 0);
        if (scan.top() != Top())
            setTop(scan.top());
        score::yieldToEventLoop();
        if (!self)
            return;
        if (closed_) {
            dropping_ = false;
            return;
        }
    }
    dropping_ = false;

    // Picture, pitch from the row, key signature and sign, token.
    s = state();
    const int soundingBefore = noteNo;
    score::dropPitch(s, mw->keyN);
    setState(s);
    setBackdrop(position ? uNotePicture(dr) : nNotePicture(dr));
    if (NotePlayer *np = mw->NP(0))
        np->PlayNote(soundingBefore, 0);
    mw->preNote[0] = Left() + 32;
    mw->preNote[1] = Top();
}

bool NoteCV::ConstructContextualMenu(MenuItem *base, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    using namespace score::cellmenu;
    if (Window)
        Window->selectNNum = Index;

    auto submenu = [](const QString &title, const QStringList &items, int checked) {
        auto *menu = new MenuItem(title);
        for (int i = 0; i < items.size(); ++i) {
            auto *item = new MenuItem(items[i]);
            item->Checked = i == checked;
            menu->Append(item);
        }
        return menu;
    };
    base->Append(submenu(velocityTitle(), velocityItems(), checkedByDigit(velocityItems(), ve)));
    base->Append(new MenuItem(separator()));
    const QStringList durations = durationSubmenu();
    base->Append(submenu(durationTitle(), durations, checkedByDigit(durations, dr)));
    base->Append(new MenuItem(separator()));
    base->Append(submenu(accidentalTitle(), accidentalItems(), checkedBySign(accidentalItems(), sib)));
    base->Append(new MenuItem(separator()));
    return true;
}

bool NoteCV::ContextualMenuAction(MenuItem *hitItem)
{
    if (!hitItem)
        return false;
    score::CellState s = state();
    const score::cellmenu::Outcome out =
        score::cellmenu::apply(s, hitItem->Text, Window ? Window->keyN : 0);
    setState(s);
    if (Window)
        Window->markEdited();
    if (out.pictureChanged)
        setBackdrop(score::scorePicture(out.picture));
    Refresh(true);
    return false;
}
