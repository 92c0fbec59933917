#include "corvane/frame/PrintSetupDlg.h"

#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/LanguageResources.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

CPrintSetupDlg::CPrintSetupDlg(CAppPrinter& printer, QWidget* pParent) : QDialog(pParent), m_printer(printer)
{
    setWindowTitle(QStringLiteral("打印设置"));
    setObjectName(QStringLiteral("PrintSetupDlg"));
    m_pPrinters = new QComboBox(this);
    m_pPapers = new QComboBox(this);
    m_pPortrait = new QRadioButton(QStringLiteral("纵向(&O)"), this);
    m_pLandscape = new QRadioButton(QStringLiteral("横向(&A)"), this);

    auto* pPrinterGroup = new QGroupBox(QStringLiteral("打印机"), this);
    auto* pPrinterForm = new QFormLayout(pPrinterGroup);
    pPrinterForm->addRow(QStringLiteral("名称(&N):"), m_pPrinters);
    auto* pPaperGroup = new QGroupBox(QStringLiteral("纸张"), this);
    auto* pPaperForm = new QFormLayout(pPaperGroup);
    pPaperForm->addRow(QStringLiteral("大小(&Z):"), m_pPapers);
    auto* pOrientationGroup = new QGroupBox(QStringLiteral("方向"), this);
    auto* pOrientation = new QVBoxLayout(pOrientationGroup);
    pOrientation->addWidget(m_pPortrait);
    pOrientation->addWidget(m_pLandscape);
    auto* pLower = new QHBoxLayout;
    pLower->addWidget(pPaperGroup, 1);
    pLower->addWidget(pOrientationGroup);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CPrintSetupDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CPrintSetupDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pPrinterGroup);
    pLayout->addLayout(pLower);
    pLayout->addWidget(pButtons);

    // The application's printer, or the system's default while none was chosen.
    QString strPrinter = m_printer.PrinterName();
    if (strPrinter.isEmpty())
        strPrinter = CPrinterPaperQuery::GetDefaultPrinterName();
    const QStringList printers = CPrinterPaperQuery::EnumPrinterNames();
    m_pPrinters->addItems(printers);
    if (printers.isEmpty())
        m_pPrinters->addItem(QStringLiteral("<无>"));
    m_pPrinters->setCurrentIndex(std::max(0, static_cast<int>(printers.indexOf(strPrinter))));
    int nCode = m_printer.PrinterName() == m_pPrinters->currentText() ? m_printer.PaperSize() : 0;
    if (nCode <= 0)
    {
        int nWidth = 0, nLength = 0;
        CPrinterPaperQuery::GetDefaultPaper(m_pPrinters->currentText(), nWidth, nLength, nCode);
    }
    FillPapers(nCode);
    (m_printer.Orientation() == CAppPrinter::DMORIENT_LANDSCAPE ? m_pLandscape : m_pPortrait)
        ->setChecked(true);
    connect(m_pPrinters, &QComboBox::currentIndexChanged, this,
            [this]
            {
                int nWidth = 0, nLength = 0, nDefault = 0;
                CPrinterPaperQuery::GetDefaultPaper(m_pPrinters->currentText(), nWidth, nLength, nDefault);
                FillPapers(nDefault);
            });
}

void CPrintSetupDlg::FillPapers(int nPaperCode)
{
    m_pPapers->clear();
    std::vector<CDriverPaper> papers;
    if (!CPrinterPaperQuery::GetDriverPapers(m_pPrinters->currentText(), papers) || papers.empty())
    {
        m_pPapers->addItem(QStringLiteral("<无>"), 0);
        return;
    }
    for (const CDriverPaper& paper : papers)
    {
        m_pPapers->addItem(paper.strName, paper.nCode);
        if (paper.nCode == nPaperCode)
            m_pPapers->setCurrentIndex(m_pPapers->count() - 1);
    }
}

void CPrintSetupDlg::accept()
{
    const QString strPrinter = m_pPrinters->currentText();
    const int nCode = m_pPapers->currentData().toInt();
    int nWidth = 0, nLength = 0;
    CPrinterPaperQuery::GetPaperById(strPrinter, nCode, nWidth, nLength);
    if (nWidth > nLength)
        std::swap(nWidth, nLength);
    const int nQuality = m_printer.PrintQuality() == CAppPrinter::DMRES_HIGH    ? 0
                         : m_printer.PrintQuality() == CAppPrinter::DMRES_DRAFT ? 2
                                                                                : 1;
    // A printer that went away while the dialog was open leaves the set-up as it was.
    CAppPrinter chosen = m_printer;
    if (nWidth <= 0 || !chosen.SelectPrinterByName(strPrinter) ||
        !chosen.SetDefaultPrinterPaper(nLength, nWidth, nCode,
                                       m_pLandscape->isChecked() ? CAppPrinter::DMORIENT_LANDSCAPE
                                                                 : CAppPrinter::DMORIENT_PORTRAIT,
                                       nQuality))
    {
        QMessageBox::warning(this, windowTitle(), LoadResString(IDS_PRINTER_UNUSABLE).arg(strPrinter));
        return;
    }
    m_printer = chosen;
    QDialog::accept();
}
