/*
 * Lets the user tick tables and a folder, then runs CTableExport on them and reports the outcome.
 * The constructor builds the widgets and calls OnInitDialog, which offers a start folder and fills
 * the list from the host's tabs. OnOK checks the input, sets up the shared context with report and
 * meter, and starts the export. The export calls back through the CTableExportSource overrides for
 * the title, grids, file list and messages. The dialog closes only after a successful run.
 */
#include "corvane/tables/TableOutputDlg.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/tables/TableViewBase.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
QString ResText(int nId, const char16_t* pszDefault)
{
    const QString strText = LoadResString(nId);
    return strText.isEmpty() ? QString::fromUtf16(pszDefault) : strText;
}

// Gives folders one form, which the folder list compares by and the export needs for appending
// file names.
QString WithSlash(const QString& strFolder)
{
    return strFolder.endsWith(u'/') ? strFolder : strFolder + u'/';
}

// Leaves a lone "/" as it is, since removing it would turn the root folder into an empty path.
QString WithoutSlash(const QString& strFolder)
{
    return strFolder.size() > 1 && strFolder.endsWith(u'/') ? strFolder.left(strFolder.size() - 1)
                                                            : strFolder;
}
} // namespace

// A null host is replaced by CTableViewHost::Null(), so the methods use m_pHost without a test;
// m_pDocument may stay null. The order of the members matters: m_report binds to *m_pHost and
// m_export to m_context, so both must be declared after what they refer to.
CTableOutputDlg::CTableOutputDlg(CPressyardDoc* pDocument, CTableViewHost* pHost, QWidget* pOwner,
                                 OwnerKind owner)
    : QDialog(pOwner), m_pDocument(pDocument), m_pHost(pHost ? pHost : &CTableViewHost::Null()),
      m_owner(owner), m_report(*m_pHost), m_export(*this, m_context), m_pList(new QTreeWidget(this)),
      m_pOneFile(new QRadioButton(QStringLiteral("输出一个文件"), this)),
      m_pPerTable(new QRadioButton(QStringLiteral("每表单一个文件"), this)), m_pLocation(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("报表输出"));
    m_browseFolder = [](QWidget* pParent, const QString& strTitle, const QString& strInitial)
    { return QFileDialog::getExistingDirectory(pParent, strTitle, strInitial); };
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(1);
    m_pList->setHeaderHidden(true);
    // A folder can be typed as well as picked, which is why OnOK checks the text again.
    m_pLocation->setEditable(true);
    m_pLocation->setMinimumWidth(360);

    auto* pSelectAll = new QPushButton(QStringLiteral("全选"), this);
    auto* pDeselectAll = new QPushButton(QStringLiteral("取消全选"), this);
    auto* pBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    auto* pOk = new QPushButton(QStringLiteral("确定"), this);
    pOk->setDefault(true);
    connect(pSelectAll, &QPushButton::clicked, this, &CTableOutputDlg::OnSelectAll);
    connect(pDeselectAll, &QPushButton::clicked, this, &CTableOutputDlg::OnDeselectAll);
    connect(pBrowse, &QPushButton::clicked, this, &CTableOutputDlg::OnBrowse);
    connect(pOk, &QPushButton::clicked, this, &CTableOutputDlg::OnOK);

    // The inner layouts have no parent yet; adding them to pLayout below hands them to the dialog.
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(m_pList, 1);
    auto* pButtons = new QVBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pSelectAll);
    pButtons->addStretch();
    pButtons->addWidget(pDeselectAll);
    pButtons->addStretch();
    pTop->addLayout(pButtons);
    auto* pOptions = new QGroupBox(QStringLiteral("输出选项"), this);
    auto* pOptionsLayout = new QHBoxLayout(pOptions);
    pOptionsLayout->addWidget(m_pOneFile);
    pOptionsLayout->addWidget(m_pPerTable);
    auto* pWhere = new QHBoxLayout;
    pWhere->addWidget(new QLabel(QStringLiteral("输出位置："), this));
    pWhere->addWidget(pBrowse);
    pWhere->addStretch();
    auto* pEnd = new QHBoxLayout;
    pEnd->addStretch();
    pEnd->addWidget(pOk);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(pOptions);
    pLayout->addLayout(pWhere);
    pLayout->addWidget(m_pLocation);
    pLayout->addLayout(pEnd);
    // Has to come last, as it fills the widgets and uses the host set up above.
    OnInitDialog();
}

