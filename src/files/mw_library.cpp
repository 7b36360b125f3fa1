// The score library and its list: the ten category buttons, the list LB0, loading a score
// from it (also for list playback) and the three file gestures that a held key turns on.

#include "app/mw.h"
#include "files/reasons.h"
#include "files/scorefile.h"
#include "files/scorelist.h"
#include "files/wholefile.h"
#include "layout/pictures.h"
#include "score/event_loop.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QtDebug>

#include <sys/stat.h>

namespace {

// Keys that turn the list gestures into file management (Mac virtual key codes).
constexpr int kDeleteKey = 51;        // double click: the row's file goes to the Trash
constexpr int kKeypadMinusKey = 78;   // dragging a row: the file goes to the Desktop
constexpr int kKeypadPlusKey = 69;    // dropping a file: it goes into the current category

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace

QString MW::libraryFolder() const
{
    return scorelist::libraryFolder(platform_.dataFolder);
}

QByteArray MW::libraryRowFile(int row) const
{
    if (row < 0 || row >= libraryFiles_.size())
        return QByteArray();
    return scorelist::nativePath(scorelist::categoryFolder(libraryFolder(), selectDB), libraryFiles_.at(row));
}

bool MW::keyHeld(int macKeyCode) const
{
    return platform_.keys && platform_.keys->isKeyDown(macKeyCode);
}

bool MW::loadLibraryFile(const QByteArray &path, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    // Regular files only, and no larger than a score can be.
    QByteArray bytes;
    QString error;
    switch (wholefile::readNative(path, scorefile::kMaxFileBytes, &bytes, &error)) {
    case wholefile::ReadStatus::Ok:
        break;
    case wholefile::ReadStatus::NotRegular:
        return fail(QStringLiteral("通常のファイルではありません。"));
    case wholefile::ReadStatus::TooLarge:
        return fail(QStringLiteral("ファイルが大きすぎます。"));
    default:
        return fail(error);
    }
    const scorefile::ReadResult read = scorefile::readBytes(bytes, textLimits());
    if (!read.recognised)
        return fail(QStringLiteral("楽譜ファイルではありません。"));
    loadScore(read);
    unsavedEdits = false;   // the score is as the file holds it
    return true;
}

void MW::LB0_Open(Listbox *c)
{
    if (c)
        c->AcceptFileDrop(QStringLiteral("text/plain"));
    selectDB = scorelist::categoryName(0);
}

void MW::LBList()
{
    Listbox *list = LB0();
    if (!list)
        return;
    list->DeleteAllRows();
    libraryFiles_.clear();
    const QString library = libraryFolder();
    QString error;
    if (!scorelist::ensureLibrary(library, &error))
        qWarning().noquote() << "score library:" << error;
    // Every listed file keeps its name as the system holds it, so that a name that is not
    // valid UTF-8 (shown with replacement marks) is still opened, moved and trashed.
    const QString folder = scorelist::categoryFolder(library, selectDB);
    int readError = 0;
    const QList<scorelist::Item> items = scorelist::listedItems(scorelist::folderEntries(folder, &readError));
    // A category that cannot be read says why in place of its rows.
    QString why;
    if (readError != 0) {
        why = QStringLiteral("フォルダ「%1」の中を表示できません。\n%2").arg(selectDB, filereason::fromErrno(readError));
        qWarning().noquote() << "score list:" << QDir::toNativeSeparators(folder) << why;
    }
    list->setEmptyText(why);
    QStringList shown;
    for (const scorelist::Item &item : items) {
        shown.append(item.shown);
        libraryFiles_.append(item.native);
    }
    for (const QStringList &row : scorelist::rows(shown))
        list->AddRow(row);
    list->setListIndex(list->ListCount() > 0 ? 0 : -1);
}

void MW::MBB_Action(BevelButton *c)
{
    if (!c || !c->isArrayMember())
        return;
    const int pressed = c->Index;
    for (int i = 0; i < scorelist::kCategoryCount; ++i)
        if (BevelButton *b = MBB(i))
            b->setValue(false);
    if (BevelButton *b = MBB(pressed))
        b->setValue(true);
    selectDB = scorelist::categoryName(pressed);
    LBList();
    if (Listbox *list = LB0())
        list->setListIndex(list->ListCount() > 0 ? 0 : -1);
}

void MW::ReadNote(int on)
{
    if (on != 0) {
        setCursor(Qt::WaitCursor);
        if (Label *l = ST(17)) {
            l->setVisibleFlag(true);
            l->repaint();   // on screen during the load, not only after it
        }
        noteReading = true;
    } else {
        setCursor(Qt::PointingHandCursor);
        if (Label *l = ST(17))
            l->setVisibleFlag(false);
        noteReading = false;
    }
}

bool MW::SetNotes()
{
    Listbox *list = LB0();
    const int row = list ? list->ListIndex() : -1;
    const QByteArray path = libraryRowFile(row);
    listLoadError_.clear();
    if (path.isEmpty())
        return false;
    QString error;
    if (!loadLibraryFile(path, &error)) {
        const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
        qWarning().noquote() << "score list: row" << row + 1 << "not loaded:" << name << error;
        listLoadError_ = name + QLatin1Char('\n') + error;
        return false;
    }
    return true;
}

void MW::LB0_DoubleClick(Listbox *c)
{
    Q_UNUSED(c);
    if (busy())
        return;
    Listbox *list = LB0();
    const int row = list ? list->ListIndex() : -1;
    const QByteArray path = libraryRowFile(row);
    if (path.isEmpty())
        return;
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));

    if (keyHeld(kDeleteKey)) {
        list->RemoveRow(row);
        QString error;
        const bool moved = scorelist::moveToTrash(
            path, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), &error);
        LBList();
        if (!moved)
            tellFileProblem(QStringLiteral("楽譜をゴミ箱に入れられませんでした。"),
                            name + QLatin1Char('\n') + error + QStringLiteral("\n楽譜は元の場所にあります。"));
        return;
    }

    // Told as the File menu's Open tells it; a file that could not be read makes the list
    // show the folder as it is now.
    switch (openScoreFile(path)) {
    case OpenResult::Loaded:
        NoteChanged = true;
        return;
    case OpenResult::Failed:
        LBList();
        return;
    case OpenResult::Kept:
        return;
    }
}

