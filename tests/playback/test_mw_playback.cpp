// Playback in the real window on fake services: the transport, the timers' follow-up (lights,
// paging, marks), the pauses, the score list, modes, tempo and volume, and the instrument menus.
// Without a real clock there is no playback thread: each call of a timer's action is one firing.

#include "layout/pictures.h"
#include "playback/scheduler.h"
#include "score/notecv.h"
#include "score/rebuild.h"
#include "files/scorelist.h"
#include "keyboard/pianokeys.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

#include <QtTest>

#include <thread>

using Note = FakeSoundEngine::Note;
Q_DECLARE_METATYPE(SoundEngine::NoOutput)

namespace {
constexpr int kScore = 1;   // the score player's channel
}

class TestMwPlayback : public QObject, public WindowFixture {
    Q_OBJECT

    // A cell of the given token at x `left`.
    NoteCV *addCell(const char *token, int left)
    {
        score::TokenCell t = score::cellFromToken(QString::fromLatin1(token), 1);
        t.cell.left = left;
        NoteCV *c = w->NewICV();
        c->setState(t.cell);
        c->setVisibleFlag(true);
        return c;
    }
    // C4, D4, E4 quarter notes at 136, 152, 168 (they start at 480, 960 and 1440 ms).
    void threeNotes()
    {
        addCell("C498", 136);
        addCell("D498", 152);
        addCell("E498", 168);
    }
    // A score file in the first category of the library: quarter notes of the given keys
    // (0: a rest) 16 pixels apart from x 136, its title, and its instrument rows.
    void putScore(const QString &name, const QList<int> &keys, int group = 0, int row = 0)
    {
        const QString folder = scorelist::libraryFolder(data->path()) + QStringLiteral("/Score00");
        QVERIFY(QDir().mkpath(folder));
        QFile f(folder + QLatin1Char('/') + name + QStringLiteral(".note"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QString cells;
        for (int i = 0; i < keys.size(); ++i)
            cells += keys[i] ? QStringLiteral("%1,144,0,%2,%2,0,0,0,9,4,C494 ").arg(136 + 16 * i).arg(keys[i])
                             : QStringLiteral("%1,136,0,0,0,0,0,0,0,4,0004 ").arg(136 + 16 * i);
        f.write(QStringLiteral("%1;%2;;%3;%4;7;0;0;\r").arg(cells, name).arg(group).arg(row).toUtf8());
    }
    QString title() const { return w->EF(0)->Text(); }
    bool press(int index) { return w->PlayCV_MouseDown(w->PlayCV(index), 5, 5); }
    void choose(bool live, bool edit)
    {
        w->RBL(live ? 1 : 0)->setValue(true);
        w->RBT(edit ? 1 : 0)->setValue(true);
    }
    // Fires the timer n times (one due test each).
    void fire(Timer *t, int n = 1)
    {
        for (int i = 0; i < n; ++i)
            t->onAction();
    }
    QList<Note> scoreNotes() const
    {
        QList<Note> out;
        for (const Note &n : fakes.sound->notes)
            if (n.channel == kScore)
                out << n;
        return out;
    }
    // Whether anything is drawn on the canvas's surface (a mark, a lit key).
    static bool drawnOn(const Canvas *c)
    {
        const QImage &s = c->Surface();
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (qAlpha(s.pixel(x, y)) != 0)
                    return true;
        return false;
    }
    // Whether the piano shows the key lit (true) or at rest (false): the bottom strip of the
    // key on the canvas's surface (below where black keys overlap white ones) is that of the
    // picture. None when it is neither.
    std::optional<bool> keyLit(int note) const
    {
        const std::optional<keyboard::KeyLook> look = keyboard::pianoKey(note);
        if (!look)
            return std::nullopt;
        const QImage &surface = w->PianoCV()->Surface();
        if (surface.isNull())
            return false;
        auto strip = [](const QImage &img, int x) {
            return img.copy(x, img.height() - 8, img.width(), 8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage lit = PictureItem::byName(look->lit);
        const QImage normal = PictureItem::byName(look->normal);
        const QImage shown = surface.copy(look->x, 0, lit.width(), lit.height());
        const QImage shownStrip = strip(shown, 0);
        if (shownStrip == strip(lit, 0))
            return true;
        if (shownStrip == strip(normal, 0))
            return false;
        return std::nullopt;
    }
    static bool samePicture(const Picture &a, const char *name)
    {
        return !a.isNull() && a == PictureItem::byName(QString::fromLatin1(name));
    }

private slots:
    void init()
    {
        makeFolders();
        build();
    }
    void cleanup() { destroyWindow(); }

    void playPress_data();
    void playPress();
    void timerChoice_data();
    void timerChoice();
    void playSoundsEachEventOnceAndLightsFollow();
    void endOfScorePausesThenPlaysAgain_data();
    void endOfScorePausesThenPlaysAgain();
    void stopDuringPauseStaysStopped();
    void stopReleasesKeysAndResetsTransport();
    void stopLeavesKeysTheComputerKeyboardHolds_data();
    void stopLeavesKeysTheComputerKeyboardHolds();
    void chordPaletteExitKeepsPlaybackSounding();
    void defaultScaleLightsFollowsAndStops();
    void oneStopEndsEveryPlayback_data();
    void oneStopEndsEveryPlayback();
    void tempoChangeActsOnEventsToCome();
    void scoreFollowingPagesAndMarks_data();
    void scoreFollowingPagesAndMarks();
    void deletedCellIsPassedOver();
    void markOfARenumberedCellGoes_data();
    void markOfARenumberedCellGoes();
    void staffMenuRefusedWhilePlaying_data();
    void staffMenuRefusedWhilePlaying();
    void listPlaysRowAfterRowAndWraps();
    void listPassesOverScoresWithoutCells();
    void listWithoutCellsStops();
    void listStartAsksAboutUnsavedEdits_data();
    void listStartAsksAboutUnsavedEdits();
    void failedLoadReturnsToIdle();
    void stopWhileTheNextScoreLoads();
    void midiExportPress();
    void slideshowPress();
    void modeButtonsRefuseWhileBusy_data();
    void modeButtonsRefuseWhileBusy();
    void tempoSlider_data();
    void tempoSlider();
    void volumeSlider_data();
    void volumeSlider();
    void windowKeys();
    void instrumentMenusOpen();
    void instrumentChoices();
    void eachPairPlaysWhatItsMenuShows();
    void instrumentRestore_data();
    void instrumentRestore();
    void noSoundIsToldOverTheWindowAndPlayingGoesOn_data();
    void noSoundIsToldOverTheWindowAndPlayingGoesOn();
};

void TestMwPlayback::playPress_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no cell") << 0 << "" << true << false;
    QTest::newRow("one cell, just opened") << 1 << "" << false << true;
    QTest::newRow("changed score") << 3 << "" << true << true;
    QTest::newRow("already playing") << 3 << "playflag" << true << false;
    QTest::newRow("random performance") << 3 << "randomP" << true << false;
    QTest::newRow("reading a score") << 3 << "noteReading" << true << false;
    QTest::newRow("while the list plays") << 3 << "repeatflag" << true << false;
}

void TestMwPlayback::playPress()
{
    QFETCH(int, cells);
    QFETCH(QString, busy);
    QFETCH(bool, changed);
    QFETCH(bool, accepted);
    for (int i = 0; i < cells; ++i)
        addCell("C498", 136 + 16 * i);
    w->NoteChanged = changed;
    w->playflag = busy == QLatin1String("playflag");
    w->randomP = busy == QLatin1String("randomP");
    w->noteReading = busy == QLatin1String("noteReading");
    w->repeatflag = busy == QLatin1String("repeatflag");
    QCOMPARE(press(0), accepted);
    QCOMPARE(w->Ti2()->Mode(), accepted ? 2 : 0);
    QCOMPARE(w->ST(13)->Visible(), accepted);
    QCOMPARE(w->LB0()->Enabled(), !accepted);
    QCOMPARE(samePicture(w->PlayCV(0)->Backdrop(), "PlayButtonB"), accepted);
    if (accepted) {
        QVERIFY(w->playflag);
        QCOMPARE(w->noteCount, 2 * cells);
        QCOMPARE(w->playbackNext(), 1);
    }
}

void TestMwPlayback::timerChoice_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("list");
    QTest::newRow("live, play mode") << true << false << "Ti1" << "Ti3";
    QTest::newRow("live, edit mode") << true << true << "Ti1" << "Ti3";
    QTest::newRow("manual, play mode") << false << false << "Ti2" << "Ti4";
    QTest::newRow("manual, edit mode") << false << true << "Ti21" << "Ti41";
}

void TestMwPlayback::timerChoice()
{
    QFETCH(bool, live);
    QFETCH(bool, edit);
    QFETCH(QString, score);
    QFETCH(QString, list);
    putScore(QStringLiteral("A"), {60});
    putScore(QStringLiteral("B"), {62});
    w->LBList();
    threeNotes();
    choose(live, edit);
    auto on = [&] {
        QStringList names;
        for (const char *n : {"Ti1", "Ti2", "Ti21", "Ti3", "Ti4", "Ti41"})
            if (auto *t = dynamic_cast<Timer *>(w->registry().byName(QString::fromLatin1(n))); t && t->Mode() == 2)
                names << QString::fromLatin1(n);
        return names;
    };
    QVERIFY(press(0));
    QCOMPARE(on(), QStringList{score});
    QVERIFY(press(1));
    QVERIFY(on().isEmpty());
    QVERIFY(press(2));
    QCOMPARE(on(), QStringList{list});
    QVERIFY(press(1));
    QVERIFY(on().isEmpty());
    QVERIFY(!w->repeatflag);
}

void TestMwPlayback::playSoundsEachEventOnceAndLightsFollow()
{
    threeNotes();
    QVERIFY(press(0));
    Timer *t = w->Ti2();
    fakes.clock->advanceMs(479.999);
    fire(t, 3);
    QVERIFY(scoreNotes().isEmpty());
    fakes.clock->advanceMicroseconds(1);
    fire(t);
    QCOMPARE(scoreNotes(), (QList<Note>{{kScore, 60, 75}}));   // the key's light adds no sound
    QCOMPARE(w->playbackNext(), 2);
    QVERIFY(drawnOn(w->PianoCV()));   // C4 lit
    // A stall: everything due by 2 s goes out one per firing, in order, none twice.
    fakes.clock->advanceMs(1520);
    fire(t, 20);
    QCOMPARE(scoreNotes(), (QList<Note>{{kScore, 60, 75}, {kScore, 60, 0}, {kScore, 62, 75}, {kScore, 62, 0},
                                        {kScore, 64, 75}, {kScore, 64, 0}}));
    QCOMPARE(t->Mode(), 0);   // the pass ended in the firing that sent the last event
    QVERIFY(w->playbackPausing());
    QVERIFY(!drawnOn(w->PianoCV()));   // the piano is shown at rest for the pause
}

void TestMwPlayback::endOfScorePausesThenPlaysAgain_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("pauseTicks");
    QTest::newRow("Ti1") << true << false << 300;
    QTest::newRow("Ti2") << false << false << 300;
    QTest::newRow("Ti21") << false << true << 360;
}

void TestMwPlayback::endOfScorePausesThenPlaysAgain()
{
    QFETCH(bool, live);
    QFETCH(bool, edit);
    QFETCH(int, pauseTicks);
    addCell("C498", 120);   // starts at time 0
    choose(live, edit);
    QVERIFY(press(0));
    Timer *t = live ? w->Ti1() : edit ? w->Ti21() : w->Ti2();
    fakes.clock->advanceMs(500);
    fire(t, 2);
    QCOMPARE(scoreNotes().size(), 2);
    QCOMPARE(t->Mode(), 0);
    QCOMPARE(w->playbackNext(), 1);
    QCOMPARE(w->MSB()->Value(), 0);
    fakes.clock->advanceTicks(pauseTicks - 1);
    w->PlaybackPauseCheck();
    QVERIFY(w->playbackPausing());
    QCOMPARE(t->Mode(), 0);
    fakes.clock->advanceTicks(1);
    w->PlaybackPauseCheck();
    QVERIFY(!w->playbackPausing());
    QCOMPARE(t->Mode(), 2);
    QCOMPARE(w->playbackStart(), fakes.clock->Microseconds());
    fire(t);   // event 1 again, due at once
    QCOMPARE(scoreNotes().size(), 3);
    QCOMPARE(scoreNotes().last(), (Note{kScore, 60, 75}));
}

void TestMwPlayback::stopDuringPauseStaysStopped()
{
    addCell("C498", 120);
    QVERIFY(press(0));
    fakes.clock->advanceMs(500);
    fire(w->Ti2(), 2);
    QVERIFY(w->playbackPausing());
    QVERIFY(press(1));
    QVERIFY(!w->playbackPausing());
    fakes.clock->advanceTicks(400);
    w->PlaybackPauseCheck();
    QCOMPARE(w->Ti2()->Mode(), 0);
    const int before = int(scoreNotes().size());
    fire(w->Ti2(), 3);
    QCOMPARE(int(scoreNotes().size()), before);
    QVERIFY(!w->playflag);
}

void TestMwPlayback::stopReleasesKeysAndResetsTransport()
{
    // Stop before anything played: every key from 21 to 108 released, nothing else moves.
    QVERIFY(press(1));
    QList<Note> released;
    for (int k = 21; k <= 108; ++k)
        released << Note{kScore, k, 0};
    QCOMPARE(scoreNotes(), released);
    QVERIFY(w->LB0()->Enabled());
    fakes.sound->clear();

    threeNotes();
    QVERIFY(press(0));
    fakes.clock->advanceMs(500);
    fire(w->Ti2());
    QVERIFY(press(1));
    QVERIFY(!w->playflag);
    QCOMPARE(w->Ti2()->Mode(), 0);
    QVERIFY(!w->ST(13)->Visible());
    QVERIFY(w->LB0()->Enabled());
    QVERIFY(samePicture(w->PlayCV(0)->Backdrop(), "PlayButton"));
    QVERIFY(samePicture(w->PlayCV(1)->Backdrop(), "StopButtonB"));
    w->PlayCV_MouseUp(w->PlayCV(1), 5, 5);
    QVERIFY(samePicture(w->PlayCV(1)->Backdrop(), "StopButton"));
    QCOMPARE(scoreNotes().mid(1), released);
    // Nothing sounds after the stop, however long the clock runs.
    fakes.clock->advanceMs(5000);
    fire(w->Ti2(), 5);
    QCOMPARE(int(scoreNotes().size()), 1 + 88);
}

void TestMwPlayback::stopLeavesKeysTheComputerKeyboardHolds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("note");
    QTest::addColumn<bool>("playing");
    QTest::newRow("Z held, nothing playing") << 6 << 53 << false;
    QTest::newRow("Z held, a score playing") << 6 << 53 << true;
    QTest::newRow("8 held, a score playing") << 28 << 75 << true;
    QTest::newRow("B held, the score sounding C4 too") << 11 << 60 << true;
}

