// The reasons a user reads when a file cannot be written, read or moved.

#include "files/reasons.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

// Checks how an error number, a device error kind and a device text become the one sentence that
// the user reads. Each table row gives these three inputs and the expected sentence, and the test
// method calls fromErrno or fromDevice depending on the kind. The rows fix an order of precedence:
// a known number first, then the kind, then the text given, and last a general sentence.
class TestReasons : public QObject {
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
};

void TestReasons::reasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kind");          // a QFileDevice::FileError; -1: from the number alone
    QTest::addColumn<QString>("deviceText");
    QTest::addColumn<QString>("expected");  // empty: the system's own text, in a Japanese sentence

    // Stands for the text a device would supply. In rows with a known number it must not appear in
    // the result, so it is unlike any expected sentence.
    const QString english = QStringLiteral("Some English words");
    QTest::newRow("no space") << ENOSPC << -1 << english << QStringLiteral("ディスクの空き容量が足りません。");
    QTest::newRow("quota") << EDQUOT << -1 << english << QStringLiteral("ディスクの使用量が上限に達しています。");
    QTest::newRow("no permission") << EACCES << -1 << english << QStringLiteral("アクセス権がありません。");
    // EPERM and EACCES are different numbers but share one sentence, as the difference would not
    // help the user.
    QTest::newRow("not permitted") << EPERM << -1 << english << QStringLiteral("アクセス権がありません。");
    QTest::newRow("read-only") << EROFS << -1 << english << QStringLiteral("読み出し専用のディスクです。");
    QTest::newRow("not found") << ENOENT << -1 << english << QStringLiteral("ファイルまたはフォルダが見つかりません。");
    QTest::newRow("too large") << EFBIG << -1 << english << QStringLiteral("ファイルが大きすぎます。");
    QTest::newRow("a folder") << EISDIR << -1 << english << QStringLiteral("ファイルではなくフォルダです。");
    QTest::newRow("across disks") << EXDEV << -1 << english << QStringLiteral("別のディスクへは移せない項目です。");
    // What a broken data folder or library gives at start-up and closing.
    QTest::newRow("a file where a folder is meant") << ENOTDIR << -1 << english
                                                    << QStringLiteral("フォルダのあるべき場所にファイルがあります。");
    QTest::newRow("already there") << EEXIST << -1 << english << QStringLiteral("同じ名前の項目がすでにあります。");
    QTest::newRow("loop of links") << ELOOP << -1 << english
                                   << QStringLiteral("シンボリックリンクが循環しているか、多すぎます。");
    QTest::newRow("name too long") << ENAMETOOLONG << -1 << english << QStringLiteral("ファイル名が長すぎます。");
    QTest::newRow("disk error") << EIO << -1 << english << QStringLiteral("ディスクの読み書き中にエラーが起きました。");
    QTest::newRow("too many open files") << EMFILE << -1 << english << QStringLiteral("開いているファイルが多すぎます。");
    // No sentence of its own is expected for this number. The empty column tells the test to build
    // the expected text itself, since the system's wording can vary between systems and locales.
    QTest::newRow("other number: the system's text, in Japanese") << EPIPE << -1 << english << QString();
    QTest::newRow("no number: the text given") << 0 << -1 << english << english;
    QTest::newRow("no number, no text") << 0 << -1 << QString() << QStringLiteral("原因不明のエラーです。");
    // A device: its number first, then its kind of error, then its own text.
    QTest::newRow("device, number wins") << ENOSPC << int(QFileDevice::WriteError) << english
                                         << QStringLiteral("ディスクの空き容量が足りません。");
    QTest::newRow("device, permissions") << 0 << int(QFileDevice::PermissionsError) << english
                                         << QStringLiteral("アクセス権がありません。");
    // Without a number, WriteError says too little for a sentence of its own, so the device's text
    // is passed on unchanged. PermissionsError in the row above does have one.
    QTest::newRow("device, other kind") << 0 << int(QFileDevice::WriteError) << english << english;
}

void TestReasons::reasons()
{
    QFETCH(int, error);
    QFETCH(int, kind);
    QFETCH(QString, deviceText);
    QFETCH(QString, expected);
    // The column is an int so that -1 can mark the rows without a device. Only from 0 upwards is
    // it cast to a FileError.
    const QString got = kind < 0 ? filereason::fromErrno(error, deviceText)
                                 : filereason::fromDevice(error, QFileDevice::FileError(kind), deviceText);
    // The system's text is asked for at run time and decoded from the local 8-bit encoding, so the
    // row holds in any locale.
    QCOMPARE(got, expected.isEmpty()
                      ? QStringLiteral("システムのエラーです（%1）。").arg(QString::fromLocal8Bit(std::strerror(error)))
                      : expected);
}

// No application object is created, as the functions under test are called directly and need no
// event loop.
QTEST_APPLESS_MAIN(TestReasons)
#include "test_reasons.moc"
