// The preferences reader: whatever the bytes, the values it takes are inside their limits, and
// what the window would write back from them reads back as the same settings, within the
// size the reader takes.

#include "files/prefs.h"
#include "fuzz/fuzz_check.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    prefs::Limits limits;   // no screens: any position within the range
    limits.groupMenuRows = 18;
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
        FUZZ_CHECK(v.printerSetup->size() <= prefs::kMaxPrinterSetupBytes);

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
