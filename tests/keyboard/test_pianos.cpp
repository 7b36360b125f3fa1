// The pianos on a real window offscreen with fake platform services: KeyPush and KeyPushH,
// presses on the on-screen piano, the computer keyboard as a second piano.

#include "layout/pictures.h"
#include "platform/input/qt_key_state.h"
#include "score/notecv.h"
#include "support/stamped_keys.h"
#include "support/stamped_mouse.h"
#include "support/window_fixture.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTest>

using Note = FakeSoundEngine::Note;

class TestPianos : public QObject, WindowFixture {
    Q_OBJECT

    Canvas *piano() const { return w->PianoCV(); }

    // True when the piano's drawing surface shows exactly the named picture at (x, 0).
    bool drawnAt(const QString &picture, int x) const
    {
        const QImage &surface = piano()->Surface();
        const QImage p = PictureItem::byName(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (surface.isNull() || p.isNull())
            return false;
        return surface.copy(x, 0, p.width(), p.height()) == p;
    }

    // Forgets what was sounded and drawn so far.
    void forget()
    {
        fakes.sound->clear();
        piano()->Refresh(true);
    }

    void press(int x, int y, bool expectTaken = true)
    {
        QCOMPARE(w->PianoCV_MouseDown(piano(), x, y), expectTaken);
    }

    // A new window on the program's real key state, shown.
    void openWithRealKeyState(FakeServices &services)
    {
        destroyWindow();
        Platform platform = fakePlatform(services, app->path(), data->path());
        platform.keys = std::make_shared<QtKeyState>();
        w = new MW(platform);
        w->open();
        w->show();
    }

private slots:
    void init()
    {
        makeFolders();
        build();
        forget();
    }
    void cleanup() { destroyWindow(); }

    void litAndRestPicturesDiffer()
    {
        // The checks below tell the two pictures apart by their pixels.
        for (auto [a, b] : {std::pair{"Key1", "Keys1"}, {"Key7", "KeyS7"}, {"Key6", "Keys6"}})
            QVERIFY(PictureItem::byName(a) != PictureItem::byName(b));
    }

    void keyPush_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("velocity");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("x");
        QTest::newRow("C4 on") << 60 << 90 << "Keys1" << 463;
        QTest::newRow("C4 off") << 60 << 0 << "Key1" << 463;
        QTest::newRow("C#4 on") << 61 << 50 << "KeyS7" << 483;
        QTest::newRow("C#4 off") << 61 << 0 << "Key7" << 483;
        QTest::newRow("C2") << 36 << 100 << "Keys1" << 1;
        QTest::newRow("C#2") << 37 << 100 << "KeyS7" << 21;
        QTest::newRow("D#2") << 39 << 100 << "KeyS7" << 61;
        QTest::newRow("D2") << 38 << 100 << "Keys5" << 34;
        QTest::newRow("C6 velocity 1 lights") << 84 << 1 << "Keys1" << 925;
        QTest::newRow("C7") << 96 << 1 << "Keys6" << 1156;
        QTest::newRow("B6 off") << 95 << 0 << "Key4" << 1123;
    }
    void keyPush()
    {
        QFETCH(int, note);
        QFETCH(int, velocity);
        QFETCH(QString, picture);
        QFETCH(int, x);
        w->KeyPush(note, velocity);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, note, velocity}}));
        QVERIFY(drawnAt(picture, x));
    }

    void keyPushOffThePianoOnlySounds()
    {
        for (auto [note, velocity] : {std::pair{35, 90}, {97, 90}, {21, 0}, {108, 0}})
            w->KeyPush(note, velocity);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, 35, 90}, {1, 97, 90}, {1, 21, 0}, {1, 108, 0}}));
        QVERIFY(piano()->Surface().isNull());
    }

    void keyPushTwiceThenRelease()
    {
        w->KeyPush(64, 70);
        w->KeyPush(64, 70);
        QVERIFY(drawnAt("Keys4", 529));
        w->KeyPush(64, 0);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, 64, 70}, {1, 64, 70}, {1, 64, 0}}));
        QVERIFY(drawnAt("Key4", 529));
        // Another key lit meanwhile stays lit: only the one key is drawn.
        w->KeyPush(60, 90);
        w->KeyPush(64, 0);
        QVERIFY(drawnAt("Keys1", 463));
    }

    void keyPushH_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("velocity");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("x");
        QTest::newRow("F2") << 41 << 90 << "Keys1" << 0;
        QTest::newRow("F#2") << 42 << 90 << "KeyS7" << 20;
        QTest::newRow("C6 off") << 84 << 0 << "Key1" << 825;
    }
    void keyPushH()
    {
        QFETCH(int, note);
        QFETCH(int, velocity);
        QFETCH(QString, picture);
        QFETCH(int, x);
        w->KeyPushH(note, velocity);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{0, note, velocity}}));
        QVERIFY(drawnAt(picture, x));
    }

    void keyPushHOffItsKeysOnlySounds()
    {
        w->KeyPushH(40, 90);
        w->KeyPushH(85, 90);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{0, 40, 90}, {0, 85, 90}}));
        QVERIFY(piano()->Surface().isNull());
    }

    void refreshShowsEveryKeyAtRest()
    {
        w->KeyPush(60, 90);
        QVERIFY(!piano()->Surface().isNull());
        piano()->Refresh(true);
        QVERIFY(piano()->Surface().isNull());
    }

    // ---- presses on the on-screen piano (play mode)

    void pressSoundsAndReleaseEndsOnBothPlayers_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("note");
        QTest::newRow("C#2 black band") << 30 << 120 << 37;
        QTest::newRow("C2 white band") << 30 << 121 << 36;
        QTest::newRow("D2") << 40 << 150 << 38;
    }
    void pressSoundsAndReleaseEndsOnBothPlayers()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, note);
        press(x, y);
        QCOMPARE(w->MDPoint, note);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, note, 90}}));
        w->PianoCV_MouseUp(piano(), 0, 0);
        QCOMPARE(fakes.sound->notes, (QList<Note>{{1, note, 90}, {1, note, 0}, {0, note, 0}}));
        QCOMPARE(cellCount(), 0);   // play mode enters nothing
    }

    void pressOnNoKeyAndOnAnEmptySlot()
    {
        press(40, 150);
        press(100, 50);   // E2-F2: no black key; the earlier note stays the pressed one
        QCOMPARE(w->MDPoint, 38);
        QCOMPARE(fakes.sound->notes.size(), 1);
        w->PianoCV_MouseUp(piano(), 0, 0);
        QCOMPARE(fakes.sound->notes.mid(1), (QList<Note>{{1, 38, 0}, {0, 38, 0}}));
        press(33, 150);   // between two white keys
        QCOMPARE(w->MDPoint, 0);
        press(50, 50);    // between two black keys
        QCOMPARE(w->MDPoint, 0);
    }

    void busyRefusesPress()
    {
        w->preNote[0] = 984;
        for (bool *f : {&w->playflag, &w->repeatflag}) {
            *f = true;
            press(40, 150, false);
            *f = false;
        }
        QVERIFY(fakes.sound->notes.isEmpty());
        QCOMPARE(w->MSB()->Value(), 0);
        QCOMPARE(w->preNote[0], 984);
        for (bool *f : {&w->randomP, &w->noteReading}) {
            *f = true;
            press(40, 150);
            *f = false;
        }
        QCOMPARE(fakes.sound->notes.size(), 2);
    }

    // ---- the computer keyboard

    void firstRunReleasesEveryKey()
    {
        // The window's opening ran the keyboard piano once: every key was seen up.
        makeFolders();
        delete w;
        w = nullptr;
        FakeServices fresh;
        buildOn(fresh);
        int offs = 0;
        for (const Note &n : fresh.sound->notes)
            offs += n.channel == 0 && n.velocity == 0;
        QCOMPARE(offs, 45);
        for (int slot : {1, 12, 25, 39, 40, 53})
            QVERIFY(w->flag[slot]);
        QVERIFY(!w->flag[0]);
        QVERIFY(!w->flag[13]);
    }

    void heldKeySoundsOnceAndLightsItsKey()
    {
        fakes.keys->setKeyDown(6, true);   // Z
        QCOMPARE(fakes.sound->notesOn(0), (QList<Note>{{0, 53, 90}}));
        QVERIFY(drawnAt("Keys1", 331));
        QVERIFY(!w->flag[1]);
        // Other keys going down and up while Z is held do not strike F3 again.
        fakes.keys->setKeyDown(5, true);    // G: not a piano key
        fakes.keys->setKeyDown(5, false);
        QCOMPARE(fakes.sound->notesOn(0).size(), 1);
        fakes.keys->setKeyDown(6, false);
        QCOMPARE(fakes.sound->notes.constLast(), (Note{0, 53, 0}));
        QVERIFY(drawnAt("Key1", 331));
        QVERIFY(w->flag[1]);
        QVERIFY(fakes.sound->notesOn(1).isEmpty());   // never the score player
    }

    void blackKeyAndTheTwoC5Keys()
    {
        fakes.keys->setKeyDown(28, true);   // 8: D#5
        QVERIFY(drawnAt("KeyS7", 754));
        fakes.keys->setKeyDown(28, false);
        QVERIFY(drawnAt("Key7", 754));
        fakes.sound->clear();
        // JIS layout: position 4 is Shift (56) and plays C5 like Y (16).
        QCOMPARE(w->key[4], 56);
        fakes.keys->setKeyDown(16, true);
        fakes.keys->setKeyDown(56, true);
        QCOMPARE(fakes.sound->notesOn(0), (QList<Note>{{0, 72, 90}, {0, 72, 90}}));
        fakes.keys->setKeyDown(16, false);
        QCOMPARE(fakes.sound->notes.constLast(), (Note{0, 72, 0}));
        QVERIFY(drawnAt("Key1", 694));
    }

    void aScaleLeavesNoKeyLit()
    {
        const int codes[] = {6, 7, 8, 9, 11, 45, 46, 43};   // Z X C V B N M comma: F3 to F4
        for (int code : codes) {
            fakes.keys->setKeyDown(code, true);
            fakes.keys->setKeyDown(code, false);
        }
        QCOMPARE(fakes.sound->notesOn(0).size(), 8);
        for (auto [picture, x] : {std::pair{"Key1", 331}, {"Key2", 364}, {"Key3", 397}, {"Key4", 430},
                                  {"Key1", 463}, {"Key5", 496}, {"Key4", 529}, {"Key1", 562}})
            QVERIFY2(drawnAt(picture, x), picture);
    }

    void editModeStopsTheKeyboardPiano()
    {
        w->RBT(1)->setValue(true);
        fakes.sound->clear();
        fakes.keys->setKeyDown(6, true);
        QVERIFY(fakes.sound->notes.isEmpty());
        // Back in play mode the keyboard piano looks at the keys at once: the held key sounds.
        w->RBT(0)->setValue(true);
        QTRY_COMPARE(fakes.sound->notesOn(0), (QList<Note>{{0, 53, 90}}));
        fakes.keys->setKeyDown(7, true);
        QCOMPARE(fakes.sound->notesOn(0), (QList<Note>{{0, 53, 90}, {0, 55, 90}}));
    }

    void editModeLetsHeldKeysGo()
    {
        fakes.keys->setKeyDown(6, true);    // Z: F3
        fakes.keys->setKeyDown(56, true);   // Shift: C5 on JIS
        QVERIFY(drawnAt("Keys1", 331));
        QVERIFY(drawnAt("Keys1", 694));
        // Choosing edit mode ends both notes at once and draws their keys at rest.
        w->RBT(1)->setValue(true);
        QCOMPARE(fakes.sound->notes.mid(2), (QList<Note>{{0, 53, 0}, {0, 72, 0}}));
        QVERIFY(drawnAt("Key1", 331));
        QVERIFY(drawnAt("Key1", 694));
        QVERIFY(w->flag[1]);
        QVERIFY(w->flag[12]);
        // Let go while editing, and back in play mode: nothing more is sounded.
        fakes.keys->setKeyDown(6, false);
        fakes.keys->setKeyDown(56, false);
        w->RBT(0)->setValue(true);
        QTest::qWait(20);
        QCOMPARE(fakes.sound->notes.size(), 4);
    }

    // The computer keyboard through the program's real key state, with key events as X11
    // delivers them (Qt key, modifiers, XKB key code), on the JIS layout.
    void shortcutsAndDialogsLeaveNoKeySounding()
    {
        FakeServices services;
        openWithRealKeyState(services);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->key[2], 57);   // F2 is Caps Lock
        const auto key = [&](QWidget *to, QEvent::Type type, int qtKey, quint32 xkb, Qt::KeyboardModifiers mods = {}) {
            QKeyEvent e(type, qtKey, mods, xkb, 0, 0);
            QApplication::sendEvent(to, &e);
        };
        const auto lit = [&](const QString &picture, int x) {
            const QImage p = PictureItem::byName(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return piano()->Surface().copy(x, 0, p.width(), p.height()) == p;
        };
        services.sound->clear();

        // Ctrl+S and Ctrl+O, as the menu shortcuts are typed: no note, no key lit.
        for (int letter : {Qt::Key_S, Qt::Key_O}) {
            const quint32 xkb = letter == Qt::Key_S ? 39 : 32;
            key(w, QEvent::KeyPress, Qt::Key_Control, 37, Qt::ControlModifier);
            key(w, QEvent::KeyPress, letter, xkb, Qt::ControlModifier);
            key(w, QEvent::KeyRelease, letter, xkb, Qt::ControlModifier);
            key(w, QEvent::KeyRelease, Qt::Key_Control, 37, Qt::ControlModifier);
        }
        QVERIFY2(services.sound->notes.isEmpty(), "a shortcut sounded a note");
        QVERIFY(!lit("Keys1", 100));

        // Caps Lock plays F2.
        key(w, QEvent::KeyPress, Qt::Key_CapsLock, 66);
        QCOMPARE(services.sound->notes, (QList<Note>{{0, 41, 90}}));
        QVERIFY(lit("Keys1", 100));
        key(w, QEvent::KeyRelease, Qt::Key_CapsLock, 66);
        QCOMPARE(services.sound->notes.constLast(), (Note{0, 41, 0}));
        QVERIFY(lit("Key1", 100));

        // Z held when a dialog opens goes up at once; Escape typed into the dialog (F#2 on the
        // JIS layout) plays nothing.
        services.sound->clear();
        key(w, QEvent::KeyPress, Qt::Key_Z, 52);
        QVERIFY(lit("Keys1", 331));
        {
            QWidget dialog;
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(services.sound->notes, (QList<Note>{{0, 53, 90}, {0, 53, 0}}));
            QVERIFY(lit("Key1", 331));
            key(&dialog, QEvent::KeyPress, Qt::Key_Escape, 9);
            key(&dialog, QEvent::KeyRelease, Qt::Key_Escape, 9);
            key(&dialog, QEvent::KeyRelease, Qt::Key_Z, 52);
        }
        QCOMPARE(services.sound->notes.size(), 2);
        QVERIFY(!lit("KeyS7", 120));

        // Losing the keyboard to another program lets a held key go as well.
        key(w, QEvent::KeyPress, Qt::Key_X, 53);
        QCOMPARE(services.sound->notes.constLast(), (Note{0, 55, 90}));
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QApplication::sendEvent(qApp, &deactivate);
        QCOMPARE(services.sound->notes.constLast(), (Note{0, 55, 0}));
        QVERIFY(lit("Key2", 364));
    }

    // Keys a pop-up menu takes, through the program's real key state on the JIS layout: Escape
    // is F#2 and Return C6 there.
    void keysAMenuTakesPlayNothing()
    {
        FakeServices services;
        openWithRealKeyState(services);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->RBT(0)->Value());
        // Key events with their X time; a key held down repeats as a release and a press that
        // share one time.
        ulong now = 1000;
        const auto key = [&](QWidget *to, QEvent::Type type, int qtKey, quint32 xkb, ulong time = 0) {
            QKeyEvent e(type, qtKey, {}, xkb, 0, 0);
            e.setTimestamp(time ? time : (now += 10));
            QApplication::sendEvent(to, &e);
        };
        // As Qt delivers a key event in a pop-up: to its window, then to the menu.
        const auto intoMenu = [&](QMenu &menu, QEvent::Type type, int qtKey, quint32 xkb, ulong time) {
            for (QObject *to : {static_cast<QObject *>(menu.windowHandle()), static_cast<QObject *>(&menu)}) {
                QKeyEvent e(type, qtKey, {}, xkb, 0, 0);
                e.setTimestamp(time);
                QApplication::sendEvent(to, &e);
            }
        };
        const auto repeat = [&](QWidget *to, int qtKey, quint32 xkb) {
            now += 10;
            key(to, QEvent::KeyRelease, qtKey, xkb, now);
            key(to, QEvent::KeyPress, qtKey, xkb, now);
        };
        const auto lit = [&](const QString &picture, int x) {
            const QImage p = PictureItem::byName(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return piano()->Surface().copy(x, 0, p.width(), p.height()) == p;
        };
        services.sound->clear();
        key(w, QEvent::KeyPress, Qt::Key_Z, 52);   // held before the menus open
        QCOMPARE(services.sound->notes, (QList<Note>{{0, 53, 90}}));

        // Escape closes one menu, Return chooses an item of another: neither plays, nor do the
        // repeats of the key held on after the menu has gone.
        for (int closing : {Qt::Key_Escape, Qt::Key_Return}) {
            const quint32 xkb = closing == Qt::Key_Escape ? 9 : 36;
            QMenu menu;
            bool chosen = false;
            QAction *item = menu.addAction(QStringLiteral("item"));
            connect(item, &QAction::triggered, this, [&] { chosen = true; });
            menu.popup(w->mapToGlobal(QPoint(700, 300)));
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            menu.setActiveAction(item);
            key(&menu, QEvent::KeyPress, closing, xkb);
            QTRY_VERIFY(!menu.isVisible());
            QCOMPARE(chosen, closing == Qt::Key_Return);
            repeat(w, closing, xkb);   // (Return on the window silences both players, by design)
            repeat(w, closing, xkb);
            key(w, QEvent::KeyRelease, closing, xkb);
        }
        QCOMPARE(services.sound->notesOn(0), (QList<Note>{{0, 53, 90}}));
        QVERIFY(!lit("KeyS7", 120));
        QVERIFY(!lit("Keys1", 925));
        QVERIFY(lit("Keys1", 331));   // Z is still held
        // Pressed anew with no menu open, Escape plays F#2 (its release, which carries a time,
        // waits for the events at hand: it might be X's repeat).
        services.sound->clear();
        key(w, QEvent::KeyPress, Qt::Key_Escape, 9);
        key(w, QEvent::KeyRelease, Qt::Key_Escape, 9);
        QTRY_COMPARE(services.sound->notes, (QList<Note>{{0, 42, 90}, {0, 42, 0}}));
        services.sound->clear();

        // X pressed while a menu is open and released after it closes plays nothing; Z, held
        // since before, is let go while the menu is open and ends its note.
        {
            QMenu menu;
            menu.addAction(QStringLiteral("item"));
            menu.popup(w->mapToGlobal(QPoint(700, 300)));
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            key(&menu, QEvent::KeyPress, Qt::Key_X, 53);
            key(&menu, QEvent::KeyRelease, Qt::Key_Z, 52);
            menu.hide();
        }
        QTRY_COMPARE(services.sound->notes, (QList<Note>{{0, 53, 0}}));
        QVERIFY(lit("Key1", 331));
        repeat(w, Qt::Key_X, 53);
        key(w, QEvent::KeyRelease, Qt::Key_X, 53);
        QCOMPARE(services.sound->notes.size(), 1);
        // Pressed again with no menu open, X plays.
        key(w, QEvent::KeyPress, Qt::Key_X, 53);
        QCOMPARE(services.sound->notes.constLast(), (Note{0, 55, 90}));
        key(w, QEvent::KeyRelease, Qt::Key_X, 53);
        QTRY_COMPARE(services.sound->notes.constLast(), (Note{0, 55, 0}));

        // Z held for the piano while a menu opens sounds on through X's repeats, which Qt
        // does not always mark as repeats there; let go in the menu, it ends its note.
        services.sound->clear();
        key(w, QEvent::KeyPress, Qt::Key_Z, 52);
        {
            QMenu menu;
            menu.addAction(QStringLiteral("item"));
            menu.popup(w->mapToGlobal(QPoint(700, 300)));
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            for (int i = 0; i < 3; ++i) {
                now += 10;
                intoMenu(menu, QEvent::KeyRelease, Qt::Key_Z, 52, now);
                intoMenu(menu, QEvent::KeyPress, Qt::Key_Z, 52, now);
                QTest::qWait(50);
            }
            QCOMPARE(services.sound->notes, (QList<Note>{{0, 53, 90}}));
            // A repeat whose press comes only after the release has been taken as one: held again.
            now += 10;
            intoMenu(menu, QEvent::KeyRelease, Qt::Key_Z, 52, now);
            QTest::qWait(80);
            intoMenu(menu, QEvent::KeyPress, Qt::Key_Z, 52, now);
            QCOMPARE(services.sound->notes.constLast(), (Note{0, 53, 90}));
            QVERIFY(lit("Keys1", 331));
            intoMenu(menu, QEvent::KeyRelease, Qt::Key_Z, 52, now += 10);
            QTRY_COMPARE(services.sound->notes.constLast(), (Note{0, 53, 0}));
        }
        QVERIFY(lit("Key1", 331));
    }

    // Return lets go of every sounding note but its own, through the program's real key state:
    // on the JIS layout Return plays C6, which sounds for as long as Return is held, through
    // X's repeats; on the US layout C6 is on \ and Return lets it go with the rest.
    void returnLetsGoOfEveryNoteButItsOwn_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("c6Key");   // the Qt key and XKB key code that play C6
        QTest::addColumn<uint>("c6Xkb");
        QTest::addColumn<bool>("c6SoundsOn");
        QTest::newRow("JIS: Return is C6") << 0 << int(Qt::Key_Return) << 36u << true;
        QTest::newRow("US: C6 is on \\") << 1 << int(Qt::Key_Backslash) << 51u << false;
    }
    void returnLetsGoOfEveryNoteButItsOwn()
    {
        QFETCH(int, layout);
        QFETCH(int, c6Key);
        QFETCH(uint, c6Xkb);
        QFETCH(bool, c6SoundsOn);
        FakeServices services;
        openWithRealKeyState(services);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->keyboardFlag = layout;
        const QVector<int> codes = layout == 0 ? QVector<int>{53, 36, 57, 94, 56} : QVector<int>{50, 42, 57, 56, 94};
        for (int i = 0; i < codes.size(); ++i)
            w->key[i] = codes[i];
        ulong now = 1000;
        const auto key = [&](QEvent::Type type, int qtKey, quint32 xkb, ulong time = 0) {
            QKeyEvent e(type, qtKey, {}, xkb, 0, 0);
            e.setTimestamp(time ? time : (now += 10));
            QApplication::sendEvent(w, &e);
        };
        // The last velocity sent for a key on a channel (-1: none).
        const auto last = [&](int channel, int note) {
            for (qsizetype i = services.sound->notes.size() - 1; i >= 0; --i)
                if (services.sound->notes[i].channel == channel && services.sound->notes[i].key == note)
                    return services.sound->notes[i].velocity;
            return -1;
        };
        const auto lit = [&](const QString &picture, int x) {
            const QImage p = PictureItem::byName(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return piano()->Surface().copy(x, 0, p.width(), p.height()) == p;
        };
        services.sound->clear();

        // F3 held on Z and a note of the score player sounding; then C6, and Return.
        key(QEvent::KeyPress, Qt::Key_Z, 52);
        w->KeyPush(60, 90);
        key(QEvent::KeyPress, c6Key, c6Xkb);
        QCOMPARE(last(0, 84), 90);
        if (c6Key != Qt::Key_Return)
            key(QEvent::KeyPress, Qt::Key_Return, 36);
        QCOMPARE(last(0, 53), 0);
        QCOMPARE(last(1, 60), 0);
        QCOMPARE(last(0, 84), c6SoundsOn ? 90 : 0);
        // Return held: X repeats it as a release and a press of one time, each press a Return
        // for the window.
        for (int i = 0; i < 3; ++i) {
            now += 30;
            key(QEvent::KeyRelease, Qt::Key_Return, 36, now);
            key(QEvent::KeyPress, Qt::Key_Return, 36, now);
            QTest::qWait(30);
        }
        QCOMPARE(last(0, 53), 0);
        QCOMPARE(last(0, 84), c6SoundsOn ? 90 : 0);
        QCOMPARE(services.sound->notesOn(0).count(Note{0, 84, 90}), 1);   // struck once
        if (c6SoundsOn)
            QVERIFY(lit("Keys1", 925));
        // Let go, C6 ends (its release, which carries a time, waits for the events at hand).
        key(QEvent::KeyRelease, c6Key, c6Xkb);
        QTRY_COMPARE(last(0, 84), 0);
        QTRY_VERIFY(lit("Key1", 925));
        key(QEvent::KeyRelease, Qt::Key_Return, 36);
        key(QEvent::KeyRelease, Qt::Key_Z, 52);
    }

    // A press on the on-screen piano and a key of the computer keyboard that the window handles
    // late (it stood still) sound with the time they were made, through the program's real key
    // state, which sees every input event and learns the window system's clock from them.
    void keysSoundWithTheTimeTheyWereMade()
    {
        FakeServices services;
        openWithRealKeyState(services);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Moves handled at once: the clock learns from the least delay of several (one handled
        // late on a busy machine would set it off).
        for (int i = 0; i < 5; ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            move.setTimestamp(keyStamp());
            QApplication::sendEvent(w, &move);
            QTest::qWait(5);
        }
        services.sound->clear();
        // How long before it was sent the first note was made, as the engine was told.
        long long sentNs = 0;
        const auto madeMsBefore = [&](int i) {
            return services.sound->noteTimes.value(i) ? double(sentNs - *services.sound->noteTimes[i]) / 1e6 : -1;
        };
        sentNs = input_time::steadyNowNs();
        sendStamped(piano(), QEvent::MouseButtonPress, QPoint(40, 150), keyStamp(sentNs - 150 * input_time::kMsNs));
        QCOMPARE(services.sound->notes, (QList<Note>{{1, 38, 90}}));
        // (The window system's stamps count whole milliseconds: a millisecond either way.)
        QVERIFY2(madeMsBefore(0) >= 149 && madeMsBefore(0) < 160, qPrintable(QString::number(madeMsBefore(0))));
        sendStamped(piano(), QEvent::MouseButtonRelease, QPoint(40, 150), 0);
        services.sound->clear();
        sentNs = input_time::steadyNowNs();
        sendStampedKey(w, QEvent::KeyPress, Qt::Key_Z, 52, keyStamp(sentNs - 200 * input_time::kMsNs));
        QCOMPARE(services.sound->notes, (QList<Note>{{0, 53, 90}}));
        QVERIFY2(madeMsBefore(0) >= 199 && madeMsBefore(0) < 210, qPrintable(QString::number(madeMsBefore(0))));
        // A press made by code has no time of its own: the engine times it as it comes.
        services.sound->clear();
        w->KeyPush(60, 90);
        QCOMPARE(services.sound->noteTimes, (QList<std::optional<long long>>{std::nullopt}));
    }

    void losingTheKeyboardReleasesHeldNotes()
    {
        fakes.keys->setKeyDown(6, true);    // Z: F3
        fakes.keys->setKeyDown(28, true);   // 8: D#5
        fakes.keys->releaseAll();
        const QList<Note> released = fakes.sound->notes.mid(2);
        QCOMPARE(released.size(), 2);
        QVERIFY(released.contains(Note{0, 53, 0}));
        QVERIFY(released.contains(Note{0, 75, 0}));
        QVERIFY(drawnAt("Key1", 331));
        QVERIFY(drawnAt("Key7", 754));
    }

    void layoutChangeTakesEffectAtTheNextChange()
    {
        fakes.keys->setKeyDown(56, true);   // Shift: C5 on JIS
        QCOMPARE(fakes.sound->notesOn(0), (QList<Note>{{0, 72, 90}}));
        // US: Shift is position 3 (B4) and position 4 is a key US keyboards lack.
        w->keyboardFlag = 1;
        for (int i = 0; i < 5; ++i)
            w->key[i] = QVector<int>{50, 42, 57, 56, 94}[i];
        fakes.keys->setKeyDown(5, true);   // any change runs the keyboard piano
        QCOMPARE(fakes.sound->notes.mid(1), (QList<Note>{{0, 71, 90}, {0, 72, 0}}));
    }
};

QTEST_MAIN(TestPianos)
#include "test_pianos.moc"
