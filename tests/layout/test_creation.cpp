// The window's design-time controls, built by the real MW on fake platform services: each
// control's class, container, place, text, look, visibility and pressed state, the creation
// order, the timers and note players, and the handlers every table names.

#include "app/mw.h"
#include "layout/creation.h"
#include "layout/pictures.h"
#include "platform/fake/fakes.h"
#include "score/notecv.h"

#include <QApplication>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// What the design gives one control. text "-": not compared (canvases, long texts).
struct Expected {
    // One-based place in the creation order, timers and note players included; controls() checks
    // it against the label's index plus one.
    int pos = 0;
    // Must be spelt as DesignRow::label() and labelOf() spell it, since it serves both to look the
    // control up and to search the creation order.
    QString control;    // "ST(17)", "NPP"
    // The name the control's own meta-object reports, so a derived class must be named exactly:
    // ICV(0) is a "NoteCV", not a "Canvas".
    QString cls;
    QString parent;     // "" the window
    // Window coordinates even for nested controls: ST(5) stands at (72, 86) although its container
    // HMCV starts at (43, 60), so its offset inside HMCV is (29, 26).
    QRect geometry;     // window coordinates
    // An empty string is a real expectation, that the control shows no text; "-" alone switches
    // the comparison off.
    QString text;
    // Left empty, it switches off the comparison of size and bold as well as the font name.
    QString font;
    double size = 0;
    bool bold = false;
    QString colour;     // #RRGGBB or "" when not compared
    // The control's own flag, not whether it can be seen: ST(15) expects true although its frame
    // GB(3) is hidden.
    bool visible = true;
    // Zero is compared like any other value, as "not pressed" or "first page"; a negative number
    // skips the check.
    int value = -1;     // pressed / selected / page / slider value; -1 not compared
};

// Font names are compared as whole strings. The minus in kMono is U+2212, written as an escape
// because an ordinary hyphen looks much the same but would not match.
const QString kOsaka = QStringLiteral("Osaka");
const QString kMono = QStringLiteral("Osaka\u2212等幅");

// The static local is built on first use. QTest runs initTestCase() before it asks for any data
// rows, so the table is filled by the time controls_data() walks it.
QVector<Expected> &expectations()
{
    static QVector<Expected> rows;
    return rows;
}

// The defaults switch off the text, font, colour and value checks, so a plain canvas needs just
// its position, label, class, container and rectangle. Visibility is still compared, and true is
// assumed.
void add(int pos, const QString &control, const QString &cls, const QString &parent,
         QRect geometry, const QString &text = QStringLiteral("-"),
         const QString &font = QString(), double size = 0, bool bold = false,
         const QString &colour = QString(), bool visible = true, int value = -1)
{
    expectations().append({pos, control, cls, parent, geometry, text, font, size, bold, colour,
                           visible, value});
}

// Positions 1..90.
void addFirstThreeSteps()
{
    const QString L = QStringLiteral("Label"), BB = QStringLiteral("BevelButton"),
                  RB = QStringLiteral("RadioButton"), GB = QStringLiteral("GroupBox");
    add(1, "DCanvas(0)", "Canvas", "", {1250, 102, 140, 30});
    add(2, "ST(17)", L, "DCanvas(0)", {1263, 107, 110, 20}, "楽譜読み込み中", kOsaka, 14, false, "#00FFFF", false);
    add(3, "ST(7)", L, "DCanvas(0)", {1270, 107, 100, 20}, "Midi 再生中  ! ! ", kOsaka, 16, false, "#00FFFF", false);
    add(4, "ST(13)", L, "DCanvas(0)", {1270, 107, 100, 20}, "楽譜\u3000演奏中  ! ! ", kOsaka, 14, false, "#FF0080", false);
    add(5, "GB(3)", GB, "", {1240, 495, 120, 50}, "", kOsaka, 10, false, "", false);
    add(6, "ST(15)", L, "GB(3)", {1289, 520, 40, 20}, "ライブ", kOsaka, 12, false, "#FFFF00");
    add(7, "RBL(1)", RB, "GB(3)", {1248, 522, 22, 20}, "", kOsaka, 10, false, "", true, 0);
    add(8, "RBL(0)", RB, "GB(3)", {1248, 500, 20, 22}, "", kOsaka, 10, false, "", true, 1);
    add(9, "ST(14)", L, "GB(3)", {1278, 503, 60, 20}, "マニュアル", kOsaka, 12, false, "#FFFF00");
    add(10, "GB(2)", GB, "", {1234, 439, 120, 50}, "", kOsaka, 10, false, "", false);
    add(11, "RBT(0)", RB, "GB(2)", {1248, 440, 20, 22}, "", kOsaka, 10, false, "", true, 1);
    add(12, "RBT(1)", RB, "GB(2)", {1248, 463, 20, 22}, "", kOsaka, 10, false, "", true, 0);
    add(13, "ST(8)", L, "GB(2)", {1291, 440, 40, 20}, "演奏", kOsaka, 12, false, "#FFFF00");
    add(14, "ST(9)", L, "GB(2)", {1291, 464, 40, 20}, "編集", kOsaka, 12, false, "#FFFF00");
    add(15, "ChangeBB(0)", BB, "", {729, 277, 16, 28}, "N", kOsaka, 12, true, "#000000", true, 1);
    add(16, "ChangeBB(1)", BB, "", {729, 306, 16, 28}, "C", kOsaka, 12, true, "#000000", true, 0);
    add(17, "NPP", "PagePanel", "", {41, 275, 688, 90}, "-", QString(), 0, false, "", false, 0);
    add(18, "GB(0)", GB, "NPP", {46, 295, 65, 65}, "", kOsaka, 10, false, "", false);
    // Two rows of sixteen buttons share these columns. For i = 20 the column is 4, giving left 345
    // and width 24, with top 329 and position 39. The last argument turns a bool into 0 or 1, so
    // NBB(4) alone is expected pressed.
    const int nbbLeft[16] = {261, 286, 303, 328, 345, 370, 387, 404, 421, 446, 463, 480, 505, 522, 547, 564};
    const int nbbWidth[16] = {24, 16, 24, 16, 24, 16, 16, 16, 24, 16, 16, 24, 16, 24, 16, 24};
    for (int i = 0; i < 32; ++i)
        add(19 + i, QStringLiteral("NBB(%1)").arg(i), BB, "NPP",
            {nbbLeft[i % 16], i < 16 ? 303 : 329, nbbWidth[i % 16], 24}, "", kMono, 12, false,
            "#000000", true, i == 4);
    const char *vbb[9] = {"ppp/3", "pp/5", "p/7", "mp/8", "m/9", "mf/A", "f/B", "ff/D", "fff/F"};
    // A grid of three by three, 34 pixels across and 18 down. For i = 5, column 2 and row 1 give
    // left 200 and top 320, with text "mf/A" at position 56. The first caption is one point
    // smaller, and VBB(4) is the pressed one.
    for (int i = 0; i < 9; ++i)
        add(51 + i, QStringLiteral("VBB(%1)").arg(i), BB, "NPP",
            {132 + 34 * (i % 3), 302 + 18 * (i / 3), 32, 17}, QString::fromUtf8(vbb[i]), kOsaka,
            i == 0 ? 9 : 10, false, "#000000", true, i == 4);
    add(60, "ST(10)", L, "NPP", {70, 301, 50, 19}, "スタカート", kOsaka, 9, true, "#FFFF00");
    const char *roots[16] = {"C#", "Db", "D", "D#", "Eb", "E", "F", "F#", "Gb", "G", "G#", "Ab", "A", "A#", "Bb", "B"};
    const int rootLeft[16] = {191, 208, 226, 249, 266, 283, 306, 327, 344, 361, 384, 401, 418, 441, 458, 475};
    const int rootWidth[16] = {16, 16, 22, 16, 16, 22, 20, 16, 16, 22, 16, 16, 22, 16, 16, 22};
    // Starts at 1 because CKBB(0), the "C" button, is made much later, at position 122. The arrays
    // are therefore read at i - 1: CKBB(3) is "D" at left 226, position 63.
    for (int i = 1; i <= 16; ++i) {
        // A one-letter name has no sharp or flat. Those get 12 point bold and the two-letter names
        // 9 point plain. CKBB(0) breaks the pattern, being 12 point but not bold, and so has a row
        // of its own.
        const bool natural = qstrlen(roots[i - 1]) == 1;
        add(60 + i, QStringLiteral("CKBB(%1)").arg(i), BB, "NPP",
            {rootLeft[i - 1], 307, rootWidth[i - 1], 24}, roots[i - 1], kOsaka,
            natural ? 12 : 9, natural, "#000000", true, 0);
    }
    const char *types[14] = {"m", "7", "M7", "m7", "mM7", "m7(-5)", "7(-5)", "7(+5)", "6", "m6", "add9", "madd9", "Sus4", "7sus4"};
    const int typeLeft[14] = {191, 208, 226, 249, 272, 299, 336, 365, 396, 417, 438, 469, 504, 533};
    const int typeWidth[14] = {16, 16, 22, 22, 26, 36, 28, 30, 20, 20, 30, 34, 28, 30};
    // CTBB(1) and CTBB(2) are 26 pixels tall and the others here 12. For i = 7 this gives "7(-5)"
    // at left 336, width 28, position 83. CTBB(0) follows at position 115.
    for (int i = 1; i <= 14; ++i)
        add(76 + i, QStringLiteral("CTBB(%1)").arg(i), BB, "NPP",
            {typeLeft[i - 1], 334, typeWidth[i - 1], i <= 2 ? 26 : 12}, types[i - 1], kOsaka, 9,
            true, "#000000", true, 0);
}

