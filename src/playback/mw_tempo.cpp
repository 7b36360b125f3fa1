// Tempo and volume: the two sliders, the window's keys (Return silences, the arrows step the
// sliders) and the output volume.

#include "app/guard.h"
#include "app/mw.h"
#include "layout/pictures.h"
#include "playback/scheduler.h"
#include "playback/tempo_table.h"

#include <QKeyEvent>

namespace {
constexpr int kReturnKey = 36;   // the Mac virtual key code of Return
}

void MW::SL_Open(Slider *c)
{
    Q_UNUSED(c);
    d = 1.0f;
    if (scheduler_)
        scheduler_->setFactor(d);
}

void MW::SL_ValueChanged(Slider *c)
{
    if (c->Index == 0) {
        Slider *volume = SL(0);
        const playback::VolumeStep *step = volume ? playback::volumeStep(volume->Value()) : nullptr;
        if (!step)
            return;
        // The output volume first, then the speaker picture.
        if (platform_.volume)
            platform_.volume->setLevel(step->level);
        if (Canvas *speaker = SpeakerCV())
            speaker->setBackdrop(PictureItem::byName(step->picture));
    } else if (c->Index == 1) {
        Slider *tempoSlider = SL(1);
        const int s = tempoSlider ? tempoSlider->Value() : -1;
        const playback::TempoStep *step = playback::tempoStep(s);
        if (!step)
            return;
        tempo = playback::tempoEventText(s);
        d = step->factor;
        // The new factor applies from now on: playback goes on from where it is.
        if (scheduler_) {
            scheduler_->setFactor(d);
            startT = scheduler_->startTime();
        }
        if (Label *l = ST(5))
            l->setText(step->label);
        if (Label *l = ST(11))
            l->setText(step->term);
        if (Label *l = ST(25))
            l->setText(ST(5) ? ST(5)->Text() : step->label);
    }
}

bool MW::SL_MouseDown(Slider *c, int x, int y)
{
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;   // the slider handles the press itself
}

void MW::SL_MouseMove(Slider *c, int x, int y)
{
    // Only the value changes a drag makes are handled.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::SL_MouseUp(Slider *c, int x, int y)
{
    // Only the value changes a drag makes are handled.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

bool MW::Event_KeyDown(const QString &key)
{
    const int code = key.isEmpty() ? 0 : key.at(0).unicode();
    auto step = [](Slider *s, int by) {
        // The slider keeps its value within its range.
        if (s)
            s->setValue(std::clamp(s->Value() + by, s->Minimum(), s->Maximum()));
    };
    switch (code) {
    case 13: {
        // Both note players fall silent; the lit keys stay as they are drawn. Where Return is
        // itself a key of the computer-keyboard piano (C6 on the JIS layout), its own note
        // sounds on for as long as Return is held.
        const QSet<int> returnsOwn = keysKeyboardHolds(kReturnKey);
        for (int n = 1; n <= 127; ++n) {
            if (NotePlayer *p = NP(0); p && !returnsOwn.contains(n))
                p->PlayNote(n, 0);
            if (NotePlayer *p = NP(1))
                p->PlayNote(n, 0);
        }
        break;
    }
    case 30:
        step(SL(0), +1);
        break;
    case 28:
        step(SL(1), -1);
        break;
    case 31:
        step(SL(0), -1);
        break;
    case 29:
        step(SL(1), +1);
        break;
    default:
        break;
    }
    return true;
}

void MW::keyPressEvent(QKeyEvent *e)
{
    const QString text = keyDownText(e);
    if (text.isEmpty()) {
        QMainWindow::keyPressEvent(e);
        return;
    }
    bool handled = true;
    runGuarded("KeyDown", [&] { handled = Event_KeyDown(text); });
    if (handled)
        e->accept();
    else
        QMainWindow::keyPressEvent(e);
}
