// Handlers and methods whose parts of the program are not written yet: each does nothing.
// A part that implements one moves its body into its own folder and deletes it here.

#include "app/mw.h"

#include <QPainter>

void MW::RBL_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBL_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBL_Action(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBT_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBT_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::PlayCV_MouseExit(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::PlayCV_MouseEnter(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::PlayCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::PlayCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::SL_Open(Slider *c)
{
    Q_UNUSED(c);
}

void MW::SL_ValueChanged(Slider *c)
{
    Q_UNUSED(c);
}

bool MW::SL_MouseDown(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::SL_MouseMove(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::SL_MouseUp(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::BBI0_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI0_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI1_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI1_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI3_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI3_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::Ti2_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::NP_Open(NotePlayer *c)
{
    Q_UNUSED(c);
}

void MW::pBB0_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::pBB1_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::pBB2_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::LB0_DoubleClick(Listbox *c)
{
    Q_UNUSED(c);
}

bool MW::LB0_DragRow(Listbox *c, DragItem *drag, int row)
{
    Q_UNUSED(c);
    Q_UNUSED(drag);
    Q_UNUSED(row);
    return false;
}

bool MW::LB0_CellBackgroundPaint(Listbox *c, QPainter &g, int row, int column)
{
    Q_UNUSED(c);
    Q_UNUSED(g);
    Q_UNUSED(row);
    Q_UNUSED(column);
    return false;
}

bool MW::LB0_MouseDown(Listbox *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::LB0_MouseDrag(Listbox *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::LB0_MouseUp(Listbox *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::LB0_DropObject(Listbox *c, DragItem *obj, int action)
{
    Q_UNUSED(c);
    Q_UNUSED(obj);
    Q_UNUSED(action);
}

void MW::MBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::pBB3_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::Ti1_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti5_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti3_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti4_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti21_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::Ti41_Action(Timer *c)
{
    Q_UNUSED(c);
}

void MW::ScreenTimer_Action(Timer *c)
{
    Q_UNUSED(c);
}

bool MW::BCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::BCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::BCV_MouseEnter(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::BCV_MouseExit(Canvas *c)
{
    Q_UNUSED(c);
}

void MW::BBI2_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::BBI2_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

bool MW::_FileSetup_Action()
{
    return false;
}

bool MW::_FilePrint_Action()
{
    return false;
}

bool MW::_EditSelectAll_Action()
{
    return false;
}

bool MW::_Scales_Action(int index)
{
    Q_UNUSED(index);
    return false;
}

bool MW::_MidiSave_Action()
{
    return false;
}

bool MW::_prefarance_Action()
{
    return false;
}

bool MW::_help_Action()
{
    return false;
}

bool MW::_about_Action()
{
    return false;
}

QString MW::ConvertMidi(const QString &a0)
{
    Q_UNUSED(a0);
    return QString();
}

void MW::BBI0Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::BBI1Action(int a0)
{
    Q_UNUSED(a0);
}

QString MW::MadeMidi()
{
    return QString();
}

QString MW::MadeGT(int a0)
{
    Q_UNUSED(a0);
    return QString();
}

QString MW::ScoreChange(const QString &a0, const QString &a1)
{
    Q_UNUSED(a0);
    Q_UNUSED(a1);
    return QString();
}

void MW::SaveMidi()
{
}

void MW::MakeCordMusic()
{
}

void MW::GlassBrake(int a0, int a1)
{
    Q_UNUSED(a0);
    Q_UNUSED(a1);
}

void MW::BBI2Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::BBI3Action(int a0)
{
    Q_UNUSED(a0);
}

void MW::SetNotes()
{
}

void MW::PlayNotes()
{
}

void MW::DTPicRndSelect()
{
}

void MW::Event_EnableMenuItems()
{
}

bool MW::Event_KeyDown(const QString &key)
{
    Q_UNUSED(key);
    return false;
}
