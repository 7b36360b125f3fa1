// The rules of composition and scales without a window: pi notes and windows, rhythm cells,
// the chord-phrase draw and forms, the scale texts, the scale composition and the random
// performance's roots and lengths. Draws come from a scripted source, so each case is exact.

#include "harmony/composition.h"
#include "harmony/performance.h"
#include "harmony/random_source.h"
#include "harmony/scales.h"

#include <QTest>

using harmony::ScriptedSource;

namespace {

// A real that picks rhythm cell k (1 to 8) of the list.
double cellReal(int k)
{
    // The 0.01 keeps the value clear of the edge between two cells, so rounding cannot pick a
    // neighbour: k = 3 gives 0.26, and 0.26 * 8 = 2.08 falls in the third cell, "488".
    return (k - 1) / 8.0 + 0.01;
}

// A synthetic digit text of the full length: 65,536 digits then a carriage return.
QString longDigits()
{
    // Each row of 16 digits holds every hex digit once, because 7 is odd, and starts one higher
    // than the row before: i = 0, 1, 2 give 0, 7, e, and i = 16 gives 113 % 16 = 1. Neighbouring
    // digits differ, so a window read one place off shows up as a different text.
    QString s;
    s.reserve(65537);
    for (int i = 0; i < 65536; ++i)
        s += QString::number((i * 7 + i / 16) % 16, 16);
    // The carriage return sits at index 65536, behind the last digit, where a window that runs too
    // far would pick it up.
    s += QLatin1Char('\r');
    return s;
}

// The tests that use this text read its first 22 digits at most, so these 80 stand in for the full
// length.
const char kPiStart[] = "243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c89452821e638d01377";

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus _data fills that test's
// rows first, and the test then runs once per row; the two names must keep matching, or QFETCH
// finds no columns.
class TestCompositionRules : public QObject {
    Q_OBJECT

private slots:
    // ---- pi composition

    void scoreChange_data()
    {
        // The second digit counts semitones up from A3 and the first adds an offset: in these rows
        // 0 and c add 0, 2 and 9 add 1, d adds 2 and 4 adds 3. So "4" and "f" make 3 + 15 = 18
        // semitones above A3, which is D5#.
        QTest::addColumn<QString>("q");
        QTest::addColumn<QString>("r");
        QTest::addColumn<QString>("note");
        QTest::newRow("4 f reaches the highest") << "4" << "f" << "D5#";
        QTest::newRow("0 0 the lowest") << "0" << "0" << "A3";
        QTest::newRow("2 4") << "2" << "4" << "D4";
        QTest::newRow("offset 0 top") << "c" << "f" << "C5";
        QTest::newRow("offset 2") << "d" << "0" << "B3";
        QTest::newRow("offset 1") << "9" << "1" << "B3";
        QTest::newRow("empty digits count as 0") << "" << "" << "A3";
        QTest::newRow("empty digit under offset 3") << "4" << "" << "C4";
    }
    void scoreChange()
    {
        QFETCH(QString, q);
        QFETCH(QString, r);
        QFETCH(QString, note);
        QCOMPARE(harmony::scoreChange(q, r), note);
    }

    void rhythmCellsByReal_data()
    {
        // Each of the eight cells owns an eighth of the range from 0 to 1, its lower edge
        // included: 0.1249 * 8 is still below 1 and gives the first cell, 0.125 * 8 is 1 and gives
        // the second. Every cell listed here lasts a half note; "BB888" is two sixteenths and
        // three eighths.
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("cell");
        QTest::newRow("0") << 0.0 << "2";
        QTest::newRow("just below 1/8") << 0.1249 << "2";
        QTest::newRow("1/8") << 0.125 << "44";
        QTest::newRow("0.3") << 0.3 << "488";
        QTest::newRow("0.7") << 0.7 << "8888";
        QTest::newRow("0.8") << 0.8 << "BB888";
        QTest::newRow("just below 1") << 0.999999 << "88BB8";
    }
    void rhythmCellsByReal()
    {
        QFETCH(double, x);
        QFETCH(QString, cell);
        QCOMPARE(harmony::rhythmCell(x), cell);
    }

