// The composition buttons: from the digits of pi, from the current scale and from random
// chord phrases. Each draws its whole result first, then lays it into the score. While one
// lays out (the score's loops let the event loop run) the window counts as busy, so another
// composition, a scale or a template cannot start and mix its cells with it.

#include "app/mw.h"
#include "harmony/composition.h"
#include "harmony/flag_mark.h"

namespace {

// Asked before a composition replaces a score with unsaved edits.
const QString kComposeQuestion = QStringLiteral("作曲する前に、変更した楽譜を保存しますか？");

} // namespace

QString MW::ScoreChange(const QString &q, const QString &r)
{
    return harmony::scoreChange(q, r);
}

void MW::showNotePage()
{
    if (BevelButton *notes = ChangeBB(0))
        ChangeBB_Action(notes);
    else if (PagePanel *p = NPP())
        p->setValue(0);
}

bool MW::composeMelody(const std::function<QString(harmony::RandomSource &)> &compose,
                       const std::function<void()> &titles)
{
    if (busy() || !Rn)
        return false;
    // Asked before anything of the score, its texts or its signatures changes.
    if (!mayReplaceScore(kComposeQuestion))
        return false;
    harmony::FlagMark mark(composing_);
    showNotePage();
    ClearNotes2();
    const QString tokens = compose(*Rn);
    titles();
    ChangeTarvo(tokens);
    noteChangedCheck();
    return true;
}

void MW::pBB0_Action(BevelButton *c)
{
    Q_UNUSED(c);
    harmony::PiComposition pi;
    composeMelody(
        [&](harmony::RandomSource &rn) {
            const Label *digits = Data0();
            pi = harmony::composePi(digits ? digits->Text() : QString(), rn);
            return pi.tokens;
        },
        [&] {
            if (TextArea *t = EF(1))
                t->setText(pi.range);
            if (TextArea *t = EF(0))
                t->setText(QStringLiteral("πの音楽001"));
        });
}

void MW::pBB2_Action(BevelButton *c)
{
    Q_UNUSED(c);
    composeMelody([this](harmony::RandomSource &rn) { return harmony::composeFromScale(scaleSt, rn).tokens; },
                  [this] {
                      const MenuItem *item = Scales(mIndex[0]);
                      if (TextArea *t = EF(0))
                          t->setText((item ? item->Text : QString()) + QStringLiteral("スケールの曲"));
                  });
}

void MW::pBB3_Action(BevelButton *c)
{
    Q_UNUSED(c);
    if (busy() || !Rn)
        return;
    if (!mayReplaceScore(kComposeQuestion))
        return;
    harmony::FlagMark mark(composing_);
    showChordPage();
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
