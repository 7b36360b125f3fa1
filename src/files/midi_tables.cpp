/*
 * Holds the constant text the MIDI export is put together from: hexadecimal pieces that are joined
 * around the note events, and comma-separated tables looked up by digit or by note name. The
 * pieces stay text until bytesOfHex converts the whole file, so each needs an even number of
 * digits; fileHex counts two per byte.
 */
#include "files/midi_tables.h"

namespace midi::tables {

// Stops just before the track length, which fileHex counts from the body and adds as eight digits.
const char *const kFileHeader = "4D546864000000060000000101E04D54726B";

// General MIDI System On, a delta of 240 and the text event "created by Brevikont".
const char *const kOpening = "00F0057E7F0901F78170FF0114"
                             "63726561746564206279204272657669"
                             "6B6F6E74";

const char *const kProgramChange = "00C0";
const char *const kEndOfTrack = "00FF2F00";
const char *const kNoteOn = "90";

const char *const kVelocityHex = "00,05,0A,14,1E,28,32,3C,46,4B,55,5A,64,6E,78,7F";

// The digit is the position in the list, so the order must stay: digit 4 finds 480, F finds 30.
const char *const kDurationTicks = "1920,1440,960,720,480,420,360,320,240,180,160,120,80,60,40,30";

const char *const kConvertDurations =
    "8F00,8B20,8740,8550,8360,8324,8268,8240,8170,8134,8120,78,50,3C,1E,00";

const char *const kConvertKeys =
    "00=00,A0b=14,A0=15,A0#=16,B0b=16,B0=17,C1=18,C1#=19,D1=1A,D1#=1B,D1b=19,E1=1C,E1b=1B,"
    "F1=1D,F1#=1E,G1=1F,G1#=20,G1b=1E,A1=21,A1#=22,A1b=20,B1=23,B1b=22,C2=24,C2#=25,D2=26,"
    "D2#=27,D2b=25,E2=28,E2b=27,F2=29,F2#=2A,G2=2B,G2#=2C,G2b=2A,A2=2D,A2#=2E,A2b=2C,B2=2F,"
    "B2b=2E,C3=30,C3#=31,D3=32,D3#=33,D3b=31,E3=34,E3b=33,F3=35,F3#=36,G3=37,G3#=38,G3b=36,"
    "A3=39,A3#=3A,A3b=38,B3=3B,B3b=3A,C4=3C,C4#=3D,D4=3E,D4#=3F,D4b=3D,E4=40,E4b=3F,F4=41,"
    "F4#=42,G4=43,G4#=44,G4b=42,A4=45,A4#=46,A4b=44,B4=47,B4b=46,C5=48,C5#=49,D5=4A,D5#=4B,"
    "D5b=49,E5=4C,E5b=4B,F5=4D,F5#=4E,G5=4F,G5#=50,G5b=4E,A5=51,A5#=52,A5b=50,B5=53,B5b=52,"
    "C6=54,C6#=55,D6=56,D6#=57,D6b=55,E6=58,E6b=57,F6=59,F6#=5A,G6=5B,G6#=5C,G6b=5A,A6=5D,"
    "A6#=5E,A6b=5C,B6=5F,B6b=5E,C7=60,C7#=61,D7=62,D7#=63,D7b=61,E7=64,E7b=63,F7=65,F7#=66,"
    "G7=67,G7#=68,G7b=66,A7=69,A7#=6A,A7b=68,B7=6B,B7b=6A,C8=6C";

} // namespace midi::tables
