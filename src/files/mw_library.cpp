// The score library and its list: the ten category buttons, the list LB0, loading a score
// from it (also for list playback) and the three file gestures that a held key turns on.

#include "app/mw.h"
#include "files/scorefile.h"
#include "files/scorelist.h"
#include "files/wholefile.h"
#include "layout/pictures.h"
#include "score/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QtDebug>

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

QString MW::libraryRowFile(int row) const
{
    if (row < 0 || row >= libraryFiles_.size())
        return QString();
    return QDir(scorelist::categoryFolder(libraryFolder(), selectDB)).filePath(libraryFiles_.at(row));
}

bool MW::keyHeld(int macKeyCode) const
{
    return platform_.keys && platform_.keys->isKeyDown(macKeyCode);
}

bool MW::loadLibraryFile(const QString &path, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("ファイルがありません。"));
    // Regular files only, and no larger than a score can be.
    QByteArray bytes;
    QString error;
    switch (wholefile::read(path, scorefile::kMaxFileBytes, &bytes, &error)) {
    case wholefile::ReadStatus::Ok:
        break;
    case wholefile::ReadStatus::NotRegular:
        return fail(QStringLiteral("通常のファイルではありません。"));
    case wholefile::ReadStatus::TooLarge:
        return fail(QStringLiteral("ファイルが大きすぎます。"));
    default:
        return fail(error);
    }
    const scorefile::ReadResult read = scorefile::readBytes(bytes);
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
    const QStringList items = scorelist::folderItems(scorelist::categoryFolder(library, selectDB));
    for (const QStringList &row : scorelist::rows(items))
        list->AddRow(row);
    libraryFiles_ = scorelist::listedNames(items);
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
    const QString path = libraryRowFile(row);
    if (path.isEmpty())
        return false;
    QString error;
    if (!loadLibraryFile(path, &error)) {
        qWarning().noquote() << "score list: row" << row + 1 << "not loaded:"
                             << QFileInfo(path).fileName() << error;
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
    const QString path = libraryRowFile(row);
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();

    if (keyHeld(kDeleteKey)) {
        list->RemoveRow(row);
        // The user's Trash lives in the data folder, which must exist for the file to go there.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        QFile file(path);
        const bool moved = file.moveToTrash();
        LBList();
        if (!moved)
            tellFileProblem(QStringLiteral("楽譜をゴミ箱に入れられませんでした。"),
                            name + QLatin1Char('\n') + file.errorString());
        return;
    }

    ReadNote(1);
    QString error;
    const bool loaded = loadLibraryFile(path, &error);
    ReadNote(0);
    if (!loaded) {
        LBList();
        tellFileProblem(QStringLiteral("楽譜を読み込めませんでした。"), name + QLatin1Char('\n') + error);
        return;
    }
    NoteChanged = true;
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
        const QString path = libraryRowFile(list ? list->ListIndex() : -1);
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            QString error;
            const bool moved = !scorelist::moveInto(path, desktopFolder(), &error).isEmpty();
            LBList();
            if (!moved)
                tellFileProblem(QStringLiteral("楽譜をデスクトップに移せませんでした。"),
                                QFileInfo(path).fileName() + QLatin1Char('\n') + error);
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
    const QString file = obj->FolderItem();   // of several files, the first
    const QString name = QFileInfo(file).fileName();
    if (name.right(4).compare(QLatin1String("note"), Qt::CaseInsensitive) != 0
        || !keyHeld(kKeypadPlusKey))
        return;
    if (QFileInfo::exists(file)) {
        QString error;
        const QString folder = scorelist::categoryFolder(libraryFolder(), selectDB);
        if (scorelist::moveInto(file, folder, &error).isEmpty()) {
            LBList();
            tellFileProblem(QStringLiteral("楽譜を分類に移せませんでした。"), name + QLatin1Char('\n') + error);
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
