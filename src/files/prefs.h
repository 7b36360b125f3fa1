#pragma once
// The preferences file: "Velkora.json" in the folder "Velkora" of the user's application-data
// folder, one compact JSON object of nine members. This is the codec and the file access; the
// window's PrefFile applies the values.
//
// Reading never fails as a whole: a member that is missing, of the wrong kind or out of range
// is left out of the result (the window then keeps its start value), and what was wrong is
// listed in `problems`. The page set-up is kept as the bytes it is, but one in the program's
// own form (platform/page_setup.h) is taken only when it reads whole with values a page can
// have: no margin that is not a number, infinite, negative or past any paper. Writing goes through wholefile::write: the file is replaced whole or not at all.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The printer's page set-up as the opaque bytes the printing services give (empty until page
// set-up is done or the preferences supply one). The file keeps them exactly, Base64-encoded.
QByteArray &PrinterSetupString();

namespace prefs {

// The member names, in the order they are written and applied.
extern const char *const kMWLeft;
extern const char *const kMWTop;
extern const char *const kKeyboardFlag;
extern const char *const kSl0Value;
extern const char *const kSl1Value;
extern const char *const kBBI2MenuValue;
extern const char *const kBBI3MenuValue;
extern const char *const kBackFlag;
extern const char *const kPrinterSetupStr;
QStringList memberNames();

QString folderName();   // "Velkora"
QString fileName();     // "Velkora.json"
// <dataFolder>/Velkora/Velkora.json
QString filePath(const QString &dataFolder);

// What "save" writes: every member.
struct Snapshot {
    int MWLeft = 0;
    int MWTop = 0;
    int keyboardFlag = 0;
    int Sl0Value = 5;
    int Sl1Value = 7;
    int BBI2MenuValue = 0;
    int BBI3MenuValue = 0;
    int backFlag = 0;
    QByteArray printerSetup;
};

// What "open" found usable: a member that is absent here is not applied.
struct Values {
    std::optional<int> MWLeft, MWTop;   // both or neither
    std::optional<int> keyboardFlag, Sl0Value, Sl1Value;
    std::optional<int> BBI2MenuValue, BBI3MenuValue;
    std::optional<int> backFlag;
    std::optional<QByteArray> printerSetup;
};

// What the reader checks the values against.
struct Limits {
    // Available areas of the screens; empty: no screen is known, any position within
    // kPositionRange is taken.
    QList<QRect> screens;
    QSize windowSize = QSize(1420, 585);
    // Rows of the performance-instrument group menu; 0: unknown (any value >= 0).
    int groupMenuRows = 0;
};

// The largest page set-up the file carries. Written as Base64 in lines, with every "/"
// escaped, it still fits in the largest file the reader takes, so what is written can always
// be read back; the reader refuses a longer one and the writer leaves it out.
constexpr qsizetype kMaxPrinterSetupBytes = 256 * 1024;
// A file larger than this is not a preferences file we wrote.
constexpr qint64 kMaxFileSize = 1 << 20;

constexpr int kPositionRange = 32000;   // |left|, |top| at most this much
constexpr int kMinVisibleWidth = 100;   // of the window, on one screen, to stay reachable
constexpr int kMinVisibleHeight = 40;

struct ReadResult {
    bool found = false;     // the file exists (a missing file is the normal first run)
    Values values;
    QStringList problems;   // one line per member or file fault; empty when all was well
};

// Base64 with lines of `lineLength` characters joined by CR LF; "" for no bytes.
QString toBase64Lines(const QByteArray &bytes, int lineLength = 76);
// Decodes Base64 whose lines end in CR, LF or CR LF; nullopt when it is not valid Base64.
std::optional<QByteArray> fromBase64Lines(const QString &text);

// The file's text: the object on one line, members in table order, no blanks, no final line
// end, a solidus escaped as "\/", control characters as JSON escapes; ASCII only. A page
// set-up longer than kMaxPrinterSetupBytes is written as "" (the other members still are).
QByteArray encode(const Snapshot &s);
// Parses a file's text; see ReadResult.
ReadResult decode(const QByteArray &text, const Limits &limits);

// Whether a window of `size` at (left, top) keeps enough of itself on one of `screens`
// to be grabbed and dragged back; with no screens, any position within kPositionRange.
bool positionReachable(int left, int top, const QSize &size, const QList<QRect> &screens);

// Reads <dataFolder>/Velkora/Velkora.json. A missing folder or file gives found = false.
ReadResult readFile(const QString &dataFolder, const Limits &limits);
// Writes the file whole (creating the folder when needed). False, with a reason in *error,
// when it could not; the old file is then left as it was.
bool writeFile(const QString &dataFolder, const Snapshot &s, QString *error = nullptr);

} // namespace prefs
