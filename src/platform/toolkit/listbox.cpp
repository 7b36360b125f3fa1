// Listbox: rows of cells with a painted background per cell, double clicks, rows dragged out
// and files dropped in.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>

#include <cmath>

using namespace toolkit_detail;

namespace {

const QColor kBase(255, 255, 255);
const QColor kText(0, 0, 0);
const QColor kSelection(56, 117, 215);
const QColor kSelectedText(255, 255, 255);
const QColor kGrid(205, 205, 205);
// A cell's text stands this far in from either side of the cell.
constexpr int kCellInset = 2;

// The list's view: while it has no rows it shows the list's empty text, if any.
class ListboxView : public QTreeWidget {
public:
    explicit ListboxView(Listbox *owner) : QTreeWidget(owner), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // The base class paints first, so the empty text lies on top of the finished background.
        // It then needs a painter of its own on the viewport, the widget that a scroll area really
        // paints on.
        QTreeWidget::paintEvent(e);
        const QString text = owner_->EmptyText();
        if (text.isEmpty() || topLevelItemCount() > 0)
            return;
        QPainter p(viewport());
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(kText);
        p.drawText(viewport()->rect().adjusted(4, 3, -4, -3),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }

private:
    Listbox *owner_;
};

// DragItem's actions: 0 default, 1 copy, 2 move, 3 link.
int actionCode(Qt::DropAction a)
{
    // Codes for the handler of a drop: eventFilter turns the drop's final action into one of these
    // before it calls dropFiles.
    switch (a) {
    case Qt::CopyAction: return 1;
    case Qt::MoveAction: return 2;
    case Qt::LinkAction: return 3;
    default: return 0;
    }
}

} // namespace

// Draws each cell: the CellBackgroundPaint hook first (with the painter at the cell's origin
// and clipped to it), then the selection unless the hook took the whole background, the
// grid line and the text.
class ListboxDelegate : public QStyledItemDelegate {
public:
    explicit ListboxDelegate(Listbox *owner) : QStyledItemDelegate(owner), owner_(owner) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cell rectangle is in viewport coordinates, and so is everything painted below
        // outside the hook's own save and restore.
        const QRect cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        bool handled = false;
        // The save and restore pair confines the clip and the shifted origin to the hook. Without
        // it the selection, the grid line and the text would be drawn displaced by the cell's own
        // position.
        p->save();
        if (owner_->onCellBackgroundPaint) {
            p->setClipRect(cell);
            p->translate(cell.topLeft());
            // A true result means the hook has taken over the background. It suppresses both the
            // selection fill and the white selected text further down, so a hook that returns true
            // has to show the selection itself.
            handled = guarded("CellBackgroundPaint", owner_->onCellBackgroundPaint, *p,
                              index.row(), index.column());
        } else {
            p->fillRect(cell, kBase);
        }
        p->restore();
        if (!handled && selected)
            p->fillRect(cell, kSelection);
        if (owner_->GridLinesHorizontal != 0) {
            p->setPen(kGrid);
            // The bottom of a QRect is its last pixel row, so the line stays inside the cell: a
            // cell at y 0 with a height of 18 gets its line at y 17.
            p->drawLine(cell.bottomLeft(), cell.bottomRight());
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return;
        QFont font = designFont(owner_->TextFont, owner_->TextSize, owner_->Bold, owner_->Italic,
                                owner_->Underline);
        const QRect box = cell.adjusted(kCellInset, 0, -kCellInset, 0);
        // The text is shortened with an ellipsis at the font's own size before it is drawn. Passed
        // on whole, a long text would be set smaller by drawFittedText, and the rows would show
        // differing text sizes.
        const QString shown =
            QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
        p->save();
        p->setRenderHint(QPainter::TextAntialiasing);
        drawFittedText(*p, box, shown, font, selected && !handled ? kSelectedText : kText,
                       HAlign::Left);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Only the height counts here. The width of 40 is nominal, because applyColumnWidths sets
        // each column's width explicitly.
        return QSize(40, owner_->RowHeight());
    }

private:
    Listbox *owner_;
};

