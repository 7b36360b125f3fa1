// Page set-up and printing: the score on the printed pages, through the print dialog.

#include "app/mw.h"
#include "files/prefs.h"
#include "files/printlayout.h"
#include "layout/pictures.h"
#include "platform/print/printer_setup.h"
#include "platform/toolkit/fonts.h"
#include "score/notecv.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

using printlayout::Layout;

// Everything the printed pages show, taken from the window once.
struct PrintedScore {
    QString title, composer, tempoWord, beats;
    Picture timeSignature, keySignature;
    struct Cell {
        int left = 0, top = 0;   // on screen, with the score at its first bar
        Picture picture;
        int sib = 0;
        bool rest = false;
    };
    QVector<Cell> cells;
};

const QColor kLine(0x26, 0x26, 0x2C);        // the staves, as on the page's staff head
const QColor kBarNumber(0x90, 0x90, 0x90);
const QColor kRule(0xB0, 0xB0, 0xB0);

// The staff lines by diatonic step from C4: treble E4 to F5, bass G2 to A3.
constexpr int kStaffSteps[] = {2, 4, 6, 8, 10, -10, -8, -6, -4, -2};
constexpr int kHeadRow = 17;   // a cell's head row, where a line through its head lies

// The window row of the staff line on a step (C4 on row 144, 3 rows a step).
int lineRow(int step)
{
    return 144 - 3 * step + kHeadRow;
}

// The staff head (brace, clefs and the staves' start) as the page background picture draws
// it, in window rows: from 16 rows above the treble staff to 10 below the bass staff. The
// picture's first system has its window row 0 on the picture's row -20.
constexpr int kSheetRowOrigin = -20;
QRect headRows()
{
    return QRect(0, lineRow(10) - 16, printlayout::kStaffLeft, lineRow(-10) - lineRow(10) + 26);
}

Picture signPicture(int sib)
{
    switch (sib) {
    case 1: return PictureItem::Sh();
    case 2: return PictureItem::Fl();
    case 3: return PictureItem::Nt();
    default: return {};
    }
}

QFont headerFont()
{
    QFont font = designFont(QStringLiteral("System"), printlayout::kTextPixels, false, true);
    font.setPixelSize(printlayout::kTextPixels);
    return font;
}

// A header text from its baseline point up to x `right`: at the header's size when it fits,
// else smaller, as a caption too long for its box is set. Only a text too long even at the
// smallest size is wrapped, within the rows from `top` down to the baseline's line.
void drawHeaderText(QPainter &g, const QString &text, QPoint baseline, int right, int top)
{
    if (text.isEmpty() || right <= baseline.x())
        return;
    const QFont font = headerFont();
    QFont f = font;
    const int width = right - baseline.x();
    f.setPixelSize(fittingPixelSize(font, text, QSize(width, font.pixelSize()), false));
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (QFontMetricsF(f).horizontalAdvance(line) <= width + 0.5) {
        g.setFont(f);
        g.setPen(Qt::black);
        g.drawText(baseline, line);
        return;
    }
    const int bottom = baseline.y() + font.pixelSize() / 4;
    drawFittedText(g, QRect(baseline.x(), top, width, bottom - top), text, font, Qt::black,
                   HAlign::Left, true);
}

// The staves of one system: the head from the page background with the key signature, the
// lines and bar lines of its bars, and the number of its first bar above the head.
void paintSystem(QPainter &g, const PrintedScore &s, const Layout &l, int page, int slot)
{
    const int origin = printlayout::rowOrigin(page, slot);
    const QRect head = headRows();
    const Picture sheet = PictureItem::PSheet();
    g.drawImage(QPoint(0, head.top() + origin), sheet, head.translated(0, kSheetRowOrigin));
    // A reader who starts at any system reads the notes in their key.
    g.drawImage(printlayout::keySignatureAt(page, slot), s.keySignature);
    const int right = printlayout::kStaffLeft + l.bars * printlayout::kBarWidth;
    for (int step : kStaffSteps)
        g.fillRect(printlayout::kStaffLeft, lineRow(step) + origin, right - printlayout::kStaffLeft + 1,
                   1, kLine);
    const int yTop = lineRow(10) + origin;
    const int yBottom = lineRow(-10) + origin;
    for (int b = 1; b <= l.bars; ++b)
        g.fillRect(printlayout::kStaffLeft + b * printlayout::kBarWidth, yTop, 1, yBottom - yTop + 1,
                   kLine);
    QFont font = designFont(QStringLiteral("System"), 9, false);
    g.setFont(font);
    g.setPen(kBarNumber);
    // On its baseline 11 rows above the staff: clear of the treble clef's tip, which rises 8
    // rows over the staff right where a second digit stands.
    g.drawText(QPoint(12, yTop - 11), QString::number(printlayout::firstBar(l, page, slot)));
}

