// The pianos: KeyPush and KeyPushH (sound a key, then draw it lit or at rest), the on-screen
// piano played with the mouse, and the computer keyboard played as a second piano.

#include "app/mw.h"
#include "keyboard/pianokeys.h"
#include "layout/pictures.h"
#include "platform/input/input_time.h"

#include <QCursor>

namespace {

// Sounds the key on the player, then draws one picture of it straight onto the piano canvas.
// Nothing else of the piano is repainted.
void soundAndLight(NotePlayer *player, Canvas *piano, int note, int velocity,
                   const std::optional<keyboard::KeyLook> &look)
{
    if (player)
        player->PlayNote(note, velocity);
    if (!look || !piano)
        return;
    piano->DrawPicture(PictureItem::byName(velocity == 0 ? look->normal : look->lit), look->x, 0);
}

// A key of the computer-keyboard piano let go: drawn at rest, then its note released.
void releaseKeyboardKey(MW &mw, const keyboard::KeyboardKey &k, const keyboard::KeyLook &look)
{
    if (Canvas *piano = mw.PianoCV())
        piano->DrawPicture(PictureItem::byName(look.normal), look.x, 0);
    if (NotePlayer *p = mw.NP(0))
        p->PlayNote(k.note, 0);
    mw.flag[k.flagSlot] = true;
}

} // namespace

void MW::KeyPush(int note, int velocity)
{
    soundAndLight(NP(1), PianoCV(), note, velocity, keyboard::pianoKey(note));
}

void MW::KeyPushH(int note, int velocity)
{
    soundAndLight(NP(0), PianoCV(), note, velocity, keyboard::pianoKeyH(note));
}

// ---- the on-screen piano

bool MW::PianoCV_MouseDown(Canvas *c, int x, int y)
{
    if (playflag || repeatflag)
        return false;
    // Page the score on when the insertion point has run past the view.
    if (preNote[0] > 983) {
        if (ScrollBar *sb = MSB())
            sb->setValue(sb->Value() + 840);
        preNote[0] = 280;
    }
    const keyboard::PianoHit hit = keyboard::pianoHit(x, y);
    if (hit.kind == keyboard::PianoHit::EmptySlot)
        return true;
    if (hit.kind == keyboard::PianoHit::Hit) {
        {
            // The note has the press's own time, however late the window gets to it.
            const input_time::Scope pressed(input_time::eventSteadyNs(c ? c->PressStamp() : 0));
            KeyPush(hit.note, 90);
        }
        if (RadioButton *edit = RBT(1); edit && edit->Value()) {
            InScore(hit.scoreKey, hit.accidental);
            noteChangedCheck();
        }
    }
    MDPoint = hit.note;
    return true;
}

void MW::PianoCV_MouseUp(Canvas *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    KeyPush(MDPoint, 0);
    if (NotePlayer *performer = NP(0))
        performer->PlayNote(MDPoint, 0);
}

void MW::PianoCV_MouseEnter(Canvas *c)
{
    Q_UNUSED(c);
    setCursor(Qt::PointingHandCursor);
}

void MW::PianoCV_MouseExit(Canvas *c)
{
    Q_UNUSED(c);
    setCursor(Qt::PointingHandCursor);
}

// ---- the computer-keyboard piano

void MW::listenToKeyboard()
{
    if (!platform_.keys)
        return;
    // The piano follows the keys as they change: no polling, so an idle window costs nothing.
    // The key state itself ignores auto-repeat and lets every key go when the program loses
    // the keyboard, which releases the notes held here.
    platform_.keys->setKeyChangeHandler([this](int, bool) {
        Timer *t = Ti0();
        if (t && t->Mode() != 0)
            Ti0_Action(t);
    });
    // Every key starts as if held: the first run sees them up and releases them all.
    if (Timer *t = Ti0(); t && t->Mode() != 0)
        Ti0_Action(t);
}

QSet<int> MW::keysKeyboardHolds(std::optional<int> macKeyCode) const
{
    QSet<int> held;
    const KeyState *keys = platform_.keys.get();
    if (!keys)
        return held;
    for (const keyboard::KeyboardKey &k : keyboard::keyboardPianoMap()) {
        const int code = keyboard::keyCode(k, key);
        if (macKeyCode && code != *macKeyCode)
            continue;
        if (!flag[k.flagSlot] && keys->isKeyDown(code))
            held.insert(k.note);
    }
    return held;
}

void MW::Ti0_Action(Timer *c)
{
    Q_UNUSED(c);
    const KeyState *keys = platform_.keys.get();
    if (!keys)
        return;
    for (const keyboard::KeyboardKey &k : keyboard::keyboardPianoMap()) {
        const std::optional<keyboard::KeyLook> look = keyboard::pianoKey(k.note);
        if (!look)
            continue;
        const int slot = k.flagSlot;
        if (keys->isKeyDown(keyboard::keyCode(k, key)) && flag[slot]) {
            if (NotePlayer *p = NP(0))
                p->PlayNote(k.note, 90);
            if (Canvas *piano = PianoCV())
                piano->DrawPicture(PictureItem::byName(look->lit), look->x, 0);
            flag[slot] = false;
        } else if (!keys->isKeyDown(keyboard::keyCode(k, key)) && !flag[slot]) {
            releaseKeyboardKey(*this, k, *look);
        }
    }
}

void MW::releaseKeyboardPiano()
{
    // As when the program loses the keyboard: every note held here ends and its key goes dark.
    for (const keyboard::KeyboardKey &k : keyboard::keyboardPianoMap())
        if (!flag[k.flagSlot])
            if (const std::optional<keyboard::KeyLook> look = keyboard::pianoKey(k.note))
                releaseKeyboardKey(*this, k, *look);
}
