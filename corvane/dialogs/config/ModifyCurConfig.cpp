/*
 * Lets the user choose between the project's current configuration and the named sets, change the
 * choice in the all-settings dialog, and hand the changes to the document on OK. InitDialog fills
 * the combo box and m_loaded, one bundle per entry, and those bundles stay unchanged as the
 * baseline. OnModifyConfig works on the dialog's own bundle and keeps accepted changes in
 * m_edited. accept compares the two bundles of the chosen entry and passes on only the objects
 * that differ. Both lists are searched by entry text, so a bundle's m_strName must equal it.
 */
#include "corvane/dialogs/config/ModifyCurConfig.h"

#include "corvane/dialogs/config/BomAllSettingDlg.h"
#include "corvane/dialogs/config/ConfigSetStore.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/ResourceString.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// While these are empty, OnModifyConfig calls exec() and accept calls ApplyConfigs directly.
CModifyCurConfig::SettingsRunner s_settingsRunner;
CModifyCurConfig::ConfigApplier s_configApplier;

QString Text(int nId, const char* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf8(lpszDefault) : strText;
}

const QString kCurrentPrefix = QStringLiteral("当前配置(");

// Leaves m_strName alone, so the target keeps the name it is found by. The objects copied here
// must match those in BundlesDiffer, InitDialog and accept; one left out would be lost or never
// count as changed.
void CopyObjects(const CConfigBundle& from, CConfigBundle& to)
{
    to.m_inforKestrinConfig = from.m_inforKestrinConfig;
    to.m_bomConfig = from.m_bomConfig;
    to.m_printSettingConfig = from.m_printSettingConfig;
    to.m_pdfConvertConfig = from.m_pdfConvertConfig;
    to.m_predefineDrawingFormList = from.m_predefineDrawingFormList;
    to.m_proportionList = from.m_proportionList;
    to.m_candidatePaperList = from.m_candidatePaperList;
}

bool BundlesDiffer(const CConfigBundle& a, const CConfigBundle& b)
{
    return a.m_inforKestrinConfig.Compare(b.m_inforKestrinConfig) != 0 ||
           a.m_bomConfig.Compare(b.m_bomConfig) != 0 ||
           a.m_printSettingConfig.Compare(b.m_printSettingConfig) != 0 ||
           a.m_pdfConvertConfig.Compare(b.m_pdfConvertConfig) != 0 ||
           a.m_predefineDrawingFormList.Compare(b.m_predefineDrawingFormList) != 0 ||
           a.m_proportionList.Compare(b.m_proportionList) != 0 ||
           a.m_candidatePaperList.Compare(b.m_candidatePaperList) != 0;
}
} // namespace

void CModifyCurConfig::SetSettingsRunner(SettingsRunner runner)
{
    s_settingsRunner = std::move(runner);
}

void CModifyCurConfig::SetConfigApplier(ConfigApplier applier)
{
    s_configApplier = std::move(applier);
}

CModifyCurConfig::CModifyCurConfig(CPressyardDoc* pDocument, QWidget* pParent)
    : QDialog(pParent), m_pDocument(pDocument)
{
    setObjectName(QStringLiteral("438"));
    setWindowTitle(QStringLiteral("修改项目配置"));
    auto* pMain = new QVBoxLayout(this);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(new QLabel(QStringLiteral("当前项目配置：")));
    m_pCombo = new QComboBox;
    m_pCombo->setObjectName(QStringLiteral("439"));
    m_pCombo->setEditable(true);
    // Enter in the editable box can add typed text as an item, so an entry need not have a bundle
    // behind it.
    m_pCombo->setInsertPolicy(QComboBox::InsertAlphabetically);
    m_pCombo->setMinimumContentsLength(24);
    pRow->addWidget(m_pCombo, 1);
    auto* pModify = new QPushButton(QStringLiteral("修改(&M)..."));
    pModify->setObjectName(QStringLiteral("440"));
    connect(pModify, &QPushButton::clicked, this, &CModifyCurConfig::OnModifyConfig);
    pRow->addWidget(pModify);
    // Gives the row's widgets the dialog as parent; they were created without one.
    pMain->addLayout(pRow);
    auto* pButtons = new QDialogButtonBox;
    pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("1"));
    pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CModifyCurConfig::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CModifyCurConfig::reject);
    pMain->addWidget(pButtons);
}

// Defined here because the header only forward-declares CConfigBundle, and destroying the
// unique_ptr lists needs the complete type.
CModifyCurConfig::~CModifyCurConfig() = default;

void CModifyCurConfig::showEvent(QShowEvent* pEvent)
{
    InitDialog();
    QDialog::showEvent(pEvent);
}