void TestMwPlayback::stopLeavesKeysTheComputerKeyboardHolds()
{
    // The stop releases every key of the score player; a key held on the computer keyboard
    // stays lit and sounding on the performance player until it is let go.
    QFETCH(int, code);
    QFETCH(int, note);
    QFETCH(bool, playing);
    threeNotes();
    if (playing) {
        QVERIFY(press(0));
        fakes.clock->advanceMs(500);
        fire(w->Ti2());
        QCOMPARE(keyLit(60), std::optional<bool>(true));   // the score's C4
    }
    fakes.keys->setKeyDown(code, true);
    QCOMPARE(fakes.sound->notesOn(0), (QList<Note>{{0, note, 90}}));
    QCOMPARE(keyLit(note), std::optional<bool>(true));
    fakes.sound->clear();

    QVERIFY(press(1));
    QCOMPARE(scoreNotes().size(), 88);   // the score player lets go of every key
    QVERIFY(!fakes.sound->notes.contains(Note{0, note, 0}));
    QCOMPARE(keyLit(note), std::optional<bool>(true));
    if (note != 60)
        QCOMPARE(keyLit(60), std::optional<bool>(false));

    fakes.keys->setKeyDown(code, false);
    QCOMPARE(fakes.sound->notes.constLast(), (Note{0, note, 0}));
    QCOMPARE(keyLit(note), std::optional<bool>(false));
}

