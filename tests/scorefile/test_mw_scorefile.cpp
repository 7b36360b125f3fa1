// Saving and opening score files through the real window, offscreen, with fake dialogs.

#include "files/doctypes.h"
#include "files/scorelist.h"
#include "layout/pictures.h"
#include "support/full_disk.h"
#include "support/window_fixture.h"
#include "score/notecv.h"
#include "files/scorefile.h"
#include "keyboard/pianokeys.h"
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

const QByteArray kTwoCellLine =
    "128,144,0,60,60,0,0,0,9,8,C498 160,141,0,62,62,0,0,0,9,8,D498 ;曲名;作曲家/解説;0;0;7;0;0;";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestMWScoreFile : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;   // where the tests put score files

    // The example score: a C4 and a D4 eighth, the placeholder texts, tempo step 7, C major,
    // 4/4, no chord text, the first instrument of the first group.
    void makeTwoCellScore()
    {
        w->ChangeTarvo(QStringLiteral("C498 D498"));
        w->EF(0)->setText(QStringLiteral("曲名"));
        w->EF(1)->setText(QStringLiteral("作曲家/解説"));
        w->EFC()->setText(QString());
        w->SL(1)->setValue(7);
        w->BBI0Action(0);
        w->BBI1Action(0);
        w->BBI0()->setMenuValue(0);
        w->BBI1()->setMenuValue(0);
        w->keyN = 0;
        w->timeN = 0;
        w->NoteChanged = true;
    }
    QString path(const QString &name) const { return dir->filePath(name); }

    // Every field a cell keeps, as text, cell by cell in index order.
    QStringList cellStates() const
    {
        QStringList out;
        for (int i = 1; NoteCV *c = w->ICV(i); ++i)
            out << QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11")
                       .arg(c->Left()).arg(c->Top()).arg(int(c->position)).arg(c->noteNo).arg(c->nline)
                       .arg(c->sf).arg(c->sib).arg(c->ks).arg(c->ve, c->dr, c->note);
        return out;
    }

    // Two presses within 24 ticks at canvas (x, y): a cell from the palette.
    void doublePress(int x, int y)
    {
        fakes.clock->advanceTicks(100);
        w->MCV_MouseDown(w->MCV(), x, y);
        fakes.clock->advanceTicks(10);
        w->MCV_MouseDown(w->MCV(), x, y);
    }

    // One press on every key of the on-screen piano (both halves of each black key), then
    // double presses across the rows of the staff, each with the next palette value (all
    // 16 notes, then all 16 rests) and velocity, in edit mode under key signature keyN.
    void enterEveryKindOfCell(int keyN, int *palette)
    {
        w->keyN = keyN;
        w->RBT(1)->setValue(true);
        QList<keyboard::PianoHit> hits;
        QList<QPoint> places;
        for (int y : {20, 40, 150})
            for (int x = 0; x < w->PianoCV()->width(); x += 3) {
                const keyboard::PianoHit hit = keyboard::pianoHit(x, y);
                if (hit.kind == keyboard::PianoHit::Hit && !hits.contains(hit)) {
                    hits << hit;
                    places << QPoint(x, y);
                }
            }
        QVERIFY(hits.size() >= 61);
        auto nextPalette = [&] {
            w->NBB_Action(w->NBB(*palette % 32));
            w->VBB_Action(w->VBB(*palette % 9));
            ++*palette;
        };
        for (const QPoint &p : places) {
            nextPalette();
            w->PianoCV_MouseDown(w->PianoCV(), p.x(), p.y());
            w->PianoCV_MouseUp(w->PianoCV(), p.x(), p.y());
        }
        w->MSB()->setValue(0);
        for (int y = 18; y <= 171; y += 9) {
            nextPalette();
            doublePress(40 + 3 * y, y);
        }
    }

