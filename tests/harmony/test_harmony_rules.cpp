// The harmony rules without a window: voicing, names and spellings, the pattern table, the
// progression reader and its key filter, the templates.

#include "harmony/chords.h"
#include "harmony/patterns.h"
#include "harmony/progression.h"
#include "harmony/tables.h"
#include "harmony/templates.h"
#include "score/tokens.h"

#include <QFile>
#include <QSet>
#include <QtTest>

using namespace harmony;

// QFETCH and addColumn carry the keys through QVariant, which needs the type declared to the
// meta-type system before its first use.
Q_DECLARE_METATYPE(harmony::ChordKeys)

namespace {

// The copy does not check its length: a list may hold eight keys at most, and a shorter one leaves
// zeros at the end.
ChordKeys keys(std::initializer_list<int> k)
{
    ChordKeys out{};
    std::copy(k.begin(), k.end(), out.begin());
    return out;
}

// Pitch class of a spelled note name ("Bb", "E#", "Gb").
int pitchClass(const QString &name)
{
    // Semitones above C for the letters A to G, so A is 9 and C is 0. Every character after the
    // letter moves the result by one, up for "#" and down for anything else: "E#" is 4 + 1 = 5,
    // "Gb" is 7 - 1 = 6.
    static const int letters[7] = {9, 11, 0, 2, 4, 5, 7};   // A..G
    int pc = letters[name.at(0).unicode() - 'A'];
    for (int i = 1; i < name.size(); ++i)
        pc += name.at(i) == QLatin1Char('#') ? 1 : -1;
    // The remainder of a negative number is negative in C++, so 12 is added before the second one:
    // "Cb" gives -1 and then 11.
    return ((pc % 12) + 12) % 12;
}

int typeOfCaption(const QString &caption)
{
    // Searches the types in order and returns the first whose caption matches exactly, case
    // included, so "M7" and "m7" stay apart. -1 means that no type has the caption.
    for (int t = 0; t < kChordTypes; ++t)
        if (typeCaption(t) == caption)
            return t;
    return -1;
}

} // namespace

// Each test with a partner named _data runs once per row of that partner's table; the others run
// once and loop over whole tables themselves.
class TestHarmonyRules : public QObject {
    Q_OBJECT
private slots:
    void voicing_data();
    void voicing();
    void voicingRowsKeepTheirRoles();
    void listFields_data();
    void listFields();
    void rootsAndNames_data();
    void rootsAndNames();
    void spellingsNameTheVoicedTones();
    void patternCells_data();
    void patternCells();
    void patternsTwentySevenAndTwentyEightAlike();
    void patternColumnsFillTheirBar();
    void patternsMatchTheirPictures();
    void patternNamesAndGroups();
    void unknownPatternMakesNothing();
    void chordSymbols_data();
    void chordSymbols();
    void progressionFields_data();
    void progressionFields();
    void workedProgression();
    void keyFilter_data();
    void keyFilter();
    void everyDrawFindsOneTemplate();
    void templatesParse();
    void templateExamples_data();
    void templateExamples();
    void clicheFields();
};

// ---- voicing

void TestHarmonyRules::voicing_data()
{
    // The keys are the fifth an octave down, the root, and then the chord tones upwards. The
    // register fP moves all eight by 12: C middle begins 55, 60 and C high 67, 72. The order is by
    // role and not by height, so add9 has its ninth, 74, before the octave, 72.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("root");
    QTest::addColumn<int>("fP");
    QTest::addColumn<ChordKeys>("expected");
    QTest::newRow("C middle") << "M" << 60 << 0 << keys({55, 60, 64, 67, 72, 76, 79, 84});
    QTest::newRow("C high") << "M" << 60 << 1 << keys({67, 72, 76, 79, 84, 88, 91, 96});
    QTest::newRow("C low") << "M" << 60 << -1 << keys({43, 48, 52, 55, 60, 64, 67, 72});
    QTest::newRow("G m7 middle") << "m7" << 67 << 0 << keys({62, 67, 70, 74, 77, 79, 82, 86});
    QTest::newRow("G m7 high") << "m7" << 67 << 1 << keys({74, 79, 82, 86, 89, 91, 94, 98});
    QTest::newRow("G m7 low") << "m7" << 67 << -1 << keys({50, 55, 58, 62, 65, 67, 70, 74});
    QTest::newRow("C add9: ninth above the octave") << "add9" << 60 << 0 << keys({55, 60, 64, 67, 74, 72, 76, 79});
    QTest::newRow("A madd9 low") << "madd9" << 57 << -1 << keys({40, 45, 48, 52, 59, 57, 60, 64});
    QTest::newRow("A dim7 low: lowest key") << "dim7" << 57 << -1 << keys({39, 45, 48, 51, 54, 57, 60, 63});
    QTest::newRow("G# triad high: highest key") << "M" << 68 << 1 << keys({75, 80, 84, 87, 92, 96, 99, 104});
    QTest::newRow("Bb 7(+11) middle") << "7(+11)" << 58 << 0 << keys({53, 58, 62, 65, 68, 72, 76, 80});
    QTest::newRow("D 7(13)") << "7(13)" << 62 << 0 << keys({57, 62, 66, 69, 72, 76, 79, 83});
}