void TestMwPlayback::chordPaletteExitKeepsPlaybackSounding()
{
    // The palette's C major (60 64 67 72) still sounds from a press before the score started;
    // the score's C4 (60) is sounding when the pointer leaves the palette's button.
    threeNotes();
    w->ChangeBB_Action(w->ChangeBB(1));
    QTest::mouseClick(w->CKBB(0), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QCOMPARE(scoreNotes(), (QList<Note>{{kScore, 60, 50}, {kScore, 64, 50}, {kScore, 67, 50}, {kScore, 72, 50}}));
    QVERIFY(press(0));
    Timer *t = w->Ti2();
    fakes.clock->advanceMs(500);
    fire(t);
    QCOMPARE(scoreNotes().last(), (Note{kScore, 60, 75}));
    fakes.sound->clear();

    auto leave = [](QWidget *control) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(control, &e);
    };
    // The palette lets go of its own keys, but not of C4, which the score holds now.
    leave(w->CKBB(0));
    QCOMPARE(scoreNotes(), (QList<Note>{{kScore, 64, 0}, {kScore, 67, 0}, {kScore, 72, 0}}));
    QCOMPARE(keyLit(60), std::optional<bool>(true));
    QCOMPARE(keyLit(64), std::optional<bool>(false));
    QCOMPARE(keyLit(72), std::optional<bool>(false));
    fakes.sound->clear();

    // A press while the score plays is refused and sounds nothing, so leaving that button,
    // or crossing others, releases nothing at all.
    QTest::mouseClick(w->CTBB(4), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    leave(w->CTBB(4));
    leave(w->CKBB(10));
    QVERIFY(scoreNotes().isEmpty());
    QCOMPARE(keyLit(60), std::optional<bool>(true));

    // The score goes on: its C4 ends when the score ends it, D4 follows.
    fakes.clock->advanceMs(500);
    fire(t, 2);
    QCOMPARE(scoreNotes(), (QList<Note>{{kScore, 60, 0}, {kScore, 62, 75}}));
    fakes.sound->clear();
    leave(w->CKBB(0));
    QVERIFY(scoreNotes().isEmpty());
}

void TestMwPlayback::defaultScaleLightsFollowsAndStops()
{
    w->ChangeTarvo(w->scaleSt);
    QVERIFY(cellCount() > 20);
    choose(false, true);   // manual, edit mode: key lights and the score following
    QVERIFY(press(0));
    Timer *t = w->Ti21();
    QList<int> litInOrder;
    for (int i = 1; i <= w->noteCount; ++i) {
        // To the event's due time (the clock counts whole nanoseconds), then one firing.
        fakes.clock->setMicroseconds(w->playbackStart() + w->Ptime[i] * double(w->d) + 0.001);
        fire(t);
        QCOMPARE(w->playbackNext(), i < w->noteCount ? i + 1 : 1);   // back to 1 at the end
        const int key = w->Pnote[i];
        NoteCV *cell = w->ICV(w->PPlace[i]);
        if (w->Pvel[i] != 0) {
            QCOMPARE(keyLit(key), std::optional<bool>(true));
            QVERIFY2(drawnOn(cell), qPrintable(QStringLiteral("event %1 not marked").arg(i)));
            litInOrder << key;
        } else if (key != 0 && i < w->noteCount) {
            QCOMPARE(keyLit(key), std::optional<bool>(false));
            QVERIFY(!drawnOn(cell));
        }
    }
    // The keys lit in the order of the scale, up and down again.
    const QList<int> scale{60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 76, 74, 72, 71, 69, 67, 65, 64, 62, 60};
    QCOMPARE(litInOrder, scale);
    QVERIFY(w->playbackPausing());
    // Play again after the pause, stop halfway: every key released and shown at rest.
    fakes.clock->advanceTicks(360);
    w->PlaybackPauseCheck();
    fakes.clock->setMicroseconds(w->playbackStart() + w->Ptime[9] * double(w->d) + 0.001);
    fire(t, 9);
    QCOMPARE(keyLit(w->Pnote[9]), std::optional<bool>(true));
    fakes.sound->clear();
    QVERIFY(press(1));
    QCOMPARE(scoreNotes().size(), 88);
    for (int key : scale)
        QVERIFY2(keyLit(key) == std::optional<bool>(false), qPrintable(QString::number(key)));
    for (int i = 1; w->ICV(i); ++i)
        QVERIFY(!drawnOn(w->ICV(i)));
}

void TestMwPlayback::oneStopEndsEveryPlayback_data()
{
    QTest::addColumn<bool>("listFirst");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("edit");
    QTest::newRow("list, then play; live") << true << true << false;
    QTest::newRow("list, then play; key lights") << true << false << false;
    QTest::newRow("list, then play; score following") << true << false << true;
    QTest::newRow("play, then list; live") << false << true << false;
    QTest::newRow("play, then list; key lights") << false << false << false;
    QTest::newRow("play, then list; score following") << false << false << true;
}

void TestMwPlayback::oneStopEndsEveryPlayback()
{
    // Whichever playback runs, the other start is refused, and one stop leaves silence.
    QFETCH(bool, listFirst);
    QFETCH(bool, live);
    QFETCH(bool, edit);
    putScore(QStringLiteral("A"), {60, 62, 64});
    putScore(QStringLiteral("B"), {65});
    w->LBList();
    threeNotes();
    choose(live, edit);
    const QList<Timer *> timers{w->Ti1(), w->Ti2(), w->Ti21(), w->Ti3(), w->Ti4(), w->Ti41()};
    auto fireAll = [&] {
        for (Timer *t : timers)
            fire(t, 4);
    };
    QVERIFY(press(listFirst ? 2 : 0));
    QVERIFY(!press(listFirst ? 0 : 2));
    QCOMPARE(w->playflag, !listFirst);
    QCOMPARE(w->repeatflag, listFirst);
    fakes.clock->advanceMs(500);
    fireAll();
    QCOMPARE(scoreNotes().value(0), (Note{kScore, 60, 75}));
    fakes.sound->clear();

    QVERIFY(press(1));
    QVERIFY(!w->playflag && !w->repeatflag);
    for (Timer *t : timers)
        QCOMPARE(t->Mode(), 0);
    QVERIFY(!w->ST(13)->Visible());
    QVERIFY(w->LB0()->Enabled());
    QVERIFY(samePicture(w->PlayCV(0)->Backdrop(), "PlayButton"));
    QVERIFY(samePicture(w->PlayCV(2)->Backdrop(), "RepeatButton"));
    QCOMPARE(scoreNotes().size(), 88);   // every key released, nothing sounded
    fakes.sound->clear();
    // Nothing plays again: not the rest of the score, not after a pause, not the next score.
    for (int i = 0; i < 4; ++i) {
        fakes.clock->advanceMs(3000);
        fakes.clock->advanceTicks(180);
        w->PlaybackPauseCheck();
        fireAll();
    }
    QVERIFY(scoreNotes().isEmpty());
    QVERIFY(!w->playbackPausing());
}

void TestMwPlayback::tempoChangeActsOnEventsToCome()
{
    threeNotes();
    QVERIFY(press(0));
    fakes.clock->advanceMs(300);
    fire(w->Ti2());
    QVERIFY(scoreNotes().isEmpty());   // due at 480 ms
    w->Event_KeyDown(QStringLiteral("\x1d"));   // right arrow: step 8, d 0.95
    QCOMPARE(w->d, 0.95f);
    w->SL(1)->setValue(15);   // d 0.6
    // Playback goes on from where it was, 300 ms into the list: C4 comes 180 x 0.6 = 108 ms
    // later, not at once (480 x 0.6 = 288 ms would be past already).
    fire(w->Ti2(), 3);
    QVERIFY(scoreNotes().isEmpty());
    fakes.clock->advanceMs(105);
    fire(w->Ti2(), 3);
    QVERIFY(scoreNotes().isEmpty());
    fakes.clock->advanceMs(5);
    fire(w->Ti2());
    QCOMPARE(scoreNotes(), (QList<Note>{{kScore, 60, 75}}));
    // The window's time 0 moved with the change: the event came when the due rule says.
    QVERIFY(fakes.clock->Microseconds() - w->playbackStart() >= w->Ptime[1] * double(w->d));
    QVERIFY(fakes.clock->Microseconds() - 5000 - w->playbackStart() < w->Ptime[1] * double(w->d));
}

void TestMwPlayback::scoreFollowingPagesAndMarks_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("scroll");
    // 840 further on, which the scroll bar takes down to whole bars: 720.
    QTest::newRow("983 stays") << 983 << 0;
    QTest::newRow("984 pages") << 984 << 720;
}

