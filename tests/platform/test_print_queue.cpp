// Qt's print dialog with a real print queue beside its PDF file printer: a print server of the
// test's own (cupsd, in a folder of its own, on a socket of its own) with one queue of a
// PDF-writing printer's model (cups-pdf's), which Qt's CUPS plug-in lists as it lists any
// printer. The dialog is driven as a user drives it: properties opened on one printer,
// confirmed or not, then the other printer chosen, then 印刷. The page that comes out, in the
// PDF file or in what the queue sends its device (PostScript, written to a file of the
// test's, turned into PDF with ps2pdf), is read with pdfinfo.
//
// Needs cupsd, lpadmin, cups-pdf's model and ps2pdf (scripts/install-deps.sh installs them);
// without them every case is skipped, saying why.
#include "platform/print/printer_setup.h"
#include "platform/qt_dialogs.h"
#include "support/page_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPageSetupDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

using page_dialogs::answerProperties;
using page_dialogs::pdfPageSize;

namespace {
const QString kQueue = QStringLiteral("VelkoraQueue");
// A second queue of the same model, whose A4 keeps an edge of 10 points that it cannot print on.
const QString kEdgedQueue = QStringLiteral("VelkoraQueueEdged");
const QString kModel = QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
const QString kModelFile = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

QByteArray setupOf(const QPageSize &paper)
{
    QPrinter printer;
    printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF(10, 12, 14, 16), QPageLayout::Millimeter));
    return printing::setupBytes(printer);
}

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}
} // namespace

class TestPrintQueue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printsOnThePaperOfThePrinterThatPrints_data();
    void printsOnThePaperOfThePrinterThatPrints();
    void printsThePagesOfTheRangeChosen_data();
    void printsThePagesOfTheRangeChosen();
    void pageSetupShowsAndKeepsTheSetUp_data();
    void pageSetupShowsAndKeepsTheSetUp();

private:
    // What the queue printed, once its job is done, as a PDF file in `dir`.
    QString queuePrinted(const QTemporaryDir &dir);

    // The server's folder, its process and socket, and the file its queue prints to.
    QTemporaryDir serverRoot_{QDir::tempPath() + QStringLiteral("/velkora-cups-XXXXXX")};
    QProcess server_;
    QString socket_;
    QString printedTo_;
};

