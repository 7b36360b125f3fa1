// The picture items: every picture is drawn with its name and a size that fits where the
// window shows it; the loader keeps one shared picture per item, shows white as transparent
// for the transparent items, and retries a missing file. The geometry checks tie the
// pictures to the staff rows, the note cell and the piano's key table.

#include "layout/picture_raw.h"
#include "layout/picture_table.h"
#include "layout/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString buildResources()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
}

QImage fileImage(const QString &name)
{
    return QImage(QDir(buildResources()).filePath(name + QStringLiteral(".png")));
}

bool isInk(QRgb c)   // a visible, non-white pixel
{
    return qAlpha(c) > 128 && qGray(c) < 160;
}

// The rows of the natural keys, C8 (row 60) down to A0 (row 213), 3 pixels per step.
const char *kWhiteKeyTable =
    "108,107,105,103,101,100,98,96,95,93,91,89,88,86,84,83,81,79,77,76,74,72,71,69,67,65,64,62,"
    "60,59,57,55,53,52,50,48,47,45,43,41,40,38,36,35,33,31,29,28,26,24,23,21";

int rowOfKey(int key)
{
    const QStringList fields = QString::fromLatin1(kWhiteKeyTable).split(QLatin1Char(','));
    const int k = int(fields.indexOf(QString::number(key))) + 1;
    return k > 0 ? 57 + 3 * k : -1;
}

// The head's pixel row inside a note cell: the middle of the band of rows, around the widest
// one, that has ink in the head's inner columns 5 to 9 (stems stand at columns 4 or 10, flags
// are separated from the head by stem-only rows).
double headRow(const QImage &cell)
{
    auto inkAt = [&](int y) {
        int ink = 0;
        for (int x = 5; x <= 9; ++x)
            ink += isInk(cell.pixel(x, y)) ? 1 : 0;
        return ink;
    };
    int widest = -1, most = 0;
    for (int y = 0; y < cell.height(); ++y)
        if (inkAt(y) > most) {
            most = inkAt(y);
            widest = y;
        }
    if (widest < 0)
        return -1;
    int first = widest, last = widest;
    while (first > 0 && inkAt(first - 1) > 0)
        --first;
    while (last + 1 < cell.height() && inkAt(last + 1) > 0)
        ++last;
    return (first + last) / 2.0;
}

double inkCentreY(const QImage &img)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (isInk(img.pixel(x, y))) {
                sum += y;
                ++n;
            }
    return n ? sum / n : -1;
}

int inkCount(const QImage &img, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += isInk(img.pixel(x, y)) ? 1 : 0;
    return n;
}

