/*
 * One dialog edits the output settings of either PLT or PDF files, depending on the mode given at
 * construction. The constructor builds the controls and then fills them through Read, which brings
 * both settings classes into one OutputValues. While the dialog is open, the radio button and
 * location handlers only show, hide or enable controls. Nothing is stored until accept, which
 * collects the controls into an OutputValues, writes it to the caller's settings object, copies
 * that object into MainUserPreference and stores the timeout there too.
 */
#include "corvane/dialogs/output/PdfOrPltOutputSetingsDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/PltSetDlg.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using DialogControls::Named;

namespace
{
// The built-in text stands in when the string resource yields nothing, so a label is not left
// blank.
QString Res(int nId, const char16_t* pszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(pszDefault) : strText;
}

// Stands for an empty whole-task file name. OnInitDialog shows it for an empty setting and accept
// turns it back into empty, so both must use this same text or the phrase would be saved as a real
// file name.
QString SameAsProjectText()
{
    return Res(40053, u"与项目名相同");
}

// The settings of one mode as the dialog edits them.
struct OutputValues
{
    // 1 puts the whole task into one file; OnInitDialog treats other values as one file per sheet.
    int nTaskOption = 0;
    // Together with bUseSubDirectory this gives the entry in the location box for per-sheet
    // output: twice the path option plus the subdirectory flag. A chosen folder (1) with a
    // subdirectory (1) is entry 3.
    int nPathOption = 0;
    int bUseSubDirectory = 0;
    QString strWholeName;
    QString strSubDirectory;
    QString strFilePath;
    QString strIndividualName;
    int bAppendVersion = 0;
    int bAppendTime = 0;
    int bAutoOpen = 0;
};

// With both pointers null the result is the defaults above, so the dialog still opens.
OutputValues Read(const CPrintSettingConfig* pPrint, const CPdfConvertConfig* pPdf)
{
    OutputValues v;
    if (pPrint)
    {
        v = {pPrint->m_nTaskToPLTOption,         pPrint->m_nPLTFilePathOption,
             pPrint->m_bUseSubDirectory,         pPrint->m_strWholeTaskPLTFileName,
             pPrint->m_strSubDirectoryName,      pPrint->m_strPLTFilePath,
             pPrint->m_strIndividualPLTFileName, pPrint->m_bAppendVersionToPath,
             pPrint->m_bAppendTimeToPLTName,     pPrint->m_bAutoOpenPLTFilePath};
    }
    else if (pPdf)
    {
        v = {pPdf->m_nTaskToPDFOption,         pPdf->m_nPDFFilePathOption,   pPdf->m_bUseSubDirectory,
             pPdf->m_strWholeTaskPDFFileName,  pPdf->m_strSubDirectoryName,  pPdf->m_strPDFFilePath,
             pPdf->m_strIndividualPDFFileName, pPdf->m_bAppendVersionToPath, pPdf->m_bAppendTimeToPDFName,
             pPdf->m_bAutoOpenPDFFilePath};
    }
    return v;
}
} // namespace

// Only the settings pointer that fits the mode is kept and the other becomes null; Read and accept
// rely on this to pick the class by testing the pointers. The controls must exist before
// OnInitDialog fills them.
CPdfOrPltOutputSetingsDlg::CPdfOrPltOutputSetingsDlg(int bPltMode, CPrintSettingConfig* pPrintSettings,
                                                     CPdfConvertConfig* pPdfSettings, int nTimeoutMs,
                                                     QWidget* pParent)
    : QDialog(pParent), m_bPltMode(bPltMode ? 1 : 0), m_pPrintSettings(bPltMode ? pPrintSettings : nullptr),
      m_pPdfSettings(bPltMode ? nullptr : pPdfSettings), m_nTimeoutMs(nTimeoutMs)
{
    setObjectName(QStringLiteral("1301"));
    BuildControls();
    OnInitDialog();
}

// Registers a function that CPltSetDlg can use to open this dialog in PLT mode. The settings come
// by reference, so OK changes the caller's object directly and Cancel leaves it alone, which is
// why the result of exec is not needed. The timeout comes by value; a new one is left in
// MainUserPreference.
void CPdfOrPltOutputSetingsDlg::InstallAsPltOpener()
{
    CPltSetDlg::SetOutputSettingsOpener(
        [](QWidget* pParent, CPrintSettingConfig& settings, int nTimeoutMs)
        {
            CPdfOrPltOutputSetingsDlg dialog(1, &settings, nullptr, nTimeoutMs, pParent);
            dialog.exec();
        });
}