// The view is created first, since the pairing, the layout and the later settings all use it. The
// pairing measures positions in the viewport, where the mouse events arrive, and its callbacks map
// them to this control's coordinates before a handler sees them.
Listbox::Listbox(QWidget *parent) : ControlWidget(parent)
{
    list_ = new ListboxView(this);
    pairing_.setWidget(list_->viewport());
    pairing_.press = [this](const PressPairing::Event &e) { return pressStep(e); };
    pairing_.move = [this](const PressPairing::Event &e) {
        const QPoint at = list_->viewport()->mapTo(this, e.pos);
        guarded("MouseDrag", onMouseDrag, at.x(), at.y());
    };
    pairing_.release = [this](const PressPairing::Event &e) {
        const QPoint at = list_->viewport()->mapTo(this, e.pos);
        guarded("MouseUp", onMouseUp, at.x(), at.y());
    };
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    // Every row has the height that RowHeight gives, so the view may measure one row and use the
    // result for the others.
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setItemDelegate(new ListboxDelegate(this));
    // With stretching on, the header would override the width that applyColumnWidths works out for
    // the last column.
    list_->header()->setStretchLastSection(false);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, kBase);
    pal.setColor(QPalette::Text, kText);
    // The delegate paints the selection itself. A visible highlight from the view's style could
    // cover a background painted by the hook.
    pal.setColor(QPalette::Highlight, Qt::transparent);
    list_->setPalette(pal);
    list_->setColumnCount(ColumnCount);
    // Qt sends a scroll area's mouse, drag and resize events to its viewport. The filter installed
    // last runs first, so this control sees them before the view does and can keep them from it by
    // returning true.
    list_->viewport()->installEventFilter(this);
    // This comes last because it lays out the rows and measures the columns, which needs the view
    // and its column count in place.
    applyFont();
}