// The piano's key table: x of every key from C2 (36) to C7 (96).
int keyX(int note)
{
    static const int kBlackOffsets[12] = {0, 20, 0, 60, 0, 0, 119, 0, 156, 0, 192, 0};
    static const int kWhiteIndex[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    const int octave = (note - 36) / 12;
    const int pc = note % 12;
    if (kWhiteIndex[pc] >= 0)
        return 1 + 33 * (octave * 7 + kWhiteIndex[pc]);
    return 1 + 231 * octave + kBlackOffsets[pc];
}

bool isBlack(int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// The pictures by key shape: C and F 1, G 2, A 3, E and B 4, D 5, C7 6, black keys 7.
int keyPicture(int note)
{
    if (note == 96)
        return 6;
    switch (note % 12) {
    case 0: case 5: return 1;
    case 7: return 2;
    case 9: return 3;
    case 4: case 11: return 4;
    case 2: return 5;
    default: return 7;
    }
}

QString litName(int picture)
{
    return picture == 7 ? QStringLiteral("KeyS7") : QStringLiteral("Keys%1").arg(picture);
}

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void prefetchedPicturesAreTheFilesPictures();   // first: before any test loads these items
    void everyItemIsDrawn_data();
    void everyItemIsDrawn();
    void tableMatchesTheItemList();
    void whiteIsTransparentOnlyForTransparentItems_data();
    void whiteIsTransparentOnlyForTransparentItems();
    void opaqueItemKeepsItsWhite();
    void pictureIsLoadedOnceAndShared();
    void missingFileGivesNothingUntilItAppears();
    void unknownNamesGiveNothing();
    void rawFormIsThePng_data();
    void rawFormIsThePng();
    void brokenRawFormGivesThePng_data();
    void brokenRawFormGivesThePng();
    void rawFormRoundTrips_data();
    void rawFormRoundTrips();
    void noteHeadsSitOnTheStaffRows();
    void restsAndSignsCentreOnTheirLines();
    void dotsStandApart_data();
    void dotsStandApart();
    void signaturesReachBothStaves();
    void pianoHas36WhiteKeys33Apart();
    void keyPicturesStayInsideTheirKeys();
    void patternPicturesDiffer();
    void noEmptyPlateOnTheEntryPanel();

private:
    QTemporaryDir temp_;
};

void TestPictures::initTestCase()
{
    QVERIFY2(QFile::exists(QDir(buildResources()).filePath(QStringLiteral("PT21.png"))),
             "the pictures are built into the build's Resources folder");
    QVERIFY(temp_.isValid());
}

// Name, smallest and largest width and height the picture may have: the sizes of the
// controls that show it, the cell it fills, or the range it must cover.
void TestPictures::everyItemIsDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minW");
    QTest::addColumn<int>("maxW");
    QTest::addColumn<int>("minH");
    QTest::addColumn<int>("maxH");
    auto exact = [](const QString &n, int w, int h) {
        QTest::newRow(qPrintable(n)) << n << w << w << h << h;
    };
    auto range = [](const QString &n, int w0, int w1, int h0, int h1) {
        QTest::newRow(qPrintable(n)) << n << w0 << w1 << h0 << h1;
    };
    for (const char *n : {"MakeMidi0", "MakeMidi1", "PlayButton", "PlayButtonB", "StopButton",
                          "StopButtonB", "RepeatButton", "RepeatButtonB"})
        exact(QString::fromLatin1(n), 36, 36);
    exact(QStringLiteral("ScreenSaver0"), 27, 27);
    exact(QStringLiteral("ScreenSaver1"), 27, 27);
    for (int i = 0; i <= 40; ++i)
        exact(QStringLiteral("PT%1").arg(i, 2, 10, QLatin1Char('0')), 105, 52);
    for (int i = 1; i <= 9; ++i)
        exact(QStringLiteral("T%1").arg(i), 12, 61);
    for (int i = 0; i <= 7; ++i)
        exact(QStringLiteral("S%1").arg(i), 30, 76);
    for (int i = 1; i <= 7; ++i)
        exact(QStringLiteral("F%1").arg(i), 30, 76);
    exact(QStringLiteral("Sheet"), 80, 198);
    // The staff sheets are drawn from source x up to 9504, 870 wide.
    range(QStringLiteral("Sheet1"), 9504 + 870, 20000, 188, 188);
    range(QStringLiteral("Sheet2"), 9504 + 870, 20000, 188, 188);
    exact(QStringLiteral("PSheet"), 855, 1210);
    exact(QStringLiteral("Te"), 18, 18);
    exact(QStringLiteral("Repeat"), 10, 203);
    const QString digits = QStringLiteral("0123456789ABCDEF");
    for (QChar set : {QLatin1Char('n'), QLatin1Char('u'), QLatin1Char('r')})
        for (QChar d : digits)
            exact(QString(set) + d, 15, 35);
    exact(QStringLiteral("nOn"), 15, 35);
    // Signs are drawn at (0, 6) of the 15 x 35 cell and must fit it.
    for (const char *n : {"Sh", "Nt", "Fl"})
        range(QString::fromLatin1(n), 1, 15, 1, 29);
    exact(QStringLiteral("pianoB"), 1190, 190);
    for (int i = 1; i <= 6; ++i) {
        range(QStringLiteral("Key%1").arg(i), 32, 32, 1, 190);
        range(QStringLiteral("Keys%1").arg(i), 32, 32, 1, 190);
    }
    range(QStringLiteral("Key7"), 10, 32, 1, 190);
    range(QStringLiteral("KeyS7"), 10, 32, 1, 190);
    for (const char *n : {"rButton", "rButtonX", "yButton", "yButtonD", "gButton", "gButtonE"})
        exact(QString::fromLatin1(n), 18, 24);
    for (int i = 0; i <= 10; ++i)
        exact(QStringLiteral("PianoBack%1").arg(i), 1420, 585);
    for (int i = 0; i <= 2; ++i)
        exact(QStringLiteral("PianoIcon%1").arg(i), 50, 50);
    exact(QStringLiteral("Display"), 140, 30);
    exact(QStringLiteral("Display2"), 240, 20);
    for (int i = 0; i <= 3; ++i)
        exact(QStringLiteral("Speaker%1").arg(i), 24, 24);
    range(QStringLiteral("ListBack"), 180, 180, 182, 4000);
}

