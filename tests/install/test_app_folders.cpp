// Where the program finds its resources and its in-order helper: installed under a prefix
// (bin/velkora, share/velkora, libexec/velkora/velkora-in-order) or in the build folder
// (bin/velkora, Resources, bin/velkora-in-order), told apart by what is on the disk.
#include "platform/app_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Builds a small folder tree on disk for each table row, asks findAppFolders about the
// executable's folder in it, and compares the four fields of the answer with paths under that
// tree. Qt Test pairs the table with its test by name and runs the test once per row. A separate
// test calls the lookup without an argument and checks it against where the test executable really
// lies.
class TestAppFolders : public QObject {
    Q_OBJECT
private slots:
    void shapes_data();
    void shapes();
    void theRunningProgramsOwn();
};

void TestAppFolders::shapes_data()
{
    // made: what lies under the root (a trailing / makes a folder, else an empty file);
    // bin: the executable's folder as given, relative to the root.
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("resources");
    QTest::addColumn<QString>("helper");

    const QString shareData = "share/velkora";
    const QString libexecHelper = "libexec/velkora/velkora-in-order";
    QTest::newRow("installed")
        << QStringList{"bin/velkora", "share/velkora/PianoBack0.png", libexecHelper} << "bin" << true
        << shareData << libexecHelper;
    // The shape is decided without the helper: its libexec path is reported even though no such
    // file was made.
    QTest::newRow("installed, its helper missing: still looked for in libexec")
        << QStringList{"bin/velkora", "share/velkora/"} << "bin" << true << shareData << libexecHelper;
    // With the dots and the trailing slash, the answer still has to come out as plain paths under
    // the root.
    QTest::newRow("installed, the executable's folder given unclean")
        << QStringList{"bin/", "share/velkora/"} << "bin/../bin/" << true << shareData << libexecHelper;
    QTest::newRow("installed beside a build folder's Resources: the installed shape wins")
        << QStringList{"bin/", "Resources/", "share/velkora/"} << "bin" << true << shareData << libexecHelper;
    QTest::newRow("build folder")
        << QStringList{"bin/velkora", "bin/velkora-in-order", "Resources/PianoBack0.png"} << "bin" << false
        << "Resources" << "bin/velkora-in-order";
    // A share folder alone must not count as installed; it has to hold velkora.
    QTest::newRow("build folder under a share of other programs")
        << QStringList{"bin/", "Resources/", "share/applications/", "libexec/"} << "bin" << false
        << "Resources" << "bin/velkora-in-order";
    // Without a trailing slash the path is made as an empty file, so a mere existence check would
    // wrongly pass here.
    QTest::newRow("share/velkora is a file, not the data folder")
        << QStringList{"bin/", "Resources/", "share/velkora"} << "bin" << false << "Resources"
        << "bin/velkora-in-order";
    QTest::newRow("nothing beside the executable: the build's shape, as before")
        << QStringList{"bin/"} << "bin" << false << "Resources" << "bin/velkora-in-order";
}

void TestAppFolders::shapes()
{
    QFETCH(QStringList, made);
    QFETCH(QString, bin);
    QFETCH(bool, installed);
    QFETCH(QString, resources);
    QFETCH(QString, helper);

    // Each row gets its own folder, removed when the function returns, so no row sees another's
    // files.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    for (const QString &path : made) {
        if (path.endsWith('/')) {
            QVERIFY(root.mkpath(path));
        } else {
            // Opening a file does not create its parents, so for bin/velkora the folder bin is
            // made first.
            QVERIFY(root.mkpath(QFileInfo(path).path()));
            QFile f(root.filePath(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    const AppFolders folders = findAppFolders(root.filePath(bin));
    QCOMPARE(folders.installed, installed);
    QCOMPARE(folders.root, QDir::cleanPath(dir.path()));
    QCOMPARE(folders.resources, QDir::cleanPath(root.filePath(resources)));
    QCOMPARE(folders.inOrderHelper, QDir::cleanPath(root.filePath(helper)));
}

void TestAppFolders::theRunningProgramsOwn()
{
    // This test runs from build/tests: the build's shape, its pictures in build/Resources.
    const AppFolders folders = findAppFolders();
    QVERIFY(!folders.installed);
    // The parent of the executable's folder, with the ".." resolved.
    QCOMPARE(folders.root, QDir::cleanPath(QCoreApplication::applicationDirPath() + "/.."));
    QCOMPARE(folders.resources, folders.root + "/Resources");
    QVERIFY2(QFile::exists(folders.resources + "/PianoBack0.png"), qPrintable(folders.resources));
    // Naming the executable's own folder must give the same resources as the default.
    QCOMPARE(findAppFolders(QCoreApplication::applicationDirPath()).resources, folders.resources);
}

// Creates the QCoreApplication that applicationDirPath needs, without a GUI.
QTEST_GUILESS_MAIN(TestAppFolders)
#include "test_app_folders.moc"