// Positions 91..208. Timers and note players are checked on their own.
void addLastFourSteps()
{
    const QString L = QStringLiteral("Label"), BB = QStringLiteral("BevelButton"),
                  RB = QStringLiteral("RadioButton"), CV = QStringLiteral("Canvas");
    const char *types[14] = {"aug", "dim", "dim7", "7(9)", "7(-9)", "7(+9)", "M7(9)", "m7(9)", "6(9)", "m6(9)", "m7(11)", "7(+11)", "7(13)", "7(-13)"};
    const int typeLeft[14] = {564, 589, 226, 255, 282, 311, 342, 376, 409, 436, 471, 510, 547, 580};
    const int typeWidth[14] = {24, 24, 28, 26, 28, 30, 33, 32, 26, 34, 38, 36, 32, 34};
    // Carries the CTBB indexes on from 15. The first two finish the upper row at top 334; the
    // other twelve form a lower row at 348. For k = 2 this is CTBB(17), "dim7", at left 226 and
    // position 93.
    for (int k = 0; k < 14; ++k)
        add(91 + k, QStringLiteral("CTBB(%1)").arg(15 + k), BB, "NPP",
            {typeLeft[k], k < 2 ? 334 : 348, typeWidth[k], 12}, types[k], kOsaka, 9, true, "#000000", true, 0);
    add(105, "PatCV", CV, "NPP", {620, 309, 105, 52});
    add(106, "CIBB", BB, "NPP", {501, 308, 105, 22}, "楽譜にコードを入力", kOsaka, 12, true, "#000000", true, 0);
    add(107, "CST(0)", L, "NPP", {89, 312, 24, 20}, "C", kOsaka, 18, true, "#FF00FF");
    add(108, "CST(1)", L, "NPP", {114, 325, 45, 16}, "", kOsaka, 14, true, "#00FEFF");
    add(109, "CST(2)", L, "NPP", {123, 311, 40, 16}, "", kOsaka, 12, true, "#00FEFF");
    add(110, "CST(3)", L, "NPP", {72, 341, 95, 16}, "C E G", kOsaka, 10, false, "#FEFE03");
    add(111, "MCBB", BB, "NPP", {615, 279, 105, 18}, "コードを楽譜に変換", kOsaka, 12, false, "#000000", true, 0);
    add(112, "RBN(1)", RB, "NPP", {48, 318, 20, 20}, "Nor", kMono, 10, false, "", true, 0);
    add(113, "RBN(2)", RB, "NPP", {48, 339, 20, 20}, "Leg", kMono, 10, false, "", true, 1);
    add(114, "RBN(0)", RB, "NPP", {48, 298, 20, 20}, "Sta", kMono, 10, false, "", true, 0);
    // Index 0 comes after CTBB(1) to CTBB(28) in creation order, so index order and creation order
    // must not be taken for the same thing. It is the pressed one of its array, as CKBB(0) is of
    // CKBB.
    add(115, "CTBB(0)", BB, "NPP", {168, 334, 22, 26}, "M", kOsaka, 9, true, "#000000", true, 1);
    add(116, "ST(12)", L, "NPP", {73, 299, 14, 55}, "HML", kOsaka, 14, true, "#FFFF00");
    add(117, "EFC", "TextField", "NPP", {101, 280, 500, 18}, "", "System", 12, false, "#191919");
    add(118, "ST(16)", L, "NPP", {47, 281, 55, 14}, "コード進行", kOsaka, 12, true, "#000000");
    // Has the same rectangle as RBN(0) at position 114, and both expect their own flag to be true,
    // so place and flag do not tell the two apart.
    add(119, "RBC(0)", RB, "NPP", {48, 298, 20, 20}, "", kOsaka, 9, false, "", true, 0);
    add(120, "RBC(1)", RB, "NPP", {49, 318, 20, 20}, "", kOsaka, 9, false, "", true, 1);

    add(121, "RBC(2)", RB, "NPP", {49, 339, 20, 20}, "", kOsaka, 9, false, "", true, 0);
    add(122, "CKBB(0)", BB, "NPP", {168, 307, 22, 24}, "C", kOsaka, 12, false, "#000000", true, 1);
    add(123, "ST(21)", L, "NPP", {70, 321, 50, 19}, "ノーマル", kOsaka, 9, true, "#FFFF00");
    add(124, "ST(22)", L, "NPP", {70, 341, 50, 19}, "レガート", kOsaka, 9, true, "#FFFF00");
    add(125, "ST(23)", L, "NPP", {156, 281, 50, 15}, "強弱", kOsaka, 12, true, "#FFFF00");
    add(126, "ST(24)", L, "NPP", {400, 281, 50, 15}, "音符", kOsaka, 12, true, "#FFFF00");
    add(127, "ST(27)", L, "NPP", {615, 296, 100, 16}, "テンポ", kOsaka, 12, true, "#FFFF00");
    add(128, "GB(1)", "GroupBox", "NPP", {45, 297, 45, 60}, "", kOsaka, 10, false, "", false);
    add(129, "ST(29)", L, "NPP", {615, 288, 100, 16}, "楽譜をMidiに変換", kOsaka, 12, true, "#FFFF00");
    add(130, "PlayCV(4)", CV, "NPP", {663, 320, 36, 36});
    add(131, "HMCV", CV, "", {43, 60, 80, 198}, "-", QString(), 0, false, "", false);
    add(132, "ST(5)", L, "HMCV", {72, 86, 31, 16}, "120", kOsaka, 14, false, "#00FFFF");
    add(133, "KCV", CV, "HMCV", {87, 122, 30, 76});
    add(134, "TCV", CV, "HMCV", {72, 131, 12, 61});
    add(135, "ST(11)", L, "HMCV", {45, 58, 68, 20}, "Moderato", kOsaka, 14, true, "#00FFFF");
    add(136, "PCV", CV, "HMCV", {53, 87, 18, 18});
    add(137, "MCV", CV, "", {120, 60, 868, 188});
    // NoteCV must be what the meta-object reports here.
    add(138, "ICV(0)", "NoteCV", "MCV", {120, 60, 15, 35}, "-", QString(), 0, false, "", false);
    // SL(1) is made before SL(0); the last numbers are the start values, 7 and 5.
    add(139, "SL(1)", "Slider", "", {824, 309, 140, 16}, "-", QString(), 0, false, "", false, 7);
    add(140, "SL(0)", "Slider", "", {824, 289, 140, 16}, "-", QString(), 0, false, "", false, 5);
    add(141, "ST(4)", L, "", {788, 281, 30, 16}, "音量", kOsaka, 12, true, "#FFFF00");
    add(142, "ST(3)", L, "", {787, 302, 30, 16}, "テンポ", kOsaka, 12, true, "#FFFF00");
    add(143, "MSB", "ScrollBar", "", {119, 248, 870, 10}, "-", QString(), 0, false, "", true, 0);
    add(144, "PianoCV", CV, "", {35, 375, 1190, 190});
    add(145, "PlayCV(0)", CV, "", {916, 324, 36, 36});
    add(146, "BBI0", BB, "", {1255, 248, 70, 16}, "ピアノ系", kMono, 9, false, "#000000", true, 0);
    add(147, "BBI1", BB, "", {1255, 267, 137, 16}, "グランドピアノ", kMono, 9, false, "#000000", true, 0);
    add(148, "RMCV", CV, "", {987, 55, 10, 203});
    add(149, "ST(0)", L, "", {56, 30, 40, 16}, "曲名", kOsaka, 14, true, "#000000");
    add(150, "ST(1)", L, "", {1261, 231, 70, 14}, "楽譜楽器", kOsaka, 12, true, "#FFFF66");

    add(151, "ST(2)", L, "", {1254, 169, 50, 14}, "演奏楽器", kOsaka, 12, true, "#FFFF66");
    add(152, "BBI3", BB, "", {1255, 207, 137, 16}, "グランドピアノ", kMono, 9, false, "#000000", true, 0);
    // The numbers jump from 152 to 156. The gaps 153 to 155, 185 to 191, 196 and 201 make twelve
    // places, which are the ten timers and two note players; with the 196 rows given here they add
    // up to 208.
    add(156, "pBB0", BB, "", {1260, 310, 65, 20}, "円周率の作曲", kOsaka, 10, false, "#000000", true, 0);
    // The text is left at "-" because textsKeptBesideTheTables() checks its length, start and end
    // instead.
    add(157, "Data0", L, "", {90, 574, 500, 20}, "-", kOsaka, 7, false, "#000000", false);
    add(158, "pBB1", BB, "", {1260, 361, 65, 30}, "ランダム演奏", kOsaka, 10, false, "#000000", true, 0);
    add(159, "pBB2", BB, "", {1328, 310, 65, 20}, "スケール作曲", kOsaka, 10, false, "#000000", true, 0);
    add(160, "LB0", "Listbox", "", {1036, 181, 180, 182}, "-", kOsaka, 9, false, "", false);
    const char *boxes[10] = {"00：クラッシック(バロック)", "01：クラッシック(古典派)", "02：クラッシック(ロマン派)",
                             "03：クラシック(後期ロマン派/国民楽派)", "04：クラッシック(近代/現代)", "05：ポピュラー1",
                             "06：ポピュラー2", "07：ポピュラー3", "08：ケルダ集", "09：伴奏集"};
    const int boxTop[10] = {55, 68, 81, 94, 107, 119, 131, 143, 155, 167};
    // The tops come from an array because the spacing changes: 13 pixels down to 107, then 12. At
    // a height of 14, neighbours overlap by a pixel or two. MBB(0) is the one expected pressed.
    for (int i = 0; i < 10; ++i)
        add(161 + i, QStringLiteral("MBB(%1)").arg(i), BB, "", {1036, boxTop[i], 180, 14},
            QString::fromUtf8(boxes[i]), kOsaka, 9, false, "#000000", true, i == 0);
    add(171, "PlayCV(1)", CV, "", {878, 324, 36, 36});
    add(172, "ST(6)", L, "", {1084, 31, 64, 16}, "ScoreBox", kOsaka, 12, false, "#000000");
    add(173, "EF(1)", "TextArea", "", {403, 32, 594, 16}, "", kOsaka, 14, false, "#191919");
    const QPoint pools[8] = {{90, 606}, {90, 630}, {90, 658}, {596, 589}, {319, 597}, {588, 629}, {588, 647}, {588, 672}};
    // Covers CordData(0) to CordData(6) at positions 174 to 180; for g = 4 the corner is (319,
    // 597) at position 178. The long texts are not compared here but counted in
    // textsKeptBesideTheTables().
    for (int g = 0; g < 7; ++g)
        add(174 + g, QStringLiteral("CordData(%1)").arg(g), L, "", {pools[g], QSize(500, 20)}, "-",
            kOsaka, 7, false, "#000000", false);

    add(181, "CordData(7)", L, "", {pools[7], QSize(500, 20)}, "-", kOsaka, 7, false, "#000000", false);
    add(182, "pBB3", BB, "", {1260, 332, 65, 20}, "コード作曲", kOsaka, 10, false, "#000000", true, 0);
    add(183, "PlayCV(2)", CV, "", {841, 324, 36, 36});
    add(184, "ST(19)", L, "", {1259, 290, 130, 18}, "コンピュータ作曲/演奏", kOsaka, 12, true, "#FFFF66");
    // Three canvases, each 18 wide and set edge to edge at left 21, 39 and 57.
    for (int i = 0; i < 3; ++i)
        add(192 + i, QStringLiteral("SystemCV(%1)").arg(i), CV, "", {21 + 18 * i, 8, 18, 24});
    add(195, "ST(20)", L, "", {473, 3, 124, 20}, "Velkora", kOsaka, 18, true, "#00FFFF");
    add(197, "ST(25)", L, "", {963, 302, 30, 16}, "", kOsaka, 12, true, "#00FFFF");
    add(198, "SpeakerCV", CV, "", {968, 279, 24, 24});
    add(199, "EF(0)", "TextArea", "", {93, 32, 275, 16}, "", kOsaka, 14, false, "#191919");
    add(200, "PlayCV(3)", CV, "", {793, 329, 27, 27});
    add(202, "BCV", CV, "", {1345, 500, 50, 50});
    add(203, "DCanvas(1)", CV, "", {1000, 11, 240, 20});
    add(204, "ST(28)", L, "", {1255, 421, 82, 15}, "モード", kOsaka, 12, false, "#FFFF00");
    add(205, "Rectangle1", "Rectangle", "", {43, 55, 945, 5});
    add(206, "BBI2", BB, "", {1255, 188, 70, 16}, "ピアノ系", kMono, 9, false, "#000000", true, 0);
    add(207, "ST(26)", L, "", {1001, 11, 240, 16}, "ステージ", kOsaka, 12, true, "#00FFFF");
    add(208, "ST(30)", L, "", {1348, 557, 60, 15}, "ステージ", kOsaka, 12, false, "#20FEFE");
}

