// The composition buttons: from the digits of pi, from the current scale and from random
// chord phrases. Each draws its whole result first, then lays it into the score; while one
// lays out (the score rebuild lets the event loop run), the others are refused, so two
// compositions never mix their cells.

#include "app/mw.h"
#include "harmony/composition.h"

namespace {

// Marks a composition under way for as long as it lives.
class ComposingScope {
public:
    explicit ComposingScope(bool &flag) : flag_(flag) { flag_ = true; }
    ~ComposingScope() { flag_ = false; }
    ComposingScope(const ComposingScope &) = delete;
    ComposingScope &operator=(const ComposingScope &) = delete;

private:
    bool &flag_;
};

} // namespace

QString MW::ScoreChange(const QString &q, const QString &r)
{
    return harmony::scoreChange(q, r);
}

void MW::pBB0_Action(BevelButton *c)
{
    Q_UNUSED(c);
    if (busy() || !Rn)
        return;
    ComposingScope scope(composing_);
    if (PagePanel *p = NPP())
        p->setValue(0);
    ClearNotes2();
    const Label *digits = Data0();
    const harmony::PiComposition pi = harmony::composePi(digits ? digits->Text() : QString(), *Rn);
    if (TextArea *t = EF(1))
        t->setText(pi.range);
    if (TextArea *t = EF(0))
        t->setText(QStringLiteral("πの音楽001"));
    ChangeTarvo(pi.tokens);
    noteChangedCheck();
}

void MW::pBB2_Action(BevelButton *c)
{
    Q_UNUSED(c);
    if (busy() || !Rn)
        return;
    ComposingScope scope(composing_);
    if (PagePanel *p = NPP())
        p->setValue(0);
    ClearNotes2();
    const harmony::ScaleComposition music = harmony::composeFromScale(scaleSt, *Rn);
    ChangeTarvo(music.tokens);
    const MenuItem *item = Scales(mIndex[0]);
    if (TextArea *t = EF(0))
        t->setText((item ? item->Text : QString()) + QStringLiteral("スケールの曲"));
    noteChangedCheck();
}

void MW::pBB3_Action(BevelButton *c)
{
    Q_UNUSED(c);
    if (busy() || !Rn)
        return;
    ComposingScope scope(composing_);
    if (PagePanel *p = NPP())
        p->setValue(1);
    if (TextArea *t = EF(0))
        t->setEnabledFlag(true);
    if (TextArea *t = EF(1))
        t->setEnabledFlag(true);
    if (TextField *t = EFC())
        t->setEnabledFlag(true);
    if (Slider *s = SL(1))
        s->setValue(11);
    MakeCordMusic();
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    ClearNotes();
    ChangeCordToNote(EFC() ? EFC()->Text() : QString());
    noteChangedCheck();
}

void MW::MakeCordMusic()
{
    if (!Rn)
        return;
    QStringList pools;
    for (int g = 0; g < 8; ++g) {
        const Label *pool = CordData(g);
        pools.append(pool ? pool->Text() : QString());
    }
    const harmony::ChordComposition music = harmony::composeChords(pools, *Rn);
    if (TextArea *t = EF(0))
        t->setText(music.title);
    if (TextField *t = EFC())
        t->setText(music.text);
}