    // The worked example: the stretch at character 1 with the cells 488, 8888, 2 drawn first.
    void piFromFixedWindow()
    {
        // The order of the script matters: the composer takes 17 reals for the rhythm cells first
        // and one more for the place of the window.
        ScriptedSource rn;
        rn.reals << cellReal(3) << cellReal(6) << cellReal(1);
        for (int i = 0; i < 14; ++i)
            rn.reals << cellReal(1);
        // One digit is read per rhythm digit, so the window is as long as the rhythm: "488",
        // "8888", "2" and fourteen more "2" make 22.
        const int n = 3 + 4 + 1 + 14;
        // The draw is scaled by 65536 - n = 65514 and cut to a whole number, so 1.5 / 65514 lands
        // in the middle of the step for 1 and rounding cannot move it.
        rn.reals << 1.5 / double(65536 - n);   // L = 1
        const harmony::PiComposition pi = harmony::composePi(QString::fromLatin1(kPiStart), rn);
        // This check and the next pin the number of draws to 18: none beyond the script, none left
        // over in it.
        QCOMPARE(rn.unscripted, 0);
        QVERIFY(rn.reals.isEmpty());
        QCOMPARE(pi.rhythm, QStringLiteral("48888882") + QString(14, QLatin1Char('2')));
        QCOMPARE(pi.start, 1);
        // The start counts characters from 1, so a start of 1 means the very first digit. The
        // upper number of the range text is start + n, here 1 + 22 = 23.
        QCOMPARE(pi.digits, QString::fromLatin1(kPiStart).left(n));
        QCOMPARE(pi.range, QStringLiteral("円周率πの 1 〜 23 桁"));
        const QStringList tokens = pi.tokens.split(QLatin1Char(' '));
        QCOMPARE(tokens.size(), n);
        // A token is pitch, velocity 9, then the rhythm digit. The first digit of the window, 2,
        // sets offset 1 for all of its notes: digit 2 is 2 + 1 = 3 semitones above A3, C4, and
        // with the rhythm digit 4 it becomes "C494".
        QCOMPARE(tokens.mid(0, 8).join(QLatin1Char(' ')),
                 QStringLiteral("C494 D498 C4#98 C5#98 E498 G4#98 F4#98 F4#92"));
        // The digits after them: 8 5 a 3 0 8 d 3 1 3 1 9 8 a under offset 1, half notes.
        QCOMPARE(tokens.mid(8).join(QLatin1Char(' ')),
                 QStringLiteral("F4#92 D4#92 G4#92 C4#92 A3#92 F4#92 B492 C4#92 B392 C4#92 B392 G492 F4#92 G4#92"));
    }

    // A window at 0 takes the first digits; it never reads before the text.
    void piWindowAtZeroStartsAtTheFirstDigit()
    {
        // Seventeen cells of a single "2" make the rhythm 17 digits long.
        ScriptedSource rn;
        for (int i = 0; i < 17; ++i)
            rn.reals << cellReal(1);
        // A draw of 0 gives start 0, one place before the first character when counting from 1.
        rn.reals << 0.0;
        const harmony::PiComposition pi = harmony::composePi(QString::fromLatin1(kPiStart), rn);
        QCOMPARE(pi.start, 0);
        QCOMPARE(pi.digits, QStringLiteral("243f6a8885a308d31"));
        // The length is checked by itself because QString::mid with position -1 shortens its
        // count: mid(-1, 17) would return 16 digits and leave one note without a digit.
        QCOMPARE(pi.digits.size(), 17);
        QCOMPARE(pi.range, QStringLiteral("円周率πの 0 〜 17 桁"));
        QVERIFY(pi.tokens.startsWith(QStringLiteral("C492 D492 C4#92 C5#92 ")));
    }

    // A digit text shorter than the rhythm: the missing digits count as 0 (A3 raised by the
    // first digit's offset); the melody still has one note per rhythm digit.
    void piFromAShortDigitText()
    {
        // The second cell is "44", so the rhythm has 34 digits while the text below has two.
        ScriptedSource rn;
        for (int i = 0; i < 17; ++i)
            rn.reals << cellReal(2);
        rn.reals << 0.0;
        const harmony::PiComposition pi = harmony::composePi(QStringLiteral("24"), rn);
        const QStringList tokens = pi.tokens.split(QLatin1Char(' '));
        QCOMPARE(tokens.size(), 34);
        // The first digit, 2, sets offset 1. The digits 2 and 4 give C4 and D4, and a missing
        // digit counts as 0 + 1 = 1 semitone above A3, so the other 34 - 2 = 32 notes are A3#.
        QCOMPARE(tokens.mid(0, 3), (QStringList{"C494", "D494", "A3#94"}));
        QCOMPARE(tokens.count(QStringLiteral("A3#94")), 32);
    }