void TestMwPlayback::scoreFollowingPagesAndMarks()
{
    QFETCH(int, left);
    QFETCH(int, scroll);
    NoteCV *first = addCell("C498", 120);
    NoteCV *far = addCell("E498", left);
    choose(false, true);
    QVERIFY(press(0));
    Timer *t = w->Ti21();
    fire(t);   // C4 on, at time 0
    QVERIFY(drawnOn(first));
    QCOMPARE(w->MSB()->Value(), 0);
    fakes.clock->advanceMs(10000);
    fire(t);   // C4 off: the mark goes, none is drawn
    QVERIFY(!drawnOn(first));
    fire(t);   // E4 on, far right
    QCOMPARE(w->MSB()->Value(), scroll);
    QCOMPARE(far->Left(), left - scroll);   // back in view
    QVERIFY(drawnOn(far));
    fire(t);   // E4 off ends the pass: no mark is left
    QVERIFY(!drawnOn(far));
    QVERIFY(w->playbackPausing());
}

void TestMwPlayback::deletedCellIsPassedOver()
{
    addCell("C498", 120);
    addCell("D498", 120);
    NoteCV *third = addCell("E498", 136);
    choose(false, true);
    QVERIFY(press(0));
    w->ICV(1)->Close();   // the later cells move down one index
    QCOMPARE(w->ICV(2), third);
    fakes.clock->advanceMs(10000);
    fire(w->Ti21(), 6);
    // Every note still sounds (the list was built before), but no mark lands on a cell that
    // now holds another event's index.
    QCOMPARE(scoreNotes().size(), 6);
    QVERIFY(!drawnOn(third));
    QVERIFY(w->playbackPausing());
}

void TestMwPlayback::markOfARenumberedCellGoes_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("at the next event") << false;
    QTest::newRow("at the stop") << true;
}

void TestMwPlayback::markOfARenumberedCellGoes()
{
    // D4 sounds and carries the mark; C4, before it, is deleted by its own Backspace, so D4
    // takes its index. The mark still goes with the next event, or with the stop.
    QFETCH(bool, stop);
    threeNotes();
    NoteCV *d4 = w->ICV(2);
    choose(false, true);
    QVERIFY(press(0));
    int on = 0;
    for (int i = 1; i <= w->noteCount && !on; ++i)
        if (w->Pnote[i] == 62 && w->Pvel[i] != 0)
            on = i;
    QVERIFY(on > 0 && on < w->noteCount);
    fakes.clock->setMicroseconds(w->playbackStart() + w->Ptime[on] * double(w->d) + 0.001);
    fire(w->Ti21(), on);
    QCOMPARE(w->playbackNext(), on + 1);
    QVERIFY(drawnOn(d4));
    QVERIFY(w->ICV(1)->KeyDown(QStringLiteral("\b")));
    QCOMPARE(w->ICV(1), d4);
    if (stop) {
        QVERIFY(press(1));
    } else {
        fakes.clock->setMicroseconds(w->playbackStart() + w->Ptime[on + 1] * double(w->d) + 0.001);
        fire(w->Ti21());
        QCOMPARE(w->playbackNext(), on + 2);
    }
    QVERIFY(!drawnOn(d4));
}