void TestPrintQueue::initTestCase()
{
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/sbin"});
    const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
    if (cupsd.isEmpty() || lpadmin.isEmpty() || !QFileInfo::exists(kModelFile)
        || QStandardPaths::findExecutable(QStringLiteral("ps2pdf")).isEmpty())
        QSKIP("no print server to print through: cupsd, lpadmin, cups-pdf's printer model and ps2pdf are needed "
              "(packages cups, printer-driver-cups-pdf and ghostscript; scripts/install-deps.sh installs them)");
    QVERIFY(serverRoot_.isValid());

    // The server's own folder: its settings, queues, spool and logs, and the file its queue
    // prints to. Run as root, it runs the filters as lp, which write in tmp.
    QDir root(serverRoot_.path());
    for (const char *sub : {"spool", "tmp", "cache", "state", "log", "out"})
        QVERIFY(root.mkpath(QLatin1String(sub)));
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(root.path(), readable));
    for (const char *open : {"tmp", "out"})
        QVERIFY(QFile::setPermissions(root.filePath(QLatin1String(open)), readable | QFile::WriteGroup | QFile::WriteOther));
    socket_ = root.filePath(QStringLiteral("cups.sock"));
    printedTo_ = root.filePath(QStringLiteral("out/printed.ps"));
    auto write = [&](const QString &name, const QString &text) {
        QFile f(root.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    };
    write(QStringLiteral("cupsd.conf"),
          QStringLiteral("Listen %1\nLogLevel info\nBrowsing No\nWebInterface No\n"
                         "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
                         "<Location />\nOrder allow,deny\nAllow all\n</Location>\n")
              .arg(socket_));
    write(QStringLiteral("cups-files.conf"),
          QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                         "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                         "PageLog %1/log/page_log\nPrintcap %1/printcap\nFileDevice Yes\n")
              .arg(root.path()));

    // Ended with the test, also when the test itself ends abruptly.
    server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root.filePath("cupsd.conf"),
                          QStringLiteral("-s"), root.filePath("cups-files.conf")});
    QVERIFY2(server_.waitForStarted(10000), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket_) || server_.state() != QProcess::Running, 20000);
    QVERIFY2(QFileInfo::exists(socket_), qPrintable(QString::fromLocal8Bit(server_.readAll())));

    // Clients of this process (Qt's plug-in, lpadmin, lpstat) reach this server only.
    qputenv("CUPS_SERVER", socket_.toLocal8Bit());
    int status = 0;
    const QString added = run(lpadmin, {"-p", kQueue, "-v", "file://" + printedTo_, "-E", "-m", kModel}, &status);
    QVERIFY2(status == 0, qPrintable(added));
    QFile model(kModelFile);
    QVERIFY(model.open(QIODevice::ReadOnly));
    QByteArray edged = model.readAll();
    const QByteArray fullA4("*ImageableArea A4/A4: \"0 0 595 842\"");
    QVERIFY(edged.contains(fullA4));
    edged.replace(fullA4, "*ImageableArea A4/A4: \"10 10 585 832\"");
    write(QStringLiteral("edged.ppd"), QString::fromLatin1(edged));
    const QString edgedAdded = run(lpadmin, {"-p", kEdgedQueue, "-v", "file:///dev/null", "-E", "-P", root.filePath("edged.ppd")}, &status);
    QVERIFY2(status == 0, qPrintable(edgedAdded));
    const QString chosen = run(lpadmin, {"-d", kQueue}, &status);
    QVERIFY2(status == 0, qPrintable(chosen));
}

void TestPrintQueue::cleanupTestCase()
{
    if (server_.state() == QProcess::Running) {
        server_.terminate();
        if (!server_.waitForFinished(10000))
            server_.kill();
    }
}

// The paper set up is one of the user's own size, 150 x 250 mm. Steps: "properties" opens the
// properties of the printer shown first ("OK", "A5 OK" or "cancel"); "switch" then picks the
// other printer; the job prints on the printer shown last. It comes out on the paper confirmed
// in the properties of that printer, or else on the paper set up.
void TestPrintQueue::printsOnThePaperOfThePrinterThatPrints_data()
{
    QTest::addColumn<QString>("first");        // "queue" or "file"
    QTest::addColumn<QString>("properties");   // "", "OK", "A5 OK", "A5 cancel"
    QTest::addColumn<bool>("switchPrinter");
    QTest::addColumn<QSizeF>("points");
    const QSizeF custom(150 / 25.4 * 72, 250 / 25.4 * 72);   // 425.2 x 708.7
    const QSizeF a5(419.5, 595.3);
    QTest::newRow("queue: properties OK, then the file printer") << "queue" << "OK" << true << custom;
    QTest::newRow("queue: A5 in the properties, then the file printer") << "queue" << "A5 OK" << true << custom;
    QTest::newRow("file printer: properties OK, then the queue") << "file" << "OK" << true << custom;
    QTest::newRow("file printer: A5 in the properties, then the queue") << "file" << "A5 OK" << true << custom;
    QTest::newRow("queue: properties cancelled, then the file printer") << "queue" << "A5 cancel" << true << custom;
    QTest::newRow("queue, then the file printer") << "queue" << "" << true << custom;
    QTest::newRow("file printer, then the queue") << "file" << "" << true << custom;
    QTest::newRow("queue: A5 in the properties") << "queue" << "A5 OK" << false << a5;
    QTest::newRow("file printer: A5 in the properties") << "file" << "A5 OK" << false << a5;
}

