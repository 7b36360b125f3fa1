// The table from handler names to MW's control event handlers. Each entry binds one event
// hook of a control to a lambda that calls the handler with the control, typed as the
// handler's class, and the event's own arguments.

#include "app/mw.h"
#include "layout/creation.h"
#include "score/notecv.h"

#include <QHash>

namespace layout {

namespace {

// Binds `method` to the hook `slot` of a control of class Ctl; the hook's arguments follow
// the control in the handler's argument list.
template <class Ctl, class Owner, class R, class... A>
HandlerBinder bindHook(std::function<R(A...)> Owner::*slot, R (MW::*method)(Ctl *, A...))
{
    // Nothing is attached while the table is being built: the caller gets a function to be run
    // later with a window and a control. It captures only the two member pointers, by value, so
    // one binder can be run for many controls. Ctl comes from the handler's first parameter, and
    // the types R and A must come out the same from the hook and the handler, otherwise the entry
    // does not compile.
    return [slot, method](MW *mw, Control *control) -> bool {
        // Owner, the class that declares the hook, may be a base of Ctl: NBB_Open is put in
        // ControlWidget::onOpen, yet the handler receives the control as the class its own first
        // parameter names. The cast checks at run time that the control really is of that class.
        auto *c = dynamic_cast<Ctl *>(control);
        // A control of another class, or a null pointer, ends here with false and its hook is left
        // as it was.
        if (!c)
            return false;
        (c->*slot) = [mw, c, method](A... args) -> R {
            // The window and the control are held as plain pointers, so the window has to outlive
            // every call of the hook. Forwarding with the hook's own types keeps a reference
            // argument a reference and moves one passed by value, and whatever the handler returns
            // becomes the hook's result.
            return (mw->*method)(c, std::forward<A>(args)...);
        };
        // True means the hook now holds this handler. The assignment replaces whatever the hook
        // held before, so binding twice does not call two handlers.
        return true;
    };
}

// HANDLER(NBB, Action, BevelButton::onAction) becomes the key "NBB_Action" with
// bindHook(&BevelButton::onAction, &MW::NBB_Action). Key and method are made from the same two
// words and cannot drift apart, and a method missing from MW stops the build. The hook is written
// separately: one for the wrong event still compiles if its signature fits, so check it by eye.
#define HANDLER(control, event, hook) \
    {QStringLiteral(#control "_" #event), bindHook(&hook, &MW::control##_##event)}

// Built on the first call and then shared by findHandler and handlerNames. It stays constant until
// the program ends, which is what keeps the addresses given out by findHandler valid.
const QHash<QString, HandlerBinder> &table()
{
    // The order of the entries has no effect, as they are found by key. Each key must occur once,
    // because a later entry with the same key would silently replace the earlier one. The key
    // holds no member index, so the members of an indexed control share one entry, and the handler
    // tells them apart by the control it is given.
    static const QHash<QString, HandlerBinder> handlers = {
        HANDLER(RBL, MouseDown, RadioButton::onMouseDown),
        HANDLER(RBL, MouseEnter, RadioButton::onMouseEnter),
        HANDLER(RBL, MouseExit, RadioButton::onMouseExit),
        HANDLER(RBL, Action, RadioButton::onAction),
        HANDLER(RBT, Action, RadioButton::onAction),
        HANDLER(RBT, MouseEnter, RadioButton::onMouseEnter),
        HANDLER(RBT, MouseExit, RadioButton::onMouseExit),
        HANDLER(RBT, MouseDown, RadioButton::onMouseDown),
        HANDLER(ChangeBB, Action, BevelButton::onAction),
        HANDLER(NBB, Open, ControlWidget::onOpen),
        HANDLER(NBB, Action, BevelButton::onAction),
        HANDLER(VBB, Open, ControlWidget::onOpen),
        HANDLER(VBB, Action, BevelButton::onAction),
        HANDLER(CKBB, Open, ControlWidget::onOpen),
        HANDLER(CKBB, Action, BevelButton::onAction),
        HANDLER(CKBB, MouseExit, BevelButton::onMouseExit),
        HANDLER(CTBB, Open, ControlWidget::onOpen),
        HANDLER(CTBB, Action, BevelButton::onAction),
        HANDLER(CTBB, MouseExit, BevelButton::onMouseExit),
        HANDLER(PatCV, MouseDown, Canvas::onMouseDown),
        HANDLER(PatCV, ConstructContextualMenu, Canvas::onConstructContextualMenu),
        HANDLER(PatCV, ContextualMenuAction, Canvas::onContextualMenuAction),
        HANDLER(CIBB, Action, BevelButton::onAction),
        HANDLER(MCBB, Action, BevelButton::onAction),
        HANDLER(RBN, Open, ControlWidget::onOpen),
        HANDLER(RBN, Action, RadioButton::onAction),
        HANDLER(RBN, MouseEnter, RadioButton::onMouseEnter),
        HANDLER(RBN, MouseExit, RadioButton::onMouseExit),
        HANDLER(RBN, MouseDown, RadioButton::onMouseDown),
        HANDLER(RBN, MouseUp, RadioButton::onMouseUp),
        HANDLER(EFC, GotFocus, TextField::onGotFocus),
        HANDLER(EFC, KeyDown, TextField::onKeyDown),
        HANDLER(EFC, TextChange, TextField::onTextChange),
        HANDLER(EFC, Open, ControlWidget::onOpen),
        HANDLER(RBC, Open, ControlWidget::onOpen),
        HANDLER(RBC, Action, RadioButton::onAction),
        HANDLER(RBC, MouseEnter, RadioButton::onMouseEnter),
        HANDLER(RBC, MouseExit, RadioButton::onMouseExit),
        HANDLER(RBC, MouseDown, RadioButton::onMouseDown),
        HANDLER(PlayCV, MouseExit, Canvas::onMouseExit),
        HANDLER(PlayCV, MouseEnter, Canvas::onMouseEnter),
        HANDLER(PlayCV, MouseUp, Canvas::onMouseUp),
        HANDLER(PlayCV, MouseDown, Canvas::onMouseDown),
        HANDLER(KCV, MouseDrag, Canvas::onMouseDrag),
        HANDLER(KCV, MouseDown, Canvas::onMouseDown),
        HANDLER(KCV, ConstructContextualMenu, Canvas::onConstructContextualMenu),
        HANDLER(KCV, ContextualMenuAction, Canvas::onContextualMenuAction),
        HANDLER(TCV, MouseDrag, Canvas::onMouseDrag),
        HANDLER(TCV, MouseDown, Canvas::onMouseDown),
        HANDLER(TCV, ConstructContextualMenu, Canvas::onConstructContextualMenu),
        HANDLER(TCV, ContextualMenuAction, Canvas::onContextualMenuAction),
        HANDLER(MCV, MouseDrag, Canvas::onMouseDrag),
        HANDLER(MCV, MouseDown, Canvas::onMouseDown),
        HANDLER(MCV, Paint, Canvas::onPaint),
        HANDLER(MCV, MouseEnter, Canvas::onMouseEnter),
        HANDLER(MCV, ConstructContextualMenu, Canvas::onConstructContextualMenu),
        HANDLER(MCV, ContextualMenuAction, Canvas::onContextualMenuAction),
        HANDLER(MCV, MouseUp, Canvas::onMouseUp),
        HANDLER(ICV, MouseExit, Canvas::onMouseExit),
        HANDLER(ICV, MouseEnter, Canvas::onMouseEnter),
        HANDLER(SL, Open, ControlWidget::onOpen),
        HANDLER(SL, ValueChanged, Slider::onValueChanged),
        HANDLER(SL, MouseDown, Slider::onMouseDown),
        HANDLER(SL, MouseMove, Slider::onMouseMove),
        HANDLER(SL, MouseUp, Slider::onMouseUp),
        HANDLER(MSB, MouseDown, ScrollBar::onMouseDown),
        HANDLER(MSB, ValueChanged, ScrollBar::onValueChanged),
        HANDLER(MSB, MouseEnter, ScrollBar::onMouseEnter),
        HANDLER(MSB, MouseExit, ScrollBar::onMouseExit),
        HANDLER(MSB, Open, ControlWidget::onOpen),
        HANDLER(PianoCV, MouseUp, Canvas::onMouseUp),
        HANDLER(PianoCV, MouseExit, Canvas::onMouseExit),
        HANDLER(PianoCV, MouseEnter, Canvas::onMouseEnter),
        HANDLER(PianoCV, MouseDown, Canvas::onMouseDown),
        HANDLER(BBI0, Open, ControlWidget::onOpen),
        HANDLER(BBI0, Action, BevelButton::onAction),
        HANDLER(BBI1, Open, ControlWidget::onOpen),
        HANDLER(BBI1, Action, BevelButton::onAction),
        HANDLER(RMCV, MouseDrag, Canvas::onMouseDrag),
        HANDLER(RMCV, MouseDown, Canvas::onMouseDown),
        HANDLER(RMCV, ConstructContextualMenu, Canvas::onConstructContextualMenu),
        HANDLER(RMCV, ContextualMenuAction, Canvas::onContextualMenuAction),
        HANDLER(BBI3, Open, ControlWidget::onOpen),
        HANDLER(BBI3, Action, BevelButton::onAction),
        HANDLER(Ti2, Action, Timer::onAction),
        HANDLER(NP, Open, NotePlayer::onOpen),
        HANDLER(pBB0, Action, BevelButton::onAction),
        HANDLER(pBB1, Action, BevelButton::onAction),
        HANDLER(pBB2, Action, BevelButton::onAction),
        HANDLER(LB0, DoubleClick, Listbox::onDoubleClick),
        HANDLER(LB0, DragRow, Listbox::onDragRow),
        HANDLER(LB0, Open, ControlWidget::onOpen),
        HANDLER(LB0, CellBackgroundPaint, Listbox::onCellBackgroundPaint),
        HANDLER(LB0, MouseDown, Listbox::onMouseDown),
        HANDLER(LB0, MouseDrag, Listbox::onMouseDrag),
        HANDLER(LB0, MouseUp, Listbox::onMouseUp),
        HANDLER(LB0, DropObject, Listbox::onDropObject),
        HANDLER(MBB, Action, BevelButton::onAction),
        HANDLER(EF, LostFocus, TextField::onLostFocus),
        HANDLER(EF, Open, ControlWidget::onOpen),
        HANDLER(EF, GotFocus, TextField::onGotFocus),
        HANDLER(EF, TextChange, TextField::onTextChange),
        HANDLER(pBB3, Action, BevelButton::onAction),
        HANDLER(Ti0, Action, Timer::onAction),
        HANDLER(Ti1, Action, Timer::onAction),
        HANDLER(Ti5, Action, Timer::onAction),
        HANDLER(Ti3, Action, Timer::onAction),
        HANDLER(Ti4, Action, Timer::onAction),
        HANDLER(Ti21, Action, Timer::onAction),
        HANDLER(Ti41, Action, Timer::onAction),
        HANDLER(SystemCV, MouseExit, Canvas::onMouseExit),
        HANDLER(SystemCV, MouseEnter, Canvas::onMouseEnter),
        HANDLER(SystemCV, MouseUp, Canvas::onMouseUp),
        HANDLER(SystemCV, MouseDown, Canvas::onMouseDown),
        HANDLER(SystemCV, MouseDrag, Canvas::onMouseDrag),
        HANDLER(DelayTimer, Action, Timer::onAction),
        HANDLER(ScreenTimer, Action, Timer::onAction),
        HANDLER(BCV, MouseDown, Canvas::onMouseDown),
        HANDLER(BCV, MouseUp, Canvas::onMouseUp),
        HANDLER(BCV, MouseEnter, Canvas::onMouseEnter),
        HANDLER(BCV, MouseExit, Canvas::onMouseExit),
        HANDLER(BBI2, Open, ControlWidget::onOpen),
        HANDLER(BBI2, Action, BevelButton::onAction),
    };
    // Returned by reference, so that callers look into this one object and not into a copy that
    // ends with the call.
    return handlers;
}

#undef HANDLER

}  // namespace

// The binder still belongs to the table, so the caller must not delete it. Null means that no
// entry has the name. Case counts here, unlike in property names: "nbb_Action" does not find
// "NBB_Action".
const HandlerBinder *findHandler(const QString &handlerName)
{
    const auto &t = table();
    // One search gives both the test for presence and the result, and it never adds an entry for
    // an unknown name.
    auto it = t.constFind(handlerName);
    return it == t.cend() ? nullptr : &it.value();
}

// Gives the caller a list of its own, which can be changed without touching the table.
QStringList handlerNames()
{
    // The keys come out in hash order, which can differ from one run to the next.
    QStringList names = table().keys();
    // Sorting makes the result repeatable. It goes by character code, so capitals come before
    // small letters: "VBB_Open" stands before "pBB0_Action", and "Ti21_Action" before
    // "Ti2_Action", since '1' is lower than '_'.
    names.sort();
    return names;
}

}  // namespace layout