// The 208 controls in creation order, timers and note players included.
QStringList creationOrder()
{
    // Joins the labels of steps 0 to 6 in table order. The order is read from the design tables
    // and not from the window, so it can serve as the reference for what the window registered.
    QStringList order;
    for (int step = 0; step < 7; ++step)
        for (const layout::DesignRow &r : layout::creationRows(step))
            order << r.label();
    return order;
}

// Gives a registered control the same label as its table row, "NBB(4)" with an index and "NPP"
// without. creationOrderIsRegistrationOrder() compares the two spellings directly, so they have to
// stay alike.
QString labelOf(const Control *c)
{
    return c->Index == kNoIndex ? c->Name : QStringLiteral("%1(%2)").arg(c->Name).arg(c->Index);
}

// Undoes labelOf(). For "NBB(12)" the bracket is at 3, the name is "NBB", and the rest "12)" loses
// its last character before it is read as 12. A label without a bracket is looked up by name
// alone. The result is null when nothing is registered.
Control *controlByLabel(MW *mw, const QString &label)
{
    const int open = label.indexOf(QLatin1Char('('));
    if (open < 0)
        return mw->registry().byName(label);
    return mw->registry().byNameIndex(label.left(open), label.mid(open + 1).chopped(1).toInt());
}

// The control (or the body, "") that holds a widget.
QString containerOf(MW *mw, QWidget *w)
{
    // Starts at the parent, so a control is never reported as its own container. Widgets in
    // between that are not controls are stepped over, and the nearest control above is the answer.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        // Tested before the cast, so the body gives "" as the expectations write it.
        if (p == mw->body())
            return QString();
        if (auto *c = dynamic_cast<Control *>(p))
            return labelOf(c);
    }
    // Reached when the chain of parents ends without meeting the body or a control. The text
    // equals no expected container, so the comparison fails and shows the reason.
    return QStringLiteral("(not on the window)");
}