void TestMwPlayback::staffMenuRefusedWhilePlaying_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("list");
    QTest::newRow("cut") << "0:小節カット" << false;
    QTest::newRow("copy") << "1:小節コピー" << false;
    QTest::newRow("paste") << "2:小節ペースト" << false;
    QTest::newRow("clear") << "3:小節クリア" << false;
    QTest::newRow("clear, the list playing") << "3:小節クリア" << true;
    QTest::newRow("insert") << "4:小節挿入" << false;
    QTest::newRow("double") << "5:全音符を2倍にする" << false;
    QTest::newRow("delete all") << "6:全音符を削除" << false;
    QTest::newRow("delete all, the list playing") << "6:全音符を削除" << true;
    QTest::newRow("open") << "7:楽譜を開く" << false;
    QTest::newRow("save") << "8:楽譜を保存" << false;
}

void TestMwPlayback::staffMenuRefusedWhilePlaying()
{
    // While a score plays, the staff's menu changes nothing, as the menu bar's commands do not;
    // once stopped, it acts again.
    QFETCH(QString, item);
    QFETCH(bool, list);
    auto choose = [&](const QString &text) {
        MenuItem base;
        QVERIFY(w->MCV()->ConstructContextualMenu(&base, 5, 5));
        MenuItem *hit = nullptr;
        for (int i = 0; i < base.Count(); ++i)
            if (base.Item(i)->Text == text)
                hit = base.Item(i);
        QVERIFY(hit);
        QVERIFY(w->MCV()->ContextualMenuAction(hit));
    };
    auto lefts = [&] {
        QList<int> out;
        for (int i = 1; w->ICV(i); ++i)
            out << w->ICV(i)->Left();
        return out;
    };
    if (list) {
        putScore(QStringLiteral("A"), {60, 62, 64, 0, 65, 67, 69, 71, 72});   // the last in bar 1
        putScore(QStringLiteral("B"), {65});
        w->LBList();
        QVERIFY(press(2));
    } else {
        threeNotes();                  // bar 0
        addCell("G498", 272);          // bar 1
        addCell("A498", 416);          // bar 2
        QVERIFY(press(0));
    }
    w->preCord[0] = 1;   // bar 1 was clicked last
    w->preCord[1] = 0;   // bar 0 was copied
    w->NoteChanged = true;
    const QList<int> before = lefts();
    QVERIFY(before.size() >= 5);
    fakes.clock->advanceMs(500);
    for (Timer *t : {w->Ti2(), w->Ti4()})
        fire(t);
    fakes.sound->clear();

    choose(item);
    QCOMPARE(lefts(), before);
    QCOMPARE(w->preCord[0], 1);
    QCOMPARE(w->preCord[1], 0);
    QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    QVERIFY(fakes.dialogs->openFilters.isEmpty());
    QVERIFY(fakes.dialogs->saveRequests.isEmpty());
    // Playback goes on undisturbed.
    QVERIFY(w->playflag || w->repeatflag);
    fakes.clock->advanceMs(1000);
    for (Timer *t : {w->Ti2(), w->Ti4()})
        fire(t, 3);
    QVERIFY(!scoreNotes().isEmpty());

    QVERIFY(press(1));
    w->preCord[0] = 1;
    choose(QStringLiteral("3:小節クリア"));
    QCOMPARE(lefts().size(), before.size() - 1);   // bar 1 held one cell
}

void TestMwPlayback::listPlaysRowAfterRowAndWraps()
{
    putScore(QStringLiteral("A"), {60});
    putScore(QStringLiteral("B"), {0});   // a rest only: it plays, silently
    putScore(QStringLiteral("C"), {64, 65}, 17, 4);
    w->LBList();
    QCOMPARE(w->LB0()->ListCount(), 3);
    w->LB0()->setListIndex(2);
    QVERIFY(press(2));
    QCOMPARE(title(), QStringLiteral("C"));
    QCOMPARE(w->inst, 16410);   // each score plays with its own instrument
    QCOMPARE(fakes.sound->instrument(kScore), 16410);
    QVERIFY(w->repeatflag);
    QVERIFY(!w->noteReading);
    QVERIFY(w->ST(13)->Visible());
    QVERIFY(!w->ST(17)->Visible());
    QVERIFY(!w->LB0()->Enabled());
    QVERIFY(samePicture(w->PlayCV(2)->Backdrop(), "RepeatButtonB"));
    fakes.clock->advanceMs(10000);
    fire(w->Ti4(), 4);
    QCOMPARE(scoreNotes().size(), 4);
    QCOMPARE(w->Ti4()->Mode(), 0);
    fakes.clock->advanceTicks(299);
    w->PlaybackPauseCheck();
    QCOMPARE(w->LB0()->ListIndex(), 2);
    fakes.clock->advanceTicks(1);
    w->PlaybackPauseCheck();
    QCOMPARE(w->LB0()->ListIndex(), 0);   // after the last row, the first
    QCOMPARE(title(), QStringLiteral("A"));
    QCOMPARE(w->inst, 1);
    QCOMPARE(w->Ti4()->Mode(), 2);
    QVERIFY(w->ST(13)->Visible());
    QVERIFY(!w->noteReading);
    QCOMPARE(w->playbackNext(), 1);
    QCOMPARE(w->noteCount, 2);
}

void TestMwPlayback::listPassesOverScoresWithoutCells()
{
    putScore(QStringLiteral("A"), {60});
    putScore(QStringLiteral("B"), {});
    putScore(QStringLiteral("C"), {});
    putScore(QStringLiteral("D"), {67});
    w->LBList();
    w->LB0()->setListIndex(1);
    QVERIFY(press(2));
    QCOMPARE(w->LB0()->ListIndex(), 3);   // B and C have no cell
    QCOMPARE(title(), QStringLiteral("D"));
    fakes.clock->advanceMs(10000);
    fire(w->Ti4(), 2);
    fakes.clock->advanceTicks(300);
    w->PlaybackPauseCheck();
    QCOMPARE(w->LB0()->ListIndex(), 0);
    QCOMPARE(title(), QStringLiteral("A"));
    QCOMPARE(w->Ti4()->Mode(), 2);
}

void TestMwPlayback::listWithoutCellsStops()
{
    putScore(QStringLiteral("A"), {});
    putScore(QStringLiteral("B"), {});
    w->LBList();
    QVERIFY(!press(2));   // no row has a cell: back to idle, and says why
    QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
    QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("楽譜リストの再生を止めました。"));
    QCOMPARE(fakes.dialogs->messagesShown.first().explanation, QStringLiteral("リストに音符のある楽譜がありません。"));
    QVERIFY(!w->repeatflag);
    QVERIFY(!w->noteReading);
    QVERIFY(w->LB0()->Enabled());
    QVERIFY(!w->ST(13)->Visible());
    QVERIFY(!w->ST(17)->Visible());
    QCOMPARE(w->Ti4()->Mode(), 0);
    QVERIFY(samePicture(w->PlayCV(2)->Backdrop(), "RepeatButton"));
    // One row only: refused.
    w->LB0()->RemoveRow(1);
    threeNotes();
    QVERIFY(!press(2));
}