void TestPictures::everyItemIsDrawn()
{
    QFETCH(QString, name);
    QFETCH(int, minW);
    QFETCH(int, maxW);
    QFETCH(int, minH);
    QFETCH(int, maxH);
    QVERIFY2(PictureTable::indexOf(name) >= 0, "a name of the picture table");
    const QImage img = fileImage(name);
    QVERIFY2(!img.isNull(), "file exists and reads as PNG");
    QVERIFY2(img.width() >= minW && img.width() <= maxW, qPrintable(QString::number(img.width())));
    QVERIFY2(img.height() >= minH && img.height() <= maxH, qPrintable(QString::number(img.height())));
}

void TestPictures::tableMatchesTheItemList()
{
    QCOMPARE(int(PictureTable::Count), 175);
    int transparent = 0;
    QSet<QString> names;
    for (int i = 0; i < PictureTable::Count; ++i) {
        names.insert(QString::fromLatin1(PictureTable::at(i).name));
        transparent += PictureTable::at(i).transparent ? 1 : 0;
    }
    QCOMPARE(names.size(), 175);
    QCOMPARE(transparent, 122);
    // Names that break their series keep their spelling.
    for (const char *n : {"KeyS7", "Keys1", "pianoB", "nOn", "rButtonX", "yButtonD", "gButtonE",
                          "PT05", "uF", "PianoBack10"})
        QVERIFY2(names.contains(QString::fromLatin1(n)), n);
    // The plain items are exactly these 53.
    const QSet<QString> plain = {
        "MakeMidi0", "MakeMidi1", "PlayButton", "PlayButtonB", "StopButton", "StopButtonB",
        "RepeatButton", "RepeatButtonB", "ScreenSaver0", "ScreenSaver1", "Sheet", "Sheet1",
        "Sheet2", "PSheet", "Repeat", "pianoB", "Key1", "Key2", "Key3", "Key4", "Key5", "Key6",
        "Key7", "Keys1", "Keys2", "Keys3", "Keys4", "Keys5", "Keys6", "KeyS7", "rButton",
        "rButtonX", "yButton", "yButtonD", "gButton", "gButtonE", "PianoBack0", "PianoBack1",
        "PianoBack2", "PianoBack3", "PianoBack4", "PianoBack5", "PianoBack6", "PianoBack7",
        "PianoBack8", "PianoBack9", "PianoBack10", "Display", "Display2", "Speaker0",
        "Speaker1", "Speaker2", "Speaker3"};
    QCOMPARE(plain.size(), 53);
    for (int i = 0; i < PictureTable::Count; ++i) {
        const QString n = QString::fromLatin1(PictureTable::at(i).name);
        QCOMPARE(PictureTable::at(i).transparent, !plain.contains(n));
        QCOMPARE(PictureTable::fileName(i), n + QStringLiteral(".png"));
    }
}

void TestPictures::whiteIsTransparentOnlyForTransparentItems_data()
{
    QTest::addColumn<QString>("name");
    for (int i = 0; i < PictureTable::Count; ++i)
        if (PictureTable::at(i).transparent)
            QTest::newRow(PictureTable::at(i).name) << QString::fromLatin1(PictureTable::at(i).name);
}

// After loading, exactly the pure white pixels of the file have alpha 0; the figure stays.
void TestPictures::whiteIsTransparentOnlyForTransparentItems()
{
    QFETCH(QString, name);
    setResourcesFolder(buildResources());
    const QImage file = fileImage(name).convertToFormat(QImage::Format_ARGB32);
    const QImage loaded = PictureItem::byName(name).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(loaded.size(), file.size());
    int white = 0, figure = 0;
    for (int y = 0; y < file.height(); ++y) {
        for (int x = 0; x < file.width(); ++x) {
            const QRgb f = file.pixel(x, y);
            const QRgb l = loaded.pixel(x, y);
            if ((f & 0xFFFFFF) == 0xFFFFFF) {
                ++white;
                QCOMPARE(qAlpha(l), 0);
            } else if (qAlpha(f) == 255) {
                ++figure;
                QCOMPARE(qAlpha(l), 255);
            }
        }
    }
    // Every transparent item but the empty key signature shows a figure on white.
    QVERIFY(white > 0);
    if (name != QLatin1String("S0"))
        QVERIFY(figure > 0);
}

