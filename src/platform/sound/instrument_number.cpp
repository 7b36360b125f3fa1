#include "platform/sound/instrument_number.h"

namespace {
constexpr int kProgramsPerBank = 128;
constexpr int kDrumBase = 16384;
constexpr int kDrumBank = 128;
}

InstrumentPreset DecodeInstrumentNumber(int n)
{
    InstrumentPreset preset;
    if (n >= 1 && n <= kDrumBase) {
        // 1..128 fall in variation 0, the General MIDI bank; 16384 is variation 127 of
        // program 128, the last number before the drum kits.
        preset.valid = true;
        preset.bank = (n - 1) / kProgramsPerBank;
        preset.program = (n - 1) % kProgramsPerBank;
    } else if (n > kDrumBase && n <= kDrumBase + kProgramsPerBank) {
        preset.valid = true;
        preset.drum = true;
        preset.bank = kDrumBank;
        preset.program = n - kDrumBase - 1;
    }
    return preset;
}

InstrumentPreset DefaultInstrumentPreset()
{
    return DecodeInstrumentNumber(1);
}
