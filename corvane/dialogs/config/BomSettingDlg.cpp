#include "corvane/dialogs/config/BomSettingDlg.h"

#include "corvane/dialogs/config/BomAllSettingDlg.h"
#include "corvane/shell/LanguageResources.h"

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "corvane/dialogs/config/ConfigSetStore.h"
#include "corvane/dialogs/output/ScaleListDlg.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
CBomSettingDlg::NameAsker s_nameAsker;
CBomSettingDlg::PathChooser s_importChooser;
CBomSettingDlg::PathChooser s_exportChooser;
CBomSettingDlg::SettingsOpener s_settingsOpener;
CBomSettingDlg::ActiveProjectGetter s_activeProject;

QString Text(int nId, const char* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf8(lpszDefault) : strText;
}

QString Format(QString strFormat, const QStringList& args)
{
    for (const QString& strArg : args)
    {
        const int n = strFormat.indexOf(QStringLiteral("%s"));
        if (n < 0)
            break;
        strFormat.replace(n, 2, strArg);
    }
    return strFormat;
}

template <class T> T* Named(T* pWidget, int nId)
{
    pWidget->setObjectName(QString::number(nId));
    return pWidget;
}

bool AskName(QWidget* pParent, const QString& strCaption, const QString& strPrompt, QString& strName)
{
    if (s_nameAsker)
        return s_nameAsker(pParent, strCaption, strPrompt, strName);
    CRenameDlg dlg(pParent);
    dlg.m_strCaption = strCaption;
    dlg.m_strPrompt = strPrompt;
    dlg.m_strName = strName;
    dlg.Load();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    strName = dlg.m_strName;
    return true;
}

void OpenSettings(QWidget* pParent, const QString& strSet, bool bNewSet)
{
    if (s_settingsOpener)
    {
        s_settingsOpener(pParent, strSet, bNewSet);
        return;
    }
    CBomAllSettingDlg dlg(pParent);
    dlg.m_strSetName = strSet;
    dlg.m_bNewSet = bNewSet ? 1 : 0;
    dlg.exec();
}

QString InvalidNameText(const QString& strName)
{
    return LoadResString(IDS_SET_NAME_NOT_A_FOLDER).arg(strName);
}
} // namespace

CBomSettingDlg::CBomSettingDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("1079"));
    setWindowTitle(QStringLiteral("信息提取及汇总表配置管理器"));
    auto* pMain = new QHBoxLayout(this);
    m_pList = Named(new QListWidget, 1081);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pMain->addWidget(m_pList, 1);

    auto* pSide = new QVBoxLayout;
    auto addButton = [&](int nId, const char* lpszText, void (CBomSettingDlg::*pHandler)())
    {
        auto* pButton = Named(new QPushButton(QString::fromUtf8(lpszText)), nId);
        pButton->setAutoDefault(false);
        connect(pButton, &QPushButton::clicked, this, pHandler);
        pSide->addWidget(pButton);
        return pButton;
    };
    m_pNew = addButton(1083, "新建...", &CBomSettingDlg::OnNewSet);
    m_pEdit = addButton(1084, "修改...", &CBomSettingDlg::OnEditSet);
    m_pRename = addButton(1085, "重命名", &CBomSettingDlg::OnRenameSet);
    m_pDelete = addButton(1086, "删除", &CBomSettingDlg::OnDeleteSet);
    addButton(1455, "导出配置...", &CBomSettingDlg::OnExportSet);
    addButton(1487, "导出所有...", &CBomSettingDlg::OnExportAllSets);
    addButton(1454, "导入配置...", &CBomSettingDlg::OnImportSet);
    pSide->addStretch(1);
    auto* pButtons = new QDialogButtonBox(Qt::Vertical);
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pSide->addWidget(pButtons);
    pMain->addLayout(pSide);

    connect(m_pList, &QListWidget::itemSelectionChanged, this, &CBomSettingDlg::OnSetListSelChange);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CBomSettingDlg::OnSetListDblClk);
    OnInitDialog();
}

bool CBomSettingDlg::DeleteFolder(const QString& strPath)
{
    return DeleteFolderTree(strPath);
}

void CBomSettingDlg::SetNameAsker(NameAsker asker)
{
    s_nameAsker = std::move(asker);
}
void CBomSettingDlg::SetImportChooser(PathChooser chooser)
{
    s_importChooser = std::move(chooser);
}
void CBomSettingDlg::SetExportFolderChooser(PathChooser chooser)
{
    s_exportChooser = std::move(chooser);
}
void CBomSettingDlg::SetSettingsOpener(SettingsOpener opener)
{
    s_settingsOpener = std::move(opener);
}
void CBomSettingDlg::SetActiveProjectGetter(ActiveProjectGetter getter)
{
    s_activeProject = std::move(getter);
}