void CPdfOrPltOutputSetingsDlg::BuildControls()
{
    // The texts here are those of PLT mode; OnInitDialog replaces the ones that differ for PDF.
    setWindowTitle(QString::fromUtf16(u"PLT文件输出设置"));
    m_pPerSheet = Named(new QRadioButton(QString::fromUtf16(u"为每张图纸单独输出PLT文件"), this), 1302);
    m_pWholeTask = Named(new QRadioButton(QString::fromUtf16(u"整个打印任务输出为PLT"), this), 1303);
    m_pLocations = Named(new QComboBox(this), 1304);
    m_pFileNameLabel = Named(new QLabel(QString::fromUtf16(u"文件名："), this), 1305);
    m_pFileName = Named(new QComboBox(this), 1306);
    m_pFileName->setEditable(true);
    m_pSubFolderLabel = Named(new QLabel(QString::fromUtf16(u"子文件夹名:"), this), 1309);
    m_pSubFolder = Named(new QLineEdit(this), 1310);
    m_pBrowse = Named(new QPushButton(QString::fromUtf16(u"指定保存位置..."), this), 1307);
    m_pFolder = Named(new QLineEdit(this), 1308);
    m_pRuleLabel = Named(new QLabel(QString::fromUtf16(u"命名规则:"), this), 1450);
    m_pRule = Named(new QLineEdit(this), 1451);
    m_pTimeoutLabel = Named(new QLabel(QString::fromUtf16(u"超时(S)："), this), 1645);
    m_pTimeout = Named(new QLineEdit(this), 1644);
    m_pVersion = Named(
        new QCheckBox(QString::fromUtf16(u"文件保存路径重名时，自动在指定保存位置后追加版本号"), this), 1058);
    m_pTime = Named(new QCheckBox(QString::fromUtf16(u"文件名后添加当前时间(_年月日时分)"), this), 1311);
    m_pAutoOpen = Named(new QCheckBox(QString::fromUtf16(u"输出完成后，自动打开输出目录"), this), 1312);

    auto* pGrid = new QGridLayout;
    // The first widget of each grid row advances nRow and a second one reuses it, so the order of
    // these calls sets the layout.
    int nRow = 0;
    pGrid->addWidget(m_pPerSheet, nRow, 0, 1, 3);
    pGrid->addWidget(m_pWholeTask, ++nRow, 0, 1, 3);
    pGrid->addWidget(m_pLocations, ++nRow, 0, 1, 3);
    pGrid->addWidget(m_pFileNameLabel, ++nRow, 0);
    pGrid->addWidget(m_pFileName, nRow, 1, 1, 2);
    pGrid->addWidget(m_pSubFolderLabel, ++nRow, 0);
    pGrid->addWidget(m_pSubFolder, nRow, 1, 1, 2);
    pGrid->addWidget(m_pBrowse, ++nRow, 0);
    pGrid->addWidget(m_pFolder, nRow, 1, 1, 2);
    pGrid->addWidget(m_pRuleLabel, ++nRow, 0);
    pGrid->addWidget(m_pRule, nRow, 1, 1, 2);
    pGrid->addWidget(m_pVersion, ++nRow, 0, 1, 3);
    pGrid->addWidget(m_pTime, ++nRow, 0, 1, 3);
    pGrid->addWidget(m_pAutoOpen, ++nRow, 0, 1, 3);
    pGrid->addWidget(m_pTimeoutLabel, ++nRow, 0);
    pGrid->addWidget(m_pTimeout, nRow, 1);
    pGrid->setColumnStretch(2, 1);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual in QDialog, so the OK button reaches this class's accept and saves the
    // settings.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pGrid);
    pLayout->addWidget(pButtons);

    // clicked comes from the user and not from setChecked, so filling the dialog does not run
    // these two handlers. currentIndexChanged also fires on changes made in code, which is why
    // OnInitDialog blocks the location box's signals.
    connect(m_pPerSheet, &QRadioButton::clicked, this, &CPdfOrPltOutputSetingsDlg::OnPerSheet);
    connect(m_pWholeTask, &QRadioButton::clicked, this, &CPdfOrPltOutputSetingsDlg::OnWholeTask);
    connect(m_pLocations, &QComboBox::currentIndexChanged, this,
            &CPdfOrPltOutputSetingsDlg::OnLocationChanged);
    connect(m_pBrowse, &QPushButton::clicked, this, &CPdfOrPltOutputSetingsDlg::OnBrowse);
}