// What lookOf() could read from a control. A default left in place means that the class has no
// such property, so a row for that class must not ask for it.
struct Look {
    QString text = QStringLiteral("-");
    QString font;
    double size = 0;
    bool bold = false;
    QColor colour;
    int value = -1;
};

// The first cast that succeeds decides, so a class derived from another one listed here would have
// to come before it. TextArea has no branch, yet the EF rows compare its font and colour: they
// rely on the TextField cast accepting it.
Look lookOf(Control *c)
{
    // The braces below fill the members by position: text, font, size, bold, colour, value. An
    // invalid QColor stands for "no colour"; its name() still reads "#000000", so rows for such
    // classes must leave the colour empty.
    Look k;
    if (auto *l = dynamic_cast<Label *>(c))
        k = {l->Text(), l->TextFont, l->TextSize, l->Bold, l->TextColor(), -1};
    else if (auto *b = dynamic_cast<BevelButton *>(c))
        k = {b->Caption(), b->TextFont, b->TextSize, b->Bold, b->TextColor, b->Value()};
    else if (auto *r = dynamic_cast<RadioButton *>(c))
        k = {r->Caption, r->TextFont, r->TextSize, r->Bold, QColor(), r->Value()};
    else if (auto *g = dynamic_cast<GroupBox *>(c))
        k = {g->Caption, g->TextFont, g->TextSize, g->Bold, QColor(), -1};
    else if (auto *f = dynamic_cast<TextField *>(c))
        k = {f->Text(), f->TextFont, f->TextSize, f->Bold, f->TextColor(), -1};
    else if (auto *lb = dynamic_cast<Listbox *>(c))
        k = {QStringLiteral("-"), lb->TextFont, lb->TextSize, lb->Bold, QColor(), -1};
    else if (auto *p = dynamic_cast<PagePanel *>(c))
        k.value = p->Value();
    else if (auto *s = dynamic_cast<Slider *>(c))
        k.value = s->Value();
    else if (auto *sb = dynamic_cast<ScrollBar *>(c))
        k.value = sb->Value();
    // Canvases and the rectangle match no branch and keep the defaults.
    return k;
}

