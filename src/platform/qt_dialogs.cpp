#include "platform/qt_dialogs.h"
#include "platform/focus_return.h"
#include "platform/printer_setup.h"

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

// Qt's page widget (the page set-up dialog, and the print dialog's properties) lists a paper
// of the user's own size only as "Custom", without sides; given one, it shows the first paper
// of its list (Letter), and OK hands that paper back. The print dialog makes its page widget
// only when its properties are opened, or else while it is accepted, and then puts that
// paper on the printer all the same.
//
// While a dialog runs, the keeper gives every page widget that shows in it the paper it was
// opened on, with its sides and margins, so the user sees the paper in force and OK keeps it;
// it also tells whether the user confirmed a page widget that is still there. A paper the
// user changes there is taken as it is. The print dialog drops its properties, and the paper
// confirmed in them, when another printer is chosen; at OK it puts on the printer the paper
// of new properties made for that printer, which nobody has seen.
class PaperKeeper : public QObject {
public:
    PaperKeeper(QDialog *dialog, const QPageLayout &layout) : dialog_(dialog), layout_(layout)
    {
        qApp->installEventFilter(this);
    }
    ~PaperKeeper() override { qApp->removeEventFilter(this); }

    // Whether the user pressed OK in a dialog that shows the paper, and it is still there:
    // the properties of the printer that prints.
    bool paperConfirmed() const { return !confirmed_.isNull(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *shown = qobject_cast<QDialog *>(watched);
            if (shown && within(shown) && !seen_.contains(shown)) {
                if (auto *sizes = shown->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"))) {
                    seen_.append(shown);
                    showPaper(shown, sizes);
                    connect(shown, &QDialog::accepted, this, [this, shown] { confirmed_ = shown; });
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

    void showPaper(QWidget *page, QComboBox *sizes) const
    {
        if (layout_.pageSize().id() != QPageSize::Custom)
            return;   // a named paper the widget finds in its list
        auto *width = page->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
        auto *height = page->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"));
        int custom = -1;
        for (int i = 0; i < sizes->count() && custom < 0; ++i)
            if (!sizes->itemData(i).isValid())
                custom = i;   // the one item without a paper of its own
        if (!width || !height || custom < 0)
            return;
        auto *units = page->findChild<QComboBox *>(QStringLiteral("unitCombo"));
        const QVariant unitData = units ? units->currentData() : QVariant();
        const QPageLayout::Unit unit = unitData.canConvert<QPageLayout::Unit>()
            ? unitData.value<QPageLayout::Unit>() : QPageLayout::Millimeter;
        // The widget's sides are those of the paper as it lies; a new size resets its
        // margins, so they come after the sides.
        sizes->setCurrentIndex(custom);
        const QRectF paper = layout_.fullRect(unit);
        width->setValue(paper.width());
        height->setValue(paper.height());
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
    printing::applySetup(printer, setup ? *setup : QByteArray());
    QWidget *parent = dialogParent();
    const FocusReturn keepFocus(parent);
    QPageSetupDialog dialog(&printer, parent);
    // The dialog shows the paper in force, and OK takes the paper it shows.
    PaperKeeper keeper(&dialog, printer.pageLayout());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (setup)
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
    // Unless the user confirmed a paper in the properties of the printer chosen last, the paper
    // is the one set up. The set-up itself is left as it was.
    if (!keeper.paperConfirmed())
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
