// Saving and opening score files: the window's side of the score-file codec.

#include "app/mw.h"
#include "files/doctypes.h"
#include "files/scorefile.h"
#include "files/wholefile.h"
#include "layout/pictures.h"
#include "score/event_loop.h"
#include "score/notecv.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QtDebug>

namespace {

const QString kScoreType = QStringLiteral("text/note");
constexpr int kProblemsShown = 6;   // lines of a damaged file's report shown to the user

QStringList problemLines(const scorefile::ReadResult &read)
{
    QStringList lines;
    for (int i = 0; i < read.problems.size() && i < kProblemsShown; ++i)
        lines.append(read.problems.at(i).describe());
    if (read.problemCount > lines.size())
        lines.append(QStringLiteral("ほか%1件").arg(read.problemCount - lines.size()));
    return lines;
}

// One summary for the log, however damaged the file: the count and the first few problems.
void logProblems(const scorefile::ReadResult &read)
{
    if (read.problemCount == 0)
        return;
    qWarning().noquote() << QStringLiteral("score file: %1 problem(s):").arg(read.problemCount)
                         << problemLines(read).join(QStringLiteral("; "));
}

} // namespace

void MW::tellFileProblem(const QString &message, const QString &explanation)
{
    qWarning().noquote() << message << explanation;
    if (!platform_.dialogs)
        return;
    MessageSpec prompt;
    prompt.message = message;
    prompt.explanation = explanation;
    prompt.actionCaption = QStringLiteral("OK");
    platform_.dialogs->message(prompt);
}

// ---- Saving

QString MW::askSavePath(const QString &typeName, const QString &proposed)
{
    if (!platform_.dialogs)
        return QString();
    // The dialog asks nothing about an existing file: the name it returns may still get the
    // type's extension, and the question is about the file that is written.
    const QString chosen = platform_.dialogs->saveFile(proposed, nameFilter(typeName));
    if (chosen.isEmpty())
        return QString();
    const QString path = withTypeExtension(typeName, chosen);
    const QFileInfo target(path);
    if (target.exists() && !target.isDir()) {   // a folder is not replaced: its write fails
        MessageSpec prompt;
        prompt.message = QStringLiteral("「%1」はすでにあります。置き換えますか？").arg(target.fileName());
        prompt.explanation = QStringLiteral("置き換えると、元のファイルの内容は失われます。");
        prompt.actionCaption = QStringLiteral("置き換える");
        prompt.cancelVisible = true;
        if (platform_.dialogs->message(prompt) != Dialogs::Action)
            return QString();
    }
    return path;
}

void MW::SaveFile()
{
    // A score still being read is not saved: the file would hold part of it.
    if (readingScore())
        return;
    // The records are taken with the score at its first bar, so that the x written does not
    // depend on the bar on screen; the score stays there.
    if (ScrollBar *sb = MSB())
        sb->setValue(0);

    scorefile::Score score;
    for (int i = 1; NoteCV *c = ICV(i); ++i)
        score.cells.append(scorefile::CellRecord{c->Left(), c->Top(), c->position, c->noteNo,
                                                 c->nline, c->sf, c->sib, c->ks, c->ve, c->dr,
                                                 c->note});

    // The title proposes a file name, never a folder, and one short enough to be saved.
    const QString proposed = proposedFileName(EF(0) ? EF(0)->Text() : QString(), saveExtension(kScoreType));
    const QString path = askSavePath(kScoreType, proposed);
    if (path.isEmpty())
        return;   // cancelled: nothing written, and the score still counts as changed

    // The settings as they are once the dialog has closed.
    score.title = EF(0) ? EF(0)->Text() : QString();
    score.composer = EF(1) ? EF(1)->Text() : QString();
    score.group = BBI0() ? BBI0()->MenuValue() : 0;
    score.instrument = BBI1() ? BBI1()->MenuValue() : 0;
    score.tempoStep = SL(1) ? SL(1)->Value() : scorefile::kDefaultTempoStep;
    score.keyN = keyN;
    score.timeN = timeN;
    score.chordText = EFC() ? EFC()->Text() : QString();

    // Written whole or not at all: the old file stays as it was until the new one is complete.
    const QByteArray bytes = scorefile::fileBytes(score);
    QString error;
    if (!wholefile::write(path, bytes, &error)) {
        tellFileProblem(QStringLiteral("楽譜を保存できませんでした。"),
                        QFileInfo(path).fileName() + QLatin1Char('\n') + error);
        return;   // the score still counts as changed
    }
    NoteChanged = false;
    unsavedEdits = false;
}

bool MW::_FileSave_Action()
{
    if (noteReading || randomP || playflag || repeatflag)
        return false;
    SaveFile();
    return false;
}

// ---- Opening

void MW::OpenFile()
{
    if (readingScore())
        return;   // one score at a time
    const QString path = platform_.dialogs ? platform_.dialogs->openFile(nameFilter(kScoreType))
                                           : QString();
    if (path.isEmpty())
        return;   // cancelled: the score stays as it is
    openScoreFile(QFile::encodeName(path));
}

