#pragma once
// The printer's page set-up in this program's own form, as the preferences keep it: "VPS1",
// then the paper size id (QPageSize::PageSizeId), the orientation (0 portrait, 1 landscape)
// and the left, top, right and bottom margins in millimetres, in QDataStream's Qt 6.0 form
// (32-bit integers, 64-bit big-endian doubles): 44 bytes. A paper of the user's own size
// (the Custom id) is kept as "VPS2": the same fields, then the paper's width and height in
// millimetres as the paper size gives them: 60 bytes. A named paper is always written as
// "VPS1", so set-ups kept before custom papers were kept read as they always did.
//
// Bytes of another form are no set-up of ours: the printer leaves them aside and keeps its
// defaults. Bytes of our form are read only when every value is one a page can have: a
// known paper (or, in "VPS2", a custom one whose sides are finite, positive and at most
// kMaxPaperMm), an orientation, and finite margins between 0 and kMaxMarginMm. Whether the
// margins leave room on that paper is the printing adapter's check (it knows the papers).

#include <QByteArray>
#include <QString>

#include <optional>

namespace printing {

struct PageSetup {
    int sizeId = 0;        // QPageSize::PageSizeId
    int orientation = 0;   // QPageLayout::Orientation
    double left = 0, top = 0, right = 0, bottom = 0;   // millimetres
    // The paper's own width and height in millimetres, only for the Custom id (else 0).
    double width = 0, height = 0;
    bool operator==(const PageSetup &) const = default;
};

// The paper ids the printing services name (QPageSize: Custom is no paper, LastPageSize the
// last id); the printing adapter checks that they still agree.
constexpr int kCustomPageSizeId = 31;
constexpr int kLastPageSizeId = 118;
// Half the longest paper named (JIS B0, 1456 mm): no margin can be wider on any of them.
constexpr double kMaxMarginMm = 728.0;
// The longest side of a custom paper: the largest page a PDF file can hold (200 inches).
constexpr double kMaxPaperMm = 5080.0;
constexpr qsizetype kSetupBytes = 44;         // "VPS1", a named paper
constexpr qsizetype kCustomSetupBytes = 60;   // "VPS2", a paper of the user's own size

// Whether the bytes claim to be a set-up of our form (they begin with its mark).
bool inOwnForm(const QByteArray &bytes);
// "VPS2" for the Custom id, "VPS1" for any other.
QByteArray encodeSetup(const PageSetup &setup);
// The set-up the bytes hold; nullopt, with the reason in *why, when they are not a whole
// set-up of our form or a value is not one a page can have.
std::optional<PageSetup> decodeSetup(const QByteArray &bytes, QString *why = nullptr);
// Empty when every value is one a page can have, else what is wrong.
QString setupFault(const PageSetup &setup);

} // namespace printing
