// The score library and its list, through the real window offscreen, in a home folder of its
// own (the Trash and the Desktop live there).

#include "files/doctypes.h"
#include "files/scorelist.h"
#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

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
        // A real double click on the second row.
        QTreeWidget *view = w->LB0()->view();
        const QRect r = view->visualItemRect(view->topLevelItem(1));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(cellCount(), 1);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("Song"));   // the row keeps its real file name
        QVERIFY(w->NoteChanged);
        QVERIFY(!w->unsavedEdits);   // the score is as the file holds it
        QVERIFY(!w->noteReading);
        QVERIFY(!w->ST(17)->Visible());
    }

    void failedLoadReturnsToIdleAndSaysSo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file gone") << "gone";
        QTest::newRow("not a score") << "garbage";
        QTest::newRow("unreadable") << "folder";
        QTest::newRow("a pipe, never read") << "fifo";
    }
    void failedLoadReturnsToIdleAndSaysSo()
    {
        QFETCH(QString, how);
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
        QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("楽譜を読み込めませんでした。"));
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

    // Each row shows its own band of the ListBack picture, from the picture's left edge, on a
    // cleared cell; both cells of a row show the same band.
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
