// MIDI export through the real window, offscreen, with fake dialogs; every exported file is
// read back by mido and rendered to audio by the fluidsynth program.

#include "files/doctypes.h"
#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// renderedPeak() hands this path to fluidsynth, so the sound font has to be installed there for
// the rendering checks.
const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");

// A file that cannot be opened reads as empty, so a missing export shows up as a failed comparison
// in the caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

QString python()
{
    // The system's Python, where the Debian package puts mido.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3");
}

// mido's reading of a file: {"type", "ticks", "tracks", "messages": [{type, time, ...}]}.
const char *kMidoScript = R"(
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
out = {"type": f.type, "ticks": f.ticks_per_beat, "tracks": len(f.tracks), "messages": []}
for m in f.tracks[0]:
    d = {"type": m.type, "time": m.time}
    for k in ("note", "velocity", "program", "channel", "text", "tempo"):
        if hasattr(m, k):
            d[k] = getattr(m, k)
    if m.type == "sysex":
        d["data"] = list(m.data)
    out["messages"].append(d)
print(json.dumps(out))
)";

// An empty object stands for each kind of failure: the process did not start or finish in time, it
// ended with an error, or its output was no JSON object. Callers test isEmpty() before using the
// result.
QJsonObject readWithMido(const QString &path)
{
    QProcess p;
    // With -c the script is the program text, so the path after it arrives as sys.argv[1].
    p.start(python(), {QStringLiteral("-c"), QString::fromLatin1(kMidoScript), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << "mido:" << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The loudest 16-bit sample of the WAV file that fluidsynth renders from a MIDI file.
int renderedPeak(const QString &midi, const QString &wav)
{
    QProcess p;
    // -ni turns off MIDI input and the command shell, so the program ends by itself; -F writes the
    // sound to a file instead of a device. The gain given by -g scales the samples, and with them
    // the peak that checkWithOtherReaders() compares with 1000.
    p.start(QStringLiteral("fluidsynth"),
            {QStringLiteral("-ni"), QStringLiteral("-g"), QStringLiteral("1.0"), QStringLiteral("-r"),
             QStringLiteral("22050"), QStringLiteral("-T"), QStringLiteral("wav"), QStringLiteral("-F"),
             wav, kSoundFont, midi});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << "fluidsynth:" << p.readAllStandardError();
        // -1 means that nothing could be measured, as distinct from 0 for a file that is silent.
        return -1;
    }
    const QByteArray bytes = readAll(wav);
    const qsizetype data = bytes.indexOf("data");
    if (data < 0)
        return -1;
    int peak = 0;
    // The samples start after the chunk's four-byte tag and four-byte size. The bound i + 1 keeps
    // a last odd byte from being read as half a sample, and widening to int before abs lets -32768
    // count as 32768.
    for (qsizetype i = data + 8; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + i))));
    return peak;
}

} // namespace

