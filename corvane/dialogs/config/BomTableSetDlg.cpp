/*
 * Edits a list of bill-of-materials definitions on a working copy, and offers that editor both as
 * a settings page and as a dialog of its own. Fill takes the copy once; new, edit and delete then
 * change the copy and the list widget in step, so a row number doubles as the index of its
 * definition. Commit removes the files of deleted definitions and returns the result, which the
 * page writes to the owner's bundle or set and to the defaults, and the dialog to the defaults
 * alone. Commit has an effect only after Fill.
 */
#include "corvane/dialogs/config/BomTableSetDlg.h"

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
CBomDefineListPanel::DefineRunner s_defineRunner;

int RunDefine(CTableDefineDlg& dlg, CBomDefine& define)
{
    return s_defineRunner ? s_defineRunner(dlg, define) : dlg.exec();
}

// Uses the control number as object name, so 1110 becomes "1110" and findChild can reach the
// widget; returning the pointer lets the call wrap a creation.
template <class T> T* Named(T* pWidget, int nId)
{
    pWidget->setObjectName(QString::number(nId));
    return pWidget;
}
} // namespace

void CBomDefineListPanel::SetDefineRunner(DefineRunner runner)
{
    s_defineRunner = std::move(runner);
}

CBomDefineListPanel::CBomDefineListPanel(QWidget* pParent) : QWidget(pParent)
{
    auto* pMain = new QVBoxLayout(this);
    auto* pGroup = new QGroupBox(QStringLiteral("汇总表管理"));
    auto* pGroupLayout = new QHBoxLayout(pGroup);
    m_pList = Named(new QListWidget, 1110);
    pGroupLayout->addWidget(m_pList, 1);
    auto* pButtons = new QVBoxLayout;
    auto addButton = [&](int nId, const char* lpszText)
    {
        auto* pButton = Named(new QPushButton(QString::fromUtf8(lpszText)), nId);
        // Push buttons inside a QDialog are auto-default, so without this Enter could press one of
        // them instead of the dialog's own default button.
        pButton->setAutoDefault(false);
        pButtons->addWidget(pButton);
        return pButton;
    };
    // Not kept in a member, as EnableButtons leaves this one alone: it must work on an empty list
    // too.
    connect(addButton(1111, "新建"), &QPushButton::clicked, this, &CBomDefineListPanel::OnNewBomDefine);
    m_pEdit = addButton(1112, "修改");
    connect(m_pEdit, &QPushButton::clicked, this, &CBomDefineListPanel::OnEditBomDefine);
    // Enabled with its neighbours; it has no command.
    m_pRename = addButton(1113, "重命名");
    m_pDelete = addButton(1114, "删除");
    connect(m_pDelete, &QPushButton::clicked, this, &CBomDefineListPanel::OnDeleteBomDefine);
    pButtons->addStretch(1);
    pGroupLayout->addLayout(pButtons);
    pMain->addWidget(pGroup, 1);
    m_pLabel =
        Named(new QLabel(QStringLiteral("汇总表配置用来定义用户常用的汇总表格（BOM），汇总表格根据目的不同，"
                                        "可以定义多种，例如：零件分类汇总，材料汇总等")),
              1115);
    m_pLabel->setWordWrap(true);
    pMain->addWidget(m_pLabel);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CBomDefineListPanel::OnEditBomDefine);
}

void CBomDefineListPanel::Fill(const CBOMConfig& config, const QString& strSetName)
{
    // A second fill would replace the working copy and lose the edits made since the first.
    if (m_bLoaded)
        return;
    m_bLoaded = 1;
    m_working = config;
    m_strSetName = strSetName;
    m_pList->clear();
    for (int i = 0; i < m_working.GetBomDefineCount(); ++i)
        m_pList->addItem(m_working.GetBomDefineAt(i)->m_strName);
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
    QFont font = m_pLabel->font();
    font.setPixelSize(18);
    m_pLabel->setFont(font);
    EnableButtons();
}

void CBomDefineListPanel::EnableButtons()
{
    const bool bAny = m_pList->count() > 0;
    m_pEdit->setEnabled(bAny);
    m_pRename->setEnabled(bAny);
    m_pDelete->setEnabled(bAny);
}

QStringList CBomDefineListPanel::GetDefineNames() const
{
    QStringList names;
    for (int i = 0; i < m_pList->count(); ++i)
        names.append(m_pList->item(i)->text());
    return names;
}

int CBomDefineListPanel::GetSelectedDefine() const
{
    return m_pList->currentRow();
}

void CBomDefineListPanel::OnNewBomDefine()
{
    // The smart pointer holds the new definition while the dialog edits it; on Cancel it is let go
    // without having reached the working copy.
    QvSmartPtr<CBomDefine> pDefine(new CBomDefine);
    CTableDefineDlg dlg(pDefine.Get(), this, true, this);
    if (RunDefine(dlg, *pDefine) != QDialog::Accepted)
        return;
    m_working.AppendBomDefine(pDefine.Get());
    m_pList->addItem(pDefine->m_strName);
    m_pList->setCurrentRow(m_pList->count() - 1);
    EnableButtons();
}

