/*
 * Builds the shortcut program's message box, relabels its Ok button, and hands it to the caller,
 * who owns it and shows it.
 */
#include "pennwick/MessageBox.h"

#include "pennwick/Shortcut.h"

#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> MakeShortcutMessageBox(const QString& strText, const QString& strCaption)
{
    auto pBox = std::make_unique<QMessageBox>(QMessageBox::Information, strCaption, strText, QMessageBox::Ok);
    pBox->button(QMessageBox::Ok)->setText(QString::fromUtf16(PennwickNames::kOkButton));
    return pBox;
}