bool Listbox::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    // A changed style alters the row height and the text widths as well as the look, so applyFont
    // renews all of them.
    if (applyTextStyle(k, value, {&TextFont, &TextSize, &Bold, &Italic, &Underline})) {
        applyFont();
    } else if (k == QLatin1String("columncount")) {
        // Zero, a negative number or a text that is no number leaves one column. Measuring again
        // also gives textWidths_ its new size and sets the column widths.
        ColumnCount = std::max(1, value.toInt());
        list_->setColumnCount(ColumnCount);
        measureTexts();
    } else if (k == QLatin1String("columnwidths")) {
        ColumnWidths = value.toString();
        applyColumnWidths();
    } else if (k == QLatin1String("initialvalue")) {
        // The value replaces the rows already there. Line ends are unified to a line feed and
        // empty lines give no row: "A, tab, B" followed by a blank line and "C" makes two rows,
        // the first with two cells and the second with one.
        DeleteAllRows();
        QString text = value.toString();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            AddRow(line.split(QLatin1Char('\t')));
    } else if (k == QLatin1String("border")) {
        list_->setFrameShape(value.toBool() ? QFrame::StyledPanel : QFrame::NoFrame);
    } else if (k == QLatin1String("gridlineshorizontal")) {
        GridLinesHorizontal = value.toInt();
        list_->viewport()->update();
    } else if (k == QLatin1String("defaultrowheight")) {
        DefaultRowHeight = value.toInt();
        // The layout pass inside applyFont makes the view ask the delegate for the row height
        // again.
        applyFont();
    } else if (k == QLatin1String("enabledrag")) {
        EnableDrag = value.toBool();
    } else if (k == QLatin1String("scrollbarvertical")) {
        list_->setVerticalScrollBarPolicy(value.toBool() ? Qt::ScrollBarAsNeeded
                                                         : Qt::ScrollBarAlwaysOff);
    } else if (k == QLatin1String("hasheading")) {
        list_->setHeaderHidden(!value.toBool());
    } else if (k == QLatin1String("headingindex") || k == QLatin1String("scrollbarhorizontal")
               || k == QLatin1String("gridlinesvertical") || k == QLatin1String("showdropindicator")
               || k == QLatin1String("_scrollwidth") || k == QLatin1String("_scrolloffset")
               || k == QLatin1String("hierarchical") || k == QLatin1String("enabledragreorder")
               || k == QLatin1String("requiresselection") || k == QLatin1String("selectiontype")
               || k == QLatin1String("columnsresizable")
               || k == QLatin1String("autohidescrollbars")) {
        // One flat list, one row selected at a time, fixed columns, no reordering.
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

void Listbox::AddRow(const QStringList &cells)
{
    // Constructed with the tree as its parent, the item is appended as the last row and belongs to
    // the tree. Cells beyond the column count are dropped, and missing ones stay empty.
    auto *item = new QTreeWidgetItem(list_);
    for (int c = 0; c < cells.size() && c < std::max(ColumnCount, 1); ++c)
        item->setText(c, cells.at(c));
    lastIndex_ = list_->topLevelItemCount() - 1;
    // A new row can only make a column wider, so its own texts are compared with the known widths
    // and the other rows need no measuring.
    widenForText(item);
}

void Listbox::AddRow(const QString &firstCell)
{
    AddRow(QStringList{firstCell});
}

void Listbox::RemoveRow(int row)
{
    if (row < 0 || row >= list_->topLevelItemCount())
        return;
    // This has to be read before the row goes, because Qt may move the selection to a neighbouring
    // row during the removal.
    const bool wasSelected = ListIndex() == row;
    // takeTopLevelItem gives the item up to the caller, so it must be deleted here.
    delete list_->takeTopLevelItem(row);
    if (wasSelected)
        setListIndex(-1);   // removing the selected row leaves nothing selected
    // Keeps the index within the remaining rows: with three rows and an index of 2, a removal
    // leaves 1, and removing the only row leaves -1.
    lastIndex_ = std::min(lastIndex_, list_->topLevelItemCount() - 1);
    // The removed row may have held the widest text, and only a full measurement can make a column
    // narrower.
    measureTexts();
}

void Listbox::DeleteAllRows()
{
    list_->clear();
    lastIndex_ = -1;
    measureTexts();
}

int Listbox::ListCount() const { return list_->topLevelItemCount(); }

QString Listbox::Cell(int row, int column) const
{
    // A row outside the list yields no item and thus an empty string, so callers need not check
    // the range.
    const QTreeWidgetItem *item = list_->topLevelItem(row);
    return item ? item->text(column) : QString();
}

void Listbox::setCell(int row, int column, const QString &text)
{
    // A missing row or a column outside the column count is ignored. The column keeps its width
    // when a long text is replaced by a shorter one, until the next full measurement.
    if (QTreeWidgetItem *item = list_->topLevelItem(row); item && column >= 0
                                                            && column < std::max(ColumnCount, 1)) {
        item->setText(column, text);
        widenForText(item);
    }
}

int Listbox::ListIndex() const
{
    // The selection decides, not the view's current item. With nothing selected the result is -1.
    const auto selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

void Listbox::setListIndex(int row)
{
    // Any number without a row, such as -1, clears the selection. The current item is cleared with
    // it, so that no row stays behind as the current one.
    QTreeWidgetItem *item = list_->topLevelItem(row);
    if (!item) {
        list_->clearSelection();
        list_->setCurrentItem(nullptr);
        return;
    }
    list_->setCurrentItem(item);
    // ListIndex reads the selection, so the row is selected explicitly and does not depend on what
    // making it current does.
    item->setSelected(true);
    list_->scrollToItem(item);
}

void Listbox::setEmptyText(const QString &text)
{
    if (text == emptyText_)
        return;
    emptyText_ = text;
    list_->viewport()->update();
}

void Listbox::AcceptFileDrop(const QString &type)
{
    // Each type is kept once. The drop code tests only whether this list is empty, so the first
    // type registered is what turns drops on.
    if (!dropTypes_.contains(type))
        dropTypes_ << type;
    list_->viewport()->setAcceptDrops(true);
}

int Listbox::RowHeight() const
{
    // A positive DefaultRowHeight wins. Otherwise the height is the font's pixel size plus 6, and
    // at least 12: a size of 12 gives rows of 18, a size of 5 gives 12 instead of 11.
    if (DefaultRowHeight > 0)
        return DefaultRowHeight;
    return std::max(12, designFont(TextFont, TextSize, Bold).pixelSize() + 6);
}

void Listbox::applyFont()
{
    // The font must be set before measureTexts runs, because textWidth measures with the view's
    // font. The layout pass in between makes the view take up a changed row height.
    list_->setFont(designFont(TextFont, TextSize, Bold, Italic, Underline));
    list_->doItemsLayout();
    list_->viewport()->update();
    measureTexts();
}

int Listbox::textWidth(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    // The advance is rounded up and the inset added on both sides: 40.2 pixels become 41 + 4 = 45.
    // The delegate takes the same insets off again, so a column of this width shows the text
    // without an ellipsis.
    return int(std::ceil(QFontMetricsF(list_->font()).horizontalAdvance(text))) + 2 * kCellInset;
}

void Listbox::widenForText(const QTreeWidgetItem *item)
{
    bool wider = false;
    // The last column is left out, since it is limited by the room that remains and not by its
    // text. With a single column nothing is measured at all.
    for (int c = 0; c + 1 < ColumnCount && c < textWidths_.size(); ++c) {
        const int w = textWidth(item->text(c));
        if (w > textWidths_[c]) {
            textWidths_[c] = w;
            wider = true;
        }
    }
    if (wider)
        applyColumnWidths();
}

void Listbox::measureTexts()
{
    // Starting from zero lets columns shrink again after rows were removed or the font changed.
    // All rows are measured, which is why adding a row or setting a cell goes through widenForText
    // instead.
    textWidths_ = QVector<int>(std::max(ColumnCount, 1), 0);
    for (int r = 0; r < list_->topLevelItemCount(); ++r) {
        const QTreeWidgetItem *item = list_->topLevelItem(r);
        for (int c = 0; c + 1 < ColumnCount; ++c)
            textWidths_[c] = std::max(textWidths_[c], textWidth(item->text(c)));
    }
    applyColumnWidths();
}

void Listbox::applyColumnWidths()
{
    // The viewport's width already excludes a visible vertical scroll bar, so percentages refer to
    // the room the rows really have.
    const int total = list_->viewport()->width();
    const QStringList specs = ColumnWidths.split(QLatin1Char(','));
    // A width of -1 marks a flexible column. It stays so for an empty or missing entry, for "*"
    // and for an entry that is no number; a negative number counts as flexible too.
    QVector<int> widths(ColumnCount, -1);
    int used = 0, flexible = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        const QString s = specs.value(c).trimmed();
        bool ok = false;
        if (s.endsWith(QLatin1Char('%'))) {
            const double pct = s.chopped(1).toDouble(&ok);
            if (ok)
                widths[c] = int(total * pct / 100.0);
        } else if (!s.isEmpty() && s != QLatin1String("*")) {
            const int px = s.toInt(&ok);
            if (ok)
                widths[c] = px;
        }
        if (widths[c] >= 0)
            used += widths[c];
        else
            ++flexible;
    }
    // The flexible columns divide what is left evenly. With 300 pixels and "50,25%,*" the fixed
    // ones use 50 + 75 = 125 and the third gets 175. The test avoids a division by zero, and the
    // maximum keeps the share from going negative when the fixed widths exceed the list.
    const int share = flexible ? std::max(0, total - used) / flexible : 0;
    // Every column but the last shows its widest text whole, and none is narrower than the
    // view's least column width; the last column takes at most what the others leave. The
    // rows thus never pass the list's right edge and there is nothing to scroll sideways: a
    // hidden sideways scroll would draw the rows shifted left, their first column cut off.
    const int minimum = list_->header()->minimumSectionSize();
    // The sum of the widths already given, which sets the limit for the last column. With 300
    // pixels, "100,*" and a widest first text of 140, the share is 200; the first column grows to
    // 140 and the last is held to 300 - 140 = 160.
    int before = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        int width = std::max(widths[c] >= 0 ? widths[c] : share, minimum);
        if (c + 1 < ColumnCount)
            width = std::max(width, textWidths_.value(c));
        else
            width = std::max(minimum, std::min(width, total - before));
        list_->setColumnWidth(c, width);
        before += width;
    }
    list_->horizontalScrollBar()->setValue(0);
}