bool MW::LB0_DragRow(Listbox *c, DragItem *drag, int row)
{
    Q_UNUSED(c);
    Q_UNUSED(drag);
    Q_UNUSED(row);   // the selected row is the one that moves
    if (playflag)
        return false;
    if (keyHeld(kKeypadMinusKey)) {
        Listbox *list = LB0();
        const QByteArray path = libraryRowFile(list ? list->ListIndex() : -1);
        struct stat st {};
        if (!path.isEmpty() && ::lstat(path.constData(), &st) == 0) {
            QString error;
            const bool moved = !scorelist::moveIntoNative(path, desktopFolder(), &error).isEmpty();
            LBList();
            if (!moved)
                tellFileProblem(QStringLiteral("楽譜をデスクトップに移せませんでした。"),
                                QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)) + QLatin1Char('\n')
                                    + error + QStringLiteral("\n楽譜は元の場所にあります。"));
        } else {
            LBList();
        }
    }
    return true;
}

void MW::LB0_DropObject(Listbox *c, DragItem *obj, int action)
{
    Q_UNUSED(c);
    Q_UNUSED(action);
    if (!obj || !obj->FolderItemAvailable())
        return;
    // Of several files, the first, by its name as the system holds it.
    const QByteArray file = obj->FolderItemNative();
    const QString name = QFile::decodeName(file.mid(file.lastIndexOf('/') + 1));
    if (name.right(4).compare(QLatin1String("note"), Qt::CaseInsensitive) != 0
        || !keyHeld(kKeypadPlusKey))
        return;
    struct stat st {};
    if (::stat(file.constData(), &st) == 0) {
        QString error;
        const QString folder = scorelist::categoryFolder(libraryFolder(), selectDB);
        if (scorelist::moveIntoNative(file, folder, &error).isEmpty()) {
            LBList();
            tellFileProblem(QStringLiteral("楽譜を分類に移せませんでした。"),
                            name + QLatin1Char('\n') + error + QStringLiteral("\n楽譜は元の場所にあります。"));
            return;
        }
    }
    LBList();
}

bool MW::LB0_CellBackgroundPaint(Listbox *c, QPainter &g, int row, int column)
{
    Q_UNUSED(column);
    // Each row shows its own band of one tall picture, from the picture's left edge.
    const int rowHeight = c ? c->RowHeight() : 0;
    const QRect cell = g.clipBoundingRect().toAlignedRect();
    g.fillRect(cell, Qt::white);
    const Picture back = PictureItem::ListBack();
    if (!back.isNull())
        g.drawImage(QPoint(0, -row * rowHeight), back);
    return false;
}

bool MW::LB0_MouseDown(Listbox *c, int x, int y)
{
    // Selection, double clicks and row dragging are the list's own.
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void MW::LB0_MouseDrag(Listbox *c, int x, int y)
{
    // Nothing to do: a press is never claimed (LB0_MouseDown returns false).
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void MW::LB0_MouseUp(Listbox *c, int x, int y)
{
    // Nothing to do: a press is never claimed (LB0_MouseDown returns false).
    Q_UNUSED(c);
    Q_UNUSED(x);
    Q_UNUSED(y);
}