// Filled while the collecting handler is installed in initTestCase() and read by
// noCreationProblems(). It is global because a Qt message handler is a plain function with no
// object to store into.
QStringList g_creationProblems;
QtMessageHandler g_previousHandler = nullptr;

void collectCreationProblems(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    // The prefix picks out the creation messages from whatever else is logged while the window is
    // built.
    if (msg.startsWith(QLatin1String("control creation:")))
        g_creationProblems << msg;
    // Passes the message on, collected or not, so it still reaches the test log.
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}

}  // namespace

// QTest runs the private slots in the order they are declared, with initTestCase() first and
// cleanupTestCase() last. Many tests share the window in mw_, so those that show a frame or turn a
// page set it back at the end. Tests that add rows or replace hooks build an MW of their own.
class TestCreation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void noCreationProblems();
    void controls_data();
    void controls();
    void creationOrderIsRegistrationOrder();
    void missingMembersGiveNothing_data();
    void missingMembersGiveNothing();
    void accessorsAgreeWithTheRegistry();
    void picturesAreSet();
    void recordNamesMatchWithoutCase();
    void onlyTi0RunsAfterCreation();
    void notePlayersOwnTheirChannels();
    void everyHandlerIsAttachedSomewhere();
    void unknownHandlerFailsLoudly();
    void badRowsFailLoudly();
    void laterControlsLieAbove();
    void pageTwoIsNotSeenOnPageOne();
    void chordCaptionBringsItsOwnPlate();
    void controlsInHiddenFramesAreNotSeen();
    void framesDoNotBlockWhatTheyHold();
    void openEventsRunInCreationOrder();
    void textsKeptBesideTheTables();

private:
    // Declared before mw_ so that it is destroyed after it: the window is built on these services,
    // and members are destroyed in reverse order.
    FakeServices services_;
    std::unique_ptr<MW> mw_;
};

void TestCreation::initTestCase()
{
    // Must be installed before the window is built, since the messages of interest come while MW's
    // constructor runs.
    g_previousHandler = qInstallMessageHandler(collectCreationProblems);
    mw_ = std::make_unique<MW>(fakePlatform(services_));
    // Taken off at once, so the problems that later tests provoke on purpose are not collected.
    qInstallMessageHandler(g_previousHandler);
    addFirstThreeSteps();
    addLastFourSteps();
}

// Destroys the window while services_ is still whole.
void TestCreation::cleanupTestCase()
{
    mw_.reset();
}

void TestCreation::noCreationProblems()
{
    // A failure prints the collected messages one to a line.
    QVERIFY2(g_creationProblems.isEmpty(), qPrintable(g_creationProblems.join(QLatin1Char('\n'))));
}

void TestCreation::controls_data()
{
    // Just the row number goes through the data table, so Expected needs no metatype registration;
    // controls() fetches the row by that number.
    QTest::addColumn<int>("row");
    for (int i = 0; i < expectations().size(); ++i) {
        const Expected &e = expectations().at(i);
        // Tags look like "2 ST(17)", which names the control in the log and lets a single row be
        // run.
        QTest::addRow("%d %s", e.pos, qPrintable(e.control)) << i;
    }
}

void TestCreation::controls()
{
    QFETCH(int, row);
    const Expected &e = expectations().at(row);
    Control *c = controlByLabel(mw_.get(), e.control);
    QVERIFY2(c, "not registered");
    // The meta-object gives the real class behind the Control pointer.
    QCOMPARE(QString::fromLatin1(c->object()->metaObject()->className()), e.cls);
    // For a label that is not in the tables indexOf() gives -1, which becomes 0 and can match no
    // position.
    QCOMPARE(creationOrder().indexOf(e.control) + 1, e.pos);
    // Place and visibility belong to ControlWidget. Timers and note players, which have neither,
    // are kept out of the expectations.
    auto *w = dynamic_cast<ControlWidget *>(c);
    QVERIFY(w);
    QCOMPARE(containerOf(mw_.get(), w), e.parent);
    QCOMPARE(QRect(w->Left(), w->Top(), w->width(), w->height()), e.geometry);
    // Left and Top are window coordinates: the widget really stands there on the body.
    QCOMPARE(w->mapTo(mw_->body(), QPoint(0, 0)), e.geometry.topLeft());
    // Compares the flag alone; whether a control can really be seen through its containers is left
    // to the tests with isVisibleTo().
    QCOMPARE(w->Visible(), e.visible);
    const Look k = lookOf(c);
    if (e.text != QLatin1String("-"))
        QCOMPARE(k.text, e.text);
    if (!e.font.isEmpty()) {
        QCOMPARE(k.font, e.font);
        QCOMPARE(k.size, e.size);
        QCOMPARE(k.bold, e.bold);
    }
    // QColor::name() writes small hex digits and the expectations use capitals.
    if (!e.colour.isEmpty())
        QCOMPARE(k.colour.name().toUpper(), e.colour);
    if (e.value >= 0)
        QCOMPARE(k.value, e.value);
}