void CPdfOrPltOutputSetingsDlg::OnInitDialog()
{
    // Adding the first item already changes the current index and would call OnLocationChanged
    // before the saved state is applied. The branches below set the visibility themselves.
    m_pLocations->blockSignals(true);
    m_pLocations->addItem(Res(40040, u"原图纸文件位置保存"));
    m_pLocations->addItem(Res(40041, u"原图纸文件位置子目录保存"));
    m_pLocations->addItem(Res(40042, u"指定保存位置"));
    m_pLocations->addItem(Res(40912, u"指定保存位置子目录保存"));
    if (!m_bPltMode)
    {
        setWindowTitle(Res(40686, u"PDF文件输出设置"));
        m_pPerSheet->setText(Res(40687, u"为每张图纸单独输出PDF文件"));
        m_pWholeTask->setText(Res(40688, u"整个打印任务输出为PDF"));
    }

    const OutputValues v = Read(m_pPrintSettings, m_pPdfSettings);
    m_pVersion->setChecked(v.bAppendVersion != 0);
    const bool bSub = v.bUseSubDirectory != 0;
    // In whole-task mode the location box is locked and the subfolder and naming rule are hidden,
    // while the folder controls stay visible as built.
    if (v.nTaskOption == 1)
    {
        m_pWholeTask->setChecked(true);
        m_pLocations->setEnabled(false);
        m_pSubFolderLabel->hide();
        m_pSubFolder->hide();
        m_pRuleLabel->hide();
        m_pRule->hide();
        m_pLocations->setCurrentIndex(v.nPathOption ? 2 : (bSub ? 1 : 0));
        m_pVersion->setEnabled(false);
    }
    else
    {
        m_pPerSheet->setChecked(true);
        m_pFileNameLabel->setEnabled(false);
        m_pFileName->setEnabled(false);
        if (v.nPathOption)
        {
            m_pLocations->setCurrentIndex(bSub ? 3 : 2);
            m_pSubFolderLabel->setVisible(bSub);
            m_pSubFolder->setVisible(bSub);
            m_pVersion->setEnabled(true);
        }
        else
        {
            // The location is next to the original drawing here, so no folder has to be chosen and
            // the browse button and folder edit are hidden.
            m_pSubFolderLabel->show();
            m_pSubFolder->show();
            m_pBrowse->hide();
            m_pFolder->hide();
            m_pLocations->setCurrentIndex(bSub ? 1 : 0);
            m_pVersion->setEnabled(false);
        }
        m_pRuleLabel->show();
        m_pRule->show();
    }
    m_pLocations->blockSignals(false);

    m_pRule->setText(v.strIndividualName);
    m_pTime->setChecked(v.bAppendTime != 0);
    m_pAutoOpen->setChecked(v.bAutoOpen != 0);
    const QString strWhole = v.strWholeName.isEmpty() ? SameAsProjectText() : v.strWholeName;
    // The name is also added as a list entry, so it can be picked again after the user has typed
    // over it.
    m_pFileName->addItem(strWhole);
    m_pFileName->setCurrentText(strWhole);
    m_pSubFolder->setText(v.strSubDirectory);
    m_pFolder->setText(v.strFilePath.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           : v.strFilePath);
    // The edit shows whole seconds: 30000 appears as 30, and 1500 appears as 1, which accept would
    // store as 1000.
    m_pTimeout->setText(QString::number(m_nTimeoutMs / 1000));
}

void CPdfOrPltOutputSetingsDlg::OnPerSheet()
{
    m_pLocations->setEnabled(true);
    m_pSubFolderLabel->setEnabled(true);
    m_pSubFolder->setEnabled(true);
    m_pVersion->setEnabled(true);
    m_pFileNameLabel->setEnabled(false);
    m_pFileName->setEnabled(false);
    m_pRuleLabel->show();
    m_pRule->show();
    // The location index has not changed, so no signal comes from the box. The direct call
    // restores the subfolder and folder controls that OnWholeTask changed, and it also has the
    // last word on whether the version box is enabled.
    OnLocationChanged(m_pLocations->currentIndex());
}

void CPdfOrPltOutputSetingsDlg::OnWholeTask()
{
    m_pLocations->setEnabled(false);
    m_pSubFolderLabel->setEnabled(false);
    m_pSubFolder->setEnabled(false);
    m_pVersion->setEnabled(false);
    m_pFileNameLabel->setEnabled(true);
    m_pFileName->setEnabled(true);
    m_pSubFolderLabel->hide();
    m_pSubFolder->hide();
    m_pRuleLabel->hide();
    m_pRule->hide();
    // The folder controls are shown whatever the location box says, since that box is locked in
    // this mode.
    m_pBrowse->show();
    m_pFolder->show();
}

