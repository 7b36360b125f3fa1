// The window toolkit: design values by name, window coordinates inside containers, what is
// seen, radio groups, claimed presses, contextual and pop-up menus, timers, text fields,
// lists, note players and the fitting of captions.

#include "platform/platform.h"
#include "platform/toolkit/fonts.h"
#include "platform/toolkit/toolkit.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The body of a window: what the controls are placed on.
std::unique_ptr<QWidget> makeBody()
{
    auto body = std::make_unique<QWidget>();
    body->resize(1420, 585);
    return body;
}

void sendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

struct FakeSound : SoundEngine {
    QList<QPair<int, int>> instruments;   // channel, number
    QList<QList<int>> notes;              // channel, key, velocity
    void setInstrument(int channel, int n) override { instruments.append({channel, n}); }
    void playNote(int channel, int key, int velocity) override { notes.append({channel, key, velocity}); }
    void allNotesOff() override {}
    bool ready() const override { return true; }
};

// Chooses the menu item with the given text, without a modal menu.
MenuRunner choose(const QString &text, int *shown = nullptr)
{
    return [text, shown](MenuItem *root, QWidget *, const QPoint &) -> MenuItem * {
        if (shown)
            ++*shown;
        for (int i = 0; i < root->Count(); ++i)
            if (root->Item(i)->Text == text)
                return root->Item(i);
        return nullptr;
    };
}

} // namespace