// Without a document or any drawing it returns early: the list and the folder stay empty, and OK
// then answers that nothing is ticked.
void CTableOutputDlg::OnInitDialog()
{
    m_pOneFile->setChecked(true);
    m_pPerTable->setChecked(false);
    if (!m_pDocument || m_pDocument->Project().DrawingDocList.empty())
        return;
    // Opens the first drawing for reading, just to learn its folder.
    QvSmartPtr<CInforObject> object(
        m_pDocument->Project().DrawingDocList.front().SafeOpenObject(QvDw::eRead, false));
    // An object that is not a drawing gives an empty file name and so leads to the documents
    // folder below.
    const auto* pDoc = dynamic_cast<CDrawingDoc*>(object.Get());
    const QString strFile = pDoc ? QDir::fromNativeSeparators(pDoc->GetFileName()) : QString();
    // Keeps the slash: "/jobs/a.dwg" gives "/jobs/". A name without a folder gives an empty text.
    const qsizetype nSlash = strFile.lastIndexOf(u'/');
    m_strDefaultLocation = nSlash >= 0 ? strFile.left(nSlash + 1) : QString();
    // Catches a drawing without a stored path as well as a folder that no longer exists.
    if (m_strDefaultLocation.isEmpty() || !QFileInfo(WithoutSlash(m_strDefaultLocation)).isDir())
    {
        const QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(strDocuments);
        m_strDefaultLocation = WithSlash(strDocuments);
    }
    m_pLocation->addItem(m_strDefaultLocation);
    m_pLocation->setCurrentIndex(0);

    m_pList->setHeaderHidden(false);
    m_pList->setHeaderLabels({QStringLiteral("待输出表单：")});
    m_pList->header()->setDefaultAlignment(Qt::AlignCenter);
    // Read once before the loop, to compare with each label. The comparison for the tick respects
    // case, unlike the test that leaves out tabs.
    const QString strActive = m_pHost->ActiveTabLabel();
    for (const QString& strLabel : m_pHost->TabLabels())
    {
        // These two tabs are not offered for export. They are recognised by their label in the
        // current language, so the texts must match those the tabs are given.
        if (strLabel.compare(ResText(40764, u"发票打印"), Qt::CaseInsensitive) == 0 ||
            strLabel.compare(ResText(40902, u"浏览"), Qt::CaseInsensitive) == 0)
            continue;
        auto* pItem = new QTreeWidgetItem(m_pList, {strLabel});
        const bool bTick =
            m_owner == eOwnerMainFrame || (m_owner == eOwnerTableView && strLabel == strActive);
        // Setting a state, even unchecked, is what makes the item show a check box.
        pItem->setCheckState(0, bTick ? Qt::Checked : Qt::Unchecked);
    }
}

