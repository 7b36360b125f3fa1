#pragma once
// The program's document types. They are declared once at start-up (RegisterFileTypes) and are
// named everywhere else by their name string: the file dialogs filter by a type name, a window
// or the score list accepts dropped files of a named type, the MIDI export creates a file of a
// named type.
//
// Mac type and creator codes have no meaning on Linux; they stay in the table. A file's Mac type
// is worked out from its extension (macTypeOf).

#include <QList>
#include <QString>
#include <QStringList>

struct DocumentType {
    QString name;          // "text/note", "binary/pref", "binary/midi", "text/plain"
    QString extension;     // without the dot; empty: none
    QString macType;       // four characters
    QString macCreator;    // four characters; "????" is any creator
    QString mimeType;      // empty: none
    bool imported = false; // false: the program's own (exported) type
    QString conformsTo;    // identifier of the more general type; empty: none
    QString identifier;    // reverse-domain identifier; set for the score type only
    // Linux only: the freedesktop MIME type under which the desktop knows these files, and the
    // label and glob patterns the file dialogs show for the type.
    QString desktopMimeType;
    QString filterLabel;
    QStringList filterPatterns;
};

// The four types in the order they are declared (one table).
const QList<DocumentType> &documentTypeTable();

// Declares the four types once; later calls change nothing.
void RegisterFileTypes();
bool fileTypesRegistered();
// The registered type of that name, or nullptr (also before RegisterFileTypes has run).
const DocumentType *documentType(const QString &name);

// The Qt name filter the open and save dialogs use for a type, e.g. "楽譜 (*.note)";
// empty for an unknown name.
QString nameFilter(const QString &typeName);
// The name a save dialog returns for a type: a type with an extension gets it appended when
// the chosen name lacks it ("Waltz" -> "Waltz.note"); types without one leave it as it is.
QString withTypeExtension(const QString &typeName, const QString &path);

// The longest file name the file systems take, in bytes of the file system's encoding
// (NAME_MAX), extension included.
constexpr int kFileNameMaxBytes = 255;

// The extension a save dialog gives a name of this type: the type's own, else that of the
// first of its dialog patterns ("note", "mid"); empty for a type without one.
QString saveExtension(const QString &typeName);

// The file name a save dialog proposes for a title: a name, never a path. Every "/" becomes
// "-" wherever it stands, NUL characters are dropped, and a title of "." or ".." proposes
// no name at all. A long title is cut, between two characters, so that the name with "." and
// the extension the dialog adds still fits in a file name.
QString proposedFileName(const QString &title, const QString &extension = QString());

// The Mac type a file counts as: ".note" and ".txt" files are "TEXT", ".mid"/".midi" files
// "Midi" (letter case ignored); anything else has none (empty).
QString macTypeOf(const QString &path);
// Whether a dropped or offered file belongs to a type: by extension for a type that has one,
// otherwise by the file's Mac type.
bool fileMatchesType(const QString &typeName, const QString &path);