void TestMwPlayback::failedLoadReturnsToIdle()
{
    putScore(QStringLiteral("A"), {60});
    putScore(QStringLiteral("B"), {62});
    w->LBList();
    // The selected row's file is gone when the list starts.
    QVERIFY(QFile::remove(scorelist::libraryFolder(data->path()) + QStringLiteral("/Score00/A.note")));
    QVERIFY(!press(2));
    QVERIFY(!w->repeatflag && !w->noteReading);
    // The user is told why the list stopped: which file, and why it could not be read.
    auto toldWhy = [this](int count) {
        QCOMPARE(fakes.dialogs->messagesShown.size(), count);
        const MessageSpec &m = fakes.dialogs->messagesShown.last();
        QCOMPARE(m.message, QStringLiteral("楽譜リストの再生を止めました。"));
        QVERIFY2(m.explanation.contains(QStringLiteral("A.note")), qPrintable(m.explanation));
        QVERIFY2(m.explanation.endsWith(QStringLiteral("ファイルまたはフォルダが見つかりません。")),
                 qPrintable(m.explanation));
    };
    toldWhy(1);
    QVERIFY(w->LB0()->Enabled());
    QVERIFY(!w->ST(13)->Visible() && !w->ST(17)->Visible());
    QVERIFY(samePicture(w->PlayCV(2)->Backdrop(), "RepeatButton"));
    for (Timer *t : {w->Ti3(), w->Ti4(), w->Ti41()})
        QCOMPARE(t->Mode(), 0);
    // The same when the next score of a playing list cannot be read.
    w->LB0()->setListIndex(1);
    QVERIFY(press(2));
    putScore(QStringLiteral("A"), {60});
    QVERIFY(QFile::remove(scorelist::libraryFolder(data->path()) + QStringLiteral("/Score00/A.note")));
    fakes.clock->advanceMs(10000);
    fire(w->Ti4(), 2);
    fakes.clock->advanceTicks(300);
    QCOMPARE(fakes.dialogs->messagesShown.size(), 1);   // nothing said while it plays
    w->PlaybackPauseCheck();
    QVERIFY(!w->repeatflag && !w->noteReading);
    toldWhy(2);
    QVERIFY(w->LB0()->Enabled());
    QCOMPARE(w->Ti4()->Mode(), 0);
    QVERIFY(!w->ST(13)->Visible());
}

void TestMwPlayback::listStartAsksAboutUnsavedEdits_data()
{
    QTest::addColumn<int>("answer");    // Dialogs::Answer to the save question
    QTest::addColumn<bool>("starts");
    QTest::newRow("cancel keeps the score") << int(Dialogs::Cancel) << false;
    QTest::newRow("do not save") << int(Dialogs::Alternate) << true;
    QTest::newRow("save, dialog cancelled: kept") << int(Dialogs::Action) << false;
}

void TestMwPlayback::listStartAsksAboutUnsavedEdits()
{
    QFETCH(int, answer);
    QFETCH(bool, starts);
    putScore(QStringLiteral("A"), {60});
    putScore(QStringLiteral("B"), {62});
    w->LBList();
    // Nothing unsaved: nothing asked.
    QVERIFY(press(2));
    QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    QVERIFY(press(1));
    QVERIFY(!w->repeatflag);

    w->ClearNotes();
    threeNotes();
    w->markEdited();
    fakes.dialogs->messageAnswers.enqueue(Dialogs::Answer(answer));
    QCOMPARE(press(2), starts);
    QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
    QCOMPARE(fakes.dialogs->messagesShown.first().alternateCaption, QStringLiteral("保存しない"));
    QCOMPARE(w->repeatflag, starts);
    QCOMPARE(title(), starts ? QStringLiteral("A") : w->EF(0)->Text());
    if (!starts) {
        QCOMPARE(w->ICV(3)->note, QStringLiteral("E498"));   // the edited score stays
        QVERIFY(!w->ICV(4));
        QVERIFY(w->unsavedEdits);
        QVERIFY(w->LB0()->Enabled());
    }
}

void TestMwPlayback::stopWhileTheNextScoreLoads()
{
    putScore(QStringLiteral("A"), {60, 62, 64});
    putScore(QStringLiteral("B"), {65});
    w->LBList();
    QVERIFY(press(2));
    fakes.clock->advanceMs(10000);
    fire(w->Ti4(), 6);
    fakes.clock->advanceTicks(300);
    // The stop is pressed while the next score loads (the load lets the event loop run).
    bool stopTaken = false;
    QTimer::singleShot(0, w, [&] { stopTaken = press(1); });
    w->PlaybackPauseCheck();
    QVERIFY(stopTaken);
    QVERIFY(!w->repeatflag && !w->noteReading);
    QCOMPARE(w->Ti4()->Mode(), 0);
    const int before = int(scoreNotes().size());
    fakes.clock->advanceMs(10000);
    fire(w->Ti4(), 3);
    QCOMPARE(int(scoreNotes().size()), before);
}

void TestMwPlayback::midiExportPress()
{
    // No cell: nothing to export, the press is still taken.
    QVERIFY(press(4));
    QVERIFY(samePicture(w->PlayCV(4)->Backdrop(), "MakeMidi0"));
    addCell("C498", 136);
    w->NoteChanged = false;   // just opened: exported all the same
    QVERIFY(press(4));
    QVERIFY(samePicture(w->PlayCV(4)->Backdrop(), "MakeMidi1"));
    w->PlayCV_MouseUp(w->PlayCV(4), 5, 5);
    QVERIFY(samePicture(w->PlayCV(4)->Backdrop(), "MakeMidi0"));
}

void TestMwPlayback::slideshowPress()
{
    fakes.desktop->current = QStringLiteral("/usr/share/backgrounds/Lake.png");
    fakes.desktop->folder = QStringLiteral("/usr/share/backgrounds");
    QVERIFY(press(3));
    QCOMPARE(w->ScreenTimer()->Mode(), 2);
    QVERIFY(samePicture(w->PlayCV(3)->Backdrop(), "ScreenSaver1"));
    QCOMPARE(w->desktopPicture, QStringLiteral("Lake.png"));
    QVERIFY(fakes.desktop->imagesSet.isEmpty());   // the first change comes with the timer
    w->playflag = true;   // playback does not matter to it
    QVERIFY(press(3));
    QCOMPARE(w->ScreenTimer()->Mode(), 0);
    QVERIFY(samePicture(w->PlayCV(3)->Backdrop(), "ScreenSaver0"));
    // The slideshow never changed the desktop, so there is nothing to put back.
    QVERIFY(fakes.desktop->imagesSet.isEmpty());
}

void TestMwPlayback::modeButtonsRefuseWhileBusy_data()
{
    QTest::addColumn<QString>("flag");
    for (const char *f : {"playflag", "repeatflag", "noteReading", "randomP", ""})
        QTest::newRow(*f ? f : "idle") << QString::fromLatin1(f);
}

void TestMwPlayback::modeButtonsRefuseWhileBusy()
{
    QFETCH(QString, flag);
    w->playflag = flag == QLatin1String("playflag");
    w->repeatflag = flag == QLatin1String("repeatflag");
    w->noteReading = flag == QLatin1String("noteReading");
    w->randomP = flag == QLatin1String("randomP");
    const bool busy = !flag.isEmpty();
    QCOMPARE(w->RBT_MouseDown(w->RBT(1), 1, 1), busy);
    QCOMPARE(w->RBL_MouseDown(w->RBL(1), 1, 1), busy);
    w->playflag = w->repeatflag = w->noteReading = w->randomP = false;
    // Edit mode stops the computer-keyboard piano and unlocks the fields; play mode undoes it.
    w->RBT(1)->setValue(true);
    QCOMPARE(w->Ti0()->Mode(), 0);
    QVERIFY(w->EF(0)->Enabled() && w->EFC()->Enabled());
    w->RBT(0)->setValue(true);
    QCOMPARE(w->Ti0()->Mode(), 2);
    QVERIFY(!w->EF(0)->Enabled() && !w->EFC()->Enabled());
}