void TestHarmonyRules::voicing()
{
    QFETCH(QString, caption);
    QFETCH(int, root);
    QFETCH(int, fP);
    QFETCH(ChordKeys, expected);
    // The rows name the chord by caption, so they do not depend on the numbering of the types.
    const int type = typeOfCaption(caption);
    // A caption that is not found must stop here: voiceChord accepts -1 and would answer with a
    // row of zeros.
    QVERIFY(type >= 0);
    QCOMPARE(voiceChord(type, root, fP), expected);
}

void TestHarmonyRules::voicingRowsKeepTheirRoles()
{
    // Every row: kN(0) the fifth an octave down, kN(1) the root; no key below 39 or above 104
    // for the roots of the palette in any register. A type outside 0..28 gives 12 fP throughout.
    for (int t = 0; t < kChordTypes; ++t) {
        for (int r = 0; r < kChordRoots; ++r) {
            for (int fP = -1; fP <= 1; ++fP) {
                const ChordKeys k = voiceChord(t, rootKey(r), fP);
                // The lowest key follows the chord's own fifth, altered or not. A dim7 in the low
                // register has 51 at k[3] and so 39 at k[0], the lowest key allowed.
                QCOMPARE(k[0], k[3] - 12);
                QCOMPARE(k[1], rootKey(r) + 12 * fP);
                for (int key : k)
                    QVERIFY2(key >= 39 && key <= 104, qPrintable(QStringLiteral("type %1 root %2").arg(t).arg(r)));
            }
        }
    }
    // Without a valid type the root is ignored too and only the shift of the register remains, 12
    // * 1 and 12 * 0. There is no error signal, so callers have to check the type themselves.
    QCOMPARE(voiceChord(29, 60, 1), keys({12, 12, 12, 12, 12, 12, 12, 12}));
    QCOMPARE(voiceChord(-1, 60, 0), keys({0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- names and spellings

void TestHarmonyRules::listFields_data()
{
    // Fields count from 0 and empty ones keep their place. An index outside the list gives an
    // empty text, the same answer as an empty field, so the caller cannot tell the two apart.
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("field");
    QTest::newRow("first") << "C,C#,Db" << 0 << "C";
    QTest::newRow("middle") << "C,C#,Db" << 1 << "C#";
    QTest::newRow("last") << "C,C#,Db" << 2 << "Db";
    QTest::newRow("past the end") << "C,C#,Db" << 3 << "";
    QTest::newRow("far past the end") << "C,C#,Db" << 99 << "";
    QTest::newRow("before the start") << "C,C#,Db" << -1 << "";
    QTest::newRow("empty field") << ",m,7" << 0 << "";
    QTest::newRow("after an empty field") << ",,(-5)" << 2 << "(-5)";
    QTest::newRow("empty last field") << "a,b," << 2 << "";
    QTest::newRow("no comma") << "C E G" << 0 << "C E G";
    QTest::newRow("empty list") << "" << 0 << "";
}

void TestHarmonyRules::listFields()
{
    QFETCH(QString, list);
    QFETCH(int, k);
    QFETCH(QString, field);
    QCOMPARE(harmony::listField(list, k), field);
    // Negative indexes are left out of the comparison because QString::section counts them from
    // the right: section with -1 gives "Db", where listField gives an empty text.
    if (k >= 0)
        QCOMPARE(harmony::listField(list, k), list.section(QLatin1Char(','), k, k));
}

void TestHarmonyRules::rootsAndNames_data()
{
    // The roots on A, A#, Bb and B lie below C, at 57 to 59, while C to Ab run from 60 to 68. An
    // enharmonic pair shares its key but not its spelling: C# is "C# F G#" and Db is "Db F Ab",
    // both on 61.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rootIndex");
    QTest::addColumn<QString>("name");      // root name + quality + tension
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("spelling");
    QTest::newRow("C") << 0 << 0 << "C" << 60 << "C E G";
    QTest::newRow("G m7") << 4 << 10 << "Gm7" << 67 << "G Bb D F";
    QTest::newRow("A below C") << 0 << 13 << "A" << 57 << "A C# E";
    QTest::newRow("Db") << 0 << 2 << "Db" << 61 << "Db F Ab";
    QTest::newRow("C#") << 0 << 1 << "C#" << 61 << "C# F G#";
    QTest::newRow("Bm") << 1 << 16 << "Bm" << 59 << "B D Gb";
    QTest::newRow("A#") << 0 << 14 << "A#" << 58 << "A# D F";
    QTest::newRow("A 7(+5)") << 8 << 13 << "A7(+5)" << 57 << "A C# E# G";
    QTest::newRow("C m7(-5)") << 6 << 0 << "Cm7(-5)" << 60 << "C Eb Gb Bb";
    QTest::newRow("Sus4 reads sus4") << 13 << 0 << "Csus4" << 60 << "C F G";
    QTest::newRow("Ab m6(9): ninth first") << 24 << 12 << "Abm6(9)" << 68 << "Ab B Eb Bb F";
    QTest::newRow("B 7(-13)") << 28 << 16 << "B7(-13)" << 59 << "B Eb Gb A Db E G";
}

void TestHarmonyRules::rootsAndNames()
{
    QFETCH(int, type);
    QFETCH(int, rootIndex);
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(QString, spelling);
    // A name is put together from three parts, the last two of which may be empty: type 6 on C is
    // "C" + "m7" + "(-5)", and type 0 on C is "C" alone.
    QCOMPARE(rootName(rootIndex) + qualityPart(type) + tensionPart(type), name);
    QCOMPARE(rootKey(rootIndex), key);
    QCOMPARE(spellingEntry(spellingRow(type), rootIndex), spelling);
}

void TestHarmonyRules::spellingsNameTheVoicedTones()
{
    // Each spelling names the distinct tones of kN(1..7) once, in the order they first occur
    // (the one entry that names the ninth before the sixth aside), and begins with the root.
    for (int t = 0; t < kChordTypes; ++t) {
        // One entry per root; a comma too many or too few would shift all the entries behind it to
        // the wrong root.
        QCOMPARE(spellingRow(t).split(QLatin1Char(',')).size(), kChordRoots);
        for (int r = 0; r < kChordRoots; ++r) {
            const QString entry = spellingEntry(spellingRow(t), r);
            // The blank belongs to the check: without it an entry that begins with "C#" would pass
            // for the root C.
            QVERIFY(entry.startsWith(rootName(r) + QLatin1Char(' ')));
            QList<int> named;
            for (const QString &n : entry.split(QLatin1Char(' ')))
                named.append(pitchClass(n));
            // The voiced tones are reduced to pitch classes and repeats are dropped, so octaves
            // and the choice between sharp and flat names play no part in the comparison.
            QList<int> voiced;
            const ChordKeys k = voiceChord(t, rootKey(r), 0);
            // Starts at 1 because k[0] is the fifth an octave down and would put the fifth ahead
            // of the root.
            for (int i = 1; i < 8; ++i)
                if (!voiced.contains(k[i] % 12))
                    voiced.append(k[i] % 12);
            // Ab m6(9) is spelled "Ab B Eb Bb F", with the ninth, Bb, before the sixth, F. The
            // voicing has them the other way round, so the fourth and fifth tones are swapped for
            // this entry alone.
            if (t == 24 && r == 12)
                std::swap(voiced[3], voiced[4]);
            QVERIFY2(named == voiced, qPrintable(QStringLiteral("type %1 root %2: %3").arg(t).arg(r).arg(entry)));
        }
    }
}

// ---- patterns

void TestHarmonyRules::patternCells_data()
{
    // A cell's x is 120 + 144 * bar + the note's offset. Pattern 8 begins at offset 16: 136 in bar
    // 0, and 120 + 1296 + 16 = 1432 in bar 9. Notes of a chord share one x. A rest has velocity 0
    // but still carries a key, which decides where it stands.
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("fP");
    QTest::addColumn<QString>("cells");   // x:key:ve:dr, blank-separated
    QTest::newRow("8 on C in bar 0") << 8 << 0 << 0 << "136:60:9:4 168:64:9:4 200:67:9:4 232:64:9:4";
    QTest::newRow("8 on C in bar 9") << 8 << 9 << 0 << "1432:60:9:4 1464:64:9:4 1496:67:9:4 1528:64:9:4";
    QTest::newRow("1 chord") << 1 << 0 << 0 << "136:60:9:0 136:64:9:0 136:67:9:0";
    QTest::newRow("2 run into a dotted half") << 2 << 1 << 0
        << "280:60:9:B 288:64:9:B 296:67:9:B 304:72:9:B 312:76:9:1";
    QTest::newRow("11 dotted half then quarter") << 11 << 0 << 0
        << "136:60:9:1 136:64:9:1 136:67:9:1 200:60:9:4 200:64:9:4 200:67:9:4";
    QTest::newRow("36 rests on kN(1), kN(0)") << 36 << 0 << 0
        << "128:60:9:4 128:67:9:4 144:60:0:8 160:60:9:8 160:67:9:8 176:60:0:4 192:55:9:4 208:64:9:4";
    QTest::newRow("39 raised an octave") << 39 << 0 << 0
        << "128:60:9:8 136:67:9:8 144:72:9:8 152:76:9:8 160:79:9:8 168:84:9:8 176:79:9:8 184:76:9:8";
    QTest::newRow("40 high register: up to kN(2)+48") << 40 << 0 << 1
        << "128:72:9:B 136:79:9:B 144:84:9:B 152:88:9:B 160:91:9:B 168:96:9:B 176:100:9:B 184:103:9:B "
           "192:108:9:B 200:112:9:B 208:115:9:B 216:120:9:B 224:124:9:4";
    QTest::newRow("35 nine-eight from offset 12") << 35 << 0 << 0
        << "132:60:9:8 140:64:9:8 148:67:9:8 156:72:9:8 164:67:9:8 172:64:9:8 180:72:9:8 188:67:9:8 196:64:9:8";
}

void TestHarmonyRules::patternCells()
{
    QFETCH(int, p);
    QFETCH(int, bar);
    QFETCH(int, fP);
    QFETCH(QString, cells);
    QStringList got;
    // The chord is always C major on 60, so the expected keys depend on the pattern and the
    // register alone. Pattern 40 in the high register tops out at kN(2) + 48 = 76 + 48 = 124.
    for (const NoteEntry &e : layPattern(p, bar, voiceChord(0, 60, fP)))
        got << QStringLiteral("%1:%2:%3:%4").arg(e.x).arg(e.key).arg(e.ve, e.dr);
    // The cells are compared as one joined text, so the order of the notes is tested along with
    // their values.
    QCOMPARE(got.join(QLatin1Char(' ')), cells);
}

void TestHarmonyRules::patternsTwentySevenAndTwentyEightAlike()
{
    // A minor seventh on D in bar 3, so neither the chord nor the bar is the simplest case.
    const ChordKeys k = voiceChord(4, 62, 0);
    const QVector<NoteEntry> a = layPattern(27, 3, k), b = layPattern(28, 3, k);
    QCOMPARE(a.size(), 9);
    // Equal sizes are checked first, because the loop indexes both lists by the length of a.
    QCOMPARE(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        QCOMPARE(a[i].x, b[i].x);
        QCOMPARE(a[i].key, b[i].key);
        QCOMPARE(a[i].dr, b[i].dr);
    }
}

void TestHarmonyRules::patternColumnsFillTheirBar()
{
    // One duration per column; the columns' durations add up to the bar's length, and every
    // note lies inside its bar.
    for (int p = 0; p < kPatternCount; ++p) {
        const AccompanimentPattern *pat = pattern(p);
        QVERIFY(pat);
        QVERIFY(!pat->notes.isEmpty());
        // Keyed by offset, so the notes of a chord fall into one column and its duration is
        // counted once.
        QMap<int, QString> columnDigit;
        for (const PatternNote &n : pat->notes) {
            // Offsets from 8 to 128 put x between 128 and 248 in bar 0. The next bar starts its
            // own range at 272, so bars cannot overlap.
            QVERIFY(n.offset >= 8 && n.offset <= 128);
            // Notes at one offset must agree on their duration, or the sum below would depend on
            // which of them came last.
            if (columnDigit.contains(n.offset))
                QCOMPARE(n.dr, columnDigit[n.offset]);
            columnDigit[n.offset] = n.dr;
        }
        int ticks = 0;
        // Pattern 11 has six notes but two columns, a dotted half and a quarter, which together
        // fill four quarters. Summing by note instead would count each chord three times over.
        for (const QString &d : columnDigit)
            ticks += score::noteDur(d, 1.0f) / 1000;
        QVERIFY2(ticks == pat->ticks, qPrintable(QStringLiteral("pattern %1: %2 ticks").arg(p).arg(ticks)));
    }
}

void TestHarmonyRules::patternsMatchTheirPictures()
{
    // The path comes from a macro set by the build, which must expand to a string literal for
    // QStringLiteral to accept it.
    QFile f(QStringLiteral(VELKORA_PATTERN_FIGURES));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    int count = 0;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Blank lines, the one after the last newline among them, and lines that begin with "#"
        // carry no figure.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The fields used are the first, the pattern number, and the third, its drawn columns.
        // value() returns an empty text for a missing field instead of failing.
        const QStringList parts = line.split(QLatin1Char('|'));
        const int p = parts.value(0).toInt();
        QVector<PatternNote> drawn;
        QVERIFY(parseColumns(parts.value(2), drawn));
        QVERIFY(pattern(p));
        const QVector<PatternNote> &laid = pattern(p)->notes;
        // The sizes must match before the loop, which indexes both lists by the length of laid.
        // Notes are compared in order, so a chord has to be drawn in the same order as it is laid.
        QCOMPARE(drawn.size(), laid.size());
        for (int i = 0; i < laid.size(); ++i) {
            QCOMPARE(drawn[i].offset, laid[i].offset);
            QCOMPARE(drawn[i].keyIndex, laid[i].keyIndex);
            QCOMPARE(drawn[i].shift, laid[i].shift);
            QCOMPARE(drawn[i].rest, laid[i].rest);
            QCOMPARE(drawn[i].dr, laid[i].dr);
        }
        ++count;
    }
    // Shows that the file holds as many figures as there are patterns; without it an empty file
    // would pass.
    QCOMPARE(count, kPatternCount);
}

void TestHarmonyRules::patternNamesAndGroups()
{
    QCOMPARE(pattern(0)->name, QString::fromUtf8("00：コード"));
    QCOMPARE(pattern(4)->name, QString::fromUtf8("04：上を向いて歩こう "));
    QCOMPARE(pattern(40)->name, QString::fromUtf8("40：アルペジオ2"));
    // Groups 1 to 6 are the ones in use. Groups 0 and 1 both start at pattern 0, and since the
    // search comes down from 6 it stops at 1.
    const int firstOfGroup[7] = {0, 0, 5, 12, 27, 30, 35};
    for (int p = 0; p < kPatternCount; ++p) {
        QCOMPARE(pattern(p)->name.left(2).toInt(), p);
        int group = 6;
        // Steps down to the last group that starts at or before p: pattern 34 is below 35, so it
        // leaves group 6 and stops at group 5, which starts at 30. The loop ends at the latest
        // where the start is 0.
        while (p < firstOfGroup[group])
            --group;
        QCOMPARE(pattern(p)->menuGroup, group);
    }
    QCOMPARE(pattern(34)->metre, QStringLiteral("other metres"));
    QCOMPARE(pattern(34)->menuGroup, 5);
}

void TestHarmonyRules::unknownPatternMakesNothing()
{
    // The numbers run from 0 to 40. Outside them pattern returns null, and layPattern returns an
    // empty list rather than reading through that null.
    QVERIFY(!pattern(41));
    QVERIFY(!pattern(-1));
    QVERIFY(layPattern(41, 0, voiceChord(0, 60, 0)).isEmpty());
}

// ---- the progression reader

void TestHarmonyRules::chordSymbols_data()
{
    // A field is read as root letter, optional accidental, then the type. A type that is not
    // recognised gives 0 and a root that is not recognised gives 60, so no field is refused. An
    // exact caption wins over one that differs in case: "CM7" is type 3, though "CM" falls back to
    // minor, type 1.
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("root");
    QTest::newRow("Am") << "Am" << 1 << 57;
    QTest::newRow("D6") << "D6" << 9 << 62;
    QTest::newRow("CM7 exact") << "CM7" << 3 << 60;
    QTest::newRow("Cm7") << "Cm7" << 4 << 60;
    QTest::newRow("CM is minor") << "CM" << 1 << 60;
    QTest::newRow("Cmaj7 is major") << "Cmaj7" << 0 << 60;
    QTest::newRow("Bm7(-5)") << "Bm7(-5)" << 6 << 59;
    QTest::newRow("F#dim") << "F#dim" << 16 << 66;
    QTest::newRow("AM7") << "AM7" << 3 << 57;
    QTest::newRow("Amaug") << "Amaug" << 0 << 57;
    QTest::newRow("CM7(9) exact") << "CM7(9)" << 21 << 60;
    QTest::newRow("Cm7(9)") << "Cm7(9)" << 22 << 60;
    QTest::newRow("CMM7 upper-case first letter") << "CMM7" << 5 << 60;
    QTest::newRow("CSUS4") << "CSUS4" << 13 << 60;
    QTest::newRow("add9 alone is A") << "add9" << 0 << 57;
    QTest::newRow("C flat is C") << "Cbm" << 1 << 60;
    QTest::newRow("E sharp is C") << "E#" << 0 << 60;
    QTest::newRow("AB is A flat") << "AB" << 0 << 68;
    QTest::newRow("bb lower case") << "bbm7" << 4 << 58;
    QTest::newRow("Db7(-9)") << "Db7(-9)" << 19 << 61;
    QTest::newRow("G7(+11)") << "G7(+11)" << 26 << 67;
    QTest::newRow("full-width m reads as written") << QString::fromUtf8("Dｍ") << 0 << 62;
    QTest::newRow("long s does not fold to s") << QString::fromUtf8("Cſus4") << 0 << 60;
    QTest::newRow("Kelvin sign is no K") << QString::fromUtf8("C\u212A") << 0 << 60;
    QTest::newRow("flattened ninth with b") << "C7(b9)" << 0 << 60;
    QTest::newRow("empty field") << "" << 0 << 60;
    QTest::newRow("bar line") << "|" << 0 << 60;
    QTest::newRow("digit root") << "7" << 0 << 60;
    QTest::newRow("tab is part of a field") << "C\tm" << 0 << 60;
    // The first character takes two UTF-16 units. It must count as one, so that "#" is read as the
    // accidental and "m" as the type; split in two, it would leave "#m", which is no type.
    QTest::newRow("a character outside the plane counts once")
        << (QString::fromUcs4(U"\U0001D11E") + QStringLiteral("#m")) << 1 << 60;
}

void TestHarmonyRules::chordSymbols()
{
    QFETCH(QString, field);
    QFETCH(int, type);
    QFETCH(int, root);
    // The reader has no failure value; even an empty field comes back as a C major chord.
    const ChordSymbol c = readChordSymbol(field);
    QCOMPARE(c.type, type);
    QCOMPARE(c.root, root);
}

void TestHarmonyRules::progressionFields_data()
{
    // One blank parts two fields, so n blanks between chords hold n - 1 empty fields. Blanks at
    // the end add nothing, while a blank at the start makes an empty first field.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("trailing blank adds nothing") << "C G7 " << QStringList{"C", "G7"};
    QTest::newRow("two blanks hold an empty field") << "C  G" << QStringList{"C", "", "G"};
    QTest::newRow("three blanks hold two") << "C   G" << QStringList{"C", "", "", "G"};
    QTest::newRow("leading blank") << " C" << QStringList{"", "C"};
    QTest::newRow("bar line field") << "C | G" << QStringList{"C", "|", "G"};
    QTest::newRow("full-width blank does not part") << QString::fromUtf8("C　G") << QStringList{QString::fromUtf8("C　G")};
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
}

void TestHarmonyRules::progressionFields()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(harmony::progressionFields(text), fields);
    // Every field becomes one chord, empty ones and bar lines too, so the number of bars can be
    // taken from the fields.
    QCOMPARE(readProgression(text).size(), fields.size());
}

void TestHarmonyRules::workedProgression()
{
    const QVector<ChordSymbol> got = readProgression(QStringLiteral("Am Dm G7 C F Dm D6 E7 "));
    // Each pair is type and root key: D6 is type 9 on 62. The blank at the end of the text adds no
    // ninth chord.
    const QVector<ChordSymbol> want = {{1, 57}, {1, 62}, {2, 67}, {0, 60}, {0, 65}, {1, 62}, {9, 62}, {2, 64}};
    QCOMPARE(got, want);
}

void TestHarmonyRules::keyFilter_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("passes");
    // The filter is narrower than the reader: "c" and "|" are refused as keys, although the reader
    // takes lower-case roots and the templates contain bar lines.
    for (const char *k : {"A", "G", "M", "m", "b", "a", "d", "s", "u", "1", "9", "#", "+", "-", "(", ")", " "})
        QTest::newRow(k) << QString::fromLatin1(k) << true;
    // Editing keys arrive as control characters. Backspace and the left and right arrows have to
    // pass, or typed chords could not be corrected.
    QTest::newRow("backspace") << "\x08" << true;
    QTest::newRow("left") << "\x1c" << true;
    QTest::newRow("right") << "\x1d" << true;
    for (const char *k : {"2", "8", "0", "|", "H", "j", "x", "c"})
        QTest::newRow(k) << QString::fromLatin1(k) << false;
    // Return, tab, escape and the remaining control characters are refused, so they never enter
    // the text.
    QTest::newRow("return") << "\r" << false;
    QTest::newRow("tab") << "\t" << false;
    QTest::newRow("escape") << "\x1b" << false;
    QTest::newRow("forward delete") << "\x7f" << false;
    QTest::newRow("up") << "\x1e" << false;
    QTest::newRow("down") << "\x1f" << false;
    QTest::newRow("full-width m") << QString::fromUtf8("ｍ") << false;
}

void TestHarmonyRules::keyFilter()
{
    QFETCH(QString, key);
    QFETCH(bool, passes);
    QCOMPARE(progressionKeyPasses(key), passes);
}

// ---- templates

void TestHarmonyRules::everyDrawFindsOneTemplate()
{
    // The number of templates is fixed here, so adding one means changing this count as well as
    // the draw ranges of its family.
    QCOMPARE(progressionTemplates().size(), 48);
    for (int family = 0; family < kTemplateFamilies; ++family) {
        QSet<const ProgressionTemplate *> used;
        for (int draw = 0; draw < kTemplateDraws; ++draw) {
            int matches = 0;
            // The condition counts as 1 or 0, so the sum is the number of templates whose draw
            // range covers this draw.
            for (const ProgressionTemplate &t : progressionTemplates())
                matches += t.family == family && draw >= t.firstDraw && draw <= t.lastDraw;
            // Exactly one match rules out both gaps, where a draw would find nothing, and
            // overlaps, where the answer would depend on the table's order.
            QCOMPARE(matches, 1);
            used.insert(templateFor(family, draw));
        }
        // Every template of a family takes the same number of draws.
        for (const ProgressionTemplate *t : used)
            QCOMPARE(t->lastDraw - t->firstDraw + 1, kTemplateDraws / int(used.size()));
    }
    // The first family and the first draw past the end: families run from 0 to 17 and draws from 0
    // to 5.
    QVERIFY(!templateFor(18, 0));
    QVERIFY(!templateFor(0, 6));
}

void TestHarmonyRules::templatesParse()
{
    for (const ProgressionTemplate &t : progressionTemplates()) {
        const QVector<ChordSymbol> chords = readProgression(t.text);
        // The stated bars must equal the chords read, empty fields included, so an extra blank
        // inside a template's text lengthens the piece and fails here.
        QVERIFY2(chords.size() == t.bars, qPrintable(t.title));
        QVERIFY(pattern(t.pattern));
        QVERIFY(!t.title.isEmpty());
        for (const ChordSymbol &c : chords) {
            QVERIFY(c.type >= 0 && c.type < kChordTypes);
            // The twelve root keys from A below middle C up to G#. The register moves the chord
            // later, not its root here.
            QVERIFY(c.root >= 57 && c.root <= 68);
        }
    }
}

void TestHarmonyRules::templateExamples_data()
{
    // Draws at the edges of the ranges: family 3 has the same answer at 0 and 5, family 2 changes
    // between 2 and 3. Family 8 has one title with 12 bars and with 24, so a title alone does not
    // identify a template.
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("draw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<int>("bars");
    QTest::newRow("family 3 draw 0") << 3 << 0 << QString::fromUtf8("シバの女王") << 6 << 32;
    QTest::newRow("family 3 draw 5") << 3 << 5 << QString::fromUtf8("シバの女王") << 6 << 32;
    QTest::newRow("family 2 draw 2") << 2 << 2 << QString::fromUtf8("虹の彼方に") << 1 << 16;
    QTest::newRow("family 2 draw 3") << 2 << 3 << QString::fromUtf8("そっとおやすみ") << 7 << 28;
    QTest::newRow("family 0 draw 0") << 0 << 0 << QString::fromUtf8("聖者の行進") << 2 << 16;
    QTest::newRow("family 0 draw 4") << 0 << 4 << QString::fromUtf8("思い出のグリーングラス") << 8 << 86;
    QTest::newRow("family 8 draw 3") << 8 << 3 << QString::fromUtf8("ロックンロール") << 17 << 12;
    QTest::newRow("family 8 draw 4") << 8 << 4 << QString::fromUtf8("ロックンロール") << 17 << 24;
    QTest::newRow("family 6 draw 4 canon") << 6 << 4 << QString::fromUtf8("パッヘルベルのカノン") << 8 << 16;
    QTest::newRow("family 17 draw 5") << 17 << 5 << QString::fromUtf8("オーシャンゼリゼ") << 5 << 16;
}

void TestHarmonyRules::templateExamples()
{
    QFETCH(int, family);
    QFETCH(int, draw);
    QFETCH(QString, title);
    QFETCH(int, pattern);
    QFETCH(int, bars);
    const ProgressionTemplate *t = templateFor(family, draw);
    QVERIFY(t);
    QCOMPARE(t->title, title);
    QCOMPARE(t->pattern, pattern);
    // The bars are counted by reading the text again and not taken from the stored number.
    QCOMPARE(readProgression(t->text).size(), bars);
}

void TestHarmonyRules::clicheFields()
{
    // The long one: a run of 19 blanks makes the 38th to 55th bars empty C major bars.
    const QStringList grass = harmony::progressionFields(templateFor(0, 4)->text);
    QCOMPARE(grass.size(), 86);
    QCOMPARE(grass.at(36), QStringLiteral("C"));
    // 19 blanks hold 19 - 1 = 18 empty fields, the indexes 37 to 54, and the chord after them
    // stands at 55.
    for (int i = 37; i <= 54; ++i)
        QVERIFY(grass.at(i).isEmpty());
    QCOMPARE(grass.at(55), QStringLiteral("C"));
    // Some texts end in a blank and some do not. Both read the same, since blanks at the end add
    // no field.
    QVERIFY(!templateFor(0, 2)->text.endsWith(QLatin1Char(' ')));
    QVERIFY(templateFor(0, 0)->text.endsWith(QLatin1Char(' ')));
    // The major cliche: "|" a C major bar, "add9" alone an A major bar, "Cmaj7" C major.
    const QStringList major = harmony::progressionFields(templateFor(10, 0)->text);
    // Chords and fields come from the same text and run in parallel, so one index serves both
    // lists.
    const QVector<ChordSymbol> chords = readProgression(templateFor(10, 0)->text);
    QCOMPARE(major.count(QStringLiteral("|")), 6);
    for (int i = 0; i < major.size(); ++i) {
        if (major[i] == QLatin1String("|") || major[i] == QLatin1String("Cmaj7"))
            QCOMPARE(chords[i], (ChordSymbol{0, 60}));
        // "add9" without a root is read from its first letter: A is the root, 57, and the
        // remaining "dd9" is no known type, hence 0.
        if (major[i] == QLatin1String("add9"))
            QCOMPARE(chords[i], (ChordSymbol{0, 57}));
    }
    const QVector<ChordSymbol> minor = readProgression(templateFor(10, 1)->text);
    const QStringList minorFields = harmony::progressionFields(templateFor(10, 1)->text);
    // "maug" is no known type, so the chord falls back to major on A, while "AM7" below matches
    // its caption exactly and becomes type 3.
    QCOMPARE(minor.at(minorFields.indexOf(QStringLiteral("Amaug"))), (ChordSymbol{0, 57}));
    QCOMPARE(minor.at(minorFields.indexOf(QStringLiteral("AM7"))), (ChordSymbol{3, 57}));
}

// Needs no display, as the rules are plain functions and tables; the one outside input is the file
// of pattern figures.
QTEST_GUILESS_MAIN(TestHarmonyRules)
#include "test_harmony_rules.moc"