// The fixture supplies the window w and the fake dialogs. Answers are queued before the call that
// opens a dialog, and the fakes record what was asked, so a test can check both the file and the
// questions.
class TestMWMidi : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Fills a cell's fields directly, which lets a test choose its x position; ChangeTarvo() picks
    // the position itself.
    void addCell(int left, int key, const QString &ve, const QString &dr)
    {
        NoteCV *c = w->NewICV();
        c->setLeft(left);
        c->noteNo = key;
        c->ve = ve;
        c->dr = dr;
        // The name stays C4 whatever the key is. The second cell of twoQuarterNotesByteForByte()
        // is expected as key 0x40, so the export has to go by noteNo and not by this text.
        c->note = QStringLiteral("C4") + ve + dr;
    }
    QString exportTo(const QString &name)
    {
        const QString path = dir->filePath(name);
        // The answer must be queued first, because SaveMidi() asks for the name while it runs. The
        // path is returned even if the export then leaves the file alone.
        fakes.dialogs->saveAnswers.enqueue(path);
        w->SaveMidi();
        return path;
    }
    // Reads a file back with mido and fluidsynth: format 0, one track, 480 ticks, the opening
    // events, `notes` note-ons with a velocity, one ending per cell (a rest makes two silent
    // events), and sound.
    void checkWithOtherReaders(const QString &path, int notes, int cells, int program)
    {
        const QJsonObject midi = readWithMido(path);
        // The checks below index into the message list, so a failed reading has to stop the
        // function here.
        QVERIFY2(!midi.isEmpty(), "mido could not read the file");
        QCOMPARE(midi.value("type").toInt(), 0);
        QCOMPARE(midi.value("ticks").toInt(), 480);
        QCOMPARE(midi.value("tracks").toInt(), 1);
        const QJsonArray m = midi.value("messages").toArray();
        QCOMPARE(m.at(0).toObject().value("type").toString(), QStringLiteral("sysex"));
        // mido gives the sysex data without the framing F0 and F7 and without the length byte.
        QCOMPARE(m.at(0).toObject().value("data").toArray(), (QJsonArray{0x7E, 0x7F, 0x09, 0x01}));
        QCOMPARE(m.at(1).toObject().value("text").toString(), QStringLiteral("created by Brevikont"));
        QCOMPARE(m.at(1).toObject().value("time").toInt(), 240);
        // The export writes endings as note-ons with velocity 0, and mido reports them as note_on
        // too, so the velocity alone tells the two counts apart.
        int ons = 0, offs = 0, programs = 0;
        for (const QJsonValue &v : m) {
            const QJsonObject e = v.toObject();
            if (e.value("type") == QStringLiteral("program_change")) {
                ++programs;
                QCOMPARE(e.value("program").toInt(), program);
            }
            if (e.value("type") == QStringLiteral("note_on")) {
                QCOMPARE(e.value("channel").toInt(), 0);
                (e.value("velocity").toInt() > 0 ? ons : offs)++;
            }
        }
        QCOMPARE(programs, 1);
        QCOMPARE(ons, notes);
        // Each cell has one ending, and each rest adds a silent start. With 5 cells of which 4 are
        // notes that makes 4 sounding events and 5 + 1 = 6 silent ones.
        QCOMPARE(offs, cells + (cells - notes));
        QCOMPARE(m.last().toObject().value("type").toString(), QStringLiteral("end_of_track"));

        // The WAV file is written next to the MIDI file, so it goes away with the temporary
        // folder.
        const int peak = renderedPeak(path, path + ".wav");
        QVERIFY2(peak >= 0, "fluidsynth could not render the file");
        // A score without notes only has to render; its peak may be 0.
        if (notes > 0)
            QVERIFY2(peak > 1000, qPrintable(QStringLiteral("peak %1").arg(peak)));
    }

