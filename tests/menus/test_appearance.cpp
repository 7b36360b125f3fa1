// The window's menu commands and its looks, on a real window offscreen with fake platform
// services: the results of the bound handlers, the menu enabling, Select All, the preferences
// window and its immediate effects, the body styles and their button, the desktop slideshow,
// the broken-glass mask and Qt's Japanese texts.

#include "app/app.h"
#include "harmony/random_source.h"
#include "layout/pictures.h"
#include "menus/bodystyles.h"
#include "menus/glass.h"
#include "menus/menu.h"
#include "menus/prefwindow.h"
#include "platform/desktop/desktop_opener.h"
#include "platform/toolkit/fonts.h"
#include "support/window_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace {

const QVector<int> kJis{53, 36, 57, 94, 56, 114, 115, 116};
const QVector<int> kUs{50, 42, 57, 56, 94, 105, 107, 113};

// Catches the URLs the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

void focusField(QWidget *editor)
{
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(editor, &in);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(editor, &out);
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// While it lives, runs f once on the first modal window that shows.
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(QWidget *)> f) : f_(std::move(f))
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                poll_.stop();
                f_(m);
            }
        });
        poll_.start(5);
    }

private:
    std::function<void(QWidget *)> f_;
    QTimer poll_;
};

// A desktop opener of the test's own ("xdg-open"), first on PATH while it lives. It writes the
// arguments it was given, then does as told: "exit N", or "keep running" (until the test
// ends it, then it exits 0 as a browser closed by the user does). "none": no opener on PATH
// at all.
class FakeOpener {
public:
    explicit FakeOpener(const QString &then) : oldPath_(qgetenv("PATH"))
    {
        QString path = dir_.path();
        if (then != QLatin1String("none")) {
            const QString body = then == QLatin1String("keep running")
                ? QStringLiteral("sleep 600 &\necho $! > '%1/sleeper'\nwait\nexit 0\n").arg(dir_.path())
                : then + QLatin1Char('\n');
            QFile script(dir_.filePath("xdg-open"));
            if (script.open(QIODevice::WriteOnly))
                script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\n%2").arg(dir_.path(), body).toUtf8());
            script.close();
            script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeUser);
            path += QLatin1Char(':') + QString::fromLocal8Bit(oldPath_);
        }
        qputenv("PATH", path.toLocal8Bit());
    }
    ~FakeOpener()
    {
        stop();
        qputenv("PATH", oldPath_);
    }
    // The arguments it was given, one a line; empty when it was not run.
    QString arguments() const
    {
        QFile f(dir_.filePath("args"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    // Ends an opener that keeps running.
    void stop()
    {
        QFile f(dir_.filePath("sleeper"));
        if (f.open(QIODevice::ReadOnly))
            QProcess::execute(QStringLiteral("kill"), {QString::fromLatin1(f.readAll().trimmed())});
    }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

} // namespace

class TestAppearance : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> pictures;   // a desktop-pictures folder of the test's own

    void writePictures(const QStringList &names)
    {
        for (const QString &n : names) {
            QFile f(pictures->filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("picture");
        }
    }

    void writePreferences(int keyboardFlag, int backFlag)
    {
        QDir(data->path()).mkpath(QStringLiteral("Velkora"));
        QFile f(data->path() + QStringLiteral("/Velkora/Velkora.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"MWLeft\":10,\"MWTop\":20,\"keyboardFlag\":%1,\"Sl0Value\":5,\"Sl1Value\":7,"
                               "\"BBI2MenuValue\":0,\"BBI3MenuValue\":0,\"backFlag\":%2,\"printerSetupStr\":\"\"}")
                    .arg(keyboardFlag)
                    .arg(backFlag)
                    .toUtf8());
    }

private slots:
    void init()
    {
        makeFolders();
        pictures = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        if (PrefWindow *p = ExistingPrefWindow())
            p->Close();
        flushDeletes();
        destroyWindow();
    }

    // ---- Handlers and enabling

    void handlerResults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("result");
        QTest::newRow("FileOpen (dialog cancelled)") << "FileOpen" << -1 << false;
        QTest::newRow("FileSave (dialog cancelled)") << "FileSave" << -1 << false;
        QTest::newRow("FileSetup") << "FileSetup" << -1 << false;
        QTest::newRow("FilePrint") << "FilePrint" << -1 << false;
        QTest::newRow("EditSelectAll") << "EditSelectAll" << -1 << false;
        QTest::newRow("MidiSave") << "MidiSave" << -1 << false;
        QTest::newRow("Scales(12)") << "Scales" << 12 << false;
        QTest::newRow("cordpatt(3)") << "cordpatt" << 3 << false;
        QTest::newRow("patt(40)") << "patt" << 40 << false;
        QTest::newRow("EditBar(6)") << "EditBar" << 6 << false;
        QTest::newRow("prefarance") << "prefarance" << -1 << true;
        QTest::newRow("help") << "help" << -1 << true;
        QTest::newRow("about") << "about" << -1 << true;
    }
    void handlerResults()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(bool, result);
        build();
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const FakeOpener opener(QStringLiteral("exit 0"));
        // Modal windows (preferences, About) are closed as soon as they show.
        OnNextModal closer([](QWidget *m) { m->close(); });
        MenuItem *item = index < 0 ? MenuInstance()->lookup(name) : MenuInstance()->lookup(name, index);
        QVERIFY(item);
        QCOMPARE(w->MenuCommand(item), result);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Help asks the desktop's opener for the page; nothing else opens anything.
        if (name == QLatin1String("help"))
            QTRY_COMPARE(opener.arguments(), QFileInfo(w->helpPagePath()).absoluteFilePath());
        else
            QCOMPARE(opener.arguments(), QString());
        QVERIFY(catcher.urls.isEmpty());
    }

    void familiesPassTheirIndex_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("slot");   // the element of mIndex that remembers the choice
        QTest::newRow("patt(40)") << "patt" << 40 << 3;
        QTest::newRow("patt(0)") << "patt" << 0 << 3;
        QTest::newRow("Scales(12)") << "Scales" << 12 << 0;
        QTest::newRow("Scales(35)") << "Scales" << 35 << 0;
        QTest::newRow("cordpatt(17)") << "cordpatt" << 17 << 4;
    }
    void familiesPassTheirIndex()
    {
        QFETCH(QString, family);
        QFETCH(int, index);
        QFETCH(int, slot);
        build();
        MenuItem *item = MenuInstance()->lookup(family, index);
        QVERIFY(item);
        // Chosen from the window's menu bar, as the user chooses it.
        QAction *action = nullptr;
        for (QAction *top : w->menuBarWidget()->actions())
            for (QAction *a : top->menu() ? top->menu()->actions() : QList<QAction *>())
                if (a->text() == item->Text)
                    action = a;
        QVERIFY(action);
        action->trigger();
        QCOMPARE(w->mIndex[slot], index);
        QVERIFY(item->Checked);
        QVERIFY(action->isChecked());
    }

    void enabling_data()
    {
        QTest::addColumn<bool>("noteChanged");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << false << false << false;
        QTest::newRow("changed flag") << true << false << true;
        QTest::newRow("an edit not saved") << false << true << true;
    }
    void enabling()
    {
        QFETCH(bool, noteChanged);
        QFETCH(bool, unsaved);
        QFETCH(bool, changed);
        build();
        QList<MenuItem *> five = {w->FileSave(), w->EditBar(0), w->EditBar(1), w->EditBar(2), w->EditBar(3)};
        QList<MenuItem *> others = {w->EditBar(4), w->EditBar(5), w->EditBar(6), w->MidiSave(), w->FilePrint(),
                                    w->FileOpen()};
        for (MenuItem *m : five + others)
            m->Enabled = false;
        w->NoteChanged = noteChanged;
        w->unsavedEdits = unsaved;
        w->Event_EnableMenuItems();
        for (MenuItem *m : five)
            QCOMPARE(m->Enabled, changed);
        for (MenuItem *m : others)
            QVERIFY2(!m->Enabled, qPrintable(m->Name));
        // Never a disable.
        for (MenuItem *m : others)
            m->Enabled = true;
        w->Event_EnableMenuItems();
        for (MenuItem *m : others)
            QVERIFY(m->Enabled);
    }

    // ---- Select All

    void selectAll_data()
    {
        QTest::addColumn<QString>("focusOrder");   // fields given the focus, in order
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("composer");
        QTest::addColumn<int>("field");            // the field that must be selected whole
        QTest::newRow("before any focus: the title") << "" << "春の海" << "宮城道雄" << 0;
        QTest::newRow("the composer") << "1" << "Song" << "ベートーヴェン作曲" << 1;
        QTest::newRow("composer, then the chord field") << "1C" << "Song" << "Gypsy jazz" << 1;
        QTest::newRow("composer, then title") << "10" << "愛の讃歌" << "x" << 0;
        QTest::newRow("empty title") << "0" << "" << "x" << 0;
    }
    void selectAll()
    {
        QFETCH(QString, focusOrder);
        QFETCH(QString, title);
        QFETCH(QString, composer);
        QFETCH(int, field);
        build();
        w->EF(0)->setText(title);
        w->EF(1)->setText(composer);
        for (const QChar c : focusOrder)
            focusField(c == QLatin1Char('C') ? w->EFC()->editor() : w->EF(c.digitValue())->editor());
        // Another field's selection or cursor must not leak in.
        w->EF(1 - field)->setSelection(1, 0);
        QCOMPARE(w->_EditSelectAll_Action(), false);
        TextArea *f = w->EF(field);
        QCOMPARE(f->SelStart(), 0);
        QCOMPARE(f->SelLength(), int(f->Text().size()));
        QCOMPARE(f->editor()->selectedText(), f->Text());
        QCOMPARE(w->EF(1 - field)->SelLength(), 0);
    }

    void selectAllShortcutFromTheChordField()
    {
        build();
        w->show();
        if (!QTest::qWaitForWindowActive(w))
            QSKIP("no active window on this platform");
        w->EF(1)->setText(QStringLiteral("ショパン"));
        w->EF(1)->setEnabledFlag(true);
        w->EFC()->setEnabledFlag(true);
        w->EFC()->setText(QStringLiteral("Am Dm"));
        w->EF(1)->editor()->setFocus();
        QTRY_COMPARE(w->focusEF, 1);
        w->EFC()->editor()->setFocus();
        QTRY_VERIFY(w->EFC()->editor()->hasFocus());
        QTest::keyClick(w->EFC()->editor(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w->EF(1)->editor()->selectedText(), QStringLiteral("ショパン"));
        QCOMPARE(w->EFC()->SelLength(), 0);
    }

    // ---- The preferences window

    void preferencesWindowDesign()
    {
        build();
        PrefWindow *p = PrefWindowInstance(w);
        QCOMPARE(p->windowTitle(), QStringLiteral("環境設定"));
        QVERIFY(p->windowFlags() & Qt::Tool);
        QVERIFY(!(p->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        p->adjustSize();
        QCOMPARE(p->minimumSize(), p->maximumSize());   // not resizable
        QCOMPARE(p->PushButton1()->text(), QStringLiteral("閉じる"));
        QVERIFY(p->PushButton1()->isDefault());
        QCOMPARE(p->PushButton1()->geometry(), QRect(250, 180, 80, 20));
        QCOMPARE(p->keybordPM()->geometry(), QRect(75, 39, 200, 25));
        QCOMPARE(p->backPM()->geometry(), QRect(75, 92, 200, 25));
        QStringList layouts;
        for (int i = 0; i < p->keybordPM()->count(); ++i)
            layouts << p->keybordPM()->itemText(i);
        QCOMPARE(layouts, QStringList({"JISキーボード", "USキーボード"}));
        QStringList styles;
        for (int i = 0; i < p->backPM()->count(); ++i)
            styles << p->backPM()->itemText(i);
        QCOMPARE(styles, QStringList({"キーボード", "コンセルトヘボウ (アムステルダム)", "シンフォニーホール (ボストン)",
                                      "カタルーニャコンサートホール (バルセロナ)", "コロンシアター (ブエノスアイレス)",
                                      "シャンゼリゼシアター (パリ)", "ロイヤルアルバートホール (ロンドン)",
                                      "ルドルフィヌム (プラハ)", "ベルリンフィルハーモニー (ベルリン)",
                                      "ハンガリーオペラハウス (ハンガリー)", "ムジークフェライン (ウィーン)"}));
        QCOMPARE(p->Label2()->text(), QStringLiteral("キーボード設定"));
        QCOMPARE(p->Label3()->text(), QStringLiteral("ボディーカラー"));
        QStringList tools;
        for (QAction *a : p->Toolbar11()->actions())
            tools << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(tools, QStringList({"キーボード", "ボディーカラー", "|"}));
    }

    // Each heading shows whole above its pop-up: every pixel of the heading's lettering is the
    // same with the pop-up shown as with it hidden, and the lettering is as tall as the text's
    // own ink in the heading's font (nothing cut off by the heading's own box).
    void preferencesHeadingsShowWhole_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("popup");
        QTest::newRow("キーボード設定") << "Label2" << "keybordPM";
        QTest::newRow("ボディーカラー") << "Label3" << "backPM";
    }
    void preferencesHeadingsShowWhole()
    {
        QFETCH(QString, heading);
        QFETCH(QString, popup);
        build();
        PrefWindow *p = PrefWindowInstance(w);
        p->adjustSize();
        auto *label = p->findChild<QLabel *>(heading);
        auto *pm = p->findChild<QComboBox *>(popup);
        QVERIFY(label && pm);
        QWidget *content = label->parentWidget();
        const QRect box = label->geometry();

        pm->hide();
        const QImage alone = content->grab().toImage().copy(box);
        pm->show();
        const QImage together = content->grab().toImage().copy(box);

        const QRgb ground = alone.pixel(0, 0);
        int inkTop = box.height(), inkBottom = -1, changed = 0;
        for (int y = 0; y < alone.height(); ++y) {
            for (int x = 0; x < alone.width(); ++x) {
                if (alone.pixel(x, y) == ground)
                    continue;
                inkTop = qMin(inkTop, y);
                inkBottom = qMax(inkBottom, y);
                if (together.pixel(x, y) != alone.pixel(x, y))
                    ++changed;
            }
        }
        QVERIFY2(inkBottom >= 0, "the heading shows no lettering");
        QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 pixels of the heading covered").arg(changed)));
        const QRect ink = QFontMetrics(label->font()).tightBoundingRect(label->text());
        QVERIFY2(inkBottom - inkTop + 1 >= ink.height() - 1,
                 qPrintable(QStringLiteral("lettering %1 px tall of %2").arg(inkBottom - inkTop + 1).arg(ink.height())));
    }

    void keyboardLayout_data()
    {
        QTest::addColumn<int>("startFlag");
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QVector<int>>("keys");
        QTest::newRow("opens on US") << 1 << QList<int>{} << 1 << kUs;
        QTest::newRow("opens on JIS") << 0 << QList<int>{} << 0 << kJis;
        QTest::newRow("US then JIS") << 0 << QList<int>{1, 0} << 0 << kJis;
        QTest::newRow("JIS to US") << 0 << QList<int>{1} << 1 << kUs;
    }
    void keyboardLayout()
    {
        QFETCH(int, startFlag);
        QFETCH(QList<int>, choices);
        QFETCH(int, flag);
        QFETCH(QVector<int>, keys);
        build();
        w->keyboardFlag = startFlag;
        w->key.fill(-1);
        PrefWindow *p = PrefWindowInstance(w);
        QCOMPARE(p->keybordPM()->currentIndex(), startFlag);
        for (int row : choices)
            p->keybordPM()->setCurrentIndex(row);   // as a user's choice
        QCOMPARE(w->keyboardFlag, flag);
        QCOMPARE(w->key.mid(0, 8), keys);
        QCOMPARE(w->key.value(8), -1);   // nothing past key(7)
    }

    void layoutChoiceReachesThePiano_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("macKey");
        QTest::addColumn<int>("note");   // the note the computer-keyboard piano plays; 0 none
        QTest::newRow("JIS Escape plays F#2") << 0 << 53 << 42;
        QTest::newRow("US grave plays F#2") << 1 << 50 << 42;
        QTest::newRow("US backslash plays C6") << 1 << 42 << 84;
        QTest::newRow("JIS Return plays C6") << 0 << 36 << 84;
        QTest::newRow("JIS: grave is no piano key") << 0 << 50 << 0;
    }
    void layoutChoiceReachesThePiano()
    {
        QFETCH(int, layout);
        QFETCH(int, macKey);
        QFETCH(int, note);
        build();
        PrefWindow *p = PrefWindowInstance(w);
        p->keybordPM()->setCurrentIndex(1 - layout);
        p->keybordPM()->setCurrentIndex(layout);
        fakes.sound->clear();
        fakes.keys->setKeyDown(macKey, true);
        QList<int> played;
        for (const FakeSoundEngine::Note &n : fakes.sound->notesOn(0))
            played << n.key;
        QCOMPARE(played, note ? QList<int>{note} : QList<int>{});
        fakes.keys->setKeyDown(macKey, false);
    }

    void bodyStyleFromThePopup()
    {
        build();
        PrefWindow *p = PrefWindowInstance(w);
        const QString caption = w->ST(26)->Text();
        p->backPM()->setCurrentIndex(7);
        QCOMPARE(w->backFlag, 7);
        QCOMPARE(w->backdrop(), PictureItem::byName(QStringLiteral("PianoBack7")));
        QCOMPARE(w->ST(26)->Text(), caption);   // the caption keeps its name
        p->backPM()->setCurrentIndex(-1);        // no row: nothing changes
        QCOMPARE(w->backFlag, 7);
    }

    void oneWindowAtATime()
    {
        build();
        QPointer<PrefWindow> first = PrefWindowInstance(w);
        QCOMPARE(PrefWindowInstance(w), first.data());
        first->PushButton1()->click();   // "閉じる"
        QVERIFY(!ExistingPrefWindow());
        flushDeletes();
        QVERIFY(!first);
        w->backFlag = 4;
        PrefWindow *second = PrefWindowInstance(w);
        QVERIFY(second);
        QCOMPARE(second->backPM()->currentIndex(), 4);   // reads the flags afresh
        // Return presses the default button; the window goes.
        second->show();
        QTest::keyClick(second, Qt::Key_Return);
        QVERIFY(!ExistingPrefWindow());
    }

    void preferencesCommandIsModal()
    {
        build();
        bool wasModal = false;
        OnNextModal closer([&](QWidget *m) {
            wasModal = qobject_cast<PrefWindow *>(m) && m->isModal() && m->isVisible();
            static_cast<PrefWindow *>(m)->backPM()->setCurrentIndex(2);
            m->close();   // the close box
        });
        QVERIFY(w->_prefarance_Action());
        QVERIFY(wasModal);
        QCOMPARE(w->backFlag, 2);
        QVERIFY(!ExistingPrefWindow());
    }

    void preferencesDragByBackground()
    {
        build();
        PrefWindow *p = PrefWindowInstance(w);
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        const QPoint before = p->pos();
        QWidget *background = p->findChild<QWidget *>(QStringLiteral("content"));
        QVERIFY(background);
        const QPoint at(20, 150);   // clear of every control
        QTest::mousePress(background, Qt::LeftButton, {}, at);
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 12)),
                         QPointF(background->mapToGlobal(at + QPoint(30, 12))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(background, &move);
        QTest::mouseRelease(background, Qt::LeftButton, {}, at + QPoint(30, 12));
        QCOMPARE(p->pos(), before + QPoint(30, 12));
    }

    void theseActWhileBusy()
    {
        build();
        w->EF(1)->setText(QStringLiteral("作曲家"));
        focusField(w->EF(1)->editor());
        w->playflag = w->randomP = w->noteReading = w->repeatflag = true;
        QVERIFY(w->BCV_MouseDown(w->BCV(), 1, 1));
        QCOMPARE(w->backFlag, 1);
        w->_EditSelectAll_Action();
        QCOMPARE(w->EF(1)->SelLength(), 3);
        OnNextModal closer([](QWidget *m) { m->close(); });
        QVERIFY(w->_prefarance_Action());
        w->playflag = w->randomP = w->noteReading = w->repeatflag = false;
    }

    // ---- Body styles

    void stepThroughTheStyles()
    {
        build();
        Canvas *button = w->BCV();
        QVERIFY(button);
        w->ST(26)->setTextColor(Qt::red);
        QStringList captions;
        for (int click = 1; click <= 11; ++click) {
            QVERIFY(w->BCV_MouseDown(button, 5, 5));
            const int n = click % 11;
            QCOMPARE(w->backFlag, n);
            QCOMPARE(w->backdrop(), PictureItem::byName(QStringLiteral("PianoBack%1").arg(n)));
            QCOMPARE(w->ST(26)->TextColor(), QColor(0, 255, 255));
            QVERIFY(!ExistingPrefWindow());
            captions << w->ST(26)->Text();
        }
        QCOMPARE(captions.last(), QStringLiteral("キーボード"));
        QCOMPARE(captions.first(), QStringLiteral("コンセルトヘボウ (アムステルダム)"));
        QCOMPARE(captions.at(9), QStringLiteral("ムジークフェライン (ウィーン)"));
        QCOMPARE(captions.size(), int(QSet<QString>(captions.begin(), captions.end()).size()));
        // The next preferences window opens on the style the button chose.
        w->BCV_MouseDown(button, 5, 5);
        w->BCV_MouseDown(button, 5, 5);
        QCOMPARE(PrefWindowInstance(w)->backPM()->currentIndex(), 2);
    }

    // Every body name shows whole in both places it is shown: the closed body-style pop-up of
    // the preferences window, whether the window opens on the style or the user picks it, and
    // the stage caption on its display. Measured at the size the text is drawn at, in the
    // control's own font, against the field or box it is drawn into; nothing runs closer than
    // two pixels to the pop-up's field ends or to the edge of the display's glass.
    void bodyNamesShowWhole_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("inPopup");
        for (int n = 0; n < bodystyles::kCount; ++n) {
            QTest::addRow("%d in the pop-up", n) << n << true;
            QTest::addRow("%d on the stage caption", n) << n << false;
        }
    }
    void bodyNamesShowWhole()
    {
        QFETCH(int, style);
        QFETCH(bool, inPopup);
        constexpr int kClear = 2;
        build();
        const QString name = bodystyles::name(style);
        if (inPopup) {
            w->backFlag = style;
            PrefWindow *p = PrefWindowInstance(w);
            p->adjustSize();
            QComboBox *pm = p->backPM();
            for (const char *road : {"opened on it", "picked from the list"}) {
                if (QByteArray(road) == "picked from the list") {
                    pm->setCurrentIndex(style == 0 ? 1 : 0);
                    pm->setCurrentIndex(style);
                }
                QCOMPARE(pm->currentText(), name);
                pm->grab();   // drawn as it shows
                QStyleOptionComboBox option;
                option.initFrom(pm);
                option.editable = false;
                option.frame = true;
                option.currentText = pm->currentText();
                const QRect field =
                    pm->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, pm);
                QVERIFY(pm->rect().contains(field));
                const QFont font = pm->font();
                const int advance = QFontMetrics(font).horizontalAdvance(name);
                QVERIFY2(advance + 2 * kClear <= field.width(),
                         qPrintable(QStringLiteral("%1: %2 px of text at %3 px in a field %4 px wide")
                                        .arg(QString::fromLatin1(road))
                                        .arg(advance)
                                        .arg(font.pixelSize())
                                        .arg(field.width())));
                QVERIFY(font.pixelSize() <= field.height());
                QVERIFY(font.pixelSize() > kMinTextPixels);
                // The open list keeps the design size.
                QCOMPARE(qvariant_cast<QFont>(pm->itemData(style, Qt::FontRole)).pixelSize(), 14);
            }
            return;
        }
        w->SetBodyStyle(style);
        Label *stage = w->ST(26);
        QCOMPARE(stage->Text(), name);
        stage->grab();   // drawn as it shows
        const int px = stage->shownPixelSize();
        QVERIFY(px > kMinTextPixels);
        QFont font = designFont(stage->TextFont, stage->TextSize, stage->Bold, stage->Italic, stage->Underline);
        font.setPixelSize(px);
        const double advance = QFontMetricsF(font).horizontalAdvance(name);
        // The box the caption draws into, in the window, and the text centred in it.
        const QRect box = stage->textBox().translated(stage->pos());
        QVERIFY(advance <= box.width() + 0.5);
        const double left = box.left() + (box.width() - advance) / 2;
        const double top = box.top() + (box.height() - px) / 2.0;
        // The display's glass, read from its picture: the longest dark run across its middle
        // row and down its middle column.
        const Canvas *display = w->DCanvas(1);
        QCOMPARE(display->Backdrop(), PictureItem::byName(QStringLiteral("Display2")));
        const QImage picture = display->Backdrop();
        auto glassRun = [&](bool across) {
            const int length = across ? picture.width() : picture.height();
            int best = 0, bestStart = 0, run = 0;
            for (int i = 0; i < length; ++i) {
                const QColor c = across ? picture.pixelColor(i, picture.height() / 2)
                                        : picture.pixelColor(picture.width() / 2, i);
                run = c.lightness() < 60 ? run + 1 : 0;
                if (run > best) {
                    best = run;
                    bestStart = i - run + 1;
                }
            }
            return QPair<int, int>(bestStart, bestStart + best);   // first pixel, one past the last
        };
        const auto across = glassRun(true);
        const auto down = glassRun(false);
        QVERIFY(across.second - across.first > picture.width() / 2);
        const QPoint at = display->geometry().topLeft();
        QVERIFY2(left >= at.x() + across.first + kClear && left + advance <= at.x() + across.second - kClear,
                 qPrintable(QStringLiteral("text from x %1 to %2 at %3 px; the glass from %4 to %5")
                                .arg(left)
                                .arg(left + advance)
                                .arg(px)
                                .arg(at.x() + across.first)
                                .arg(at.x() + across.second)));
        QVERIFY2(top >= at.y() + down.first && top + px <= at.y() + down.second,
                 qPrintable(QStringLiteral("text from y %1 to %2; the glass from %3 to %4")
                                .arg(top)
                                .arg(top + px)
                                .arg(at.y() + down.first)
                                .arg(at.y() + down.second)));
    }

    void outOfRangeStyle()
    {
        build();
        w->SetBodyStyle(11);
        QCOMPARE(w->backFlag, 11);
        QCOMPARE(w->backdrop(), PictureItem::byName(QStringLiteral("PianoBack10")));
        QCOMPARE(w->ST(26)->Text(), QStringLiteral("ムジークフェライン (ウィーン)"));
        w->BCV_MouseDown(w->BCV(), 0, 0);
        QCOMPARE(w->backFlag, 1);
        QCOMPARE(w->ST(26)->Text(), QStringLiteral("コンセルトヘボウ (アムステルダム)"));
    }

    void buttonLooks()
    {
        build();
        Canvas *b = w->BCV();
        const QList<QPair<std::function<void()>, QString>> steps = {
            {[&] { w->BCV_MouseEnter(b); }, "PianoIcon2"},
            {[&] { w->BCV_MouseDown(b, 1, 1); }, "PianoIcon1"},
            {[&] { w->BCV_MouseUp(b, 1, 1); }, "PianoIcon2"},
            {[&] { w->BCV_MouseExit(b); }, "PianoIcon0"},
        };
        for (const auto &s : steps) {
            s.first();
            QCOMPARE(b->Backdrop(), PictureItem::byName(s.second));
        }
    }

    void preferencesOutOfRange_data()
    {
        QTest::addColumn<int>("keyboardFlag");
        QTest::addColumn<int>("backFlag");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("style");
        QTest::newRow("both in range") << 1 << 6 << 1 << 6;
        QTest::newRow("layout 5, style 15") << 5 << 15 << 0 << 0;
        QTest::newRow("negative both") << -1 << -3 << 0 << 0;
        QTest::newRow("style 11") << 1 << 11 << 1 << 0;
    }
    void preferencesOutOfRange()
    {
        QFETCH(int, keyboardFlag);
        QFETCH(int, backFlag);
        QFETCH(int, layout);
        QFETCH(int, style);
        writePreferences(keyboardFlag, backFlag);
        build();
        QCOMPARE(w->keyboardFlag, layout);
        QCOMPARE(w->backFlag, style);
        QCOMPARE(w->ST(26)->Text(), bodystyles::names().at(style));
        QCOMPARE(w->backdrop(), PictureItem::byName(QStringLiteral("PianoBack%1").arg(style)));
        QCOMPARE(w->key.mid(0, 8), layout == 0 ? kJis : kUs);
        PrefWindow *p = PrefWindowInstance(w);
        QCOMPARE(p->keybordPM()->currentIndex(), layout);
        QCOMPARE(p->backPM()->currentIndex(), style);
    }

    // ---- Help and About

    void aboutBox()
    {
        build();
        QString title, text, buttonText;
        bool hasIcon = false;
        OnNextModal closer([&](QWidget *m) {
            auto *box = qobject_cast<QMessageBox *>(m);
            if (box) {
                title = box->windowTitle();
                text = box->text();
                hasIcon = !box->iconPixmap().isNull();
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    buttonText = ok->text();
            }
            m->close();
        });
        QVERIFY(w->_about_Action());
        QVERIFY(title.contains(QStringLiteral("Velkora")));
        QVERIFY(text.contains(QStringLiteral("Velkora")));
        QVERIFY(text.contains(QStringLiteral(VELKORA_VERSION_TEXT)));
        QVERIFY(hasIcon);
        QVERIFY(!buttonText.isEmpty());
    }

    void helpPageExists()
    {
        build();
        QFile page(w->helpPagePath());
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(page.readAll()).contains(QStringLiteral("Velkora ヘルプ")));
    }

    // When the page cannot be opened the user is told so, with the page's full path to open
    // it by hand. Offscreen there is no desktop to open a page: Qt's own opening fails, as it
    // does on a machine without a browser.
    // Help with the desktop's opener as it is found: it fails to open the page, succeeds, keeps
    // running (a browser in the foreground), or is missing; or the page itself is missing.
    // Whatever fails says so with the page's full path; the window never waits on the opener.
    void helpSaysWhenItCannotOpenThePage_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("pageThere");
        QTest::addColumn<QString>("reason");   // in the message; empty: no message
        QTest::newRow("opener exits 3") << "exit 3" << true << "ブラウザが見つかりませんでした";
        QTest::newRow("opener exits 4") << "exit 4" << true << "ブラウザでページを開けませんでした";
        QTest::newRow("opener exits 0") << "exit 0" << true << "";
        QTest::newRow("opener keeps running") << "keep running" << true << "";
        QTest::newRow("no opener, no browser") << "none" << true << "ブラウザで開けませんでした";
        QTest::newRow("page missing") << "exit 0" << false << "ヘルプのページが見つかりません";
    }
    void helpSaysWhenItCannotOpenThePage()
    {
        QFETCH(QString, opener);
        QFETCH(bool, pageThere);
        QFETCH(QString, reason);
        if (opener == QLatin1String("none") && QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("needs a platform that cannot open pages by itself (offscreen)");
        FakeOpener fake(opener);
        fakes = FakeServices();
        Platform platform = fakePlatform(fakes, app->path(), data->path());
        // Resources of their own, the help folder left out.
        QTemporaryDir resources;
        if (!pageThere) {
            const QDir built(platform.resourcesFolder);
            for (const QString &name : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                if (name != QLatin1String("help"))
                    QVERIFY(QFile::link(built.filePath(name), resources.filePath(name)));
            platform.resourcesFolder = resources.path();
        }
        w = new MW(platform);
        w->open();
        const QString page = QFileInfo(w->helpPagePath()).absoluteFilePath();
        QCOMPARE(QFileInfo(page).isFile(), pageThere);

        QElapsedTimer took;
        took.start();
        QVERIFY(w->_help_Action());
        // However long the opener runs, the window does not wait for it.
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        // The page goes to the opener as a path or as a file URL.
        if (pageThere && opener != QLatin1String("none"))
            QTRY_COMPARE(QUrl::fromUserInput(fake.arguments()).toLocalFile(), page);
        else
            QCOMPARE(fake.arguments(), QString());

        if (opener == QLatin1String("keep running")) {
            // The window goes on while the opener runs: its timers keep their time.
            int ticks = 0;
            QTimer tick;
            connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
            tick.start(100);
            QTest::qWait(1500);
            QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
            QCOMPARE(RunningDesktopOpeners(), 1);
            QVERIFY(fakes.dialogs->messagesShown.isEmpty());
            fake.stop();   // the user closes the browser
        }
        QTRY_COMPARE(RunningDesktopOpeners(), 0);
        if (reason.isEmpty()) {
            QTest::qWait(50);   // anything the end might have posted
            QVERIFY(fakes.dialogs->messagesShown.isEmpty());
            return;
        }
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        const MessageSpec shown = fakes.dialogs->messagesShown.constFirst();
        QCOMPARE(shown.message, QStringLiteral("ヘルプのページを開けませんでした。"));
        QVERIFY2(shown.explanation.contains(reason), qPrintable(shown.explanation));
        QVERIFY2(shown.explanation.contains(page), qPrintable(shown.explanation));
    }

    void qtSpeaksJapanese()
    {
        QVERIFY(InstallJapaneseTranslations(*QCoreApplication::instance()));
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Save);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
        QCOMPARE(box.button(QMessageBox::Save)->text(), QStringLiteral("保存"));
    }

    // ---- The desktop slideshow

    void slideshowChoosesEveryPicture()
    {
        writePictures({"a.jpg", "b.png", "c.jpg"});
        fakes = FakeServices();
        fakes.desktop->folder = pictures->path();
        fakes.desktop->current = QStringLiteral("/home/u/original.jpg");
        buildOn(fakes);
        QCOMPARE(w->desktopPictures.size(), 3);
        QVERIFY(w->ScreenSaverToggle());
        QCOMPARE(w->ScreenTimer()->Mode(), 2);
        QCOMPARE(w->ScreenTimer()->Period(), 15000);
        QCOMPARE(w->PlayCV(3)->Backdrop(), PictureItem::byName(QStringLiteral("ScreenSaver1")));
        QCOMPARE(w->desktopPicture, QStringLiteral("original.jpg"));
        // The platform's random numbers pick the pictures: the last one too.
        auto random = std::make_unique<harmony::ScriptedSource>();
        for (double r : {0.0, 0.4, 0.99, 0.67, 0.34, 0.999999})
            random->reals.enqueue(r);
        harmony::ScriptedSource *script = random.get();
        w->globalRn = std::move(random);
        for (int step = 0; step < 6; ++step)
            w->ScreenTimer_Action(w->ScreenTimer());
        QCOMPARE(script->unscripted, 0);
        const QString a = pictures->filePath("a.jpg"), b = pictures->filePath("b.png"), c = pictures->filePath("c.jpg");
        QCOMPARE(fakes.desktop->imagesSet, QStringList({a, b, c, c, b, c}));
        // Switched off: the original comes back.
        QVERIFY(w->ScreenSaverToggle());
        QCOMPARE(w->ScreenTimer()->Mode(), 0);
        QCOMPARE(w->PlayCV(3)->Backdrop(), PictureItem::byName(QStringLiteral("ScreenSaver0")));
        QCOMPARE(fakes.desktop->imagesSet.size(), 7);
        QCOMPARE(fakes.desktop->imagesSet.last(), QStringLiteral("/home/u/original.jpg"));
    }

    void slideshowRestoresOnlyWhatItChanged()
    {
        writePictures({"a.jpg"});
        fakes = FakeServices();
        fakes.desktop->folder = pictures->path();
        fakes.desktop->current = QStringLiteral("/home/u/original.jpg");
        buildOn(fakes);
        // On and off before the first step: the desktop is never touched.
        w->ScreenSaverToggle();
        w->ScreenSaverToggle();
        QVERIFY(fakes.desktop->imagesSet.isEmpty());
        // A picture chosen by hand before switching on is the one that comes back.
        fakes.desktop->current = QStringLiteral("/home/u/by-hand.png");
        w->ScreenSaverToggle();
        QCOMPARE(w->desktopPicture, QStringLiteral("by-hand.png"));
        w->ScreenTimer_Action(w->ScreenTimer());
        w->ScreenTimer_Action(w->ScreenTimer());
        QCOMPARE(fakes.desktop->imagesSet, QStringList({pictures->filePath("a.jpg"), pictures->filePath("a.jpg")}));
        w->ScreenSaverToggle();
        QCOMPARE(fakes.desktop->imagesSet.last(), QStringLiteral("/home/u/by-hand.png"));
        // Closing after that changes nothing more.
        const int before = int(fakes.desktop->imagesSet.size());
        w->close();
        QCOMPARE(int(fakes.desktop->imagesSet.size()), before);
    }

    void closingPutsTheOriginalBack()
    {
        writePictures({"a.jpg", "b.jpg"});
        fakes = FakeServices();
        fakes.desktop->folder = pictures->path();
        fakes.desktop->current = QStringLiteral("/home/u/original.jpg");
        buildOn(fakes);
        w->ScreenSaverToggle();
        w->ScreenTimer_Action(w->ScreenTimer());
        w->close();   // the slideshow still runs
        QCOMPARE(fakes.desktop->imagesSet.last(), QStringLiteral("/home/u/original.jpg"));
    }

    // A set the desktop tells failed may have set some of the picture's keys (a desktop without
    // the dark-mode key fails every set after setting the picture): what was there goes back all
    // the same, when the slideshow is switched off or when the window closes.
    void slideshowPutsBackAfterASetToldFailed_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("switched off") << false;
        QTest::newRow("closed while it runs") << true;
    }
    void slideshowPutsBackAfterASetToldFailed()
    {
        QFETCH(bool, closing);
        writePictures({"a.jpg"});
        fakes = FakeServices();
        fakes.desktop->folder = pictures->path();
        fakes.desktop->current = QStringLiteral("/home/u/original.jpg");
        fakes.desktop->setSucceeds = false;
        buildOn(fakes);
        QVERIFY(w->ScreenSaverToggle());
        w->ScreenTimer_Action(w->ScreenTimer());
        QCOMPARE(fakes.desktop->imagesSet, QStringList{pictures->filePath("a.jpg")});
        if (closing)
            w->close();
        else
            QVERIFY(w->ScreenSaverToggle());
        QCOMPARE(fakes.desktop->imagesSet,
                 QStringList({pictures->filePath("a.jpg"), QStringLiteral("/home/u/original.jpg")}));
    }

    // The desktop answers late (its program takes its time): the slideshow's calls still come
    // in the order made, and each put-back decides in its turn, from the picture read before it
    // and the pictures set before it, what to put back. A second start reads the desktop after
    // the put-back before it; the close puts back what that read.
    void slideshowFollowsADesktopThatAnswersLate()
    {
        writePictures({"a.jpg", "b.png", "c.jpg"});
        fakes = FakeServices();
        fakes.desktop->folder = pictures->path();
        fakes.desktop->current = QStringLiteral("/home/u/original.jpg");
        buildOn(fakes);
        fakes.desktop->holdAnswers = true;
        auto random = std::make_unique<harmony::ScriptedSource>();
        for (double r : {0.0, 0.4, 0.99})
            random->reals.enqueue(r);
        w->globalRn = std::move(random);
        const QString a = pictures->filePath("a.jpg"), b = pictures->filePath("b.png"), c = pictures->filePath("c.jpg");

        QVERIFY(w->ScreenSaverToggle());
        w->ScreenTimer_Action(w->ScreenTimer());
        w->ScreenTimer_Action(w->ScreenTimer());
        QVERIFY(w->ScreenSaverToggle());   // off: what was there goes back
        QVERIFY(w->ScreenSaverToggle());   // on again
        w->ScreenTimer_Action(w->ScreenTimer());
        QVERIFY(fakes.desktop->waiting() > 0);
        QVERIFY(fakes.desktop->imagesSet.isEmpty());
        QVERIFY(w->desktopPicture.isEmpty());   // not read yet
        while (fakes.desktop->answerNext()) {
        }
        QCOMPARE(fakes.desktop->imagesSet, QStringList({a, b, QStringLiteral("/home/u/original.jpg"), c}));
        QCOMPARE(w->desktopPicture, QStringLiteral("original.jpg"));

        // Closing while the slideshow runs: nothing goes back before the desktop has answered.
        w->close();
        QCOMPARE(fakes.desktop->imagesSet.size(), 4);
        QVERIFY(fakes.desktop->answerNext());
        QCOMPARE(fakes.desktop->imagesSet, QStringList({a, b, QStringLiteral("/home/u/original.jpg"), c,
                                                        QStringLiteral("/home/u/original.jpg")}));
        QVERIFY(!fakes.desktop->answerNext());
    }

    void slideshowWithoutPictures_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty folder") << "empty";
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("no folder at all") << "";
    }
    void slideshowWithoutPictures()
    {
        QFETCH(QString, folder);
        QTemporaryDir empty;
        fakes = FakeServices();
        fakes.desktop->folder = folder == QLatin1String("empty")     ? empty.path()
                              : folder == QLatin1String("missing") ? empty.path() + QStringLiteral("/none")
                                                                   : QString();
        fakes.desktop->current = QStringLiteral("/home/u/original.jpg");
        buildOn(fakes);
        QVERIFY(w->desktopPictures.isEmpty());
        QVERIFY(w->ScreenSaverToggle());
        for (int i = 0; i < 5; ++i)
            w->ScreenTimer_Action(w->ScreenTimer());
        w->DTPicRndSelect();
        w->ScreenSaverToggle();
        w->close();
        QVERIFY(fakes.desktop->imagesSet.isEmpty());   // no empty path, nothing at all
    }

    void slideshowRefusedWhileBusy_data()
    {
        QTest::addColumn<int>("flag");
        QTest::newRow("reading a score") << 0;
        QTest::newRow("random performance") << 1;
        QTest::newRow("playing goes on") << 2;
    }
    void slideshowRefusedWhileBusy()
    {
        QFETCH(int, flag);
        build();
        (flag == 0 ? w->noteReading : flag == 1 ? w->randomP : w->playflag) = true;
        const bool acted = w->ScreenSaverToggle();
        QCOMPARE(acted, flag == 2);
        QCOMPARE(w->ScreenTimer()->Mode(), flag == 2 ? 2 : 0);
        w->noteReading = w->randomP = w->playflag = false;
    }

    void randomSelectCanReachEveryPicture()
    {
        writePictures({"a.jpg", "b.jpg"});
        fakes = FakeServices();
        fakes.desktop->folder = pictures->path();
        buildOn(fakes);
        // The window's generator draws a whole number from 0 to the last index, both included.
        auto random = new harmony::ScriptedSource;
        for (int i : {1, 0, 1})
            random->wholes.enqueue(i);
        delete w->Rn;
        w->Rn = random;
        for (int i = 0; i < 3; ++i)
            w->DTPicRndSelect();
        QCOMPARE(random->bounds, QList<int>({1, 1, 1}));
        QCOMPARE(fakes.desktop->imagesSet,
                 QStringList({pictures->filePath("b.jpg"), pictures->filePath("a.jpg"), pictures->filePath("b.jpg")}));
    }

    // ---- The broken-glass mask

    void glassBrakeWithoutAPicture()
    {
        build();
        w->GlassBrake(10, 10);
        QVERIFY(w->canvasMasc.isNull());
        QVERIFY(w->canvasMascMask.isNull());
    }

    void glassBrakeDrawsTheCracks()
    {
        build();
        w->canvasMasc = QImage(240, 240, QImage::Format_RGB32);
        w->canvasMasc.fill(Qt::white);
        // Pass 1: a long crack straight down, then two short ones; pass 2: all long.
        const QList<double> draws = {0.0, 0.9, 0.5, 0.2, 0.25, 0.1, 0.3, 0.8, 0.6, 0.7, 0.9, 0.95};
        auto random = std::make_unique<harmony::ScriptedSource>();
        for (double r : draws)
            random->reals.enqueue(r);
        harmony::ScriptedSource *script = random.get();
        w->globalRn = std::move(random);
        int next = 0;
        const auto draw = [&] { return draws.value(next++); };
        QVector<QPoint> corners = glass::crackCorners(120, 120, draw);
        corners += glass::crackCorners(120, 120, draw);
        w->GlassBrake(120, 120);
        const QImage &mask = w->canvasMascMask;
        QCOMPARE(mask.size(), QSize(240, 240));
        const QRgb green = qRgb(0, 255, 0);
        int spikes = 0;
        for (int c = 0; c < corners.size(); c += 3) {
            QCOMPARE(mask.pixel(corners[c]), green);
            QCOMPARE(mask.pixel(corners[c + 1]), green);
            // Half way out along a long spike.
            if (corners[c + 1] != corners[c]) {
                ++spikes;
                const QPoint mid = (corners[c] + corners[c + 1]) / 2;
                bool near = false;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        near = near || mask.pixel(mid + QPoint(dx, dy)) == green;
                QVERIFY(near);
            }
        }
        QCOMPARE(script->unscripted, 0);
        QCOMPARE(spikes, 4);
        // The first crack runs straight down from radius 50 to 100.
        for (int y = 172; y <= 218; y += 6)
            QCOMPARE(mask.pixel(120, y), green);
        // Far from the cracks the mask is untouched.
        for (const QPoint far : {QPoint(0, 0), QPoint(239, 0), QPoint(0, 239), QPoint(239, 239)})
            QCOMPARE(mask.pixel(far), qRgb(0, 0, 0));
        QCOMPARE(w->glassMaskColor, QColor(0, 200, 0));
        // The mask sets the picture's transparency along the cracks only.
        QCOMPARE(qAlpha(w->canvasMasc.pixel(corners[0])), 255 - qGray(green));
        QCOMPARE(qAlpha(w->canvasMasc.pixel(0, 0)), 255);
    }
};

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
