// The rules under the preferences window, the body-style button, the desktop slideshow and the
// broken-glass mask: the layout key table, the style step, the picture choice, the pictures
// of a folder tree and the crack corners.

#include "menus/bodystyles.h"
#include "menus/glass.h"
#include "menus/layoutkeys.h"
#include "menus/slideshow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Pins the pure rules behind the preferences, the slideshow and the glass mask by calling their
// free functions with fixed input, with no window involved. QtTest runs each private slot as a
// test; where a slot has a partner ending in _data, that one fills a table first and the test runs
// once per row, reading its columns with QFETCH. The random draws are passed in as plain numbers,
// so results can be worked out by hand. The folder test works on real temporary trees, which
// vanish when their QTemporaryDir goes out of scope.
class TestAppearanceRules : public QObject {
    Q_OBJECT

    static void touch(const QString &path)
    {
        // Opening a file for writing does not create its folders, so the parent path, such as
        // gnome/ for gnome/c.svg, has to be made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failure here marks the running test as failed but returns from this helper alone; the
        // caller goes on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

private slots:
    void layoutRows_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QVector<int>>("codes");
        // The order within each list counts, because the whole row is compared element by element.
        const QVector<int> jis{53, 36, 57, 94, 56, 114, 115, 116};
        const QVector<int> us{50, 42, 57, 56, 94, 105, 107, 113};
        QTest::newRow("JIS") << 0 << jis;
        QTest::newRow("US") << 1 << us;
        QTest::newRow("any other value is US") << 7 << us;
        QTest::newRow("negative is US") << -1 << us;
    }
    void layoutRows()
    {
        QFETCH(int, flag);
        QFETCH(QVector<int>, codes);
        QCOMPARE(layoutkeys::row(flag), codes);
    }