class TestToolkit : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setMenuRunner({}); }

    void designValuesByName()
    {
        PagePanel panel;
        QVERIFY(panel.setDesignValue("PanelCount", 2));
        QVERIFY(panel.setDesignValue("Value", 1));   // an Integer: the second page
        QCOMPARE(panel.Value(), 1);
        QVERIFY(panel.setDesignValue("VALUE", 0));
        QCOMPARE(panel.Value(), 0);

        BevelButton button;
        QVERIFY(button.setDesignValue("Value", true));   // a Boolean: shown pressed
        QVERIFY(button.Value());
        QVERIFY(button.setDesignValue("BackColor", QVariant::fromValue(0xFFFFFFu)));
        QCOMPARE(button.BackColor, QColor(255, 255, 255));
        QVERIFY(button.setDesignValue("TextColor", QColor(0x19, 0x19, 0x19)));
        QCOMPARE(button.TextColor, QColor(0x19, 0x19, 0x19));

        Label label;
        QVERIFY(label.setDesignValue("Multiline", true));
        QVERIFY(label.MultiLine);
        QVERIFY(label.setDesignValue("textfont", QStringLiteral("Osaka")));
        QCOMPARE(label.TextFont, QStringLiteral("Osaka"));

        for (const char *harmless : {"LockLeft", "TabIndex", "AutoDeactivate", "DataField", "TabStop"})
            QVERIFY2(label.setDesignValue(harmless, 0), harmless);
        QVERIFY(!label.setDesignValue("NoSuchProperty", 1));

        Timer timer;
        QVERIFY(timer.setDesignValue("Period", 1500));
        QCOMPARE(timer.Period(), 1500);
        QCOMPARE(timer.Mode(), 0);
    }

    void windowCoordinatesInsideContainers()
    {
        auto body = makeBody();
        auto *display = new Canvas(body.get());
        display->Name = "DCanvas";
        display->Index = 0;
        display->setBounds(1250, 102, 140, 30);

        // Made on the body, then put into its container by name: its window place stays.
        auto *label = new Label(body.get());
        label->setDesignValue("Left", 1263);
        label->setDesignValue("Top", 107);
        label->setDesignValue("InitialParent", QStringLiteral("DCanvas$0"));
        QCOMPARE(label->parentWidget(), display);
        QCOMPARE(label->pos(), QPoint(13, 5));
        QCOMPARE(label->Left(), 1263);
        QCOMPARE(label->Top(), 107);

        // Window coordinates also when set inside the container, and when it moves.
        label->setLeft(1270);
        QCOMPARE(label->x(), 20);
        display->setLeft(1200);
        QCOMPARE(label->Left(), 1220);

        // A run-time container lookup takes precedence over the search by name.
        auto *other = new Canvas(body.get());
        other->setBounds(100, 100, 50, 50);
        ControlWidget::containerLookup = [other](ControlWidget *, const QString &name, int) {
            return name == "MCV" ? other : nullptr;
        };
        auto *cell = new Canvas(body.get());
        cell->setBounds(120, 117, 15, 35);
        cell->setDesignValue("InitialParent", QStringLiteral("MCV"));
        ControlWidget::containerLookup = nullptr;
        QCOMPARE(cell->parentWidget(), other);
        QCOMPARE(cell->pos(), QPoint(20, 17));
    }

    void seenOnlyWithContainerAndPage()
    {
        auto body = makeBody();
        auto *frame = new GroupBox(body.get());
        frame->setDesignValue("Visible", false);
        auto *radio = new RadioButton(frame);
        QVERIFY(radio->Visible());
        QVERIFY(!radio->Seen());   // visible, but its frame is hidden
        frame->setVisibleFlag(true);
        QVERIFY(radio->Seen());

        auto *panel = new PagePanel(body.get());
        panel->setDesignValue("PanelCount", 2);
        panel->setDesignValue("Value", 0);
        auto *first = new Label(body.get());
        first->setDesignValue("TabPanelIndex", 1);
        auto *second = new Label(body.get());
        second->setDesignValue("TabPanelIndex", 2);
        // The page index comes before the container in the records.
        first->setContainer(panel);
        second->setContainer(panel);
        QVERIFY(first->Seen());
        QVERIFY(!second->Seen());
        QVERIFY(second->isHidden());
        QVERIFY(second->Visible());

        panel->setValue(1);
        QVERIFY(!first->Seen());
        QVERIFY(second->Seen());
        QVERIFY(!second->isHidden());

        panel->setValue(5);   // no such page
        QCOMPARE(panel->Value(), 1);

        panel->setVisibleFlag(false);
        QVERIFY(!second->Seen());
        QVERIFY(second->Visible());

        // Moving a control that is on screen into another container keeps its own flag
        // (Qt hides a shown widget while its parent changes).
        panel->setVisibleFlag(true);
        body->show();
        QVERIFY(QTest::qWaitForWindowExposed(body.get()));
        auto *cell = new Canvas(body.get());
        QVERIFY(cell->isVisible());
        cell->setContainer(second);
        QVERIFY(cell->Visible());
        QVERIFY(cell->isVisible());
        QVERIFY(cell->Seen());
    }

    void radioGroupsAndRefusedClicks()
    {
        auto body = makeBody();
        auto *groupL = new GroupBox(body.get());
        auto *groupT = new GroupBox(body.get());
        groupL->setBounds(1240, 495, 120, 50);
        groupT->setBounds(1234, 439, 120, 50);
        RadioButton *l[2], *t[2];
        for (int i = 0; i < 2; ++i) {
            l[i] = new RadioButton(groupL);
            l[i]->setBounds(1248, 500 + 22 * i, 20, 22);
            t[i] = new RadioButton(groupT);
            t[i]->setBounds(1248, 440 + 23 * i, 20, 22);
        }
        l[0]->setDesignValue("Value", true);
        t[0]->setDesignValue("Value", true);
        int actions = 0;
        l[1]->onAction = [&] { ++actions; };

        l[1]->setValue(true);
        QVERIFY(l[1]->Value());
        QVERIFY(!l[0]->Value());
        QVERIFY(t[0]->Value());   // the other group is left alone
        QCOMPARE(actions, 1);

        // A click that MouseDown refuses changes nothing and raises no Action.
        bool busy = true;
        int tActions = 0;
        t[1]->onMouseDown = [&](int, int) { return busy; };
        t[1]->onAction = [&] { ++tActions; };
        QTest::mouseClick(t[1], Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(t[0]->Value());
        QVERIFY(!t[1]->Value());
        QCOMPARE(tActions, 0);

        busy = false;
        QTest::mouseClick(t[1], Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(t[1]->Value());
        QVERIFY(!t[0]->Value());
        QCOMPARE(tActions, 1);
    }

    void claimedAndUnclaimedPresses_data()
    {
        QTest::addColumn<bool>("claim");
        QTest::newRow("claimed") << true;
        QTest::newRow("unclaimed") << false;
    }

    void claimedAndUnclaimedPresses()
    {
        QFETCH(bool, claim);
        auto body = makeBody();
        auto *canvas = new Canvas(body.get());
        canvas->setBounds(120, 60, 100, 50);
        QList<QPoint> downs, drags, ups;
        canvas->onMouseDown = [&](int x, int y) { downs << QPoint(x, y); return claim; };
        canvas->onMouseDrag = [&](int x, int y) { drags << QPoint(x, y); };
        canvas->onMouseUp = [&](int x, int y) { ups << QPoint(x, y); };

        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(5, 6));
        sendMouse(canvas, QEvent::MouseMove, QPoint(9, 12), Qt::NoButton, Qt::LeftButton);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(11, 14));

        QCOMPARE(downs, QList<QPoint>{QPoint(5, 6)});
        if (claim) {
            QCOMPARE(drags, QList<QPoint>{QPoint(9, 12)});
            QCOMPARE(ups, QList<QPoint>{QPoint(11, 14)});
        } else {
            QVERIFY(drags.isEmpty());
            QVERIFY(ups.isEmpty());
        }
    }

    // A MouseDown handler that lets the event loop run (a loop over the note cells does, at
    // each step) receives the release of its own press meanwhile. Every control still pairs
    // the press with its release, and the next press is taken like the first.
    void pressesPairWithReleasesThatComeDuringMouseDown_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("canvas") << QStringLiteral("canvas");
        QTest::newRow("bevel button") << QStringLiteral("bevel");
        QTest::newRow("radio button") << QStringLiteral("radio");
        QTest::newRow("list") << QStringLiteral("list");
    }

    void pressesPairWithReleasesThatComeDuringMouseDown()
    {
        QFETCH(QString, kind);
        auto body = makeBody();
        QWidget *target = nullptr;   // where the mouse events go
        int downs = 0, ends = 0;     // presses seen by MouseDown; their releases (MouseUp or Action)
        QPoint at(6, 7);
        // Posts the release of the press under way and lets the event loop run, as a long
        // MouseDown does.
        const auto spin = [&] {
            ++downs;
            QTimer::singleShot(0, target, [&] {
                sendMouse(target, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            });
            QCoreApplication::processEvents();
        };
        if (kind == QLatin1String("canvas")) {
            auto *c = new Canvas(body.get());
            c->setBounds(120, 60, 100, 50);
            c->onMouseDown = [&](int, int) { spin(); return true; };
            c->onMouseUp = [&](int, int) { ++ends; };
            target = c;
        } else if (kind == QLatin1String("bevel")) {
            auto *b = new BevelButton(body.get());
            b->setBounds(261, 327, 22, 24);
            b->onMouseDown = [&](int, int) { spin(); return false; };
            b->onAction = [&] { ++ends; };
            target = b;
        } else if (kind == QLatin1String("radio")) {
            auto *r = new RadioButton(body.get());
            r->setBounds(50, 320, 20, 22);
            r->onMouseDown = [&](int, int) { spin(); return true; };   // refused: MouseUp follows
            r->onMouseUp = [&](int, int) { ++ends; return false; };
            target = r;
        } else {
            auto *l = new Listbox(body.get());
            l->setBounds(1036, 181, 180, 182);
            l->onMouseDown = [&](int, int) { spin(); return true; };
            l->onMouseUp = [&](int, int) { ++ends; };
            body->show();   // the list lays out its viewport
            target = l->view()->viewport();
        }

        for (int i = 1; i <= 4; ++i) {
            sendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            QCOMPARE(downs, i);
            QCOMPARE(ends, i);
        }
    }

    // A press that comes while the MouseDown of the previous one still runs waits for it, and
    // is then taken with its own release; a press of the button whose release never came ends
    // that earlier press first; another button during a held press is ignored.
    void pressesKeepTheirOrder()
    {
        auto body = makeBody();
        auto *c = new Canvas(body.get());
        c->setBounds(120, 60, 100, 50);
        QStringList log;
        bool nest = true;
        c->onMouseDown = [&](int x, int) {
            log << QStringLiteral("down %1").arg(x);
            if (nest) {
                nest = false;
                // The release and the whole next click arrive before this handler returns.
                for (const auto &event : {std::pair{QEvent::MouseButtonRelease, 1},
                                          std::pair{QEvent::MouseButtonPress, 2},
                                          std::pair{QEvent::MouseButtonRelease, 2}}) {
                    const QEvent::Type type = event.first;
                    const int px = event.second;
                    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                    QTimer::singleShot(0, c, [c, type, px, held] {
                        sendMouse(c, type, QPoint(px, 5), Qt::LeftButton, held);
                    });
                }
                QCoreApplication::processEvents();
                log << QStringLiteral("down %1 returns").arg(x);
            }
            return true;
        };
        c->onMouseUp = [&](int x, int) { log << QStringLiteral("up %1").arg(x); };

        sendMouse(c, QEvent::MouseButtonPress, QPoint(1, 5), Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(log, (QStringList{QStringLiteral("down 1"), QStringLiteral("down 1 returns"), QStringLiteral("up 1"),
                                   QStringLiteral("down 2"), QStringLiteral("up 2")}));

        // A claimed press whose release went elsewhere: the next press of that button ends it.
        log.clear();
        sendMouse(c, QEvent::MouseButtonPress, QPoint(3, 5), Qt::LeftButton, Qt::LeftButton);
        sendMouse(c, QEvent::MouseButtonPress, QPoint(4, 5), Qt::LeftButton, Qt::LeftButton);
        // The right button while the left is held belongs to the left button's press.
        sendMouse(c, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
        sendMouse(c, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::LeftButton);
        sendMouse(c, QEvent::MouseButtonRelease, QPoint(6, 5), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(log, (QStringList{QStringLiteral("down 3"), QStringLiteral("up 3"), QStringLiteral("down 4"),
                                   QStringLiteral("up 6")}));
    }

    void contextualClickBuildsAndAnswersTheMenu()
    {
        auto body = makeBody();
        auto *canvas = new Canvas(body.get());
        canvas->setBounds(87, 122, 30, 76);
        bool contextualAtDown = false;
        bool offer = true;
        canvas->onMouseDown = [&](int, int) {
            contextualAtDown = canvas->IsContextualClick();
            return false;
        };
        canvas->onConstructContextualMenu = [&](MenuItem *base, int x, int y) {
            base->Append(new MenuItem(QStringLiteral("(調号)")));
            base->Append(new MenuItem(QStringLiteral("-")));
            base->Append(new MenuItem(QStringLiteral("ト長調")));
            return offer && x == 4 && y == 8;
        };
        QString chosen;
        canvas->onContextualMenuAction = [&](MenuItem *item) { chosen = item->Text; return true; };

        int shown = 0;
        setMenuRunner(choose(QStringLiteral("ト長調"), &shown));
        QTest::mouseClick(canvas, Qt::RightButton, {}, QPoint(4, 8));
        QVERIFY(contextualAtDown);
        QCOMPARE(shown, 1);
        QCOMPARE(chosen, QStringLiteral("ト長調"));

        // Ctrl with the left button is a contextual click too; a handler that declines shows
        // no menu.
        chosen.clear();
        offer = false;
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, QPoint(4, 8));
        QVERIFY(contextualAtDown);
        QCOMPARE(shown, 1);
        QVERIFY(chosen.isEmpty());

        // A plain click is no contextual click.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY(!contextualAtDown);
        QCOMPARE(shown, 1);
    }

    void canvasKeysAndScroll()
    {
        auto body = makeBody();
        auto *canvas = new Canvas(body.get());
        canvas->setBounds(120, 60, 868, 188);
        auto *cell = new Canvas(canvas);
        cell->setBounds(264, 117, 15, 35);
        QStringList keys;
        cell->onKeyDown = [&](const QString &k) { keys << k; return true; };
        QTest::keyClick(cell, Qt::Key_Backspace);
        QTest::keyClick(cell, Qt::Key_A);
        QCOMPARE(keys, (QStringList{QStringLiteral("\x08"), QStringLiteral("a")}));

        canvas->Scroll(-144, 0);
        QCOMPARE(cell->Left(), 120);
        QCOMPARE(cell->Top(), 117);
    }

    // A backdrop that covers the whole canvas with opaque pixels lets Qt skip what lies behind
    // it; one transparent pixel, or a picture too small, does not. The answer is kept per
    // picture, so a picture changed after it was first set is looked at again.
    void opaqueBackdropCoversTheCanvas()
    {
        auto body = makeBody();
        auto *canvas = new Canvas(body.get());
        canvas->setBounds(0, 0, 40, 30);
        QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        canvas->setBackdrop(picture);
        QVERIFY(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        canvas->setBackdrop(QImage());
        QVERIFY(!canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        canvas->setBackdrop(picture);   // again: the kept answer
        QVERIFY(canvas->testAttribute(Qt::WA_OpaquePaintEvent));

        QImage holed = picture;
        holed.setPixel(39, 29, 0);      // changed: another picture
        canvas->setBackdrop(holed);
        QVERIFY(!canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        picture.setPixel(0, 0, 0);      // the first one, changed in place
        canvas->setBackdrop(picture);
        QVERIFY(!canvas->testAttribute(Qt::WA_OpaquePaintEvent));

        QImage argb(40, 30, QImage::Format_ARGB32);   // not premultiplied
        argb.fill(Qt::black);
        canvas->setBackdrop(argb);
        QVERIFY(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        QImage rgb(40, 30, QImage::Format_RGB32);     // no alpha at all
        canvas->setBackdrop(rgb);
        QVERIFY(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        canvas->setBackdrop(rgb.copy(0, 0, 39, 30)); // does not cover
        QVERIFY(!canvas->testAttribute(Qt::WA_OpaquePaintEvent));
    }

    void drawnPicturesReplaceWhatTheyCover_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("inside") << QPoint(5, 4);
        QTest::newRow("over the left and top edges") << QPoint(-3, -2);
        QTest::newRow("over the right and bottom edges") << QPoint(36, 26);
        QTest::newRow("wholly outside") << QPoint(60, 2);
    }

    void drawnPicturesReplaceWhatTheyCover()
    {
        // A drawn picture replaces the pixels under it, transparent ones included, and only
        // the part on the canvas is drawn, whatever form the picture is kept in.
        QFETCH(QPoint, at);
        auto body = makeBody();
        auto *canvas = new Canvas(body.get());
        canvas->setBounds(0, 0, 40, 30);
        QImage under(8, 6, QImage::Format_RGB32);
        under.fill(QColor(Qt::green));
        QImage pic(8, 6, QImage::Format_ARGB32);   // not the painter's own form
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                pic.setPixel(x, y, qRgba(10 * x, 20 * y, 200, 255));
        pic.setPixel(1, 1, qRgba(0, 0, 0, 0));
        pic.setPixel(2, 1, qRgba(200, 100, 50, 128));
        canvas->DrawPicture(under, at.x(), at.y());
        canvas->DrawPicture(pic, at.x(), at.y());

        QImage seen(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        seen.fill(Qt::white);
        canvas->render(&seen, QPoint(), QRegion(), QWidget::DrawChildren);
        // What is seen is the picture alone over the white: nothing of the green under it.
        QImage want(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::white);
        QPainter(&want).drawImage(at, pic);
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                QVERIFY2(seen.pixel(x, y) == want.pixel(x, y),
                         qPrintable(QStringLiteral("%1,%2 %3 %4").arg(x).arg(y).arg(seen.pixel(x, y), 0, 16).arg(want.pixel(x, y), 0, 16)));
    }

    void timerModes()
    {
        Timer once;
        int onceFired = 0;
        once.onAction = [&] { ++onceFired; };
        once.setPeriod(10);
        once.setMode(1);
        QTRY_COMPARE(onceFired, 1);
        QCOMPARE(once.Mode(), 0);   // a single shot turns itself off
        QTest::qWait(40);
        QCOMPARE(onceFired, 1);

        // Period 0 never spins: it fires only when woken, once per wake.
        Timer idle;
        int idleFired = 0;
        idle.onAction = [&] { ++idleFired; };
        idle.setPeriod(0);
        idle.setMode(2);
        QTest::qWait(30);
        QCOMPARE(idleFired, 0);
        QVERIFY(!idle.pending());
        idle.wake();
        idle.wake();   // two wakes before the loop turns give one firing
        QTRY_COMPARE(idleFired, 1);
        QTest::qWait(30);
        QCOMPARE(idleFired, 1);
        QCOMPARE(idle.Mode(), 2);

        // Switched off, a wake does nothing; a once timer with period 0 fires once per wake.
        idle.setMode(0);
        idle.wake();
        QTest::qWait(20);
        QCOMPARE(idleFired, 1);
        idle.setMode(1);
        idle.wake();
        QTRY_COMPARE(idleFired, 2);
        QCOMPARE(idle.Mode(), 0);

        // A repeating timer whose Action gives it a period keeps going on that period.
        Timer repeat;
        int repeats = 0;
        repeat.onAction = [&] { ++repeats; repeat.setPeriod(5); };
        repeat.setPeriod(0);
        repeat.setMode(2);
        repeat.wake();
        QTRY_VERIFY(repeats >= 3);
        repeat.setMode(0);
        const int stopped = repeats;
        QTest::qWait(30);
        QCOMPARE(repeats, stopped);
    }

    void textFieldChangesAndKeyFilter()
    {
        auto body = makeBody();
        auto *field = new TextField(body.get());
        field->setBounds(101, 280, 500, 18);
        int changes = 0;
        field->onTextChange = [&] { ++changes; };
        field->setText(QStringLiteral("曲名"));
        QCOMPARE(changes, 1);   // written by code counts as a change
        QCOMPARE(field->Text(), QStringLiteral("曲名"));

        field->setText(QString());
        changes = 0;
        QStringList seen;
        field->onKeyDown = [&](const QString &k) {
            seen << k;
            return !QStringLiteral("ABCDEFG").contains(k) && k != QStringLiteral("\x08");
        };
        QTest::keyClicks(field->editor(), QStringLiteral("CxD"));
        QCOMPARE(field->Text(), QStringLiteral("CD"));   // "x" swallowed
        QCOMPARE(changes, 2);
        QTest::keyClick(field->editor(), Qt::Key_Backspace);
        QCOMPARE(field->Text(), QStringLiteral("C"));
        QCOMPARE(seen.last(), QStringLiteral("\x08"));

        field->setText(QStringLiteral("Am F G"));
        field->setSelection(3, 10);   // clamped to the text
        QCOMPARE(field->SelStart(), 3);
        QCOMPARE(field->SelLength(), 3);

        TextArea area;
        QVERIFY(!area.Border());
    }

    // The ink rows (top, bottom) of the dark pixels of an image; (-1, -1) when none.
    static QPair<int, int> inkRows(const QImage &img)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (qGray(img.pixel(x, y)) < 160) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
            }
        }
        return {top, bottom};
    }

    void titleFieldsShowWholeGlyphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("size");
        QTest::newRow("descenders") << "gypsy jq" << 16 << 14.0;
        QTest::newRow("kanji") << "春の海 宮城道雄" << 16 << 14.0;
        QTest::newRow("accents and descenders") << "Agnès Jürgen, gjpqy" << 16 << 14.0;
        QTest::newRow("mixed") << "愛の讃歌 (gypsy)" << 16 << 14.0;
        QTest::newRow("chord field") << "Am Dm G7 (C)" << 18 << 12.0;
    }
    void titleFieldsShowWholeGlyphs()
    {
        QFETCH(QString, text);
        QFETCH(int, height);
        QFETCH(double, size);
        auto body = makeBody();
        auto *field = new TextArea(body.get());
        field->setDesignValue("TextFont", QStringLiteral("Osaka"));
        field->setDesignValue("TextSize", size);
        field->setBounds(93, 32, 400, height);
        field->setText(text);
        field->editor()->setCursorPosition(0);
        field->editor()->deselect();
        body->show();
        const QImage shot = field->grab().toImage();
        QCOMPARE(shot.height(), height);
        // The same text in the field's font, drawn with room to spare, has the same ink.
        QImage free(400, 80, QImage::Format_RGB32);
        free.fill(Qt::white);
        {
            QPainter p(&free);
            p.setFont(field->editor()->font());
            p.setPen(Qt::black);
            p.drawText(QPoint(4, 40), text);
        }
        const QPair<int, int> shown = inkRows(shot);
        const QPair<int, int> whole = inkRows(free);
        QVERIFY(shown.first > 0);                  // room above the tallest glyph
        QVERIFY(shown.second < height - 1);        // and below the deepest
        QVERIFY2(qAbs((shown.second - shown.first) - (whole.second - whole.first)) <= 1,
                 qPrintable(QStringLiteral("shown %1..%2, whole %3..%4")
                                .arg(shown.first).arg(shown.second).arg(whole.first).arg(whole.second)));
        // Set smaller only as far as needed.
        QVERIFY(field->editor()->font().pixelSize() >= int(size) - 2);
    }

    void hoverFollowsThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");   // in the canvas's coordinates, after the cover closes
        QTest::addColumn<bool>("cover");       // closed by a menu (false: a dialog window)
        QTest::addColumn<int>("exits");
        QTest::newRow("menu closed, pointer gone") << QPoint(300, 300) << true << 1;
        QTest::newRow("dialog closed, pointer gone") << QPoint(-40, 10) << false << 1;
        QTest::newRow("menu closed, pointer still over it") << QPoint(10, 10) << true << 0;
    }
    void hoverFollowsThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(bool, cover);
        QFETCH(int, exits);
        auto body = makeBody();
        auto *button = new Canvas(body.get());
        button->setBounds(10, 8, 20, 20);
        int enters = 0, exited = 0;
        button->onMouseEnter = [&] { ++enters; };
        button->onMouseExit = [&] { ++exited; };
        body->show();
        QVERIFY(QTest::qWaitForWindowExposed(body.get()));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(button->mapToGlobal(QPoint(5, 5))));
        QCoreApplication::sendEvent(button, &enter);
        QCOMPARE(enters, 1);
        QVERIFY(button->isHovered());
        // A menu or a dialog opens over the button; the pointer moves while it is open; no
        // leave event reaches the button.
        QCursor::setPos(button->mapToGlobal(pointer));
        if (cover) {
            QMenu menu;
            menu.addAction(QStringLiteral("x"));
            menu.popup(button->mapToGlobal(QPoint(5, 5)));
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            menu.hide();
        } else {
            QWidget dialog;
            dialog.setWindowFlags(Qt::Dialog);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.hide();
        }
        QTRY_COMPARE(exited, exits);
        QCOMPARE(button->isHovered(), exits == 0);
        QCOMPARE(enters, 1);
        // Told again, a button that has let go of its hover says nothing more.
        Canvas::followPointer(button->mapToGlobal(QPoint(500, 500)));
        QCOMPARE(exited, 1);
    }

    void bevelButtonClicksAndPopUp()
    {
        auto body = makeBody();
        auto *push = new BevelButton(body.get());
        push->setBounds(168, 307, 22, 24);
        int pushes = 0;
        push->onAction = [&] { ++pushes; };
        QTest::mouseClick(push, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(pushes, 1);
        QVERIFY(!push->Value());   // a push button does not press itself

        auto *toggle = new BevelButton(body.get());
        toggle->setBounds(1260, 361, 65, 30);
        toggle->setDesignValue("ButtonType", 1);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(toggle->Value());
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!toggle->Value());

        auto *menu = new BevelButton(body.get());
        menu->setBounds(1255, 248, 70, 16);
        menu->setDesignValue("HasMenu", 1);
        menu->setDesignValue("MenuValue", 0);
        menu->AddRow(QStringLiteral("ピアノ系"));
        menu->AddRow(QStringLiteral("オルガン系"));
        menu->AddSeparator();
        menu->AddRow(QStringLiteral("ドラムセット"));
        QCOMPARE(menu->ListCount(), 4);
        QList<int> valuesAtAction;
        menu->onAction = [&] { valuesAtAction << menu->MenuValue(); };

        setMenuRunner(choose(QStringLiteral("ドラムセット")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(valuesAtAction, QList<int>{3});   // MenuValue is set before Action

        menu->chooseMenuRow(2);   // the separator is no choice
        menu->chooseMenuRow(7);   // nor a row that does not exist
        QCOMPARE(valuesAtAction, QList<int>{3});
        menu->chooseMenuRow(1);
        QCOMPARE(valuesAtAction, (QList<int>{3, 1}));

        // Dismissing the menu chooses nothing.
        setMenuRunner(choose(QStringLiteral("no such row")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(menu->MenuValue(), 1);
        QCOMPARE(valuesAtAction.size(), 2);

        menu->DeleteAllRows();
        QCOMPARE(menu->ListCount(), 0);
        QCOMPARE(menu->List(0), QString());
    }

    void listboxRowsAndDrops()
    {
        auto body = makeBody();
        auto *list = new Listbox(body.get());
        list->setBounds(1036, 181, 180, 182);
        list->setDesignValue("ColumnCount", 2);
        list->setDesignValue("ColumnWidths", QStringLiteral("15%,85%"));
        list->setDesignValue("InitialValue", QStringLiteral("No\t曲名"));
        QCOMPARE(list->ListCount(), 1);
        QCOMPARE(list->Cell(0, 1), QStringLiteral("曲名"));

        list->DeleteAllRows();
        QCOMPARE(list->ListIndex(), -1);
        list->AddRow(QStringList{QStringLiteral(" 1"), QStringLiteral("Waltz")});
        list->AddRow(QStringLiteral(" 2"));
        list->setCell(list->LastIndex(), 1, QStringLiteral("Minuet"));
        QCOMPARE(list->Cell(1, 1), QStringLiteral("Minuet"));
        list->setListIndex(1);
        QCOMPARE(list->ListIndex(), 1);
        list->RemoveRow(1);
        QCOMPARE(list->ListCount(), 1);
        QCOMPARE(list->ListIndex(), -1);

        QStringList dropped;
        list->onDropObject = [&](DragItem *item, int) { dropped = item->files; };
        list->dropFiles({QStringLiteral("/tmp/a.note")}, 1);
        QVERIFY(dropped.isEmpty());   // drops are taken only after AcceptFileDrop
        list->AcceptFileDrop(QStringLiteral("text/plain"));
        list->dropFiles({QStringLiteral("/tmp/a.note"), QStringLiteral("/tmp/b.note")}, 1);
        QCOMPARE(dropped.value(0), QStringLiteral("/tmp/a.note"));

        bool refused = false;
        list->onDragRow = [&](DragItem *, int) { refused = true; return false; };
        QVERIFY(!list->startRowDrag(0));
        QVERIFY(refused);
    }

    // The first column shows its widest text whole, however many digits it has; the last
    // column takes what is left, so that the rows never pass the list's edge and nothing
    // scrolls sideways. A list of short numbers keeps the first column's given share.
    void listboxColumnsFitTheirTextAndTheList_data()
    {
        QTest::addColumn<double>("textSize");
        QTest::addColumn<QString>("widest");
        QTest::newRow("9 pt, 1000") << 9.0 << "1000";
        QTest::newRow("16 pt, 1000") << 16.0 << "1000";
        QTest::newRow("9 pt, eight digits") << 9.0 << "10000000";
    }
    void listboxColumnsFitTheirTextAndTheList()
    {
        QFETCH(double, textSize);
        QFETCH(QString, widest);
        auto body = makeBody();
        auto *list = new Listbox(body.get());
        list->setBounds(1036, 181, 180, 182);
        list->setDesignValue("ColumnCount", 2);
        list->setDesignValue("ColumnWidths", QStringLiteral("15%,85%"));
        list->setDesignValue("TextSize", textSize);
        body->show();
        QVERIFY(QTest::qWaitForWindowExposed(body.get()));
        QTreeWidget *view = list->view();
        auto fewRows = [&] {
            list->DeleteAllRows();
            list->AddRow(QStringList{QStringLiteral(" 1"), QStringLiteral("Waltz")});
        };
        fewRows();
        QTRY_VERIFY(!view->verticalScrollBar()->isVisible());
        const int shortWidth = view->columnWidth(0);
        for (int n = 2; n < 1000; ++n)
            list->AddRow(QStringList{QString::number(n), QString(60, QLatin1Char('x'))});
        list->AddRow(QStringList{widest, QString(60, QLatin1Char('x'))});
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());   // it takes its room from the rows
        // The text stands 2 px in from either side of its cell.
        QVERIFY(view->columnWidth(0) - 4 >= QFontMetricsF(view->font()).horizontalAdvance(widest));
        QVERIFY(view->columnWidth(0) + view->columnWidth(1) <= view->viewport()->width());
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        fewRows();
        QTRY_VERIFY(!view->verticalScrollBar()->isVisible());
        QCOMPARE(view->columnWidth(0), shortWidth);
    }

    void notePlayerForwardsToItsChannel()
    {
        FakeSound sound;
        NotePlayer player;
        player.setDesignValue("Instrument", 1);
        player.setEngine(&sound, 1);
        player.setInstrument(16385);
        QCOMPARE(sound.instruments.last(), (QPair<int, int>(1, 16385)));
        player.PlayNote(60, 75);
        player.PlayNote(128, 75);   // no such key
        player.PlayNote(-1, 0);
        QCOMPARE(sound.notes, (QList<QList<int>>{{1, 60, 75}}));
    }

    // A palette icon is a staff-cell picture: a small glyph on a tall clear picture. The
    // button shows the glyph itself, fitted into its face: at least at its own size where it
    // fits, never cut by the button's edges.
    void iconGlyphFillsTheFace_data()
    {
        QTest::addColumn<QSize>("button");
        QTest::addColumn<QRect>("glyph");      // the ink inside a 15 x 35 clear picture
        QTest::addColumn<QSize>("atLeast");    // the least size the ink is shown at
        QTest::newRow("quarter rest, wide button") << QSize(24, 24) << QRect(5, 3, 6, 16) << QSize(6, 16);
        QTest::newRow("whole rest, wide button") << QSize(24, 24) << QRect(4, 2, 7, 3) << QSize(7, 3);
        QTest::newRow("flagged note, narrow button") << QSize(16, 24) << QRect(0, 0, 15, 20) << QSize(13, 17);
        QTest::newRow("triplet rest, narrow button") << QSize(16, 24) << QRect(4, 2, 8, 29) << QSize(4, 18);
    }

    void iconGlyphFillsTheFace()
    {
        QFETCH(QSize, button);
        QFETCH(QRect, glyph);
        QFETCH(QSize, atLeast);
        QImage cell(15, 35, QImage::Format_ARGB32_Premultiplied);
        cell.fill(Qt::transparent);
        for (int y = glyph.top(); y <= glyph.bottom(); ++y)
            for (int x = glyph.left(); x <= glyph.right(); ++x)
                cell.setPixel(x, y, qRgb(0, 0, 0));
        auto body = makeBody();
        auto *b = new BevelButton(body.get());
        b->setBounds(0, 0, button.width(), button.height());
        b->setDesignValue("IconAlign", 4);
        b->setIcon(cell);
        QCOMPARE(b->Icon().cacheKey(), cell.cacheKey());   // the picture itself is kept whole
        const QImage shot = b->grab().toImage();
        QRect ink;
        for (int y = 1; y < shot.height() - 1; ++y)
            for (int x = 1; x < shot.width() - 1; ++x)
                if (qGray(shot.pixel(x, y)) < 40)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY2(ink.width() >= atLeast.width() && ink.height() >= atLeast.height(),
                 qPrintable(QStringLiteral("ink %1 x %2").arg(ink.width()).arg(ink.height())));
        // Inside the outline: nothing of the glyph is cut away by the edges.
        QVERIFY(QRect(1, 1, button.width() - 2, button.height() - 2).contains(ink));
    }

    void designFonts()
    {
        const QString mono = QStringLiteral("Osaka") + QChar(0x2212) + QStringLiteral("等幅");
        QCOMPARE(designFamily(mono), QStringLiteral("Noto Sans Mono CJK JP"));
        QCOMPARE(designFamily(QStringLiteral("Osaka")), QStringLiteral("Noto Sans CJK JP"));
        QCOMPARE(designFamily(QStringLiteral("System")), QStringLiteral("Noto Sans CJK JP"));
        const QFont f = designFont(QStringLiteral("Osaka"), 12, true);
        QCOMPARE(f.pixelSize(), 12);
        QVERIFY(f.bold());

        // A caption that fits keeps its size; one that would overflow is set smaller so that
        // it fits (ST(13)'s "楽譜　演奏中  ! ! " at 14 points in its 100 x 20 label).
        const QFont staccato = designFont(QStringLiteral("Osaka"), 9, true);
        QCOMPARE(fittingPixelSize(staccato, QStringLiteral("スタカート"), QSize(50, 19), true), 9);
        const QString playing = QStringLiteral("楽譜") + QChar(0x3000) + QStringLiteral("演奏中  ! ! ");
        const QFont status = designFont(QStringLiteral("Osaka"), 14, false);
        QVERIFY(QFontMetricsF(status).horizontalAdvance(playing) > 100);
        const int px = fittingPixelSize(status, playing, QSize(100, 20), false);
        QFont shrunk = status;
        shrunk.setPixelSize(px);
        QVERIFY(px < 14 && px >= kMinTextPixels);
        QVERIFY(QFontMetricsF(shrunk).horizontalAdvance(playing) <= 100.5);

        // "HML" in a 14-pixel-wide multi-line label stands one letter a line and fits.
        const QFont hml = designFont(QStringLiteral("Osaka"), 14, true);
        const int hmlPx = fittingPixelSize(hml, QStringLiteral("HML"), QSize(14, 55), true);
        QVERIFY(hmlPx >= 12);
    }
};

QTEST_MAIN(TestToolkit)
#include "test_toolkit.moc"