// Runs its body once. OnModifyConfig and accept call it too, so both also work on a dialog that
// was never shown.
void CModifyCurConfig::InitDialog()
{
    if (m_bInitialised)
        return;
    // Set before the folder lookup, so a failed lookup leaves the box empty and is not tried
    // again.
    m_bInitialised = true;
    QString strFolder;
    if (!ConfigSets::SettingsFolder(strFolder))
        return;
    if (m_pDocument)
    {
        CInforProject& project = m_pDocument->Project();
        m_strCurrentSet = project.GetCurrentIndustry();
        // For the set "A" the entry reads "当前配置(A)", which keeps it apart from the plain entry "A"
        // that the folder may add below.
        m_strCurrentEntry = kCurrentPrefix + m_strCurrentSet + QLatin1Char(')');
        m_pCombo->addItem(m_strCurrentEntry);
        auto pBundle = std::make_unique<CConfigBundle>();
        pBundle->m_strName = m_strCurrentEntry;
        CopyProjectConfigs(project, *pBundle);
        m_loaded.push_back(std::move(pBundle));
    }
    for (const QString& strSet : ConfigSets::ListSets(strFolder))
    {
        // Skips a name already listed, so each entry has one bundle. Names differing only in case
        // both stay.
        if (m_pCombo->findText(strSet, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            continue;
        m_pCombo->addItem(strSet);
        auto pBundle = std::make_unique<CConfigBundle>();
        pBundle->m_strName = strSet;
        pBundle->m_inforKestrinConfig.Load(strSet);
        pBundle->m_bomConfig.Load(strSet);
        pBundle->m_printSettingConfig.Load(strSet);
        pBundle->m_pdfConvertConfig.Load(strSet);
        pBundle->m_predefineDrawingFormList.Load(strSet);
        pBundle->m_proportionList.Load(strSet);
        pBundle->m_candidatePaperList.Load(strSet);
        m_loaded.push_back(std::move(pBundle));
    }
    // Sorting moves the rows, so the current entry is looked up by text afterwards.
    m_pCombo->model()->sort(0);
    m_pCombo->setCurrentIndex(
        m_pCombo->findText(m_strCurrentEntry, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The list keeps ownership. The returned pointer survives growth of the vector, because only the
// unique_ptrs move, but not a clear().
CConfigBundle* CModifyCurConfig::FindBundle(std::vector<std::unique_ptr<CConfigBundle>>& list,
                                            const QString& strName)
{
    for (const auto& pBundle : list)
        if (pBundle->m_strName == strName)
            return pBundle.get();
    return nullptr;
}

void CModifyCurConfig::OnModifyConfig()
{
    InitDialog();
    const QString strChosen = m_pCombo->currentText();
    CBomAllSettingDlg dlg(this);
    dlg.m_bBundle = true;
    dlg.m_strSetName = strChosen;
    dlg.m_pBundle->m_strName = strChosen;
    // An earlier edit wins over the loaded bundle, so a second visit to the dialog continues from
    // the first one's changes.
    CConfigBundle* pSource = FindBundle(m_edited, strChosen);
    const bool bEdited = pSource != nullptr;
    if (!pSource)
        pSource = FindBundle(m_loaded, strChosen);
    if (pSource)
        CopyObjects(*pSource, *dlg.m_pBundle);
    // The task's own entry names no set folder: its pages show the project's objects.
    if (m_pDocument && strChosen == m_strCurrentEntry)
    {
        dlg.m_bProject = true;
        dlg.SetProject(&m_pDocument->Project());
    }
    const int nResult = s_settingsRunner ? s_settingsRunner(dlg) : dlg.exec();
    // A typed name without a bundle has no source; the dialog still opens for it, but its result
    // is dropped.
    if (nResult != QDialog::Accepted || !pSource)
        return;
    if (!BundlesDiffer(*pSource, *dlg.m_pBundle))
        return;
    // Only a bundle from m_edited is overwritten. The first change to a loaded entry goes into a
    // new bundle, since accept needs the loaded one as it was.
    if (bEdited)
    {
        CopyObjects(*dlg.m_pBundle, *pSource);
        return;
    }
    auto pCopy = std::make_unique<CConfigBundle>();
    pCopy->m_strName = strChosen;
    CopyObjects(*dlg.m_pBundle, *pCopy);
    m_edited.push_back(std::move(pCopy));
}

void CModifyCurConfig::accept()
{
    InitDialog();
    if (m_edited.empty())
    {
        QDialog::accept();
        return;
    }
    if (!m_pDocument)
        return;
    const QString strChosen = m_pCombo->currentText();
    CConfigBundle* pEdited = FindBundle(m_edited, strChosen);
    CConfigBundle* pLoaded = FindBundle(m_loaded, strChosen);
    if (pEdited && pLoaded)
    {
        // Holds pointers into the edited bundle, so m_edited must not be cleared before the
        // changes have been applied.
        std::vector<CSettingConfig*> changed;
        // Generic because the objects have different types; each is stored through its common base
        // CSettingConfig.
        auto collect = [&changed](auto& edited, const auto& loaded)
        {
            if (edited.Compare(loaded) != 0)
                changed.push_back(&edited);
        };
        collect(pEdited->m_bomConfig, pLoaded->m_bomConfig);
        collect(pEdited->m_candidatePaperList, pLoaded->m_candidatePaperList);
        collect(pEdited->m_inforKestrinConfig, pLoaded->m_inforKestrinConfig);
        collect(pEdited->m_pdfConvertConfig, pLoaded->m_pdfConvertConfig);
        collect(pEdited->m_predefineDrawingFormList, pLoaded->m_predefineDrawingFormList);
        collect(pEdited->m_printSettingConfig, pLoaded->m_printSettingConfig);
        collect(pEdited->m_proportionList, pLoaded->m_proportionList);
        if (!changed.empty())
        {
            // Only a named set needs the question, and any answer but yes keeps the dialog open
            // with its edits. For the project's own entry the bare set name is stored below, as
            // the entry text carries the prefix and bracket.
            const bool bCurrent = strChosen == m_strCurrentEntry;
            if (!bCurrent && COutputMessage::Show(this, Text(40717, "是否将此配置应用于当前项目"),
                                                  COutputMessage::eYesNo) != COutputMessage::eAnswerYes)
                return;
            const int nCount = static_cast<int>(changed.size());
            if (s_configApplier)
                s_configApplier(*m_pDocument, changed.data(), nCount);
            else
                m_pDocument->ApplyConfigs(changed.data(), nCount, nullptr);
            // A named set's changes are applied under its name, so that the project keeps saying which set it
            // follows.
            m_pDocument->Project().SetCurrentIndustry(bCurrent ? m_strCurrentSet : strChosen);
        }
    }
    // Edits to entries other than the chosen one are discarded here.
    m_edited.clear();
    m_loaded.clear();
    QDialog::accept();
}
