#pragma once
// The score file: the whole score on one line of UTF-8 text, ended by one carriage return.
//
//   <cells> ; title ; composer and notes ; instrument group ; instrument ; tempo step ;
//   key signature ; time signature ; chord text
//
// <cells> is one record per note cell, in the order of the cells, each followed by a blank:
//   Left,Top,position,noteNo,nline,sf,sib,ks,ve,dr,note
// Numbers are plain decimal; position is "1" or "0"; ve, dr and note are the cell's texts.
//
// This is the codec only: a plain description of the score in, bytes out, and back. It knows
// nothing of the window. The reader never trusts the file: every value is range-checked, a
// bad one takes a safe default, and what was wrong is listed in the result.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace scorefile {

// One note cell as the file holds it.
struct CellRecord {
    int left = 0;
    int top = 0;
    bool position = false;   // picture set: true the u set, false the n set
    int noteNo = 0;
    int nline = 0;
    int sf = 0;
    int sib = 0;
    int ks = 0;
    QString ve;              // velocity digit, "0" for a rest
    QString dr;              // duration digit
    QString note;            // NoteToken

    bool operator==(const CellRecord &o) const = default;
};

// The score: its cells and the eight settings that travel with it.
struct Score {
    QVector<CellRecord> cells;
    QString title;
    QString composer;
    int group = 0;        // row of the score-instrument group menu
    int instrument = 0;   // row of the score-instrument menu
    int tempoStep = 7;    // tempo slider 0..15
    int keyN = 0;         // key signature 0..14
    int timeN = 0;        // time signature 0..8
    QString chordText;

    bool operator==(const Score &o) const = default;
};

// ---- Limits the reader holds every value to.
constexpr int kFieldCount = 9;
constexpr int kRecordFieldCount = 11;
constexpr int kMaxKeyN = 14;
constexpr int kMaxTimeN = 8;
constexpr int kMaxTempoStep = 15;
constexpr int kDefaultTempoStep = 7;   // the tempo slider's own starting value
// Instrument group rows that hold instruments: 0..15 and 17 (row 16 is a separator).
constexpr int kSeparatorGroup = 16;
constexpr int kMaxGroup = 17;
constexpr int kMaxInstrumentRow = 127;
// Cells live in window pixels: x from the window's left edge to the end of the longest score
// the scroll bar reaches (120 + 9504 + one screen of bars), y on the staff rows.
constexpr int kMinLeft = 0;
constexpr int kMaxLeft = 120 + 9504 + 960;
constexpr int kMinTop = 60;
constexpr int kMaxTop = 213;
// More cells than any score can hold on its staff; the rest of such a file is not loaded.
constexpr int kMaxCells = 8192;
// Rests entered at one place stack downward, 18 pixels apiece, below the staff's lowest row.
constexpr int kRestStep = 18;
constexpr int kMaxRestTop = kMaxTop + kRestStep * kMaxCells;
// A score file is a few hundred kilobytes at most; anything much larger is not one.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
// The reader keeps the first this many problems and only counts the others, so that a badly
// damaged file costs neither memory nor a flood of messages.
constexpr int kMaxProblems = 100;

// ---- Writing

// The cell part of the line: every record followed by one blank (empty for no cells).
QString cellsText(const QVector<CellRecord> &cells);
// The line without its line end.
QString lineText(const Score &score);
// The file's bytes: the line in UTF-8 and one carriage return.
QByteArray fileBytes(const Score &score);

// ---- Reading

// One thing the reader found wrong and how it dealt with it.
struct Problem {
    enum Kind {
        FieldCount,     // not nine ";"-separated fields (missing ones read as empty or 0)
        BadNumber,      // a number field that does not hold a number (read as 0)
        OutOfRange,     // a number outside its range (replaced by its default)
        BadRecord,      // a cell record that could not be used (skipped)
        BadCellValue,   // a value of a usable record replaced by a safe one
        TooManyCells,   // records past kMaxCells (not loaded)
        NotUtf8,        // a text holds bytes that are not UTF-8 (shown as U+FFFD)
        TooLong,        // a text longer than its field holds (cut; found: the length kept)
    };
    Kind kind;
    int record = 0;      // 0: the settings; n: the n-th record of the cell part
    QString field;       // "key", "time", "tempo", "group", "instrument", "left", "ve", ...
                         // "title", "composer", "chord"
    QString found;       // the text as the file held it, cut to a readable length, with every
                         // character that cannot be shown as it is replaced by U+FFFD

    // One line for the user or the log.
    QString describe() const;
};

struct ReadResult {
    Score score;
    QVector<Problem> problems;   // the first kMaxProblems found
    qsizetype problemCount = 0;  // every problem found, also those not kept
    // False when the text is no score at all: it holds a NUL, or not one of its fields reads
    // as a score's does (a number setting in its range, or a usable record; the free texts
    // take anything and prove nothing). Such a text should leave the current score as it is.
    bool recognised = false;

    bool hasProblem(Problem::Kind kind, const QString &field = QString()) const;
};

// How many characters each text may keep: the most its field on the window holds. A longer
// text is cut to that and reported.
struct TextLimits {
    qsizetype title = -1;      // -1: no limit
    qsizetype composer = -1;
    qsizetype chordText = -1;
};

// Reads a whole file's text. Carriage returns are removed wherever they stand, a leading byte
// order mark is dropped, fields past the ninth are ignored and missing ones read as empty
// texts and 0. Never throws.
ReadResult readText(const QString &text, const TextLimits &limits = {});
// The same for the file's bytes (UTF-8); a text that holds bytes that are not UTF-8 is read
// with U+FFFD in their place and reported.
ReadResult readBytes(const QByteArray &bytes, const TextLimits &limits = {});

// ---- Signature pictures

// The key-signature picture item of a key signature 0..14 ("S0", "S1".."S7", "F1".."F7");
// empty for any other value.
QString keySignaturePicture(int keyN);
// The time-signature picture item and the staff picture item of a time signature 0..8;
// empty for any other value.
QString timeSignaturePicture(int timeN);
QString staffPicture(int timeN);

} // namespace scorefile