void TestPrintQueue::printsOnThePaperOfThePrinterThatPrints()
{
    QFETCH(QString, first);
    QFETCH(QString, properties);
    QFETCH(bool, switchPrinter);
    QFETCH(QSizeF, points);
    const bool onQueue = (first == "queue") != switchPrinter;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("score.pdf");
    QString seen;
    QString printers;
    QObject timers;
    auto drive = [&](QPrintDialog *dialog) {
        auto *names = dialog->findChild<QComboBox *>("printers");
        QVERIFY(names);
        for (int i = 0; i < names->count(); ++i)
            printers += names->itemText(i) + QLatin1Char('|');
        const int queue = names->findText(kQueue);
        const int file = names->count() - 1;
        // The queue is the printer shown first: the one the server has for its default.
        QCOMPARE(names->currentIndex(), queue);
        if (first == "file")
            names->setCurrentIndex(file);
        if (!properties.isEmpty())
            answerProperties(dialog, properties, &seen);
        if (switchPrinter)
            names->setCurrentIndex(first == "queue" ? file : queue);
        if (!onQueue)
            dialog->findChild<QLineEdit *>("filename")->setText(pdf);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    };
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        drive(dialog);
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();   // a step that failed leaves it open
    });
    QtDialogs dialogs;
    QCOMPARE(dialogs.print(setupOf(QPageSize(QSizeF(150, 250), QPageSize::Millimeter)), [](const QSizeF &) { return 1; },
                          [](QPainter &g, const QRectF &area, int) { g.drawRect(area.adjusted(1, 1, -1, -1)); })
                 .outcome,
             PrintResult::Printed);
    QVERIFY2(printers.startsWith(kQueue + QLatin1Char('|')), qPrintable(printers));
    if (!properties.isEmpty())
        QCOMPARE(seen, QString("custom 150 x 250"));

    const QString printed = onQueue ? queuePrinted(dir) : pdf;
    QVERIFY(!printed.isEmpty());
    const QSizeF size = pdfPageSize(printed);
    qInfo("%s: %.1f x %.1f pts", qPrintable(onQueue ? QStringLiteral("the queue's page") : QStringLiteral("the PDF file")),
          size.width(), size.height());
    // The queue's page went through PostScript, its sides rounded to whole points.
    const double slack = onQueue ? 2 : 1;
    QVERIFY2(std::abs(size.width() - points.width()) < slack && std::abs(size.height() - points.height()) < slack,
             qPrintable(QString("%1 x %2 pts").arg(size.width()).arg(size.height())));
}

QString TestPrintQueue::queuePrinted(const QTemporaryDir &dir)
{
    // What the queue sent its device (PostScript), once the job is done, as PDF.
    const auto log = [this] { return run("tail", {"-n", "30", serverRoot_.filePath("log/error_log")}); };
    QElapsedTimer waited;
    waited.start();
    while (!(run("lpstat", {"-o", kQueue}).trimmed().isEmpty() && QFileInfo(printedTo_).size() > 0)) {
        if (waited.elapsed() > 120000) {
            qWarning("the job did not end; the server's log: %s", qPrintable(log()));
            return {};
        }
        QTest::qWait(200);
    }
    const QString printed = dir.filePath("queue.pdf");
    int status = 0;
    const QString made = run("ps2pdf", {printedTo_, printed}, &status);
    QFile::remove(printedTo_);
    if (status != 0) {
        qWarning("ps2pdf: %s", qPrintable(made));
        return {};
    }
    return printed;
}

