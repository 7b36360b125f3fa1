// The main window's frame and lifecycle, built for real offscreen with fake platform services.

#include "files/doctypes.h"
#include "files/prefs.h"
#include "platform/desktop/gnome_desktop.h"
#include "platform/qt_dialogs.h"
#include "platform/sound/stream_timing.h"
#include "score/notecv.h"
#include "support/script_tools.h"
#include "support/stamped_mouse.h"
#include "support/window_fixture.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QMimeData>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>

// Runs its function as a close event reaches the object it watches, before the object's own.
class CloseSeen : public QObject {
public:
    explicit CloseSeen(std::function<void()> seen) : seen_(std::move(seen)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Close)
            seen_();
        return false;
    }

private:
    std::function<void()> seen_;
};

class TestWindow : public QObject, WindowFixture {
    Q_OBJECT

    QString prefsPath() const { return prefs::filePath(data->path()); }
    void writePrefs(const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(prefsPath()).path());
        QFile f(prefsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Asks the window to close as quitting does; true when it closed.
    bool requestClose()
    {
        QCloseEvent e;
        QCoreApplication::sendEvent(w, &e);
        return e.isAccepted();
    }

    // The window shown, and a place on it to press: the staff, a note cell on it, or the
    // window's bare body.
    std::pair<QWidget *, QPoint> showPlace(const QString &place)
    {
        build();
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            return {nullptr, {}};
        if (place == "staff")
            return {w->MCV(), QPoint(300, 100)};
        if (place == "cell") {
            NoteCV *c = w->NewICV();
            c->setLeft(200);
            c->setTop(144);
            c->ve = "9";
            c->dr = "4";
            c->nline = 60;
            c->setVisibleFlag(true);
            return {c, QPoint(5, 5)};
        }
        const QPoint bare(700, 30);
        return {w->body()->childAt(bare) ? nullptr : w->body(), bare};
    }
    // What double presses at that place have done: cells entered on the staff, the cell
    // deleted, the window minimised.
    int doublePressesSeen(const QString &place) const
    {
        if (place == "staff")
            return cellCount();
        if (place == "cell")
            return 1 - cellCount();
        return (w->windowState() & Qt::WindowMinimized) ? 1 : 0;
    }

private slots:
    void initTestCase() { RegisterFileTypes(); }   // as start-up does
    void init() { makeFolders(); }
    void cleanup() { destroyWindow(); }

    void startingStateBeforeOpening()
    {
        build(false);
        QCOMPARE(w->desktopPictures.size(), 0);
        for (const auto *a : {&w->PPlace, &w->Pnote, &w->Pvel, &w->Pcha})
            QCOMPARE(a->size(), 1);
        QCOMPARE(w->Ptime.size(), 1);
        QCOMPARE(w->noteString.size(), 1);
        QCOMPARE(w->flag.size(), 100);
        QVERIFY(!w->flag.contains(true));
        QCOMPARE(w->key.size(), 10);
        QCOMPARE(w->mIndex.size(), 7);
        QCOMPARE(w->kN.size(), 8);
        QVERIFY(!w->NoteChanged);
        QVERIFY(!w->busy());
        QCOMPARE(w->noteCount, 0);
        QVERIFY(w->ICV(0) != nullptr);
        QVERIFY(w->ICV(1) == nullptr);
        QVERIFY(w->ST(18) == nullptr);
        QCOMPARE(w->body()->size(), QSize(1420, 585));
    }

    void openingWithoutPreferences()
    {
        build();
        QCOMPARE(w->preNote[0], 136);
        QCOMPARE(w->preNote[1], 117);
        const QVector<int> jis = {53, 36, 57, 94, 56};
        QCOMPARE(w->key.mid(0, 5), jis);
        QCOMPARE(w->keyboardFlag, 0);
        QCOMPARE(w->backFlag, 0);
        QCOMPARE(w->mIndex[3], 8);
        QCOMPARE(w->mIndex[4], 0);
        QCOMPARE(w->cordPat, 8);
        QVERIFY(w->Rn != nullptr);
        QCOMPARE(w->scaleSt.size(), 111);
        QVERIFY(w->scaleSt.startsWith("C498 D498"));
        QVERIFY(w->ICV(1) == nullptr);   // the score stays empty
        QCOMPARE(w->DelayTimer()->Mode(), 1);
        QCOMPARE(w->DelayTimer()->Period(), 1500);
        QVERIFY(w->RBT(0)->Value());
        QCOMPARE(w->Ti0()->Mode(), 2);
        QVERIFY(!w->backdrop().isNull());
    }

    void revealAfterOneAndAHalfSeconds()
    {
        QElapsedTimer clock;
        clock.start();
        build();
        for (ControlWidget *c : {(ControlWidget *)w->SL(0), (ControlWidget *)w->NPP(), (ControlWidget *)w->LB0()})
            QVERIFY(!c->Visible());
        QVERIFY(w->EF(0)->Text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w->NPP()->Visible(), 4000);
        QVERIFY(clock.elapsed() >= 1450);
        for (ControlWidget *c : {(ControlWidget *)w->SL(0), (ControlWidget *)w->SL(1), (ControlWidget *)w->GB(1),
                                 (ControlWidget *)w->GB(2), (ControlWidget *)w->GB(3), (ControlWidget *)w->LB0(),
                                 (ControlWidget *)w->HMCV()})
            QVERIFY(c->Visible());
        QVERIFY(!w->GB(0)->Visible());
        QCOMPARE(w->EF(0)->Text(), QString("曲名"));
        QCOMPARE(w->EF(1)->Text(), QString("作曲家/解説"));
        QVERIFY(!w->NoteChanged);
        QCOMPARE(w->DelayTimer()->Mode(), 0);
        // Closing now asks nothing.
        QVERIFY(requestClose());
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    }

    void aScoreOpenedBeforeTheRevealKeepsItsTitle()
    {
        build();
        w->EF(0)->setText("ワルツ");
        w->EF(1)->setText("作者");
        QTRY_VERIFY_WITH_TIMEOUT(w->NPP()->Visible(), 4000);
        QCOMPARE(w->EF(0)->Text(), QString("ワルツ"));
        QCOMPARE(w->EF(1)->Text(), QString("作者"));
        QVERIFY(!w->NoteChanged);
    }

    void closePrompt_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveTo");   // empty: the save dialog is cancelled
        QTest::addColumn<int>("replace");      // the answer about a file already there; -1: none there
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("stillChanged");
        QTest::newRow("cancel") << int(Dialogs::Cancel) << QString() << -1 << false << true;
        QTest::newRow("don't save") << int(Dialogs::Alternate) << QString() << -1 << true << true;
        QTest::newRow("save, dialog cancelled") << int(Dialogs::Action) << QString() << -1 << false << true;
        QTest::newRow("save, written") << int(Dialogs::Action) << QString("score.note") << -1 << true << false;
        QTest::newRow("save, old file kept") << int(Dialogs::Action) << QString("old.note") << int(Dialogs::Cancel)
                                             << false << true;
        QTest::newRow("save, old file replaced") << int(Dialogs::Action) << QString("old.note")
                                                 << int(Dialogs::Action) << true << false;
    }
    void closePrompt()
    {
        QFETCH(int, answer);
        QFETCH(QString, saveTo);
        QFETCH(int, replace);
        QFETCH(bool, closes);
        QFETCH(bool, stillChanged);
        if (replace >= 0) {
            QFile old(data->filePath(saveTo));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        build();
        w->NoteChanged = true;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Answer(answer));
        if (replace >= 0)
            fakes.dialogs->messageAnswers.enqueue(Dialogs::Answer(replace));
        if (!saveTo.isEmpty())
            fakes.dialogs->saveAnswers.enqueue(data->filePath(saveTo));
        QCOMPARE(requestClose(), closes);
        QCOMPARE(fakes.dialogs->messagesShown.size(), replace >= 0 ? 2 : 1);
        const MessageSpec &m = fakes.dialogs->messagesShown.first();
        QCOMPARE(m.message, QString("アプリを閉じる前に、変更した楽譜を保存しますか？"));
        QCOMPARE(m.explanation, QString("保存しない場合は、変更した部分は破棄されます。 "));
        QCOMPARE(m.actionCaption, QString("保存"));
        QCOMPARE(m.alternateCaption, QString("保存しない"));
        QVERIFY(m.cancelVisible && m.alternateIsDefault);
        QCOMPARE(w->NoteChanged, stillChanged);
        // The preferences are written exactly when the window closes.
        QCOMPARE(QFile::exists(prefsPath()), closes);
        if (!saveTo.isEmpty())
            QVERIFY(QFile::exists(data->filePath(saveTo)));
        if (replace >= 0) {
            QFile old(data->filePath(saveTo));
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll() == "old", replace != Dialogs::Action);
        }
    }

    void quittingByButtonOrMenuAsksFirst_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("close button") << true;
        QTest::newRow("quit item") << false;
    }
    void quittingByButtonOrMenuAsksFirst()
    {
        QFETCH(bool, byButton);
        build();
        w->show();
        QAction *quitItem = nullptr;
        for (QAction *a : w->menuBarWidget()->actions())
            if (a->text() == QString("ファイル"))
                quitItem = a->menu()->actions().last();
        QVERIFY(quitItem && quitItem->text() == QString("終了"));
        auto quit = [&] {
            if (byButton)
                QVERIFY(w->SystemCV(0)->MouseDown(3, 3));
            else
                quitItem->trigger();
        };
        w->NoteChanged = true;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Cancel);
        quit();
        QTRY_COMPARE(fakes.dialogs->messagesShown.size(), 1);
        QVERIFY(w->isVisible());
        QVERIFY(w->NoteChanged);
        QVERIFY(!QFile::exists(prefsPath()));

        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);
        quit();
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(fakes.dialogs->messagesShown.size(), 2);
        QVERIFY(QFile::exists(prefsPath()));
    }

    void preferencesRoundTrip()
    {
        build();
        w->move(140, 90);
        w->keyboardFlag = 1;
        w->backFlag = 7;
        w->SL(0)->setValue(3);
        w->SL(1)->setValue(12);
        QVERIFY(requestClose());
        QVERIFY(QFile::exists(prefsPath()));
        destroyWindow();

        build();
        QCOMPARE(w->keyboardFlag, 1);
        const QVector<int> us = {50, 42, 57, 56, 94};
        QCOMPARE(w->key.mid(0, 5), us);
        QCOMPARE(w->backFlag, 7);
        QCOMPARE(w->SL(0)->Value(), 3);
        QCOMPARE(w->SL(1)->Value(), 12);
        QCOMPARE(w->x(), 140);
        QCOMPARE(w->y(), 90);
    }

    void damagedPreferencesStillOpenAndReveal_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not JSON") << QByteArray("{\"MWLeft\": 10,");
        QTest::newRow("missing keys") << QByteArray("{\"backFlag\": 3}");
        QTest::newRow("wrong types") << QByteArray("{\"MWLeft\":\"x\",\"MWTop\":[],\"keyboardFlag\":\"US\",\"backFlag\":true}");
        QTest::newRow("out of range") << QByteArray("{\"MWLeft\":10,\"MWTop\":10,\"keyboardFlag\":9,\"Sl0Value\":99,"
                                                    "\"Sl1Value\":-4,\"BBI2MenuValue\":-1,\"BBI3MenuValue\":500,"
                                                    "\"backFlag\":42,\"printerSetupStr\":\"@@@\"}");
    }
    void damagedPreferencesStillOpenAndReveal()
    {
        QFETCH(QByteArray, file);
        writePrefs(file);
        build();
        QVERIFY(w->backFlag >= 0 && w->backFlag <= 10);
        QVERIFY(w->keyboardFlag == 0 || w->keyboardFlag == 1);
        QVERIFY(w->SL(0)->Value() >= 0 && w->SL(0)->Value() <= 9);
        QVERIFY(w->SL(1)->Value() >= 0 && w->SL(1)->Value() <= 15);
        QCOMPARE(w->preNote[0], 136);   // the opening went on past the preferences
        QCOMPARE(w->DelayTimer()->Mode(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w->NPP()->Visible(), 4000);
    }

    // A data folder that cannot hold the program's folders is told in Japanese: at start-up
    // in place of the score list's rows, at closing in the message that the preferences could
    // not be saved.
    void aBrokenDataFolderIsToldInJapanese_data()
    {
        QTest::addColumn<QString>("file");      // the file standing where a folder should be
        QTest::addColumn<QString>("atClosing"); // the reason told at closing
        QTest::newRow("the data folder is a file")
            << "" << QStringLiteral("フォルダのあるべき場所にファイルがあります。");
        QTest::newRow("its Velkora folder is a file")
            << "Velkora" << QStringLiteral("同じ名前の項目がすでにあります。");
    }
    void aBrokenDataFolderIsToldInJapanese()
    {
        QFETCH(QString, file);
        QFETCH(QString, atClosing);
        const QString dataFolder = data->filePath("share");
        if (!file.isEmpty())
            QVERIFY(QDir().mkpath(dataFolder));
        QFile inTheWay(file.isEmpty() ? dataFolder : dataFolder + "/" + file);
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        fakes = FakeServices();
        fakes.clock->setTicks(1000);
        w = new MW(fakePlatform(fakes, app->path(), dataFolder));
        w->open();
        QCOMPARE(w->LB0()->ListCount(), 0);
        QCOMPARE(w->LB0()->EmptyText(), QStringLiteral("フォルダ「Score00」の中を表示できません。\n"
                                                       "フォルダのあるべき場所にファイルがあります。"));
        QVERIFY(requestClose());
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        const MessageSpec &m = fakes.dialogs->messagesShown.first();
        QCOMPARE(m.message, QStringLiteral("設定を保存できませんでした。"));
        QVERIFY2(m.explanation.endsWith(QStringLiteral("フォルダを作れません。") + atClosing), qPrintable(m.explanation));
    }

    void dragMovesTheWindowByThePointer()
    {
        build();
        w->move(200, 150);
        QVERIFY(w->Event_MouseDown(30, 40));
        QCOMPARE(w->XX, 30);
        QCOMPARE(w->YY, 40);
        QCOMPARE(w->preClick[0], 200);
        QCOMPARE(w->preClick[1], 150);
        w->Event_MouseDrag(50, 25);   // 20 right, 15 up
        QCOMPARE(w->pos(), QPoint(220, 135));
        w->Event_MouseDrag(30, 40);   // the pressed point again, relative to the moved window
        QCOMPARE(w->pos(), QPoint(220, 135));
        w->Event_MouseUp(30, 40);
        QCOMPARE(w->pos(), QPoint(220, 135));
    }

    void dragFollowsThePointerWhenTheLocalPositionLags()
    {
        build();
        w->move(200, 150);
        QWidget *body = w->body();
        const QPoint origin = body->mapToGlobal(QPoint(0, 0));
        auto send = [body](QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(body, &e);
        };
        send(QEvent::MouseButtonPress, {30, 40}, origin + QPoint(30, 40), Qt::LeftButton);
        send(QEvent::MouseMove, {50, 25}, origin + QPoint(50, 25), Qt::LeftButton);   // 20 right, 15 up
        QCOMPARE(w->pos(), QPoint(220, 135));
        // 10 right and 10 down more, reported before the last move has reached the screen: the
        // event's local position is still measured from the window's old place.
        send(QEvent::MouseMove, {60, 35}, origin + QPoint(60, 35), Qt::LeftButton);
        QCOMPARE(w->pos(), QPoint(230, 145));
        send(QEvent::MouseButtonRelease, {40, 50}, origin + QPoint(60, 35), Qt::NoButton);
        QCOMPARE(w->pos(), QPoint(230, 145));
    }

    // While a score plays, the scroll bar (once the pointer is on it) and the score list refuse
    // presses, and in play mode the title field does: a press and a drag there leave the window
    // where it stands, and the stop button still stops.
    void pressesAControlRefusesNeverMoveTheWindow_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("score scroll bar") << "MSB";
        QTest::newRow("score list") << "LB0";
        QTest::newRow("title field") << "EF";
    }
    void pressesAControlRefusesNeverMoveTheWindow()
    {
        QFETCH(QString, control);
        build();
        w->DelayTimer_Action(w->DelayTimer());   // the hidden panels show (the score list)
        w->OpenFile1("128,144,0,60,60,0,0,0,9,8,C498 160,141,0,62,62,0,0,0,9,8,D498 ;A;;0;0;7;0;0;");
        QVERIFY(w->PlayCV(0)->MouseDown(3, 3));   // ▶
        QVERIFY(w->playflag);

        QWidget *target = nullptr;
        if (control == "MSB") {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(w->MSB()->mapToGlobal(QPoint(5, 5))));
            QCoreApplication::sendEvent(w->MSB(), &enter);
            QVERIFY(!w->MSB()->Enabled());
            target = w->MSB()->findChild<QScrollBar *>();
        } else if (control == "LB0") {
            QVERIFY(!w->LB0()->Enabled());
            target = w->LB0()->view()->viewport();
        } else {
            QVERIFY(!w->EF(0)->isEnabled());
            target = w->EF(0)->editor();
        }
        QVERIFY(target && target->isVisible());

        // The pointer pressed at `from` on a widget and moved by `by` on the screen.
        auto drag = [](QWidget *on, QPoint from, QPoint by) {
            const QPoint start = on->mapToGlobal(from);
            auto send = [on, from, start](QEvent::Type type, QPoint moved, Qt::MouseButtons buttons) {
                QMouseEvent e(type, QPointF(from + moved), QPointF(start + moved), Qt::LeftButton, buttons,
                              Qt::NoModifier);
                QCoreApplication::sendEvent(on, &e);
            };
            send(QEvent::MouseButtonPress, QPoint(), Qt::LeftButton);
            send(QEvent::MouseMove, by / 2, Qt::LeftButton);
            send(QEvent::MouseMove, by, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, by, Qt::NoButton);
        };
        w->move(200, 150);
        const int pressedAt = w->tCT;
        drag(target, QPoint(target->width() / 2, target->height() / 2), QPoint(250, 30));
        QCOMPARE(w->pos(), QPoint(200, 150));
        QCOMPARE(w->tCT, pressedAt);   // no press on the body at all
        QCOMPARE(w->MSB()->Value(), 0);

        // The same gesture on the bare body moves the window.
        QVERIFY(!w->body()->childAt(700, 30));
        fakes.clock->advanceTicks(60);
        drag(w->body(), QPoint(700, 30), QPoint(250, 30));
        QCOMPARE(w->pos(), QPoint(450, 180));

        QVERIFY(w->PlayCV(1)->MouseDown(3, 3));   // ■
        QVERIFY(!w->playflag);
    }

    // In edit mode the title and composer fields take the keyboard. A dialog opened while
    // neither has it (the arrow keys step the sliders) leaves it so once it has closed and the
    // window is active again; opened from the composer field, it gives the keyboard back there.
    void dialogsGiveTheKeyboardBack_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("fromField");
        for (const char *command : {"save", "open", "MIDI export", "page setup", "print", "preferences", "about"}) {
            QTest::addRow("%s", command) << QString(command) << false;
            QTest::addRow("%s from the composer field", command) << QString(command) << true;
        }
    }
    void dialogsGiveTheKeyboardBack()
    {
        QFETCH(QString, command);
        QFETCH(bool, fromField);
        // The real dialogs, closed as soon as they show.
        Platform platform = fakePlatform(fakes = FakeServices(), app->path(), data->path());
        platform.dialogs = std::make_shared<QtDialogs>();
        w = new MW(platform);
        w->open();
        w->DelayTimer_Action(w->DelayTimer());   // the fields hold their texts
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->RBT(1)->setValue(true);              // edit mode: the fields take the keyboard
        if (fromField)
            w->EF(1)->setFocus();
        QWidget *const before = QApplication::focusWidget();
        QCOMPARE(before, fromField ? static_cast<QWidget *>(w->EF(1)->editor()) : nullptr);

        bool shown = false;
        QTimer::singleShot(0, w, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            shown = true;
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        if (command == "save")
            w->_FileSave_Action();
        else if (command == "open")
            w->_FileOpen_Action();
        else if (command == "MIDI export")
            w->_MidiSave_Action();
        else if (command == "page setup")
            w->_FileSetup_Action();
        else if (command == "print")
            w->_FilePrint_Action();
        else if (command == "preferences")
            w->_prefarance_Action();
        else
            w->_about_Action();
        QVERIFY(shown);
        // The window manager gives the window the keyboard back.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCoreApplication::processEvents();

        QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        if (fromField) {
            QCOMPARE(keys, before);
            return;
        }
        QVERIFY2(keys == w, qPrintable(QString("the keyboard is with %1").arg(keys->metaObject()->className())));
        QTest::keyClick(keys, Qt::Key_Right);
        QTest::keyClick(keys, Qt::Key_X);
        QCOMPARE(w->SL(1)->Value(), 8);
        QCOMPARE(w->EF(1)->Text(), QString("作曲家/解説"));
    }

    void doublePressMinimises_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("24 ticks") << 24 << true;
        QTest::newRow("25 ticks") << 25 << false;
    }
    void doublePressMinimises()
    {
        QFETCH(int, gap);
        QFETCH(bool, minimised);
        build();
        w->Event_MouseDown(5, 5);   // the first press after start never minimises
        QVERIFY(!(w->windowState() & Qt::WindowMinimized));
        QCOMPARE(w->tCT, 1000);
        fakes.clock->advanceTicks(gap);
        w->Event_MouseDown(5, 5);
        QCOMPARE(bool(w->windowState() & Qt::WindowMinimized), minimised);
        QCOMPARE(w->tCT, 1000 + gap);
    }

    // Two presses are timed by the stamps the window system gave them as they were made, not
    // by when the window handled them: a window that stalls between them still takes a quick
    // double press for one, and a slow one stays two presses however fast they are handled. A
    // press with no stamp (0) is timed with its partner by the tick counter at handling.
    // Places: the staff (a double press enters a cell), a note cell (it deletes the cell),
    // the window's body (it minimises the window).
    void doublePressesTimedByTheirStamps_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<quint64>("first");    // stamps, ms
        QTest::addColumn<quint64>("second");
        QTest::addColumn<int>("handledApart");  // ticks of the tick counter between the two
        QTest::addColumn<bool>("twice");        // taken for a double press
        const quint64 t = 5000000;   // far from the tick counter's own count (1000 ticks)
        const quint64 wrapped = 0xFFFFFFF0u;
        for (const char *place : {"staff", "cell", "body"}) {
            // The last stamp gap that still pairs: 24 ticks on the staff and the body (under
            // 25), 29 on a cell (under 30).
            const quint64 last = QByteArray(place) == "cell" ? 499 : 416;
            QTest::addRow("%s: stamped 70 ms apart, handled 600 ms apart", place) << place << t << t + 70 << 36 << true;
            QTest::addRow("%s: stamped 500 ms apart, handled at once", place) << place << t << t + 500 << 0 << false;
            QTest::addRow("%s: stamped %d ms apart", place, int(last)) << place << t << t + last << 0 << true;
            QTest::addRow("%s: stamped %d ms apart", place, int(last + 1)) << place << t << t + last + 1 << 0 << false;
            QTest::addRow("%s: 70 ms apart across the stamp's wrap", place)
                << place << wrapped << (wrapped + 70) % 0x100000000u << 36 << true;
            // One of the two without a stamp: the tick counter times both.
            QTest::addRow("%s: second unstamped, handled 10 ticks apart", place) << place << t << quint64(0) << 10 << true;
            QTest::addRow("%s: second unstamped, handled 36 ticks apart", place) << place << t << quint64(0) << 36 << false;
            QTest::addRow("%s: first unstamped, handled 10 ticks apart", place) << place << quint64(0) << t << 10 << true;
            QTest::addRow("%s: first unstamped, handled 36 ticks apart", place) << place << quint64(0) << t << 36 << false;
        }
    }
    void doublePressesTimedByTheirStamps()
    {
        QFETCH(QString, place);
        QFETCH(quint64, first);
        QFETCH(quint64, second);
        QFETCH(int, handledApart);
        QFETCH(bool, twice);
        const auto [target, at] = showPlace(place);
        QVERIFY(target);
        clickStamped(target, at, first);
        fakes.clock->advanceTicks(handledApart);
        clickStamped(target, at, second);
        QCOMPARE(doublePressesSeen(place), twice ? 1 : 0);
    }

    // A press whose stamp lies before the one of the press before it is a press of its own:
    // the window system's count moved on by more than half its range (24.8 days) between
    // them, or the two were stamped by different clocks. The timing starts afresh from it: a
    // click 600 ms later is a single one as well, and a double click after that is one.
    void aPressStampedBeforeTheLastIsASingleOne_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("second");
        const quint64 t = 5000000;
        for (const char *place : {"staff", "cell", "body"}) {
            QTest::addRow("%s: stamped 5 s before the last", place) << place << t << t - 5000;
            QTest::addRow("%s: stamped 24.9 days after the last", place)
                << place << t << (t + 0x80000000u + 5000) % 0x100000000u;
        }
    }
    void aPressStampedBeforeTheLastIsASingleOne()
    {
        QFETCH(QString, place);
        QFETCH(quint64, first);
        QFETCH(quint64, second);
        const auto [target, at] = showPlace(place);
        QVERIFY(target);
        clickStamped(target, at, first);
        fakes.clock->advanceTicks(5);   // handled quickly: only the stamps tell them apart
        clickStamped(target, at, second);
        QCOMPARE(doublePressesSeen(place), 0);
        fakes.clock->advanceTicks(5);
        const quint64 third = (second + 600) % 0x100000000u;
        clickStamped(target, at, third);
        QCOMPARE(doublePressesSeen(place), 0);
        fakes.clock->advanceTicks(5);
        clickStamped(target, at, (third + 70) % 0x100000000u);
        QCOMPARE(doublePressesSeen(place), 1);
    }

    void windowButtons()
    {
        build();
        Canvas *full = w->SystemCV(2);
        QVERIFY(full);
        const Picture normal = full->Backdrop();
        full->MouseEnter();
        QVERIFY(full->Backdrop().cacheKey() != normal.cacheKey() || normal.isNull());
        full->MouseExit();
        QCOMPARE(full->Backdrop().cacheKey(), normal.cacheKey());
        // Two presses on the full-screen button switch it on and off and never minimise.
        w->tCT = 0;
        QVERIFY(full->MouseDown(3, 3));
        QVERIFY(w->FullScreen());
        QVERIFY(full->MouseDown(3, 3));
        QVERIFY(!w->FullScreen());
        QCOMPARE(w->tCT, 0);
        QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    }

    void desktopPictureIsPutBackOnlyWhenChanged()
    {
        FakeServices keep;
        keep.desktop->current = "/usr/share/backgrounds/mine.png";
        // Nothing changed the picture: closing sets nothing.
        buildOn(keep);
        QVERIFY(requestClose());
        QVERIFY(keep.desktop->imagesSet.isEmpty());
        destroyWindow();

        // The program changed it: closing puts back exactly what was there.
        buildOn(keep);
        w->SetDesktopImage("/tmp/other.png");
        QVERIFY(requestClose());
        QCOMPARE(keep.desktop->imagesSet.last(), QString("/usr/share/backgrounds/mine.png"));
    }

    // Every way of quitting puts back the picture the slideshow set: the program quits once the
    // put-back has begun, which the fake desktop does 30 ms after the close (a picture still
    // being set before it, say), and not before. A put-back whose turn never comes (a desktop
    // that hangs) holds the quit DesktopBackground::kQuitWaitMs, never 0.2 s.
    void thePictureGoesBackAtEveryQuit_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("hangs");
        for (const QString way : {"Ctrl+Q", "the menu", "the window's close", "the close button"}) {
            QTest::newRow(qPrintable(way)) << way << false;
            QTest::newRow(qPrintable(way + ", the desktop hanging")) << way << true;
        }
    }

    void thePictureGoesBackAtEveryQuit()
    {
        QFETCH(QString, way);
        QFETCH(bool, hangs);
        QTemporaryDir pictures;
        QVERIFY(pictures.isValid());
        const QString picture = pictures.filePath("a.jpg");
        QVERIFY(writeEmptyFile(picture));
        const QString original = "/home/u/original.jpg";
        fakes = FakeServices();
        fakes.desktop->folder = pictures.path();
        fakes.desktop->current = original;
        buildOn(fakes);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(w->ScreenSaverToggle());
        w->ScreenTimer_Action(w->ScreenTimer());
        QCOMPARE(fakes.desktop->imagesSet, QStringList{picture});
        fakes.desktop->holdAnswers = true;

        QAction *quitItem = nullptr;
        for (QAction *a : w->menuBarWidget()->actions()) {
            if (a->text() == QString("ファイル"))
                quitItem = a->menu()->actions().last();
        }
        QVERIFY(quitItem && quitItem->text() == QString("終了"));
        QTimer giveUp;   // a quit that never comes ends the wait all the same
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
        // The times from the close event on: the desktop's answer, the quit; and how long this
        // thread, the window's, waited meanwhile for a processor (a busy machine's, not the quit's).
        QElapsedTimer sinceClose;
        stream_timing::RunDelay runDelay;
        runDelay.openHere();
        long long delayAtCloseNs = -1;
        qint64 begunMs = -1;
        QTimer begin;   // gone with the case, should the quit come first
        begin.setSingleShot(true);
        connect(&begin, &QTimer::timeout, this, [&] {
            begunMs = sinceClose.elapsed();
            fakes.desktop->answerNext();
        });
        CloseSeen closeSeen([&] {
            sinceClose.start();
            delayAtCloseNs = runDelay.ns();
            if (!hangs)
                begin.start(30);
        });
        w->installEventFilter(&closeSeen);
        QTimer::singleShot(0, this, [&] {
            if (way == "Ctrl+Q")
                QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
            else if (way == "the menu")
                quitItem->trigger();
            else if (way == "the window's close")
                w->close();
            else
                QVERIFY(w->SystemCV(0)->MouseDown(3, 3));
        });
        giveUp.start(5000);
        QCoreApplication::exec();
        QVERIFY(sinceClose.isValid());
        const qint64 quitMs = sinceClose.elapsed();
        const long long delayNs = runDelay.ns();
        const double heldUpMs = delayAtCloseNs >= 0 && delayNs >= 0 ? double(delayNs - delayAtCloseNs) / 1e6 : 0.0;
        w->removeEventFilter(&closeSeen);
        qInfo("quit %lld ms after the close, the window's thread held up %.1f ms", quitMs, heldUpMs);
        QVERIFY(!w->isVisible());
        if (hangs) {
            QCOMPARE(fakes.desktop->imagesSet, QStringList{picture});
            QCOMPARE(fakes.desktop->waiting(), 1);
            QVERIFY2(quitMs >= DesktopBackground::kQuitWaitMs - 20 && quitMs < 200 + heldUpMs,
                     qPrintable(QString("quit %1 ms after the close (held up %2 ms)").arg(quitMs).arg(heldUpMs)));
        } else {
            QCOMPARE(fakes.desktop->imagesSet, QStringList({picture, original}));
            QVERIFY2(begunMs >= 0 && quitMs >= begunMs && quitMs < begunMs + 50 + heldUpMs,
                     qPrintable(QString("put back %1 ms, quit %2 ms after the close (held up %3 ms)")
                                    .arg(begunMs).arg(quitMs).arg(heldUpMs)));
        }
    }

    void slowServicesWaitForTheFirstPaint()
    {
        // Reading the desktop picture runs a program, and the instruments' load takes the
        // machine for a second: neither may hold up the window's first look.
        fakes = FakeServices();
        fakes.desktop->current = "/usr/share/backgrounds/mine.png";
        buildOn(fakes);   // opened and shown, not painted yet
        QCOMPARE(fakes.desktop->readCalls, 0);
        QCOMPARE(fakes.sound->startCalls, 0);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(fakes.sound->startCalls, 1);
        QCOMPARE(w->desktopPicture, QString("mine.png"));
        // Once only, however often the window paints.
        const int reads = fakes.desktop->readCalls;
        w->repaint();
        QTest::qWait(50);
        QCOMPARE(fakes.sound->startCalls, 1);
        QCOMPARE(fakes.desktop->readCalls, reads);
    }

    // A gsettings of the test's own, first on the search path, run through the in-order helper:
    // it writes down its arguments and answers a get with was.png; while its folder holds
    // "hang", every call starts a child and waits for it for ever instead (the pids written
    // down, a line a call). "from the start": the read after the first paint hangs, and the
    // window's event loop goes on meanwhile; a picture then set, and the put-back, wait behind
    // it, and quitting waits about DesktopBackground::kQuitWaitMs for them; once the window has
    // gone, so has the read's gsettings, with its child. "at the quit": the picture was read and
    // changed, and putting it back hangs; "never": it is put back. Either way the put-back has
    // begun at the close, so the quit waits for nothing, and it is let go, not cut: both keys
    // are set once the program has gone, or the hanging gsettings is ended by the helper's own
    // deadline, with its child. Nothing set: the quit waits for nothing either.
    void gsettingsNeverHoldsTheWindowOrTheQuit_data()
    {
        QTest::addColumn<QString>("hang");
        QTest::addColumn<bool>("changes");   // whether the program sets a picture
        QTest::newRow("from the start, a picture set") << "start" << true;
        QTest::newRow("from the start, nothing set") << "start" << false;
        QTest::newRow("at the quit") << "quit" << true;
        QTest::newRow("never") << "never" << true;
    }

    void gsettingsNeverHoldsTheWindowOrTheQuit()
    {
        QFETCH(QString, hang);
        QFETCH(bool, changes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString was = dir.filePath("was.png");
        const QString picture = dir.filePath("a.png");
        for (const QString &path : {was, picture}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto uri = [](const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); };
        QVERIFY(writeScript(dir, "gsettings",
                            QString("echo \"$@\" >> '%1'\n"
                                    "if [ -e '%2' ]; then sleep 120 & echo $$ $! >> '%3'; wait; fi\n"
                                    "if [ \"$1\" = get ]; then echo \"'%4'\"; fi")
                                .arg(dir.filePath("calls"), dir.filePath("hang"), dir.filePath("pids"), uri(was))));
        const auto hangFromNowOn = [&dir] {
            QFile file(dir.filePath("hang"));
            return file.open(QIODevice::WriteOnly);
        };
        if (hang == "start")
            QVERIFY(hangFromNowOn());
        const PathFirst pathFirst(dir);

        fakes = FakeServices();
        Platform platform = fakePlatform(fakes, app->path(), data->path());
        auto gnome = std::make_shared<GnomeDesktopBackground>(std::make_shared<QProcessRunner>(), dir.path(),
                                                              QStringList(), VELKORA_IN_ORDER_PATH);
        GnomeDesktopBackground *desktop = gnome.get();   // the window holds it alone, and ends it
        platform.desktop = std::move(gnome);

        // How long the window's event loop went without turning: a timer's largest gap.
        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
        w = new MW(platform);
        platform = Platform();
        w->open();
        sinceTick.start();
        ticker.start();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (hang == "start") {
            QTRY_VERIFY(readFile(dir, "pids").endsWith('\n'));   // the read after the first paint hangs
            QTest::qWait(300);
            QVERIFY2(largestGap < 1000, qPrintable(QString("the event loop stood still for %1 ms").arg(largestGap)));
            QVERIFY(w->desktopPicture.isEmpty());   // not known yet
        } else {
            QTRY_COMPARE(w->desktopPicture, QString("was.png"));
        }
        if (changes)
            w->SetDesktopImage(picture);
        if (hang != "start") {
            // The set has been answered once a read asked after it has.
            bool answered = false;
            desktop->readImage([&answered](const QString &) { answered = true; });
            QTRY_VERIFY(answered);
        }
        if (hang == "quit")
            QVERIFY(hangFromNowOn());

        QTimer giveUp;   // a quit that never comes ends the wait all the same
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
        // Closed from the event loop, as the user closes it, so that a quit asked at once is seen.
        QElapsedTimer quitting;
        bool closed = false;
        QTimer::singleShot(0, this, [&] {
            quitting.start();
            closed = requestClose();
        });
        giveUp.start(5000);
        QCoreApplication::exec();
        const qint64 quitMs = quitting.elapsed();
        ticker.stop();
        QVERIFY(closed);
        qInfo("quit after %lld ms", quitMs);
        if (hang == "start" && changes) {
            QVERIFY2(quitMs >= DesktopBackground::kQuitWaitMs - 20 && quitMs < DesktopBackground::kQuitWaitMs + 400,
                     qPrintable(QString("quit after %1 ms").arg(quitMs)));
        } else {
            // Not held for the wait (a busy machine takes some tens of milliseconds to quit).
            QVERIFY2(quitMs < DesktopBackground::kQuitWaitMs + 50, qPrintable(QString("quit after %1 ms").arg(quitMs)));
        }

        if (hang == "quit")   // the put-back's gsettings, started by the helper the quit let go
            QTRY_VERIFY(readFile(dir, "pids").endsWith('\n'));
        QList<pid_t> pids;
        for (const QString &line : readFile(dir, "pids").split('\n', Qt::SkipEmptyParts)) {
            for (const QString &pid : line.split(' '))
                pids << pid.toInt();
        }
        const KillWhenFailed killWhenFailed{pids};
        QElapsedTimer destroying;
        destroying.start();
        destroyWindow();
        // Not held by the hanging gsettings: waiting for it would take the 120 s of its sleep, or
        // the 30 s QProcess's own destructor waits. A few milliseconds here; under the sanitizers
        // beside twelve busy loops one took 504 ms.
        qInfo("destroyed in %lld ms", destroying.elapsed());
        QVERIFY2(destroying.elapsed() < 2000, qPrintable(QString("destroyed in %1 ms").arg(destroying.elapsed())));
        QCOMPARE(pids.size(), hang == "never" ? 0 : 2);
        if (hang == "start") {
            QVERIFY(processGone(pids[0]));   // the read's gsettings, killed and reaped
            QTRY_VERIFY_WITH_TIMEOUT(processEnded(pids[1]), 1000);   // its child
        } else if (hang == "quit") {
            // The put-back's gsettings runs on, let go, until the helper's deadline ends it.
            QVERIFY(!processEnded(pids[0]));
            QTRY_VERIFY_WITH_TIMEOUT(processEnded(pids[0]) && processEnded(pids[1]),
                                     GnomeDesktopBackground::kInOrderDeadlineMs + 1000);
        }

        const QString get = "get org.gnome.desktop.background picture-uri\n";
        const auto set = [&uri](const char *key, const QString &path) {
            return QString("set org.gnome.desktop.background %1 '%2'\n").arg(key, uri(path));
        };
        // From the start, only the read runs: the set and the put-back wait behind it.
        QString calls = get;
        if (hang != "start")
            calls += set("picture-uri", picture) + set("picture-uri-dark", picture) + get + set("picture-uri", was);
        if (hang == "never")
            calls += set("picture-uri-dark", was);
        QTRY_COMPARE(readFile(dir, "calls"), calls);
    }

    void fieldsMarkTheScoreChanged()
    {
        build();
        w->NoteChanged = false;
        w->EF(1)->setText("x");
        QVERIFY(w->NoteChanged);
        QCOMPARE(w->focusEF, 0);
        w->EF_GotFocus(w->EF(1));
        QCOMPARE(w->focusEF, 1);
        w->EF_LostFocus(w->EF(1));
        QCOMPARE(w->focusEF, 1);
        QVERIFY(!w->RMCV_MouseDown(w->RMCV(), 1, 1));
    }

    void busyRefusesDrops()
    {
        build();
        const QString path = data->filePath("a.note");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("C498 ;題;;0;0;7;0;0;\r");
        f.close();
        DragItem drop;
        drop.files = {path, data->filePath("b.note")};
        w->randomP = true;
        w->EF(0)->setText("");
        w->Event_DropObject(&drop, 0);
        QVERIFY(w->ICV(1) == nullptr);
        w->randomP = false;
        DragItem midi;
        midi.files = {data->filePath("x.mid")};
        w->Event_DropObject(&midi, 0);
        QVERIFY(w->ICV(1) == nullptr);
    }

    void dropsTakeTheFirstScoreFileWhenNotBusy_data()
    {
        QTest::addColumn<int>("busyFlag");
        QTest::newRow("noteReading") << 0;
        QTest::newRow("randomP") << 1;
        QTest::newRow("playflag") << 2;
        QTest::newRow("repeatflag") << 3;
    }
    void dropsTakeTheFirstScoreFileWhenNotBusy()
    {
        QFETCH(int, busyFlag);
        build();
        auto writeScore = [this](const QString &name, const QByteArray &line) {
            QFile f(data->filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(line);
        };
        writeScore("a.note", "128,144,0,60,60,0,0,0,9,8,C498 160,141,0,62,62,0,0,0,9,8,D498 ;A;;0;0;7;0;0;\r");
        writeScore("b.note", "128,144,0,60,60,0,0,0,9,8,C498 ;B;;0;0;7;0;0;\r");
        bool *flags[] = {&w->noteReading, &w->randomP, &w->playflag, &w->repeatflag};
        DragItem drop;
        drop.files = {data->filePath("a.note"), data->filePath("b.note")};

        *flags[busyFlag] = true;
        w->Event_DropObject(&drop, 0);
        QCOMPARE(cellCount(), 0);
        QVERIFY(w->EF(0)->Text().isEmpty());

        // The same drop once the work has stopped: the first file only.
        *flags[busyFlag] = false;
        w->Event_DropObject(&drop, 0);
        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->EF(0)->Text(), QString("A"));
    }

    void dragsOfferedOnlyForAScoreFileFirst()
    {
        build();
        auto offered = [this](const QStringList &names) {
            auto *mime = new QMimeData;
            QList<QUrl> urls;
            for (const QString &n : names)
                urls << QUrl::fromLocalFile(data->filePath(n));
            mime->setUrls(urls);
            QDragEnterEvent e(QPoint(400, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
            delete mime;
            return e.isAccepted();
        };
        QVERIFY(offered({"a.note", "x.mid"}));
        QVERIFY(!offered({"x.mid", "a.note"}));
        QVERIFY(!offered({"notes.txt"}));
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
