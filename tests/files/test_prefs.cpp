// The preferences file: its exact text, the Base64 lines, the round trip through a folder,
// and every kind of damaged file (each bad value keeps its default, nothing throws).

#include "files/prefs.h"
#include "platform/print/page_setup.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using prefs::Limits;
using prefs::Snapshot;

namespace {

// Checks the reading and writing of the preferences by comparing exact bytes, decoded values and
// problem lists. The helpers build a Snapshot, a well-formed JSON text in which one member can be
// swapped, and page set-ups in binary form, so expected data does not come from the code under
// test. Encoding tests pin the text, folder tests send it through writeFile and readFile, and
// table tests feed damaged text to decode. A refused member comes back as an empty optional with a
// line in problems, while the other members still come through. Tests that touch the disk each use
// their own temporary folder, so they can run in any order.
Snapshot sample()
{
    Snapshot s;
    s.MWLeft = 10;
    s.MWTop = -20;
    s.keyboardFlag = 1;
    s.Sl0Value = 9;
    s.Sl1Value = 0;
    s.BBI2MenuValue = 17;
    s.BBI3MenuValue = 3;
    s.backFlag = 10;
    return s;
}

// A well-formed file with every member; `replace` swaps one member's JSON text ("key":value).
QByteArray goodFileWith(const QByteArray &key = {}, const QByteArray &value = {})
{
    const QList<QPair<QByteArray, QByteArray>> members = {
        {"MWLeft", "100"}, {"MWTop", "50"}, {"keyboardFlag", "1"}, {"Sl0Value", "3"},
        {"Sl1Value", "12"}, {"BBI2MenuValue", "4"}, {"BBI3MenuValue", "2"}, {"backFlag", "7"},
        {"printerSetupStr", "\"QUJD\""},
    };
    QByteArrayList parts;
    for (const auto &m : members) {
        // The null check separates two cases. A key given without a value leaves the member out of
        // the file, while a key with a value puts that value in as raw JSON. Callers therefore
        // supply their own quotes for strings, as in "\"5\"".
        if (m.first == key) {
            if (!value.isNull())
                parts << "\"" + key + "\":" + value;
        } else {
            parts << "\"" + m.first + "\":" + m.second;
        }
    }
    return "{" + parts.join(',') + "}";
}

// A page set-up in the program's own form, written here field by field: "VPS1", paper id,
// orientation, then the left, top, right and bottom margins in millimetres.
QByteArray setupBytes(qint32 paper, qint32 orientation, double left, double top, double right, double bottom)
{
    QByteArray bytes("VPS1");
    // Append starts the stream behind the mark. Plain WriteOnly would start at offset 0 and the
    // mark would be lost.
    QDataStream out(&bytes, QIODevice::Append);
    // A fixed stream version keeps the layout the same when a newer Qt changes its default.
    out.setVersion(QDataStream::Qt_6_0);
    out << paper << orientation << left << top << right << bottom;
    return bytes;
}

// A paper of the user's own size: "VPS2", the fields of "VPS1" (equal margins here), then the
// paper's width and height in millimetres.
QByteArray customBytes(qint32 paper, double margin, double width, double height)
{
    QByteArray bytes("VPS2");
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(QDataStream::Qt_6_0);
    out << paper << qint32(0) << margin << margin << margin << margin << width << height;
    return bytes;
}

// Wraps the bytes as a JSON string ready for goodFileWith. The Base64 stays on one line and its
// "/" stays unescaped, which JSON allows, so decode is also tried on text that encode would not
// write.
QByteArray setupMember(const QByteArray &setup)
{
    return '"' + setup.toBase64() + '"';
}

} // namespace

class TestPrefs : public QObject {
    Q_OBJECT

private slots:
    void memberNamesInOrder()
    {
        // The order counts here, since QStringList compares item by item. It is the same order in
        // which encode writes the members.
        QCOMPARE(prefs::memberNames(),
                 QStringList({"MWLeft", "MWTop", "keyboardFlag", "Sl0Value", "Sl1Value", "BBI2MenuValue",
                              "BBI3MenuValue", "backFlag", "printerSetupStr"}));
        // Pins the folder and the file name below the data folder. roundTripThroughFolder opens
        // the same relative path by hand.
        QCOMPARE(prefs::filePath(QStringLiteral("/data")), QStringLiteral("/data/Velkora/Velkora.json"));
    }

