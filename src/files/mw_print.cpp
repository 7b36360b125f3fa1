// Page set-up and printing: the score on the printed page, through the print dialog.

#include "app/mw.h"
#include "files/prefs.h"
#include "files/printlayout.h"
#include "layout/pictures.h"
#include "platform/toolkit/fonts.h"
#include "score/notecv.h"

#include <QPainter>

namespace {

// Everything the printed pages show, taken from the window once.
struct PrintedScore {
    QString title, composer, tempoWord, beats;
    Picture timeSignature, keySignature;
    struct Cell {
        printlayout::Place place;
        Picture picture;
        int sib = 0;
    };
    QVector<Cell> cells;
    int pages = 1;
};

Picture signPicture(int sib)
{
    switch (sib) {
    case 1: return PictureItem::Sh();
    case 2: return PictureItem::Fl();
    case 3: return PictureItem::Nt();
    default: return {};
    }
}

// One page in page pixels (855 x 1210): the staves, on the first page the header, and the
// cells that fall on it.
void paintPage(QPainter &g, const PrintedScore &s, int page)
{
    using namespace printlayout;
    g.fillRect(QRect(0, 0, kPageWidth, kPageHeight), Qt::white);
    g.drawImage(QPoint(0, 0), PictureItem::PSheet());
    if (page == 0) {
        QFont font = designFont(QStringLiteral("System"), kTextPixels, false, true);
        font.setPixelSize(kTextPixels);
        g.setFont(font);
        g.setPen(Qt::black);
        g.drawText(kTitleAt, s.title);
        g.drawText(kComposerAt, s.composer);
        g.drawText(kTempoWordAt, s.tempoWord);
        g.drawImage(kTempoMarkAt, PictureItem::Te());
        g.drawText(kBeatsAt, s.beats);
        g.drawImage(kTimeSignatureAt, s.timeSignature);
        g.drawImage(kKeySignatureAt, s.keySignature);
    }
    for (const PrintedScore::Cell &c : s.cells) {
        if (c.place.page != page)
            continue;
        g.drawImage(c.place.at, c.picture);
        const Picture sign = signPicture(c.sib);
        if (!sign.isNull())
            g.drawImage(c.place.at + QPoint(0, kSignDrop), sign);
    }
}

} // namespace

bool MW::_FileSetup_Action()
{
    QByteArray setup = PrinterSetupString();
    if (platform_.dialogs && platform_.dialogs->pageSetup(&setup))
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
    QVector<printlayout::Place> places;
    for (int i = 1; const NoteCV *c = ICV(i); ++i) {
        const printlayout::Place place = printlayout::cellPlace(c->Left(), c->Top());
        s.cells.append({place, c->Backdrop(), c->sib});
        places.append(place);
    }
    s.pages = printlayout::pageCount(places);

    printerP = Picture(printlayout::kPageWidth, printlayout::kPageHeight, QImage::Format_ARGB32);
    {
        QPainter g(&printerP);
        paintPage(g, s, 0);
    }

    if (!platform_.dialogs)
        return false;
    // Each page is drawn afresh at the printer's resolution, scaled to fill its printable area.
    platform_.dialogs->print(PrinterSetupString(), s.pages,
                             [&s](QPainter &g, const QRectF &target, int page) {
                                 const double scale =
                                     std::min(target.width() / printlayout::kPageWidth,
                                              target.height() / printlayout::kPageHeight);
                                 g.translate(target.topLeft());
                                 g.scale(scale, scale);
                                 g.setRenderHint(QPainter::SmoothPixmapTransform);
                                 paintPage(g, s, page);
                             });
    return false;
}
