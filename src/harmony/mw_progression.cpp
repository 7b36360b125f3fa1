// The chord-progression text: the chord field's key filter, laying a progression out bar by
// bar, the button that turns the field into a score, and the progression templates.

#include "app/mw.h"
#include "harmony/flag_mark.h"
#include "harmony/progression.h"
#include "harmony/templates.h"
#include "score/event_loop.h"

void MW::ChangeCordToNote(const QString &text)
{
    // A second layout never runs inside the first one: the two would mix their bars.
    if (layoutRunning_)
        return;
    harmony::FlagMark mark(layoutRunning_);
    const int generation = scoreGeneration_;
    for (const harmony::ChordSymbol &chord : harmony::readProgression(text)) {
        if (!barInReach(preCord[0]))
            break;   // past the score's last bar: the rest of the text is not laid
        CordChange(chord.type, chord.root);
        layChord(cordPat);
        score::yieldToEventLoop();
        if (generation != scoreGeneration_)
            break;   // the score was cleared or rebuilt meanwhile: that one stands
    }
}

void MW::MCBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
    if (busy())
        return;
    ClearNotes();
    ChangeCordToNote(EFC() ? EFC()->Text() : QString());
    noteChangedCheck();
}

bool MW::EFC_KeyDown(TextField *c, const QString &key)
{
    Q_UNUSED(c);
    return !harmony::progressionKeyPasses(key);
}

void MW::EFC_TextChange(TextField *c)
{
    Q_UNUSED(c);
    NoteChanged = true;
    markEdited();
}

void MW::EFC_GotFocus(TextField *c)
{
    Q_UNUSED(c);   // nothing to do when the chord field takes the focus
}

void MW::EFC_Open(TextField *c)
{
    Q_UNUSED(c);   // the chord field starts as designed
}

bool MW::_cordpatt_Action(int index)
{
    if (busy())
        return false;
    // Asked before the score, its texts, the check mark or the pattern changes.
    if (!mayReplaceScore(QStringLiteral("テンプレートを読み込む前に、変更した楽譜を保存しますか？")))
        return false;
    ClearNotes2();
    const int draw = Rn ? int(Rn->bounded(harmony::kTemplateDraws)) : 0;
    moveMenuMark(&MW::cordpatt, 4, index);
    showChordPage();
    const harmony::ProgressionTemplate *t = harmony::templateFor(index, draw);
    if (!t)
        return false;
    pChange(t->pattern);
    if (TextArea *title = EF(0))
        title->setText((cordpatt(index) ? cordpatt(index)->Text : QString()) + QStringLiteral("(")
                       + t->title + QStringLiteral(")"));
    if (TextField *field = EFC()) {
        field->setText(t->text);
        field->setSelection(0, 0);   // shown from its first chord
    }
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    ClearNotes();
    ChangeCordToNote(t->text);
    return false;
}