namespace {
// Page n of a job shows n black squares in a row, and nothing else.
void drawCountablePage(QPainter &g, const QRectF &area, int page)
{
    const double side = area.width() / 10;
    for (int i = 0; i <= page; ++i)
        g.fillRect(QRectF(area.left() + side * (0.5 + 1.5 * i), area.top() + area.height() / 4, side, side), Qt::black);
}

// The squares on each page of a PDF file, in page order ("2 3": two pages, of two and three
// squares); "" for no file.
QString countedPages(const QString &pdf)
{
    if (!QFileInfo::exists(pdf))
        return QString();
    QTemporaryDir pictures;
    const QString made = run("pdftoppm", {"-r", "20", "-gray", "-png", pdf, pictures.filePath("page")});
    QStringList counts;
    QStringList files = QDir(pictures.path()).entryList({"page*.png"}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return "unreadable: " + made;
    for (const QString &file : files) {
        const QImage page = QImage(pictures.filePath(file)).convertToFormat(QImage::Format_Grayscale8);
        int most = 0;
        for (int y = 0; y < page.height(); ++y) {
            int runs = 0;
            bool dark = false;
            for (int x = 0; x < page.width(); ++x) {
                const bool d = qGray(page.pixel(x, y)) < 128;
                runs += d && !dark;
                dark = d;
            }
            most = std::max(most, runs);
        }
        counts << QString::number(most);
    }
    return counts.join(' ');
}
} // namespace

// A job of three pages on the paper set up (one on A5, whose page is less tall for its
// width), each page countable. The range is chosen under the dialog's options as the user
// chooses it: すべて印刷; the range from … to …; or, for a queue, the list of pages typed for
// the print server. The pages that come out are counted on the PDF file or on what the queue
// printed.
void TestPrintQueue::printsThePagesOfTheRangeChosen_data()
{
    QTest::addColumn<bool>("onQueue");
    QTest::addColumn<QString>("properties");   // "" or "A5 OK"
    QTest::addColumn<QString>("range");        // "all", "2 to 2", "typed 2-3", ...
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("pages");        // squares on each page that came out
    for (const bool queue : {false, true}) {
        const QString on = queue ? "queue: " : "file printer: ";
        QTest::newRow(qPrintable(on + "all")) << queue << "" << "all" << int(PrintResult::Printed) << "1 2 3";
        QTest::newRow(qPrintable(on + "2 to 2")) << queue << "" << "2 to 2" << int(PrintResult::Printed) << "2";
        QTest::newRow(qPrintable(on + "2 to 3")) << queue << "" << "2 to 3" << int(PrintResult::Printed) << "2 3";
    }
    QTest::newRow("queue: pages typed for the server, 2-3") << true << "" << "typed 2-3" << int(PrintResult::Printed)
                                                            << "2 3";
    QTest::newRow("queue: pages typed, none of the job's") << true << "" << "typed 5-6"
                                                           << int(PrintResult::NoPageInRange) << "";
    QTest::newRow("queue: pages typed that name no page") << true << "" << "typed 2-x"
                                                          << int(PrintResult::NoPageInRange) << "";
    QTest::newRow("queue: one page on A5, 1 to 3") << true << "A5 OK" << "1 to 3" << int(PrintResult::Printed) << "1";
    QTest::newRow("file printer: one page on A5, 2 to 3") << false << "A5 OK" << "2 to 3"
                                                          << int(PrintResult::NoPageInRange) << "";
}

void TestPrintQueue::printsThePagesOfTheRangeChosen()
{
    QFETCH(bool, onQueue);
    QFETCH(QString, properties);
    QFETCH(QString, range);
    QFETCH(int, outcome);
    QFETCH(QString, pages);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("score.pdf");
    QString seen;
    QString refused;
    int lastPageOffered = 0;
    QObject timers;
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *names = dialog->findChild<QComboBox *>("printers");
        QVERIFY(names);
        names->setCurrentIndex(onQueue ? names->findText(kQueue) : names->count() - 1);
        if (!properties.isEmpty())
            answerProperties(dialog, properties, &seen);
        // The options, opened with their button.
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        for (QAbstractButton *b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::ResetRole)
                b->click();
        auto *from = dialog->findChild<QSpinBox *>("from");
        auto *to = dialog->findChild<QSpinBox *>("to");
        QVERIFY(from && to);
        lastPageOffered = to->maximum();
        static const QRegularExpression fromTo("^(\\d) to (\\d)$");
        if (range == "all") {
            dialog->findChild<QRadioButton *>("printAll")->click();
        } else if (const QRegularExpressionMatch m = fromTo.match(range); m.hasMatch()) {
            dialog->findChild<QRadioButton *>("printRange")->click();
            to->setValue(m.captured(2).toInt());
            from->setValue(m.captured(1).toInt());
        } else if (range.startsWith("typed ")) {
            dialog->findChild<QRadioButton *>("pagesRadioButton")->click();
            dialog->findChild<QLineEdit *>("pagesLineEdit")->setText(range.mid(6));
        }
        if (!onQueue)
            dialog->findChild<QLineEdit *>("filename")->setText(pdf);
        // A message the dialog puts up instead of printing is read and closed.
        QTimer::singleShot(0, dialog, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refused = box->text();
                box->reject();
            }
        });
        buttons->button(QDialogButtonBox::Ok)->click();
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();   // a step that failed leaves it open
    });
    const auto jobs = [] { return run("lpstat", {"-W", "all", "-o", kQueue}).split('\n', Qt::SkipEmptyParts).size(); };
    const qsizetype jobsBefore = jobs();
    QtDialogs dialogs;
    const auto threePages = [](const QSizeF &area) { return area.height() / area.width() > 1.6 ? 3 : 1; };
    const PrintResult result = dialogs.print(setupOf(QPageSize(QSizeF(150, 250), QPageSize::Millimeter)), threePages,
                                             drawCountablePage);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    if (!properties.isEmpty())
        QCOMPARE(seen, QString("custom 150 x 250"));
    // One job for the queue, when it prints.
    QCOMPARE(jobs() - jobsBefore, onQueue && outcome == PrintResult::Printed ? 1 : 0);

    QString printed;
    if (outcome == PrintResult::Printed)
        printed = countedPages(onQueue ? queuePrinted(dir) : pdf);
    else
        printed = countedPages(pdf);   // no job: no file either
    QCOMPARE(printed, pages);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.jobPages, properties.isEmpty() ? 3 : 1);
    // The range runs over the score's pages on the paper set up.
    QCOMPARE(lastPageOffered, 3);
}


