// XKB key code (evdev code + 8) -> Mac virtual key code, for the keys of ANSI, ISO and JIS
// keyboards.
#include "platform/input/mac_keycodes.h"

namespace {
const KeyCodeRow kRows[] = {
    {9, 53},    // Escape
    {10, 18},   // 1
    {11, 19},   // 2
    {12, 20},   // 3
    {13, 21},   // 4
    {14, 23},   // 5
    {15, 22},   // 6
    {16, 26},   // 7
    {17, 28},   // 8
    {18, 25},   // 9
    {19, 29},   // 0
    {20, 27},   // minus
    {21, 24},   // equal (JIS: caret)
    {22, 51},   // BackSpace (Delete)
    {23, 48},   // Tab
    {24, 12},   // Q
    {25, 13},   // W
    {26, 14},   // E
    {27, 15},   // R
    {28, 17},   // T
    {29, 16},   // Y
    {30, 32},   // U
    {31, 34},   // I
    {32, 31},   // O
    {33, 35},   // P
    {34, 33},   // left bracket (JIS: at)
    {35, 30},   // right bracket (JIS: left bracket)
    {36, 36},   // Return
    {37, 59},   // left Control
    {38, 0},    // A
    {39, 1},    // S
    {40, 2},    // D
    {41, 3},    // F
    {42, 5},    // G
    {43, 4},    // H
    {44, 38},   // J
    {45, 40},   // K
    {46, 37},   // L
    {47, 41},   // semicolon
    {48, 39},   // apostrophe (JIS: colon)
    {49, 50},   // grave (JIS: Hankaku/Zenkaku)
    {50, 56},   // left Shift
    {51, 42},   // backslash (JIS: right bracket)
    {52, 6},    // Z
    {53, 7},    // X
    {54, 8},    // C
    {55, 9},    // V
    {56, 11},   // B
    {57, 45},   // N
    {58, 46},   // M
    {59, 43},   // comma
    {60, 47},   // period
    {61, 44},   // slash
    {62, 60},   // right Shift
    {63, 67},   // keypad *
    {64, 58},   // left Alt (Option)
    {65, 49},   // space
    {66, 57},   // Caps Lock
    {67, 122},  // F1
    {68, 120},  // F2
    {69, 99},   // F3
    {70, 118},  // F4
    {71, 96},   // F5
    {72, 97},   // F6
    {73, 98},   // F7
    {74, 100},  // F8
    {75, 101},  // F9
    {76, 109},  // F10
    {77, 71},   // Num Lock (keypad Clear)
    {79, 89},   // keypad 7
    {80, 91},   // keypad 8
    {81, 92},   // keypad 9
    {82, 78},   // keypad -
    {83, 86},   // keypad 4
    {84, 87},   // keypad 5
    {85, 88},   // keypad 6
    {86, 69},   // keypad +
    {87, 83},   // keypad 1
    {88, 84},   // keypad 2
    {89, 85},   // keypad 3
    {90, 82},   // keypad 0
    {91, 65},   // keypad decimal
    {94, 10},   // ISO key beside left Shift (section)
    {95, 103},  // F11
    {96, 111},  // F12
    {97, 94},   // JIS underscore (ro), right of slash
    {98, 104},  // JIS Katakana
    {99, 104},  // JIS Hiragana
    {100, 104}, // JIS Henkan
    {101, 104}, // JIS Hiragana/Katakana
    {102, 102}, // JIS Muhenkan
    {103, 95},  // JIS keypad comma
    {104, 76},  // keypad Enter
    {105, 62},  // right Control
    {106, 75},  // keypad /
    {108, 61},  // right Alt (right Option)
    {110, 115}, // Home
    {111, 126}, // Up
    {112, 116}, // Page Up
    {113, 123}, // Left
    {114, 124}, // Right
    {115, 119}, // End
    {116, 125}, // Down
    {117, 121}, // Page Down
    {118, 114}, // Insert (Help)
    {119, 117}, // Delete (forward delete)
    {121, 74},  // Mute
    {122, 73},  // Volume Down
    {123, 72},  // Volume Up
    {125, 81},  // keypad =
    {130, 104}, // Kana (Hangul code, sent by Apple JIS keyboards)
    {131, 102}, // Eisu (Hanja code, sent by Apple JIS keyboards)
    {132, 93},  // JIS Yen
    {133, 55},  // left Super (Command)
    {134, 54},  // right Super (right Command)
    {191, 105}, // F13
    {192, 107}, // F14
    {193, 113}, // F15
    {194, 106}, // F16
    {195, 64},  // F17
    {196, 79},  // F18
    {197, 80},  // F19
    {198, 90},  // F20
};
}

KeyCodeTable XkbKeyCodeTable()
{
    return {kRows, int(sizeof(kRows) / sizeof(kRows[0]))};
}