void TestMwPlayback::tempoSlider_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("event");
    QTest::addColumn<float>("d");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("term");
    QTest::newRow("0") << 0 << "00FF5103124F80" << 1.5f << "40" << "Largo";
    QTest::newRow("7") << 7 << "00FF510307A120" << 1.0f << "110" << "Moderato";
    QTest::newRow("11") << 11 << "00FF5103051615" << 0.8f << "150" << "Allegro";
    QTest::newRow("15") << 15 << "00FF5103045C12" << 0.6f << "210" << "Prestissimo";
}

void TestMwPlayback::tempoSlider()
{
    QFETCH(int, step);
    QFETCH(QString, event);
    QFETCH(float, d);
    QFETCH(QString, label);
    QFETCH(QString, term);
    // Without preferences: d 1, no tempo event, the design texts.
    QCOMPARE(w->d, 1.0f);
    QCOMPARE(w->tempo, QString());
    QCOMPARE(w->ST(5)->Text(), QStringLiteral("120"));
    QCOMPARE(w->ST(25)->Text(), QString());
    w->SL(1)->setValue(step == 7 ? 8 : step);
    w->SL(1)->setValue(step);
    QCOMPARE(w->tempo, event);
    QCOMPARE(w->d, d);
    QCOMPARE(w->ST(5)->Text(), label);
    QCOMPARE(w->ST(25)->Text(), label);
    QCOMPARE(w->ST(11)->Text(), term);
}

void TestMwPlayback::volumeSlider_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("picture");
    QTest::newRow("0") << 0 << 0 << "Speaker0";
    QTest::newRow("3") << 3 << 3 << "Speaker1";
    QTest::newRow("4") << 4 << 4 << "Speaker2";
    QTest::newRow("6") << 6 << 5 << "Speaker2";
    QTest::newRow("7") << 7 << 5 << "Speaker2";
    QTest::newRow("9") << 9 << 7 << "Speaker3";
}

void TestMwPlayback::volumeSlider()
{
    QFETCH(int, value);
    QFETCH(int, level);
    QFETCH(QString, picture);
    w->SL(0)->setValue(value);
    QCOMPARE(fakes.volume->lastLevel(), level);
    QVERIFY(samePicture(w->SpeakerCV()->Backdrop(), qPrintable(picture)));
}

void TestMwPlayback::windowKeys()
{
    w->SL(0)->setValue(4);
    QVERIFY(w->Event_KeyDown(QStringLiteral("\x1e")));   // up
    QCOMPARE(w->SL(0)->Value(), 5);
    QCOMPARE(fakes.volume->lastLevel(), 4);
    // At the ends the sliders stay in their range.
    w->SL(0)->setValue(9);
    w->Event_KeyDown(QStringLiteral("\x1e"));
    QCOMPARE(w->SL(0)->Value(), 9);
    w->SL(1)->setValue(0);
    w->Event_KeyDown(QStringLiteral("\x1c"));   // left
    QCOMPARE(w->SL(1)->Value(), 0);
    w->Event_KeyDown(QStringLiteral("\x1d"));   // right
    QCOMPARE(w->SL(1)->Value(), 1);
    QCOMPARE(w->d, 1.4f);
    w->Event_KeyDown(QStringLiteral("\x1f"));   // down
    QCOMPARE(w->SL(0)->Value(), 8);
    // Return releases keys 1 to 127 on both players, the performance player first.
    fakes.sound->clear();
    QVERIFY(w->Event_KeyDown(QStringLiteral("\r")));
    QCOMPARE(fakes.sound->notes.size(), 254);
    QCOMPARE(fakes.sound->notes.first(), (Note{0, 1, 0}));
    QCOMPARE(fakes.sound->notes[1], (Note{1, 1, 0}));
    QCOMPARE(fakes.sound->notes.last(), (Note{1, 127, 0}));
    fakes.sound->clear();
    QVERIFY(w->Event_KeyDown(QStringLiteral("a")));
    QVERIFY(fakes.sound->notes.isEmpty());
    // A key pressed on the window itself reaches the handler.
    w->SL(1)->setValue(7);
    QTest::keyClick(w, Qt::Key_Right);
    QCOMPARE(w->SL(1)->Value(), 8);
    QCOMPARE(w->d, 0.95f);
}

void TestMwPlayback::instrumentMenusOpen()
{
    for (BevelButton *groups : {w->BBI0(), w->BBI2()}) {
        QCOMPARE(groups->ListCount(), 18);
        QCOMPARE(groups->Caption(), QStringLiteral("ピアノ系"));
        QCOMPARE(groups->List(17), QStringLiteral("ドラムセット"));
    }
    for (BevelButton *instruments : {w->BBI1(), w->BBI3()}) {
        QCOMPARE(instruments->ListCount(), 21);
        QCOMPARE(instruments->Caption(), QStringLiteral("グランドピアノ(普通の)"));
        QCOMPARE(instruments->List(8), QStringLiteral("グランドピアノワイド"));
    }
    QCOMPARE(w->inst, 1);
    QCOMPARE(w->performanceInstrument(), 1);
    QCOMPARE(fakes.sound->instrument(0), 1);
    QCOMPARE(fakes.sound->instrument(1), 1);
    w->BBI1()->chooseMenuRow(8);
    QCOMPARE(w->inst, 1025);
    QCOMPARE(fakes.sound->instrument(1), 1025);
}

void TestMwPlayback::instrumentChoices()
{
    // Drum kits: nine rows, the standard kit given at once.
    w->BBI0()->chooseMenuRow(17);
    QCOMPARE(w->BBI1()->ListCount(), 9);
    QCOMPARE(w->BBI1()->Caption(), QStringLiteral("標準的セット"));
    QCOMPARE(w->inst, 16385);
    QCOMPARE(fakes.sound->instrument(1), 16385);
    w->BBI0()->chooseMenuRow(15);
    w->BBI1()->chooseMenuRow(40);
    QCOMPARE(w->inst, 512);
    w->BBI0()->chooseMenuRow(2);
    w->BBI1()->chooseMenuRow(8);
    QCOMPARE(w->inst, 1041);
    w->BBI1()->chooseMenuRow(11);
    QCOMPARE(w->inst, 1042);
    QCOMPARE(w->BBI1()->Caption(), w->BBI1()->List(8));
    // The same group again: row 0 and its first number.
    w->BBI0()->chooseMenuRow(2);
    QCOMPARE(w->inst, 17);
    QCOMPARE(w->BBI1()->MenuValue(), 0);
    // The reed group: the two pairs write number 68 differently.
    w->BBI0()->chooseMenuRow(8);
    QCOMPARE(w->BBI1()->List(3), QStringLiteral("バリトンサックス"));
    w->BBI2()->chooseMenuRow(8);
    QCOMPARE(w->BBI3()->List(3), QStringLiteral("バりトンサックス"));
    QCOMPARE(w->BBI3()->Caption(), QStringLiteral("ソブラノサックス"));
    QCOMPARE(w->performanceInstrument(), 65);
    QCOMPARE(fakes.sound->instrument(0), 65);
    w->BBI3()->chooseMenuRow(3);
    QCOMPARE(w->performanceInstrument(), 68);
    // Piano again: row 8 now carries its prefix.
    w->BBI2()->chooseMenuRow(0);
    QCOMPARE(w->BBI3()->List(8), QStringLiteral("(GS)グランドピアノワイド"));
    QCOMPARE(w->performanceInstrument(), 1);
}