namespace {
QByteArray setupOf(const QPageSize &paper, QPageLayout::Orientation orientation, const QMarginsF &margins)
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageLayout(QPageLayout(paper, orientation, margins, QPageLayout::Millimeter));
    return printing::setupBytes(printer);
}

// All that the page set-up dialog shows of the page: the paper ("custom" for one of the
// user's own size, else the paper's key), its sides as it lies, the orientation and the left,
// top, right and bottom margins, in millimetres.
QString setupShown(QWidget *page)
{
    auto *sizes = page->findChild<QComboBox *>("pageSizeCombo");
    auto *landscape = page->findChild<QRadioButton *>("landscape");
    if (!sizes || !landscape)
        return "no page widget";
    const QVariant paper = sizes->currentData();
    QStringList shown{paper.isValid() ? QPageSize::key(qvariant_cast<QPageSize>(paper).id()) : QStringLiteral("custom")};
    const auto value = [page](const char *name) {
        auto *box = page->findChild<QDoubleSpinBox *>(QLatin1String(name));
        return box ? QString::number(box->value()) : QStringLiteral("?");
    };
    shown << value("pageWidth") << "x" << value("pageHeight") << (landscape->isChecked() ? "landscape" : "portrait");
    for (const char *margin : {"leftMargin", "topMargin", "rightMargin", "bottomMargin"})
        shown << value(margin);
    return shown.join(' ');
}
} // namespace