void TestCreation::creationOrderIsRegistrationOrder()
{
    // Comparing the whole lists also catches a control that is registered without a row, or a row
    // whose control is missing, which the row-by-row test cannot notice.
    QStringList registered;
    for (Control *c : mw_->registry().all())
        registered << labelOf(c);
    QCOMPARE(registered, creationOrder());
    // The status labels and the mode selectors come first, in their own order.
    QCOMPARE(registered.mid(0, 8), QStringList({"DCanvas(0)", "ST(17)", "ST(7)", "ST(13)", "GB(3)",
                                                "ST(15)", "RBL(1)", "RBL(0)"}));
}

void TestCreation::missingMembersGiveNothing_data()
{
    // The cases take a gap within an array (ST(18), between members that exist), the index just
    // past an end, and a negative index. The two true rows show that the lookup does find members
    // under the same names.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("exists");
    QTest::newRow("ST(18)") << "ST" << 18 << false;
    QTest::newRow("ST(19)") << "ST" << 19 << true;
    QTest::newRow("ST(31)") << "ST" << 31 << false;
    QTest::newRow("NBB(32)") << "NBB" << 32 << false;
    QTest::newRow("CTBB(29)") << "CTBB" << 29 << false;
    QTest::newRow("MBB(10)") << "MBB" << 10 << false;
    QTest::newRow("ICV(0)") << "ICV" << 0 << true;
    QTest::newRow("ICV(1)") << "ICV" << 1 << false;
    QTest::newRow("ICV(-1)") << "ICV" << -1 << false;
    QTest::newRow("NP(2)") << "NP" << 2 << false;
    QTest::newRow("DCanvas(2)") << "DCanvas" << 2 << false;
}

void TestCreation::missingMembersGiveNothing()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(bool, exists);
    QCOMPARE(mw_->registry().byNameIndex(name, index) != nullptr, exists);
}

void TestCreation::accessorsAgreeWithTheRegistry()
{
    // The accessors have to give null for a gap, as the registry does, and not a neighbouring
    // member.
    QVERIFY(!mw_->ST(18) && !mw_->CTBB(29) && !mw_->MBB(10));
    QVERIFY(mw_->ST(19));
    // NPP's record carries the no-index mark: it is found by its name alone.
    QVERIFY(mw_->NPP());
    QCOMPARE(mw_->NPP()->Index, kNoIndex);
    // An indexed lookup must not fall back on a control without an index, not even for index 0.
    QVERIFY(!mw_->registry().byNameIndex(QStringLiteral("NPP"), 0));
}

void TestCreation::picturesAreSet()
{
    // Every picture of the tables is on its control: a canvas's backdrop, a button's icon.
    int pictures = 0;
    // Walks the tables and not the window, so a picture that was named but never set shows up as a
    // failure.
    for (int step = 0; step < 7; ++step)
        for (const layout::DesignRow &r : layout::creationRows(step)) {
            if (r.picture.isEmpty())
                continue;
            ++pictures;
            Control *c = controlByLabel(mw_.get(), r.label());
            // Equal cacheKey() values mean the same shared image data. The control must therefore
            // hold the very picture that byName() hands out; one that merely looks the same would
            // fail.
            const Picture expected = PictureItem::byName(r.picture);
            // Comes before the comparison because a null image has the key 0: a name without a
            // picture would otherwise match a control that was left empty.
            QVERIFY2(!expected.isNull(), qPrintable(r.picture + " is not built"));
            if (auto *canvas = dynamic_cast<Canvas *>(c))
                QVERIFY2(canvas->Backdrop().cacheKey() == expected.cacheKey(), qPrintable(r.label()));
            else if (auto *button = dynamic_cast<BevelButton *>(c))
                QVERIFY2(button->Icon().cacheKey() == expected.cacheKey(), qPrintable(r.label()));
            else
                QFAIL(qPrintable(r.label() + " takes no picture"));
        }
    // Keeps the loop from passing with little or nothing to check, as it would if the tables lost
    // their picture names. Adding or removing a picture in the tables means changing this number.
    QCOMPARE(pictures, 51);
    // Names the expected picture directly, so a wrong name in the table is caught here although
    // the loop above would accept it.
    QCOMPARE(mw_->NBB(31)->Icon().cacheKey(), PictureItem::rF().cacheKey());
    QVERIFY(mw_->SpeakerCV()->Backdrop().isNull());
}

void TestCreation::recordNamesMatchWithoutCase()
{
    // The records write "Multiline" for the labels' MultiLine.
    QVERIFY(mw_->ST(10)->MultiLine);
    QVERIFY(mw_->ST(12)->MultiLine);
    // Shows that MultiLine is not simply on for all labels, which would let the two checks above
    // pass without the property being read.
    QVERIFY(!mw_->ST(17)->MultiLine);
    QCOMPARE(mw_->ST(17)->TextAlign, 1);
    QCOMPARE(mw_->ST(10)->TextAlign, 0);
}

void TestCreation::onlyTi0RunsAfterCreation()
{
    struct T { Timer *timer; int mode; int period; };
    // The columns are timer, mode and period. The last two timers already carry their periods of
    // 1500 and 15000 but stand still in mode 0.
    const QVector<T> timers = {{mw_->Ti0(), 2, 0},        {mw_->Ti1(), 0, 0},
                               {mw_->Ti2(), 0, 0},        {mw_->Ti3(), 0, 0},
                               {mw_->Ti4(), 0, 0},        {mw_->Ti5(), 0, 0},
                               {mw_->Ti21(), 0, 0},       {mw_->Ti41(), 0, 0},
                               {mw_->DelayTimer(), 0, 1500}, {mw_->ScreenTimer(), 0, 15000}};
    for (const T &t : timers) {
        QVERIFY(t.timer);
        QCOMPARE(t.timer->Mode(), t.mode);
        QCOMPARE(t.timer->Period(), t.period);
        // Stopped timers must have their handler too, so that they act once they are started.
        QVERIFY2(t.timer->onAction, qPrintable(t.timer->Name + " has no Action handler"));
    }
    // Counts over the whole registry, so a running timer that is absent from the list above would
    // be noticed.
    int running = 0;
    for (Control *c : mw_->registry().all())
        if (auto *t = dynamic_cast<Timer *>(c); t && t->Mode() != 0)
            ++running;
    QCOMPARE(running, 1);
}

