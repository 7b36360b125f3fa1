#pragma once
// Driving Qt's own page set-up and print dialogs as a user does, and reading back the paper
// of a PDF file they printed.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPageSize>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace page_dialogs {

// What a page widget of Qt's dialogs shows: its paper's name ("custom" for a paper of the
// user's own size) and the sides of the paper as it lies, in millimetres.
inline QString paperShown(QWidget *page)
{
    auto *sizes = page->findChild<QComboBox *>("pageSizeCombo");
    auto *width = page->findChild<QDoubleSpinBox *>("pageWidth");
    auto *height = page->findChild<QDoubleSpinBox *>("pageHeight");
    if (!sizes || !width || !height)
        return "no page widget";
    const bool custom = !sizes->currentData().isValid();
    return QStringLiteral("%1 %2 x %3").arg(custom ? "custom" : sizes->currentText()).arg(width->value()).arg(height->value());
}

// The user changes the paper in a page widget: "A5" from the list, "custom 150 x 250" (the
// list's custom item, then its sides), or "width 160" of a custom one.
inline void changePaper(QWidget *page, const QString &change)
{
    auto *sizes = page->findChild<QComboBox *>("pageSizeCombo");
    auto *width = page->findChild<QDoubleSpinBox *>("pageWidth");
    auto *height = page->findChild<QDoubleSpinBox *>("pageHeight");
    if (change == "A5") {
        sizes->setCurrentIndex(sizes->findText(QPageSize(QPageSize::A5).name()));
    } else if (change == "custom 150 x 250") {
        for (int i = 0; i < sizes->count(); ++i)
            if (!sizes->itemData(i).isValid())
                sizes->setCurrentIndex(i);
        width->setValue(150);
        height->setValue(250);
    } else if (change == "width 160") {
        width->setValue(160);
    }
}

// Opens the properties of the printer a print dialog shows, with its button, and answers them
// as the user does: "OK", "A5 OK" (A5 chosen, then OK) or "A5 cancel". The paper they showed
// goes to `seen`.
inline void answerProperties(QDialog *printDialog, const QString &answer, QString *seen)
{
    QTimer::singleShot(0, printDialog, [printDialog, answer, seen] {
        auto *page = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!page || page == printDialog)
            return;
        *seen = paperShown(page);
        if (answer.startsWith("A5"))
            changePaper(page, "A5");
        const auto button = answer.endsWith("cancel") ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok;
        page->findChild<QDialogButtonBox *>()->button(button)->click();
        if (QApplication::activeModalWidget() == page)
            page->reject();
    });
    printDialog->findChild<QPushButton *>("properties")->click();
}

// The first page's size of a PDF file in points, as pdfinfo reads it; empty when unreadable.
inline QSizeF pdfPageSize(const QString &path)
{
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(60000);
    static const QRegularExpression size("Page size:\\s+([\\d.]+) x ([\\d.]+) pts");
    const QRegularExpressionMatch m = size.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace page_dialogs