void Listbox::resizeEvent(QResizeEvent *e)
{
    ControlWidget::resizeEvent(e);
    applyColumnWidths();
}

bool Listbox::startRowDrag(int row)
{
    if (row < 0 || row >= ListCount())
        return false;
    DragItem item;
    QPointer<Listbox> self(this);
    // The handler fills the item and may refuse the drag, or even delete this list. The guard is
    // tested after the call, before any member is touched again.
    if (!guarded("DragRow", onDragRow, &item, row) || !self)
        return false;
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &f : std::as_const(item.files))
        urls << QUrl::fromLocalFile(f);
    if (!urls.isEmpty())
        mime->setUrls(urls);
    // The drag carries a text even when there are no files: the second column's cell if the list
    // has more than one column, otherwise the first.
    mime->setText(Cell(row, ColumnCount > 1 ? 1 : 0));
    auto *drag = new QDrag(list_);
    drag->setMimeData(mime);
    // This runs until the drag has ended, with copy as the preferred action. The result below says
    // only that a drag took place, not whether anything accepted it.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    return true;
}

void Listbox::dropFiles(const QStringList &files, int action)
{
    DragItem item;
    // Only the paths are filled in, so FolderItemNative falls back to encoding the first path.
    item.files = files;
    dropFiles(item, action);
}

void Listbox::dropFiles(const DragItem &item, int action)
{
    if (dropTypes_.isEmpty() || item.files.isEmpty())
        return;
    // The handler gets a pointer it may write through, so it works on a copy and the caller's item
    // stays as it was.
    DragItem dropped = item;
    guarded("DropObject", onDropObject, &dropped, action);
}

