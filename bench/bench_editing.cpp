// Editing a 192-cell score on the real window (fake sound and keys, so the figures are the
// window's own): scrolling by one bar, doubling the score, a key change, the time from a
// computer-key event to the note reaching the performance player, writing the whole score
// again from its tokens, and pasting one bar of eight cells.
//
//   xvfb-run -a build/bin/bench_editing [rounds]      (or QT_QPA_PLATFORM=offscreen)
//
// Each figure is the median over the rounds, with the repaints it causes included.

#include "app/mw.h"
#include "platform/fake/fakes.h"
#include "score/notecv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Notes the moment each note-on reaches the sound engine.
class TimedSound : public FakeSoundEngine {
public:
    void playNote(int channel, int key, int velocity) override
    {
        if (velocity > 0)
            lastOn = std::chrono::steady_clock::now();
        FakeSoundEngine::playNote(channel, key, velocity);
    }
    std::chrono::steady_clock::time_point lastOn;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the window's event loop would do once the action returns: its events, and the
// deletion of the cells closed meanwhile (no event loop runs here, so closed cells would
// otherwise stay on the staff, hidden, and slow down every later round).
void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);   // the repaint the deletions ask for
}

// 24 bars of eight notes: 192 cells.
void writeScore(MW *w)
{
    w->ClearNotes();
    for (int bar = 0; bar < 24; ++bar)
        for (int k = 0; k < 8; ++k)
            w->InScore1(128 + 144 * bar + 16 * k, 60 + (bar + k) % 12, QStringLiteral("9"), QStringLiteral("8"));
    settle();
}

template <class F> double timedMs(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    settle();
    return t.nsecsElapsed() / 1e6;
}

MenuItem *itemOf(MenuItem &base, const QString &text)
{
    for (int i = 0; i < base.Count(); ++i)
        if (base.Item(i)->Text == text)
            return base.Item(i);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    QTemporaryDir data, folder;
    FakeServices fakes;
    auto sound = std::make_shared<TimedSound>();
    fakes.sound = sound;
    auto *w = new MW(fakePlatform(fakes, folder.path(), data.path()));
    w->open();
    w->show();
    writeScore(w);
    int cells = 0;
    while (w->ICV(cells + 1))
        ++cells;

    std::vector<double> scroll, doubling, keyChange, keyPress;
    MenuItem keyMenu;
    w->KCV_ConstructContextualMenu(w->KCV(), &keyMenu, 0, 0);
    for (int r = 0; r < rounds; ++r) {
        scroll.push_back(timedMs([&] { w->MSB()->setValue(144); }));
        scroll.push_back(timedMs([&] { w->MSB()->setValue(0); }));
        keyChange.push_back(timedMs([&] { w->KCV_ContextualMenuAction(w->KCV(), itemOf(keyMenu, "1:#")); }));
        keyChange.push_back(timedMs([&] { w->KCV_ContextualMenuAction(w->KCV(), itemOf(keyMenu, "0:ハ長調")); }));
        for (int code : {6, 7, 8, 9, 11}) {
            const auto down = std::chrono::steady_clock::now();
            fakes.keys->setKeyDown(code, true);
            keyPress.push_back(std::chrono::duration<double, std::micro>(sound->lastOn - down).count());
            fakes.keys->setKeyDown(code, false);
        }
    }
    std::vector<double> rewriting, pasting;
    const QString tokens = w->MakeTarvo();
    for (int r = 0; r < std::max(3, rounds / 3); ++r) {
        doubling.push_back(timedMs([&] { w->BarDouble(); }));
        writeScore(w);
        rewriting.push_back(timedMs([&] { w->ChangeTarvo(tokens); }));
        // The first bar into the empty bar after the score.
        w->preCord[1] = 0;
        w->preCord[0] = 24;
        pasting.push_back(timedMs([&] { w->BarCopy(); }));
        writeScore(w);
    }
    std::printf("cells=%d rounds=%d\n", cells, rounds);
    std::printf("editing scroll_ms=%.2f double_ms=%.2f keychange_ms=%.2f keypress_us=%.1f tarvo_ms=%.2f "
                "paste_ms=%.2f\n",
                median(scroll), median(doubling), median(keyChange), median(keyPress), median(rewriting),
                median(pasting));
    w->NoteChanged = false;
    w->unsavedEdits = false;
    delete w;
    return 0;
}
