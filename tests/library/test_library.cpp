// The score library and its list, through the real window offscreen, in a home folder of its
// own (the Trash and the Desktop live there).

#include "app/app.h"
#include "files/doctypes.h"
#include "files/reasons.h"
#include "files/scorelist.h"
#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/full_disk.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QTest>
#include <QTreeWidget>

#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDeleteKey = 51;
constexpr int kKeypadMinusKey = 78;
constexpr int kKeypadPlusKey = 69;

QByteArray scoreLine(const QString &title, const QString &token)
{
    return ("120,144,0,60,60,0,0,0,9,4," + token + " ;" + title + ";作曲家;0;0;7;0;0;\r").toUtf8();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Every entry of a folder, hidden ones included, as the system names them.
QList<QByteArray> entries(const QString &folder)
{
    QList<QByteArray> out;
    for (const scorelist::Item &i : scorelist::folderEntries(folder))
        out << i.native;
    return out;
}

bool writeNative(const QByteArray &path, const QByteArray &bytes)
{
    FILE *f = std::fopen(path.constData(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    return std::fclose(f) == 0 && ok;
}

QByteArray readNative(const QByteArray &path)
{
    QFile f;
    FILE *c = std::fopen(path.constData(), "rb");
    if (!c)
        return QByteArray("<missing>");
    f.open(c, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return f.readAll();
}

// While it lives, files are reached with the rights of an ordinary user where the test runs
// as root (who reads any folder), through the thread's file-system user and group. ok() is
// false when root's rights could not be put aside.
class OrdinaryUserRights {
public:
    explicit OrdinaryUserRights(bool wanted)
    {
        if (!wanted || ::geteuid() != 0)
            return;
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        switched_ = true;
        ok_ = ::setfsuid(uid_t(-1)) == kNobody && ::setfsgid(gid_t(-1)) == kNobody;
    }
    ~OrdinaryUserRights()
    {
        if (switched_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    OrdinaryUserRights(const OrdinaryUserRights &) = delete;
    OrdinaryUserRights &operator=(const OrdinaryUserRights &) = delete;
    bool ok() const { return ok_; }

private:
    static constexpr unsigned kNobody = 65534;
    bool switched_ = false;
    bool ok_ = true;
};

const char *const kTmpfsChildVariable = "VELKORA_LIBRARY_TMPFS_CHILD";

// Run in a child process with its own mount namespace: a score of 8,000 bytes is moved from the
// disk into a folder on a 4 KB tmpfs. Exit 0 when the move failed, said why, left the score
// where it was and nothing in the folder; 77 when no tmpfs could be mounted.
int tmpfsChild(const QString &dir)
{
    const QString full = dir + QStringLiteral("/full");
    if (!QDir().mkpath(full))
        return 2;
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=4k") != 0)
        return 77;
    const QString source = dir + QStringLiteral("/Waltz.note");
    const QByteArray bytes(8000, 'w');
    if (!writeAll(source, bytes))
        return 3;
    QString error;
    const QString moved = scorelist::moveInto(source, full, &error);
    std::printf("moved=%s error=%s\n", qPrintable(moved), qPrintable(error));
    if (!moved.isEmpty())
        return 4;
    if (error != filereason::fromErrno(ENOSPC))
        return 5;
    if (readAll(source) != bytes)
        return 6;
    if (!entries(full).isEmpty())
        return 7;   // a partial or empty file was left behind
    return 0;
}

} // namespace

class TestLibrary : public QObject, WindowFixture {
    Q_OBJECT

    QString library() const { return scorelist::libraryFolder(data->path()); }
    QString category(int i) const { return library() + "/Score0" + QString::number(i); }
    QString desktop() const { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }
    QStringList shownTitles() const
    {
        QStringList t;
        for (int r = 0; r < w->LB0()->ListCount(); ++r)
            t << w->LB0()->Cell(r, 0) + "|" + w->LB0()->Cell(r, 1);
        return t;
    }
    void put(int cat, const QString &name, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(category(cat)));
        QVERIFY(writeAll(category(cat) + "/" + name, bytes));
    }

private slots:
    void initTestCase() { RegisterFileTypes(); }
    void init()
    {
        makeFolders();
        QDir(QDir::homePath()).removeRecursively();
        QVERIFY(QDir().mkpath(QDir::homePath()));
    }
    void cleanup() { destroyWindow(); }

    // ---- Rules

    void rowsOfNames()
    {
        const QStringList names{"Waltz.note", "a.note b.note", "x.note.note", "keynote", "Song.NOTE",
                                "readme.txt"};
        QCOMPARE(scorelist::rows(names),
                 (QList<QStringList>{{" 1", "Waltz"}, {" 2", "a b.note"}, {" 3", "x.note"}, {" 4", "Song"}}));
        QCOMPARE(scorelist::listedNames(names),
                 (QStringList{"Waltz.note", "a.note b.note", "x.note.note", "Song.NOTE"}));
    }

    void freeNamesNeverTakeAnExistingName_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("free");
        QTest::newRow("free") << QStringList{} << "Waltz.note" << "Waltz.note";
        QTest::newRow("taken") << QStringList{"Waltz.note"} << "Waltz.note" << "Waltz 2.note";
        QTest::newRow("two taken") << QStringList{"Waltz.note", "Waltz 2.note"} << "Waltz.note" << "Waltz 3.note";
        QTest::newRow("upper case extension") << QStringList{"Song.NOTE"} << "Song.NOTE" << "Song 2.NOTE";
        QTest::newRow("no dot") << QStringList{"keynote"} << "keynote" << "keynote 2";
    }
    void freeNamesNeverTakeAnExistingName()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, free);
        QTemporaryDir dir;
        for (const QString &p : present)
            QVERIFY(writeAll(dir.filePath(p), "x"));
        QCOMPARE(scorelist::freeName(dir.path(), name), free);
    }

    void moveIntoKeepsBothFiles()
    {
        QTemporaryDir from, to;
        QVERIFY(writeAll(from.filePath("Waltz.note"), "new"));
        QVERIFY(writeAll(to.filePath("Waltz.note"), "old"));
        QString error;
        const QString moved = scorelist::moveInto(from.filePath("Waltz.note"), to.path(), &error);
        QCOMPARE(moved, to.filePath("Waltz 2.note"));
        QCOMPARE(readAll(to.filePath("Waltz.note")), QByteArray("old"));
        QCOMPARE(readAll(to.filePath("Waltz 2.note")), QByteArray("new"));
        QVERIFY(!QFile::exists(from.filePath("Waltz.note")));
        // A file that is gone is reported, not moved.
        QVERIFY(scorelist::moveInto(from.filePath("Waltz.note"), to.path(), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // ---- The window

    void firstUseMakesTheTenCategories()
    {
        QVERIFY(!QFile::exists(library()));
        build();
        for (int i = 0; i < 10; ++i)
            QVERIFY2(QFileInfo(category(i)).isDir(), qPrintable(category(i)));
        QCOMPARE(w->selectDB, QStringLiteral("Score00"));
        QCOMPARE(w->LB0()->ListCount(), 0);
        QCOMPARE(w->LB0()->ListIndex(), -1);
        // A double click on the empty list does nothing.
        w->LB0_DoubleClick(w->LB0());
        QCOMPARE(cellCount(), 0);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    }

    void categoriesListTheirScores()
    {
        put(0, "Menuet.note", scoreLine("Menuet", "C494"));
        put(0, "Gavotte.note", scoreLine("Gavotte", "D494"));
        put(0, "notes.txt", "not listed");
        put(3, "Finlandia.NOTE", scoreLine("Finlandia", "E494"));
        build();
        QCOMPARE(shownTitles(), (QStringList{" 1|Gavotte", " 2|Menuet"}));
        QCOMPARE(w->LB0()->ListIndex(), 0);

        w->MBB_Action(w->MBB(3));
        QCOMPARE(w->selectDB, QStringLiteral("Score03"));
        QCOMPARE(shownTitles(), (QStringList{" 1|Finlandia"}));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(w->MBB(i)->Value(), i == 3);

        w->MBB_Action(w->MBB(5));
        QCOMPARE(w->LB0()->ListCount(), 0);
        QCOMPARE(w->LB0()->ListIndex(), -1);
    }

    void doubleClickLoadsTheRow()
    {
        put(0, "Gavotte.note", scoreLine("Gavotte", "D494"));
        put(0, "Song.NOTE", scoreLine("Song", "E494"));
        build();
        w->NoteChanged = false;
        w->ChangeTarvo("G494");
        w->markEdited();
        // A real double click on the second row; the unsaved score is given up when asked.
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);
        QTreeWidget *view = w->LB0()->view();
        const QRect r = view->visualItemRect(view->topLevelItem(1));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(cellCount(), 1);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Song"));   // the row keeps its real file name
        QVERIFY(w->NoteChanged);
        QVERIFY(!w->unsavedEdits);   // the score is as the file holds it
        QVERIFY(!w->noteReading);
        QVERIFY(!w->ST(17)->Visible());
    }

    // A real double click below the last row is on no row: the selected row is neither
    // opened nor, with Delete held, sent to the Trash.
    void doubleClickBelowTheRowsDoesNothing_data()
    {
        QTest::addColumn<bool>("deleteHeld");
        QTest::newRow("open") << false;
        QTest::newRow("Delete held") << true;
    }
    void doubleClickBelowTheRowsDoesNothing()
    {
        QFETCH(bool, deleteHeld);
        put(0, "Gavotte.note", scoreLine("Gavotte", "D494"));
        put(0, "Menuet.note", scoreLine("Menuet", "C494"));
        build();
        w->DelayTimer_Action(w->DelayTimer());   // the list is shown
        QTreeWidget *view = w->LB0()->view();
        const QRect last = view->visualItemRect(view->topLevelItem(1));
        const QPoint below(last.center().x(), last.bottom() + 2 * last.height());
        QVERIFY(below.y() < view->viewport()->height());
        QVERIFY(!view->indexAt(below).isValid());
        fakes.keys->setKeyDown(kDeleteKey, deleteHeld);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, below);
        fakes.keys->setKeyDown(kDeleteKey, false);
        QCOMPARE(cellCount(), 0);
        QCOMPARE(files(category(0)), (QStringList{"Gavotte.note", "Menuet.note"}));
        QCOMPARE(shownTitles(), (QStringList{" 1|Gavotte", " 2|Menuet"}));
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        // The same double click on the second row acts on that row.
        fakes.keys->setKeyDown(kDeleteKey, deleteHeld);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, last.center());
        fakes.keys->setKeyDown(kDeleteKey, false);
        if (deleteHeld)
            QCOMPARE(files(category(0)), QStringList{"Gavotte.note"});
        else
            QCOMPARE(w->EF(0)->Text(), QStringLiteral("Menuet"));
    }

    void failedLoadReturnsToIdleAndSaysSo_data()
    {
        // Told as the File menu's Open tells it.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        const QString notAScore = QStringLiteral("楽譜ファイルではありません。");
        QTest::newRow("file gone") << "gone" << QStringLiteral("楽譜ファイルを開けませんでした。");
        QTest::newRow("not a score") << "garbage" << notAScore;
        QTest::newRow("unreadable") << "folder" << notAScore;
        QTest::newRow("a pipe, never read") << "fifo" << notAScore;
    }
    void failedLoadReturnsToIdleAndSaysSo()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        put(0, "Bad.note", scoreLine("Bad", "C494"));
        put(0, "Good.note", scoreLine("Good", "C494"));
        build();
        w->ChangeTarvo("G494 A494");
        const QString bad = category(0) + "/Bad.note";
        if (how == "gone")
            QVERIFY(QFile::remove(bad));
        else if (how == "garbage")
            QVERIFY(writeAll(bad, QByteArray(20, '\0')));
        else if (how == "fifo")
            QVERIFY(QFile::remove(bad) && ::mkfifo(QFile::encodeName(bad).constData(), 0600) == 0);
        else
            QVERIFY(QFile::remove(bad) && QDir().mkpath(bad));   // a folder named like a score
        w->LB0()->setListIndex(0);

        QVERIFY(!w->SetNotes());   // list playback is told, and skips the row
        QCOMPARE(cellCount(), 2);

        w->LB0_DoubleClick(w->LB0());
        QVERIFY(!w->noteReading);
        QVERIFY(!w->busy());
        QVERIFY(!w->ST(17)->Visible());
        QCOMPARE(cellCount(), 2);   // the score on the staff stays
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, message);
        QVERIFY(fakes.dialogs->messagesShown.first().explanation.startsWith(QStringLiteral("Bad.note")));
        QVERIFY(shownTitles().last().endsWith(QStringLiteral("|Good")));
        w->LB0()->setListIndex(w->LB0()->ListCount() - 1);
        QVERIFY(w->SetNotes());
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Good"));
    }

    void busyWindowIgnoresTheDoubleClick()
    {
        put(0, "Gavotte.note", scoreLine("Gavotte", "D494"));
        build();
        w->playflag = true;
        w->LB0_DoubleClick(w->LB0());
        w->playflag = false;
        QCOMPARE(cellCount(), 0);
    }

    void deleteHeldSendsTheRowToTheTrash()
    {
        put(0, "Gavotte.note", scoreLine("Gavotte", "D494"));
        put(0, "Menuet.note", scoreLine("Menuet", "C494"));
        put(1, "Gavotte.note", scoreLine("Gavotte", "E494"));
        build();
        fakes.keys->setKeyDown(kDeleteKey, true);
        w->LB0_DoubleClick(w->LB0());
        QCOMPARE(shownTitles(), QStringList{" 1|Menuet"});
        // A second file of the same name goes to the Trash too, beside the first.
        w->MBB_Action(w->MBB(1));
        w->LB0_DoubleClick(w->LB0());
        fakes.keys->setKeyDown(kDeleteKey, false);
        QCOMPARE(w->LB0()->ListCount(), 0);
        QCOMPARE(cellCount(), 0);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
        const QStringList trashed = files(trash);
        QCOMPARE(trashed.size(), 2);
        QByteArrayList contents;
        for (const QString &f : trashed)
            contents << readAll(trash + "/" + f);
        std::sort(contents.begin(), contents.end());
        QCOMPARE(contents, (QByteArrayList{scoreLine("Gavotte", "D494"), scoreLine("Gavotte", "E494")}));
    }

    // A name too long for its Trash record ("<name>.trashinfo" over 255 bytes): the entry
    // takes a shortened name, cut between characters, that no other entry has, and its record
    // keeps the full original path.
    void aLongNameGoesToTheTrashUnderAShortenedName()
    {
        const QString name = QString(83, QChar(0x697d)) + ".note";   // 83 x "楽": 254 bytes
        QCOMPARE(name.toUtf8().size(), 254);
        put(0, name, scoreLine("One", "D494"));
        put(1, name, scoreLine("Two", "E494"));
        build();
        fakes.keys->setKeyDown(kDeleteKey, true);
        w->LB0_DoubleClick(w->LB0());
        w->MBB_Action(w->MBB(1));
        w->LB0_DoubleClick(w->LB0());
        fakes.keys->setKeyDown(kDeleteKey, false);
        QVERIFY2(fakes.dialogs->messagesShown.isEmpty(), qPrintable(fakes.dialogs->messagesShown.value(0).explanation));
        QVERIFY(files(category(0)).isEmpty());
        QVERIFY(files(category(1)).isEmpty());

        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        const QList<QByteArray> trashed = entries(trash + "/files");
        QCOMPARE(trashed.size(), 2);
        QCOMPARE(entries(trash + "/info").size(), 2);
        QByteArrayList contents, origins;
        for (const QByteArray &entry : trashed) {
            QVERIFY2(entry.size() + 10 <= 255, entry.constData());
            QCOMPARE(QString::fromUtf8(entry).toUtf8(), entry);   // whole characters
            QVERIFY2(entry.endsWith(".note"), entry.constData());
            contents << readNative(scorelist::nativePath(trash + "/files", entry));
            const QByteArray info = readNative(scorelist::nativePath(trash + "/info", entry + ".trashinfo"));
            const qsizetype from = info.indexOf("Path=") + 5;
            QVERIFY2(from >= 5, info.constData());
            origins << QByteArray::fromPercentEncoding(info.mid(from, info.indexOf('\n', from) - from));
        }
        std::sort(contents.begin(), contents.end());
        QCOMPARE(contents, (QByteArrayList{scoreLine("One", "D494"), scoreLine("Two", "E494")}));
        std::sort(origins.begin(), origins.end());
        QVERIFY2(origins.at(0).endsWith("/Score00/" + name.toUtf8()), origins.at(0).constData());
        QVERIFY2(origins.at(1).endsWith("/Score01/" + name.toUtf8()), origins.at(1).constData());
    }

    void keypadMinusDragMovesToTheDesktopUnderAFreeName()
    {
        put(0, "Gavotte.note", scoreLine("Gavotte", "D494"));
        QVERIFY(QDir().mkpath(desktop()));
        QVERIFY(writeAll(desktop() + "/Gavotte.note", "mine"));
        build();
        DragItem drag;
        // Without the key the drag goes on and nothing moves.
        QVERIFY(w->LB0_DragRow(w->LB0(), &drag, 0));
        QCOMPARE(w->LB0()->ListCount(), 1);

        fakes.keys->setKeyDown(kKeypadMinusKey, true);
        w->playflag = true;   // while one score plays the drag is refused
        QVERIFY(!w->LB0_DragRow(w->LB0(), &drag, 0));
        QCOMPARE(w->LB0()->ListCount(), 1);
        w->playflag = false;
        w->randomP = true;    // the other busy states do not refuse it
        QVERIFY(w->LB0_DragRow(w->LB0(), &drag, 0));
        w->randomP = false;
        fakes.keys->setKeyDown(kKeypadMinusKey, false);

        QCOMPARE(w->LB0()->ListCount(), 0);
        QCOMPARE(readAll(desktop() + "/Gavotte.note"), QByteArray("mine"));
        QCOMPARE(readAll(desktop() + "/Gavotte 2.note"), scoreLine("Gavotte", "D494"));
    }

    void keypadPlusDropMovesIntoTheCategory()
    {
        put(2, "Waltz.note", scoreLine("Waltz", "C494"));
        build();
        w->MBB_Action(w->MBB(2));
        QTemporaryDir outside;
        const QString dropped = outside.filePath("Waltz.note");
        QVERIFY(writeAll(dropped, scoreLine("Waltz", "E494")));
        DragItem drop;
        drop.files = {dropped, outside.filePath("other.note")};

        // Without keypad plus: nothing moves.
        w->LB0_DropObject(w->LB0(), &drop, 0);
        QVERIFY(QFile::exists(dropped));

        fakes.keys->setKeyDown(kKeypadPlusKey, true);
        w->LB0()->dropFiles(drop.files, 2);
        fakes.keys->setKeyDown(kKeypadPlusKey, false);
        QVERIFY(!QFile::exists(dropped));
        QCOMPARE(files(category(2)), (QStringList{"Waltz 2.note", "Waltz.note"}));
        // Listed by name: the blank sorts before the dot.
        QCOMPARE(readAll(category(2) + "/Waltz.note"), scoreLine("Waltz", "C494"));
        QCOMPARE(shownTitles(), (QStringList{" 1|Waltz 2", " 2|Waltz"}));

        // A name ending in "note" without the dot moves but is not listed.
        QVERIFY(writeAll(outside.filePath("keynote"), "k"));
        drop.files = {outside.filePath("keynote")};
        fakes.keys->setKeyDown(kKeypadPlusKey, true);
        w->LB0_DropObject(w->LB0(), &drop, 0);
        fakes.keys->setKeyDown(kKeypadPlusKey, false);
        QVERIFY(QFile::exists(category(2) + "/keynote"));
        QCOMPARE(w->LB0()->ListCount(), 2);
    }

    void failedMoveIsTold()
    {
        build();
        // A file standing where the category folder should be: the move cannot happen.
        QVERIFY(QDir(category(4)).removeRecursively());
        QVERIFY(writeAll(category(4), "in the way"));
        w->MBB_Action(w->MBB(4));
        QTemporaryDir outside;
        QVERIFY(writeAll(outside.filePath("Song.note"), scoreLine("Song", "C494")));
        DragItem drop;
        drop.files = {outside.filePath("Song.note")};
        fakes.keys->setKeyDown(kKeypadPlusKey, true);
        w->LB0_DropObject(w->LB0(), &drop, 0);
        fakes.keys->setKeyDown(kKeypadPlusKey, false);
        QVERIFY(QFile::exists(outside.filePath("Song.note")));
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("楽譜を分類に移せませんでした。"));
    }

    // A category folder that cannot be read says why in place of its rows, and keeps none of
    // the other categories from being made or listed.
    void aCategoryThatCannotBeReadSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a loop of links") << "loop" << QStringLiteral("シンボリックリンクが循環しているか、多すぎます。");
        QTest::newRow("a file") << "file" << QStringLiteral("フォルダのあるべき場所にファイルがあります。");
        QTest::newRow("no read permission") << "unreadable" << QStringLiteral("アクセス権がありません。");
    }
    void aCategoryThatCannotBeReadSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(library()));
        const QString broken = category(2);
        if (how == "loop") {
            QVERIFY(QFile::link(broken, broken));
        } else if (how == "file") {
            QVERIFY(writeAll(broken, "in the way"));
        } else {
            QVERIFY(QDir().mkpath(broken));
            QVERIFY(::chmod(QFile::encodeName(broken).constData(), 0) == 0);
            // Root reads any folder: the list is then read with an ordinary user's rights.
            QVERIFY(::chmod(QFile::encodeName(data->path()).constData(), 0755) == 0);
        }
        build();
        QVERIFY(w->LB0()->EmptyText().isEmpty());   // Score00 is read
        for (int i = 0; i < 10; ++i)
            if (i != 2)
                QVERIFY2(QFileInfo(category(i)).isDir(), qPrintable(category(i)));
        QTreeWidget *view = w->LB0()->view();
        const QImage blank = view->viewport()->grab().toImage();

        {
            OrdinaryUserRights rights(how == "unreadable");
            if (!rights.ok())
                QSKIP("the folder stays readable: running as root, and the rights of an ordinary user cannot be taken");
            w->MBB_Action(w->MBB(2));
        }
        QCOMPARE(w->LB0()->ListCount(), 0);
        QCOMPARE(w->LB0()->ListIndex(), -1);
        QCOMPARE(w->LB0()->EmptyText(), QStringLiteral("フォルダ「Score02」の中を表示できません。\n") + reason);
        QVERIFY(view->viewport()->grab().toImage() != blank);   // the text is drawn
        w->LB0_DoubleClick(w->LB0());
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());

        // Another category lists as before, without the text.
        put(3, "Waltz.note", scoreLine("Waltz", "C494"));
        w->MBB_Action(w->MBB(3));
        QCOMPARE(shownTitles(), QStringList{" 1|Waltz"});
        QVERIFY(w->LB0()->EmptyText().isEmpty());
        w->MBB_Action(w->MBB(5));
        QVERIFY(w->LB0()->EmptyText().isEmpty());
        QCOMPARE(view->viewport()->grab().toImage(), blank);
    }

    // A name that is not valid UTF-8 reaching the program from outside is taken by its bytes:
    // named on the command line, or dropped on the window or on the list (the drop's URL
    // carries the bytes percent-encoded).
    void aNameThatIsNotUtf8FromOutsideKeepsItsBytes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("command line") << "argv";
        QTest::newRow("drop on the window") << "window";
        QTest::newRow("drop on the list, keypad plus held") << "list";
    }
    void aNameThatIsNotUtf8FromOutsideKeepsItsBytes()
    {
        QFETCH(QString, how);
        const QByteArray name = "Menuet \xe9t\xe9.note";   // Latin-1 bytes, not UTF-8
        QTemporaryDir outside;
        const QByteArray file = scorelist::nativePath(outside.path(), name);
        QVERIFY(writeNative(file, scoreLine("Menuet", "D494")));
        const auto removeFile = qScopeGuard([&] { ::unlink(file.constData()); });   // beyond QDir's reach
        build();
        // As another program offers the file: its bytes percent-encoded in a file URL.
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), "file://" + file.toPercentEncoding("/") + "\r\n");

        if (how == "argv") {
            QByteArray program("velkora"), option("-x"), path(file);
            char *argv[] = {program.data(), option.data(), path.data(), nullptr};
            OpenDocumentArguments(3, argv);
            QTRY_COMPARE(w->EF(0)->Text(), QStringLiteral("Menuet"));
        } else if (how == "window") {
            QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &drop);
        } else {
            w->DelayTimer_Action(w->DelayTimer());   // the list is shown
            w->MBB_Action(w->MBB(2));
            QWidget *viewport = w->LB0()->view()->viewport();
            QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(20, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            fakes.keys->setKeyDown(kKeypadPlusKey, true);
            QCoreApplication::sendEvent(viewport, &drop);
            fakes.keys->setKeyDown(kKeypadPlusKey, false);
            QVERIFY2(fakes.dialogs->messagesShown.isEmpty(), qPrintable(fakes.dialogs->messagesShown.value(0).explanation));
            QCOMPARE(entries(category(2)), QList<QByteArray>{name});
            QCOMPARE(readNative(file), QByteArray("<missing>"));
            QCOMPARE(w->LB0()->ListCount(), 1);
            w->LB0_DoubleClick(w->LB0());
        }
        QVERIFY2(fakes.dialogs->messagesShown.isEmpty(), qPrintable(fakes.dialogs->messagesShown.value(0).explanation));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Menuet"));
        QCOMPARE(w->ICV(1)->note, QStringLiteral("D494"));
    }

    // ---- Moves are whole or nothing

    // Across file systems a move is a copy: on a full disk nothing is left at the target and
    // the score stays where it was.
    void moveOntoAFullFileSystemLeavesNothing()
    {
        QTemporaryDir dir;
        const TmpfsChildRun run = runTmpfsChild(kTmpfsChildVariable, dir.path());
        VERIFY_TMPFS_CHILD(run);
    }

    // The same through the window: the Desktop on another file system (tmpfs under /dev/shm),
    // a file-size limit as the full disk; then the same move with room succeeds, whole.
    void dragToADesktopOnAnotherDiskIsWholeOrNothing()
    {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
            QSKIP("no /dev/shm here");
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/velkora-desktop-XXXXXX"));
        QVERIFY(elsewhere.isValid());
        QVERIFY(QFile::link(elsewhere.path(), desktop()));
        struct stat a {}, b {};
        QVERIFY(::stat(QFile::encodeName(elsewhere.path()).constData(), &a) == 0);
        QVERIFY(::stat(QFile::encodeName(QDir::homePath()).constData(), &b) == 0);
        if (a.st_dev == b.st_dev)
            QSKIP("/dev/shm is on the same file system as the home folder here");

        QByteArray big(6000, 'x');
        big.append(scoreLine("Big", "C494"));
        put(0, "Big.note", big);
        QVERIFY(writeAll(desktop() + "/Big.note", "mine"));   // the move needs a free name
        build();
        DragItem drag;
        fakes.keys->setKeyDown(kKeypadMinusKey, true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^楽譜をデスクトップに移せませんでした。")));
        {
            FileSizeLimit limit(1024);
            QVERIFY(limit.ok());
            QVERIFY(w->LB0_DragRow(w->LB0(), &drag, 0));
        }
        QCOMPARE(readAll(category(0) + "/Big.note"), big);                   // the score stays
        QCOMPARE(entries(desktop()), QList<QByteArray>{"Big.note"});         // nothing partial
        QCOMPARE(readAll(desktop() + "/Big.note"), QByteArray("mine"));
        QCOMPARE(w->LB0()->ListCount(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        const MessageSpec &m = fakes.dialogs->messagesShown.first();
        QCOMPARE(m.message, QStringLiteral("楽譜をデスクトップに移せませんでした。"));
        QCOMPARE(m.explanation, QStringLiteral("Big.note\nファイルが大きすぎます。\n楽譜は元の場所にあります。"));

        // With room: moved whole, under a free name, with its permissions.
        QVERIFY(::chmod(QFile::encodeName(category(0) + "/Big.note").constData(), 0640) == 0);
        QVERIFY(w->LB0_DragRow(w->LB0(), &drag, 0));
        fakes.keys->setKeyDown(kKeypadMinusKey, false);
        QCOMPARE(readAll(desktop() + "/Big 2.note"), big);
        struct stat copied {};
        QVERIFY(::stat(QFile::encodeName(desktop() + "/Big 2.note").constData(), &copied) == 0);
        QCOMPARE(copied.st_mode & 0777, mode_t(0640));
        QVERIFY(!QFile::exists(category(0) + "/Big.note"));
        QCOMPARE(entries(desktop()), (QList<QByteArray>{"Big 2.note", "Big.note"}));
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
    }

    // ---- Names that are not valid UTF-8

    void aNameThatIsNotUtf8IsListedOpenedMovedAndTrashed()
    {
        const QByteArray menuet = "Menuet \xe9t\xe9.note";    // Latin-1 bytes, not UTF-8
        const QByteArray gavotte = "Gavotte\xff.note";
        QVERIFY(QDir().mkpath(category(0)));
        QVERIFY(writeNative(scorelist::nativePath(category(0), menuet), scoreLine("Menuet", "D494")));
        QVERIFY(writeNative(scorelist::nativePath(category(0), gavotte), scoreLine("Gavotte", "E494")));
        build();
        // Listed, with replacement marks for the bytes that are no UTF-8.
        QCOMPARE(shownTitles(), (QStringList{QString::fromUtf8(" 1|Gavotte\xef\xbf\xbd"),
                                             QString::fromUtf8(" 2|Menuet \xef\xbf\xbdt\xef\xbf\xbd")}));

        // Opened.
        w->LB0()->setListIndex(1);
        w->LB0_DoubleClick(w->LB0());
        QVERIFY2(fakes.dialogs->messagesShown.isEmpty(), qPrintable(fakes.dialogs->messagesShown.value(0).explanation));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Menuet"));
        QCOMPARE(w->ICV(1)->note, QStringLiteral("D494"));
        // Loaded by list playback too.
        w->LB0()->setListIndex(0);
        QVERIFY(w->SetNotes());
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Gavotte"));

        // Moved to the Desktop under its own name.
        QVERIFY(QDir().mkpath(desktop()));
        w->LB0()->setListIndex(1);
        DragItem drag;
        fakes.keys->setKeyDown(kKeypadMinusKey, true);
        QVERIFY(w->LB0_DragRow(w->LB0(), &drag, 0));
        fakes.keys->setKeyDown(kKeypadMinusKey, false);
        QCOMPARE(entries(desktop()), QList<QByteArray>{menuet});
        QCOMPARE(readNative(scorelist::nativePath(desktop(), menuet)), scoreLine("Menuet", "D494"));
        QCOMPARE(entries(category(0)), QList<QByteArray>{gavotte});

        // Trashed, with the record of where it came from.
        fakes.keys->setKeyDown(kDeleteKey, true);
        w->LB0_DoubleClick(w->LB0());
        fakes.keys->setKeyDown(kDeleteKey, false);
        QVERIFY2(fakes.dialogs->messagesShown.isEmpty(), qPrintable(fakes.dialogs->messagesShown.value(0).explanation));
        QVERIFY(entries(category(0)).isEmpty());
        QCOMPARE(w->LB0()->ListCount(), 0);
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        QCOMPARE(entries(trash + "/files"), QList<QByteArray>{gavotte});
        QCOMPARE(readNative(scorelist::nativePath(trash + "/files", gavotte)), scoreLine("Gavotte", "E494"));
        const QByteArray info = readNative(scorelist::nativePath(trash + "/info", gavotte + ".trashinfo"));
        QVERIFY2(info.startsWith("[Trash Info]\nPath=/"), info.constData());
        QVERIFY2(info.contains("/Score00/Gavotte%FF.note\nDeletionDate="), info.constData());
    }

    // ---- Opening over unsaved edits

    // Every way a score file replaces the score asks first when the score has unsaved edits:
    // save (the score is saved, then replaced), do not save (replaced), cancel (nothing
    // changes); a save that is cancelled or fails changes nothing either.
    void opensAskBeforeReplacingUnsavedEdits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveAs");   // "": the save dialog cancelled
        QTest::addColumn<bool>("replaced");
        for (const char *how : {"menu", "drop", "document", "list"}) {
            QTest::addRow("%s, nothing unsaved", how) << how << false << int(Dialogs::Cancel) << "" << true;
            QTest::addRow("%s, cancel", how) << how << true << int(Dialogs::Cancel) << "" << false;
            QTest::addRow("%s, do not save", how) << how << true << int(Dialogs::Alternate) << "" << true;
            QTest::addRow("%s, save", how) << how << true << int(Dialogs::Action) << "saved.note" << true;
            QTest::addRow("%s, save cancelled", how) << how << true << int(Dialogs::Action) << "" << false;
            QTest::addRow("%s, save fails", how) << how << true << int(Dialogs::Action) << "folder.note" << false;
        }
    }

    // Opens `file` the way `how` names: the File menu, a drop, the desktop, or a double-click
    // on the list's selected row.
    void openBy(const QString &how, const QString &file)
    {
        if (how == "menu") {
            fakes.dialogs->openAnswers.enqueue(file);
            w->_FileOpen_Action();
        } else if (how == "drop") {
            DragItem drop;
            drop.files = {file};
            w->Event_DropObject(&drop, 0);
        } else if (how == "document") {
            w->openDocumentFile(file);
        } else {
            w->LB0_DoubleClick(w->LB0());
        }
    }
    void opensAskBeforeReplacingUnsavedEdits()
    {
        QFETCH(QString, how);
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(QString, saveAs);
        QFETCH(bool, replaced);
        put(0, "Menuet.note", scoreLine("Menuet", "D494"));
        QTemporaryDir outside;
        QVERIFY(QDir(outside.path()).mkdir("folder.note"));
        build();
        w->ChangeTarvo("G494 A494");
        w->EF(0)->setText("Mine");
        w->unsavedEdits = edited;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Answer(answer));
        if (!saveAs.isEmpty())
            fakes.dialogs->saveAnswers.enqueue(outside.filePath(saveAs));
        if (saveAs == "folder.note")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^楽譜を保存できませんでした。")));

        const QString file = category(0) + "/Menuet.note";
        openBy(how, file);

        const int asked = edited ? 1 : 0;
        const int failed = saveAs == "folder.note" ? 1 : 0;
        QCOMPARE(fakes.dialogs->messagesShown.size(), asked + failed);
        if (edited) {
            const MessageSpec &m = fakes.dialogs->messagesShown.first();
            QCOMPARE(m.actionCaption, QStringLiteral("保存"));
            QCOMPARE(m.alternateCaption, QStringLiteral("保存しない"));
            QVERIFY(m.cancelVisible);
        }
        QCOMPARE(w->EF(0)->Text(), replaced ? QStringLiteral("Menuet") : QStringLiteral("Mine"));
        QCOMPARE(cellCount(), replaced ? 1 : 2);
        QCOMPARE(w->unsavedEdits, !replaced);
        QCOMPARE(QFile::exists(file), true);   // opening never touches the file opened
        if (saveAs == "saved.note")
            QVERIFY(readAll(outside.filePath("saved.note")).contains(";Mine;"));
        QVERIFY(!w->noteReading);
    }

    // A partly damaged score is loaded and reported the same way, however it is opened.
    void damagedFileIsReportedHoweverItIsOpened_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"menu", "drop", "document", "list"})
            QTest::newRow(how) << how;
    }
    void damagedFileIsReportedHoweverItIsOpened()
    {
        QFETCH(QString, how);
        put(0, "Damaged.note", "120,144,0,60,60,0,0,0,9,4,C494 garbage ;Damaged;c;0;0;99;0;0;\r");
        build();
        const QString file = category(0) + "/Damaged.note";
        openBy(how, file);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Damaged"));
        QCOMPARE(cellCount(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        const MessageSpec &m = fakes.dialogs->messagesShown.first();
        QCOMPARE(m.message, QStringLiteral("楽譜ファイルの一部を読めませんでした。"));
        QVERIFY(m.explanation.startsWith(QStringLiteral("Damaged.note\n")));
        QCOMPARE(m.explanation.count(QLatin1Char('\n')), 2);   // the name and two problems
    }

    // Each row shows its own band of the ListBack picture, from the picture's left edge, on a
    // cleared cell; both cells of a row show the same band.
    // A category of a thousand scores: every row number reads whole, and the rows start at
    // the list's left edge as soon as the category is chosen, with nothing to scroll sideways.
    void aThousandScoresNumberWholeAndDrawInPlace()
    {
        for (int i = 1; i <= 1000; ++i)
            put(0, QStringLiteral("曲%1.note").arg(i, 4, 10, QLatin1Char('0')), scoreLine("曲", "C494"));
        put(1, "Waltz.note", scoreLine("Waltz", "C494"));
        build();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->DelayTimer_Action(w->DelayTimer());   // the reveal shows the list
        w->MBB_Action(w->MBB(1));
        QTreeWidget *view = w->LB0()->view();
        QTRY_VERIFY(!view->verticalScrollBar()->isVisible());
        // The sideways scroll and where the first row starts.
        auto placed = [&] {
            return QPoint(view->horizontalScrollBar()->value(), view->visualItemRect(view->topLevelItem(0)).left());
        };
        w->MBB_Action(w->MBB(0));
        QCOMPARE(placed(), QPoint(0, 0));
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());   // it takes its room from the rows
        QCOMPARE(placed(), QPoint(0, 0));
        const struct {
            int row;
            const char *number;
        } rows[] = {{1, " 1"}, {99, "99"}, {100, "100"}, {989, "989"}, {1000, "1000"}};
        const QFontMetricsF metrics(view->font());
        for (const auto &r : rows) {
            QCOMPARE(w->LB0()->Cell(r.row - 1, 0), QString::fromLatin1(r.number));
            // Not elided: the text fits its column, 2 px in from either side.
            QVERIFY(view->columnWidth(0) - 4 >= metrics.horizontalAdvance(QString::fromLatin1(r.number)));
        }
        // A sideways swipe over the list moves nothing.
        QWheelEvent swipe(QPointF(60, 40), QPointF(view->viewport()->mapToGlobal(QPoint(60, 40))), QPoint(),
                          QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &swipe);
        QCOMPARE(placed(), QPoint(0, 0));
    }

    void rowBackgroundIsItsBandOfThePicture()
    {
        build();
        const int h = w->LB0()->RowHeight();
        auto paintCell = [&](int row, int column) {
            QImage img(180, h, QImage::Format_ARGB32);
            img.fill(Qt::black);
            QPainter g(&img);
            g.setClipRect(0, 0, img.width(), img.height());
            const bool handled = w->LB0_CellBackgroundPaint(w->LB0(), g, row, column);
            g.end();
            return handled ? QImage() : img;
        };
        auto band = [&](int row) {
            QImage img(180, h, QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter(&img).drawImage(QPoint(0, -row * h), PictureItem::ListBack());
            return img;
        };
        QVERIFY(!PictureItem::ListBack().isNull());
        for (int row : {0, 3, 11}) {
            QCOMPARE(paintCell(row, 0), band(row));
            QCOMPARE(paintCell(row, 1), band(row));
        }
        QVERIFY(band(0) != band(11));   // the rows differ: the offset is seen
    }
};

int main(int argc, char **argv)
{
    const QByteArray childDir = qgetenv(kTmpfsChildVariable);
    if (!childDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        return tmpfsChild(QString::fromLocal8Bit(childDir));
    }
    // A home folder of its own, so the Trash and the Desktop are the test's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QApplication app(argc, argv);
    TestLibrary t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_library.moc"