void CTableOutputDlg::OnSelectAll()
{
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        m_pList->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void CTableOutputDlg::OnDeselectAll()
{
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        m_pList->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

// Changes only the location box; the folder takes effect when OnOK reads that box. Cancelling
// leaves everything as it was.
void CTableOutputDlg::OnBrowse()
{
    const QString strInitial = m_pLocation->currentText().left(260);
    const QString strChosen = m_browseFolder(this, ResText(40705, u"选择EXCEL的导出路径"), strInitial);
    if (strChosen.isEmpty())
        return;
    // Brought to the same form as the default location, with forward slashes and one at the end.
    // Otherwise the exact search below would miss a folder already listed and add it twice.
    m_strBrowsedLocation = WithSlash(QDir::fromNativeSeparators(strChosen));
    int nIndex = m_pLocation->findText(m_strBrowsedLocation, Qt::MatchExactly);
    if (nIndex < 0)
    {
        m_pLocation->addItem(m_strBrowsedLocation);
        nIndex = m_pLocation->count() - 1;
    }
    m_pLocation->setCurrentIndex(nIndex);
}

// Checks the tables and the folder before the meter starts, so a mistake there costs a message and
// leaves the dialog as it was.
void CTableOutputDlg::OnOK()
{
    QStringList names;
    // Collected from the bottom up, the order CTableExport expects. With A, B and C ticked the
    // list is C, B, A, and the one-workbook run reverses it to get sheets A, B, C.
    for (int i = m_pList->topLevelItemCount() - 1; i >= 0; --i)
        if (m_pList->topLevelItem(i)->checkState(0) == Qt::Checked)
            names.append(m_pList->topLevelItem(i)->text(0));
    if (names.isEmpty())
    {
        m_pHost->ShowMessage(this, ResText(40706, u"没有被选中的表项"));
        return;
    }
    QString strFolder = m_pLocation->currentText().trimmed();
    if (strFolder.isEmpty() || !QFileInfo(WithoutSlash(WithSlash(strFolder))).isDir())
    {
        m_pHost->ShowMessage(this, ResText(40707, u"路径无效，请重新填写"));
        return;
    }
    strFolder = WithSlash(strFolder);
    m_lastNames = names;

    // Must be set before the export starts: CTableExport holds a reference to m_context and skips
    // records and ticks while these pointers are null.
    m_context.m_pReport = &m_report;
    m_context.m_pProgressMeter = &m_meter;
    m_context.m_pProject = m_pDocument ? &m_pDocument->Project() : nullptr;
    m_meter.Start(QString());
    // Matches the per-table run, whose ticks add up to at most 1000 over its tables.
    m_meter.SetLimit(1000);
    // Flushed at once so that the message is handed to the host before the export occupies this
    // thread. Flushing also empties the report, so later records do not repeat it.
    m_report.addRecord(QvCode::Message, ResText(40713, u"正在输出报表..."));
    m_report.Flush();
    const bool bDone = m_pOneFile->isChecked() ? m_export.ExportOneWorkbook(strFolder, names)
                                               : m_export.ExportWorkbookPerTable(strFolder, names);
    // Stops the meter on success and failure alike, before the result is looked at.
    m_meter.Stop();
    if (bDone)
    {
        m_pHost->OpenFolder(WithoutSlash(strFolder));
        accept();
        return;
    }
    // A run that could not write keeps the dialog open for another folder.
    m_report.addRecord(0, ResText(40715, u"输出遇到错误！"));
    // Also brings out the error that CTableExport::Fail recorded without flushing.
    m_report.Flush();
}

QString CTableOutputDlg::TaskTitle() const
{
    return m_pDocument ? m_pDocument->GetTitle() : QString();
}

// Null when no view has that name; the export then leaves the table unwritten. The grid still
// belongs to the view, and the export only reads it during the run.
const CTreeGrid* CTableOutputDlg::FindTableGrid(const QString& strTableName) const
{
    // Every table the list offers is written, the product structure's as well as the bills of materials'.
    const CTableViewBase* pView = m_pHost->FindTableView(strTableName);
    return pView ? &pView->Grid()->Grid() : nullptr;
}

// Called once a workbook has been closed successfully, so the document's list holds no file whose
// writing failed. Without a document the path is dropped.
void CTableOutputDlg::AddExportedFile(const QString& strPath)
{
    if (m_pDocument)
        m_pDocument->m_arrExportedTableFiles.append(strPath);
}

void CTableOutputDlg::ShowMessage(const QString& strText)
{
    m_pHost->ShowMessage(this, strText);
}