    // The largest window ends at character 65534: no last two digits, no carriage return.
    void piWindowAtTheEnd_data()
    {
        // Cell 1 is one digit and cell 7, "BB888", is five, so 17 cells make windows of 17 and 85
        // digits. Both lengths must stop at the same last character.
        QTest::addColumn<int>("cell");
        QTest::newRow("17 half notes") << 1;
        QTest::newRow("85 notes") << 7;
    }
    void piWindowAtTheEnd()
    {
        QFETCH(int, cell);
        const QString digits = longDigits();
        ScriptedSource rn;
        for (int i = 0; i < 17; ++i)
            rn.reals << cellReal(cell);
        // A draw just below 1 gives the largest start: 65536 - n times this value is cut down to
        // 65535 - n.
        rn.reals << 0.9999999999;
        const harmony::PiComposition pi = harmony::composePi(digits, rn);
        const int n = int(pi.rhythm.size());
        QCOMPARE(n, cell == 1 ? 17 : 85);
        QCOMPARE(pi.start, 65535 - n);
        // The start counts from 1 and mid from 0, hence the - 1. With n = 17 the start is 65518
        // and the window covers the indexes 65517 to 65533, short of the digits at 65534 and 65535
        // and of the carriage return at 65536.
        QCOMPARE(pi.digits, digits.mid(65535 - n - 1, n));
        QCOMPARE(pi.digits.right(1), digits.mid(65533, 1));
        QVERIFY(!pi.digits.contains(QLatin1Char('\r')));
        QCOMPARE(pi.tokens.split(QLatin1Char(' ')).size(), n);
    }

    // ---- chord-phrase composition

    void phraseForms_data()
    {
        // The phrases differ in length, one chord or two, and each chord carries its phrase's
        // letter, so a wrong order or a lost blank between phrases changes the text. Form 0 is the
        // one form here that uses the fourth phrase.
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 ABCD") << 0 << "A1 A2 B1 C1 D1 D2";
        QTest::newRow("1 ABAB") << 1 << "A1 A2 B1 A1 A2 B1";
        QTest::newRow("2 AABA") << 2 << "A1 A2 A1 A2 B1 A1 A2";
        QTest::newRow("3 ABCA") << 3 << "A1 A2 B1 C1 A1 A2";
    }
    void phraseForms()
    {
        QFETCH(int, form);
        QFETCH(QString, text);
        QCOMPARE(harmony::phraseForm({"A1 A2", "B1", "C1", "D1 D2"}, form), text);
    }

    // The worked example: category 0, four phrases, form 2; six draws in order.
    void chordDrawInOrder()
    {
        // The category chooses the pool, and a pool is a comma-separated list whose phrases are
        // counted from 0. This one holds 14, which becomes the bound of the four phrase draws.
        const QString pool0 = QStringLiteral(
            "C F C G,C F C G7,C F C G7(9),C F7 C G7,C G C F,C G Am G7,C F G7 C,C F G7 Am,"
            "C Dm G7 C,C Dm7 G7 C,C Am F G7,C Am Dm G7,C Em F G7,C G Am Em");
        // The other pools hold one phrase each, so reading the wrong pool would show as a bound of
        // 1 instead of 14.
        const QStringList pools{pool0, "x", "x", "x", "x", "x", "x", "x"};
        ScriptedSource rn;
        // In order: category 0, the phrases 0, 5, 12 and 9 as A, B, C and D, then form 2, which is
        // AABA. The text is therefore phrase 0 twice, phrase 5, and phrase 0 again.
        rn.wholes << 0 << 0 << 5 << 12 << 9 << 2;
        const harmony::ChordComposition c = harmony::composeChords(pools, rn);
        QCOMPARE(rn.unscripted, 0);
        // The bounds show the order of the draws as well as their limits: 8 categories, 14 phrases
        // four times, 4 forms.
        QCOMPARE(rn.bounds, (QList<int>{8, 14, 14, 14, 14, 4}));
        QCOMPARE(c.category, 0);
        QCOMPARE(c.count, 14);
        QCOMPARE(c.phrases, (QStringList{"C F C G", "C G Am G7", "C Em F G7", "C Dm7 G7 C"}));
        QCOMPARE(c.form, 2);
        QCOMPARE(c.title, QStringLiteral("基本的なコード進行(メジャー)"));
        QCOMPARE(c.text, QStringLiteral("C F C G C F C G C G Am G7 C F C G"));
    }

