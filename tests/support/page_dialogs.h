#pragma once
// Driving Qt's own page set-up and print dialogs as a user does, and reading back the paper
// of a PDF file they printed.

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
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
