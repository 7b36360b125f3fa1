#include "platform/qt_dialogs.h"
#include "platform/focus_return.h"
#include "platform/print/printer_setup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStandardPaths>

#include <algorithm>

namespace {
const QString kCancelCaption = QStringLiteral("キャンセル");

// Dialogs are shown within the program's window: the active one, or else the first visible
// main window (the active window can be none, e.g. while the window manager moves focus).
// When a dialog closes, the keyboard goes back where it was in that window (FocusReturn).
QWidget *dialogParent()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QMainWindow"))
            return w;
    return nullptr;
}

QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Qt's page widget (the page set-up dialog, and the print dialog's properties) does not
// always open on the paper it is given. It lists a paper of the user's own size only as
// "Custom", without sides, and shows the first paper of its list (Letter) instead. For a
// printer of a print server it lists the printer's papers and opens on the printer's default
// paper, with the printer's margins, whatever the paper given. OK hands back what it shows.
// The print dialog makes its page widget only when its properties are opened, or else while
// it is accepted, and then puts that paper on the printer all the same.
//
// While a dialog runs, the keeper gives every page widget that shows in it the page it was
// opened on: the paper (one the widget does not list as one of the user's own size, with its
// sides), its orientation and its margins, so the user sees the page in force. It also tells
// whether the user confirmed a page widget that is still there, and whether anything was
// changed in it before OK: a widget confirmed as it was shown hands back the page it was
// given, value for value, also where the widget could not show all of it (margins narrower
// than the printer's least). A page the user changes there is taken as it is. The print
// dialog drops its properties, and the paper confirmed in them, when another printer is
// chosen; at OK it puts on the printer the paper of new properties made for that printer,
// which nobody has seen.
class PaperKeeper : public QObject {
public:
    PaperKeeper(QDialog *dialog, const QPageLayout &layout) : dialog_(dialog), layout_(layout)
    {
        qApp->installEventFilter(this);
    }
    ~PaperKeeper() override { qApp->removeEventFilter(this); }

    // Whether the user pressed OK in a dialog that shows the paper, and it is still there:
    // the properties of the printer that prints, or the page set-up dialog itself.
    bool paperConfirmed() const { return !confirmed_.isNull(); }
    // Whether that dialog was confirmed with a page other than the one it was opened on.
    bool paperChanged() const { return paperConfirmed() && confirmedChanged_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *shown = qobject_cast<QDialog *>(watched);
            if (shown && within(shown) && !seen_.contains(shown)) {
                if (auto *sizes = shown->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"))) {
                    seen_.append(shown);
                    showPage(shown, sizes);
                    const QString asShown = pageState(shown);
                    connect(shown, &QDialog::accepted, this, [this, shown, asShown] {
                        confirmed_ = shown;
                        confirmedChanged_ = pageState(shown) != asShown;
                    });
                }
            }
        }
        return false;
    }