void TestCreation::notePlayersOwnTheirChannels()
{
    for (int i = 0; i < 2; ++i) {
        NotePlayer *np = mw_->NP(i);
        QVERIFY(np);
        // Both players must use the one shared engine and differ by channel, which equals their
        // index. The cast gives QCOMPARE two pointers of the same type.
        QCOMPARE(np->engine(), static_cast<SoundEngine *>(services_.sound.get()));
        QCOMPARE(np->channel(), i);
        QCOMPARE(np->Instrument(), 1);
        QVERIFY(np->onOpen);
    }
}

void TestCreation::everyHandlerIsAttachedSomewhere()
{
    // The check goes both ways: a handler named by a table must exist, and an existing handler
    // must be named by some table.
    QSet<QString> used;
    for (int step = 0; step < 7; ++step)
        for (const layout::DesignRow &r : layout::creationRows(step))
            for (const QString &event : r.events) {
                // Built from the name without the index, so the members of an array share one
                // handler: NBB(0) and NBB(31) would both give "NBB_Action". The set keeps such a
                // name once.
                const QString handler = r.name + QLatin1Char('_') + event;
                QVERIFY2(layout::findHandler(handler), qPrintable("no handler " + handler));
                used.insert(handler);
            }
    const QStringList all = layout::handlerNames();
    // Changes whenever a handler is added or removed.
    QCOMPARE(all.size(), 123);
    QStringList unused;
    for (const QString &h : all)
        if (!used.contains(h))
            unused << h;
    QVERIFY2(unused.isEmpty(), qPrintable("never attached: " + unused.join(QLatin1String(", "))));
}

void TestCreation::unknownHandlerFailsLoudly()
{
    // A window of its own, so that ZZ does not end up in the shared registry that other tests
    // compare in full.
    MW mw(fakePlatform(services_));
    // The fields are separated by tabs: position, class, name, index, picture, events, then
    // properties as Name=value. A "-" leaves a field empty.
    const QStringList problems = layout::runCreationTable(
        &mw, QStringLiteral("900\tCanvas\tZZ\t-\t-\tMouseDown\tName=ZZ\tIndex=-2147483648\n"));
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(QLatin1String("MW has no handler ZZ_MouseDown")),
             qPrintable(problems.first()));
    QVERIFY(mw.registry().byName(QStringLiteral("ZZ")));   // the control is made all the same
}

void TestCreation::badRowsFailLoudly()
{
    // A fresh window again, as the rows below add controls.
    MW mw(fakePlatform(services_));
    // NBB_Action takes a BevelButton: a canvas named NBB cannot take it.
    const QStringList problems = layout::runCreationTable(
        &mw, QStringLiteral("900\tCanvas\tNBB\t40\t-\tAction\tName=NBB\tIndex=40\n"
                            "901\tLabel\tST\t40\tn0\t-\tName=ST\tIndex=40\tValue=True\n"
                            "902\tLabel\tST\t41\t-\t-\tInitialParent=XX\n"
                            "903\tLabel\tST\t40\t-\t-\tName=ST\tIndex=40\n"));
    // Four rows give five problems, because row 901 has two faults, the picture and the unknown
    // property. The checks below also fix their order: by row, and within 901 the picture before
    // the property.
    QCOMPARE(problems.size(), 5);
    QVERIFY2(problems.at(0).contains(QLatin1String("NBB_Action does not take a Canvas")), qPrintable(problems.at(0)));
    QVERIFY2(problems.at(1).contains(QLatin1String("a Label takes no picture")), qPrintable(problems.at(1)));
    QVERIFY2(problems.at(2).contains(QLatin1String("Label has no property \"Value\"")), qPrintable(problems.at(2)));
    QVERIFY2(problems.at(3).contains(QLatin1String("container \"XX\" is not made yet")), qPrintable(problems.at(3)));
    // A second ST(40) is refused: the first keeps its place.
    QVERIFY2(problems.at(4).contains(QLatin1String("made already")), qPrintable(problems.at(4)));
    // Counts how often the control that ST(40) returns stands among the ST members; a refused row
    // must not enter it again.
    QCOMPARE(mw.registry().members(QStringLiteral("ST")).count(mw.ST(40)), 1);
}

void TestCreation::laterControlsLieAbove()
{
    // ST(13) lies above ST(7), which lies above ST(17): the later child is later in the
    // parent's stacking order.
    const QObjectList kids = mw_->DCanvas(0)->children();
    // A later place in children() is drawn above an earlier one, so comparing indexes compares the
    // stacking.
    const auto at = [&](QWidget *w) { return kids.indexOf(w); };
    // indexOf() gives -1 for a widget that is not a child, and that would pass the comparisons
    // below as the smallest number. Proving the first one present covers the other two, which must
    // be larger still.
    QVERIFY(at(mw_->ST(17)) >= 0);
    QVERIFY(at(mw_->ST(17)) < at(mw_->ST(7)));
    QVERIFY(at(mw_->ST(7)) < at(mw_->ST(13)));
}

void TestCreation::pageTwoIsNotSeenOnPageOne()
{
    PagePanel *npp = mw_->NPP();
    QWidget *body = mw_->body();
    // The panel is hidden by design. Without this the "not seen" checks would pass because of the
    // panel and say nothing about the pages.
    npp->setVisibleFlag(true);
    // Pages count from 0, so this is the first page.
    npp->setValue(0);
    // CKBB(3) "D" lies on the second page: its own flag says visible, yet it is not seen.
    QVERIFY(mw_->CKBB(3)->Visible());
    // isVisibleTo(body) asks whether the control would show if the body did. It works without the
    // window being shown, when isVisible() would be false throughout.
    QVERIFY(!mw_->CKBB(3)->isVisibleTo(body));
    QVERIFY(!mw_->CKBB(3)->Seen());
    QVERIFY(mw_->NBB(0)->isVisibleTo(body));
    npp->setValue(1);
    QVERIFY(mw_->CKBB(3)->isVisibleTo(body));
    QVERIFY(!mw_->NBB(0)->isVisibleTo(body));
    // ST(10) belongs to the note page, so it goes away together with NBB(0).
    QVERIFY(!mw_->ST(10)->isVisibleTo(body));
    // GB(0) stays hidden on its page, whatever the page.
    npp->setValue(0);
    QVERIFY(!mw_->GB(0)->isVisibleTo(body));
    // Hiding the panel takes the controls of its current page with it, and leaves it hidden on
    // page 0, as the expectations describe it.
    npp->setVisibleFlag(false);
    QVERIFY(!mw_->NBB(0)->isVisibleTo(body));
}

