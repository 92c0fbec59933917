#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QComboBox;

class CPrinterPaperChooser;

// Small helpers shared by the print settings dialogs' widgets.
namespace DialogControls
{
// Names a control by its id, so that tests and the dialogs find it the same way.
template <typename T> T* Named(T* pWidget, int nId)
{
    pWidget->setObjectName(QString::number(nId));
    return pWidget;
}
// The child control of that id, or null.
template <typename T> T* Find(const QWidget* pParent, int nId)
{
    return pParent->findChild<T*>(QString::number(nId));
}
// Mirrors the chooser's printer and paper lists and selections into two combo boxes, signals blocked.
void ShowChooser(const CPrinterPaperChooser& chooser, QComboBox* pPrinters, QComboBox* pPapers);
// Writes a text without running the control's change handler.
void SetTextQuietly(QWidget* pEdit, const QString& strText);
void SetCheckedQuietly(QAbstractButton* pButton, bool bChecked);
} // namespace DialogControls