    void layoutTableParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QString good = "# c\n";
        // Row i reads i, 10 + i, 20 + i, so every cell tells its row and column: 15 can come from
        // row 5, second column, and nowhere else.
        for (int i = 0; i < 8; ++i)
            good += QStringLiteral("%1\t%2\t%3\n").arg(i).arg(10 + i).arg(20 + i);
        QTest::newRow("complete") << good << true;
        // Sections 0 to 7 are the comment line and rows 0 to 6; row 7 is cut off.
        QTest::newRow("a row missing") << good.section('\n', 0, 7) << false;
        QTest::newRow("elements out of order") << QString(good).replace("3\t13", "4\t13") << false;
        QTest::newRow("not a number") << QString(good).replace("\t15\t", "\tx\t") << false;
        QTest::newRow("a column missing") << QString(good).replace("\t26", "") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void layoutTableParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const layoutkeys::Table t = layoutkeys::parse(text);
        QCOMPARE(t.ok(), ok);
        if (ok) {
            // These two cells prove that the second column lands in jis and the third in us.
            QCOMPARE(t.jis.value(5), 15);
            QCOMPARE(t.us.value(7), 27);
        }
    }

    void styleStep_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("0 to 1") << 0 << 1;
        QTest::newRow("9 to 10") << 9 << 10;
        // All five rows fit the C++ remainder (n + 1) % 11: 10 gives 0, 11 gives 12 % 11 = 1, and
        // -3 gives -2 because the remainder keeps the sign.
        QTest::newRow("10 back to 0") << 10 << 0;
        QTest::newRow("11 to 1") << 11 << 1;
        QTest::newRow("-3 to -2") << -3 << -2;
    }
    void styleStep()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QCOMPARE(bodystyles::nextStyle(from), to);
    }

    void styleNamesTable()
    {
        // The blank line yields no entry and the space after b is trimmed.
        QCOMPARE(bodystyles::parseNames("a\n\nb \n"), QStringList({"a", "b"}));
        QCOMPARE(bodystyles::names().size(), 11);
        QCOMPARE(bodystyles::name(4), QStringLiteral("コロンシアター (ブエノスアイレス)"));
    }

    void pictureChoice_data()
    {
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::newRow("none") << 0.5 << 0 << -1;
        QTest::newRow("one, low") << 0.0 << 1 << 0;
        QTest::newRow("one, high") << 0.999 << 1 << 0;
        QTest::newRow("three, low") << 0.0 << 3 << 0;
        // The index is r times count with its fraction dropped: 0.34 * 3 = 1.02 gives 1, 0.67 * 3
        // = 2.01 gives 2.
        QTest::newRow("three, middle") << 0.34 << 3 << 1;
        QTest::newRow("three, the last one") << 0.67 << 3 << 2;
        // The largest double below 1: the product must stay under 3, or the index would run past
        // the last picture.
        QTest::newRow("three, just below 1") << std::nextafter(1.0, 0.0) << 3 << 2;
        QTest::newRow("two, half") << 0.5 << 2 << 1;
        QTest::newRow("not a number") << std::nan("") << 3 << -1;
    }
    void pictureChoice()
    {
        QFETCH(double, r);
        QFETCH(int, count);
        QFETCH(int, index);
        QCOMPARE(slideshow::pictureIndex(r, count), index);
    }

    void picturesOfAFolderTree()
    {
        QTemporaryDir a, b;
        // Created out of order on purpose: the result is expected sorted by path within a folder,
        // whatever the disk returns.
        touch(a.filePath("z.jpg"));
        touch(a.filePath("b.PNG"));
        touch(a.filePath("notes.txt"));
        touch(a.filePath("gnome/c.svg"));
        touch(a.filePath("gnome/d.xml"));
        touch(a.filePath(".hidden/e.jpg"));
        touch(b.filePath("Emerald/contents/images/1920x1080.webp"));
        // The missing folder and the empty string must add nothing; QDir would read an empty path
        // as the working directory. Folders keep the order given, so b's picture comes last.
        const QStringList found =
            slideshow::collectPictures({a.path(), a.path() + "/missing", QString(), b.path()});
        QCOMPARE(found, QStringList({a.filePath("b.PNG"), a.filePath("gnome/c.svg"), a.filePath("z.jpg"),
                                     b.filePath("Emerald/contents/images/1920x1080.webp")}));
        QVERIFY(slideshow::collectPictures({}).isEmpty());
        QTemporaryDir empty;
        QVERIFY(slideshow::collectPictures({empty.path()}).isEmpty());
    }

    void crackCorners_data()
    {
        QTest::addColumn<QList<double>>("draws");
        QTest::addColumn<QVector<QPoint>>("corners");
        // r1 0 points the first crack straight down; r2 above 0.5 gives the long spike.
        const int s1 = int(50 * std::sin(0.01)), c1 = int(50 * std::cos(0.01));
        // Crack k has the angle 2k + 2 * r1, x from the sine and y from the cosine. The centre is
        // added before the fraction is cut: at angle 3, y is int(100 - 49.5) = 50, not 100 - 49 =
        // 51.
        const auto at = [](double radius, double v) {
            return QPoint(int(100 + radius * std::sin(v)), int(100 + radius * std::cos(v)));
        };
        QTest::newRow("down, long spike; then short ones")
            << QList<double>{0.0, 0.9, 0.0, 0.5, 0.0, 0.1}
            << QVector<QPoint>{{100 + 0, 150}, {100, 200}, {100 + s1, 100 + c1},
                               at(50, 2), at(50, 2), at(50, 2.01),
                               at(50, 4), at(50, 4), at(50, 4.01)};
        // Draws go in pairs r1, r2. The second pair, 0.5 and 0.51, gives angle 2 + 1 = 3 and a tip
        // at radius 100 instead of 50; each third corner lies 0.01 further round.
        QTest::newRow("ends of the three ranges")
            << QList<double>{0.999, 0.2, 0.5, 0.51, 0.25, 0.7}
            << QVector<QPoint>{at(50, 1.998), at(50, 1.998), at(50, 2.008),
                               at(50, 3.0), at(100, 3.0), at(50, 3.01),
                               at(50, 4.5), at(100, 4.5), at(50, 4.51)};
    }
    void crackCorners()
    {
        QFETCH(QList<double>, draws);
        QFETCH(QVector<QPoint>, corners);
        int next = 0;
        // value() returns 0.0 past the end of the list, so a seventh draw would not crash but show
        // up in the count below.
        const QVector<QPoint> got = glass::crackCorners(100, 100, [&] { return draws.value(next++); });
        QCOMPARE(next, 6);
        QCOMPARE(got, corners);
    }

    void cornersLoseTheirFraction()
    {
        // Every draw 0.5: crack 0 at angle 1, crack 1 at angle 3, where 50 sin 3 = 7.05... and
        // 50 cos 3 = -49.49...: toward zero, not rounded and not floored.
        const QVector<QPoint> got = glass::crackCorners(0, 0, [] { return 0.5; });
        QCOMPARE(got.at(0), QPoint(42, 27));
        QCOMPARE(got.at(3), QPoint(7, -49));
        QCOMPARE(got.at(4), QPoint(7, -49));   // r2 of 0.5 is not above 0.5: no spike
    }
};

QTEST_GUILESS_MAIN(TestAppearanceRules)
#include "test_appearance_rules.moc"
