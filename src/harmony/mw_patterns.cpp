// Laying the current chord into the score with an accompaniment pattern, and choosing the
// pattern: the picture's contextual menu, the menu bar's pattern menu and pChange.

#include "app/mw.h"
#include "harmony/patterns.h"
#include "layout/pictures.h"

#include <algorithm>

namespace {

constexpr int kStaffEnd = 984;     // x of the first bar past the visible staff

QString patternPictureName(int p)
{
    if (p < 0 || p >= harmony::kPatternCount)
        p = 0;
    return QStringLiteral("PT%1").arg(p, 2, 10, QLatin1Char('0'));
}

// The pattern number an item text starts with ("08：愛の讃歌" -> 8); -1 when it starts with no
// two digits.
int patternNumberOf(const QString &text)
{
    if (text.size() < 2 || !text.at(0).isDigit() || !text.at(1).isDigit())
        return -1;
    return text.left(2).toInt();
}

} // namespace

// ---- laying a bar

int MW::lastScoreBar() const
{
    const ScrollBar *sb = MSB();
    return harmony::lastScoreBar(sb ? sb->Maximum() : 0);
}

bool MW::barInReach(int viewBar) const
{
    const ScrollBar *sb = MSB();
    const int bar = viewBar + (sb ? sb->Value() / 144 : 0);
    return bar >= 0 && bar <= lastScoreBar();
}

bool MW::layChord(int p)
{
    if (!barInReach(preCord[0]))
        return false;   // past the score's last bar: nothing is written
    BarClear();
    const int bar = preCord[0];
    if (const harmony::AccompanimentPattern *pat = harmony::pattern(p)) {
        for (const harmony::PatternNote &n : pat->notes) {
            // The keys are read as each note is made.
            harmony::ChordKeys keys;
            std::copy(kN.cbegin(), kN.cend(), keys.begin());
            const harmony::NoteEntry e = harmony::noteEntry(n, bar, keys);
            InScore1(e.x, e.key, e.ve, e.dr);
        }
    }
    preCord[0] = preCord[0] + 1;
    return true;
}

void MW::InCord(int p)
{
    if (!layChord(p))
        return;
    const int next = preCord[0];
    if (harmony::barLeft(next) + 16 < kStaffEnd)
        return;
    // The next bar lies past the visible staff: the view moves on so that the bar just
    // written becomes its first bar, as far as the scroll range allows. The current bar stays
    // the one right after it, so no bar already written is laid over.
    ScrollBar *sb = MSB();
    if (!sb)
        return;
    const int written = next - 1;
    const int before = sb->Value();
    sb->setValue(before + 144 * written);
    const int moved = (sb->Value() - before) / 144;
    preCord[0] = next - moved;
    preCord[1] = preCord[0];
}

void MW::InCord1(int p)
{
    layChord(p);
}

void MW::CIBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
    if (busy())
        return;
    InCord(cordPat);
    noteChangedCheck();
}

// ---- choosing the pattern

void MW::pChange(int p)
{
    cordPat = p;
    if (Canvas *picture = PatCV())
        picture->setBackdrop(PictureItem::byName(patternPictureName(p)));
}

void MW::moveMenuMark(MenuItem *(MW::*family)(int) const, int slot, int index)
{
    if (MenuItem *old = (this->*family)(mIndex[slot]))
        old->Checked = false;
    if (MenuItem *chosen = (this->*family)(index))
        chosen->Checked = true;
    mIndex[slot] = index;
    syncMenuBar();
}

bool MW::PatCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;   // a plain click on the picture does nothing
}

bool MW::PatCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    // The title is a heading, not a choice.
    auto *title = new MenuItem(QString::fromUtf8("伴奏パターン"));
    title->Enabled = false;
    base->Append(title);
    int group = 0;
    for (int p = 0; p < harmony::kPatternCount; ++p) {
        const harmony::AccompanimentPattern *pat = harmony::pattern(p);
        if (!pat)
            continue;
        if (pat->menuGroup != group) {
            base->Append(new MenuItem(QStringLiteral("-")));
            group = pat->menuGroup;
        }
        auto *item = new MenuItem(pat->name);
        item->Checked = p == cordPat;
        base->Append(item);
    }
    return true;
}

bool MW::PatCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    if (!hitItem)
        return true;
    const QString text = hitItem->Text;
    const int n = patternNumberOf(text);
    if (n < 0)
        return true;   // not a pattern item
    moveMenuMark(&MW::patt, 3, n);
    cordPat = n;
    // The picture follows the whole text: the item of that name, else the first picture.
    int shown = 0;
    for (int p = 0; p < harmony::kPatternCount; ++p) {
        const harmony::AccompanimentPattern *pat = harmony::pattern(p);
        if (pat && pat->name == text) {
            shown = p;
            break;
        }
    }
    if (Canvas *picture = PatCV())
        picture->setBackdrop(PictureItem::byName(patternPictureName(shown)));
    if (Label *caption = ST(27))
        caption->setText(QString::fromUtf8("コードパターン") + text.left(2));
    return true;
}

void MW::showChordPage()
{
    if (PagePanel *panel = NPP())
        panel->setValue(1);
    if (BevelButton *notes = ChangeBB(0))
        notes->setValue(false);
    if (BevelButton *chords = ChangeBB(1))
        chords->setValue(true);
    if (TextArea *t = EF(0))
        t->setEnabledFlag(true);
    if (TextArea *t = EF(1))
        t->setEnabledFlag(true);
    if (TextField *t = EFC())
        t->setEnabledFlag(true);
}

bool MW::_patt_Action(int index)
{
    if (busy())
        return false;
    pChange(index);
    moveMenuMark(&MW::patt, 3, index);
    showChordPage();
    return false;
}