void TestPictures::opaqueItemKeepsItsWhite()
{
    setResourcesFolder(buildResources());
    const QImage page = PictureItem::PSheet().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!page.isNull());
    QCOMPARE(fileImage(QStringLiteral("PSheet")).pixel(400, 5) & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(page.pixel(400, 5), 0xFFFFFFFFu);
}

// The second call reads no file: it hands out the same picture even after the file is gone.
void TestPictures::pictureIsLoadedOnceAndShared()
{
    const QString folder = temp_.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("Speaker2.png"));
    QVERIFY(QFile::copy(QDir(buildResources()).filePath(QStringLiteral("Speaker2.png")), file));
    setResourcesFolder(folder);
    const Picture first = PictureItem::Speaker2();
    QVERIFY(!first.isNull());
    QVERIFY(QFile::remove(file));
    const Picture second = PictureItem::Speaker2();
    const Picture third = PictureItem::byName(QStringLiteral("Speaker2"));
    QCOMPARE(second.cacheKey(), first.cacheKey());
    QCOMPARE(third.cacheKey(), first.cacheKey());
    QCOMPARE(second.constBits(), first.constBits());
    setResourcesFolder(QString());
}

void TestPictures::missingFileGivesNothingUntilItAppears()
{
    const QString folder = temp_.filePath(QStringLiteral("late"));
    QVERIFY(QDir().mkpath(folder));
    setResourcesFolder(folder);
    QVERIFY(PictureItem::rButtonX().isNull());
    QVERIFY(PictureItem::rButtonX().isNull());
    // A file that is not a picture gives nothing as well.
    QFile junk(QDir(folder).filePath(QStringLiteral("gButtonE.png")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QVERIFY(PictureItem::gButtonE().isNull());

    const QString file = QDir(folder).filePath(QStringLiteral("rButtonX.png"));
    QVERIFY(QFile::copy(QDir(buildResources()).filePath(QStringLiteral("rButtonX.png")), file));
    const Picture loaded = PictureItem::rButtonX();
    QVERIFY(!loaded.isNull());
    QCOMPARE(loaded.size(), QSize(18, 24));
    QVERIFY(QFile::remove(file));
    QCOMPARE(PictureItem::rButtonX().cacheKey(), loaded.cacheKey());
    setResourcesFolder(QString());
}

void TestPictures::prefetchedPicturesAreTheFilesPictures()
{
    // A transparent and an opaque item read ahead on workers, and one whose file is missing.
    const QString folder = temp_.filePath(QStringLiteral("ahead"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"PT06.png", "Sheet2.png"})
        QVERIFY(QFile::copy(QDir(buildResources()).filePath(QLatin1String(name)),
                            QDir(folder).filePath(QLatin1String(name))));
    setResourcesFolder(folder);
    prefetchPictures({QStringLiteral("PT06"), QStringLiteral("Sheet2"), QStringLiteral("gButton"),
                      QStringLiteral("NoSuchItem")});
    const QImage pattern = PictureItem::PT06();
    const QImage sheet = PictureItem::Sheet2();
    QVERIFY(PictureItem::gButton().isNull());
    setResourcesFolder(buildResources());
    QVERIFY(!pattern.isNull() && !sheet.isNull());
    // Every pixel of the sheet is opaque: kept as RGB32, a form the painter draws without
    // converting and known to cover what lies behind it.
    QCOMPARE(sheet.format(), QImage::Format_RGB32);
    QCOMPARE(sheet.convertToFormat(QImage::Format_ARGB32),
             fileImage(QStringLiteral("Sheet2")).convertToFormat(QImage::Format_ARGB32));
    // The transparent item came through the same white-to-transparent step as a plain load.
    const QImage file = fileImage(QStringLiteral("PT06")).convertToFormat(QImage::Format_ARGB32);
    const QImage got = pattern.convertToFormat(QImage::Format_ARGB32);
    int white = 0;
    for (int y = 0; y < file.height(); ++y)
        for (int x = 0; x < file.width(); ++x)
            if ((file.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                ++white;
                QCOMPARE(qAlpha(got.pixel(x, y)), 0);
            }
    QVERIFY(white > 0);
    // The missing one is tried again on its next use.
    QVERIFY(!PictureItem::gButton().isNull());
    setResourcesFolder(QString());
}

void TestPictures::unknownNamesGiveNothing()
{
    setResourcesFolder(buildResources());
    QVERIFY(PictureItem::byName(QStringLiteral("PT41")).isNull());
    QVERIFY(PictureItem::byName(QStringLiteral("keys7")).isNull());
    QVERIFY(PictureItem::byName(QStringLiteral("PT5")).isNull());
    QVERIFY(PictureItem::byName(QString()).isNull());
    QCOMPARE(PictureTable::indexOf(u"KeyS7"), int(PictureTable::Index_KeyS7));
    QCOMPARE(PictureTable::indexOf(u"Keys7"), -1);
}

// Exactly the large pictures not shown transparent have a raw form, and it holds the PNG's
// pixels, as RGB32 when every one is opaque, else premultiplied; the loader hands out that
// picture.
void TestPictures::rawFormIsThePng_data()
{
    QTest::addColumn<QString>("name");
    for (int i = 0; i < PictureTable::Count; ++i)
        QTest::newRow(PictureTable::at(i).name) << QString::fromLatin1(PictureTable::at(i).name);
}

void TestPictures::rawFormIsThePng()
{
    QFETCH(QString, name);
    const QImage png = fileImage(name);
    QVERIFY(!png.isNull());
    const bool large = qint64(png.width()) * png.height() >= PictureRaw::kMinPixels;
    const bool wanted = large && !PictureTable::at(PictureTable::indexOf(name)).transparent;
    const QString path = QDir(buildResources()).filePath(PictureRaw::fileName(name));
    QCOMPARE(QFile::exists(path), wanted);
    if (!wanted)
        return;
    const QImage raw = PictureRaw::map(path);
    const QImage argb = png.convertToFormat(QImage::Format_ARGB32);
    bool opaque = true;
    for (int y = 0; opaque && y < argb.height(); ++y)
        for (int x = 0; opaque && x < argb.width(); ++x)
            opaque = qAlpha(argb.pixel(x, y)) == 255;
    QCOMPARE(raw.format(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(raw.convertToFormat(QImage::Format_ARGB32), argb);
    QCOMPARE(PictureItem::byName(name), raw);
}

// A raw file that is cut short, has another size or is no raw form at all is not used: the
// picture comes from the PNG.
void TestPictures::brokenRawFormGivesThePng_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("keep");        // bytes of the good raw file kept (-1: all)
    QTest::addColumn<QByteArray>("patch");   // written over the start of the file
    QTest::newRow("cut short") << QStringLiteral("PianoBack3") << 5000 << QByteArray();
    QTest::newRow("header only") << QStringLiteral("PianoBack4") << 16 << QByteArray();
    QTest::newRow("empty") << QStringLiteral("PianoBack5") << 0 << QByteArray();
    QTest::newRow("not raw") << QStringLiteral("PianoBack6") << -1 << QByteArray("\x89PNG\r\n\x1a\n");
    // The header claims a taller picture than the file holds.
    QTest::newRow("wrong size") << QStringLiteral("PianoBack7") << -1
                                << QByteArray("VKRAWPIX\x8c\x05\x00\x00\x4a\x02\x00\x00", 16);
}

void TestPictures::brokenRawFormGivesThePng()
{
    QFETCH(QString, item);
    QFETCH(int, keep);
    QFETCH(QByteArray, patch);
    const QString folder = temp_.filePath(QStringLiteral("raw-") + item);
    QVERIFY(QDir().mkpath(folder));
    const QString png = item + QStringLiteral(".png");
    QVERIFY(QFile::copy(QDir(buildResources()).filePath(png), QDir(folder).filePath(png)));
    QFile good(QDir(buildResources()).filePath(PictureRaw::fileName(item)));
    QVERIFY(good.open(QIODevice::ReadOnly));
    QByteArray bytes = good.readAll();
    if (keep >= 0)
        bytes.truncate(keep);
    bytes.replace(0, patch.size(), patch);
    const QString rawPath = QDir(folder).filePath(PictureRaw::fileName(item));
    QFile bad(rawPath);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    QCOMPARE(bad.write(bytes), qint64(bytes.size()));
    bad.close();
    QVERIFY(PictureRaw::map(rawPath).isNull());
    setResourcesFolder(folder);
    const Picture loaded = PictureItem::byName(item);
    setResourcesFolder(QString());
    QVERIFY(!loaded.isNull());
    QCOMPARE(loaded.convertToFormat(QImage::Format_ARGB32), fileImage(item).convertToFormat(QImage::Format_ARGB32));
}

// Whatever the picture's own form, the raw file maps back to the same pixels: RGB32 only when
// not one pixel lets anything through.
void TestPictures::rawFormRoundTrips_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("mapped");   // QImage::Format
    QImage opaque(37, 5, QImage::Format_ARGB32);
    opaque.fill(qRgba(200, 30, 90, 255));
    QImage oneClear = opaque;
    oneClear.setPixel(36, 4, qRgba(200, 30, 90, 128));
    QImage rgb(3, 300, QImage::Format_RGB888);
    rgb.fill(QColor(10, 250, 3));
    QTest::newRow("opaque ARGB32") << opaque << int(QImage::Format_RGB32);
    QTest::newRow("last pixel half clear") << oneClear << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("no alpha channel") << rgb << int(QImage::Format_RGB32);
}

void TestPictures::rawFormRoundTrips()
{
    QFETCH(QImage, picture);
    QFETCH(int, mapped);
    const QString path = temp_.filePath(QStringLiteral("roundtrip-%1.raw").arg(QTest::currentDataTag()));
    QVERIFY(PictureRaw::write(picture, path));
    const QImage back = PictureRaw::map(path);
    QCOMPARE(int(back.format()), mapped);
    QCOMPARE(back.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// A cell on row y shows its head on the row of its note: the staff sheet's lines lie exactly
// where a cell on an E4, G4, B4, D5, F5 (treble) or G2, B2, D3, F3, A3 (bass) row has its head.
void TestPictures::noteHeadsSitOnTheStaffRows()
{
    const double h = headRow(fileImage(QStringLiteral("n4")));
    QVERIFY2(h > 8 && h < 27, qPrintable(QString::number(h)));
    for (const char *other : {"u4", "n8", "uB", "n2", "u2", "n0", "u0", "nF", "uD", "n3"})
        QVERIFY2(qAbs(headRow(fileImage(QString::fromLatin1(other))) - h) <= 1.0, other);
    // Stem up in the n set, down in the u set.
    QVERIFY(inkCount(fileImage(QStringLiteral("n4")), 0, int(h) - 6) > 5);
    QCOMPARE(inkCount(fileImage(QStringLiteral("n4")), int(h) + 6, 35), 0);
    QVERIFY(inkCount(fileImage(QStringLiteral("u4")), int(h) + 6, 35) > 5);
    QCOMPARE(inkCount(fileImage(QStringLiteral("u4")), 0, int(h) - 6), 0);

    const int headOffset = qRound(h);
    for (const char *sheetName : {"Sheet1", "Sheet2"}) {
        const QImage sheet = fileImage(QString::fromLatin1(sheetName));
        for (int key : {64, 67, 71, 74, 77, 43, 47, 50, 53, 57}) {
            const int line = rowOfKey(key) + headOffset - 60;   // the canvas starts at y 60
            for (int x : {5, 150, 4000, 9600})
                QVERIFY2(qGray(sheet.pixel(x, line)) < 100, qPrintable(QStringLiteral("line of key %1 at x %2").arg(key).arg(x)));
        }
        // The spaces between the lines stay paper.
        for (int key : {65, 69, 72, 76, 45, 48, 52, 55})
            QVERIFY(qGray(sheet.pixel(150, rowOfKey(key) + headOffset - 60)) > 200);
    }
    // The staff head continues the same lines.
    const QImage head = fileImage(QStringLiteral("Sheet"));
    for (int key : {64, 77, 43, 57})
        QVERIFY(qGray(head.pixel(60, rowOfKey(key) + headOffset - 60)) < 100);
}

void TestPictures::restsAndSignsCentreOnTheirLines()
{
    const int headOffset = qRound(headRow(fileImage(QStringLiteral("n4"))));
    // Rests stand on row 136 (treble) or 172 (bass): their ink centres near the staff's
    // middle line, B4 or D3.
    for (const char *r : {"r4", "r8", "rB"}) {
        const double c = inkCentreY(fileImage(QString::fromLatin1(r)));
        QVERIFY2(qAbs(136 + c - (rowOfKey(71) + headOffset)) <= 4.0, r);
        QVERIFY2(qAbs(172 + c - (rowOfKey(50) + headOffset)) <= 4.0, r);
    }
    // Signs are drawn at (0, 6) of the cell: centred on the head's row.
    for (const char *s : {"Sh", "Nt"})
        QVERIFY2(qAbs(6 + inkCentreY(fileImage(QString::fromLatin1(s))) - headOffset) <= 2.0, s);
    // The flat's bowl (its lower part) is on the head's row.
    const QImage flat = fileImage(QStringLiteral("Fl"));
    QVERIFY(inkCount(flat, headOffset - 6 - 2, headOffset - 6 + 3) > 0);
    QCOMPARE(inkCount(flat, headOffset - 6 + 6, flat.height()), 0);
}

// A dotted value shows its dots as separate marks beside the glyph: two dots that run into
// one another, or a dot that touches the head, read as a dash.
void TestPictures::dotsStandApart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dots");
    for (const char *set : {"n", "u", "r"})
        for (const char *digit : {"1", "3", "5", "6", "9"})
            QTest::newRow((QByteArray(set) + digit).constData())
                << QString::fromLatin1(set) + QLatin1String(digit) << (QByteArray(digit) == "5" ? 2 : 1);
}

void TestPictures::dotsStandApart()
{
    QFETCH(QString, name);
    QFETCH(int, dots);
    const QImage cell = fileImage(name);
    QVERIFY(!cell.isNull());
    // Notes carry their dots just above the head's row, rests in the space above the staff's
    // middle line, which lies on row 7 of a rest cell.
    int first, last;
    if (name.startsWith(QLatin1Char('r'))) {
        first = 2;
        last = 6;
    } else {
        const int h = qRound(headRow(cell));
        first = h - 3;
        last = h - 1;
    }
    // Runs of columns with ink in that band: the glyph itself, then one run per dot.
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < cell.width(); ++x) {
        bool ink = false;
        for (int y = first; y <= last; ++y)
            ink = ink || isInk(cell.pixel(x, y));
        if (ink && !inRun)
            ++runs;
        inRun = ink;
    }
    QCOMPARE(runs, 1 + dots);
}

// Time and key signatures are legible on both staves: ink within each staff's band.
void TestPictures::signaturesReachBothStaves()
{
    const int headOffset = qRound(headRow(fileImage(QStringLiteral("n4"))));
    const int trebleTop = rowOfKey(77) + headOffset, trebleBottom = rowOfKey(64) + headOffset;
    const int bassTop = rowOfKey(57) + headOffset, bassBottom = rowOfKey(43) + headOffset;
    for (int i = 1; i <= 9; ++i) {
        const QImage t = fileImage(QStringLiteral("T%1").arg(i));   // shown at window y 131
        QVERIFY(inkCount(t, trebleTop - 131, trebleBottom - 131 + 1) > 20);
        QVERIFY(inkCount(t, bassTop - 131, bassBottom - 131 + 1) > 20);
        QCOMPARE(inkCount(t, trebleBottom - 131 + 2, bassTop - 131 - 1), 0);
    }
    QCOMPARE(inkCount(fileImage(QStringLiteral("S0")), 0, 76), 0);
    for (const char *series : {"S", "F"}) {
        int lastTreble = 0, lastBass = 0;
        for (int n = 1; n <= 7; ++n) {
            const QImage k = fileImage(QString::fromLatin1(series) + QString::number(n));   // y 122
            const int treble = inkCount(k, 0, (trebleBottom + bassTop) / 2 - 122);
            const int bass = inkCount(k, (trebleBottom + bassTop) / 2 - 122, 76);
            QVERIFY2(treble > lastTreble && bass > lastBass, qPrintable(QStringLiteral("%1%2").arg(series).arg(n)));
            lastTreble = treble;
            lastBass = bass;
        }
    }
}

void TestPictures::pianoHas36WhiteKeys33Apart()
{
    const QImage piano = fileImage(QStringLiteral("pianoB"));
    // In the lower band only white keys: 36 light runs, 32 wide, at x 1 + 33 i.
    QList<QPair<int, int>> runs;
    for (int x = 0; x < piano.width();) {
        if (qGray(piano.pixel(x, 160)) > 150) {
            const int start = x;
            while (x < piano.width() && qGray(piano.pixel(x, 160)) > 150)
                ++x;
            runs.append({start, x - start});
        } else {
            ++x;
        }
    }
    QCOMPARE(runs.size(), 36);
    for (int i = 0; i < 36; ++i) {
        QCOMPARE(runs[i].first, 1 + 33 * i);
        QCOMPARE(runs[i].second, 32);
    }
    // In the upper band the 25 black keys stand at their table places.
    QList<int> blackStarts;
    for (int x = 0; x < piano.width();) {
        if (qGray(piano.pixel(x, 40)) < 90) {
            const int start = x;
            while (x < piano.width() && qGray(piano.pixel(x, 40)) < 90)
                ++x;
            if (x - start >= 10)
                blackStarts.append(start);
        } else {
            ++x;
        }
    }
    QList<int> expected;
    for (int note = 36; note <= 96; ++note)
        if (isBlack(note))
            expected.append(keyX(note));
    QCOMPARE(blackStarts, expected);
    QCOMPARE(keyX(61), 483);
    QCOMPARE(keyX(60), 463);
    QCOMPARE(keyX(96), 1156);
}

// Each key's lit picture, drawn at the key's place, touches only that key; the normal picture
// covers everything the lit one changes and matches the backdrop there, so unlighting
// restores the keyboard exactly.
void TestPictures::keyPicturesStayInsideTheirKeys()
{
    const QImage piano = fileImage(QStringLiteral("pianoB")).convertToFormat(QImage::Format_ARGB32);
    const QSize black = fileImage(QStringLiteral("Key7")).size();
    QList<QRect> blackRects;
    for (int note = 36; note <= 96; ++note)
        if (isBlack(note))
            blackRects.append(QRect(QPoint(keyX(note), 0), black));
    for (int note = 36; note <= 96; ++note) {
        const int pic = keyPicture(note);
        const QImage lit = fileImage(litName(pic)).convertToFormat(QImage::Format_ARGB32);
        const QImage normal = fileImage(QStringLiteral("Key%1").arg(pic)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(lit.size(), normal.size());
        const int x0 = keyX(note);
        QRect own;
        if (isBlack(note)) {
            own = QRect(QPoint(x0, 0), black);
        } else {
            const int i = (x0 - 1) / 33;
            own = QRect(1 + 33 * i, 0, 32, 190);
        }
        bool changes = false;
        for (int y = 0; y < lit.height(); ++y) {
            for (int x = 0; x < lit.width(); ++x) {
                const QRgb l = lit.pixel(x, y);
                const QRgb n = normal.pixel(x, y);
                if (qAlpha(n) > 0) {
                    QCOMPARE(qAlpha(n), 255);
                    QVERIFY2(n == piano.pixel(x0 + x, y), qPrintable(QStringLiteral("note %1 at %2,%3").arg(note).arg(x).arg(y)));
                }
                if (qAlpha(l) == 0)
                    continue;
                const QPoint at(x0 + x, y);
                QVERIFY2(own.contains(at), qPrintable(QStringLiteral("note %1 paints %2,%3").arg(note).arg(at.x()).arg(at.y())));
                if (!isBlack(note))
                    for (const QRect &b : blackRects)
                        QVERIFY2(!b.contains(at), qPrintable(QStringLiteral("note %1 paints over a black key at %2,%3").arg(note).arg(at.x()).arg(at.y())));
                QCOMPARE(qAlpha(n), 255);   // unlighting covers this pixel again
                changes = changes || l != n;
            }
        }
        QVERIFY2(changes, "the lit key looks different");
    }
}

void TestPictures::patternPicturesDiffer()
{
    QList<QImage> all;
    for (int i = 0; i <= 40; ++i)
        all.append(fileImage(QStringLiteral("PT%1").arg(i, 2, 10, QLatin1Char('0'))));
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            QVERIFY2(all[i] != all[j], qPrintable(QStringLiteral("PT%1 and PT%2").arg(i).arg(j)));
    // The figure with six chord tones has more ink than the one with three.
    QVERIFY(inkCount(all[0], 0, 52) > inkCount(all[1], 0, 52));
}

// Every body style shows the entry panel as plain glass where the chord page's black caption
// ST(16) lies (47, 281; 55 x 14): a light plate there would stand empty on the note page. The
// caption draws its own plate.
void TestPictures::noEmptyPlateOnTheEntryPanel()
{
    for (int style = 0; style <= 10; ++style) {
        const QImage back = fileImage(QStringLiteral("PianoBack%1").arg(style));
        QVERIFY(!back.isNull());
        int brightest = 0;
        for (int y = 278; y < 298; ++y)
            for (int x = 44; x < 103; ++x)
                brightest = std::max(brightest, qGray(back.pixel(x, y)));
        QVERIFY2(brightest < 64, qPrintable(QStringLiteral("PianoBack%1: %2").arg(style).arg(brightest)));
    }
}

QTEST_GUILESS_MAIN(TestPictures)
#include "test_pictures.moc"
