// Writing a file whole or not at all, on a real full file system when one can be mounted,
// with a real file-size limit, and with failures injected at each step.

#include "files/reasons.h"
#include "files/wholefile.h"
#include "support/full_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/mount.h>

namespace {

// Checks that wholefile::write either replaces a file completely or leaves the old one untouched,
// and that wholefile::read takes only regular files up to a given size. Failures come from a tiny
// mounted file system, a file-size limit and a hook that fails a chosen step; after each, the old
// bytes must still be there and no other file beside them. The mount is made in a child process,
// for which this program is started again with this variable set to the folder. main looks at the
// variable first and runs either the child's part or the tests.
const char *const kTmpfsChildVariable = "VELKORA_WHOLEFILE_TMPFS_CHILD";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A marker in place of empty bytes, so that a missing file cannot pass for an empty one where
    // a test expects no content.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Sets up files without the code under test. The flush is part of the result because QFile buffers
// small writes, and a full disk may show only when the buffer goes out.
bool writePlain(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Puts a line feed at index 79, 159 and so on, which makes lines of 80 bytes. Different fill
// letters give old and new contents of equal size that still cannot be mistaken for each other.
QByteArray scoreLikeBytes(int size, char fill)
{
    QByteArray b(size, fill);
    for (int i = 79; i < size; i += 80)
        b[i] = '\n';
    return b;
}

// Run in a child process with its own mount namespace: a 4 KB tmpfs holding a 3,000-byte
// file, which is then replaced by 3,000 other bytes. Exit 0 when the write failed, said why
// and left the old file whole; 77 when no tmpfs could be mounted.
int tmpfsChild(const QString &dir)
{
    // Where memory pages are 4 KB, the whole file system is one page. The old file of 3,000 bytes
    // takes it, so a second copy written beside it finds no space.
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=4k") != 0)
        return 77;
    const QString path = QDir(dir).filePath(QStringLiteral("score.note"));
    const QByteArray old = scoreLikeBytes(3000, 'a');
    if (!writePlain(path, old))
        return 2;
    QString error;
    const bool ok = wholefile::write(path, scoreLikeBytes(3000, 'b'), &error);
    // Printed before the checks, so the parent has the reason in its output whichever exit code
    // follows.
    std::printf("ok=%d error=%s\n", int(ok), qPrintable(error));
    if (ok)
        return 3;
    if (error.isEmpty())
        return 4;
    if (readAll(path) != old)
        return 5;
    // Hidden files are counted too, since a temporary file may have a name that starts with a dot.
    if (QDir(dir).entryList(QDir::Files | QDir::Hidden).size() != 1)
        return 6;   // the temporary file was left behind
    return 0;
}

} // namespace

class TestWholeFile : public QObject {
    Q_OBJECT
private slots:
    void writesNewAndReplacesOld();
    void fullTmpfsKeepsOldFile();
    void fileSizeLimitKeepsOldFile();
    void injectedFailureKeepsOldFile_data();
    void injectedFailureKeepsOldFile();
    void missingFolderIsReported();
    void readTakesOnlyRegularFilesWithinTheBound_data();
    void readTakesOnlyRegularFilesWithinTheBound();
};

void TestWholeFile::writesNewAndReplacesOld()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.note"));
    QString error;
    QVERIFY(wholefile::write(path, QByteArray("first"), &error));
    QCOMPARE(readAll(path), QByteArray("first"));
    // Goes from 5 bytes to 200,000 and then to 0, so both growing and shrinking are covered. After
    // the last write nothing of the longer content may remain.
    const QByteArray big = scoreLikeBytes(200000, 'x');
    QVERIFY(wholefile::write(path, big, &error));
    QCOMPARE(readAll(path), big);
    QVERIFY(wholefile::write(path, QByteArray(), &error));
    QCOMPARE(readAll(path), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestWholeFile::fullTmpfsKeepsOldFile()
{
    QTemporaryDir dir;
    const TmpfsChildRun run = runTmpfsChild(kTmpfsChildVariable, dir.path());
    VERIFY_TMPFS_CHILD(run);
    const QByteArray &out = run.out;
    // The reason in the user's words.
    QVERIFY2(out.contains("ok=0 error=" + filereason::fromErrno(ENOSPC).toUtf8()), out.constData());
}

void TestWholeFile::fileSizeLimitKeepsOldFile()
{
    // The kernel refuses to let the file grow past the limit: the buffered write succeeds and
    // the flush fails, as on a full disk.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("score.note"));
    const QByteArray old = scoreLikeBytes(3000, 'a');
    // The old file is written before the limit is set, as its 3,000 bytes are themselves over
    // 1,024.
    QVERIFY(writePlain(path, old));

    QString error;
    // Starts as true, so the check below passes only if write really returned false.
    bool ok = true;
    {
        // The limit applies to the whole process, so the inner block ends it before the test reads
        // the file and before other tests write theirs.
        FileSizeLimit limit(1024);
        QVERIFY(limit.ok());
        ok = wholefile::write(path, scoreLikeBytes(3000, 'b'), &error);
    }
    QVERIFY(!ok);
    QCOMPARE(error, filereason::fromErrno(EFBIG));   // the system's reason, in the user's words
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("score.note")});
}