private:
    // The dialog itself, or one that the dialog opened (its properties).
    bool within(QObject *o) const
    {
        for (; o; o = o->parent())
            if (o == dialog_)
                return true;
        return false;
    }

    // Everything a page widget shows that the user can change.
    static QString pageState(QWidget *page)
    {
        QStringList state;
        for (const char *name : {"pageSizeCombo", "unitCombo", "pagesPerSheetCombo", "pagesPerSheetLayoutCombo"})
            if (auto *box = page->findChild<QComboBox *>(QLatin1String(name)))
                state << QString::number(box->currentIndex());
        for (const char *name : {"pageWidth", "pageHeight", "leftMargin", "topMargin", "rightMargin", "bottomMargin"})
            if (auto *box = page->findChild<QDoubleSpinBox *>(QLatin1String(name)))
                state << QString::number(box->value(), 'g', 17);
        if (auto *landscape = page->findChild<QAbstractButton *>(QStringLiteral("landscape")))
            state << QString::number(landscape->isChecked());
        return state.join(QLatin1Char(' '));
    }

    // The widget's item for the paper given: the one of the same paper, or else its custom
    // item; -1 when it has neither.
    int paperItem(QComboBox *sizes) const
    {
        const QPageSize paper = layout_.pageSize();
        int custom = -1;
        for (int i = 0; i < sizes->count(); ++i) {
            const QVariant data = sizes->itemData(i);
            if (!data.isValid()) {
                custom = i;   // the one item without a paper of its own
            } else if (paper.id() != QPageSize::Custom) {
                const QPageSize listed = qvariant_cast<QPageSize>(data);
                if (listed.id() == paper.id())
                    return i;
            }
        }
        return custom;
    }

    void showPage(QWidget *page, QComboBox *sizes) const
    {
        const int item = paperItem(sizes);
        if (item < 0)
            return;   // neither the paper nor a paper of one's own size: it shows what it can
        // The orientation first: a paper chosen keeps it, and the sides of a custom one are
        // those of the paper as it lies.
        const bool landscape = layout_.orientation() == QPageLayout::Landscape;
        if (auto *turn = page->findChild<QAbstractButton *>(QLatin1String(landscape ? "landscape" : "portrait")))
            if (!turn->isChecked())
                turn->click();
        auto *units = page->findChild<QComboBox *>(QStringLiteral("unitCombo"));
        const QVariant unitData = units ? units->currentData() : QVariant();
        const QPageLayout::Unit unit = unitData.canConvert<QPageLayout::Unit>()
            ? unitData.value<QPageLayout::Unit>() : QPageLayout::Millimeter;
        sizes->setCurrentIndex(item);
        if (!sizes->itemData(item).isValid()) {
            auto *width = page->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
            auto *height = page->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"));
            const QRectF paper = layout_.fullRect(unit);
            if (width)
                width->setValue(paper.width());
            if (height)
                height->setValue(paper.height());
        }
        // A new paper comes with the printer's margins: ours come after it.
        const QMarginsF m = layout_.margins(unit);
        const std::pair<const char *, double> margins[] = {
            {"leftMargin", m.left()}, {"topMargin", m.top()}, {"rightMargin", m.right()}, {"bottomMargin", m.bottom()}};
        for (const auto &[name, value] : margins)
            if (auto *box = page->findChild<QDoubleSpinBox *>(QLatin1String(name)))
                box->setValue(value);
    }

    QDialog *dialog_;
    QPageLayout layout_;
    QList<QPointer<QDialog>> seen_;
    QPointer<QDialog> confirmed_;
    bool confirmedChanged_ = false;
};
}

