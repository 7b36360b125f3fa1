#include "platform/printer_setup.h"

#include <QDataStream>
#include <QIODevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace printing {

namespace {
const QByteArray kMagic = QByteArrayLiteral("VPS1");
}

QByteArray setupBytes(const QPrinter &printer)
{
    const QPageLayout layout = printer.pageLayout();
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.writeRawData(kMagic.constData(), int(kMagic.size()));
    out << qint32(layout.pageSize().id()) << qint32(layout.orientation()) << m.left() << m.top()
        << m.right() << m.bottom();
    return bytes;
}

bool applySetup(QPrinter &printer, const QByteArray &setup)
{
    if (setup.isEmpty())
        return true;
    if (!setup.startsWith(kMagic))
        return false;
    QDataStream in(setup.mid(kMagic.size()));
    in.setVersion(QDataStream::Qt_6_0);
    qint32 size = 0, orientation = 0;
    double left = 0, top = 0, right = 0, bottom = 0;
    in >> size >> orientation >> left >> top >> right >> bottom;
    if (in.status() != QDataStream::Ok || size < 0 || size > QPageSize::LastPageSize
        || (orientation != QPageLayout::Portrait && orientation != QPageLayout::Landscape))
        return false;
    const QMarginsF margins(left, top, right, bottom);
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        return false;
    const QPageSize pageSize{QPageSize::PageSizeId(size)};
    if (!pageSize.isValid())
        return false;
    printer.setPageLayout(QPageLayout(pageSize, QPageLayout::Orientation(orientation), margins,
                                      QPageLayout::Millimeter));
    return true;
}

bool printPages(QPrinter &printer, int pages, const PageDrawer &draw)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !printer.newPage())
            break;
        painter.save();
        // The painter's origin is the printable area's corner.
        draw(painter, QRectF(QPointF(0, 0), area.size()), page);
        painter.restore();
    }
    return painter.end();
}

} // namespace printing