    // Phrases are taken as written (a full-width letter stays), may repeat, and C and D are
    // drawn even when the form leaves them out.
    void chordPhrasesAsWritten()
    {
        const QStringList pools{"a", "b", "c", "d", "e", "f", "g",
                                QString::fromUtf8("Am C E7 Am,C Dｍ C G7,Bb E Am")};
        ScriptedSource rn;
        // Category 7, then A = 1, B = 1, C = 2, D = 0, then form 1, ABAB. A and B are the same
        // phrase, so the text repeats it four times, while C is still drawn and kept in the phrase
        // list.
        rn.wholes << 7 << 1 << 1 << 2 << 0 << 1;
        const harmony::ChordComposition c = harmony::composeChords(pools, rn);
        QCOMPARE(rn.bounds, (QList<int>{8, 3, 3, 3, 3, 4}));
        QCOMPARE(c.title, QStringLiteral("フュージョンなコード進行(マイナー)"));
        QCOMPARE(c.text, QString::fromUtf8("C Dｍ C G7 C Dｍ C G7 C Dｍ C G7 C Dｍ C G7"));
        QCOMPARE(c.phrases.at(2), QStringLiteral("Bb E Am"));
    }

    // ---- scales

    void scaleTexts_data()
    {
        // A token such as "E4b98" is the pitch with its accidental after the octave, velocity 9
        // and a duration digit; "0008" is a rest. Row 0's range has two blanks before E598, which
        // makes an empty field that belongs to the text and must not be tidied away.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("octave");
        QTest::addColumn<QString>("range");
        QTest::newRow("0 major, its range with an empty field")
            << 0 << "C498 D498 E498 F498 G498 A498 B498 C592 0008 C598 B498 A498 G498 F498 E498 D498 C492 0008"
            << "C498 D498 E498 F498 G498 A498 B498 C598 D598 E592 0008  E598 D598 C598 B498 A498 G498 F498 E498 D498 C492 0008";
        QTest::newRow("3 melodic minor, its own way down")
            << 3 << "C498 D498 E4b98 F498 G498 A498 B498 C592 0008 C598 B4b98 A4b98 G498 F498 E4b98 D498 C492 0008"
            << "C498 D498 E4b98 F498 G498 A498 B498 C598 D598 E5b92 0008 E5b98 D598 C598 B4b98 A4b98 G498 F498 E4b98 D498 C492 0008";
        QTest::newRow("5 phrygian, its range as written")
            << 5 << "C498 D4b98 E4b98 F498 G498 A4b98 B4b98 C592 0008 C598 B4b98 A4b98 G498 F498 E4b98 D4b98 C492 0008"
            << "C498 D4b98 E4b98 F498 G498 A4b98 B4b98 C592 D5b98 E5b98 0008 E5b98 D5b98 C598 B4b98 A4b98 G498 F498 E4b98 D4b98 C492 0008";
        QTest::newRow("9 major pentatonic, top G5")
            << 9 << "C498 D498 E498 G498 A498 C592 0008 C598 A498 G498 E498 D498 C492 0008"
            << "C498 D498 E498 G498 A498 C598 D598 E598 G592 0008 G598 E598 D598 C598 A498 G498 E498 D498 C492 0008";
        QTest::newRow("15 whole tone, sharps")
            << 15 << "C498 D498 E498 F4#98 G4#98 A4#98 C592 0008 C598 A4#98 G4#98 F4#98 E498 D498 C492 0008"
            << "C498 D498 E498 F4#98 G4#98 A4#98 C598 D598 E598 F5#98 G5#92 0008 G5#98 F5#98 E598 D598 C598 A4#98 G4#98 F4#98 E498 D498 C492 0008";
        QTest::newRow("21 in scale, its own way down")
            << 21 << "C498 D4b98 F498 G498 B4b98 C592 0008 C598 A4b98 G498 F498 D4b98 C492 0008"
            << "C498 D4b98 F498 G498 B4b98 C598 D5b98 F598 G592 0008 G598 F598 D5b98 C598 A4b98 G498 F498 D4b98 C492 0008";
    }
    void scaleTexts()
    {
        QFETCH(int, index);
        QFETCH(QString, octave);
        QFETCH(QString, range);
        const harmony::ScaleEntry *s = harmony::scaleAt(index);
        // QVERIFY leaves the test when the pointer is null, so the lines below can follow it.
        QVERIFY(s);
        QCOMPARE(s->octaveText, octave);
        QCOMPARE(s->rangeText, range);
    }