// Odd entries use a subfolder and entries 2 and 3 a chosen folder, so entry 3 shows both groups
// and entry 0 neither. The version box goes with the chosen folder. An index of -1 hides both
// groups.
void CPdfOrPltOutputSetingsDlg::OnLocationChanged(int nIndex)
{
    const bool bSub = nIndex == 1 || nIndex == 3;
    const bool bFolder = nIndex == 2 || nIndex == 3;
    m_pSubFolderLabel->setVisible(bSub);
    m_pSubFolder->setVisible(bSub);
    m_pBrowse->setVisible(bFolder);
    m_pFolder->setVisible(bFolder);
    m_pVersion->setEnabled(bFolder);
}

void CPdfOrPltOutputSetingsDlg::OnBrowse()
{
    const QString strFolder = QFileDialog::getExistingDirectory(this, m_pBrowse->text(), m_pFolder->text());
    // A cancelled folder dialog returns an empty string, and the folder entered before is kept.
    if (!strFolder.isEmpty())
        m_pFolder->setText(strFolder);
}

// Hidden and disabled controls are read as well, so a subfolder name or naming rule survives while
// the other mode is selected.
void CPdfOrPltOutputSetingsDlg::accept()
{
    OutputValues v;
    v.nTaskOption = m_pPerSheet->isChecked() ? 0 : 1;
    const int nLocation = m_pLocations->currentIndex();
    // Splits the location entry back into its two settings: 3 gives 1 and 1, 2 gives 1 and 0, 1
    // gives 0 and 1. No selection (-1) gives 0 and 0.
    v.nPathOption = nLocation >= 2 ? 1 : 0;
    v.bUseSubDirectory = nLocation >= 0 && nLocation % 2 == 1 ? 1 : 0;
    v.strIndividualName = m_pRule->text();
    v.bAppendTime = m_pTime->isChecked() ? 1 : 0;
    v.bAutoOpen = m_pAutoOpen->isChecked() ? 1 : 0;
    v.strWholeName = m_pFileName->currentText();
    if (v.strWholeName == SameAsProjectText())
        v.strWholeName.clear();
    v.strSubDirectory = m_pSubFolder->text();
    v.strFilePath = m_pFolder->text();
    v.bAppendVersion = m_pVersion->isChecked() ? 1 : 0;

    if (m_pPrintSettings)
    {
        CPrintSettingConfig& s = *m_pPrintSettings;
        s.m_nTaskToPLTOption = v.nTaskOption;
        s.m_nPLTFilePathOption = v.nPathOption;
        s.m_bUseSubDirectory = v.bUseSubDirectory;
        s.m_strIndividualPLTFileName = v.strIndividualName;
        s.m_bAppendTimeToPLTName = v.bAppendTime;
        s.m_bAutoOpenPLTFilePath = v.bAutoOpen;
        s.m_strWholeTaskPLTFileName = v.strWholeName;
        s.m_strSubDirectoryName = v.strSubDirectory;
        s.m_strPLTFilePath = v.strFilePath;
        s.m_bAppendVersionToPath = v.bAppendVersion;
        // The whole object is copied, so settings this dialog does not edit also go from the
        // caller's object into the preferences. The copy must follow the assignments above to
        // include them.
        MainUserPreference::m_cPrintSettingConfig = s;
    }
    else if (m_pPdfSettings)
    {
        CPdfConvertConfig& s = *m_pPdfSettings;
        s.m_nTaskToPDFOption = v.nTaskOption;
        s.m_nPDFFilePathOption = v.nPathOption;
        s.m_bUseSubDirectory = v.bUseSubDirectory;
        s.m_strIndividualPDFFileName = v.strIndividualName;
        s.m_bAppendTimeToPDFName = v.bAppendTime;
        s.m_bAutoOpenPDFFilePath = v.bAutoOpen;
        s.m_strWholeTaskPDFFileName = v.strWholeName;
        s.m_strSubDirectoryName = v.strSubDirectory;
        s.m_strPDFFilePath = v.strFilePath;
        s.m_bAppendVersionToPath = v.bAppendVersion;
        MainUserPreference::m_cPdfConvertConfig = s;
    }
    int nSeconds = 0;
    const bool bNumber = QvNumber::WholeInt(m_pTimeout->text(), nSeconds);
    // Text that is not a whole number, zero and negative values give 0. Larger values are capped
    // at 2147483 seconds before the multiplication, because a greater number times 1000 would
    // overflow an int. The timeout is stored even when there is no settings object.
    m_nTimeoutMs =
        bNumber && nSeconds > 0 ? std::min(nSeconds, std::numeric_limits<int>::max() / 1000) * 1000 : 0;
    MainUserPreference::m_nFileOutputTimeout = m_nTimeoutMs;
    QDialog::accept();
}
