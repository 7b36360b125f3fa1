// The two instrument-menu pairs: the score player's (BBI0 groups, BBI1 instruments, NP(1),
// inst) and the performance player's (BBI2, BBI3, NP(0), inst2). Each pair keeps its own
// number list (instgroup, instgroup2), so a pick always plays the instrument its menu shows.

#include "app/mw.h"
#include "playback/instrument_table.h"

using playback::InstrumentGroup;
using playback::InstrumentTable;
using playback::NameForm;

namespace {
struct Pair {
    BevelButton *groups;
    BevelButton *instruments;
    int &number;
    QString &list;
    NotePlayer *player;
};

void fillGroupMenu(BevelButton *b)
{
    if (!b)
        return;
    b->DeleteAllRows();
    for (const InstrumentGroup &g : InstrumentTable::instance().rows()) {
        if (g.isGroup())
            b->AddRow(g.text);
        else
            b->AddSeparator();
    }
    b->setMenuValue(0);
    b->setCaption(b->List(0));
}

void fillInstrumentMenu(BevelButton *b, const InstrumentGroup &g, NameForm form)
{
    for (const QString &name : g.names(form))
        b->AddRow(name);
}

// The opening of an instrument menu: the piano names, as the window first shows them.
void openInstrumentMenu(BevelButton *b)
{
    if (!b)
        return;
    b->DeleteAllRows();
    if (const InstrumentGroup *piano = InstrumentTable::instance().group(0))
        fillInstrumentMenu(b, *piano, NameForm::Opening);
    b->setMenuValue(0);
    b->setCaption(b->List(0));
}

// The user chose a group: the instrument menu is refilled and the player takes the group's
// first instrument.
void chooseGroup(Pair p, NameForm form)
{
    if (!p.groups || !p.instruments)
        return;
    p.groups->setCaption(p.groups->List(p.groups->MenuValue()));
    p.instruments->DeleteAllRows();
    if (const InstrumentGroup *g = InstrumentTable::instance().group(p.groups->MenuValue())) {
        p.number = g->firstNumber();
        p.list = g->numberList();
        fillInstrumentMenu(p.instruments, *g, form);
    }
    p.instruments->setCaption(p.instruments->List(0));
    p.instruments->setMenuValue(0);
    if (p.player)
        p.player->setInstrument(p.number);
}

// The user chose an instrument: its number comes from the pair's own list.
void chooseInstrument(Pair p)
{
    if (!p.instruments)
        return;
    const int row = p.instruments->MenuValue();
    p.instruments->setCaption(p.instruments->List(row));
    p.number = playback::NumberListField(p.list, row + 1);
    if (p.player)
        p.player->setInstrument(p.number);
}

// Restoring a group row from a score file or the preferences. A row that names no group
// takes the first group.
void restoreGroup(Pair p, int row)
{
    if (!p.groups || !p.instruments)
        return;
    const InstrumentTable &table = InstrumentTable::instance();
    if (!table.group(row))
        row = 0;
    p.groups->setCaption(p.groups->List(row));
    p.groups->setMenuValue(row);
    p.instruments->DeleteAllRows();
    if (const InstrumentGroup *g = table.group(row)) {
        p.number = g->firstNumber();
        p.list = g->numberList();
        fillInstrumentMenu(p.instruments, *g, NameForm::Plain);
    }
}

// Restoring an instrument row; a row the group does not have takes its first instrument.
void restoreInstrument(Pair p, int row)
{
    if (!p.instruments)
        return;
    if (row < 0 || row >= p.instruments->ListCount())
        row = 0;
    p.instruments->setCaption(p.instruments->List(row));
    p.instruments->setMenuValue(row);
    p.number = playback::NumberListField(p.list, row + 1);
    if (p.player)
        p.player->setInstrument(p.number);
}
}

void MW::BBI0_Open(BevelButton *c)
{
    fillGroupMenu(c);
    inst = 1;
    if (const InstrumentGroup *piano = InstrumentTable::instance().group(0))
        instgroup = piano->numberList();
}

void MW::BBI2_Open(BevelButton *c)
{
    fillGroupMenu(c);
    inst2 = 1;
    if (const InstrumentGroup *piano = InstrumentTable::instance().group(0))
        instgroup2 = piano->numberList();
}

void MW::BBI1_Open(BevelButton *c) { openInstrumentMenu(c); }
void MW::BBI3_Open(BevelButton *c) { openInstrumentMenu(c); }

void MW::NP_Open(NotePlayer *c)
{
    if (NotePlayer *p = NP(c->Index))
        p->setInstrument(1);
}

void MW::BBI0_Action(BevelButton *c)
{
    Q_UNUSED(c);
    chooseGroup({BBI0(), BBI1(), inst, instgroup, NP(1)}, NameForm::ScoreChoice);
}

void MW::BBI2_Action(BevelButton *c)
{
    Q_UNUSED(c);
    chooseGroup({BBI2(), BBI3(), inst2, instgroup2, NP(0)}, NameForm::Plain);
}

void MW::BBI1_Action(BevelButton *c)
{
    Q_UNUSED(c);
    chooseInstrument({BBI0(), BBI1(), inst, instgroup, NP(1)});
}

void MW::BBI3_Action(BevelButton *c)
{
    Q_UNUSED(c);
    chooseInstrument({BBI2(), BBI3(), inst2, instgroup2, NP(0)});
}

void MW::BBI0Action(int g) { restoreGroup({BBI0(), BBI1(), inst, instgroup, NP(1)}, g); }
void MW::BBI1Action(int i) { restoreInstrument({BBI0(), BBI1(), inst, instgroup, NP(1)}, i); }
void MW::BBI2Action(int g) { restoreGroup({BBI2(), BBI3(), inst2, instgroup2, NP(0)}, g); }
void MW::BBI3Action(int i) { restoreInstrument({BBI2(), BBI3(), inst2, instgroup2, NP(0)}, i); }
