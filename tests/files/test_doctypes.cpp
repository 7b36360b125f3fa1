// The document types, the Mac type of a file on Linux, and the score list's rows.

#include "files/doctypes.h"
#include "files/scorelist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Exercises the document type table, the name helpers used by the file dialogs, the drop check,
// and the naming and numbering of score rows. Tests with a matching _data slot are table driven:
// Qt Test fills the rows first and then runs the test once per row. The type table is process-wide
// state filled by RegisterFileTypes, and Qt Test runs private slots in declaration order, so the
// slot that expects an empty table has to stay first. The folder listing test works on real files
// in a temporary directory, while the others compare plain values.
class TestDocTypes : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing is known before the types are declared.
    void nothingBeforeRegistration()
    {
        QVERIFY(!fileTypesRegistered());
        // An unknown name gives a null pointer, so callers must test the result before using it.
        QVERIFY(!documentType(QStringLiteral("text/note")));
        QVERIFY(nameFilter(QStringLiteral("text/note")).isEmpty());
    }

    void registeredOnceInTableOrder()
    {
        // The second call has to leave the table as it is. If it appended again, the exact list
        // comparison below would see eight names instead of four.
        RegisterFileTypes();
        RegisterFileTypes();
        QVERIFY(fileTypesRegistered());
        QStringList names;
        for (const DocumentType &t : documentTypeTable())
            names << t.name;
        // List equality covers order and length, so a type that is added or moved in the table
        // needs the same change here.
        QCOMPARE(names, QStringList({"text/note", "binary/pref", "binary/midi", "text/plain"}));
        for (const QString &n : names) {
            QVERIFY(documentType(n));
            QCOMPARE(documentType(n)->name, n);
        }
        QVERIFY(!documentType(QStringLiteral("text/html")));
    }

    void attributes_data()
    {
        // Columns must be declared before the first row, and each row streams its values in this
        // order. The names are the keys that QFETCH looks up in the test itself.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("macType");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("conformsTo");
        QTest::newRow("score") << "text/note" << "note" << "TEXT" << "Qzvr" << "text/plain" << false << "public.text";
        QTest::newRow("pref") << "binary/pref" << "" << "pref" << "Qzvr" << "" << true << "";
        // An empty extension does not mean that the type has no file patterns: the dialog filter
        // for binary/midi still lists *.mid and *.midi.
        QTest::newRow("midi") << "binary/midi" << "" << "Midi" << "Qzvr" << "" << true << "";
        QTest::newRow("plain") << "text/plain" << "" << "TEXT" << "????" << "" << true << "";
    }

    void attributes()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, macType);
        QFETCH(QString, creator);
        QFETCH(QString, mime);
        QFETCH(bool, imported);
        QFETCH(QString, conformsTo);
        // Registering again costs nothing and lets this slot run when it is selected alone on the
        // command line.
        RegisterFileTypes();
        const DocumentType *t = documentType(name);
        // QVERIFY returns from the slot on failure, so the dereferences below are not reached with
        // a null pointer.
        QVERIFY(t);
        QCOMPARE(t->extension, extension);
        QCOMPARE(t->macType, macType);
        QCOMPARE(t->macCreator, creator);
        QCOMPARE(t->mimeType, mime);
        QCOMPARE(t->imported, imported);
        QCOMPARE(t->conformsTo, conformsTo);
        // Only the score type has its own identifier, in reverse-domain form.
        QCOMPARE(t->identifier.isEmpty(), name != QLatin1String("text/note"));
        // Two dots mean at least three parts, as in a.b.c. Types with an empty identifier skip the
        // check.
        if (!t->identifier.isEmpty())
            QVERIFY(t->identifier.count(QLatin1Char('.')) >= 2);
    }

    void dialogFilters()
    {
        RegisterFileTypes();
        // The form is a label followed by space-separated patterns in parentheses, which is what
        // Qt's file dialogs parse. The plain text filter also takes *.note, so a score can be
        // picked there too.
        QCOMPARE(nameFilter(QStringLiteral("text/note")), QStringLiteral("楽譜 (*.note)"));
        QCOMPARE(nameFilter(QStringLiteral("binary/midi")), QStringLiteral("MIDI (*.mid *.midi)"));
        QCOMPARE(nameFilter(QStringLiteral("text/plain")), QStringLiteral("テキスト (*.note *.txt)"));
    }

    void saveNameExtension_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::newRow("score gets .note") << "text/note" << "/tmp/Waltz" << "/tmp/Waltz.note";
        QTest::newRow("score keeps .note") << "text/note" << "/tmp/Waltz.note" << "/tmp/Waltz.note";
        // The extension is compared without regard to case, and the user's spelling is kept, so no
        // second .note is added.
        QTest::newRow("any letter case") << "text/note" << "/tmp/Waltz.NOTE" << "/tmp/Waltz.NOTE";
        // Only the type's own extension counts as present. Here .txt is treated as part of the
        // name and .note goes after it.
        QTest::newRow("other extension kept") << "text/note" << "/tmp/a.txt" << "/tmp/a.txt.note";
        QTest::newRow("midi adds none") << "binary/midi" << "/tmp/Waltz" << "/tmp/Waltz";
        // A cancelled dialog gives an empty path, which must stay empty. With an extension added
        // it would look like a chosen file called ".note".
        QTest::newRow("cancelled") << "text/note" << "" << "";
    }

    void saveNameExtension()
    {
        QFETCH(QString, type);
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        RegisterFileTypes();
        QCOMPARE(withTypeExtension(type, chosen), saved);
    }

    // A title proposes a name, never a folder, wherever its slashes stand, and one that fits
    // in a file name (255 bytes) with the extension the dialog adds, cut between characters.
    void proposedFileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        const QString a = QStringLiteral("a"), kyoku = QStringLiteral("曲"), emoji = QStringLiteral("😀");
        QTest::newRow("plain") << "Waltz" << "note" << "Waltz";
        QTest::newRow("Japanese") << "曲名" << "note" << "曲名";
        // Each slash becomes one hyphen, so the title keeps its length and can no longer point
        // into another folder.
        QTest::newRow("absolute path") << "/x/y/z" << "note" << "-x-y-z";
        QTest::newRow("inner slash") << "作曲家/解説" << "note" << "作曲家-解説";
        QTest::newRow("trailing slash") << "a/" << "note" << "a-";
        QTest::newRow("parent folder") << "../up" << "note" << "..-up";
        // "." and ".." name folders in themselves, so nothing is proposed. "../up" above is kept,
        // because after the replacement it is an ordinary name.
        QTest::newRow("only a dot") << "." << "note" << "";
        QTest::newRow("two dots") << ".." << "note" << "";
        // The NUL is dropped, not replaced. File calls that take C strings would end the name at
        // it.
        QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "note" << "ab";
        QTest::newRow("empty") << "" << "note" << "";
        // The room for the title is 255 bytes less the dot and the extension: 250 with "note", 251
        // with "mid", and the full 255 when there is no extension and so no dot.
        QTest::newRow("250 bytes .note") << a.repeated(250) << "note" << a.repeated(250);
        QTest::newRow("252 bytes .note") << a.repeated(252) << "note" << a.repeated(250);
        QTest::newRow("253 bytes .note") << a.repeated(253) << "note" << a.repeated(250);
        QTest::newRow("254 bytes .note") << a.repeated(254) << "note" << a.repeated(250);
        QTest::newRow("251 bytes .mid") << a.repeated(251) << "mid" << a.repeated(251);
        QTest::newRow("252 bytes .mid") << a.repeated(252) << "mid" << a.repeated(251);
        QTest::newRow("253 bytes .mid") << a.repeated(253) << "mid" << a.repeated(251);
        QTest::newRow("254 bytes .mid") << a.repeated(254) << "mid" << a.repeated(251);
        QTest::newRow("300 bytes, no extension") << a.repeated(300) << "" << a.repeated(255);
        QTest::newRow("slashes, cut") << QStringLiteral("/").repeated(300) << "note" << QStringLiteral("-").repeated(250);
        // 3 bytes a character: 83 fill 249 bytes, an 84th would pass 250.
        QTest::newRow("Japanese at the limit .note") << kyoku.repeated(83) + a << "note" << kyoku.repeated(83) + a;
        QTest::newRow("Japanese past the limit .note") << kyoku.repeated(84) << "note" << kyoku.repeated(83);
        QTest::newRow("Japanese past the limit .mid") << kyoku.repeated(84) << "mid" << kyoku.repeated(83);
        // 1 + 83 x 3 = 250 bytes fills the room exactly, and the 84th character is left out whole.
        QTest::newRow("Japanese cut mid-character") << a + kyoku.repeated(84) << "note" << a + kyoku.repeated(83);
        // 4 bytes, two UTF-16 units: kept whole or left out whole.
        QTest::newRow("emoji at the limit .note") << a.repeated(246) + emoji << "note" << a.repeated(246) + emoji;
        // 247 + 4 = 251 bytes is one too many for .note, so the emoji goes and 247 bytes remain.
        // With .mid, in the next row, the same title just fits.
        QTest::newRow("emoji past the limit .note") << a.repeated(247) + emoji << "note" << a.repeated(247);
        QTest::newRow("emoji at the limit .mid") << a.repeated(247) + emoji << "mid" << a.repeated(247) + emoji;
        // 248 + 4 = 252 passes 251. The last "a" would still fit after the 248, but the cut ends
        // the name at the first character that does not fit and skips nothing.
        QTest::newRow("emoji past the limit .mid") << a.repeated(248) + emoji + a << "mid" << a.repeated(248);
    }

    void proposedFileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const QString proposed = ::proposedFileName(title, extension);
        QCOMPARE(proposed, name);
        const QString saved = extension.isEmpty() ? proposed : proposed + QLatin1Char('.') + extension;
        // The limit applies to the encoded name, so the size is taken in bytes after encodeName
        // and not in UTF-16 units.
        QVERIFY(QFile::encodeName(saved).size() <= kFileNameMaxBytes);
    }

    void macTypeOfFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("macType");
        QTest::newRow("score") << "/home/u/Waltz.note" << "TEXT";
        QTest::newRow("score upper case") << "Waltz.NOTE" << "TEXT";
        QTest::newRow("text") << "readme.txt" << "TEXT";
        QTest::newRow("midi") << "song.mid" << "Midi";
        QTest::newRow("midi long") << "song.MIDI" << "Midi";
        QTest::newRow("picture") << "photo.png" << "";
        // The dot is part of the match: "keynote" ends in "note" but has no extension.
        QTest::newRow("no extension") << "keynote" << "";
        QTest::newRow("note inside the name") << "a.note.png" << "";
    }

    void macTypeOfFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, macType);
        // The answer comes from the name's last extension alone. None of these paths has to exist.
        QCOMPARE(macTypeOf(path), macType);
    }

    void dropsByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("score on the window") << "text/note" << "a.note" << true;
        // A .txt file has the same Mac type, TEXT, as a score and is still refused here, so the
        // Mac type alone cannot decide a drop.
        QTest::newRow("text on the window") << "text/note" << "a.txt" << false;
        QTest::newRow("score on the list") << "text/plain" << "a.note" << true;
        QTest::newRow("text on the list") << "text/plain" << "a.txt" << true;
        QTest::newRow("midi on the list") << "text/plain" << "a.mid" << false;
        // A type that is not in the table accepts nothing, not even a .note file.
        QTest::newRow("unknown type") << "text/html" << "a.note" << false;
    }

    void dropsByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        RegisterFileTypes();
        QCOMPARE(fileMatchesType(type, path), accepted);
    }

    void rowNumbers_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        // Numbers are padded with a space to two characters. Wider ones simply grow and are never
        // cut.
        QTest::newRow("1") << 1 << " 1";
        QTest::newRow("9") << 9 << " 9";
        QTest::newRow("10") << 10 << "10";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "100";
        QTest::newRow("101") << 101 << "101";
        QTest::newRow("989") << 989 << "989";
        QTest::newRow("1000") << 1000 << "1000";
    }

    void rowNumbers()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(scorelist::rowNumber(n), text);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "Waltz.note" << true << "Waltz";
        // The first ".note" is removed wherever it stands, not the one at the end: "a.note b.note"
        // becomes "a b.note".
        QTest::newRow("first .note removed") << "a.note b.note" << true << "a b.note";
        QTest::newRow("double extension") << "x.note.note" << true << "x.note";
        QTest::newRow("upper case") << "Waltz.NOTE" << true << "Waltz";
        QTest::newRow("Japanese") << "エリーゼのために.note" << true << "エリーゼのために";
        QTest::newRow("no dot") << "keynote" << false << "keynote";
        QTest::newRow("other file") << "cover.png" << false << "cover.png";
    }

    void titles()
    {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QFETCH(QString, title);
        QCOMPARE(scorelist::isScoreName(name), listed);
        // Titles are also asked for names that are not listed. Without a ".note" to remove they
        // come back unchanged.
        QCOMPARE(scorelist::scoreTitle(name), title);
    }

    void listingAFolder()
    {
        QTemporaryDir app;
        // Both calls only build a path. The folder does not exist yet, which the next checks rely
        // on.
        const QString folder =
            scorelist::categoryFolder(scorelist::libraryFolder(app.path()), QStringLiteral("Score00"));
        QCOMPARE(folder, app.path() + QStringLiteral("/Velkora/ScoreBox/Score00"));
        // Missing: an empty list.
        QVERIFY(scorelist::folderItems(folder).isEmpty());
        QVERIFY(scorelist::rows(scorelist::folderItems(folder)).isEmpty());

        QVERIFY(QDir().mkpath(folder));
        // The names are created out of order and in mixed case, so the expected rows show that
        // sorting ignores case and that readme.txt is left out.
        for (const char *name : {"b.note", "A.note", "readme.txt", "c.NOTE"}) {
            QFile f(folder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(folder).mkdir(QStringLiteral("folder.note")));   // the kind is not tested
        const QList<QStringList> rows = scorelist::rows(scorelist::folderItems(folder));
        const QList<QStringList> expected = {
            {" 1", "A"}, {" 2", "b"}, {" 3", "c"}, {" 4", "folder"},
        };
        QCOMPARE(rows, expected);
    }

    void hundredScoresNumberWhole()
    {
        QStringList names;
        // The three-digit padding gives s000 to s100, so the name at index i belongs to row number
        // i + 1.
        for (int i = 0; i < 101; ++i)
            names << QStringLiteral("s%1.note").arg(i, 3, 10, QLatin1Char('0'));
        const QList<QStringList> rows = scorelist::rows(names);
        QCOMPARE(rows.size(), 101);
        // Index 98 holds row 99. The last row, number 101, has the title s100 because the names
        // start at s000.
        QCOMPARE(rows[98][0], QStringLiteral("99"));
        QCOMPARE(rows[99][0], QStringLiteral("100"));
        QCOMPARE(rows[100], QStringList({"101", "s100"}));
    }
};

// This main creates no GUI application, which is enough for strings and files. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDocTypes)
#include "test_doctypes.moc"
