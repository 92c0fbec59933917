/*
 * Lets the user settle printer, sheet range and copies for one print job. The constructor copies
 * the options into the controls, clamping numbers to what each spin box accepts, and accept() is
 * the one place that writes back. The options are held by reference, so the caller's object must
 * outlive the dialog, and it stays untouched until OK.
 */
#include "corvane/dialogs/output/PrintOptionsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

CPrintOptionsDlg::CPrintOptionsDlg(CPrintOptions& options, const QStringList& printers, QWidget* pParent)
    : QDialog(pParent), m_options(options)
{
    setObjectName(QStringLiteral("PrintOptionsDlg"));
    setWindowTitle(QStringLiteral("打印"));
    m_pPrinter = new QComboBox(this);
    m_pPrinter->setObjectName(QStringLiteral("Printer"));
    m_pPrinter->addItems(printers);
    // A printer the spooler does not list (any longer) is still the job's and stays the choice.
    if (m_pPrinter->findText(options.m_strPrinter) < 0)
        m_pPrinter->addItem(options.m_strPrinter);
    // On a box that is not editable, setCurrentText selects only an existing entry, so the missing
    // printer has to be added first.
    m_pPrinter->setCurrentText(options.m_strPrinter);
    m_pPrinter->setMinimumWidth(240);

    auto* pRangeGroup = new QGroupBox(QStringLiteral("打印范围"), this);
    m_pAll = new QRadioButton(QStringLiteral("全部(&A)"), pRangeGroup);
    m_pAll->setObjectName(QStringLiteral("AllPages"));
    m_pRange = new QRadioButton(QStringLiteral("页(&G)"), pRangeGroup);
    m_pRange->setObjectName(QStringLiteral("PageRange"));
    m_pFrom = new QSpinBox(pRangeGroup);
    m_pFrom->setObjectName(QStringLiteral("FromPage"));
    m_pTo = new QSpinBox(pRangeGroup);
    m_pTo->setObjectName(QStringLiteral("ToPage"));
    // The range must be set before the values: a spin box starts at 0 to 99 and would cut page 150
    // to 99. A job with m_nMaxPage 0 still gets the valid range 1 to 1.
    for (QSpinBox* pSpin : {m_pFrom, m_pTo})
        pSpin->setRange(1, std::max(1, options.m_nMaxPage));
    m_pFrom->setValue(options.m_nFromPage);
    m_pTo->setValue(options.m_nToPage);
    // With 10 sheets, 1 to 10 shows as all, while 2 to 10 shows as a range.
    const bool bAll = options.m_nFromPage <= 1 && options.m_nToPage >= options.m_nMaxPage;
    (bAll ? m_pAll : m_pRange)->setChecked(true);
    auto enableRange = [this](bool bRange)
    {
        m_pFrom->setEnabled(bRange);
        m_pTo->setEnabled(bRange);
    };
    // Called by hand because the radio button was checked before the signal is connected. Later,
    // checking "all" unchecks the range button, which shares its parent, so one connection covers
    // both directions.
    enableRange(!bAll);
    connect(m_pRange, &QRadioButton::toggled, this, enableRange);
    auto* pRangeRow = new QHBoxLayout;
    pRangeRow->addWidget(m_pRange);
    pRangeRow->addWidget(new QLabel(QStringLiteral("从"), pRangeGroup));
    pRangeRow->addWidget(m_pFrom);
    pRangeRow->addWidget(new QLabel(QStringLiteral("到"), pRangeGroup));
    pRangeRow->addWidget(m_pTo);
    pRangeRow->addStretch();
    auto* pRangeLayout = new QVBoxLayout(pRangeGroup);
    pRangeLayout->addWidget(m_pAll);
    pRangeLayout->addLayout(pRangeRow);

    m_pCopies = new QSpinBox(this);
    m_pCopies->setObjectName(QStringLiteral("Copies"));
    m_pCopies->setRange(1, 999);
    m_pCopies->setValue(std::max(1, options.m_nCopies));

    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("打印机："), m_pPrinter);
    pForm->addRow(QStringLiteral("份数："), m_pCopies);
    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CPrintOptionsDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CPrintOptionsDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(pRangeGroup);
    pLayout->addWidget(pButtons);
}

// Writes the options before QDialog::accept() closes the dialog, so they are complete when the
// caller regains control.
void CPrintOptionsDlg::accept()
{
    m_options.m_strPrinter = m_pPrinter->currentText();
    if (m_pAll->isChecked())
    {
        m_options.m_nFromPage = 1;
        m_options.m_nToPage = m_options.m_nMaxPage;
    }
    else
    {
        // A range typed the wrong way round prints the same sheets.
        m_options.m_nFromPage = std::min(m_pFrom->value(), m_pTo->value());
        // From 8 to 3 is stored as 3 to 8.
        m_options.m_nToPage = std::max(m_pFrom->value(), m_pTo->value());
    }
    m_options.m_nCopies = m_pCopies->value();
    QDialog::accept();
}
