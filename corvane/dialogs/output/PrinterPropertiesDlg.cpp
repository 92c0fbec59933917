/*
 * Shows the papers a printer's queue lists in a combo box, each with its code as item data, and
 * hands back the code of the one selected. The list is read once, on construction, and nothing is
 * written to the printer or the chooser here; the caller reads ChosenPaper after the dialog is
 * accepted.
 */
#include "corvane/dialogs/output/PrinterPropertiesDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

CPrinterPropertiesDlg::CPrinterPropertiesDlg(const CPrinterPaperChooser& chooser, QWidget* pParent)
    : QDialog(pParent)
{
    setWindowTitle(chooser.m_strPrinterName + QStringLiteral(" 属性"));
    auto* pForm = new QFormLayout(this);
    m_pPapers = DialogControls::Named(new QComboBox, 1);
    std::vector<CDriverPaper> papers;
    CPrinterPaperQuery::GetDriverPapers(chooser.m_strPrinterName, papers);
    for (const CDriverPaper& paper : papers)
        m_pPapers->addItem(paper.strName, paper.nCode);
    // A code the queue does not list starts at the first paper. If the printer could not be read
    // the box stays empty, and ChosenPaper returns 0.
    const int nIndex = m_pPapers->findData(chooser.m_nPaperSize);
    m_pPapers->setCurrentIndex(nIndex < 0 ? 0 : nIndex);
    pForm->addRow(new QLabel(QStringLiteral("纸张：")), m_pPapers);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pForm->addRow(pButtons);
}

int CPrinterPropertiesDlg::ChosenPaper() const
{
    return m_pPapers->currentIndex() < 0 ? 0 : m_pPapers->currentData().toInt();
}
