// Page set-up and printing: the page layout's rule, and the real window printing to a PDF file
// (read back with poppler-utils) and to pictures.

#include "files/prefs.h"
#include "files/printlayout.h"
#include "layout/pictures.h"
#include "platform/print/printer_setup.h"
#include "platform/qt_dialogs.h"
#include "score/notecv.h"
#include "support/page_dialogs.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using printlayout::Layout;
using printlayout::Place;
Q_DECLARE_METATYPE(printlayout::Place)
Q_DECLARE_METATYPE(printlayout::Layout)

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray setupFor(const QPageSize &size, QPageLayout::Orientation orientation, double margin = 10)
{
    QPrinter printer;
    printer.setPageLayout(QPageLayout(size, orientation, QMarginsF(margin, margin, margin, margin),
                                      QPageLayout::Millimeter));
    return printing::setupBytes(printer);
}
QByteArray setupFor(QPageSize::PageSizeId size, QPageLayout::Orientation orientation)
{
    return setupFor(QPageSize(size), orientation);
}
QPageSize customPaper(double width, double height)
{
    return QPageSize(QSizeF(width, height), QPageSize::Millimeter);
}

// The printable area of a set-up, in pixels of a 96 dpi picture.
QSize areaOf(const QByteArray &setup)
{
    const auto layout = printing::pageLayoutOf(setup);
    return layout ? layout->paintRectPixels(96).size() : QSize();
}

// The box around the pixels where two pictures of one size differ; empty when none do.
QRect differences(const QImage &a, const QImage &b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The box around every pixel that is not white.
QRect inkBox(const QImage &page)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The first row with ink in the middle column: on a page without title and composer, the
// header's rule.
int firstInkRow(const QImage &page)
{
    for (int y = 0; y < page.height(); ++y)
        if ((page.pixel(page.width() / 2, y) & 0xFFFFFF) != 0xFFFFFF)
            return y;
    return -1;
}

QString boxText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The integers of a text, in order.
QList<int> numbersIn(const QString &text)
{
    QList<int> numbers;
    static const QRegularExpression number(QStringLiteral("\\b\\d+\\b"));
    for (auto it = number.globalMatch(text); it.hasNext();)
        numbers << it.next().captured().toInt();
    return numbers;
}

// Forty full-width characters: wider than the title's or the composer's place at 14 pixels.
const QString kLongTitle = QStringLiteral("ピアノのための十二の練習曲より第三番ホ短調「別れの曲」作品十の三 全曲演奏版楽譜");
const QString kLongComposer = QStringLiteral("フレデリック フランソワ ショパン作曲 一八三二年 パリにて 校訂と運指は編者による");

} // namespace

class TestPrint : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QList<QImage> pages;   // what the picture printer printed

    // Prints each page onto a picture of the given printable area (by default the portrait
    // page's own size).
    void printToPictures(QSize area = QSize(printlayout::kPortraitWidth, printlayout::kPortraitHeight))
    {
        pages.clear();
        fakes.dialogs->printer = [this, area](const QByteArray &, const PageCounter &count,
                                              const PageDrawer &draw) {
            pages.clear();
            for (int p = 0; p < count(QSizeF(area)); ++p) {
                QImage page(area, QImage::Format_ARGB32);
                page.fill(Qt::white);
                QPainter g(&page);
                draw(g, QRectF(QPointF(0, 0), QSizeF(area)), p);
                g.end();
                pages.append(page);
            }
            return PrintResult{PrintResult::Printed, count(QSizeF(area))};
        };
    }
    // The first page printed on that area.
    QImage firstPage(QSize area = QSize(printlayout::kPortraitWidth, printlayout::kPortraitHeight))
    {
        printToPictures(area);
        w->_FilePrint_Action();
        return pages.value(0);
    }
    // Prints to a PDF file, as the print dialog does when the user picks a file.
    void printToPdf(const QString &path)
    {
        fakes.dialogs->printer = [path](const QByteArray &setup, const PageCounter &count,
                                        const PageDrawer &draw) {
            QPrinter printer(QPrinter::HighResolution);
            if (!printing::applySetup(printer, setup))
                return PrintResult{PrintResult::Failed, 0};
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return printing::printPages(printer, count, draw);
        };
    }
    NoteCV *addCell(int left, int top, const QString &digit, int sib, const QString &velocity = "9")
    {
        NoteCV *c = w->NewICV();
        c->setLeft(left);
        c->setTop(top);
        c->sib = sib;
        c->ve = velocity;
        c->dr = digit;
        c->setBackdrop(w->nNotePicture(digit));
        c->setVisibleFlag(true);
        return c;
    }
    void removeCells()
    {
        while (NoteCV *c = w->ICV(1))
            c->Close();
    }
    void clearHeader()
    {
        w->EF(0)->setText(QString());
        w->EF(1)->setText(QString());
    }

