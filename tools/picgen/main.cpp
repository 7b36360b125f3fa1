// velkora_picgen: draws every picture item of the program into the resources folder, or the
// application icon in the sizes of an icon theme.
// Usage: velkora_picgen <output folder> <pattern figures file>
//        velkora_picgen --icon <icons folder> <size>...
//            writes <icons folder>/<size>x<size>/apps/velkora.png for each size

#include "draw.h"
#include "families.h"

#include "layout/picture_raw.h"
#include "layout/picture_table.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

namespace {

int drawIcons(const QString &folder, const QStringList &sizes)
{
    // Exit codes are 2 for wrong arguments and 1 for a font or file that fails.
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "velkora_picgen: --icon needs the sizes to draw\n");
        return 2;
    }
    if (!draw::loadFonts()) {   // the clef
        std::fprintf(stderr, "velkora_picgen: cannot load the Noto Music font\n");
        return 1;
    }
    // Sizes are checked one at a time, so those before a bad one are already written when the run
    // stops.
    for (const QString &text : sizes) {
        bool ok = false;
        const int size = text.toInt(&ok);
        // Text such as 48px fails the conversion and is refused like a number out of range.
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "velkora_picgen: %s is no icon size (16 to 1024)\n", qPrintable(text));
            return 2;
        }
        // One arg call fills both places, so 48 gives 48x48/apps.
        const QString dir = QDir(folder).filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString path = QDir(dir).filePath(QStringLiteral("velkora.png"));
        // The icon is drawn only once its folder exists; mkpath also succeeds for a folder already
        // there.
        if (!QDir().mkpath(dir) || !icon::application(size).save(path, "PNG")) {
            std::fprintf(stderr, "velkora_picgen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is built, so this must come first.
    // Offscreen lets the tool run with no display, and a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the argument count, because --icon with a folder and no sizes also makes three
    // arguments and would otherwise be taken for an output folder and a figures file.
    if (args.size() >= 3 && args.at(1) == QLatin1String("--icon"))
        return drawIcons(args.at(2), args.mid(3));
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: velkora_picgen <output folder> <pattern figures file>\n"
                             "       velkora_picgen --icon <icons folder> <size>...\n");
        return 2;
    }
    const QString outDir = args.at(1);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "velkora_picgen: cannot make %s\n", qPrintable(outDir));
        return 1;
    }
    // Must come before the families draw, since the glyph functions look up the family name stored
    // here.
    if (!draw::loadFonts()) {
        std::fprintf(stderr, "velkora_picgen: cannot load the Noto Music font\n");
        return 1;
    }

    draw::Sink sink;
    family::noteGlyphs(sink);
    family::signatures(sink);
    family::staffSheets(sink);
    family::piano(sink);
    if (!family::patterns(sink, args.at(2)))
        return 1;
    family::controls(sink);
    family::backdrops(sink);

    // Every item of the table, and nothing else.
    QSet<QString> expected;
    for (int i = 0; i < PictureTable::Count; ++i)
        expected.insert(QString::fromLatin1(PictureTable::at(i).name));
    // Both directions are checked and each mismatch is reported before giving up, so one run shows
    // them all and no picture is written from an incomplete set.
    bool ok = true;
    for (const QString &name : expected) {
        if (!sink.pictures().contains(name)) {
            std::fprintf(stderr, "velkora_picgen: no picture drawn for %s\n", qPrintable(name));
            ok = false;
        }
    }
    for (auto it = sink.pictures().cbegin(); it != sink.pictures().cend(); ++it) {
        if (!expected.contains(it.key())) {
            std::fprintf(stderr, "velkora_picgen: %s is no picture item\n", qPrintable(it.key()));
            ok = false;
        }
    }
    if (!ok)
        return 1;

    QList<QString> names = sink.pictures().keys();
    // Atomic because the lambda runs on several threads. They only read the sink, and a failed
    // write is counted without stopping the others.
    std::atomic<int> failures = 0;
    QtConcurrent::blockingMap(names, [&](const QString &name) {
        const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
        const QImage &img = sink.pictures().value(name);
        if (!img.save(path, "PNG")) {
            std::fprintf(stderr, "velkora_picgen: cannot write %s\n", qPrintable(path));
            ++failures;
        }
        // The largest opaque pictures also in the form the program maps with no decoding.
        const QString raw = QDir(outDir).filePath(PictureRaw::fileName(name));
        // The check above let through only names found in the table, so the lookup has a row to
        // find.
        const int index = PictureTable::indexOf(name);
        // The product is taken in 64 bits, as a large width times height could overflow an int.
        if (!PictureTable::at(index).transparent
            && qint64(img.width()) * img.height() >= PictureRaw::kMinPixels) {
            if (!PictureRaw::write(img, raw)) {
                std::fprintf(stderr, "velkora_picgen: cannot write %s\n", qPrintable(raw));
                ++failures;
            }
        } else {
            // Clears a raw file left by an earlier run, when the picture may have been larger or
            // opaque. The result is ignored because usually there is none.
            QFile::remove(raw);
        }
    });
    // blockingMap returns only after the last picture is handled, so the count is final here.
    return failures == 0 ? 0 : 1;
}
