// MIDI export: the window's cells, tempo, instrument and gate factor into a Standard MIDI File,
// and the single-note conversion.

#include "app/mw.h"
#include "files/doctypes.h"
#include "files/midiexport.h"
#include "files/wholefile.h"
#include "layout/pictures.h"
#include "score/notecv.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

namespace {

const QString kMidiType = QStringLiteral("binary/midi");

midiexport::Cell exportCell(const NoteCV *c)
{
    return {c->Left(), c->noteNo, c->ve, c->dr};
}

// The Set Tempo event as the tempo slider keeps it: delta 0, FF 51 03 and three bytes.
bool isTempoEvent(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^00FF5103[0-9A-Fa-f]{6}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

QString MW::MadeMidi()
{
    const NoteCV *t = ICV(0);
    // The template cell starts the clock: at x 120 with a quarter note's duration unless moved.
    const midiexport::Cell templateCell = t ? exportCell(t) : midiexport::Cell{120, 0, "0", "4"};
    QVector<midiexport::Cell> cells;
    for (int i = 1; const NoteCV *c = ICV(i); ++i)
        cells.append(exportCell(c));
    return midiexport::noteEventsHex(midiexport::events(templateCell, cells, tGT));
}

QString MW::MadeGT(int delta)
{
    return midiexport::madeGT(quint32(delta));
}

QByteArray MW::midiFileBytes()
{
    QString tempoEvent = tempo;
    if (!tempoEvent.isEmpty() && !isTempoEvent(tempoEvent)) {
        qWarning().noquote() << "MIDI export: tempo event left out:" << tempoEvent;
        tempoEvent.clear();
    }
    return midiexport::bytesOfHex(midiexport::fileHex(tempoEvent, inst, MadeMidi()));
}

void MW::SaveMidi()
{
    // Not from a score still being read: the file would hold part of it.
    if (readingScore())
        return;
    // The file's content is fixed before the dialog opens.
    const QByteArray bytes = midiFileBytes();
    // The title proposes the name, as for saving the score.
    const QString proposed = proposedFileName(EF(0) ? EF(0)->Text() : QString(), saveExtension(kMidiType));
    const QString path = askSavePath(kMidiType, proposed);
    if (path.isEmpty())
        return;   // cancelled, or an existing file kept: no file
    QString error;
    if (!wholefile::write(path, bytes, &error))
        tellFileProblem(QStringLiteral("Midiファイルを保存できませんでした。"),
                        QFileInfo(path).fileName() + QLatin1Char('\n') + error);
}

bool MW::_MidiSave_Action()
{
    SaveMidi();
    return false;
}

bool MW::midiButtonDown()
{
    if (noteReading || randomP)
        return false;
    // Any score with a cell is exported, also one just opened or saved.
    if (ICV(1)) {
        if (Canvas *b = PlayCV(4))
            b->setBackdrop(PictureItem::MakeMidi1());
        SaveMidi();
    }
    return true;
}

void MW::midiButtonUp()
{
    if (Canvas *b = PlayCV(4))
        b->setBackdrop(PictureItem::MakeMidi0());
}

QString MW::ConvertMidi(const QString &token)
{
    return midiexport::convertNote(token);
}