private slots:
    void initTestCase() { RegisterFileTypes(); }
    void init()
    {
        makeFolders();
        dir = std::make_unique<QTemporaryDir>();
        build();
        reveal();
    }
    void cleanup() { destroyWindow(); }

    void saveWritesTheLineAndClearsTheFlag()
    {
        makeTwoCellScore();
        fakes.dialogs->saveAnswers.enqueue(path(QStringLiteral("Waltz")));
        w->SaveFile();

        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        QCOMPARE(fakes.dialogs->saveRequests.first().first, QStringLiteral("曲名"));
        QVERIFY(fakes.dialogs->saveRequests.first().second.contains(QStringLiteral("*.note")));
        // The type's extension is added to a name chosen without it.
        QCOMPARE(readAll(path(QStringLiteral("Waltz.note"))), kTwoCellLine + '\r');
        QVERIFY(!w->NoteChanged);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    }

    void titleThatIsAPathProposesAName()
    {
        makeTwoCellScore();
        w->EF(0)->setText(QStringLiteral("/x/y/z"));
        w->SaveFile();   // cancelled
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        QCOMPARE(fakes.dialogs->saveRequests.first().first, QStringLiteral("-x-y-z"));
    }

    // A title too long for a file name proposes one that the dialog can save once it has
    // added its extension; the score and the MIDI export propose alike.
    void longTitleProposesANameThatFits_data()
    {
        QTest::addColumn<bool>("midi");
        QTest::addColumn<QString>("title");
        const QString a = QStringLiteral("a"), kyoku = QStringLiteral("曲");
        QTest::newRow("score, 253 bytes") << false << a.repeated(253);
        QTest::newRow("score, Japanese") << false << kyoku.repeated(100);
        QTest::newRow("MIDI, 253 bytes") << true << a.repeated(253);
        QTest::newRow("MIDI, Japanese") << true << kyoku.repeated(100);
    }
    void longTitleProposesANameThatFits()
    {
        QFETCH(bool, midi);
        QFETCH(QString, title);
        makeTwoCellScore();
        w->EF(0)->setText(title);
        if (midi)
            w->SaveMidi();   // cancelled
        else
            w->SaveFile();   // cancelled
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        const auto [proposed, filter] = fakes.dialogs->saveRequests.first();
        const QString suffix = QtDialogs::suffixOfFilter(filter);
        QCOMPARE(suffix, QLatin1String(midi ? "mid" : "note"));
        QVERIFY(QFile::encodeName(proposed + QLatin1Char('.') + suffix).size() <= kFileNameMaxBytes);
        // Cut no shorter than it must be: one more character would not fit.
        QVERIFY(title.startsWith(proposed));
        QVERIFY(QFile::encodeName(title.left(proposed.size() + 1) + QLatin1Char('.') + suffix).size()
                > kFileNameMaxBytes);
    }

    void saveCancelledKeepsTheFlag()
    {
        makeTwoCellScore();
        w->SaveFile();   // no answer queued: the dialog is cancelled
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        QVERIFY(w->NoteChanged);
        QCOMPARE(QDir(dir->path()).entryList(QStringList{QStringLiteral("*.note")}).size(), 0);
    }

    void saveThatFailsTellsAndKeepsTheFlag_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder that does not exist") << QStringLiteral("missing/x.note");
        QTest::newRow("name of a folder") << QStringLiteral("folder.note");
    }

    void saveThatFailsTellsAndKeepsTheFlag()
    {
        QFETCH(QString, target);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder.note")));
        makeTwoCellScore();
        fakes.dialogs->saveAnswers.enqueue(path(target));
        w->SaveFile();
        QVERIFY(w->NoteChanged);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("楽譜を保存できませんでした。"));
        QVERIFY(QFileInfo(path(QStringLiteral("folder.note"))).isDir());
    }

    void saveReplacesAnOldFileWhole()
    {
        const QString target = path(QStringLiteral("old.note"));
        QVERIFY(writeAll(target, QByteArray(4096, 'x')));
        makeTwoCellScore();
        fakes.dialogs->saveAnswers.enqueue(target);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);   // 置き換える
        w->SaveFile();
        QCOMPARE(readAll(target), kTwoCellLine + '\r');
    }

    // The question about replacing a file is asked about the file that is written, whatever
    // name the dialog gave back; no question, no file written and the score still changed.
    void saveAsksBeforeReplacingTheFileItWrites_data()
    {
        QTest::addColumn<QString>("existing");   // a file already there
        QTest::addColumn<QString>("chosen");     // the name the dialog returns
        QTest::addColumn<QString>("written");    // the file the save writes
        QTest::addColumn<bool>("replace");       // the answer to the question, when asked
        for (bool replace : {false, true}) {
            const char *answer = replace ? "replace" : "keep";
            QTest::addRow("name with a dot, %s", answer)
                << "Nocturne No.2.note" << "Nocturne No.2" << "Nocturne No.2.note" << replace;
            QTest::addRow("dotted version, %s", answer) << "Waltz.v2.note" << "Waltz.v2" << "Waltz.v2.note" << replace;
            QTest::addRow("without the extension, %s", answer) << "Waltz.note" << "Waltz" << "Waltz.note" << replace;
            QTest::addRow("with the extension, %s", answer) << "Waltz.note" << "Waltz.note" << "Waltz.note" << replace;
            QTest::addRow("extension in capitals, %s", answer) << "Waltz.NOTE" << "Waltz.NOTE" << "Waltz.NOTE" << replace;
        }
        // Another file of a like name is not the one written: nothing to ask.
        QTest::newRow("other letter case") << "Waltz.note" << "Waltz.NOTE" << "Waltz.NOTE" << false;
        QTest::newRow("name without the version") << "Waltz.note" << "Waltz.v2" << "Waltz.v2.note" << false;
        QTest::newRow("extension only inside") << "Waltz.note" << "Waltz.note.txt" << "Waltz.note.txt.note" << false;
    }

    void saveAsksBeforeReplacingTheFileItWrites()
    {
        QFETCH(QString, existing);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(bool, replace);
        const QByteArray old = "old score\r";
        QVERIFY(writeAll(path(existing), old));
        const bool asked = existing == written;
        makeTwoCellScore();
        fakes.dialogs->saveAnswers.enqueue(path(chosen));
        fakes.dialogs->messageAnswers.enqueue(replace ? Dialogs::Action : Dialogs::Cancel);
        w->SaveFile();

        if (asked) {
            QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
            const MessageSpec &q = fakes.dialogs->messagesShown.first();
            QCOMPARE(q.message, QStringLiteral("「%1」はすでにあります。置き換えますか？").arg(written));
            QCOMPARE(q.actionCaption, QStringLiteral("置き換える"));
            QVERIFY(q.cancelVisible);
        } else {
            QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        }
        const bool writes = !asked || replace;
        QCOMPARE(readAll(path(written)), writes ? kTwoCellLine + '\r' : old);
        if (existing != written)
            QCOMPARE(readAll(path(existing)), old);
        QCOMPARE(w->NoteChanged, !writes);
        const QStringList files = QDir(dir->path()).entryList(QDir::Files);
        QCOMPARE(files.size(), existing == written ? 1 : 2);
    }

    // A save onto a full disk keeps the old score whole and says so.
    void saveOnFullDiskKeepsTheOldFile_data() { FullDisk::addRows(); }

    void saveOnFullDiskKeepsTheOldFile()
    {
        QFETCH(bool, injected);
        const QString target = path(QStringLiteral("old.note"));
        QByteArray old(3000, 'x');
        old[2999] = '\r';
        QVERIFY(writeAll(target, old));
        makeTwoCellScore();
        fakes.dialogs->saveAnswers.enqueue(target);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);   // 置き換える
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^楽譜を保存できませんでした。")));
        {
            const FullDisk full(injected);
            QVERIFY(full.ok());
            w->SaveFile();
        }
        QCOMPARE(readAll(target), old);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.note")});
        QVERIFY(w->NoteChanged);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 2);   // replace?, then the failure
        QCOMPARE(fakes.dialogs->messagesShown.last().message, QStringLiteral("楽譜を保存できませんでした。"));
        QVERIFY(fakes.dialogs->messagesShown.last().explanation.startsWith(QStringLiteral("old.note\n")));
        QVERIFY(fakes.dialogs->messagesShown.last().explanation.size() > QStringLiteral("old.note\n").size());
    }

    void fileMenuSaveAndOpenRefuseWhileBusy()
    {
        makeTwoCellScore();
        w->playflag = true;
        QCOMPARE(w->_FileSave_Action(), false);
        QCOMPARE(w->_FileOpen_Action(), false);
        QVERIFY(fakes.dialogs->saveRequests.isEmpty());
        QVERIFY(fakes.dialogs->openFilters.isEmpty());
        w->playflag = false;
        QCOMPARE(w->_FileSave_Action(), false);
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
    }

    void openReadsTheExampleLine()
    {
        const QString file = path(QStringLiteral("example.note"));
        QVERIFY(writeAll(file, kTwoCellLine + '\r'));
        w->ChangeTarvo(QStringLiteral("E498 F498 G498"));
        w->timeN = 5;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits may go
        fakes.dialogs->openAnswers.enqueue(file);
        w->OpenFile();

        QVERIFY(fakes.dialogs->openFilters.first().contains(QStringLiteral("*.note")));
        QCOMPARE(cellCount(), 2);
        NoteCV *c1 = w->ICV(1);
        NoteCV *c2 = w->ICV(2);
        QCOMPARE(c1->Left(), 128);
        QCOMPARE(c1->Top(), 144);
        QCOMPARE(c1->note, QStringLiteral("C498"));
        QCOMPARE(c1->position, false);
        QCOMPARE(c2->Left(), 160);
        QCOMPARE(c2->Top(), 141);
        QCOMPARE(c2->note, QStringLiteral("D498"));
        QCOMPARE(c2->noteNo, 62);
        QVERIFY(c1->Visible());
        QVERIFY(!c1->Backdrop().isNull());
        QCOMPARE(c1->Backdrop(), w->nNotePicture(QStringLiteral("8")));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("曲名"));
        QCOMPARE(w->EF(1)->Text(), QStringLiteral("作曲家/解説"));
        QCOMPARE(w->SL(1)->Value(), 7);
        QCOMPARE(w->keyN, 0);
        QCOMPARE(w->timeN, 0);
        QCOMPARE(w->EFC()->Text(), QString());
        QCOMPARE(w->preNote[0], 136);
        // Only the question about the edits, nothing about the file.
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().alternateCaption, QStringLiteral("保存しない"));
    }

    void openShowsTheSignaturePictures()
    {
        const Picture t9 = PictureItem::byName(QStringLiteral("T9"));
        const Picture t4 = PictureItem::byName(QStringLiteral("T4"));
        if (t9.isNull() || t4.isNull())
            QSKIP("the signature pictures are not built");
        w->OpenFile1(QStringLiteral(";t;c;0;0;7;9;5;"));
        QCOMPARE(w->timeN, 5);
        QCOMPARE(w->keyN, 9);
        QCOMPARE(w->TCV()->Backdrop(), t9);
        QCOMPARE(w->MCV()->Backdrop(), PictureItem::byName(QStringLiteral("Sheet2")));
        QCOMPARE(w->KCV()->Backdrop(), PictureItem::byName(QStringLiteral("F2")));
        w->OpenFile1(QStringLiteral(";t;c;0;0;7;0;0;"));
        QCOMPARE(w->TCV()->Backdrop(), t4);
        QCOMPARE(w->MCV()->Backdrop(), PictureItem::byName(QStringLiteral("Sheet1")));
        QCOMPARE(w->KCV()->Backdrop(), PictureItem::byName(QStringLiteral("S0")));
    }

    void restShowsTheRestPicture()
    {
        // Whatever its third field says, a cell whose velocity digit is "0" is a rest.
        w->OpenFile1(QStringLiteral("416,136,1,0,0,0,0,0,0,8,0008 ;t;c;0;0;7;0;0;"));
        QCOMPARE(cellCount(), 1);
        QVERIFY(!w->ICV(1)->Backdrop().isNull());
        QCOMPARE(w->ICV(1)->Backdrop(), w->rNotePicture(QStringLiteral("8")));
        QCOMPARE(w->ICV(1)->position, true);
    }

    void openThatCannotReadKeepsTheScore_data()
    {
        QTest::addColumn<QString>("file");        // relative to the test folder
        QTest::addColumn<QByteArray>("content");  // written first unless empty
        QTest::addColumn<int>("messages");

        QTest::newRow("cancelled") << QString() << QByteArray() << 0;
        QTest::newRow("missing file") << QStringLiteral("gone.note") << QByteArray() << 1;
        QTest::newRow("a folder") << QStringLiteral("folder.note") << QByteArray() << 1;
        QTest::newRow("not a score") << QStringLiteral("prose.note") << QByteArray("Dear friend,\n") << 1;
        QTest::newRow("empty file") << QStringLiteral("empty.note") << QByteArray() << 1;
    }

    void openThatCannotReadKeepsTheScore()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, messages);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder.note")));
        if (!content.isEmpty() || file == QLatin1String("empty.note"))
            QVERIFY(writeAll(path(file), content));

        w->ChangeTarvo(QStringLiteral("C498 D498 E498"));
        w->EF(0)->setText(QStringLiteral("keep"));
        w->keyN = 3;
        if (!file.isEmpty())
            fakes.dialogs->openAnswers.enqueue(path(file));
        w->OpenFile();

        QCOMPARE(cellCount(), 3);
        QCOMPARE(w->ICV(3)->note, QStringLiteral("E498"));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("keep"));
        QCOMPARE(w->keyN, 3);
        QCOMPARE(fakes.dialogs->messagesShown.size(), messages);
    }

    // Bytes that cannot be score text leave the open score as it is; a score with parts that
    // cannot be read, or texts the fields cannot show as the file holds them, opens and says
    // what was wrong; a good file opens without a word.
    void badFilesAreToldApart_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");   // empty: nothing is shown
        QTest::addColumn<QString>("reason");    // one line of the explanation, when given
        QTest::addColumn<bool>("kept");         // the open score stays as it was

        const QString notScore = QStringLiteral("楽譜ファイルではありません。");
        const QString partly = QStringLiteral("楽譜ファイルの一部を読めませんでした。");
        const QByteArray cells = kTwoCellLine.left(kTwoCellLine.indexOf(';'));
        const QByteArray settings = ";作曲家/解説;0;0;7;0;0;\r";

        // Random bytes without a NUL, so that only what they hold tells them from a score.
        QByteArray noise(100000, 0);
        QRandomGenerator rng(36);
        for (char &b : noise)
            b = char(1 + rng.bounded(255));
        QTest::newRow("random bytes") << noise << notScore << QString() << true;
        QTest::newRow("a NUL in a good line")
            << cells + ";曲名" + '\0' + settings << notScore << QString() << true;
        QTest::newRow("Shift_JIS title")
            << cells + ';' + QByteArray::fromHex("838f838b8363") + settings << partly
            << QStringLiteral("曲名に UTF-8 として読めない文字があります（� で表示しています）") << false;
        QTest::newRow("title of 7,000,000 characters")
            << cells + ';' + QByteArray(7000000, 'a') + settings << partly
            << QStringLiteral("曲名が長すぎるため、最初の 32767 文字だけを読み込みました") << false;
        QTest::newRow("control bytes quoted as marks")
            << "128,144,0,60,60,0,0,0,9,8,C498 \x07\x1b[2J\xff;曲名" + settings << partly
            << QStringLiteral("音符2の読めない音符を飛ばしました：「��[2J�」") << false;
        QTest::newRow("good file") << kTwoCellLine + '\r' << QString() << QString() << false;
        QTest::newRow("cut inside the cells") << kTwoCellLine.left(40) << partly
                                              << QStringLiteral("欄の数が正しくありません（1）") << false;
        QTest::newRow("cut after the title") << cells + ";曲名" << partly
                                             << QStringLiteral("欄の数が正しくありません（2）") << false;
    }

    void badFilesAreToldApart()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QFETCH(bool, kept);
        const QString file = path(QStringLiteral("g.note"));
        QVERIFY(writeAll(file, content));
        w->ChangeTarvo(QStringLiteral("C498 D498 E498"));
        w->EF(0)->setText(QStringLiteral("keep"));
        w->keyN = 3;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits may go
        fakes.dialogs->openAnswers.enqueue(file);
        w->OpenFile();

        QStringList shown;
        for (const MessageSpec &m : fakes.dialogs->messagesShown)
            if (m.alternateCaption.isEmpty())   // not the question about the edits
                shown << m.message;
        QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
        if (!reason.isEmpty())
            QVERIFY2(fakes.dialogs->messagesShown.last().explanation.split(u'\n').contains(reason),
                     qPrintable(fakes.dialogs->messagesShown.last().explanation.left(300)));
        const bool same = cellCount() == 3 && w->ICV(3)->note == QLatin1String("E498")
                          && w->EF(0)->Text() == QLatin1String("keep") && w->keyN == 3;
        QCOMPARE(same, kept);
    }

    // What is not a regular file within the size cap is never read, from the open dialog, the
    // desktop or a drop alike: the window neither blocks nor fills its memory.
    void unreadableFileKeepsTheScore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fromDialog");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        const QString notScore = QStringLiteral("楽譜ファイルではありません。");
        for (bool dialog : {true, false}) {
            const char *entry = dialog ? "dialog" : "document";
            QTest::addRow("FIFO, %s", entry) << "fifo" << dialog << notScore << QStringLiteral("通常のファイルではありません。");
            QTest::addRow("device, %s", entry) << "device" << dialog << notScore << QStringLiteral("通常のファイルではありません。");
            QTest::addRow("folder, %s", entry) << "folder" << dialog << notScore << QStringLiteral("通常のファイルではありません。");
            QTest::addRow("huge file, %s", entry) << "huge" << dialog << notScore << QStringLiteral("ファイルが大きすぎます。");
            QTest::addRow("missing, %s", entry) << "missing" << dialog
                                                << QStringLiteral("楽譜ファイルを開けませんでした。") << QString();
        }
    }

    void unreadableFileKeepsTheScore()
    {
        QFETCH(QString, kind);
        QFETCH(bool, fromDialog);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QString file = path(kind + QStringLiteral(".note"));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            file = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir->path()).mkdir(kind + QStringLiteral(".note")));
        } else if (kind == QLatin1String("huge")) {
            // One byte past the cap, made sparse at test time.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(scorefile::kMaxFileBytes + 1));
        }

        w->ChangeTarvo(QStringLiteral("C498 D498 E498"));
        w->EF(0)->setText(QStringLiteral("keep"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^") + message));
        if (fromDialog) {
            fakes.dialogs->openAnswers.enqueue(file);
            w->OpenFile();
        } else {
            w->openDocumentFile(file);
        }

        QCOMPARE(cellCount(), 3);
        QCOMPARE(w->ICV(3)->note, QStringLiteral("E498"));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("keep"));
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, message);
        QVERIFY(fakes.dialogs->messagesShown.first().explanation.startsWith(QFileInfo(file).fileName()));
        if (!reason.isEmpty())
            QVERIFY(fakes.dialogs->messagesShown.first().explanation.endsWith(reason));
    }

    // A badly damaged file: the user sees the first few problems and how many more there are;
    // the log gets one summary, not a line per problem.
    void damagedFileReportsACount()
    {
        QByteArray bytes;
        for (int i = 0; i < 5000; ++i)
            bytes += "1 ";
        bytes += "128,144,0,60,60,0,0,0,9,8,C498 ;t;c;0;0;7;0;0;\r";
        const QString file = path(QStringLiteral("damaged.note"));
        QVERIFY(writeAll(file, bytes));

        int warnings = 0;
        QString summary;
        static int *counter = nullptr;
        static QString *text = nullptr;
        counter = &warnings;
        text = &summary;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type == QtWarningMsg) {
                ++*counter;
                if (m.startsWith(QStringLiteral("score file:")))
                    *text = m;
            }
        });
        fakes.dialogs->openAnswers.enqueue(file);
        w->OpenFile();
        qInstallMessageHandler(previous);

        QCOMPARE(cellCount(), 1);
        QVERIFY2(warnings <= 2, qPrintable(QString::number(warnings)));   // the summary and the message
        QVERIFY(summary.startsWith(QStringLiteral("score file: 5000 problem(s):")));
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        const QStringList lines = fakes.dialogs->messagesShown.first().explanation.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1 + 6 + 1);   // the name, six problems, the rest counted
        QCOMPARE(lines.last(), QStringLiteral("ほか4994件"));
    }

    // Thousands of cells at one place load without repainting every cell below each new one.
    void stackedCellsLoadWithOnePaintEach()
    {
        constexpr int kCells = 400;
        QString text;
        for (int i = 0; i < kCells; ++i)
            text += QStringLiteral("200,141,0,62,62,0,0,0,9,8,D498 ");
        text += QStringLiteral(";t;c;0;0;7;0;0;");

        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint && qobject_cast<NoteCV *>(o))
                    ++paints;
                return false;
            }
        } counter;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        qApp->installEventFilter(&counter);
        w->OpenFile1(text);
        QCoreApplication::processEvents();
        w->repaint();
        qApp->removeEventFilter(&counter);

        QCOMPARE(cellCount(), kCells);
        QCOMPARE(w->ICV(kCells)->Left(), 200);
        QCOMPARE(w->ICV(kCells)->note, QStringLiteral("D498"));
        QVERIFY(w->MCV()->updatesEnabled());
        QVERIFY(w->ICV(1)->updatesEnabled());
        QVERIFY(counter.paints >= kCells);            // every cell was painted...
        QVERIFY2(counter.paints <= 3 * kCells,          // ...a few times at most, not once per cell above it
                 qPrintable(QString::number(counter.paints)));

        // Cleared from the last cell down, the indexes stay dense while it runs.
        w->ClearNotes();
        QCOMPARE(cellCount(), 0);
        QCOMPARE(w->registry().lastIndex(QStringLiteral("ICV")), 0);
    }

    // A load that starts while another gives the event loop its turn takes over; the first
    // stops, and the score is painted again once both are done.
    void loadDuringALoadTakesOver()
    {
        QString big;
        for (int i = 0; i < 300; ++i)
            big += QStringLiteral("200,141,0,62,62,0,0,0,9,8,D498 ");
        big += QStringLiteral(";big;c;0;0;7;0;0;");
        QTimer::singleShot(0, w, [this] { w->OpenFile1(QString::fromUtf8(kTwoCellLine)); });
        w->OpenFile1(big);
        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->ICV(1)->note, QStringLiteral("C498"));
        QCOMPARE(w->ICV(2)->note, QStringLiteral("D498"));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("曲名"));
        QVERIFY(w->MCV()->updatesEnabled());
        QVERIFY(w->ICV(1)->updatesEnabled());
    }

    void textThatIsNoScoreKeepsTheScore()
    {
        w->ChangeTarvo(QStringLiteral("C498 D498"));
        w->EF(0)->setText(QStringLiteral("keep"));
        w->OpenFile1(QStringLiteral("just some words"));
        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("keep"));
    }

    void damagedFileLoadsWithDefaults()
    {
        const QString file = path(QStringLiteral("damaged.note"));
        QVERIFY(writeAll(file, "128,144,0,60,60,0,0,0,9,8,C498 garbage 160,99999,0,62,62,7,0,0,Q,8,D498 "
                               ";t\r;c;0;0;99;15;9;C G\r"));
        w->keyN = 4;
        w->timeN = 2;
        fakes.dialogs->openAnswers.enqueue(file);
        w->OpenFile();

        QCOMPARE(cellCount(), 2);
        QCOMPARE(w->ICV(2)->Top(), 213);
        QCOMPARE(w->ICV(2)->sf, 0);
        QCOMPARE(w->ICV(2)->ve, QStringLiteral("9"));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("t"));
        QCOMPARE(w->SL(1)->Value(), 7);
        QCOMPARE(w->keyN, 0);
        QCOMPARE(w->timeN, 0);
        QCOMPARE(w->EFC()->Text(), QStringLiteral("C G"));
        // The user is told that part of the file could not be read.
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message,
                 QStringLiteral("楽譜ファイルの一部を読めませんでした。"));
    }

    void saveThenOpenGivesTheSameScore()
    {
        const QByteArray line =
            "160,141,0,62,62,0,0,0,9,8,D498 128,144,0,60,60,0,0,0,9,8,C498 "
            "192,138,0,63,64,-1,2,0,9,4,E4b94 272,135,0,66,65,1,1,0,F,2,F4#F2 "
            "416,136,0,0,0,0,0,0,0,8,0008 ;ワルツ;作曲家/解説;0;0;12;0;5;C Am7 G7\r";
        const QString in = path(QStringLiteral("in.note"));
        const QString out = path(QStringLiteral("out.note"));
        QVERIFY(writeAll(in, line));
        fakes.dialogs->openAnswers.enqueue(in);
        w->OpenFile();
        QCOMPARE(cellCount(), 5);
        QCOMPARE(w->ICV(1)->note, QStringLiteral("D498"));   // the file's order, not x order

        fakes.dialogs->saveAnswers.enqueue(out);
        w->SaveFile();
        QCOMPARE(readAll(out), line);
    }

    // A score made by this program reopens exactly, with nothing reported: every kind of cell
    // the palette makes, from the piano and from the staff, notes and rests, under sharp and
    // flat key signatures, laid by the chord patterns, and cells both drawn and not yet drawn
    // (drawing works a cell's key out again, and a rest's key depends on it).
    void everyKindOfCellReopensClean()
    {
        int palette = 0;
        enterEveryKindOfCell(0, &palette);
        enterEveryKindOfCell(4, &palette);    // four sharps
        // The patterns' cells: spelt by the key signature, or by the chord; notes and rests.
        for (int key : {61, 66, 70, 72})
            for (const char *ve : {"9", "0"}) {
                w->InScore1(520, key, QLatin1String(ve), QStringLiteral("4"));
                w->keySF = -1;
                w->InScore2(560, key, QLatin1String(ve), QStringLiteral("8"));
                w->keySF = 1;
                w->InScore2(600, key, QLatin1String(ve), QStringLiteral("8"));
            }
        // Drawn on screen: each cell's own rules run.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        for (int i = 1; NoteCV *c = w->ICV(i); ++i)
            c->repaint();
        QApplication::processEvents();
        // More, not drawn before the save.
        enterEveryKindOfCell(10, &palette);   // three flats
        enterEveryKindOfCell(14, &palette);   // seven flats
        QVERIFY(palette >= 64);               // every note value and every rest, twice at least
        QVERIFY(cellCount() > 250);
        w->EF(0)->setText(QStringLiteral("全部"));

        fakes.dialogs->saveAnswers.enqueue(path(QStringLiteral("all.note")));
        w->SaveFile();
        QVERIFY(!w->unsavedEdits);
        const QStringList saved = cellStates();
        const QByteArray bytes = readAll(path(QStringLiteral("all.note")));
        QVERIFY(bytes.contains(",0,8,0008 ") || bytes.contains(",0,4,0004 "));   // rests are in it

        w->ClearNotes();
        fakes.dialogs->openAnswers.enqueue(path(QStringLiteral("all.note")));
        w->OpenFile();
        QVERIFY2(fakes.dialogs->messagesShown.isEmpty(),
                 qPrintable(fakes.dialogs->messagesShown.value(0).explanation));
        QCOMPARE(cellStates(), saved);
        QCOMPARE(scorefile::readBytes(bytes).problemCount, 0);
        // Written again, the same bytes.
        fakes.dialogs->saveAnswers.enqueue(path(QStringLiteral("again.note")));
        w->SaveFile();
        QCOMPARE(readAll(path(QStringLiteral("again.note"))), bytes);
    }

    // While a score opens, the event loop turns as its cells are made. Whatever the user does
    // then that would save, export, print or change the score waits for no half score: it is
    // refused, from every road a score opens by. Here every command comes while 600 cells
    // load, with every question it could ask answered yes, the save aimed at the very file
    // being opened.
    void commandsAreRefusedWhileAScoreOpens_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("command");
        for (const char *road : {"file menu", "drop", "document", "score list"})
            QTest::addRow("%s, Ctrl+S", road) << road << "Ctrl+S";
        for (const char *command : {"canvas save", "Ctrl+M", "Ctrl+P", "Ctrl+O", "canvas open",
                                    "canvas bar cut", "Alt+X", "key", "close"})
            QTest::addRow("file menu, %s", command) << "file menu" << command;
        QTest::newRow("score list, canvas save") << "score list" << "canvas save";
    }

    void commandsAreRefusedWhileAScoreOpens()
    {
        QFETCH(QString, road);
        QFETCH(QString, command);
        constexpr int kCells = 600;
        QByteArray bytes;
        for (int i = 0; i < kCells; ++i)
            bytes += QByteArray::number(128 + 16 * i) + ",141,0,62,62,0,0,0,9,8,D498 ";
        bytes += ";大きな曲;作曲家/解説;0;0;7;0;0;\r";
        QString file = path(QStringLiteral("big.note"));
        if (road == QLatin1String("score list")) {
            const QString folder = scorelist::libraryFolder(data->path()) + QStringLiteral("/Score00");
            QVERIFY(QDir().mkpath(folder));
            file = folder + QStringLiteral("/big.note");
        }
        QVERIFY(writeAll(file, bytes));
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));

        fakes.dialogs->openAnswers.enqueue(file);
        fakes.dialogs->openAnswers.enqueue(file);
        fakes.dialogs->saveAnswers.enqueue(file);
        for (int i = 0; i < 3; ++i)
            fakes.dialogs->messageAnswers.enqueue(Dialogs::Action);
        fakes.dialogs->printer = [](const QByteArray &, const PageCounter &, const PageDrawer &) {
            return PrintResult{PrintResult::Printed, 1};
        };

        int cellsThen = -1;
        bool noticeShown = false;
        QObject timers;   // a command not yet run when the test ends goes with it
        QTimer::singleShot(0, &timers, [&] {
            cellsThen = cellCount();
            noticeShown = w->noteReading && w->ST(17)->Visible();
            if (command.startsWith(QLatin1String("Ctrl+")) || command.startsWith(QLatin1String("Alt+"))) {
                const QKeySequence keys(command);
                QTest::keyClick(w, Qt::Key(keys[0].key()), keys[0].keyboardModifiers());
            } else if (command.startsWith(QLatin1String("canvas"))) {
                MenuItem item(command == QLatin1String("canvas save")   ? QStringLiteral("8:楽譜を保存")
                              : command == QLatin1String("canvas open") ? QStringLiteral("7:楽譜を開く")
                                                                        : QStringLiteral("0:小節カット"));
                w->MCV_ContextualMenuAction(w->MCV(), &item);
            } else if (command == QLatin1String("key")) {
                MenuItem item(QStringLiteral("3:###"));
                w->KCV_ContextualMenuAction(w->KCV(), &item);
            } else if (command == QLatin1String("close")) {
                w->close();
            }
        });
        if (road == QLatin1String("file menu")) {
            QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
        } else if (road == QLatin1String("drop")) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            QDragEnterEvent enter(QPoint(700, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(700, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &drop);
        } else if (road == QLatin1String("document")) {
            w->openDocumentFile(file);   // the desktop's request and the command line end here
        } else {
            w->LBList();
            QCOMPARE(w->LB0()->ListCount(), 1);
            w->LB0_DoubleClick(w->LB0());
        }

        // The command came while the score was loading.
        QVERIFY2(cellsThen > 0 && cellsThen < kCells, qPrintable(QString::number(cellsThen)));
        // The file is as it was, the score opened whole, and nothing else happened.
        QCOMPARE(readAll(file), bytes);
        QCOMPARE(cellCount(), kCells);
        QCOMPARE(w->ICV(1)->Left(), 128);
        QCOMPARE(w->ICV(kCells)->Left(), 128 + 16 * (kCells - 1));
        QCOMPARE(w->ICV(kCells)->noteNo, 62);
        QCOMPARE(w->keyN, 0);
        QVERIFY(fakes.dialogs->saveRequests.isEmpty());
        QCOMPARE(fakes.dialogs->openFilters.size(), road == QLatin1String("file menu") ? 1 : 0);
        QVERIFY(fakes.dialogs->printSetupsShown.isEmpty());
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
        QVERIFY(w->isVisible());
        // Meanwhile the notice "楽譜読み込み中" was on. Afterwards: not busy, the score as its
        // file holds it, and counted as changed as any open leaves it (its title differs), so
        // the close still asks.
        QVERIFY(noticeShown);
        QVERIFY(!w->busy());
        QVERIFY(!w->ST(17)->Visible());
        QVERIFY(!w->unsavedEdits);
        QVERIFY(w->NoteChanged);
        // And now the save goes ahead.
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
    }

    void loadingState()
    {
        w->ReadNote(1);
        QVERIFY(w->noteReading);
        QVERIFY(w->ST(17)->Visible());
        QVERIFY(w->busy());
        w->ReadNote(1);
        w->ReadNote(0);   // one end ends it, however many began it
        QVERIFY(!w->noteReading);
        QVERIFY(!w->ST(17)->Visible());
    }
};

QTEST_MAIN(TestMWScoreFile)
#include "test_mw_scorefile.moc"
