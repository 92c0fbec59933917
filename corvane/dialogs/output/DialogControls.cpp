#include "corvane/dialogs/output/DialogControls.h"

#include "corvane/dialogs/output/PrinterPaperChooser.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace DialogControls
{
void ShowChooser(const CPrinterPaperChooser& chooser, QComboBox* pPrinters, QComboBox* pPapers)
{
    {
        const QSignalBlocker block(pPrinters);
        pPrinters->clear();
        pPrinters->addItems(chooser.m_printerItems);
        pPrinters->setCurrentIndex(chooser.m_nPrinterSel);
    }
    {
        const QSignalBlocker block(pPapers);
        pPapers->clear();
        for (const auto& [strName, nCode] : chooser.m_paperItems)
            pPapers->addItem(strName, nCode);
        pPapers->setCurrentIndex(chooser.m_nPaperSel);
    }
}

void SetTextQuietly(QWidget* pEdit, const QString& strText)
{
    const QSignalBlocker block(pEdit);
    if (auto* pLine = qobject_cast<QLineEdit*>(pEdit))
        pLine->setText(strText);
    else if (auto* pCombo = qobject_cast<QComboBox*>(pEdit))
        pCombo->setCurrentText(strText);
}

void SetCheckedQuietly(QAbstractButton* pButton, bool bChecked)
{
    const QSignalBlocker block(pButton);
    pButton->setChecked(bChecked);
}
} // namespace DialogControls
