/*
 * Turns a page set-up into the bytes the preferences keep and back, and checks that its values are
 * ones a page can have. encodeSetup() writes whatever it is given, without checking. decodeSetup()
 * trusts nothing it reads: it checks the mark, then the length, then the fields, and ends with
 * setupFault(), which callers can also ask directly. The two directions must keep the same field
 * order and stream version, or kept set-ups no longer read.
 */
#include "platform/print/page_setup.h"

#include <QDataStream>
#include <QIODevice>

#include <cmath>

namespace printing {

namespace {
const QByteArray kMagic = QByteArrayLiteral("VPS1");
const QByteArray kCustomMagic = QByteArrayLiteral("VPS2");

QString marginFault(const char *name, double mm)
{
    // Must come before the range check: comparisons with NaN are false, so NaN would pass that one
    // as a good margin.
    if (!std::isfinite(mm))
        return QStringLiteral("%1 margin is not a number of millimetres").arg(QLatin1String(name));
    if (mm < 0 || mm > kMaxMarginMm)
        return QStringLiteral("%1 margin %2 mm is outside 0..%3 mm").arg(QLatin1String(name)).arg(mm).arg(kMaxMarginMm);
    return QString();
}
} // namespace

bool inOwnForm(const QByteArray &bytes)
{
    return bytes.startsWith(kMagic) || bytes.startsWith(kCustomMagic);
}

QByteArray encodeSetup(const PageSetup &setup)
{
    const bool custom = setup.sizeId == kCustomPageSizeId;
    const QByteArray &magic = custom ? kCustomMagic : kMagic;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // Written raw, since streaming a QByteArray would put its length in front. The sizes add up to
    // 4 (mark) + 2 x 4 + 4 x 8 = 44 bytes, and two more doubles make 60.
    out.writeRawData(magic.constData(), int(magic.size()));
    out << qint32(setup.sizeId) << qint32(setup.orientation) << setup.left << setup.top << setup.right
        << setup.bottom;
    if (custom)
        out << setup.width << setup.height;
    return bytes;
}

QString setupFault(const PageSetup &setup)
{
    // The Custom id, 31, lies within this range and is judged by its sides next.
    if (setup.sizeId < 0 || setup.sizeId > kLastPageSizeId)
        return QStringLiteral("paper %1 is no paper size").arg(setup.sizeId);
    if (setup.sizeId == kCustomPageSizeId) {
        // A custom paper is a paper only with its size.
        if (setup.width == 0 && setup.height == 0)
            return QStringLiteral("paper %1 is no paper size").arg(setup.sizeId);
        for (double side : {setup.width, setup.height}) {
            if (!std::isfinite(side) || side <= 0 || side > kMaxPaperMm)
                return QStringLiteral("a custom paper of %1 x %2 mm (each side more than 0, at most %3 mm)")
                    .arg(setup.width).arg(setup.height).arg(kMaxPaperMm);
        }
    } else if (setup.width != 0 || setup.height != 0) {
        // encodeSetup() writes no sides for a named paper, so a size given here would be lost on
        // keeping.
        return QStringLiteral("paper %1 is named, yet given a size").arg(setup.sizeId);
    }
    if (setup.orientation != 0 && setup.orientation != 1)
        return QStringLiteral("orientation %1 is neither portrait nor landscape").arg(setup.orientation);
    for (const auto &[name, mm] : {std::pair{"left", setup.left}, std::pair{"top", setup.top},
                                   std::pair{"right", setup.right}, std::pair{"bottom", setup.bottom}}) {
        const QString fault = marginFault(name, mm);
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

std::optional<PageSetup> decodeSetup(const QByteArray &bytes, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<PageSetup> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!inOwnForm(bytes))
        return refuse(QStringLiteral("not a page set-up of this program"));
    const bool custom = bytes.startsWith(kCustomMagic);
    // The length must match exactly, so bytes left over at the end are refused as well as missing
    // ones.
    const qsizetype expected = custom ? kCustomSetupBytes : kSetupBytes;
    if (bytes.size() != expected)
        return refuse(QStringLiteral("a page set-up of %1 bytes instead of %2").arg(bytes.size()).arg(expected));
    // Cutting off the length of kMagic serves both forms, because the two marks are equally long.
    QDataStream in(bytes.mid(kMagic.size()));
    in.setVersion(QDataStream::Qt_6_0);
    qint32 size = 0, orientation = 0;
    PageSetup s;
    in >> size >> orientation >> s.left >> s.top >> s.right >> s.bottom;
    if (custom)
        in >> s.width >> s.height;
    if (in.status() != QDataStream::Ok)
        return refuse(QStringLiteral("a page set-up cut short"));
    s.sizeId = size;
    s.orientation = orientation;
    // setupFault() cannot see which mark was read: a named paper with both sides 0 would pass it,
    // though it came as "VPS2". The reverse, the Custom id under "VPS1", is caught there, as its
    // sides stay 0.
    if (custom && s.sizeId != kCustomPageSizeId)
        return refuse(QStringLiteral("paper %1 in the form of a custom paper").arg(s.sizeId));
    if (const QString fault = setupFault(s); !fault.isEmpty())
        return refuse(fault);
    return s;
}

} // namespace printing