Dialogs::Answer QtDialogs::message(const MessageSpec &prompt)
{
    QWidget *parent = dialogParent();
    const FocusReturn keepFocus(parent);
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(prompt.message);
    box.setInformativeText(prompt.explanation);
    box.setWindowModality(Qt::WindowModal);

    QPushButton *action = nullptr;
    QPushButton *alternate = nullptr;
    QPushButton *cancel = nullptr;
    if (!prompt.actionCaption.isEmpty())
        action = box.addButton(prompt.actionCaption, QMessageBox::AcceptRole);
    if (!prompt.alternateCaption.isEmpty())
        alternate = box.addButton(prompt.alternateCaption, QMessageBox::DestructiveRole);
    if (prompt.cancelVisible) {
        cancel = box.addButton(kCancelCaption, QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    }
    if (prompt.alternateIsDefault && alternate)
        box.setDefaultButton(alternate);
    else if (action)
        box.setDefaultButton(action);

    box.exec();
    const QAbstractButton *pressed = box.clickedButton();
    if (pressed && pressed == action)
        return Action;
    if (pressed && pressed == alternate)
        return Alternate;
    if (pressed && pressed == cancel)
        return Cancel;
    return None;
}

QString QtDialogs::suffixOfFilter(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QStringList QtDialogs::extensionsOfFilter(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    QStringList extensions;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(filter); it.hasNext();)
        extensions.append(it.next().captured(1));
    return extensions;
}

QString QtDialogs::openFile(const QString &filter)
{
    QWidget *parent = dialogParent();
    const FocusReturn keepFocus(parent);
    QFileDialog dialog(parent, QString(), startFolder(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::saveFile(const QString &proposedName, const QString &filter)
{
    const QString suffix = suffixOfFilter(filter);
    QString proposed = proposedName;
    // A title may hold a slash, even a leading one; as a file name it must not name a folder.
    proposed.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (!suffix.isEmpty() && !proposed.isEmpty() && QFileInfo(proposed).suffix() != suffix)
        proposed += QLatin1Char('.') + suffix;
    // A name without a folder is proposed in the user's documents folder.
    if (!proposed.isEmpty() && QFileInfo(proposed).isRelative())
        proposed = QDir(startFolder()).filePath(proposed);

    QWidget *parent = dialogParent();
    const FocusReturn keepFocus(parent);
    QFileDialog dialog(parent, QString(), proposed.isEmpty() ? startFolder() : proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog's own question would be about the name as typed ("Waltz.v2"), not the file
    // the program writes ("Waltz.v2.note"); the caller asks about that one, once.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Qt adds its default suffix only to a name without a dot: "Nocturne No.2" would be
    // written as it is. A name that none of the filter's patterns takes gets the suffix, as
    // a save panel that knows the file's type does.
    QString chosen = dialog.selectedFiles().constFirst();
    if (!suffix.isEmpty() && !extensionsOfFilter(filter).contains(QFileInfo(chosen).suffix(), Qt::CaseInsensitive))
        chosen += QLatin1Char('.') + suffix;
    return chosen;
}

bool QtDialogs::pageSetup(QByteArray *setup)
{
    QPrinter printer(QPrinter::HighResolution);
    const bool inForce = setup && !setup->isEmpty() && printing::applySetup(printer, *setup);
    QWidget *parent = dialogParent();
    const FocusReturn keepFocus(parent);
    QPageSetupDialog dialog(&printer, parent);
    // The dialog shows the page in force, and OK takes the page it shows; confirmed as it was
    // shown, the set-up stays as it is.
    PaperKeeper keeper(&dialog, printer.pageLayout());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (setup && !(inForce && keeper.paperConfirmed() && !keeper.paperChanged()))
        *setup = printing::setupBytes(printer);
    return true;
}

PrintResult QtDialogs::print(const QByteArray &setup, const PageCounter &count, const PageDrawer &draw)
{
    QPrinter printer(QPrinter::HighResolution);
    printing::applySetup(printer, setup);
    QWidget *parent = dialogParent();
    const FocusReturn keepFocus(parent);
    QPrintDialog dialog(&printer, parent);
    // The page range is ours to print, on every printer alike: without it Qt leaves a range to
    // the print server, and a PDF file, which no server sees, gets every page. Its bounds are
    // the score's pages on the paper set up.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    const int pages = std::max(1, printing::jobPages(printer, count));
    dialog.setMinMax(1, pages);
    dialog.setFromTo(1, pages);
    const QPageLayout setUp = printer.pageLayout();
    PaperKeeper keeper(&dialog, setUp);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Unless the user changed the paper in the properties of the printer chosen last, and
    // confirmed it, the paper is the one set up. The set-up itself is left as it was.
    if (!keeper.paperChanged())
        printer.setPageLayout(setUp);
    QPageRanges only = printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
    // A list of pages typed for a queue (the options' "Pages") goes to the print server, which
    // picks them from the job; a PDF file has no server, so there the program picks them. A
    // list that reads as no page prints nothing (the dialog lets it through: the range set
    // above stands in for the list it checks).
    auto *typed = dialog.findChild<QAbstractButton *>(QStringLiteral("pagesRadioButton"));
    auto *list = dialog.findChild<QLineEdit *>(QStringLiteral("pagesLineEdit"));
    const bool typedList = typed && typed->isChecked() && list;
    if (typedList)
        only = QPageRanges::fromString(list->text());
    const bool serverPicks = typedList && printer.outputFormat() == QPrinter::NativeFormat;
    if (typedList && only.isEmpty())
        return PrintResult{PrintResult::NoPageInRange, printing::jobPages(printer, count)};
    return printing::printPages(printer, count, draw, only, serverPicks);
}
