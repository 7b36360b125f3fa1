// Page set-up and printing: the page layout's rule, and the real window printing to a PDF file
// (read back with poppler-utils) and to pictures.

#include "files/prefs.h"
#include "files/printlayout.h"
#include "layout/pictures.h"
#include "platform/printer_setup.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using printlayout::Place;
Q_DECLARE_METATYPE(printlayout::Place)

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray setupFor(QPageSize::PageSizeId size, QPageLayout::Orientation orientation)
{
    QPrinter printer;
    printer.setPageLayout(QPageLayout(QPageSize(size), orientation, QMarginsF(10, 10, 10, 10),
                                      QPageLayout::Millimeter));
    return printing::setupBytes(printer);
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

} // namespace

class TestPrint : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QList<QImage> pages;   // what the picture printer printed

    // Prints each page at the page picture's own size onto a picture.
    void printToPictures()
    {
        pages.clear();
        fakes.dialogs->printer = [this](const QByteArray &, int count, const PageDrawer &draw) {
            for (int p = 0; p < count; ++p) {
                QImage page(printlayout::kPageWidth, printlayout::kPageHeight, QImage::Format_ARGB32);
                page.fill(Qt::white);
                QPainter g(&page);
                draw(g, QRectF(0, 0, page.width(), page.height()), p);
                g.end();
                pages.append(page);
            }
            return true;
        };
    }
    // Prints to a PDF file, as the print dialog does when the user picks a file.
    void printToPdf(const QString &path)
    {
        fakes.dialogs->printer = [path](const QByteArray &setup, int count, const PageDrawer &draw) {
            QPrinter printer(QPrinter::HighResolution);
            if (!printing::applySetup(printer, setup))
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return printing::printPages(printer, count, draw);
        };
    }
    void addCell(int left, int top, const QString &digit, int sib)
    {
        NoteCV *c = w->NewICV();
        c->setLeft(left);
        c->setTop(top);
        c->sib = sib;
        c->ve = "9";
        c->dr = digit;
        c->setBackdrop(w->nNotePicture(digit));
        c->setVisibleFlag(true);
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

    void cellPlaces_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<Place>("place");
        QTest::newRow("first bar") << 120 << 144 << Place{0, {77, 124}};
        QTest::newRow("system 0, last pixel") << 120 + 719 << 60 << Place{0, {77 + 719, 40}};
        QTest::newRow("system 1 starts at x 77") << 120 + 720 << 144 << Place{0, {77, 232}};
        QTest::newRow("system 3, offset 100") << 120 + 3 * 720 + 100 << 100 << Place{0, {177, 404}};
        QTest::newRow("system 9, lowest row") << 120 + 9 * 720 << 213 << Place{0, {77, 1165}};
        QTest::newRow("bar 51 opens page 2") << 120 + 10 * 720 + 5 << 213 << Place{1, {82, 193}};
        QTest::newRow("system 23 on page 3") << 120 + 23 * 720 << 60 << Place{2, {77, 364}};
        QTest::newRow("left of the first bar") << 110 << 144 << Place{0, {67, 124}};
    }
    void cellPlaces()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(Place, place);
        QCOMPARE(printlayout::cellPlace(left, top), place);
    }

    void setupBytesRoundTrip()
    {
        const QByteArray setup = setupFor(QPageSize::B5, QPageLayout::Landscape);
        QPrinter printer;
        QVERIFY(printing::applySetup(printer, setup));
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::B5);
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(printing::setupBytes(printer), setup);
        // Bytes that are no set-up leave the printer as it was.
        QVERIFY(!printing::applySetup(printer, QByteArray("\xff\x00garbage", 9)));
        QVERIFY(!printing::applySetup(printer, setup.left(10)));
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::B5);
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
    }

    void printsToPdfWithTheTitleAndThePaper_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pageSize");
        QTest::newRow("A4") << setupFor(QPageSize::A4, QPageLayout::Portrait) << "Moonlight Sonata"
                            << "595 x 842 pts (A4)";
        QTest::newRow("letter, Japanese title") << setupFor(QPageSize::Letter, QPageLayout::Portrait)
                                                << "月光ソナタ" << "612 x 792 pts (letter)";
    }
    void printsToPdfWithTheTitleAndThePaper()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QString, title);
        QFETCH(QString, pageSize);
        PrinterSetupString() = setup;
        w->ChangeTarvo("C494 D494 E494 F4#94");
        w->EF(0)->setText(title);
        w->EF(1)->setText("L. v. Beethoven");
        const QString pdf = dir->filePath("score.pdf");
        printToPdf(pdf);
        QVERIFY(!w->_FilePrint_Action());
        QCOMPARE(fakes.dialogs->printSetupsShown, QList<QByteArray>{setup});

        const QString info = run("pdfinfo", {pdf});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+" + QRegularExpression::escape(pageSize))), qPrintable(info));
        // Some CJK fonts map a kanji to its radical's code point (U+2F49 for 月): compare in
        // compatibility form.
        const QString text = run("pdftotext", {pdf, "-"}).normalized(QString::NormalizationForm_KC);
        QVERIFY2(text.contains(title), qPrintable(text));
        QVERIFY2(text.contains("L. v. Beethoven"), qPrintable(text));
    }

    void longScoreGoesOnToAnotherPage()
    {
        addCell(120, 144, "4", 0);
        addCell(120 + 10 * 720 + 144 * 2, 100, "4", 0);   // bar 53
        const QString pdf = dir->filePath("long.pdf");
        PrinterSetupString() = setupFor(QPageSize::A4, QPageLayout::Portrait);
        printToPdf(pdf);
        w->_FilePrint_Action();
        QVERIFY(run("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+2\\n")));

        printToPictures();
        w->_FilePrint_Action();
        QCOMPARE(pages.size(), 2);
        // Page 2 shows the staves and the cell of bar 53 in its first system, nothing else.
        QImage sheet(printlayout::kPageWidth, printlayout::kPageHeight, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter(&sheet).drawImage(0, 0, PictureItem::PSheet());
        const QRect drawn = differences(sheet, pages.at(1));
        QVERIFY(!drawn.isEmpty());
        QVERIFY2(QRect(77 + 288, 80, 15, 35).contains(drawn), qPrintable(QString("%1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
    }

    void cellsAndSignsLandByTheRule_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("sib");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("bar 1, no sign") << 136 << 144 << 0 << QPoint(93, 124);
        QTest::newRow("bar 7, sharp") << 120 + 720 + 144 + 16 << 120 << 1 << QPoint(77 + 160, 208);
        QTest::newRow("bar 50, flat") << 120 + 9 * 720 + 600 << 90 << 2 << QPoint(677, 1042);
        QTest::newRow("natural") << 300 << 180 << 3 << QPoint(257, 160);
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
        QVERIFY2((cell | sign).contains(drawn),
                 qPrintable(QString("%1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
        QVERIFY(drawn.intersects(cell));
    }

    void headerShowsTitleAndSignatures()
    {
        w->EF(0)->setText(QString());
        w->EF(1)->setText(QString());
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
