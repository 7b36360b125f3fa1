// The window's score operations: note names and digits, pictures, rebuilding the score from
// a TokenString, clearing it, the changed flag, and making a note cell.

#include "app/mw.h"
#include "layout/creation.h"
#include "score/event_loop.h"
#include "score/notecv.h"
#include "score/rebuild.h"
#include "score/score_pictures.h"
#include "score/staff.h"
#include "score/tokens.h"

#include <QDebug>

// ---- note names, digits and rows

int MW::NotePit(const QString &name) { return score::notePit(name); }
int MW::NoteSf(const QString &name) { return score::noteSf(name); }
int MW::NoteSib(const QString &name) { return score::noteSib(name); }
int MW::NoteVel(const QString &digit) { return score::noteVel(digit); }
int MW::NoteDur(const QString &digit) { return score::noteDur(digit, d); }
QString MW::NoteStr(int key) { return score::windowNoteStr(key, preKNBB); }
int MW::NoteLine(int key) { return score::noteLine(key); }
int MW::NotePosition(int key) { return score::notePosition(key); }

// ---- pictures by duration digit

Picture MW::nNotePicture(const QString &digit) { return score::scorePicture(score::pictureName(u'n', digit)); }
Picture MW::uNotePicture(const QString &digit) { return score::scorePicture(score::pictureName(u'u', digit)); }
Picture MW::rNotePicture(const QString &digit) { return score::scorePicture(score::pictureName(u'r', digit)); }

// ---- making a note cell

NoteCV *MW::NewICV()
{
    QWidget *parent = MCV() ? static_cast<QWidget *>(MCV()) : body();
    // Made hidden: a cell never shows on the staff before it has its values.
    auto *cell = new NoteCV(parent, false);
    cell->Window = this;
    const QStringList problems = layout::applyPrototype(this, cell, QStringLiteral("ICV"));
    if (!problems.isEmpty()) {
        // Without the template cell's record: its values by hand.
        qWarning() << "note cell prototype:" << problems;
        cell->setBounds(score::kScoreLeft, 60, score::kCellWidth, score::kCellHeight);
        cell->setVisibleFlag(false);
        cell->setDesignValue(QStringLiteral("Transparent"), true);
        cell->setDesignValue(QStringLiteral("AcceptFocus"), true);
        cell->onMouseExit = [this, cell] { ICV_MouseExit(cell); };
        cell->onMouseEnter = [this, cell] { ICV_MouseEnter(cell); };
    }
    cell->Index = 0;
    registry().append(QStringLiteral("ICV"), cell);
    cell->Open();
    return cell;
}

// ---- the whole score as a TokenString

QString MW::MakeTarvo()
{
    QVector<QPair<int, QString>> cells;
    for (int i = 1;; ++i) {
        const NoteCV *c = ICV(i);
        if (!c)
            break;
        cells.append({c->Left(), c->note});
        score::yieldToEventLoop();
    }
    return score::joinByPlace(cells);
}

void MW::ChangeTarvo(const QString &text)
{
    const QStringList fields = score::tokenFields(text);
    const int beforeClear = scoreGeneration_;
    ClearNotes();
    if (scoreGeneration_ != beforeClear + 1)
        return;   // a clear or rebuild started while this one cleared: that one stands
    ChangeKeyC();
    const int generation = ++scoreGeneration_;
    const score::CellBatch batch(MCV());
    int lastLeft = -1;
    for (int i = 1; i <= fields.size(); ++i) {
        const QString &token = fields[i - 1];
        if (token.isEmpty())
            continue;   // an empty field keeps its place but makes no cell
        const score::TokenCell t = score::cellFromToken(token, i);
        NoteCV *cell = NewICV();
        cell->setState(t.cell);
        cell->setBackdrop(score::scorePicture(t.picture));
        cell->setVisibleFlag(true);
        lastLeft = t.cell.left;
        cell = nullptr;   // not kept across the turn of the event loop
        score::yieldToEventLoop();
        if (generation != scoreGeneration_)
            return;   // the score was cleared or rebuilt meanwhile: that one stands
    }
    if (lastLeft >= 0)
        preNote[0] = lastLeft + 32;
    markEdited();   // a new score written over the old one
}

// ---- clearing and checking

bool MW::closeAllCells()
{
    const int generation = ++scoreGeneration_;
    const score::PaintPause pause(MCV());
    // From the last cell down: removing the last one moves no other cell's index.
    const QString name = QStringLiteral("ICV");
    score::LoopTurns turns;
    for (int i = registry().lastIndex(name); i >= 1; i = registry().lastIndex(name)) {
        NoteCV *c = ICV(i);
        if (!c)
            break;
        c->Close();
        if (ICV(i) == c)
            break;   // not removed: never loop on it
        if (turns.turn() && generation != scoreGeneration_)
            return false;   // a clear or rebuild started meanwhile owns the score now
    }
    return true;
}

void MW::ClearNotes()
{
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    if (!closeAllCells())
        return;   // the later clear or rebuild has set the insertion point and the bar
    preNote[0] = 136;
    preCord[0] = 0;
}

void MW::ClearNotes2()
{
    if (ScrollBar *sb = MSB())
        sb->setValue(0);
    if (!closeAllCells())
        return;   // a later clear or rebuild owns the score
    if (TextArea *t = EF(0))
        t->setText(QString());
    if (TextArea *t = EF(1))
        t->setText(QString());
    if (TextField *t = EFC())
        t->setText(QString());
    preNote[0] = 136;
    preCord[0] = 0;
    keyN = 0;
    if (Canvas *c = KCV())
        c->setBackdrop(score::scorePicture(QStringLiteral("S0")));
    timeN = 0;
    if (Canvas *c = TCV())
        c->setBackdrop(score::scorePicture(QStringLiteral("T4")));
    if (Canvas *c = MCV())
        c->setBackdrop(score::scorePicture(QStringLiteral("Sheet1")));
}

void MW::ChangeKeyC()
{
    keyN = 0;
    if (Canvas *c = KCV())
        c->setBackdrop(score::scorePicture(QStringLiteral("S0")));
}

void MW::noteChangedCheck()
{
    NoteChanged = ICV(20) != nullptr;
}

namespace {

// The question before every note of the score is deleted.
bool askDeleteAll(const Platform &platform)
{
    if (!platform.dialogs)
        return false;
    MessageSpec prompt;
    prompt.message = QString::fromUtf8("楽譜の音符を全部削除しますか？");
    prompt.explanation = QString::fromUtf8("一度削除したら、元にはもどせません。 ");
    prompt.actionCaption = QString::fromUtf8("削除");
    prompt.cancelVisible = true;
    return platform.dialogs->message(prompt) == Dialogs::Action;
}

} // namespace

void MW::NoteDeleteDialog()
{
    // Asked when the score holds 20 or more cells, and whenever it has unsaved edits.
    if (!NoteChanged && !unsavedEdits)
        return;
    if (askDeleteAll(platform())) {
        ClearNotes();
        markEdited();
    }
}

void MW::NoteDeleteDialog2()
{
    if (askDeleteAll(platform())) {
        ClearNotes2();
        markEdited();
    }
}