    // Every scale: its menu text, and the fields of its octave and range texts.
    void everyScale_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("octaveFields");
        QTest::addColumn<int>("rangeFields");
        // The two numbers count blank-separated fields, rests and empty fields included. Scale 0
        // has 8 notes up, a rest, 8 notes down and a rest, 18 in all. A row left out would be
        // filled with zeros and fail, since a split yields at least one field.
        const struct { const char *name; int octave, range; } rows[36] = {
            {"メージャー(イオニアン)", 18, 23}, {"ナチュラルマイナー(エオリアン)", 18, 22},
            {"ハーモニックマイナー", 18, 22}, {"メロディックマイナー", 18, 22}, {"ドリアン", 18, 22},
            {"フリジアン", 18, 22}, {"リディアン", 18, 22}, {"ミクソリディアン(ジャズ)", 18, 22},
            {"ロクリアン", 18, 22}, {"メジャーペンタトニック(螢の光)", 14, 20},
            {"マイナーペンタトニック", 14, 20}, {"ブルーノート(ブルース)", 18, 26},
            {"オルタード", 18, 24}, {"リディアンドミナント", 18, 26},
            {"ハーモニックマイナー(P5th below)", 18, 22}, {"ホールトーン", 16, 24},
            {"ディミニッシュ", 20, 24}, {"コンビネーションディミニッシュ", 20, 26},
            {"オーギュメントスケール", 16, 22}, {"チェレプニン９音音階", 22, 28},
            {"陽音階(民謡)", 14, 20}, {"陰音階(都節)", 14, 20}, {"律音階(雅楽,君が代)", 14, 20},
            {"琉球音階(レとシが無い)", 14, 20}, {"中国スケール（メジャーペンタ）", 14, 20},
            {"ハワイアン", 14, 20}, {"バリ/ジャワ", 14, 20}, {"ヒンズー", 18, 26}, {"エジプト", 14, 20},
            {"中近東", 18, 26}, {"ペルシャン", 18, 26}, {"ギリシャ", 18, 26}, {"ジプシー", 18, 26},
            {"ナポリタン", 18, 26}, {"スパニッシュ", 20, 26}, {"ハンガリアン", 18, 26}};
        for (int i = 0; i < 36; ++i)
            QTest::addRow("%d", i) << i << QString::fromUtf8(rows[i].name) << rows[i].octave << rows[i].range;
    }
    void everyScale()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, octaveFields);
        QFETCH(int, rangeFields);
        const harmony::ScaleEntry *s = harmony::scaleAt(index);
        QVERIFY(s);
        QCOMPARE(s->name, name);
        // split keeps empty parts by default, which is what makes the range of scale 0 count 23
        // fields rather than 22.
        const QStringList octave = s->octaveText.split(QLatin1Char(' '));
        const QStringList range = s->rangeText.split(QLatin1Char(' '));
        QCOMPARE(octave.size(), octaveFields);
        QCOMPARE(range.size(), rangeFields);
        // Both climb from C4, rest, and come back to C4.
        for (const QStringList &t : {octave, range}) {
            QCOMPARE(t.first(), QStringLiteral("C498"));
            QCOMPARE(t.mid(t.size() - 2), (QStringList{"C492", "0008"}));
            QVERIFY(t.contains(QStringLiteral("0008")));
        }
        // Every note token is a name, velocity 9 and a duration of 8 or 2.
        static const QRegularExpression note(QStringLiteral("^[A-G][45][#b]?9[82]$"));
        // The empty field of scale 0 and the rest are let through by name, because the pattern
        // above accepts notes only. The message shows the token that failed.
        for (const QString &t : octave + range)
            QVERIFY2(t.isEmpty() || t == QLatin1String("0008") || note.match(t).hasMatch(), qPrintable(t));
    }

    void scalesThatShareTheirTexts_data()
    {
        // These pairs sound alike but stand as separate entries, so a change to the notes of one
        // has to be made to the other too. The names must still differ.
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("20 10") << 20 << 10;
        QTest::newRow("24 9") << 24 << 9;
        QTest::newRow("32 29") << 32 << 29;
        QTest::newRow("35 29") << 35 << 29;
    }
    void scalesThatShareTheirTexts()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QCOMPARE(harmony::scaleAt(a)->octaveText, harmony::scaleAt(b)->octaveText);
        QCOMPARE(harmony::scaleAt(a)->rangeText, harmony::scaleAt(b)->rangeText);
        QVERIFY(harmony::scaleAt(a)->name != harmony::scaleAt(b)->name);
    }

    void noScaleOutsideTheTable()
    {
        // Valid indexes run from 0 to 35; both neighbours of that range must give null, not an
        // entry.
        QVERIFY(!harmony::scaleAt(-1));
        QVERIFY(!harmony::scaleAt(36));
        QCOMPARE(harmony::scaleTable().size(), 36);
    }

    // ---- scale composition

    void pitchParts_data()
    {
        // The last two characters, velocity and duration, are cut off, whatever the length of the
        // pitch. A rest keeps "00", so it cannot be mistaken for a note when new digits are
        // appended.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("pitch");
        QTest::newRow("four characters") << "C592" << "C5";
        QTest::newRow("flat") << "E4b98" << "E4b";
        QTest::newRow("rest") << "0008" << "00";
    }
    void pitchParts()
    {
        QFETCH(QString, token);
        QFETCH(QString, pitch);
        QCOMPARE(harmony::pitchPart(token), pitch);
    }

    // The text set at opening, thinned at the first place of every group, two real swaps,
    // and a rhythm of 40 digits for 48 notes: the last eight notes keep its last digit.
    void scaleCompositionFromFixedDraw()
    {
        // The sum behind the 48 notes: three rounds of the 23 fields make 69, the 17 full groups
        // of four lose one field each, which leaves 52, the three empty fields go, and so does the
        // closing rest.
        const QString start = QStringLiteral(
            "C498 D498 E498 F498 G498 A498 B498 C598 D598 E592 0008  E598 D598 C598 B498 A498 G498 F498 E498 D498 C492 0008 ");
        ScriptedSource rn;
        for (int g = 0; g < 17; ++g)
            rn.reals << 0.0;
        // The first swap trades place 0 with place 47, the last, and the second trades 5 with 20.
        // They show in the result: it opens with C4 and ends with D4, and B4 and C5 have changed
        // places.
        rn.wholes << 0 << 47 << 5 << 20;
        // The other eight swaps trade place 3 with itself and change nothing. Ten swaps are needed
        // in all: Int(47 / 5) + 1.
        for (int s = 0; s < 8; ++s)
            rn.wholes << 3 << 3;
        for (int i = 0; i < 35; ++i)
            rn.reals << cellReal(1);
        // The 36th cell, "88BB8", gives the notes at places 35 to 39 their digits; the final 8
        // then carries on to places 40 to 47.
        rn.reals << cellReal(8);
        const harmony::ScaleComposition c = harmony::composeFromScale(start, rn);
        QCOMPARE(rn.unscripted, 0);
        QVERIFY(rn.reals.isEmpty() && rn.wholes.isEmpty());
        QCOMPARE(c.thinned.size(), 48);
        QCOMPARE(c.rhythm, QString(35, QLatin1Char('2')) + QStringLiteral("88BB8"));
        QCOMPARE(c.tokens,
                 QStringLiteral("C492 E492 F492 A492 B492 B492 E592 0002 D592 C592 B492 G492 F492 E492 C492 0002 "
                                "C492 E492 F492 G492 C592 C592 D592 0002 E592 C592 B492 A492 F492 E492 D492 0002 "
                                "C492 D492 F492 G498 A498 C59B D59B E598 E598 D598 B498 A498 G498 E498 D498 D498"));
    }

    // Twenty fields give a count of 60: the last group can empty the final rest, and then the
    // dropped token is the half note before it.
    void scaleCompositionWhenTheFinalRestIsEmptied()
    {
        const QString pentatonic = harmony::scaleAt(9)->rangeText;
        ScriptedSource rn;
        // 0.99 picks the last field of each group of four. Three rounds of 20 fields make 60, so
        // group 15 ends exactly on the final rest and empties it.
        for (int g = 0; g < 15; ++g)
            rn.reals << 0.99;
        const harmony::ScaleComposition c = harmony::composeFromScale(pentatonic, rn);
        // 60 fields less 15 emptied ones less the dropped last token leave 44. The token dropped
        // is C492, so D498 is now the last.
        QCOMPARE(c.thinned.size(), 44);
        QCOMPARE(c.thinned.last(), QStringLiteral("D498"));
        QCOMPARE(c.tokens.split(QLatin1Char(' ')).size(), 44);
        // 9 swaps of two draws each: Int(43 / 5) + 1.
        QCOMPARE(rn.bounds.size(), 18);
        // 43 is the last place among 44 notes, so the bound of a swap is the highest index itself
        // and not the count.
        QVERIFY(std::all_of(rn.bounds.cbegin(), rn.bounds.cend(), [](int hi) { return hi == 43; }));
    }

    // However the draws fall, every note has a duration digit from the rhythm.
    void scaleCompositionSeeded_data()
    {
        // The notes are the fields of three rounds, less one for each full group of four, less the
        // last token. For 22 fields that is 66 - 16 - 1 = 49; the two fields beyond the last full
        // group lose nothing.
        QTest::addColumn<int>("index");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("notes");
        QTest::newRow("20 fields") << 9 << 1u << 44;
        QTest::newRow("22 fields") << 1 << 2u << 49;
        QTest::newRow("24 fields") << 12 << 3u << 53;
        QTest::newRow("26 fields") << 11 << 4u << 58;
        QTest::newRow("28 fields") << 19 << 5u << 62;
    }
    void scaleCompositionSeeded()
    {
        QFETCH(int, index);
        QFETCH(quint32, seed);
        QFETCH(int, notes);
        harmony::GeneratorSource rn(seed);
        const harmony::ScaleComposition c = harmony::composeFromScale(harmony::scaleAt(index)->rangeText, rn);
        const QStringList tokens = c.tokens.split(QLatin1Char(' '));
        QCOMPARE(tokens.size(), notes);
        for (int i = 0; i < tokens.size(); ++i) {
            const QChar d = tokens[i].back();
            // The rhythm may be shorter than the notes; from its end on, its last digit is
            // repeated.
            QCOMPARE(d, i < c.rhythm.size() ? c.rhythm.at(i) : c.rhythm.back());
            // The digit before the duration is the velocity, 9 for a note. A rest keeps three
            // zeros in front of its duration.
            QVERIFY(tokens[i].startsWith(QLatin1String("000")) || tokens[i].at(tokens[i].size() - 2) == u'9');
        }
    }

    // ---- random performance

    void logisticRoots_data()
    {
        // The step is 4x(1 - x): 0.75 returns to itself, 0.25 goes to 0.75, and 0.5 goes to 1 and
        // then to 0 for good. These values are exact in binary, so no rounding blurs the roots.
        // The last row also proves that x = 1 still finds the top root, 84.
        QTest::addColumn<double>("seed");
        QTest::addColumn<QList<int>>("roots");
        QTest::newRow("0 stays at F2") << 0.0 << QList<int>{41, 41, 41, 41};
        QTest::newRow("0.75 stays at D5") << 0.75 << QList<int>{74, 74, 74, 74};
        QTest::newRow("0.25 goes to 0.75") << 0.25 << QList<int>{74, 74, 74, 74};
        QTest::newRow("0.5 then 1 then 0") << 0.5 << QList<int>{84, 41, 41, 41};
    }
    void logisticRoots()
    {
        QFETCH(double, seed);
        QFETCH(QList<int>, roots);
        double x = seed;
        QList<int> got;
        for (int i = 0; i < roots.size(); ++i) {
            // The root is read before the step, so the seed itself decides the first one.
            got.append(harmony::randomRoot(x));
            x = harmony::logisticStep(x);
        }
        QCOMPARE(got, roots);
    }

    void rootsStayInTheTable()
    {
        const QVector<int> &roots = harmony::randomRoots();
        QCOMPARE(roots.size(), 26);
        QCOMPARE(roots.first(), 41);
        QCOMPARE(roots.at(11), 60);
        QCOMPARE(roots.last(), 84);
        harmony::GeneratorSource rn(7);
        double x = rn.real();
        for (int i = 0; i < 1000; ++i) {
            QVERIFY(roots.contains(harmony::randomRoot(x)));
            x = harmony::logisticStep(x);
        }
    }

    void chordPeriods_data()
    {
        QTest::addColumn<double>("u");
        QTest::addColumn<float>("d");
        QTest::addColumn<int>("ms");
        // The draw picks a length and d scales it. At d = 1 the periods are 96 times 1, 2, 4, 6,
        // 8, 16 or 32. Fractions are cut, not rounded: 96 * 0.6 = 57.6 gives 57.
        const struct { double u; int slow, normal, fast; } rows[] = {
            {0.0, 144, 96, 57}, {0.1, 288, 192, 115}, {0.2, 576, 384, 230}, {0.6, 576, 384, 230},
            {0.7, 864, 576, 345}, {0.75, 1152, 768, 460}, {0.85, 2304, 1536, 921}, {0.95, 4608, 3072, 1843},
        };
        for (const auto &r : rows) {
            QTest::addRow("u %.2f at 1.5", r.u) << r.u << 1.5f << r.slow;
            QTest::addRow("u %.2f at 1", r.u) << r.u << 1.0f << r.normal;
            QTest::addRow("u %.2f at 0.6", r.u) << r.u << 0.6f << r.fast;
        }
    }
    void chordPeriods()
    {
        QFETCH(double, u);
        QFETCH(float, d);
        QFETCH(int, ms);
        QCOMPARE(harmony::chordPeriodMs(harmony::lengthFactor(u), d), ms);
    }

    // ---- the random sources

    void seededSourcesRepeat()
    {
        // Two sources with one seed stay equal only while both receive the same calls in the same
        // order, so every draw from a is matched by one from b.
        harmony::GeneratorSource a(42), b(42);
        for (int i = 0; i < 50; ++i) {
            const double x = a.real();
            QCOMPARE(b.real(), x);
            QVERIFY(x >= 0.0 && x < 1.0);
            const int k = a.below(7);
            QCOMPARE(b.below(7), k);
            QVERIFY(k >= 0 && k < 7);
            const int m = a.between(3, 5);
            QCOMPARE(b.between(3, 5), m);
            QVERIFY(m >= 3 && m <= 5);
            const int q = a.bounded(3, 5);   // the high bound left out, as QRandomGenerator does
            QCOMPARE(b.bounded(3, 5), q);
            QVERIFY(q == 3 || q == 4);
        }
    }

    // Both bounds of between() are drawn, and only the numbers between them.
    void boundsAreReached()
    {
        harmony::GeneratorSource rn(3);
        QSet<int> seen, below;
        // With 400 draws from three or four values a missing value would mean a bound is wrong,
        // and the fixed seed makes the outcome repeatable.
        for (int i = 0; i < 400; ++i) {
            seen.insert(rn.between(3, 5));
            below.insert(rn.below(4));
        }
        QCOMPARE(seen, (QSet<int>{3, 4, 5}));
        QCOMPARE(below, (QSet<int>{0, 1, 2, 3}));
        // The narrowest ranges: equal bounds give that number, and below(0) gives 0 although no
        // number lies below it.
        QCOMPARE(rn.between(2, 2), 2);
        QCOMPARE(rn.below(0), 0);
    }
};

// The guiless main builds a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCompositionRules)
#include "test_composition_rules.moc"