void TestMwPlayback::eachPairPlaysWhatItsMenuShows()
{
    // A group chosen in one pair never changes what the other pair's picks play.
    w->BBI2()->chooseMenuRow(8);    // performance pair: reeds
    w->BBI1()->chooseMenuRow(2);    // score pair still shows the piano names
    QCOMPARE(w->BBI1()->Caption(), QStringLiteral("エレクトリックグランドピアノ(軽い)"));
    QCOMPARE(w->inst, 3);
    QCOMPARE(fakes.sound->instrument(1), 3);
    w->BBI1()->chooseMenuRow(20);   // a row the reed list lacks
    QCOMPARE(w->inst, 3079);
    w->BBI0()->chooseMenuRow(15);   // score pair: effects
    w->BBI3()->chooseMenuRow(5);    // performance pair shows reeds
    QCOMPARE(w->performanceInstrument(), 70);
    QCOMPARE(fakes.sound->instrument(0), 70);
}

void TestMwPlayback::instrumentRestore_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("groupShown");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("caption");
    QTest::newRow("drums") << 17 << 0 << 17 << 16385 << "標準的セット";
    QTest::newRow("last effect") << 15 << 40 << 15 << 512 << "(GS)爆発";
    QTest::newRow("piano wide") << 0 << 8 << 0 << 1025 << "(GS)グランドピアノワイド";
    QTest::newRow("reed 3") << 8 << 3 << 8 << 68 << "バりトンサックス";
    QTest::newRow("separator takes the default") << 16 << 2 << 0 << 3 << "エレクトリックグランドピアノ(軽い)";
    QTest::newRow("group past the menu") << 99 << 0 << 0 << 1 << "グランドピアノ(普通の)";
    QTest::newRow("negative group") << -4 << 1 << 0 << 2 << "アップライトピアノ(明るい)";
    QTest::newRow("row past the group") << 5 << 9 << 5 << 41 << "バイオリン";
    QTest::newRow("negative row") << 9 << -1 << 9 << 73 << "ピッコロ";
}

void TestMwPlayback::instrumentRestore()
{
    QFETCH(int, group);
    QFETCH(int, row);
    QFETCH(int, groupShown);
    QFETCH(int, number);
    QFETCH(QString, caption);
    // Score pair, as a score file restores it.
    w->BBI0Action(group);
    w->BBI1Action(row);
    QCOMPARE(w->BBI0()->MenuValue(), groupShown);
    QCOMPARE(w->BBI0()->Caption(), w->BBI0()->List(groupShown));
    QCOMPARE(w->inst, number);
    QCOMPARE(w->BBI1()->Caption(), caption);
    QCOMPARE(fakes.sound->instrument(1), number);
    // Performance pair, as the preferences restore it; the score pair stays.
    w->BBI2Action(group);
    w->BBI3Action(row);
    QCOMPARE(w->performanceInstrument(), number);
    QCOMPARE(w->BBI3()->Caption(), caption);
    QCOMPARE(fakes.sound->instrument(0), number);
    QCOMPARE(w->inst, number);
}

void TestMwPlayback::noSoundIsToldOverTheWindowAndPlayingGoesOn_data()
{
    using NoOutput = SoundEngine::NoOutput;
    QTest::addColumn<NoOutput>("why");
    QTest::addColumn<QString>("words");
    // Tried again at later notes, as one lost: the sound starts once a server is up.
    QTest::newRow("none at the start") << NoOutput::AtStart
                                       << QStringLiteral("サウンドデバイスもサウンドサーバーも見つかりません。見つかれば、音は自動的に出ます。");
    // Tried again at later notes: not silent for good.
    QTest::newRow("lost while running") << NoOutput::Lost
                                        << QStringLiteral("サウンドデバイスかサウンドサーバーが見つかれば、音は自動的に戻ります。");
    // Found and took the stream, but never played it: not said to be missing.
    QTest::newRow("taken, never played") << NoOutput::NotPlayed
                                         << QStringLiteral("サウンドサーバーが音を再生しません。再生されるようになれば、音は自動的に出ます。");
}

void TestMwPlayback::noSoundIsToldOverTheWindowAndPlayingGoesOn()
{
    QFETCH(SoundEngine::NoOutput, why);
    QFETCH(QString, words);
    auto notices = [this] { return w->body()->findChildren<QLabel *>(QStringLiteral("SoundNotice")); };
    // The engine tells on a thread of its own: the window shows the notice from its own.
    bool told = false;
    std::thread engineThread([this, &told, why] { told = fakes.sound->tellNoOutput(why); });
    engineThread.join();
    QVERIFY(told);
    QVERIFY(notices().isEmpty());
    QTRY_COMPARE(notices().size(), 1);
    QLabel *notice = notices().front();
    QVERIFY(notice->isVisible());
    // The heading, then the words of the case.
    QTextDocument plain;
    plain.setHtml(notice->text());
    const QString heading = QStringLiteral("音を出せません");
    QVERIFY(plain.toPlainText().startsWith(heading));
    QCOMPARE(plain.toPlainText().mid(heading.size()).trimmed(), words);
    // Whole, on the body, off the piano's keys.
    QVERIFY(notice->width() >= notice->sizeHint().width());
    QVERIFY(w->body()->rect().contains(notice->geometry()));
    const QRect piano(w->PianoCV()->mapTo(w->body(), QPoint(0, 0)), w->PianoCV()->size());
    QVERIFY(!notice->geometry().intersects(piano));

    // Playing and editing go on meanwhile: the piano sounds and enters a note, Play starts.
    w->RBT(1)->setValue(true);
    fakes.sound->clear();
    QVERIFY(w->PianoCV_MouseDown(w->PianoCV(), 40, 150));   // D2
    QCOMPARE(fakes.sound->notesOn(kScore), (QList<Note>{{kScore, 38, 90}}));
    QCOMPARE(cellCount(), 1);
    w->NoteChanged = true;
    QVERIFY(press(0));
    QVERIFY(w->ST(13)->Visible());
    QVERIFY(notice->isVisible());

    // A press on it takes it away, and nothing brings it back.
    QPointer<QLabel> shown = notice;
    QTest::mouseClick(notice, Qt::LeftButton);
    QTRY_VERIFY(!shown);
    QVERIFY(press(1));
    QVERIFY(press(0));
    QCoreApplication::processEvents();
    QVERIFY(notices().isEmpty());
}

QTEST_MAIN(TestMwPlayback)
#include "test_mw_playback.moc"