bool Listbox::pressStep(const PressPairing::Event &e)
{
    const QPoint at = list_->viewport()->mapTo(this, e.pos);
    QPointer<Listbox> self(this);
    // True claims the press: the pairing then sends its moves and its release to the callbacks set
    // in the constructor.
    if (guarded("MouseDown", onMouseDown, at.x(), at.y()))
        return true;
    if (!self)
        return false;
    if (e.delayed) {
        // The press waited for a handler and the list's own handling of it is past: the row
        // under it is chosen here, as a click would.
        // A double click below the rows is on no row: it raises nothing.
        const QModelIndex index = list_->indexAt(e.pos);
        if (index.isValid())
            setListIndex(index.row());
        if (e.type == QEvent::MouseButtonDblClick && index.isValid())
            guarded("DoubleClick", onDoubleClick);
        return false;
    }
    // Tells eventFilter, which is waiting for mousePress to return, to go on with the list's own
    // handling. Delayed presses never get here, as their own event is long over.
    unclaimedPress_ = true;
    return false;
}

bool Listbox::eventFilter(QObject *o, QEvent *e)
{
    if (o != list_->viewport())
        return ControlWidget::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::Resize:
        applyColumnWidths();   // percentages follow the width left beside the scroll bar
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() != Qt::LeftButton)
            break;
        // MouseDown first: a press it claims is the handlers' alone, with its drags and its
        // release; presses and releases pair up however long the handlers run.
        const bool waits = pairing_.busy();
        // The busy state was read before the call because it is over again afterwards. A press
        // arriving during a running step is merely queued, and pressStep handles it later as a
        // delayed one.
        unclaimedPress_ = false;
        QPointer<Listbox> self(this);
        pairing_.mousePress(me);
        // The order matters: the handler may have deleted the list, and then the flag must not be
        // read.
        if (!self || waits || !unclaimedPress_)
            return true;
        // An unclaimed press: the list's own selection, double click and row drag.
        const QModelIndex index = list_->indexAt(me->position().toPoint());
        pressed_ = true;
        dragging_ = false;
        // -1 stands for a press below the rows, from which no row drag can start.
        pressRow_ = index.isValid() ? index.row() : -1;
        pressPos_ = me->position().toPoint();
        if (e->type() == QEvent::MouseButtonDblClick) {
            // Only a double click on a row acts on it: one below the rows is on no row and
            // raises nothing, whichever row is selected.
            if (pressRow_ >= 0) {
                setListIndex(pressRow_);
                guarded("DoubleClick", onDoubleClick);
            }
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        // The view must not see these moves, or it would change its selection during a press that
        // belongs to the handlers.
        if (pairing_.claimed() || pairing_.busy()) {
            pairing_.mouseMove(me);
            return true;
        }
        if (pressed_ && EnableDrag) {
            // The pointer has to travel some way first, so that a slightly shaky click starts no
            // drag. From (10, 10) to (16, 15) is 6 + 5 = 11, enough for a start distance of 10.
            if (!dragging_ && pressRow_ >= 0
                && (me->position().toPoint() - pressPos_).manhattanLength()
                       >= QApplication::startDragDistance()) {
                // Both flags change before the call, because the drag runs an event loop and a
                // move arriving in it must not start a second drag.
                dragging_ = true;
                pressed_ = false;
                startRowDrag(pressRow_);
            }
            return true;   // a drag moves files, not the selection
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(e);
        // Reset for claimed and unclaimed presses alike, so no later move can continue an old
        // press.
        pressed_ = false;
        dragging_ = false;
        if (pairing_.claimed() || pairing_.busy()) {
            pairing_.mouseRelease(me);
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves both.
        auto *de = static_cast<QDropEvent *>(e);
        if (!dropTypes_.isEmpty() && droppedFiles(de->mimeData()).FolderItemAvailable()) {
            de->acceptProposedAction();
            return true;
        }
        de->ignore();
        // A refused drag is finished here too, so that the view's own drag handling does not
        // answer it.
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(e);
        const DragItem dropped = droppedFiles(de->mimeData());
        if (dropTypes_.isEmpty() || !dropped.FolderItemAvailable()) {
            de->ignore();
            return true;
        }
        // Accepting makes the proposed action the drop's action, which the next line reads: a
        // proposed copy reaches the handler as 1.
        de->acceptProposedAction();
        dropFiles(dropped, actionCode(de->dropAction()));
        return true;
    }
    default:
        break;
    }
    return ControlWidget::eventFilter(o, e);
}