// ST(16) "コード進行" is black and lies on the dark entry panel: it is drawn on a light plate of
// its own, so that it reads on the chord page while the note page shows no empty plate.
void TestCreation::chordCaptionBringsItsOwnPlate()
{
    Label *caption = mw_->ST(16);
    QImage shot(caption->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::black);   // the dark body behind it
    // DrawChildren alone leaves out the window background that render() would paint by default, so
    // light pixels have to come from what the label itself draws.
    caption->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    int light = 0, dark = 0;
    // Leaves out a border of two pixels, so the edge of the plate does not count.
    for (int y = 2; y < shot.height() - 2; ++y)
        for (int x = 2; x < shot.width() - 2; ++x) {
            const int g = qGray(shot.pixel(x, y));
            // Grey values from 50 to 140 count as neither, which keeps the softened edges of the
            // letters out of both sums.
            light += g > 140 ? 1 : 0;
            dark += g < 50 ? 1 : 0;
        }
    // For the designed size of 55 by 14 this is 51 times 10, or 510 pixels, of which more than 255
    // must be light.
    const int inner = (shot.width() - 4) * (shot.height() - 4);
    QVERIFY2(light > inner / 2, qPrintable(QStringLiteral("%1 of %2 light").arg(light).arg(inner)));
    QVERIFY(dark > 0);   // the caption's black strokes on it
}

void TestCreation::controlsInHiddenFramesAreNotSeen()
{
    QWidget *body = mw_->body();
    // The button's own flag is true all along; the hidden frame GB(2) is what keeps it from being
    // seen.
    QVERIFY(mw_->RBT(0)->Visible());
    QVERIFY(!mw_->RBT(0)->isVisibleTo(body));
    QVERIFY(!mw_->RBL(1)->isVisibleTo(body));
    // Showing one frame must reveal its own buttons and leave those of the other frame hidden.
    mw_->GB(2)->setVisibleFlag(true);
    QVERIFY(mw_->RBT(0)->isVisibleTo(body));
    QVERIFY(!mw_->RBL(1)->isVisibleTo(body));   // GB(3) is still hidden
    // Back to the designed state for the tests that follow.
    mw_->GB(2)->setVisibleFlag(false);
    // The status display is seen, its three labels are not.
    QVERIFY(mw_->DCanvas(0)->isVisibleTo(body));
    QVERIFY(!mw_->ST(7)->isVisibleTo(body));
}

void TestCreation::framesDoNotBlockWhatTheyHold()
{
    // GB(1), made after RBC(0) on page two, neither hides nor takes its clicks.
    PagePanel *npp = mw_->NPP();
    // childAt() passes over hidden widgets, so the panel, its second page and the frame all have
    // to be on before the hit can mean anything.
    npp->setVisibleFlag(true);
    npp->setValue(1);
    mw_->GB(1)->setVisibleFlag(true);
    RadioButton *rbc = mw_->RBC(0);
    // The 20 by 20 button at (48, 298) has its centre at (57, 307), which lies inside GB(1)'s
    // rectangle from (45, 297), 45 by 60. The frame is made later, at position 128 against 119,
    // and so lies above the button.
    const QPoint centre = rbc->mapTo(mw_->body(), rbc->rect().center());
    QWidget *hit = mw_->body()->childAt(centre);
    QVERIFY(hit);
    // The hit may be a widget inside the radio button, which counts as the button itself.
    QVERIFY(hit == rbc || rbc->isAncestorOf(hit));
    mw_->GB(1)->setVisibleFlag(false);
    npp->setValue(0);
    npp->setVisibleFlag(false);
}

void TestCreation::openEventsRunInCreationOrder()
{
    // A separate window, because the hooks set below replace whatever onOpen held.
    MW mw(fakePlatform(services_));
    QStringList opened;
    // The inner lambda runs long after record() has returned, so it keeps a copy of the pointer w;
    // the list is a local of the test and outlives the call to openControls().
    auto record = [&](ControlWidget *w) { w->onOpen = [&opened, w] { opened << labelOf(w); }; };
    // Hooks set out of order; Open runs them in creation order.
    record(mw.CKBB(1));
    record(mw.VBB(8));
    record(mw.NBB(0));
    record(mw.ChangeBB(0));   // no Open event in the design: only this test's hook
    layout::openControls(&mw);
    // By position these are 15, 19, 59 and 61, while the hooks were set in the order 61, 59, 19,
    // 15.
    QCOMPARE(opened, QStringList({"ChangeBB(0)", "NBB(0)", "VBB(8)", "CKBB(1)"}));
}

void TestCreation::textsKeptBesideTheTables()
{
    // The phrase pools come from the files beside the tables, whole.
    const int phrases[8] = {35, 27, 32, 23, 35, 10, 80, 38};
    // Splitting at commas gives one piece more than there are commas, so 35 phrases mean 34
    // commas; a cut text would come out short.
    for (int g = 0; g < 8; ++g)
        QCOMPARE(mw_->CordData(g)->Text().split(QLatin1Char(',')).size(), phrases[g]);
    // The twelfth phrase, as indexes start at 0. Its leading space must survive, since split()
    // does not trim, and it shows that the right text reached this index where a count alone would
    // not.
    QCOMPARE(mw_->CordData(1)->Text().split(QLatin1Char(',')).at(11), QStringLiteral(" Am C Gm Em7"));
    // The digits of pi come from the resources folder: 65,536 digits and one carriage return.
    const QString pi = mw_->Data0()->Text();
    QCOMPARE(pi.size(), 65537);
    // These are hexadecimal digits: the fraction of pi begins this way in base 16.
    QVERIFY(pi.startsWith(QLatin1String("243f6a8885a308d3")));
    // The final carriage return is part of the text and must not be trimmed when the file is read.
    QCOMPARE(pi.back(), QLatin1Char('\r'));
}

// Supplies main() with the QApplication that widgets need before any of them is made.
QTEST_MAIN(TestCreation)
#include "test_creation.moc"