void TestWholeFile::injectedFailureKeepsOldFile_data()
{
    QTest::addColumn<wholefile::Step>("step");
    QTest::newRow("open") << wholefile::Step::Open;
    QTest::newRow("write") << wholefile::Step::Write;
    QTest::newRow("flush") << wholefile::Step::Flush;
    QTest::newRow("commit") << wholefile::Step::Commit;
}

void TestWholeFile::injectedFailureKeepsOldFile()
{
    QFETCH(wholefile::Step, step);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    QVERIFY(writePlain(path, QByteArray("old whole")));

    QList<wholefile::Step> asked;
    {
        // The hook is asked before each step. Returned text makes that step fail with this text as
        // the error, and an empty string lets it go on. It holds references to local variables, so
        // it must be gone before they are.
        wholefile::ScopedFailureHook hook([&](wholefile::Step s, const QString &p) {
            asked.append(s);
            return (s == step && p == path) ? QStringLiteral("No space left on device") : QString();
        });
        QString error;
        QVERIFY(!wholefile::write(path, QByteArray("new and longer"), &error));
        QCOMPARE(error, QStringLiteral("No space left on device"));
    }
    // For the commit row this means that opening, writing and flushing went through first, so the
    // new bytes were complete and still did not replace the old file.
    QCOMPARE(asked.last(), step);   // stopped at the failing step
    QCOMPARE(readAll(path), QByteArray("old whole"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("prefs.json")});

    // Once the hook is gone, writing works again.
    QString error;
    QVERIFY(wholefile::write(path, QByteArray("new and longer"), &error));
    QCOMPARE(readAll(path), QByteArray("new and longer"));
}

void TestWholeFile::missingFolderIsReported()
{
    QTemporaryDir dir;
    QString error;
    // Missing folders are not created on the way; the write fails with a reason. The second call
    // shows that a null error pointer is allowed when a write fails.
    QVERIFY(!wholefile::write(dir.filePath(QStringLiteral("no/such/folder/a.note")), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!wholefile::write(dir.filePath(QStringLiteral("no/b.note")), "x", nullptr));
}

void TestWholeFile::readTakesOnlyRegularFilesWithinTheBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<wholefile::ReadStatus>("status");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("small file") << "file" << qint64(100) << wholefile::ReadStatus::Ok << QByteArray("a;b;c\r");
    // The content is 6 bytes long, so a bound of 6 takes it and 5 refuses it. When refused, no
    // part of the content is handed out.
    QTest::newRow("exactly the bound") << "file" << qint64(6) << wholefile::ReadStatus::Ok << QByteArray("a;b;c\r");
    QTest::newRow("one byte past") << "file" << qint64(5) << wholefile::ReadStatus::TooLarge << QByteArray();
    QTest::newRow("empty file") << "empty" << qint64(5) << wholefile::ReadStatus::Ok << QByteArray();
    // A plain blocking open of a FIFO waits until a writer comes. If read opened it that way, this
    // row would hang and not fail.
    QTest::newRow("FIFO with no writer") << "fifo" << qint64(100) << wholefile::ReadStatus::NotRegular << QByteArray();
    QTest::newRow("endless device") << "/dev/zero" << qint64(100) << wholefile::ReadStatus::NotRegular << QByteArray();
    QTest::newRow("folder") << "folder" << qint64(100) << wholefile::ReadStatus::NotRegular << QByteArray();
    QTest::newRow("missing") << "missing" << qint64(100) << wholefile::ReadStatus::CannotOpen << QByteArray();
    // A file whose size says 0 but which holds more: the bound holds on what is read.
    QTest::newRow("size that lies") << "/proc/self/maps" << qint64(16) << wholefile::ReadStatus::TooLarge << QByteArray();
}

void TestWholeFile::readTakesOnlyRegularFilesWithinTheBound()
{
    QFETCH(QString, kind);
    QFETCH(qint64, maxBytes);
    QFETCH(wholefile::ReadStatus, status);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QString path = dir.filePath(kind);
    // A kind that starts with a slash is a real system path and is used as it stands. The others
    // are names in the temporary folder, and "missing" matches no branch, so nothing is created
    // for it.
    if (kind.startsWith(QLatin1Char('/')))
        path = kind;
    else if (kind == QLatin1String("file"))
        QVERIFY(writePlain(path, "a;b;c\r"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writePlain(path, QByteArray()));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));

    // Filled beforehand to show that read empties the buffer also when it fails, so a caller never
    // finds old bytes in it.
    QByteArray got("left over");
    QString error;
    QCOMPARE(wholefile::read(path, maxBytes, &got, &error), status);
    QCOMPARE(got, bytes);
    // The error text is empty exactly when the status is Ok, so each refusal has to give a reason.
    QCOMPARE(error.isEmpty(), status == wholefile::ReadStatus::Ok);
}

int main(int argc, char **argv)
{
    // Written by hand and not with a QTest macro because the child's part has to be chosen before
    // the tests start. The value is the folder to mount on, and the child's exit code carries its
    // result.
    const QByteArray childDir = qgetenv(kTmpfsChildVariable);
    if (!childDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        return tmpfsChild(QString::fromLocal8Bit(childDir));
    }
    QCoreApplication app(argc, argv);
    TestWholeFile t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_wholefile.moc"