    void encodeIsOneCompactLine()
    {
        // The comparison is byte for byte, so a space, a changed order or a number written another
        // way fails. A Snapshot without a page set-up still writes its member, as an empty string.
        QCOMPARE(prefs::encode(sample()),
                 QByteArray("{\"MWLeft\":10,\"MWTop\":-20,\"keyboardFlag\":1,\"Sl0Value\":9,\"Sl1Value\":0,"
                            "\"BBI2MenuValue\":17,\"BBI3MenuValue\":3,\"backFlag\":10,\"printerSetupStr\":\"\"}"));
    }

    void encodeEscapesSolidusAndLineEnds()
    {
        // 60 bytes of 0xFF are 80 Base64 characters, all "/": one line of 76 and one of 4.
        Snapshot s = sample();
        s.printerSetup = QByteArray(60, '\xff');
        const QByteArray text = prefs::encode(s);
        // In the file each "/" takes two bytes, and the line end between the Base64 lines takes
        // four visible characters, backslash r backslash n. The closing brace in the expected text
        // also shows that this member is the last one.
        const QByteArray expected = "\"printerSetupStr\":\"" + QByteArray("\\/").repeated(76) + "\\r\\n"
                                  + QByteArray("\\/").repeated(4) + "\"}";
        QVERIFY(text.endsWith(expected));
        QVERIFY(!text.contains(' '));
        // The Base64 line ends may appear only in escaped form. A raw line feed inside a JSON
        // string would make the file invalid.
        QVERIFY(!text.contains('\n'));
        // The cast matters where char is signed: a byte such as 0xFF would be negative there and
        // would pass a plain comparison with 0x80.
        for (char c : text)
            QVERIFY(uchar(c) < 0x80);
    }

