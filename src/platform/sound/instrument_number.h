#pragma once
// How an InstrumentNumber chooses a preset of the synthesizer.
//   1..128            General MIDI program n: bank 0, program n-1
//   v*128 + p         GS variation v of program p (p 1..128): bank v, program p-1
//   16384 + k         GS drum kit with kit program k (k 1..128): drum channel, bank 128, program k-1

struct InstrumentPreset {
    bool valid = false;   // false: no instrument has that number
    bool drum = false;    // the channel plays a drum kit
    int bank = 0;
    int program = 0;      // 0..127
};

InstrumentPreset DecodeInstrumentNumber(int instrumentNumber);

// The preset used for a number that names no instrument: the grand piano.
InstrumentPreset DefaultInstrumentPreset();