// 用紙設定 where a print server has a default queue (its paper A4, its own margins): the dialog
// opens on the set-up in force, a paper the queue does not list as one of the user's own size
// with its sides, and OK without a change hands back the same set-up.
void TestPrintQueue::pageSetupShowsAndKeepsTheSetUp_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("queue");    // the server's default queue
    QTest::addColumn<QString>("change");   // made in the dialog before OK; "": none
    const QMarginsF uneven(10, 12, 14, 16);
    QTest::newRow("A5 portrait, 10 mm") << setupOf(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10))
                                        << "A5 148 x 210 portrait 10 10 10 10" << kQueue << "";
    QTest::newRow("A4 landscape, 15 mm") << setupOf(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(15, 15, 15, 15))
                                         << "A4 297 x 210 landscape 15 15 15 15" << kQueue << "";
    QTest::newRow("A4 portrait, 20 mm") << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20))
                                        << "A4 210 x 297 portrait 20 20 20 20" << kQueue << "";
    QTest::newRow("Letter") << setupOf(QPageSize(QPageSize::Letter), QPageLayout::Portrait, uneven)
                            << "Letter 215.9 x 279.4 portrait 10 12 14 16" << kQueue << "";
    QTest::newRow("Envelope DL") << setupOf(QPageSize(QPageSize::EnvelopeDL), QPageLayout::Portrait, uneven)
                                 << "EnvDL 110 x 220 portrait 10 12 14 16" << kQueue << "";
    QTest::newRow("custom 150 x 250") << setupOf(QPageSize(QSizeF(150, 250), QPageSize::Millimeter), QPageLayout::Portrait, uneven)
                                      << "custom 150 x 250 portrait 10 12 14 16" << kQueue << "";
    QTest::newRow("A4, no margins") << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))
                                    << "A4 210 x 297 portrait 0 0 0 0" << kQueue << "";
    // Narrower margins than the printer's edge show as its edge, and OK keeps them.
    QTest::newRow("A4, no margins, on a printer with an edge")
        << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))
        << "A4 210 x 297 portrait 3.53 3.53 3.53 3.53" << kEdgedQueue << "";
    // A paper changed in the dialog is taken as it is.
    QTest::newRow("A4 changed to A5") << setupOf(QPageSize(QPageSize::A4), QPageLayout::Portrait, uneven)
                                      << "A4 210 x 297 portrait 10 12 14 16" << kQueue << "A5";
    QTest::newRow("A6, which the queue does not list") << setupOf(QPageSize(QPageSize::A6), QPageLayout::Landscape, uneven)
                                                       << "custom 148 x 105 landscape 10 12 14 16" << kQueue << "";
}

void TestPrintQueue::pageSetupShowsAndKeepsTheSetUp()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, shown);
    QFETCH(QString, queue);
    QFETCH(QString, change);
    const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
    int status = 0;
    const QString chosen = run(lpadmin, {"-d", queue}, &status);
    QVERIFY2(status == 0, qPrintable(chosen));
    // The other cases print on the first queue.
    const auto restore = qScopeGuard([&] { run(lpadmin, {"-d", kQueue}); });
    QString seen;
    QObject timers;
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QPageSetupDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = setupShown(dialog);
        page_dialogs::changePaper(dialog, change);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();
    });
    QtDialogs dialogs;
    QByteArray result = setup;
    QVERIFY(dialogs.pageSetup(&result));
    QCOMPARE(seen, shown);
    if (!change.isEmpty()) {
        const auto changed = printing::decodeSetup(result);
        QVERIFY(changed);
        QCOMPARE(changed->sizeId, int(QPageSize::A5));
        return;
    }
    if (result != setup) {
        const auto before = printing::decodeSetup(setup);
        const auto after = printing::decodeSetup(result);
        QVERIFY(before && after);
        QFAIL(qPrintable(QStringLiteral("handed back paper %1 (%2 x %3 mm), orientation %4, margins %5 %6 %7 %8")
                             .arg(after->sizeId).arg(after->width).arg(after->height).arg(after->orientation)
                             .arg(after->left).arg(after->top).arg(after->right).arg(after->bottom)));
    }
}

QTEST_MAIN(TestPrintQueue)
#include "test_print_queue.moc"