void CBomDefineListPanel::OnEditBomDefine()
{
    const int nRow = m_pList->currentRow();
    // currentRow is -1 without a selection, and the upper bound keeps the index valid for the
    // working copy.
    if (nRow < 0 || nRow >= m_working.GetBomDefineCount())
        return;
    CBomDefine* pDefine = m_working.GetBomDefineAt(nRow);
    CTableDefineDlg dlg(pDefine, this, false, this);
    if (RunDefine(dlg, *pDefine) != QDialog::Accepted)
        return;
    m_pList->item(nRow)->setText(pDefine->m_strName);
    m_pList->setCurrentRow(nRow);
}

void CBomDefineListPanel::OnDeleteBomDefine()
{
    const int nRow = m_pList->currentRow();
    if (nRow < 0 || nRow >= m_working.GetBomDefineCount())
        return;
    const QString strName = m_pList->item(nRow)->text();
    QString strQuestion = CResourceString(40028, QString()).Text();
    if (strQuestion.isEmpty())
        strQuestion = QStringLiteral("确定要删除 %s 配置吗？注：此选项不可恢复！");
    strQuestion.replace(QStringLiteral("%s"), strName);
    if (ShowConfigMessage(this, strQuestion, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The definition file goes when the list is confirmed; until then Cancel brings it back.
    m_deletedNames.append(m_working.GetBomDefineAt(nRow)->m_strName);
    // Has to follow the append above, which still reads the name from the definition.
    m_working.RemoveBomDefineAt(nRow);
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete m_pList->takeItem(nRow);
    // The row above becomes current: after deleting row 3 it is row 2, after deleting row 0 the
    // new row 0.
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(nRow > 0 ? nRow - 1 : 0);
    EnableButtons();
}

const CBOMConfig& CBomDefineListPanel::Commit()
{
    if (!m_bLoaded)
        return m_working;
    QStringList kept;
    for (int i = 0; i < m_working.GetBomDefineCount(); ++i)
        kept.append(m_working.GetBomDefineAt(i)->m_strName);
    // Letter case is ignored, so deleting "BOM1" and then adding "bom1" leaves the file in place.
    for (const QString& strName : m_deletedNames)
    {
        // A definition added again under the same name keeps its file.
        if (!kept.contains(strName, Qt::CaseInsensitive))
            CBOMConfig::DeleteBomDefineFile(m_strSetName, strName);
    }
    // Otherwise a second Commit would delete a file that was saved again in the meantime.
    m_deletedNames.clear();
    // Fresh copies, so that nothing the dialog touched stays shared with the list.
    m_working = CBOMConfig(m_working);
    return m_working;
}

CBomTableSetDlg::CBomTableSetDlg(CConfigPageOwner* pOwner, QWidget* pParent) : CBomDefineListPanel(pParent)
{
    setObjectName(QStringLiteral("1109"));
    m_pSettingsOwner = pOwner;
}

void CBomTableSetDlg::LoadPage()
{
    if (IsLoaded())
        return;
    CBOMConfig config;
    LoadBomConfigFor(m_pSettingsOwner, config);
    Fill(config, m_pSettingsOwner ? m_pSettingsOwner->GetSetName() : QString());
}

void CBomTableSetDlg::OnOK()
{
    // A page that was never opened still has its working copy as constructed, and writing that
    // would replace the real definitions.
    if (!IsLoaded())
        return;
    const CBOMConfig& config = Commit();
    if (m_pSettingsOwner)
    {
        // A bundle takes the list in memory; without one it is saved under the set name, through a
        // temporary copy because config is a const reference.
        if (CBOMConfig* pBundle = m_pSettingsOwner->GetBundleBomConfig())
            *pBundle = config;
        else
            CBOMConfig(config).Save(m_pSettingsOwner->GetSetName());
    }
    MainUserPreference::m_cBomConfig = config;
}

CCurBomTableSetDlg::CCurBomTableSetDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("368"));
    setWindowTitle(QStringLiteral("汇总设置"));
    auto* pMain = new QVBoxLayout(this);
    m_pPanel = new CBomDefineListPanel;
    pMain->addWidget(m_pPanel, 1);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CCurBomTableSetDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CCurBomTableSetDlg::reject);
    pMain->addWidget(pButtons);
    // The set name is needed by Commit, which deletes files from that set.
    m_pPanel->Fill(MainUserPreference::m_cBomConfig, MainUserPreference::m_strCurrentIndustry.Value());
}

void CCurBomTableSetDlg::accept()
{
    // Runs on OK only; Cancel goes through reject and drops the working copy with its pending file
    // deletions.
    MainUserPreference::m_cBomConfig = m_pPanel->Commit();
    QDialog::accept();
}