QString CBomSettingDlg::CurrentSetName()
{
    if (CInforProject* pProject = s_activeProject ? s_activeProject() : nullptr)
        return pProject->GetCurrentIndustry();
    return MainUserPreference::m_strCurrentIndustry.Value();
}

void CBomSettingDlg::OnInitDialog()
{
    QString strFolder;
    if (!ConfigSets::SettingsFolder(strFolder))
        return;
    for (const QString& strSet : ConfigSets::ListSets(strFolder))
    {
        if (!FindExact(strSet))
            AddSorted(strSet);
    }
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    m_pDelete->setEnabled(false);
}

int CBomSettingDlg::SelectedCount() const
{
    return static_cast<int>(m_pList->selectedItems().size());
}

QString CBomSettingDlg::CaretText() const
{
    const QListWidgetItem* pItem = m_pList->currentItem();
    return pItem ? pItem->text() : QString();
}

int CBomSettingDlg::FindPrefix(const QString& strText) const
{
    for (int i = 0; i < m_pList->count(); ++i)
    {
        if (m_pList->item(i)->text().startsWith(strText, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

bool CBomSettingDlg::FindExact(const QString& strText) const
{
    for (int i = 0; i < m_pList->count(); ++i)
    {
        if (m_pList->item(i)->text() == strText)
            return true;
    }
    return false;
}

void CBomSettingDlg::AddSorted(const QString& strText)
{
    int nRow = 0;
    while (nRow < m_pList->count() && m_pList->item(nRow)->text().compare(strText, Qt::CaseInsensitive) <= 0)
        ++nRow;
    m_pList->insertItem(nRow, strText);
}

void CBomSettingDlg::OnSetListSelChange()
{
    const bool bOne = SelectedCount() == 1;
    m_pEdit->setEnabled(bOne);
    m_pRename->setEnabled(bOne);
    m_pDelete->setEnabled(bOne && CaretText() != CurrentSetName());
}

void CBomSettingDlg::OnSetListDblClk()
{
    m_pDelete->setEnabled(false);
}

void CBomSettingDlg::OnNewSet()
{
    QStringList entries;
    for (int i = 0; i < m_pList->count(); ++i)
        entries.append(m_pList->item(i)->text());
    QString strName = ConfigSets::DefaultNewSetName(entries, Text(40031, "配置%d"));
    if (!AskName(this, Text(40032, "新建配置"), Text(40029, "输入新的配置名"), strName))
        return;
    for (const QString& strEntry : entries)
    {
        if (strEntry.compare(strName, Qt::CaseInsensitive) == 0)
        {
            ShowConfigMessage(this, Format(Text(40030, "%s  已经存在"), {strName}));
            return;
        }
    }
    if (!ConfigSets::IsValidSetName(strName))
    {
        ShowConfigMessage(this, InvalidNameText(strName));
        return;
    }
    m_pList->addItem(strName);
    m_pList->clearSelection();
    m_pList->setCurrentRow(m_pList->count() - 1, QItemSelectionModel::ClearAndSelect);
    QString strFolder;
    if (!ConfigSets::SettingsFolder(strFolder))
        return;
    QDir().mkpath(QDir(strFolder).filePath(strName));
    OpenSettings(this, strName, true);
}

void CBomSettingDlg::OnEditSet()
{
    const QString strSet = CaretText();
    if (!strSet.isEmpty())
        OpenSettings(this, strSet, false);
}

void CBomSettingDlg::OnRenameSet()
{
    if (SelectedCount() != 1)
        return;
    const int nRow = m_pList->currentRow();
    const QString strOld = CaretText();
    QString strNew = strOld;
    if (!AskName(this, QString(), Text(40029, "输入新的配置名"), strNew) || strNew == strOld)
        return;
    const QString strCurrent = CurrentSetName();
    for (int i = 0; i < m_pList->count(); ++i)
    {
        if (i != nRow && m_pList->item(i)->text() == strNew)
        {
            ShowConfigMessage(this, Format(Text(40030, "%s  已经存在"), {strNew}));
            return;
        }
    }
    if (!ConfigSets::IsValidSetName(strNew))
    {
        ShowConfigMessage(this, InvalidNameText(strNew));
        return;
    }
    // The folder moves first: when it cannot, the list and the current set names must keep the old name.
    QString strFolder;
    if (!ConfigSets::SettingsFolder(strFolder) || !QDir(strFolder).rename(strOld, strNew))
    {
        ShowConfigMessage(this, LoadResString(IDS_SET_NOT_RENAMED).arg(strOld, strNew));
        return;
    }
    if (!strCurrent.isEmpty() && FindPrefix(strCurrent) == nRow)
    {
        MainUserPreference::m_strCurrentIndustry = strNew;
        if (CInforProject* pProject = s_activeProject ? s_activeProject() : nullptr)
            pProject->SetCurrentIndustry(strNew);
    }
    m_pList->item(nRow)->setText(strNew);
    m_pList->setCurrentRow(nRow, QItemSelectionModel::ClearAndSelect);
}

void CBomSettingDlg::OnDeleteSet()
{
    if (SelectedCount() != 1)
        return;
    const QString strSet = CaretText();
    const QString strQuestion = Format(Text(40028, "确定要删除 %s 配置吗？注：此选项不可恢复！"), {strSet});
    if (ShowConfigMessage(this, strQuestion, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    delete m_pList->takeItem(m_pList->currentRow());
    const int nCurrent = FindPrefix(MainUserPreference::m_strCurrentIndustry.Value());
    if (nCurrent >= 0)
        m_pList->setCurrentRow(nCurrent, QItemSelectionModel::ClearAndSelect);
    else
        m_pList->selectAll();
    m_pDelete->setEnabled(false);
    QString strFolder;
    if (ConfigSets::SettingsFolder(strFolder))
        DeleteFolder(QDir(strFolder).filePath(strSet));
}

void CBomSettingDlg::OnImportSet()
{
    QString strPath;
    if (s_importChooser)
        strPath = s_importChooser(this, QString());
    else
        strPath =
            QFileDialog::getOpenFileName(this, QString(), QString(), LoadResString(IDS_SET_FILE_FILTER));
    if (strPath.isEmpty())
        return;
    QString strFolder;
    if (!ConfigSets::SettingsFolder(strFolder))
        return;
    const QString strFailed = LoadResString(IDS_SET_NOT_IMPORTED).arg(QFileInfo(strPath).fileName());
    // The chosen file is read where it is: a working copy of the same name could be a stale one.
    ConfigSets::CPackageImport package(strFolder);
    if (!package.Unpack(strPath))
    {
        ShowConfigMessage(this, strFailed);
        return;
    }
    const QString strSet = package.SetName();
    if (package.SetExists() && ShowConfigMessage(this, LoadResString(IDS_SET_EXISTS_OVERWRITE).arg(strSet),
                                                 QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    {
        return;
    }
    if (!package.Commit())
    {
        ShowConfigMessage(this, strFailed);
        return;
    }
    ShowConfigMessage(this, Format(Text(40694, "成功导入配置文件：“%s”到Brelmont配置目录"), {strSet}));
    if (!FindExact(strSet))
        AddSorted(strSet);
}

QString CBomSettingDlg::ChooseExportFolder()
{
    const QString strTitle = Text(40693, "选择配置文件的导出路径");
    QString strDest;
    if (s_exportChooser)
        strDest = s_exportChooser(this, strTitle);
    else
        strDest = QFileDialog::getExistingDirectory(this, strTitle);
    if (strDest.isEmpty())
        return QString();
    if (!QFileInfo(strDest).isDir())
    {
        ShowConfigMessage(this, QStringLiteral("failed!"));
        return QString();
    }
    if (SelectedCount() != 1)
        return QString();
    if (!strDest.endsWith(u'/'))
        strDest += u'/';
    return strDest;
}

void CBomSettingDlg::OnExportSet()
{
    const QString strDest = ChooseExportFolder();
    QString strFolder;
    if (strDest.isEmpty() || !ConfigSets::SettingsFolder(strFolder))
        return;
    QString strPackage;
    const QString strSet = CaretText();
    if (ConfigSets::ExportSet(strFolder, strSet, strDest, strPackage) != ConfigSets::ExportResult::Ok)
    {
        ShowConfigMessage(this, LoadResString(IDS_SET_NOT_EXPORTED).arg(strSet));
        return;
    }
    ShowConfigMessage(this, Format(Text(40695, "成功导出配置文件：“%s”到路径“%s”下"), {strPackage, strDest}));
}

void CBomSettingDlg::OnExportAllSets()
{
    const QString strDest = ChooseExportFolder();
    QString strFolder;
    if (strDest.isEmpty() || !ConfigSets::SettingsFolder(strFolder))
        return;
    for (int i = 0; i < m_pList->count(); ++i)
    {
        QString strPackage;
        const QString strSet = m_pList->item(i)->text();
        if (ConfigSets::ExportSet(strFolder, strSet, strDest, strPackage) != ConfigSets::ExportResult::Ok)
        {
            ShowConfigMessage(this, LoadResString(IDS_SET_NOT_EXPORTED).arg(strSet));
            return;
        }
    }
    ShowConfigMessage(this, Format(Text(40711, "成功导出全部配置文件到路径“%s”下"), {strDest}));
}
