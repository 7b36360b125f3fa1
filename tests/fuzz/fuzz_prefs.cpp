// The preferences reader: whatever the bytes, the values it takes are inside their limits, and
// what the window would write back from them reads back as the same settings, within the
// size the reader takes.
//
// The input is read twice: as a whole preferences file, and as the page set-up of an
// otherwise good file, so the set-up's own fields (paper, orientation, margins as raw
// doubles, a custom paper's sides) are fuzzed directly and not only through Base64 inside
// JSON. A set-up of the program's form that is taken holds a paper (a named one, or one of
// the user's own size with sides in range), an orientation and finite margins in range.

#include "files/prefs.h"
#include "fuzz/fuzz_check.h"
#include "platform/print/page_setup.h"

#include <cmath>
#include <cstdint>

namespace {

// The settings the window ends up with: the values read, the start values for the others.
prefs::Snapshot applied(const prefs::Values &v)
{
    prefs::Snapshot s;
    s.MWLeft = v.MWLeft.value_or(s.MWLeft);
    s.MWTop = v.MWTop.value_or(s.MWTop);
    s.keyboardFlag = v.keyboardFlag.value_or(s.keyboardFlag);
    s.Sl0Value = v.Sl0Value.value_or(s.Sl0Value);
    s.Sl1Value = v.Sl1Value.value_or(s.Sl1Value);
    s.BBI2MenuValue = v.BBI2MenuValue.value_or(s.BBI2MenuValue);
    s.BBI3MenuValue = v.BBI3MenuValue.value_or(s.BBI3MenuValue);
    s.backFlag = v.backFlag.value_or(s.backFlag);
    s.printerSetup = v.printerSetup.value_or(s.printerSetup);
    return s;
}

bool same(const prefs::Snapshot &a, const prefs::Snapshot &b)
{
    return a.MWLeft == b.MWLeft && a.MWTop == b.MWTop && a.keyboardFlag == b.keyboardFlag
        && a.Sl0Value == b.Sl0Value && a.Sl1Value == b.Sl1Value && a.BBI2MenuValue == b.BBI2MenuValue
        && a.BBI3MenuValue == b.BBI3MenuValue && a.backFlag == b.backFlag
        && a.printerSetup == b.printerSetup;
}

// A page set-up taken by the reader: one of another form is kept as the bytes it is (the printer
// leaves it aside), one of ours reads whole with every value in range.
void checkTakenSetup(const QByteArray &setup)
{
    FUZZ_CHECK(setup.size() <= prefs::kMaxPrinterSetupBytes);
    if (!printing::inOwnForm(setup))
        return;
    const std::optional<printing::PageSetup> s = printing::decodeSetup(setup);
    FUZZ_CHECK(s.has_value());
    FUZZ_CHECK(s->sizeId >= 0 && s->sizeId <= printing::kLastPageSizeId);
    if (s->sizeId == printing::kCustomPageSizeId) {
        // A paper of the user's own size: both sides finite and within what a page can be.
        for (double mm : {s->width, s->height})
            FUZZ_CHECK(std::isfinite(mm) && mm > 0 && mm <= printing::kMaxPaperMm);
    } else {
        FUZZ_CHECK(s->width == 0 && s->height == 0);
    }
    FUZZ_CHECK(s->orientation == 0 || s->orientation == 1);
    for (double mm : {s->left, s->top, s->right, s->bottom})
        FUZZ_CHECK(std::isfinite(mm) && mm >= 0 && mm <= printing::kMaxMarginMm);
    FUZZ_CHECK(printing::encodeSetup(*s) == setup);
}

// The input as the page set-up of a good file: taken exactly when it is of another form or a
// set-up of ours with values in range; refused alone, with one problem, otherwise.
void checkSetupInGoodFile(const QByteArray &setup, const prefs::Limits &limits)
{
    prefs::Snapshot s;
    s.backFlag = 3;
    s.printerSetup = setup;
    const prefs::ReadResult r = prefs::decode(prefs::encode(s), limits);
    const bool usable = !printing::inOwnForm(setup) || printing::decodeSetup(setup).has_value();
    FUZZ_CHECK(r.values.backFlag == 3);
    if (setup.size() > prefs::kMaxPrinterSetupBytes)
        return;
    FUZZ_CHECK(r.values.printerSetup.has_value() == usable);
    FUZZ_CHECK(r.problems.size() == (usable ? 0 : 1));
    if (r.values.printerSetup) {
        FUZZ_CHECK(*r.values.printerSetup == setup);
        checkTakenSetup(setup);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    prefs::Limits limits;   // no screens: any position within the range
    limits.groupMenuRows = 18;
    checkSetupInGoodFile(bytes, limits);
    const prefs::ReadResult r = prefs::decode(bytes, limits);
    const prefs::Values &v = r.values;
    FUZZ_CHECK(bool(v.MWLeft) == bool(v.MWTop));
    if (v.MWLeft)
        FUZZ_CHECK(std::abs(*v.MWLeft) <= prefs::kPositionRange && std::abs(*v.MWTop) <= prefs::kPositionRange);
    if (v.keyboardFlag)
        FUZZ_CHECK(*v.keyboardFlag == 0 || *v.keyboardFlag == 1);
    if (v.Sl0Value)
        FUZZ_CHECK(*v.Sl0Value >= 0 && *v.Sl0Value <= 9);
    if (v.Sl1Value)
        FUZZ_CHECK(*v.Sl1Value >= 0 && *v.Sl1Value <= 15);
    if (v.BBI2MenuValue)
        FUZZ_CHECK(*v.BBI2MenuValue >= 0 && *v.BBI2MenuValue < limits.groupMenuRows);
    FUZZ_CHECK(!v.BBI3MenuValue || (v.BBI2MenuValue && *v.BBI3MenuValue >= 0));
    if (v.backFlag)
        FUZZ_CHECK(*v.backFlag >= 0 && *v.backFlag <= 10);
    if (v.printerSetup)
        checkTakenSetup(*v.printerSetup);

    // What the window writes back from these settings reads back as the same settings.
    const prefs::Snapshot first = applied(v);
    const QByteArray written = prefs::encode(first);
    FUZZ_CHECK(written.size() <= prefs::kMaxFileSize);
    const prefs::ReadResult again = prefs::decode(written, limits);
    FUZZ_CHECK(again.problems.isEmpty());
    FUZZ_CHECK(same(applied(again.values), first));
    FUZZ_CHECK(prefs::encode(applied(again.values)) == written);
    return 0;
}