private slots:
    void init()
    {
        makeFolders();
        dir = std::make_unique<QTemporaryDir>();
        PrinterSetupString().clear();
        build();
    }
    void cleanup() { destroyWindow(); }

    // How a paper's printable area is laid out: the short side holds five bars' page; the
    // long side across holds as many bars as fit at that scale; the page fills the width.
    void layouts_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<Layout>("layout");
        QTest::newRow("the portrait page") << QSizeF(855, 1210) << Layout{5, 855, 1210, 6, 6};
        QTest::newRow("A4 portrait, 10 mm margins") << QSizeF(190, 277) << Layout{5, 855, 1246, 6, 6};
        QTest::newRow("letter landscape, 10 mm margins") << QSizeF(259.4, 195.9) << Layout{6, 999, 754, 3, 3};
        QTest::newRow("A4 landscape, 10 mm margins") << QSizeF(277, 190) << Layout{7, 1143, 784, 3, 3};
        QTest::newRow("no area") << QSizeF() << Layout{5, 855, 1210, 6, 6};
        QTest::newRow("a long strip") << QSizeF(1000, 10) << Layout{592, 85383, 853, 4, 4};
        // Past the most bars a system takes, too low for one band at the width's scale: the
        // page is made taller (and so narrower than the area) rather than cut.
        QTest::newRow("a strip past the most bars") << QSizeF(100000, 10) << Layout{1000, 144135, 255, 1, 1};
    }
    void layouts()
    {
        QFETCH(QSizeF, area);
        QFETCH(Layout, layout);
        QCOMPARE(printlayout::layoutFor(area), layout);
    }

    void cellPlaces_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<Place>("place");
        // The portrait page: bands of 188 rows from y 62, one every 191; later pages from y 20.
        QTest::newRow("first bar") << 120 << 144 << Place{0, {77, 146}};
        QTest::newRow("system 0, last pixel, top row") << 120 + 719 << 60 << Place{0, {77 + 719, 62}};
        QTest::newRow("system 1 starts at x 77") << 120 + 720 << 144 << Place{0, {77, 337}};
        QTest::newRow("system 5, bottom row") << 120 + 5 * 720 << 213 << Place{0, {77, 1170}};
        QTest::newRow("bar 31 opens page 2") << 120 + 6 * 720 + 5 << 60 << Place{1, {82, 20}};
        QTest::newRow("system 14 on page 3") << 120 + 14 * 720 << 213 << Place{2, {77, 555}};
        QTest::newRow("left of the first bar") << 110 << 144 << Place{0, {67, 146}};
    }
    void cellPlaces()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(Place, place);
        QCOMPARE(printlayout::cellPlace(printlayout::layoutFor(QSizeF(855, 1210)), left, top), place);
    }

    void setupBytesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QSizeF>("paperMm");
        QTest::addColumn<int>("orientation");
        QTest::newRow("B5 landscape") << setupFor(QPageSize::B5, QPageLayout::Landscape) << QSizeF(176, 250)
                                      << int(QPageLayout::Landscape);
        QTest::newRow("custom 150 x 250") << setupFor(customPaper(150, 250), QPageLayout::Portrait)
                                          << QSizeF(150, 250) << int(QPageLayout::Portrait);
        QTest::newRow("custom 150 x 250, landscape") << setupFor(customPaper(150, 250), QPageLayout::Landscape)
                                                     << QSizeF(150, 250) << int(QPageLayout::Landscape);
    }
    void setupBytesRoundTrip()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QSizeF, paperMm);
        QFETCH(int, orientation);
        QPrinter printer;
        QVERIFY(printing::applySetup(printer, setup));
        const QSizeF paper = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
        QVERIFY2(std::abs(paper.width() - paperMm.width()) < 0.5 && std::abs(paper.height() - paperMm.height()) < 0.5,
                 qPrintable(QString("%1 x %2").arg(paper.width()).arg(paper.height())));
        QCOMPARE(int(printer.pageLayout().orientation()), orientation);
        QCOMPARE(printing::setupBytes(printer), setup);
        // Bytes that are no set-up leave the printer as it was.
        QVERIFY(!printing::applySetup(printer, QByteArray("\xff\x00garbage", 9)));
        QVERIFY(!printing::applySetup(printer, setup.left(10)));
        QCOMPARE(printing::setupBytes(printer), setup);
    }

    // A set-up that holds no page leaves the printer with the set-up it had.
    void unusableSetupLeavesThePrinterAsItWas_data()
    {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QByteArray>("setup");
        QTest::newRow("NaN margin") << printing::encodeSetup({QPageSize::A4, 0, nan, 10, 10, 10});
        QTest::newRow("infinite margin") << printing::encodeSetup({QPageSize::A4, 0, 10, 10, inf, 10});
        QTest::newRow("huge margin") << printing::encodeSetup({QPageSize::A4, 0, 10, 1e300, 10, 10});
        QTest::newRow("margins past the paper") << printing::encodeSetup({QPageSize::A5, 1, 100, 10, 105, 10});
        QTest::newRow("no paper") << printing::encodeSetup({QPageSize::Custom, 0, 10, 10, 10, 10});
        QTest::newRow("custom paper of no size") << printing::encodeSetup({QPageSize::Custom, 0, 10, 10, 10, 10, 0, 250});
        QTest::newRow("custom paper too small") << printing::encodeSetup({QPageSize::Custom, 0, 10, 10, 10, 10, 25, 25});
    }
    void unusableSetupLeavesThePrinterAsItWas()
    {
        QFETCH(QByteArray, setup);
        QPrinter printer;
        QVERIFY(printing::applySetup(printer, setupFor(QPageSize::B5, QPageLayout::Landscape)));
        const QPageLayout before = printer.pageLayout();
        QVERIFY(!printing::pageLayoutOf(setup));
        QVERIFY(!printing::applySetup(printer, setup));
        QVERIFY(printer.pageLayout().isEquivalentTo(before));
        const QMarginsF m = printer.pageLayout().margins(QPageLayout::Millimeter);
        for (double v : {m.left(), m.top(), m.right(), m.bottom()})
            QVERIFY(std::isfinite(v) && v >= 0 && v < 100);
    }

    void pageSetupKeepsTheConfirmedSetup()
    {
        const QByteArray a4 = setupFor(QPageSize::A4, QPageLayout::Portrait);
        fakes.dialogs->pageSetupAnswers.enqueue(a4);
        QVERIFY(!w->_FileSetup_Action());
        QCOMPARE(PrinterSetupString(), a4);
        // Cancelled: unchanged; the dialog opened on the kept set-up.
        QVERIFY(!w->_FileSetup_Action());
        QCOMPARE(PrinterSetupString(), a4);
        QCOMPARE(fakes.dialogs->pageSetupsShown, (QList<QByteArray>{QByteArray(), a4}));
        // Available while a score plays.
        w->playflag = true;
        fakes.dialogs->pageSetupAnswers.enqueue(QByteArray("x"));
        w->_FileSetup_Action();
        w->playflag = false;
        QCOMPARE(PrinterSetupString(), QByteArray("x"));
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    }

    // A paper of the user's own size is kept with its size and printed on.
    void customPaperIsKeptAndPrintedOn()
    {
        const QByteArray before = setupFor(QPageSize::Letter, QPageLayout::Landscape);
        PrinterSetupString() = before;
        const QByteArray custom = setupFor(customPaper(150, 250), QPageLayout::Portrait);
        fakes.dialogs->pageSetupAnswers.enqueue(custom);
        w->_FileSetup_Action();
        QCOMPARE(PrinterSetupString(), custom);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());

        addCell(136, 144, "4", 0);
        const QString pdf = dir->filePath("custom.pdf");
        printToPdf(pdf);
        w->_FilePrint_Action();
        const QString info = run("pdfinfo", {pdf});
        // 150 x 250 mm is 425.2 x 708.7 points.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+425(\\.\\d+)? x 70[89](\\.\\d+)? pts")), qPrintable(info));
        // The next page set-up opens on it.
        w->_FileSetup_Action();
        QCOMPARE(fakes.dialogs->pageSetupsShown.last(), custom);
    }

    // Through Qt's own dialogs, driven as a user does: a paper of the user's own size chosen
    // in the page set-up is printed on, kept over a restart, shown again by the page set-up
    // and kept when it is confirmed unchanged there, and printed on again.
    void customPaperSurvivesTheDialogsAndARestart()
    {
        using page_dialogs::paperShown;
        auto buildOnQtDialogs = [this] {
            destroyWindow();
            Platform platform = fakePlatform(fakes, app->path(), data->path());
            platform.dialogs = std::make_shared<QtDialogs>();
            w = new MW(platform);
            w->open();
        };
        QObject timers;   // what is still pending when the test ends goes with it
        // Opens the page set-up, makes the change (if any) and presses OK; what it showed.
        auto pageSetUp = [&](const QString &change) {
            QString shown = "no dialog";
            QTimer::singleShot(0, &timers, [&] {
                auto *dialog = qobject_cast<QPageSetupDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                shown = paperShown(dialog);
                page_dialogs::changePaper(dialog, change);
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                if (QApplication::activeModalWidget() == dialog)
                    dialog->reject();
            });
            QTest::ignoreMessage(QtWarningMsg, "QPageSetupDialog: Cannot be used on non-native printers");
            w->_FileSetup_Action();
            return shown;
        };
        // Prints to a PDF file through the print dialog, its properties left alone; the
        // file's page size.
        auto print = [&](const QString &name) {
            const QString pdf = dir->filePath(name);
            QTimer::singleShot(0, &timers, [&] {
                auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                dialog->findChild<QLineEdit *>("filename")->setText(pdf);
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                if (QApplication::activeModalWidget() == dialog)
                    dialog->reject();
            });
            w->_FilePrint_Action();
            return page_dialogs::pdfPageSize(pdf).toSize();
        };
        const QSize customPoints(425, 709);   // 150 x 250 mm

        buildOnQtDialogs();
        addCell(136, 144, "4", 0);
        QVERIFY(pageSetUp("custom 150 x 250") != "no dialog");
        const QByteArray custom = PrinterSetupString();
        const auto layout = printing::pageLayoutOf(custom);
        QVERIFY(layout);
        QCOMPARE(layout->pageSize().size(QPageSize::Millimeter), QSizeF(150, 250));
        QCOMPARE(print("first.pdf"), customPoints);

        // A restart: the preferences written at closing are read at the next opening.
        w->PrefFile("save");
        PrinterSetupString().clear();
        buildOnQtDialogs();
        QCOMPARE(PrinterSetupString(), custom);
        addCell(136, 144, "4", 0);
        QCOMPARE(print("after restart.pdf"), customPoints);
        QCOMPARE(pageSetUp(""), QString("custom 150 x 250"));
        QCOMPARE(PrinterSetupString(), custom);
        QCOMPARE(print("after confirming.pdf"), customPoints);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    }

    // A paper that leaves nothing to print on is refused with a message; the set-up in force
    // stays.
    void unusablePaperIsRefusedWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("custom 20 x 20 mm, 10 mm margins") << setupFor(customPaper(20, 20), QPageLayout::Portrait);
        QTest::newRow("A6 landscape, 70 mm margins") << setupFor(QPageSize(QPageSize::A6), QPageLayout::Landscape, 70);
    }
    void unusablePaperIsRefusedWithAMessage()
    {
        QFETCH(QByteArray, answer);
        const QByteArray before = setupFor(QPageSize::Letter, QPageLayout::Landscape);
        PrinterSetupString() = before;
        fakes.dialogs->pageSetupAnswers.enqueue(answer);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^この用紙には印刷できません。")));
        w->_FileSetup_Action();
        QCOMPARE(PrinterSetupString(), before);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        const MessageSpec &m = fakes.dialogs->messagesShown.first();
        QCOMPARE(m.message, QStringLiteral("この用紙には印刷できません。"));
        QVERIFY2(m.explanation.endsWith(QStringLiteral("用紙設定は前のままです。")), qPrintable(m.explanation));
    }

    void printsToPdfWithTheTitleAndThePaper_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("composer");
        QTest::addColumn<QString>("pageSize");
        QTest::newRow("A4") << setupFor(QPageSize::A4, QPageLayout::Portrait) << "Moonlight Sonata"
                            << "L. v. Beethoven" << "595 x 842 pts (A4)";
        QTest::newRow("letter, Japanese title") << setupFor(QPageSize::Letter, QPageLayout::Portrait)
                                                << "月光ソナタ" << "L. v. Beethoven" << "612 x 792 pts (letter)";
        QTest::newRow("letter landscape, long texts") << setupFor(QPageSize::Letter, QPageLayout::Landscape)
                                                      << kLongTitle << kLongComposer << "792 x 612 pts (letter)";
    }
    void printsToPdfWithTheTitleAndThePaper()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QString, title);
        QFETCH(QString, composer);
        QFETCH(QString, pageSize);
        PrinterSetupString() = setup;
        w->ChangeTarvo("C494 D494 E494 F4#94");
        w->EF(0)->setText(title);
        w->EF(1)->setText(composer);
        const QString pdf = dir->filePath("score.pdf");
        printToPdf(pdf);
        QVERIFY(!w->_FilePrint_Action());
        QCOMPARE(fakes.dialogs->printSetupsShown, QList<QByteArray>{setup});

        const QString info = run("pdfinfo", {pdf});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+" + QRegularExpression::escape(pageSize))), qPrintable(info));
        // Some CJK fonts map a kanji to its radical's code point (U+2F49 for 月): compare in
        // compatibility form, and without the breaks the text's extraction puts in.
        QString text = run("pdftotext", {pdf, "-"}).normalized(QString::NormalizationForm_KC);
        text.remove(QRegularExpression("\\s"));
        for (const QString &whole : {title, composer}) {
            const QString want = QString(whole).normalized(QString::NormalizationForm_KC).remove(QRegularExpression("\\s"));
            QVERIFY2(text.contains(want), qPrintable(text));
        }
    }

    // Every note off the staves stands on its ledger lines, as on screen: each line from the
    // staff out to the note, a little wider than the head. Left of the head (the cell's
    // column 2) only they are drawn.
    void ledgerLinesArePrinted_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<QString>("velocity");
        QTest::addColumn<QList<int>>("rows");   // of the lines, from the head's row
        QTest::newRow("A5, through the head") << 108 << "9" << QList<int>{0};
        QTest::newRow("C6") << 102 << "9" << QList<int>{0, 6};
        QTest::newRow("C8, nine lines") << 60 << "9" << QList<int>{0, 6, 12, 18, 24, 30, 36, 42, 48};
        QTest::newRow("middle C") << 144 << "9" << QList<int>{0};
        QTest::newRow("E2") << 180 << "9" << QList<int>{0};
        QTest::newRow("A0, six lines above it") << 213 << "9" << QList<int>{-3, -9, -15, -21, -27, -33};
        QTest::newRow("G4, on the staff") << 132 << "9" << QList<int>{};
        QTest::newRow("a rest on the C8 row") << 60 << "0" << QList<int>{};
    }
    void ledgerLinesArePrinted()
    {
        QFETCH(int, top);
        QFETCH(QString, velocity);
        QFETCH(QList<int>, rows);
        clearHeader();
        const QImage empty = firstPage();
        const int left = 120 + 144 + 40;   // bar 2, clear of the bar lines
        addCell(left, top, "4", 0, velocity);
        const QImage page = firstPage();
        const Place at = printlayout::cellPlace(printlayout::layoutFor(QSizeF(855, 1210)), left, top);
        const int x = at.at.x() + 2;
        QList<int> drawn;
        for (int y = 0; y < page.height(); ++y)
            if (page.pixel(x, y) != empty.pixel(x, y))
                drawn << y - (at.at.y() + 17);
        std::sort(rows.begin(), rows.end());
        QCOMPARE(drawn, rows);
    }

    // The highest and lowest notes a staff allows stay in their own system's band: nothing
    // of a system's C8 reaches up to the A0 of the system above, nor the first above the
    // header's rule, nor the last past the page.
    void extremeNotesStayInTheirSystem_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::newRow("portrait page") << QSize(855, 1210);
        QTest::newRow("letter landscape") << areaOf(setupFor(QPageSize::Letter, QPageLayout::Landscape));
    }
    void extremeNotesStayInTheirSystem()
    {
        QFETCH(QSize, area);
        clearHeader();
        const QImage empty = firstPage(area);
        const Layout l = printlayout::layoutFor(QSizeF(area));
        const int systems = l.firstPageSystems + l.pageSystems;   // the first page and the next
        // Per system: where a C8 and an A0 at one place differ, from the C8's stem down to the
        // A0's; with the page it is on.
        QList<QPair<int, QRect>> bands;
        for (int k = 0; k < systems; ++k) {
            const int page = k < l.firstPageSystems ? 0 : 1;
            QList<QImage> printed[2];
            for (int i : {0, 1}) {
                removeCells();
                addCell(120 + k * l.bars * 144 + 200, i == 0 ? 60 : 213, "4", 0);
                printToPictures(area);
                w->_FilePrint_Action();
                QCOMPARE(pages.size(), page + 1);
                printed[i] = pages;
            }
            const QRect box = differences(printed[0].at(page), printed[1].at(page));
            QVERIFY(!box.isEmpty());
            QVERIFY2(box.bottom() < area.height() - 1, qPrintable(boxText(box)));
            bands.append({page, box});
        }
        // The first lies below the header's rule (the first grey line of the empty page).
        const int rule = firstInkRow(empty);
        QVERIFY(rule > 0);
        QVERIFY2(bands.first().second.top() > rule, qPrintable(boxText(bands.first().second)));
        for (int i = 1; i < bands.size(); ++i) {
            if (bands[i].first != bands[i - 1].first)
                continue;
            QVERIFY2(bands[i].second.top() > bands[i - 1].second.bottom(),
                     qPrintable(QString("system %1: %2 after %3").arg(i).arg(boxText(bands[i].second), boxText(bands[i - 1].second))));
        }
    }

    // Each system is labelled with the number of its first bar, page after page, on to the
    // system of the last bar a score reaches (72), or of a later cell a file put there; a
    // short score's first page shows all its systems.
    void barNumbersRunOnOverThePages_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("lastBar");     // of the score's last cell
        QTest::addColumn<int>("lastLabel");
        QTest::addColumn<int>("pageCount");
        const QByteArray a4 = setupFor(QPageSize::A4, QPageLayout::Portrait);
        const QByteArray letterAcross = setupFor(QPageSize::Letter, QPageLayout::Landscape);
        QTest::newRow("A4 portrait, 72 bars") << a4 << 72 << 71 << 3;
        QTest::newRow("A4 portrait, 1 bar") << a4 << 1 << 26 << 1;
        QTest::newRow("letter landscape, 72 bars") << letterAcross << 72 << 67 << 4;
        QTest::newRow("letter landscape, a cell in bar 73") << letterAcross << 73 << 73 << 5;
    }
    void barNumbersRunOnOverThePages()
    {
        QFETCH(QByteArray, setup);
        QFETCH(int, lastBar);
        QFETCH(int, lastLabel);
        QFETCH(int, pageCount);
        PrinterSetupString() = setup;
        w->EF(0)->setText("Etude");
        w->EF(1)->setText("Anon.");
        w->ST(5)->setText(QString());   // the tempo's number
        addCell(136, 144, "4", 0);
        addCell(120 + (lastBar - 1) * 144 + 16, 144, "4", 0);
        const QString pdf = dir->filePath("bars.pdf");
        printToPdf(pdf);
        w->_FilePrint_Action();
        const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(run("pdfinfo", {pdf}));
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(1).toInt(), pageCount);
        QList<int> labels;
        for (int p = 1; p <= pageCount; ++p) {
            const QList<int> onPage = numbersIn(run("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), pdf, "-"}));
            QVERIFY2(!onPage.isEmpty(), qPrintable(QString("page %1").arg(p)));
            labels << onPage;
        }
        // 1, 1 + b, 1 + 2b, ... with b the bars of a system.
        QVERIFY(labels.size() >= 2);
        const int bars = labels.at(1) - labels.at(0);
        QVERIFY(bars >= 5);
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(labels.at(i), 1 + i * bars);
        QCOMPARE(labels.last(), lastLabel);
    }

    // Every system starts with the key signature right of its clefs, as the first does, so a
    // reader of any page reads the notes in their key; the time signature stands on the
    // first system only.
    void keySignatureOnEverySystem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("7 sharps") << "S7";
        QTest::newRow("7 flats") << "F7";
    }
    void keySignatureOnEverySystem()
    {
        QFETCH(QString, key);
        clearHeader();
        addCell(136, 144, "4", 0);
        addCell(120 + 71 * 144 + 16, 144, "4", 0);   // bar 72: three portrait pages
        w->TCV()->setBackdrop(PictureItem::byName("T4"));
        w->KCV()->setBackdrop(Picture());
        printToPictures();
        w->_FilePrint_Action();
        const QList<QImage> noKey = pages;
        w->TCV()->setBackdrop(Picture());
        w->_FilePrint_Action();
        const QList<QImage> neither = pages;
        w->TCV()->setBackdrop(PictureItem::byName("T4"));
        w->KCV()->setBackdrop(PictureItem::byName(key));
        w->_FilePrint_Action();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(noKey.size(), 3);

        const QSize keySize = w->KCV()->Backdrop().size();
        const QSize timeSize = PictureItem::byName("T4").size();
        // The head's signatures are placed for a system whose window row 0 is page row -20.
        auto keyPlace = [&](int page, int slot) {
            return QRect(printlayout::kKeySignatureAt + QPoint(0, printlayout::rowOrigin(page, slot) + 20), keySize);
        };
        auto timePlace = [&](int page, int slot) {
            return QRect(keyPlace(page, slot).topLeft() + printlayout::kTimeSignatureAt - printlayout::kKeySignatureAt,
                         timeSize);
        };
        const QImage firstKey = pages.at(0).copy(keyPlace(0, 0));
        QVERIFY(firstKey != noKey.at(0).copy(keyPlace(0, 0)));
        // Six systems of five bars a page, to the system of bar 72 (bars 71 to 75).
        const int shownOn[] = {6, 6, 3};
        for (int page = 0; page < pages.size(); ++page) {
            for (int slot = 0; slot < shownOn[page]; ++slot) {
                const QString where = QString("page %1, system %2").arg(page + 1).arg(slot + 1);
                QVERIFY2(pages.at(page).copy(keyPlace(page, slot)) == firstKey, qPrintable(where));
                const bool first = page == 0 && slot == 0;
                QVERIFY2((pages.at(page).copy(timePlace(page, slot)) == neither.at(page).copy(timePlace(page, slot))) != first,
                         qPrintable(where));
            }
            // Nothing is drawn below the last system.
            const int below = printlayout::rowOrigin(page, shownOn[page]) + printlayout::kTopRow;
            if (below < pages.at(page).height())
                QCOMPARE(inkBox(pages.at(page).copy(0, below, pages.at(page).width(), pages.at(page).height() - below)), QRect());
        }
    }

    // A system's number stands clear of the treble clef, however many digits it has: "6" on
    // the first page and "106" on the fourth label systems over the same staff head, so where
    // the two differ is the numbers' own ink (no digit shares its place), and no pixel of the
    // clef lies in it or next to it.
    void barNumbersClearTheClef()
    {
        clearHeader();
        addCell(120 + 119 * 144 + 16, 144, "4", 0);   // bar 120: four portrait pages
        printToPictures();
        w->_FilePrint_Action();
        QCOMPARE(pages.size(), 4);
        const Layout l = printlayout::layoutFor(QSizeF(855, 1210));
        QCOMPARE(printlayout::firstBar(l, 0, 1), 6);
        QCOMPARE(printlayout::firstBar(l, 3, 3), 106);
        constexpr int kStaffTop = 131;   // the treble staff's top line, in window rows
        auto head = [&](int page, int slot) {
            const int top = printlayout::rowOrigin(page, slot) + kStaffTop;
            return pages.at(page).copy(0, top - 30, printlayout::kStaffLeft, 30);   // up to the staff
        };
        const QImage six = head(0, 1), hundredSix = head(3, 3);
        const QRect numbers = differences(six, hundredSix);
        QVERIFY(!numbers.isEmpty());
        const QRect near = numbers.adjusted(-1, -1, 1, 1) & six.rect();
        for (const QImage &img : {six, hundredSix})
            for (int y = near.top(); y <= near.bottom(); ++y)
                for (int x = near.left(); x <= near.right(); ++x)
                    QVERIFY2(qGray(img.pixel(x, y)) >= 0x80,
                             qPrintable(QString("clef ink at %1,%2 by the numbers %3").arg(x).arg(y).arg(boxText(numbers))));
    }

    // The staves fill the printable width in either orientation, and the page its height no
    // further than the paper.
    void pagesFillThePrintableWidth_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::newRow("A4 portrait") << setupFor(QPageSize::A4, QPageLayout::Portrait);
        QTest::newRow("letter landscape") << setupFor(QPageSize::Letter, QPageLayout::Landscape);
        QTest::newRow("A4 landscape") << setupFor(QPageSize::A4, QPageLayout::Landscape);
        QTest::newRow("custom 150 x 250 landscape") << setupFor(customPaper(150, 250), QPageLayout::Landscape);
    }
    void pagesFillThePrintableWidth()
    {
        QFETCH(QByteArray, setup);
        const QSize area = areaOf(setup);
        QVERIFY(!area.isEmpty());
        clearHeader();
        addCell(136, 144, "4", 0);
        addCell(120 + 71 * 144 + 16, 144, "4", 0);
        printToPictures(area);
        w->_FilePrint_Action();
        QVERIFY(pages.size() >= 2);
        for (const QImage &page : std::as_const(pages)) {
            const QRect ink = inkBox(page);
            QVERIFY2(ink.left() <= area.width() / 50 && ink.right() >= area.width() * 9 / 10,
                     qPrintable(boxText(ink) + QString(" on %1 x %2").arg(area.width()).arg(area.height())));
            QVERIFY(ink.bottom() < area.height());
        }
    }

    // A title or composer text too wide for its place is set smaller: neither runs into the
    // other or past the page, in either orientation; the tempo word stays out of the first bar.
    void textsFitTheirPlaces_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QString>("composerText");
        QTest::newRow("portrait page") << QSize(855, 1210) << kLongComposer;
        QTest::newRow("letter landscape") << areaOf(setupFor(QPageSize::Letter, QPageLayout::Landscape))
                                          << kLongComposer;
        // Too long for one line even at the smallest size: wrapped within the header.
        QTest::newRow("portrait, four times as long") << QSize(855, 1210) << kLongComposer.repeated(4);
    }
    void textsFitTheirPlaces()
    {
        QFETCH(QSize, area);
        QFETCH(QString, composerText);
        clearHeader();
        const QImage neither = firstPage(area);
        w->EF(1)->setText(composerText);
        const QImage composerOnly = firstPage(area);
        w->EF(0)->setText(kLongTitle);
        const QImage both = firstPage(area);
        const QRect composer = differences(neither, composerOnly);
        const QRect title = differences(composerOnly, both);
        QVERIFY(!composer.isEmpty() && !title.isEmpty());
        QVERIFY2(title.right() < composer.left(), qPrintable(boxText(title) + " / " + boxText(composer)));
        QVERIFY2(composer.right() < area.width() - 2, qPrintable(boxText(composer)));
        QVERIFY(title.top() > 0 && composer.top() > 0);
        // Above the header's rule, clear of the first system.
        const int rule = firstInkRow(neither);
        QVERIFY(rule > 0);
        QVERIFY2(title.bottom() < rule && composer.bottom() < rule, qPrintable(boxText(title) + " / " + boxText(composer)));
        // Set smaller, not cut: most of its place is filled.
        QVERIFY2(composer.width() > (area.width() - composer.left()) / 2, qPrintable(boxText(composer)));

        // The longest tempo word beside a high note at the first bar's start.
        w->SL(1)->setValue(15);
        QCOMPARE(w->ST(11)->Text(), QStringLiteral("Prestissimo"));
        const QImage tempo = firstPage(area);
        addCell(120, 81, "4", 0);
        const QImage withCell = firstPage(area);
        w->ST(11)->setText(QString());
        const QImage noWord = firstPage(area);
        const QRect word = differences(noWord, withCell);
        const QRect cell = differences(tempo, withCell);
        QVERIFY(!word.isEmpty() && !cell.isEmpty());
        QVERIFY2(word.right() < cell.left(), qPrintable(boxText(word) + " / " + boxText(cell)));
    }

    // The widest key signatures stand clear of the time signature and of the first bar.
    void keySignatureClearsTheTimeSignature_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("time");
        QTest::newRow("7 sharps, 4/4") << "S7" << "T4";
        QTest::newRow("7 flats, 4/4") << "F7" << "T4";
        QTest::newRow("7 sharps, 12/8") << "S7" << "T9";
    }
    void keySignatureClearsTheTimeSignature()
    {
        QFETCH(QString, key);
        QFETCH(QString, time);
        clearHeader();
        w->KCV()->setBackdrop(PictureItem::byName(key));
        w->TCV()->setBackdrop(PictureItem::byName(time));
        const QImage both = firstPage();
        w->KCV()->setBackdrop(Picture());
        const QImage noKey = firstPage();
        w->KCV()->setBackdrop(PictureItem::byName(key));
        w->TCV()->setBackdrop(Picture());
        const QImage noTime = firstPage();
        const QRect keyInk = differences(noKey, both);
        const QRect timeInk = differences(noTime, both);
        QVERIFY(!keyInk.isEmpty() && !timeInk.isEmpty());
        QVERIFY2(!keyInk.intersects(timeInk), qPrintable(boxText(keyInk) + " / " + boxText(timeInk)));
        // A note at the first bar's start (its sharp drawn too) is clear of the key.
        w->TCV()->setBackdrop(PictureItem::byName(time));
        addCell(120, 132, "4", 1);
        const QRect cell = differences(both, firstPage());
        QVERIFY2(keyInk.right() < cell.left(), qPrintable(boxText(keyInk) + " / " + boxText(cell)));
    }

    void longScoreGoesOnToFurtherPages()
    {
        addCell(120, 144, "4", 0);
        NoteCV *last = addCell(120 + 71 * 144 + 16, 100, "4", 0);   // bar 72
        const QString pdf = dir->filePath("long.pdf");
        PrinterSetupString() = setupFor(QPageSize::A4, QPageLayout::Portrait);
        printToPdf(pdf);
        w->_FilePrint_Action();
        QVERIFY(run("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+3\\n")));

        // On the portrait page: bars 1 to 30, 31 to 60, 61 to 90. Moving the cell of bar 72
        // within its bar changes the third system of the last page only.
        printToPictures();
        w->_FilePrint_Action();
        QCOMPARE(pages.size(), 3);
        const QList<QImage> before = pages;
        last->setLeft(120 + 71 * 144);
        w->_FilePrint_Action();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages.at(0), before.at(0));
        QCOMPARE(pages.at(1), before.at(1));
        const QRect drawn = differences(before.at(2), pages.at(2));
        QVERIFY2(QRect(77 + 144, 100 + 20 + 2 * 191 - 60, 31, 35).contains(drawn), qPrintable(boxText(drawn)));
    }

    // A page range chosen in the print dialog: the pages of the range that the job has are
    // printed; a range that holds none of them sends nothing, and the window says so, as it
    // says that a printer could not be started.
    void pageRangePrintsItsPagesOrSaysThereAreNone_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pagesPrinted");   // 0: no file
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("2 to 2") << "2-2" << "range.pdf" << 1 << "" << "";
        QTest::newRow("2 to 5: past the last page") << "2-5" << "range.pdf" << 2 << "" << "";
        QTest::newRow("4 to 5: no page of the score")
            << "4-5" << "range.pdf" << 0 << "印刷するページがありません。" << "楽譜は 3 ページです";
        QTest::newRow("a file in a folder that is not there")
            << "" << "none/range.pdf" << 0 << "印刷できませんでした。" << "次のファイルに書き込めませんでした";
    }
    void pageRangePrintsItsPagesOrSaysThereAreNone()
    {
        QFETCH(QString, range);
        QFETCH(QString, file);
        QFETCH(int, pagesPrinted);
        QFETCH(QString, message);
        QFETCH(QString, explanation);
        addCell(120, 144, "4", 0);
        addCell(120 + 71 * 144, 100, "4", 0);   // bar 72: three A4 pages
        PrinterSetupString() = setupFor(QPageSize::A4, QPageLayout::Portrait);
        const QString pdf = dir->filePath(file);
        fakes.dialogs->printer = [&](const QByteArray &setup, const PageCounter &count, const PageDrawer &draw) {
            QPrinter printer(QPrinter::HighResolution);
            printing::applySetup(printer, setup);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return printing::printPages(printer, count, draw, QPageRanges::fromString(range));
        };
        if (!message.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + message));
        w->_FilePrint_Action();
        if (pagesPrinted > 0)
            QVERIFY(run("pdfinfo", {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pagesPrinted))));
        else
            QVERIFY(!QFileInfo::exists(pdf));
        if (message.isEmpty()) {
            QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        } else {
            QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
            QCOMPARE(fakes.dialogs->messagesShown.first().message, message);
            QVERIFY2(fakes.dialogs->messagesShown.first().explanation.contains(explanation),
                     qPrintable(fakes.dialogs->messagesShown.first().explanation));
            // A file that could not be written is named, to look for.
            if (pagesPrinted == 0 && range.isEmpty())
                QVERIFY2(fakes.dialogs->messagesShown.first().explanation.contains(pdf),
                         qPrintable(fakes.dialogs->messagesShown.first().explanation));
        }
    }

    void cellsAndSignsLandByTheRule_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("sib");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("bar 1, no sign") << 136 << 144 << 0 << QPoint(93, 146);
        QTest::newRow("bar 7, sharp") << 120 + 720 + 144 + 16 << 120 << 1 << QPoint(77 + 160, 120 + 2 + 191);
        QTest::newRow("bar 30, flat") << 120 + 5 * 720 + 600 << 90 << 2 << QPoint(677, 90 + 2 + 5 * 191);
        QTest::newRow("natural") << 300 << 180 << 3 << QPoint(257, 182);
    }
    void cellsAndSignsLandByTheRule()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, sib);
        QFETCH(QPoint, at);
        w->EF(0)->setText("T");
        w->_FilePrint_Action();   // cancelled: the page picture stays built
        const QImage empty = w->printerP;
        QCOMPARE(empty.size(), QSize(855, 1210));
        addCell(left, top, "2", sib);
        w->MSB()->setValue(w->MSB()->Maximum());
        w->_FilePrint_Action();
        QCOMPARE(w->MSB()->Value(), 0);   // printed from the first bar
        const QRect drawn = differences(empty, w->printerP);
        QVERIFY(!drawn.isEmpty());
        const QRect cell(at, QSize(15, 35));
        const QRect sign = sib ? QRect(at + QPoint(0, 8), QSize(15, 35)) : QRect();
        QVERIFY2((cell | sign).contains(drawn), qPrintable(boxText(drawn)));
        QVERIFY(drawn.intersects(cell));
    }

    void headerShowsTitleAndSignatures()
    {
        clearHeader();
        w->_FilePrint_Action();
        const QImage bare = w->printerP;
        w->EF(0)->setText("Menuet");
        w->_FilePrint_Action();
        const QRect title = differences(bare, w->printerP);
        QVERIFY(!title.isEmpty());
        // Baseline at y 39 from x 135: the letters stand above it.
        QVERIFY(title.left() >= 130 && title.bottom() <= 42 && title.top() >= 20);
    }

    void busyWindowDoesNotPrint()
    {
        printToPictures();
        w->repeatflag = true;
        w->_FilePrint_Action();
        w->repeatflag = false;
        QVERIFY(fakes.dialogs->printSetupsShown.isEmpty());
        QVERIFY(pages.isEmpty());
        QVERIFY(w->printerP.isNull());
    }
};


QTEST_MAIN(TestPrint)
#include "test_print.moc"
