// Handlers and methods whose parts of the program are not written yet: each does nothing.
// A part that implements one moves its body into its own folder and deletes it here.

#include "app/mw.h"

#include <QPainter>

void MW::CKBB_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::CKBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::CKBB_MouseExit(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::CTBB_Open(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::CTBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::CTBB_MouseExit(BevelButton *c)
{
    Q_UNUSED(c);
}

bool MW::PatCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::PatCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(base);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::PatCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    Q_UNUSED(hitItem);
    return false;
}

void MW::CIBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::MCBB_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::EFC_GotFocus(TextField *c)
{
    Q_UNUSED(c);
}

bool MW::EFC_KeyDown(TextField *c, const QString &key)
{
    Q_UNUSED(c);
    Q_UNUSED(key);
    return false;
}

void MW::EFC_TextChange(TextField *c)
{
    Q_UNUSED(c);
}

void MW::EFC_Open(TextField *c)
{
    Q_UNUSED(c);
}

void MW::RBC_Open(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBC_Action(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBC_MouseEnter(RadioButton *c)
{
    Q_UNUSED(c);
}

void MW::RBC_MouseExit(RadioButton *c)
{
    Q_UNUSED(c);
}

bool MW::RBC_MouseDown(RadioButton *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::KCV_MouseDrag(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::KCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::KCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(base);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::KCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    Q_UNUSED(hitItem);
    return false;
}

void MW::TCV_MouseDrag(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::TCV_MouseDown(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::TCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(base);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::TCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    Q_UNUSED(hitItem);
    return false;
}

bool MW::MCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(base);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

bool MW::MCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem)
{
    Q_UNUSED(c);
    Q_UNUSED(hitItem);
    return false;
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

void MW::pBB3_Action(BevelButton *c)
{
    Q_UNUSED(c);
}

void MW::Ti5_Action(Timer *c)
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

bool MW::_EditNote_Action()
{
    return false;
}

bool MW::_Scales_Action(int index)
{
    Q_UNUSED(index);
    return false;
}

bool MW::_cordpatt_Action(int index)
{
    Q_UNUSED(index);
    return false;
}

bool MW::_patt_Action(int index)
{
    Q_UNUSED(index);
    return false;
}

bool MW::_EditBar_Action(int index)
{
    Q_UNUSED(index);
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

void MW::MoveNotes(int a0)
{
    Q_UNUSED(a0);
}

QString MW::ScoreChange(const QString &a0, const QString &a1)
{
    Q_UNUSED(a0);
    Q_UNUSED(a1);
    return QString();
}

void MW::InCord(int a0)
{
    Q_UNUSED(a0);
}

void MW::BarClear()
{
}

void MW::ChangeCordToNote(const QString &a0)
{
    Q_UNUSED(a0);
}

void MW::MakeCordMusic()
{
}

void MW::pChange(int a0)
{
    Q_UNUSED(a0);
}

void MW::InCord1(int a0)
{
    Q_UNUSED(a0);
}

void MW::BarDelete()
{
}

void MW::BarCopy()
{
}

void MW::BarAdd()
{
}

void MW::GlassBrake(int a0, int a1)
{
    Q_UNUSED(a0);
    Q_UNUSED(a1);
}

void MW::CopyNote(int a0, int a1, bool a2, int a3, int a4, int a5, int a6, int a7, const QString &a8, const QString &a9, const QString &a10)
{
    Q_UNUSED(a0);
    Q_UNUSED(a1);
    Q_UNUSED(a2);
    Q_UNUSED(a3);
    Q_UNUSED(a4);
    Q_UNUSED(a5);
    Q_UNUSED(a6);
    Q_UNUSED(a7);
    Q_UNUSED(a8);
    Q_UNUSED(a9);
    Q_UNUSED(a10);
}

void MW::BarDouble()
{
}

void MW::DTPicRndSelect()
{
}

void MW::Event_EnableMenuItems()
{
}

