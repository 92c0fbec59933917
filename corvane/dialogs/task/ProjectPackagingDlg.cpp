#include "corvane/dialogs/task/ProjectPackagingDlg.h"

#include "corvane/printing/ExportSession.h"
#include "corvane/shell/ProjectPackager.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

CProjectPackagingDlg::CProjectPackagingDlg(CPressyardDoc& document, const QString& strTitle, QWidget* pParent)
    : QDialog(pParent), m_document(document), m_strTitle(strTitle), m_pLocation(new QLineEdit(this)),
      m_pDescription(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("项目打包"));
    m_fnMessage = [this](const QString& strText)
    { QMessageBox::warning(this, windowTitle(), strText, QMessageBox::Ok); };
    m_fnOpenFolder = [this](const QString& strFolder)
    { OpenFolderOnDesktop(strFolder, this, [this](const QString& strWhyNot) { m_fnMessage(strWhyNot); }); };
    auto* pBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    pBrowse->setAutoDefault(false);
    connect(pBrowse, &QPushButton::clicked, this, &CProjectPackagingDlg::OnOpenLocationFolder);
    auto* pLocationRow = new QHBoxLayout;
    pLocationRow->addWidget(m_pLocation, 1);
    pLocationRow->addWidget(pBrowse);
    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("位置："), pLocationRow);
    pForm->addRow(QStringLiteral("描述："), m_pDescription);
    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CProjectPackagingDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CProjectPackagingDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm, 1);
    pLayout->addWidget(pButtons);
    // The instruction is a hint over the empty field, so that a package made without a description does not
    // carry the instruction as its readme.
    m_pDescription->setPlaceholderText(DefaultDescription());
    resize(520, 300);
}

QString CProjectPackagingDlg::DefaultDescription()
{
    return QStringLiteral("填写关于项目的描述，此内容将保存在项目目录下的readme.txt文件中");
}

void CProjectPackagingDlg::SetLocation(const QString& strLocation)
{
    m_pLocation->setText(strLocation);
}

QString CProjectPackagingDlg::Location() const
{
    return m_pLocation->text();
}

void CProjectPackagingDlg::SetDescription(const QString& strDescription)
{
    m_pDescription->setPlainText(strDescription);
}

QString CProjectPackagingDlg::Description() const
{
    return m_pDescription->toPlainText();
}

void CProjectPackagingDlg::OnOpenLocationFolder()
{
    const QString strLocation = Location().trimmed();
    if (strLocation.isEmpty())
    {
        m_fnMessage(QStringLiteral("failed!"));
        return;
    }
    m_fnOpenFolder(QFileInfo(strLocation).absolutePath());
}

void CProjectPackagingDlg::accept()
{
    const QString strLocation = Location().trimmed();
    if (strLocation.isEmpty())
    {
        m_fnMessage(QStringLiteral("failed!"));
        return;
    }
    CReport ownReport;
    CReport& report = m_pReport ? *m_pReport : ownReport;
    CProjectPackager packager(m_document);
    // A package is handed on with its invoices, whichever view of the task is showing.
    if (!packager.Run(strLocation, Description(), m_strTitle, true, report, m_pMeter))
    {
        report.addRecord(QvCode::Message, packager.LastError());
        report.Flush();
        // The user may choose another location or give up.
        m_fnMessage(packager.LastError());
        return;
    }
    m_strArchivePath = packager.ArchivePath();
    QDialog::accept();
}