MW::OpenResult MW::openScoreFile(const QByteArray &path)
{
    // The file is read and understood before anything of the current score changes.
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    QByteArray bytes;
    if (!readScoreFile(path, &bytes))
        return OpenResult::Failed;

    const scorefile::ReadResult read = scorefile::readBytes(bytes, textLimits());
    if (!read.recognised) {
        tellFileProblem(QStringLiteral("楽譜ファイルではありません。"), name);
        return OpenResult::Failed;
    }
    if (!mayReplaceScore(QStringLiteral("別の楽譜を開く前に、変更した楽譜を保存しますか？")))
        return OpenResult::Kept;
    {
        // The event loop turns while the cells are made: the notice is shown, and the busy
        // guard holds off whatever would save, export, print or change the score meanwhile.
        ReadNote(1);
        const auto reading = qScopeGuard([this] { ReadNote(0); });
        loadScore(read);
        unsavedEdits = false;   // the score is as the file holds it
    }
    if (!read.problems.isEmpty())
        tellFileProblem(QStringLiteral("楽譜ファイルの一部を読めませんでした。"),
                        name + QLatin1Char('\n') + problemLines(read).join(QLatin1Char('\n')));
    return OpenResult::Loaded;
}

bool MW::readScoreFile(const QByteArray &path, QByteArray *bytes)
{
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    QString error;
    switch (wholefile::readNative(path, scorefile::kMaxFileBytes, bytes, &error)) {
    case wholefile::ReadStatus::Ok:
        return true;
    case wholefile::ReadStatus::NotRegular:
        tellFileProblem(QStringLiteral("楽譜ファイルではありません。"),
                        name + QStringLiteral("\n通常のファイルではありません。"));
        return false;
    case wholefile::ReadStatus::TooLarge:
        tellFileProblem(QStringLiteral("楽譜ファイルではありません。"),
                        name + QStringLiteral("\nファイルが大きすぎます。"));
        return false;
    case wholefile::ReadStatus::CannotOpen:
        tellFileProblem(QStringLiteral("楽譜ファイルを開けませんでした。"), name + QLatin1Char('\n') + error);
        return false;
    case wholefile::ReadStatus::ReadError:
        break;
    }
    tellFileProblem(QStringLiteral("楽譜ファイルを読み込めませんでした。"), name + QLatin1Char('\n') + error);
    return false;
}

void MW::OpenFile1(const QString &text)
{
    const scorefile::ReadResult read = scorefile::readText(text, textLimits());
    if (!read.recognised) {
        // Not a score: the current one stays as it is.
        qWarning("score file: the text is not a score");
        return;
    }
    loadScore(read);
    unsavedEdits = false;   // the score is as the file holds it
}

scorefile::TextLimits MW::textLimits() const
{
    // A field keeps no more than its editor's limit; a longer text is cut by the reader, so
    // that the user is told.
    auto limit = [](const TextField *field) -> qsizetype {
        return field ? field->editor()->maxLength() : -1;
    };
    scorefile::TextLimits limits;
    limits.title = limit(EF(0));
    limits.composer = limit(EF(1));
    limits.chordText = limit(EFC());
    return limits;
}

void MW::loadScore(const scorefile::ReadResult &read)
{
    logProblems(read);
    const scorefile::Score &s = read.score;
    ++scoreLoads_;
    const auto loaded = qScopeGuard([this] { --scoreLoads_; });

    ClearNotes();
    // A clear or rebuild that starts while this one gives the event loop a turn takes over.
    const int generation = ++scoreGeneration_;
    if (ScrollBar *sb = MSB())
        sb->setValue(0);

    if (EF(0))
        EF(0)->setText(s.title);
    if (EF(1))
        EF(1)->setText(s.composer);
    BBI0Action(s.group);
    // The group's instrument menu tells how many instruments it has.
    int instrument = s.instrument;
    if (BBI1() && BBI1()->ListCount() > 0 && instrument >= BBI1()->ListCount()) {
        qWarning("score file: instrument row %d is not in group %d", instrument, s.group);
        instrument = 0;
    }
    BBI1Action(instrument);
    if (SL(1))
        SL(1)->setValue(s.tempoStep);
    keyN = s.keyN;
    timeN = s.timeN;
    if (EFC())
        EFC()->setText(s.chordText);

    if (KCV())
        KCV()->setBackdrop(PictureItem::byName(scorefile::keySignaturePicture(keyN)));
    if (TCV())
        TCV()->setBackdrop(PictureItem::byName(scorefile::timeSignaturePicture(timeN)));
    if (MCV())
        MCV()->setBackdrop(PictureItem::byName(scorefile::staffPicture(timeN)));

    // The staff off the screen while its cells are made, and painted once at the end.
    const score::CellBatch batch(MCV());
    const score::PaintPause pause(MCV());
    score::LoopTurns turns;
    for (const scorefile::CellRecord &r : s.cells) {
        NoteCV *c = NewICV();
        if (!c)
            break;
        c->setLeft(r.left);
        c->setTop(r.top);
        c->noteNo = r.noteNo;
        c->nline = r.nline;
        c->sf = r.sf;
        c->sib = r.sib;
        c->ks = r.ks;
        c->ve = r.ve;
        c->dr = r.dr;
        c->note = r.note;
        c->position = r.position;
        if (r.ve == QLatin1String("0"))
            c->setBackdrop(rNotePicture(r.dr));
        else
            c->setBackdrop(r.position ? uNotePicture(r.dr) : nNotePicture(r.dr));
        c->setVisibleFlag(true);
        c->Refresh(true);
        c = nullptr;   // not kept across the turn of the event loop
        if (turns.turn() && generation != scoreGeneration_)
            return;
    }
}

bool MW::_FileOpen_Action()
{
    if (noteReading || randomP || playflag || repeatflag)
        return false;
    OpenFile();
    return false;
}