// One page in page pixels: its systems, on the first page the header, and the cells that
// fall on it with their ledger lines and signs.
void paintPage(QPainter &g, const PrintedScore &s, const Layout &l, int page)
{
    using namespace printlayout;
    g.fillRect(QRect(0, 0, l.width, l.height), Qt::white);
    int lastCellSystem = -1;
    for (const PrintedScore::Cell &c : s.cells)
        lastCellSystem = std::max(lastCellSystem, systemOfCell(l, c.left));
    const int shown = systemsShown(l, page, systemTotal(l, lastCellSystem));
    for (int slot = 0; slot < shown; ++slot)
        paintSystem(g, s, l, page, slot);
    if (page == 0) {
        g.fillRect(QRectF(20, kRuleY, l.width - 40, 0.8), kRule);
        const QPoint composerAt(l.width - kComposerFromRight, kComposerBaseline);
        const int textRight = l.width - kTextRight;
        const int titleRight = s.composer.isEmpty() ? textRight : composerAt.x() - kTextGap;
        drawHeaderText(g, s.title, kTitleAt, titleRight, 4);
        drawHeaderText(g, s.composer, composerAt, textRight, 4);
        const QPoint shift(0, kHeaderShift);
        const int headTop = kFirstBandTop;
        drawHeaderText(g, s.tempoWord, kTempoWordAt + shift, kHeadTextRight, headTop);
        g.drawImage(kTempoMarkAt + shift, PictureItem::Te());
        drawHeaderText(g, s.beats, kBeatsAt + shift, kHeadTextRight, headTop);
        g.drawImage(kTimeSignatureAt + shift, s.timeSignature);
    }
    for (const PrintedScore::Cell &c : s.cells) {
        const Place place = cellPlace(l, c.left, c.top);
        if (place.page != page)
            continue;
        g.drawImage(place.at, c.picture);
        // The page has no guides on the ledger rows: every line out to the note is drawn.
        if (!c.rest)
            NoteCV::paintLedgerLines(g, place.at, c.top, -kBandHeight, 2 * kBandHeight);
        const Picture sign = signPicture(c.sib);
        if (!sign.isNull())
            g.drawImage(place.at + QPoint(0, kSignDrop), sign);
    }
}

int pagesOf(const PrintedScore &s, const Layout &l)
{
    QVector<printlayout::Place> places;
    places.reserve(s.cells.size());
    for (const PrintedScore::Cell &c : s.cells)
        places.append(printlayout::cellPlace(l, c.left, c.top));
    return printlayout::pageCount(places);
}

// The printable area of the set-up in force, for the page picture the window keeps; the
// portrait page when the set-up gives none.
QSizeF printableArea(const QByteArray &setup)
{
    if (const auto layout = printing::pageLayoutOf(setup))
        return layout->paintRect(QPageLayout::Millimeter).size();
    return QSizeF(printlayout::kPortraitWidth, printlayout::kPortraitHeight);
}

} // namespace

bool MW::_FileSetup_Action()
{
    QByteArray setup = PrinterSetupString();
    if (!platform_.dialogs || !platform_.dialogs->pageSetup(&setup))
        return false;
    // A paper the printer cannot print on is refused; the set-up in force stays.
    const QString fault = printing::unusableSetupText(setup);
    if (!fault.isEmpty()) {
        tellFileProblem(QStringLiteral("この用紙には印刷できません。"),
                        fault + QStringLiteral("用紙設定は前のままです。"));
        return false;
    }
    PrinterSetupString() = setup;
    return false;
}

bool MW::_FilePrint_Action()
{
    if (busy())
        return false;
    // Every cell at its place with the score at its first bar.
    if (ScrollBar *sb = MSB())
        sb->setValue(0);

    PrintedScore s;
    s.title = EF(0) ? EF(0)->Text() : QString();
    s.composer = EF(1) ? EF(1)->Text() : QString();
    s.tempoWord = ST(11) ? ST(11)->Text() : QString();
    s.beats = ST(5) ? ST(5)->Text() : QString();
    s.timeSignature = TCV() ? TCV()->Backdrop() : Picture();
    s.keySignature = KCV() ? KCV()->Backdrop() : Picture();
    for (int i = 1; const NoteCV *c = ICV(i); ++i)
        s.cells.append({c->Left(), c->Top(), c->Backdrop(), c->sib, c->ve == QLatin1String("0")});

    // The first page as the set-up in force lays it out.
    const printlayout::Layout first = printlayout::layoutFor(printableArea(PrinterSetupString()));
    printerP = Picture(first.width, first.height, QImage::Format_ARGB32);
    {
        QPainter g(&printerP);
        paintPage(g, s, first, 0);
    }

    if (!platform_.dialogs)
        return false;
    // The paper is settled in the print dialog: the pages are laid out for its printable area,
    // and each is drawn afresh at the printer's resolution, filling the area's width.
    const PrintResult printed = platform_.dialogs->print(
        PrinterSetupString(),
        [&s](const QSizeF &area) { return pagesOf(s, printlayout::layoutFor(area)); },
        [&s](QPainter &g, const QRectF &target, int page) {
            const printlayout::Layout l = printlayout::layoutFor(target.size());
            const double scale = std::min(target.width() / l.width, target.height() / l.height);
            g.translate(target.topLeft());
            g.scale(scale, scale);
            g.setRenderHint(QPainter::SmoothPixmapTransform);
            paintPage(g, s, l, page);
        });
    switch (printed.outcome) {
    case PrintResult::NoPageInRange:
        tellFileProblem(QStringLiteral("印刷するページがありません。"),
                        QStringLiteral("選んだ範囲に楽譜のページがありません。この用紙では、楽譜は %1 ページです。")
                            .arg(printed.jobPages));
        break;
    case PrintResult::Failed:
        // A PDF file that could not be written is no printer's fault.
        tellFileProblem(QStringLiteral("印刷できませんでした。"),
                        printed.file.isEmpty()
                            ? QStringLiteral("プリンターで印刷を始められませんでした。")
                            : QStringLiteral("次のファイルに書き込めませんでした。フォルダーがあるか、書き込めるかを確かめてください。\n%1")
                                  .arg(QDir::toNativeSeparators(QFileInfo(printed.file).absoluteFilePath())));
        break;
    case PrintResult::Cancelled:
    case PrintResult::Printed:
        break;
    }
    return false;
}