    // A line holds 76 characters, which is 57 bytes, since 3 bytes give 4 characters. 58 bytes
    // need 20 groups or 80 characters, so 76 and 4. 200 bytes need 67 groups or 268 characters, so
    // three full lines and 40. The 114-byte row also shows that no line end follows the last line,
    // as splitting would then give a third, empty entry.
    void base64Lines_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QList<int>>("lineLengths");
        QTest::newRow("empty") << 0 << QList<int>();
        QTest::newRow("one short line") << 3 << QList<int>{4};
        QTest::newRow("57 bytes fill one line") << 57 << QList<int>{76};
        QTest::newRow("58 bytes need two") << 58 << QList<int>{76, 4};
        QTest::newRow("two full lines") << 114 << QList<int>{76, 76};
        QTest::newRow("268 characters") << 200 << QList<int>{76, 76, 76, 40};
    }

    void base64Lines()
    {
        QFETCH(int, bytes);
        QFETCH(QList<int>, lineLengths);
        QByteArray data;
        // The conversion to char wraps modulo 256. Since 37 is odd, no value repeats within 256
        // steps, so bytes lost or swapped at a line break show up in the comparison.
        for (int i = 0; i < bytes; ++i)
            data.append(char(i * 37 + 11));
        const QString text = prefs::toBase64Lines(data);
        // Splitting an empty string gives a list with one empty entry, which would count as a line
        // of length 0. The empty row expects no lines at all.
        const QStringList lines = text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
        QList<int> lengths;
        for (const QString &l : lines)
            lengths << int(l.size());
        QCOMPARE(lengths, lineLengths);
        // A failed decode turns into the text "not decoded", so the test reports a readable
        // mismatch and does not touch an empty optional.
        QCOMPARE(prefs::fromBase64Lines(text).value_or("not decoded"), data);
    }

    // 60 bytes give 80 Base64 characters, cut after 76 as the writer does. The rows differ only in
    // the line end, and its percent-encoded form names the row because raw control characters
    // would garble the test log.
    void base64DecoderAcceptsEveryLineEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray data(60, 'a');
        const QString flat = QString::fromLatin1(data.toBase64());
        for (const char *end : {"\r\n", "\n", "\r"})
            QTest::newRow(QByteArray(end).toPercentEncoding().constData())
                << flat.left(76) + QLatin1String(end) + flat.mid(76) << data;
    }

    void base64DecoderAcceptsEveryLineEnd()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(prefs::fromBase64Lines(text).value_or("not decoded"), bytes);
    }

    // A character outside the Base64 alphabet must refuse the whole text, even when the part
    // before it is valid. Skipping the character would hand back bytes that were never stored.
    void base64DecoderRefusesGarbage()
    {
        QVERIFY(!prefs::fromBase64Lines(QStringLiteral("QUJD$")).has_value());
        QVERIFY(!prefs::fromBase64Lines(QStringLiteral("QUJDé")).has_value());
        // Empty text is a valid, empty page set-up and not an error. The fallback "x" would show
        // if the optional came back empty.
        QCOMPARE(prefs::fromBase64Lines(QString()).value_or("x"), QByteArray());
    }

    void roundTripThroughFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Snapshot s = sample();
        s.MWLeft = 321;
        s.MWTop = 45;
        // The length 42 is given because the text holds a zero byte, at which a plain C string
        // would end. Three copies make 126 bytes or 168 Base64 characters, so lines of 76, 76 and
        // 16.
        s.printerSetup = QByteArray("page set-up \x00\x01\xfe\xff with a solidus / and more", 42)
                             .repeated(3);   // > 57 bytes: several Base64 lines
        QString error;
        QVERIFY2(prefs::writeFile(dir.path(), s, &error), qPrintable(error));

        QFile f(dir.filePath(QStringLiteral("Velkora/Velkora.json")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The file must hold exactly what encode returns, with no line end added on the way to the
        // disk.
        QCOMPARE(text, prefs::encode(s));
        QVERIFY(!text.endsWith('\n'));

        Limits limits;
        // One screen is enough for the position 321, 45 to count as reachable. With a position off
        // the screen, both coordinates would be dropped and a problem noted.
        limits.screens = {QRect(0, 0, 1920, 1080)};
        const prefs::ReadResult r = prefs::readFile(dir.path(), limits);
        QVERIFY(r.found);
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join('\n')));
        // Comparing with a filled optional checks two things at once, that the member was accepted
        // and that its value is right. This matters most for Sl1Value, where the stored 0 must not
        // be confused with a missing value.
        QCOMPARE(r.values.MWLeft, std::optional<int>(321));
        QCOMPARE(r.values.MWTop, std::optional<int>(45));
        QCOMPARE(r.values.keyboardFlag, std::optional<int>(1));
        QCOMPARE(r.values.Sl0Value, std::optional<int>(9));
        QCOMPARE(r.values.Sl1Value, std::optional<int>(0));
        QCOMPARE(r.values.BBI2MenuValue, std::optional<int>(17));
        QCOMPARE(r.values.BBI3MenuValue, std::optional<int>(3));
        QCOMPARE(r.values.backFlag, std::optional<int>(10));
        QCOMPARE(r.values.printerSetup, std::optional<QByteArray>(s.printerSetup));
    }

    // The second write must win, and the listing must show one visible file, so neither a backup
    // nor a second copy stays beside it.
    void writeReplacesTheOldFile()
    {
        QTemporaryDir dir;
        QVERIFY(prefs::writeFile(dir.path(), sample()));
        Snapshot later = sample();
        later.backFlag = 3;
        QVERIFY(prefs::writeFile(dir.path(), later));
        const prefs::ReadResult r = prefs::readFile(dir.path(), Limits());
        QCOMPARE(r.values.backFlag, std::optional<int>(3));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("Velkora"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("Velkora.json")});
    }

    // A missing file is the normal state before the first save. It gives found = false and no
    // problem, whether the folder is missing too or is there but empty. Callers can thus tell it
    // from a damaged file, which gives found = true with problems.
    void firstRunReadsNothing()
    {
        QTemporaryDir dir;
        prefs::ReadResult r = prefs::readFile(dir.path(), Limits());
        QVERIFY(!r.found);
        QVERIFY(r.problems.isEmpty());
        QVERIFY(!r.values.keyboardFlag && !r.values.printerSetup);
        // A folder without the file: the same.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Velkora")));
        r = prefs::readFile(dir.path(), Limits());
        QVERIFY(!r.found);
        QVERIFY(r.problems.isEmpty());
    }

    void unreadableFileKeepsDefaults()
    {
        QTemporaryDir dir;
        // A folder with the file's name exists but cannot be read as a file. Unlike taking away
        // permissions, this also works when the tests run as root.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Velkora/Velkora.json")));   // a folder
        const prefs::ReadResult r = prefs::readFile(dir.path(), Limits());
        // found is true because something is there under that name. The failure counts as one
        // problem for the whole file, not one for each member.
        QVERIFY(r.found);
        QCOMPARE(r.problems.size(), 1);
        QVERIFY(!r.values.MWLeft && !r.values.backFlag);
    }

    void failedWriteReportsAndDoesNotThrow()
    {
        QTemporaryDir dir;
        // The folder "Velkora" cannot be made: a file has its name.
        QFile blocker(dir.filePath(QStringLiteral("Velkora")));
        // Opening for writing creates the empty file, and closing it leaves it in place. The
        // folder of the same name can then not be created, also not for root.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QVERIFY(!prefs::writeFile(dir.path(), sample(), &error));
        QVERIFY(!error.isEmpty());
        // An empty data folder must make the write fail too, and not send the file to a path
        // relative to the current folder.
        QVERIFY(!prefs::writeFile(QString(), sample(), &error));
    }

    // Each row: a file text, and which members must come through (by name; the rest must not).
    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("problems");
        const QStringList all = {"MWLeft", "MWTop", "keyboardFlag", "Sl0Value", "Sl1Value",
                                 "BBI2MenuValue", "BBI3MenuValue", "backFlag", "printerSetupStr"};
        // Removing names keeps the order of the rest, which the test needs, as it compares lists
        // in order. The lambda holds a reference to all, so it must not be used after this method
        // ends.
        auto without = [&all](QStringList gone) {
            QStringList k = all;
            for (const QString &g : gone)
                k.removeAll(g);
            return k;
        };
        QTest::newRow("intact") << goodFileWith() << all << 0;
        // A cut-off text is refused as a whole with one problem, although its first member could
        // be read.
        QTest::newRow("not JSON") << QByteArray("{\"MWLeft\":100,") << QStringList() << 1;
        QTest::newRow("text") << QByteArray("hello") << QStringList() << 1;
        QTest::newRow("empty file") << QByteArray() << QStringList() << 1;
        QTest::newRow("array") << QByteArray("[1,2,3]") << QStringList() << 1;
        // An empty object is valid JSON, so the members are checked one by one and the 9 missing
        // ones give 9 problems.
        QTest::newRow("empty object") << QByteArray("{}") << QStringList() << 9;
        QTest::newRow("missing keyboardFlag") << goodFileWith("keyboardFlag") << without({"keyboardFlag"}) << 1;
        // A position needs both coordinates. With MWTop missing, the valid MWLeft is dropped as
        // well, but only the missing member is reported.
        QTest::newRow("missing MWTop") << goodFileWith("MWTop") << without({"MWLeft", "MWTop"}) << 1;
        QTest::newRow("missing printer") << goodFileWith("printerSetupStr") << without({"printerSetupStr"}) << 1;
        QTest::newRow("number as text") << goodFileWith("Sl0Value", "\"5\"") << without({"Sl0Value"}) << 1;
        QTest::newRow("boolean") << goodFileWith("backFlag", "true") << without({"backFlag"}) << 1;
        QTest::newRow("null") << goodFileWith("Sl1Value", "null") << without({"Sl1Value"}) << 1;
        QTest::newRow("fraction") << goodFileWith("Sl1Value", "7.5") << without({"Sl1Value"}) << 1;
        // JSON has a single number type, so 7.0 is the whole number 7 and is taken, while 7.5 in
        // the row above is refused.
        QTest::newRow("whole double") << goodFileWith("Sl1Value", "7.0") << all << 0;
        // 1e300 is a whole number but far beyond an int, so it must be refused before it is
        // converted.
        QTest::newRow("huge") << goodFileWith("MWLeft", "1e300") << without({"MWLeft", "MWTop"}) << 1;
        QTest::newRow("keyboardFlag 2") << goodFileWith("keyboardFlag", "2") << without({"keyboardFlag"}) << 1;
        // These rows sit just outside the ranges. The round trip takes 9 for Sl0Value and 10 for
        // backFlag, the highest values that pass, and here 10 and 11 are refused.
        QTest::newRow("Sl0 10") << goodFileWith("Sl0Value", "10") << without({"Sl0Value"}) << 1;
        QTest::newRow("Sl0 -1") << goodFileWith("Sl0Value", "-1") << without({"Sl0Value"}) << 1;
        QTest::newRow("Sl1 16") << goodFileWith("Sl1Value", "16") << without({"Sl1Value"}) << 1;
        QTest::newRow("backFlag 11") << goodFileWith("backFlag", "11") << without({"backFlag"}) << 1;
        QTest::newRow("backFlag -3") << goodFileWith("backFlag", "-3") << without({"backFlag"}) << 1;
        QTest::newRow("printer not a string") << goodFileWith("printerSetupStr", "12")
                                              << without({"printerSetupStr"}) << 1;
        QTest::newRow("printer not Base64") << goodFileWith("printerSetupStr", "\"**\"")
                                            << without({"printerSetupStr"}) << 1;
        QTest::newRow("off every screen") << goodFileWith("MWLeft", "5000") << without({"MWLeft", "MWTop"}) << 1;
        QTest::newRow("above the screen") << goodFileWith("MWTop", "-600") << without({"MWLeft", "MWTop"}) << 1;
        // A window that starts 1300 px left of the screen is still accepted. With the width of
        // 1420 used in positionReachable, 120 px of it would show.
        QTest::newRow("mostly off but reachable") << goodFileWith("MWLeft", "-1300") << all << 0;
        // A group without its instrument, and an instrument without its group.
        QTest::newRow("group -1") << goodFileWith("BBI2MenuValue", "-1")
                                  << without({"BBI2MenuValue", "BBI3MenuValue"}) << 1;
        // The test sets 18 group rows, numbered 0 to 17, so 18 is the first number past the end.
        QTest::newRow("group beyond its menu") << goodFileWith("BBI2MenuValue", "18")
                                               << without({"BBI2MenuValue", "BBI3MenuValue"}) << 1;
    }

    void damagedFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, kept);
        QFETCH(int, problems);
        Limits limits;
        limits.screens = {QRect(0, 0, 1920, 1080)};
        limits.groupMenuRows = 18;
        prefs::ReadResult r;
        // decode must report damage through problems and not by throwing. Catching everything here
        // turns an exception into a failure of this row.
        try {
            r = prefs::decode(text, limits);
        } catch (...) {
            QFAIL("decoding threw");
        }
        const prefs::Values &v = r.values;
        QStringList came;
        // The names are added in the order of the all list in the data method, because the two
        // lists are compared item by item. A new member needs its line at the same place in both.
        if (v.MWLeft) came << "MWLeft";
        if (v.MWTop) came << "MWTop";
        if (v.keyboardFlag) came << "keyboardFlag";
        if (v.Sl0Value) came << "Sl0Value";
        if (v.Sl1Value) came << "Sl1Value";
        if (v.BBI2MenuValue) came << "BBI2MenuValue";
        if (v.BBI3MenuValue) came << "BBI3MenuValue";
        if (v.backFlag) came << "backFlag";
        if (v.printerSetup) came << "printerSetupStr";
        QCOMPARE(came, kept);
        QCOMPARE(r.problems.size(), problems);
        // The intact file holds "QUJD", which must come back as these three bytes. The check is
        // skipped in rows where the member is meant to be refused.
        if (kept.contains("printerSetupStr"))
            QCOMPARE(*v.printerSetup, QByteArray("ABC"));
    }

    // damagedFile checks mostly which members come through. This test checks the numbers, so two
    // members swapped inside decode would be noticed here.
    void goodValuesComeThroughExactly()
    {
        Limits limits;
        limits.screens = {QRect(0, 0, 1920, 1080)};
        const prefs::Values v = prefs::decode(goodFileWith(), limits).values;
        QCOMPARE(*v.MWLeft, 100);
        QCOMPARE(*v.MWTop, 50);
        QCOMPARE(*v.keyboardFlag, 1);
        QCOMPARE(*v.Sl0Value, 3);
        QCOMPARE(*v.Sl1Value, 12);
        QCOMPARE(*v.BBI2MenuValue, 4);
        QCOMPARE(*v.BBI3MenuValue, 2);
        QCOMPARE(*v.backFlag, 7);
    }

    // The pair is not symmetric. A bad instrument, here -4, is replaced by 0 and the group 4
    // stays, while a bad group drops both, as the "group -1" row shows.
    void groupKeptWithoutInstrumentTakesItsFirst()
    {
        const prefs::Values v = prefs::decode(goodFileWith("BBI3MenuValue", "-4"), Limits()).values;
        QCOMPARE(v.BBI2MenuValue, std::optional<int>(4));
        QCOMPARE(v.BBI3MenuValue, std::optional<int>(0));
    }

    // The window is 1420 x 585 and the first screen 1920 x 1080. A left edge at 1860 leaves 60 px
    // showing, which is too little, and one at 1820 leaves 100 px, which is enough. In height 40
    // px are enough, with the top at 1040. The rows bracket the limits without fixing them to the
    // pixel.
    void positionReachable_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("twoScreens");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("on the first screen") << 100 << 100 << false << true;
        QTest::newRow("right of the first screen") << 1900 << 100 << false << false;
        QTest::newRow("on the second screen") << 2500 << 300 << true << true;
        QTest::newRow("below both") << 100 << 1200 << true << false;
        QTest::newRow("only 60 px showing") << 1860 << 100 << false << false;
        QTest::newRow("100 px showing") << 1820 << 100 << false << true;
        QTest::newRow("40 px of height showing") << 100 << 1040 << false << true;
    }

    void positionReachable()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(bool, twoScreens);
        QFETCH(bool, reachable);
        QList<QRect> screens = {QRect(0, 0, 1920, 1080)};
        // The second screen joins the first on the right, from x = 1920 to 3199, and is 56 px
        // lower in height. A left edge at 2500 is reachable only through it.
        if (twoScreens)
            screens << QRect(1920, 0, 1280, 1024);
        QCOMPARE(prefs::positionReachable(left, top, QSize(1420, 585), screens), reachable);
    }

    void withoutScreensAnySanePosition()
    {
        // With no screen list there is nothing to compare with, so a wide range is accepted, but
        // not every int: 40000 is already refused.
        QVERIFY(prefs::positionReachable(5000, -3000, QSize(1420, 585), {}));
        QVERIFY(!prefs::positionReachable(40000, 0, QSize(1420, 585), {}));
        // INT_MIN has no positive counterpart in an int, so this value would upset a check that
        // simply takes the absolute value.
        QVERIFY(!prefs::positionReachable(0, INT_MIN, QSize(1420, 585), {}));
        // The number fits an int exactly, so it is not refused for its size as 1e300 is. It is no
        // sensible position, though, and takes the valid MWTop with it.
        const prefs::Values v = prefs::decode(goodFileWith("MWLeft", "2147483647"), Limits()).values;
        QVERIFY(!v.MWLeft && !v.MWTop);
    }

    // What is written can always be read back, whatever page set-up the window holds, and a
    // page set-up too long to be written back is refused when read, not the whole file.
    void printerSetupOfEveryLengthSurvivesWriteAndRead_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("readBack");
        // 0xFF bytes encode to "/" throughout, and each "/" is escaped to two bytes. This is the
        // largest file that a set-up of this length can give.
        const QByteArray longest(prefs::kMaxPrinterSetupBytes, char(0xFF));   // Base64 "////..."
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("longest, every character escaped") << longest << longest;
        // One byte over the limit, encode writes an empty string in its place. The write still
        // succeeds, and reading gives an empty set-up without a problem.
        QTest::newRow("one byte too long: left out") << longest + 'x' << QByteArray();
    }

    void printerSetupOfEveryLengthSurvivesWriteAndRead()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, readBack);
        QTemporaryDir dir;
        Snapshot s = sample();
        s.printerSetup = setup;
        // Holds in all rows, also for the longest set-up with every character escaped. If the
        // set-up limit is raised, the file limit has to follow, or the program would write files
        // it refuses to read.
        QVERIFY(prefs::encode(s).size() <= prefs::kMaxFileSize);
        QString error;
        QVERIFY(prefs::writeFile(dir.path(), s, &error));
        const prefs::ReadResult r = prefs::readFile(dir.path(), Limits{});
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(QLatin1Char('\n'))));
        // In the empty rows the optional must be filled and hold no bytes, which is different from
        // a refused member.
        QCOMPARE(r.values.printerSetup, std::optional<QByteArray>(readBack));
        QCOMPARE(r.values.backFlag, std::optional<int>(10));
    }

    void oversizedPrinterSetupIsRefusedAlone()
    {
        // One unbroken Base64 line: the file is under the size limit, but its page set-up,
        // written back in lines, would not be.
        const QByteArray setup(760000, '\0');
        const QByteArray file = goodFileWith("printerSetupStr", '"' + setup.toBase64() + '"');
        QVERIFY(file.size() < prefs::kMaxFileSize);
        const prefs::ReadResult r = prefs::decode(file, Limits{});
        // The exact list shows that only this member is reported. The two checks after it show
        // that the members before it in the file are still taken.
        QCOMPARE(r.problems, QStringList{QStringLiteral("printerSetupStr: too long")});
        QVERIFY(!r.values.printerSetup);
        QCOMPARE(r.values.backFlag, std::optional<int>(7));
        QCOMPARE(r.values.Sl1Value, std::optional<int>(12));
    }

    // A page set-up of the program's own form is taken only with values a page can have;
    // any other bytes stay the opaque set-up they are (the printer leaves them aside).
    void pageSetupValues_data()
    {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double inf = std::numeric_limits<double>::infinity();
        constexpr int a4 = 7, letter = 0;
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("problem");   // empty: taken as it is
        QTest::newRow("A4 portrait, 10 mm") << setupBytes(a4, 0, 10, 10, 10, 10) << QString();
        QTest::newRow("letter landscape, no margins") << setupBytes(letter, 1, 0, 0, 0, 0) << QString();
        QTest::newRow("the widest margin") << setupBytes(a4, 0, 728, 0, 0, 0) << QString();
        QTest::newRow("the last paper") << setupBytes(118, 0, 5, 5, 5, 5) << QString();
        // Without one of the two marks, the bytes are not looked into and pass as they are.
        QTest::newRow("another form") << QByteArray("<paper name=\"A4\"/>") << QString();
        // NaN needs its own test in the decoder, because every ordering comparison with NaN is
        // false and a check for "too small or too large" would let it through.
        QTest::newRow("left NaN") << setupBytes(a4, 0, nan, 10, 10, 10) << "left margin is not a number";
        QTest::newRow("top infinite") << setupBytes(a4, 0, 10, inf, 10, 10) << "top margin is not a number";
        QTest::newRow("right minus infinite") << setupBytes(a4, 0, 10, 10, -inf, 10) << "right margin is not a number";
        QTest::newRow("bottom huge") << setupBytes(a4, 0, 10, 10, 10, 1e300) << "bottom margin 1e+300 mm is outside";
        QTest::newRow("past any paper") << setupBytes(a4, 0, 728.5, 10, 10, 10) << "left margin 728.5 mm is outside";
        QTest::newRow("negative") << setupBytes(a4, 0, 10, -0.5, 10, 10) << "top margin -0.5 mm is outside";
        QTest::newRow("paper -1") << setupBytes(-1, 0, 10, 10, 10, 10) << "paper -1 is no paper size";
        // Paper 31 is the custom size. This form has no room for a width and height, so 31 is
        // refused here and taken in the longer form below.
        QTest::newRow("custom paper") << setupBytes(31, 0, 10, 10, 10, 10) << "paper 31 is no paper size";
        QTest::newRow("paper past the last") << setupBytes(119, 0, 10, 10, 10, 10) << "paper 119 is no paper size";
        QTest::newRow("orientation 2") << setupBytes(a4, 2, 10, 10, 10, 10) << "orientation 2 is neither";
        QTest::newRow("cut short") << setupBytes(a4, 0, 10, 10, 10, 10).chopped(1) << "43 bytes instead of 44";
        QTest::newRow("a byte too many") << setupBytes(a4, 0, 10, 10, 10, 10) + 'x' << "45 bytes instead of 44";
        // The mark alone already makes the bytes count as the program's own form, so they are
        // refused for their length and not passed on as opaque.
        QTest::newRow("the mark alone") << QByteArray("VPS1") << "4 bytes instead of 44";
        // A paper of the user's own size, with its width and height.
        QTest::newRow("custom 150 x 250") << customBytes(31, 10, 150, 250) << QString();
        QTest::newRow("custom, the longest side") << customBytes(31, 5, 5080, 10) << QString();
        QTest::newRow("custom NaN wide") << customBytes(31, 10, nan, 250) << "a custom paper of nan x 250 mm";
        QTest::newRow("custom of no height") << customBytes(31, 10, 150, 0) << "a custom paper of 150 x 0 mm";
        QTest::newRow("custom past a PDF page") << customBytes(31, 10, 150, 5081) << "a custom paper of 150 x 5081 mm";
        QTest::newRow("custom, negative") << customBytes(31, 10, -150, 250) << "a custom paper of -150 x 250 mm";
        // With both sides 0 the message is the one for paper 31 without a size. With only one side
        // 0, as in 150 x 0, the message names the size.
        QTest::newRow("custom of no size") << customBytes(31, 10, 0, 0) << "paper 31 is no paper size";
        // The longer form belongs to paper 31 alone. A named paper is refused there even when the
        // size given with it is sensible.
        QTest::newRow("a named paper as custom") << customBytes(7, 10, 210, 297) << "paper 7 in the form of a custom paper";
        // Taking off 8 bytes removes exactly the last double, the height, and leaves 60 - 8 = 52
        // bytes.
        QTest::newRow("custom cut short") << customBytes(31, 10, 150, 250).chopped(8) << "52 bytes instead of 60";
    }

    void pageSetupValues()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QString, problem);
        const prefs::ReadResult r = prefs::decode(goodFileWith("printerSetupStr", setupMember(setup)), Limits{});
        if (problem.isEmpty()) {
            QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join('\n')));
            // The bytes must come back unchanged, not decoded and written anew, which also covers
            // the opaque form that the program cannot rebuild.
            QCOMPARE(r.values.printerSetup, std::optional<QByteArray>(setup));
        } else {
            QVERIFY(!r.values.printerSetup);
            QCOMPARE(r.problems.size(), 1);
            // The message must begin with the member's name, so that a reader of the list knows
            // which value was left out.
            QVERIFY2(r.problems.first().startsWith("printerSetupStr: ") && r.problems.first().contains(problem),
                     qPrintable(r.problems.first()));
        }
        // The other members are taken all the same.
        QCOMPARE(r.values.backFlag, std::optional<int>(7));
        QCOMPARE(r.values.Sl1Value, std::optional<int>(12));
    }

    void pageSetupFormRoundTrip()
    {
        const printing::PageSetup s{7, 1, 6.35, 12.5, 0, 728};
        const QByteArray bytes = printing::encodeSetup(s);
        // The expected bytes come from the helper above. A round trip alone would not notice a
        // mistake made in the same way by both encodeSetup and decodeSetup.
        QCOMPARE(bytes, setupBytes(7, 1, 6.35, 12.5, 0, 728));
        QCOMPARE(printing::decodeSetup(bytes), std::optional<printing::PageSetup>(s));
        // A custom paper keeps its size; a named one is written as it always was.
        const printing::PageSetup custom{31, 0, 10, 10, 10, 10, 150, 250};
        QCOMPARE(printing::encodeSetup(custom), customBytes(31, 10, 150, 250));
        QCOMPARE(printing::decodeSetup(printing::encodeSetup(custom)), std::optional<printing::PageSetup>(custom));
        QString why;
        // decodeSetup refuses foreign bytes, while prefs::decode accepts them as opaque. The two
        // must not be made equally strict, or set-ups in another form would be lost on reading.
        QVERIFY(!printing::decodeSetup(QByteArray("letter"), &why));
        QCOMPARE(why, QStringLiteral("not a page set-up of this program"));
    }

    void printerSetupStringIsOneProgramWideText()
    {
        // The function returns a reference, so the assignment changes the one shared text and the
        // next call sees it. The length 6 keeps the zero byte and what follows it.
        PrinterSetupString() = QByteArray("A4;\xff\x00\x80", 6);
        QCOMPARE(PrinterSetupString(), QByteArray("A4;\xff\x00\x80", 6));
        // The text outlives this test, so it is emptied again for whatever runs later in the same
        // process.
        PrinterSetupString().clear();
        QVERIFY(PrinterSetupString().isEmpty());
    }
};

// Needs only a QCoreApplication, so the tests run without a display; the screens are plain
// rectangles passed in by the tests.
QTEST_GUILESS_MAIN(TestPrefs)
#include "test_prefs.moc"
