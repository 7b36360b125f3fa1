// The window's preferences and score list, built for real offscreen: what "open" applies, what
// "save" writes, damaged and unwritable files, and the first form of the score list.

#include "files/prefs.h"
#include "platform/print/printer_setup.h"
#include "support/full_disk.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

// Moves settings between the preferences file, a real window and the process-wide printer set-up
// string, and checks each direction. Tests of opening put a file in place and then call build(),
// which reads it, so the file must be there first. Tests of saving change the open window, save
// through PrefFile or close(), and read the file back. The data folder, the window pointer and the
// fake dialogs come from the fixture and are shared by the helpers and the tests.
class TestMwPrefs : public QObject, WindowFixture {
    Q_OBJECT

    void writePrefs(const QByteArray &bytes)
    {
        // The bytes go to the file directly, without prefs::encode, so a test can plant content
        // that the encoder would not write.
        const QString path = prefs::filePath(data->path());
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failed QVERIFY in a helper returns from the helper only. The calling test carries on,
        // although it is marked as failed.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array, so a test that cares about the
    // difference has to ask whether the file exists.
    QByteArray readPrefs()
    {
        QFile f(prefs::filePath(data->path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The scores are empty files, which is enough because the list is built from names alone.
    void addScores(const QString &category, const QStringList &names)
    {
        const QString folder = data->path() + QStringLiteral("/Velkora/ScoreBox/") + category;
        QVERIFY(QDir().mkpath(folder));
        for (const QString &n : names) {
            QFile f(folder + QLatin1Char('/') + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

private slots:
    void init()
    {
        makeFolders();
        // The printer set-up string outlives the window, so a value left by one test would show up
        // in the next. Qt Test calls init before each test and each data row.
        PrinterSetupString().clear();
    }
    // Cleanup also runs after a test that failed halfway, so its window does not stay behind.
    void cleanup() { destroyWindow(); }

    void openAppliesEveryValue()
    {
        // The flags and slider values differ from the defaults that the damaged file test expects,
        // such as 2 against 5 and 13 against 7, so a match shows that they came from the file.
        prefs::Snapshot s;
        s.MWLeft = 140;
        s.MWTop = 60;
        s.keyboardFlag = 1;
        s.Sl0Value = 2;
        s.Sl1Value = 13;
        s.BBI2MenuValue = 0;
        s.BBI3MenuValue = 0;
        s.backFlag = 8;
        // Bytes that are no UTF-8 text come back exactly as they were.
        s.printerSetup = QByteArray("A4 portrait, margins 10 mm / 縦\xff\xfe\x00\x80", 36).repeated(3);
        QVERIFY(prefs::writeFile(data->path(), s));
        build();
        QCOMPARE(w->pos(), QPoint(140, 60));
        QCOMPARE(w->keyboardFlag, 1);
        QCOMPARE(w->SL(0)->Value(), 2);
        QCOMPARE(w->SL(1)->Value(), 13);
        QCOMPARE(w->backFlag, 8);
        // This text is not among the values put into the file. Opening has to derive it from them.
        QCOMPARE(w->ST(26)->Text(), QStringLiteral("ベルリンフィルハーモニー (ベルリン)"));
        QCOMPARE(PrinterSetupString(), s.printerSetup);
    }

    void saveWritesTheWindowsValues()
    {
        build();
        w->move(200, 90);
        w->keyboardFlag = 1;
        w->SL(0)->setValue(8);
        w->SL(1)->setValue(3);
        w->backFlag = 4;
        PrinterSetupString() = QByteArray("letter");
        w->PrefFile(QStringLiteral("save"));
        // The saved bytes go back through the decoder with default limits. An empty problem list
        // means that the program accepts everything it wrote itself.
        const prefs::ReadResult r = prefs::decode(readPrefs(), prefs::Limits());
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join('\n')));
        QCOMPARE(*r.values.MWLeft, 200);
        QCOMPARE(*r.values.MWTop, 90);
        QCOMPARE(*r.values.keyboardFlag, 1);
        QCOMPARE(*r.values.Sl0Value, 8);
        QCOMPARE(*r.values.Sl1Value, 3);
        QCOMPARE(*r.values.backFlag, 4);
        QCOMPARE(*r.values.printerSetup, QByteArray("letter"));
        // The file is a single line, without even a newline at its end.
        QVERIFY(!readPrefs().contains('\n'));
    }

    void closingAndReopeningKeepsTheSettings()
    {
        build();
        w->move(333, 44);
        w->SL(1)->setValue(11);
        w->SetBodyStyle(5);
        // Closing is what saves here, as PrefFile is not called. A closed widget still exists, so
        // it is deleted before a second window is built on the same data folder.
        QVERIFY(w->close());
        delete w;
        w = nullptr;
        build();
        QCOMPARE(w->pos(), QPoint(333, 44));
        QCOMPARE(w->SL(1)->Value(), 11);
        QCOMPARE(w->backFlag, 5);
    }

    void damagedFileKeepsDefaultsAndOpens_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The length is given because the first byte is NUL; without it the array would be empty.
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
        // Every key holds a wrong JSON kind. The string "2" is not converted to a number, and 1.5
        // is not rounded to an integer.
        QTest::newRow("wrong kinds") << QByteArray("{\"MWLeft\":\"x\",\"MWTop\":[],\"keyboardFlag\":{},\"Sl0Value\":true,"
                                                   "\"Sl1Value\":null,\"BBI2MenuValue\":\"2\",\"BBI3MenuValue\":1.5,"
                                                   "\"backFlag\":\"7\",\"printerSetupStr\":5}");
        // A refused value falls back to its default and is not clamped: Sl0Value 12 leaves 5, and
        // Sl1Value -4 leaves 7.
        QTest::newRow("out of range") << QByteArray("{\"MWLeft\":99999,\"MWTop\":-99999,\"keyboardFlag\":7,"
                                                    "\"Sl0Value\":12,\"Sl1Value\":-4,\"BBI2MenuValue\":-1,"
                                                    "\"BBI3MenuValue\":500,\"backFlag\":99,\"printerSetupStr\":\"%%\"}");
    }

    void damagedFileKeepsDefaultsAndOpens()
    {
        QFETCH(QByteArray, text);
        writePrefs(text);
        // The expectation must be set before build(), which emits the warning. Qt Test fails the
        // row if no such message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^preferences: ")));
        build();
        QCOMPARE(w->keyboardFlag, 0);
        QCOMPARE(w->SL(0)->Value(), 5);
        QCOMPARE(w->SL(1)->Value(), 7);
        QCOMPARE(w->backFlag, 0);
        QCOMPARE(w->ST(26)->Text(), QStringLiteral("キーボード"));
        QVERIFY(PrinterSetupString().isEmpty());
        // The rest of the opening ran: the menus carry their marks, the list is filled.
        QVERIFY(w->patt(8)->Checked);
        QCOMPARE(w->selectDB, QStringLiteral("Score00"));
    }

    // What the printer would be given: a set-up of the program's own form only when its values
    // are a page's and its margins leave room on its paper; any other form as it is.
    // The set-up of a printer given a paper of the user's own size (millimetres).
    static QByteArray fromPrinter(const QSizeF &paper, double margin)
    {
        // A custom paper size has no number that the own() helper below could pass, so the bytes
        // are taken from a printer that was given this layout.
        QPrinter printer;
        printer.setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Millimeter), QPageLayout::Portrait,
                                          QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter));
        return printing::setupBytes(printer);
    }

    void pageSetupReachesThePrinterOnlyWhenUsable_data()
    {
        auto own = [](int paper, int orientation, double left, double top, double right, double bottom) {
            return printing::encodeSetup({paper, orientation, left, top, right, bottom});
        };
        constexpr int a4 = 7;   // 210 x 297 mm
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<bool>("taken");
        QTest::newRow("A4, 10 mm") << own(a4, 0, 10, 10, 10, 10) << true;
        // Landscape turns A4 to 297 mm wide, so 140 + 140 = 280 leaves 17 mm. Against the portrait
        // width of 210 mm the same margins would not fit.
        QTest::newRow("A4 landscape, wide side margins") << own(a4, 1, 140, 10, 140, 10) << true;
        QTest::newRow("another form") << QByteArray("letter") << true;
        // Every ordering comparison with NaN is false, so a test for margins that are too large
        // would not catch it.
        QTest::newRow("NaN margin") << own(a4, 0, std::numeric_limits<double>::quiet_NaN(), 10, 10, 10) << false;
        QTest::newRow("infinite margin") << own(a4, 0, 10, std::numeric_limits<double>::infinity(), 10, 10) << false;
        QTest::newRow("huge margin") << own(a4, 0, 10, 10, 1e9, 10) << false;
        // Either margin would fit alone. It is the sum that fails: 150 + 100 = 250 mm on a width
        // of 210.
        QTest::newRow("margins wider than the paper") << own(a4, 0, 150, 10, 100, 10) << false;
        // 200 + 90 = 290 mm leaves 7 mm of the 297, and that is still refused, so a small positive
        // rest is not enough.
        QTest::newRow("margins taller than the paper") << own(a4, 0, 10, 200, 10, 90) << false;
        QTest::newRow("no paper") << own(31, 0, 10, 10, 10, 10) << false;
        // A paper of the user's own size as the page set-up dialog gives it.
        QTest::newRow("custom 150 x 250 mm") << fromPrinter(QSizeF(150, 250), 10) << true;
        QTest::newRow("custom, margins past it") << fromPrinter(QSizeF(25, 25), 10) << false;
    }

    void pageSetupReachesThePrinterOnlyWhenUsable()
    {
        QFETCH(QByteArray, setup);
        QFETCH(bool, taken);
        prefs::Snapshot s;
        // This differs from the default of 7, so the check after build() can tell that the rest of
        // the file was applied even when the set-up was refused.
        s.Sl1Value = 13;
        s.printerSetup = setup;
        QVERIFY(prefs::writeFile(data->path(), s));
        // The warning is expected for refused rows only. For an accepted set-up it would never
        // come, and the unmet expectation would fail the row.
        if (!taken)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^preferences: printerSetupStr: ")));
        build();
        QCOMPARE(PrinterSetupString(), taken ? setup : QByteArray());
        QCOMPARE(w->SL(1)->Value(), 13);   // the rest is applied all the same
        // The row "letter" is taken as it is but has no layout to decode, so only set-ups in the
        // program's own form are parsed.
        if (taken && printing::inOwnForm(setup))
            QVERIFY(printing::pageLayoutOf(PrinterSetupString()).has_value());
    }

    void failedSaveDoesNotStopClosing()
    {
        // The window opens before the obstacle is made, so only the save on closing meets it.
        build();
        // A folder where the file "Velkora.json" should be: the preferences cannot be written.
        QVERIFY(QDir().mkpath(data->filePath(QStringLiteral("Velkora/Velkora.json"))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^設定を保存できませんでした。")));
        // A close() that returns true means the failed save did not veto the closing.
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("設定を保存できませんでした。"));
    }

    // Closing on a full disk keeps the old preferences whole, says so, and still closes.
    void saveOnFullDiskKeepsTheOldFile_data() { FullDisk::addRows(); }

    void saveOnFullDiskKeepsTheOldFile()
    {
        QFETCH(bool, injected);
        prefs::Snapshot old;
        old.backFlag = 3;
        // The long old set-up makes a truncated or half-written file show up in the byte
        // comparison.
        old.printerSetup = QByteArray(1500, 'p');
        const QByteArray oldBytes = prefs::encode(old);
        writePrefs(oldBytes);
        build();
        // The style now differs from the stored 3, so a completed save would change the file's
        // bytes.
        w->SetBodyStyle(5);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^設定を保存できませんでした。")));
        {
            // The inner block limits the full disk to the closing. The file is read back after the
            // object is gone.
            const FullDisk full(injected);
            QVERIFY(full.ok());
            QVERIFY(w->close());
        }
        QVERIFY(!w->isVisible());
        QCOMPARE(readPrefs(), oldBytes);
        // Hidden files are counted too, so a temporary file left beside the preferences would make
        // this 2.
        QCOMPARE(QDir(QFileInfo(prefs::filePath(data->path())).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("設定を保存できませんでした。"));
    }

    void otherModesDoNothing()
    {
        build();
        // The mode is compared with regard to case, so "Save" does nothing. The missing file also
        // shows that opening alone writes none.
        w->PrefFile(QStringLiteral("Save"));
        w->PrefFile(QString());
        QVERIFY(!QFile::exists(prefs::filePath(data->path())));
    }

    void scoreListOfTheFirstCategory()
    {
        // Four files give three rows: cover.png is left out, while Etude.NOTE counts despite its
        // capitals and sorts first.
        addScores(QStringLiteral("Score00"), {"Waltz.note", "Minuet.note", "cover.png", "Etude.NOTE"});
        addScores(QStringLiteral("Score01"), {"Other.note"});
        build();
        Listbox *list = w->LB0();
        QVERIFY(list);
        QCOMPARE(w->selectDB, QStringLiteral("Score00"));
        QCOMPARE(list->ListCount(), 3);
        QStringList titles;
        for (int r = 0; r < list->ListCount(); ++r) {
            QCOMPARE(list->Cell(r, 0), QStringLiteral(" %1").arg(r + 1));
            titles << list->Cell(r, 1);
        }
        QCOMPARE(titles, QStringList({"Etude", "Minuet", "Waltz"}));
        // A filled list starts with its first row selected.
        QCOMPARE(list->ListIndex(), 0);

        w->selectDB = QStringLiteral("Score01");
        // LBList reads the folder named by selectDB and replaces the old rows, so the count drops
        // from three to one.
        w->LBList();
        QCOMPARE(list->ListCount(), 1);
        QCOMPARE(list->Cell(0, 1), QStringLiteral("Other"));
    }

    void missingLibraryGivesAnEmptyList()
    {
        build();
        QCOMPARE(w->LB0()->ListCount(), 0);
        // With no rows the index is -1, meaning no selection, so code that uses it as a row must
        // check it first.
        QCOMPARE(w->LB0()->ListIndex(), -1);
    }
};

// Real widgets need a QApplication, which this main creates, unlike the variant without a GUI.
QTEST_MAIN(TestMwPrefs)
#include "test_mw_prefs.moc"
