/*
 * Keeps the table of document types and answers what depends on it: dialog filters, extensions,
 * proposed file names, and whether a file belongs to a type. RegisterFileTypes copies the fixed
 * table into a registry, and lookups by name read that registry through documentType, not the
 * table. Until it has run, nameFilter and saveExtension give empty text, withTypeExtension returns
 * the path unchanged and fileMatchesType says no. proposedFileName and macTypeOf need no
 * registration.
 */
#include "files/doctypes.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kCreator = QStringLiteral("Qzvr");

QList<DocumentType> makeTable()
{
    QList<DocumentType> t;
    // name, extension, Mac type, creator, MIME, imported, conforms to, identifier,
    // desktop MIME, dialog label, dialog patterns
    t.append({QStringLiteral("text/note"), QStringLiteral("note"), QStringLiteral("TEXT"), kCreator,
              QStringLiteral("text/plain"), false, QStringLiteral("public.text"),
              QStringLiteral("org.velkora.note"), QStringLiteral("text/x-velkora-note"),
              QStringLiteral("楽譜"), {QStringLiteral("*.note")}});
    t.append({QStringLiteral("binary/pref"), QString(), QStringLiteral("pref"), kCreator, QString(), true,
              QString(), QString(), QString(), QStringLiteral("環境設定"), {QStringLiteral("*")}});
    // The order of the patterns counts: this type has no extension of its own, so saveExtension
    // takes the first pattern and gives "mid".
    t.append({QStringLiteral("binary/midi"), QString(), QStringLiteral("Midi"), kCreator, QString(), true,
              QString(), QString(), QStringLiteral("audio/midi"), QStringLiteral("MIDI"),
              {QStringLiteral("*.mid"), QStringLiteral("*.midi")}});
    t.append({QStringLiteral("text/plain"), QString(), QStringLiteral("TEXT"), QStringLiteral("????"),
              QString(), true, QString(), QString(), QStringLiteral("text/plain"), QStringLiteral("テキスト"),
              {QStringLiteral("*.note"), QStringLiteral("*.txt")}});
    return t;
}

QList<DocumentType> &registry()
{
    static QList<DocumentType> r;
    return r;
}

} // namespace

const QList<DocumentType> &documentTypeTable()
{
    static const QList<DocumentType> table = makeTable();
    return table;
}

void RegisterFileTypes()
{
    // documentType hands out pointers into the registry, and a further append could move its
    // elements, so the list is filled once and then left alone.
    if (!registry().isEmpty())
        return;
    for (const DocumentType &t : documentTypeTable())
        registry().append(t);
}

bool fileTypesRegistered()
{
    return !registry().isEmpty();
}

const DocumentType *documentType(const QString &name)
{
    for (const DocumentType &t : registry()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

QString nameFilter(const QString &typeName)
{
    const DocumentType *t = documentType(typeName);
    if (!t)
        return QString();
    return t->filterLabel + QStringLiteral(" (") + t->filterPatterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString withTypeExtension(const QString &typeName, const QString &path)
{
    const DocumentType *t = documentType(typeName);
    // An empty path stays empty instead of turning into a bare ".note".
    if (!t || t->extension.isEmpty() || path.isEmpty())
        return path;
    const QString suffix = QLatin1Char('.') + t->extension;
    // Letter case is ignored, so "Waltz.NOTE" does not become "Waltz.NOTE.note".
    if (path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    return path + suffix;
}

QString saveExtension(const QString &typeName)
{
    const DocumentType *t = documentType(typeName);
    if (!t)
        return QString();
    if (!t->extension.isEmpty())
        return t->extension;
    for (const QString &pattern : t->filterPatterns) {
        // A bare "*" names no extension, so "binary/pref" falls through to the empty result, while
        // "text/plain" gets "note" from its first pattern.
        if (pattern.startsWith(QLatin1String("*.")))
            return pattern.mid(2);
    }
    return QString();
}

QString proposedFileName(const QString &title, const QString &extension)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    // Tested after the NUL characters are gone, since a dot followed by a NUL has only now become
    // ".".
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // Longer than a file name may be, the save dialog could not take it: it is cut after the
    // last whole character that fits, a surrogate pair counting as one character.
    const int room = kFileNameMaxBytes
        - (extension.isEmpty() ? 0 : int(QFile::encodeName(QLatin1Char('.') + extension).size()));
    // With the extension "note" the room is 255 - 5 = 250 bytes; in UTF-8 a long title of kana,
    // three bytes each, is cut to 83 characters or 249 bytes.
    if (QFile::encodeName(name).size() <= room)
        return name;
    int bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size()
                          && name.at(end + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const int size = int(QFile::encodeName(name.mid(end, length)).size());
        if (bytes + size > room)
            break;
        bytes += size;
        end += length;
    }
    return name.left(end);
}

QString macTypeOf(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("note") || ext == QLatin1String("txt"))
        return QStringLiteral("TEXT");
    if (ext == QLatin1String("mid") || ext == QLatin1String("midi"))
        return QStringLiteral("Midi");
    return QString();
}

bool fileMatchesType(const QString &typeName, const QString &path)
{
    const DocumentType *t = documentType(typeName);
    if (!t)
        return false;
    // Files ending in .note and .txt share the Mac type "TEXT", so the score type goes by
    // extension: a .txt file matches "text/plain" but not "text/note".
    if (!t->extension.isEmpty())
        return QFileInfo(path).suffix().compare(t->extension, Qt::CaseInsensitive) == 0;
    return macTypeOf(path) == t->macType;
}