private slots:
    void initTestCase() { RegisterFileTypes(); }
    void init()
    {
        makeFolders();
        // Each test gets a new, empty folder, which the tests that count its files rely on.
        dir = std::make_unique<QTemporaryDir>();
        build();
        // Both values go into the file, so they are fixed here for each test; the tests that need
        // others set them afterwards.
        w->tempo = QStringLiteral("00FF510307A120");
        w->inst = 1;
    }
    void cleanup() { destroyWindow(); }

    void twoQuarterNotesByteForByte()
    {
        // The 8347 in the expected bytes holds only for this gate.
        QCOMPARE(w->tGT, 0.95f);
        addCell(120, 60, "9", "4");
        addCell(152, 64, "9", "4");
        // The text of this field is what the save dialog should offer as the file name, checked
        // below through saveRequests.
        w->EF(0)->setText(QStringLiteral("二分の曲"));
        w->NoteChanged = true;
        const QString path = exportTo(QStringLiteral("two"));

        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        QCOMPARE(fakes.dialogs->saveRequests.first().first, QStringLiteral("二分の曲"));
        const QByteArray expected =
            hex("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 4D 54 72 6B 00 00 00 41"
                "00 F0 05 7E 7F 09 01 F7 81 70 FF 01 14") + QByteArray("created by Brevikont")
            + hex("00 FF 51 03 07 A1 20 00 C0 00"
                  "00 90 3C 4B 83 47 90 3C 00 19 90 40 4B 83 47 90 40 00 00 FF 2F 00");
        QCOMPARE(readAll(path), expected);   // the name as confirmed, no extension added
        QVERIFY(w->NoteChanged);             // the export changes nothing in the program
        // ICV(0) is the template, so the first cell added is number 1.
        QCOMPARE(w->ICV(1)->Left(), 120);
        checkWithOtherReaders(path, 2, 2, 0);

        const QJsonArray m = readWithMido(path).value("messages").toArray();
        // The tempo event comes third, after the sysex and the text: 07A120 is 500000.
        QCOMPARE(m.at(2).toObject().value("tempo").toInt(), 500000);
    }

    // The template cell (x 120, a quarter) starts the clock: a first column elsewhere sounds a
    // quarter note late.
    void firstColumnAwayFromTheTemplate()
    {
        QCOMPARE(w->ICV(0)->Left(), 120);
        QCOMPARE(w->ICV(0)->dr, QStringLiteral("4"));
        // Notes entered as text start at x 128, not in the template's column at 120, so this score
        // begins with a delta of 480, or 8360.
        w->ChangeTarvo("C494");
        QCOMPARE(w->ICV(1)->Left(), 128);
        QCOMPARE(w->MadeMidi(), QStringLiteral("8360903C4B8347903C00"));
    }

    void emptyScoreIsAWellFormedFile()
    {
        // Without a tempo text the event is left out altogether, which gives 62 bytes instead of
        // 69.
        w->tempo.clear();
        const QString path = exportTo(QStringLiteral("empty.mid"));
        QCOMPARE(readAll(path).size(), 62);
        checkWithOtherReaders(path, 0, 0, 0);
    }

    void everyScoreReadsBackAndSounds_data()
    {
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<int>("inst");
        QTest::addColumn<int>("program");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("cells");
        QTest::newRow("scale, piano") << "C494 D494 E494 F494 G494 A494 B494 C594" << 1 << 0 << 8 << 8;
        // 0008 is a rest, so there are 5 cells but 4 notes. Instrument 49 becomes program 48, as
        // programs count from 0.
        QTest::newRow("short notes and a rest, strings") << "C4F8 E4F8 0008 G4FC C5F2" << 49 << 48 << 4 << 5;
        QTest::newRow("no instrument") << "C494 E494 G494" << 0 << 0 << 3 << 3;
        // 167 - 1 is 166, whose low seven bits are 0x26.
        QTest::newRow("GS variation") << "A394 C494 E494" << 167 << 0x26 << 3 << 3;
    }
    void everyScoreReadsBackAndSounds()
    {
        QFETCH(QString, tokens);
        QFETCH(int, inst);
        QFETCH(int, program);
        QFETCH(int, notes);
        QFETCH(int, cells);
        w->ChangeTarvo(tokens);
        w->inst = inst;
        const QString path = exportTo(QStringLiteral("score.mid"));
        checkWithOtherReaders(path, notes, cells, program);
    }

    void cancelledDialogWritesNothing()
    {
        addCell(120, 60, "9", "4");
        w->NoteChanged = false;
        w->SaveMidi();   // no answer queued: cancelled
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        // The empty folder shows that no file is created before the dialog has been answered.
        QVERIFY(QDir(dir->path()).isEmpty());
        QVERIFY(!w->NoteChanged);
        QVERIFY(fakes.dialogs->messagesShown.isEmpty());
    }

    // An existing file is replaced only when the user says so; the question names the file
    // that the export writes, the name as the dialog gave it back.
    void exportAsksBeforeReplacingAFile_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("replace");
        QTest::newRow("kept") << "Waltz.mid" << "Waltz.mid" << false;
        QTest::newRow("replaced") << "Waltz.mid" << "Waltz.mid" << true;
        // The part after the dot is no extension to be replaced or completed: question and file
        // both use the whole name.
        QTest::newRow("dotted name kept") << "Nocturne No.2" << "Nocturne No.2" << false;
        QTest::newRow("capitals replaced") << "Waltz.MID" << "Waltz.MID" << true;
    }

    void exportAsksBeforeReplacingAFile()
    {
        QFETCH(QString, existing);
        QFETCH(QString, chosen);
        QFETCH(bool, replace);
        const QString file = dir->filePath(existing);
        {
            // The inner scope closes the file, so that "old" is on disk before the export looks at
            // it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        addCell(120, 60, "9", "4");
        w->NoteChanged = true;
        // Action stands for replacing the file and Cancel for keeping it. The answer has to be
        // waiting before exportTo() runs.
        fakes.dialogs->messageAnswers.enqueue(replace ? Dialogs::Action : Dialogs::Cancel);
        const QString path = exportTo(chosen);
        QCOMPARE(path, file);
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message,
                 QStringLiteral("「%1」はすでにあります。置き換えますか？").arg(existing));
        // The MThd tag at the start marks an exported file, so its presence must match the answer
        // given.
        QCOMPARE(readAll(file).startsWith("MThd"), replace);
        if (!replace)
            QCOMPARE(readAll(file), QByteArray("old"));
        // A count of one rules out a second file under a changed name, such as one with an added
        // extension.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 1);
        QVERIFY(w->NoteChanged);   // the export changes nothing of the score
    }

    void unwritableFileIsTold()
    {
        addCell(120, 60, "9", "4");
        // The parent folders do not exist, so the file cannot be opened for writing. The single
        // message is the failure notice; no question about replacing comes before it.
        fakes.dialogs->saveAnswers.enqueue(dir->filePath(QStringLiteral("no/such/folder/x.mid")));
        w->SaveMidi();
        QCOMPARE(fakes.dialogs->messagesShown.size(), 1);
        QCOMPARE(fakes.dialogs->messagesShown.first().message, QStringLiteral("Midiファイルを保存できませんでした。"));
    }

    void menuExportsAlsoWhileBusy()
    {
        addCell(120, 60, "9", "4");
        w->playflag = true;
        fakes.dialogs->saveAnswers.enqueue(dir->filePath(QStringLiteral("busy.mid")));
        // The action returns false even though it exports, so the file on disk is the proof and
        // not the return value.
        QVERIFY(!w->_MidiSave_Action());
        w->playflag = false;
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("busy.mid"))));
    }

    void midiButton()
    {
        // Canvas number 4 is the MIDI button. The steps below share one window, so each depends on
        // the flags and the request list left by the step before.
        Canvas *button = w->PlayCV(4);
        QVERIFY(button);
        // No cell: nothing asked.
        QVERIFY(w->PlayCV_MouseDown(button, 5, 5));
        QCOMPARE(fakes.dialogs->saveRequests.size(), 0);
        // A score just opened (not changed) is exported all the same; cancelled here.
        addCell(120, 60, "9", "4");
        w->NoteChanged = false;
        // No answer is queued, so the dialog counts as cancelled; one recorded request shows that
        // the export got as far as asking.
        QVERIFY(w->PlayCV_MouseDown(button, 5, 5));
        QCOMPARE(fakes.dialogs->saveRequests.size(), 1);
        // Emptied so that the refused press below can be checked against a count of 0.
        fakes.dialogs->saveRequests.clear();
        // While a score is being read: refused.
        w->NoteChanged = true;
        w->noteReading = true;
        QVERIFY(!w->PlayCV_MouseDown(button, 5, 5));
        w->noteReading = false;
        QCOMPARE(fakes.dialogs->saveRequests.size(), 0);
        // Changed: exported, pressed picture until the mouse comes up.
        fakes.dialogs->saveAnswers.enqueue(dir->filePath(QStringLiteral("button.mid")));
        QVERIFY(w->PlayCV_MouseDown(button, 5, 5));
        // The pressed picture is still there after the export has finished inside the mouse-down
        // call; only the mouse-up puts back the first one.
        QCOMPARE(button->Backdrop(), PictureItem::MakeMidi1());
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("button.mid"))));
        w->PlayCV_MouseUp(button, 5, 5);
        QCOMPARE(button->Backdrop(), PictureItem::MakeMidi0());
    }

    void convertMidiThroughTheWindow()
    {
        // The window's methods must give the same text as midiexport::convertNote() and madeGT()
        // do for these inputs.
        QCOMPARE(w->ConvertMidi(QStringLiteral("C498")), QStringLiteral("903C4B8170903C0000"));
        QCOMPARE(w->MadeGT(455), QStringLiteral("8347"));
    }
};

// The window needs an application object, which this macro creates before the tests run.
QTEST_MAIN(TestMWMidi)
#include "test_mw_midi.moc"
