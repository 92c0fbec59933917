/*
 * Holds the storage for the application's default settings and moves them as a whole between the
 * registry key, the settings store and memory. Two tables drive the work: one lists the simple
 * preferences, the other pairs each settings object with the stub that ids open it through.
 * Reading opens the key, fills the preferences, then loads and binds each object; writing walks
 * the same tables in the same order. A lookup by name searches the preference table and hands the
 * value out as a QVariant. Reading has to come first, since it initialises the key and binds the
 * stubs.
 */
#include "morrowfen/settings/MainUserPreference.h"

// Definition order is construction order: the key before the preferences bound to it, the objects before
// the stubs that release them at unload.
PreferenceKey MainUserPreference::m_preferenceKey;

// The text given here is also the name GetPreferenceValue matches, so changing it affects both the
// stored value and callers that ask for it by name.
IntPreference MainUserPreference::m_nTaskType(m_preferenceKey, QStringLiteral("TaskType"), 0, false);
BooleanPreference MainUserPreference::m_bDigInformation(m_preferenceKey, QStringLiteral("DigInformation"),
                                                        false, false);
IntPreference MainUserPreference::m_nShowPrintOptionDlg(m_preferenceKey, QStringLiteral("ShowPrintOptionDlg"),
                                                        0, false);
StringPreference MainUserPreference::m_strDefaultAddFilePath(m_preferenceKey,
                                                             QStringLiteral("DefaultAddFilePath"), QString(),
                                                             false);
StringPreference MainUserPreference::m_strCurrentIndustry(m_preferenceKey, QStringLiteral("CurrentIndustry"),
                                                          QStringLiteral("Mechanical"), false);
BooleanPreference MainUserPreference::m_bRemoveDrawingFromDocSynchronously(
    m_preferenceKey, QStringLiteral("RemoveDrawingFromDocSynchronously"), true, false);
BooleanPreference MainUserPreference::m_bShowSettingDlgWhileNewTask(
    m_preferenceKey, QStringLiteral("ShowSettingDlgWhileNewTask"), true, false);
BooleanPreference MainUserPreference::m_bShowDrawingExportProgressDlg(
    m_preferenceKey, QStringLiteral("ShowDrawingExportProgressDlg"), true, false);
StringPreference MainUserPreference::m_strTmpFileDirectory(m_preferenceKey,
                                                           QStringLiteral("TmpFileDirectory"), QString(),
                                                           false);
IntPreference MainUserPreference::m_nFileOutputTimeout(m_preferenceKey, QStringLiteral("FileOutputTimeout"),
                                                       120000, false);
BooleanPreference MainUserPreference::m_bClearTmpFileWhileBeginExport(
    m_preferenceKey, QStringLiteral("ClearTmpFileWhileBeginExport"), true, false);
BooleanPreference MainUserPreference::m_bDisablePrintLog(m_preferenceKey, QStringLiteral("DisablePrintLog"),
                                                         false, false);
IntPreference MainUserPreference::m_nFileRehandleOption(m_preferenceKey, QStringLiteral("FileRehandleOption"),
                                                        0, false);
StringPreference MainUserPreference::m_strPrintLogLocation(m_preferenceKey,
                                                           QStringLiteral("PrintLogLocation"), QString(),
                                                           false);
StringPreference MainUserPreference::m_strLastOfdInvoice(m_preferenceKey, QStringLiteral("LastOfdInvoice"),
                                                         QString(), false);

CProportionList MainUserPreference::m_cProportionList;
CPredefineDrawingFormList MainUserPreference::m_cPredefineDrawingFormList;
CCandidatePaperList MainUserPreference::m_cCandidatePaperList;
CPrintSettingConfig MainUserPreference::m_cPrintSettingConfig;
CPdfConvertConfig MainUserPreference::m_cPdfConvertConfig;
CInforKestrinConfig MainUserPreference::m_cInforKestrinConfig;
CBOMConfig MainUserPreference::m_cBomConfig;

// Statics in one source file are destroyed in reverse order of definition, so these stubs go
// first, while the objects they point to still exist.
CInforDbStub MainUserPreference::m_stubProportionList;
CInforDbStub MainUserPreference::m_stubPredefineDrawingFormList;
CInforDbStub MainUserPreference::m_stubCandidatePaperList;
CInforDbStub MainUserPreference::m_stubPrintSettingConfig;
CInforDbStub MainUserPreference::m_stubPdfConvertConfig;
CInforDbStub MainUserPreference::m_stubInforKestrinConfig;
CInforDbStub MainUserPreference::m_stubBomConfig;

namespace
{
// Reading, writing and lookup by name all go through this table. A new preference needs a row
// here, or all three pass it over.
RegistryPreference* const kPreferences[] = {
    &MainUserPreference::m_nTaskType,
    &MainUserPreference::m_bDigInformation,
    &MainUserPreference::m_nShowPrintOptionDlg,
    &MainUserPreference::m_strDefaultAddFilePath,
    &MainUserPreference::m_strCurrentIndustry,
    &MainUserPreference::m_bRemoveDrawingFromDocSynchronously,
    &MainUserPreference::m_bShowSettingDlgWhileNewTask,
    &MainUserPreference::m_bShowDrawingExportProgressDlg,
    &MainUserPreference::m_strTmpFileDirectory,
    &MainUserPreference::m_nFileOutputTimeout,
    &MainUserPreference::m_bClearTmpFileWhileBeginExport,
    &MainUserPreference::m_bDisablePrintLog,
    &MainUserPreference::m_nFileRehandleOption,
    &MainUserPreference::m_strPrintLogLocation,
    &MainUserPreference::m_strLastOfdInvoice,
};

// Binds a static default object to its stub. The object keeps one reference of its own that is never
// released, so no release by a stub or an opener can delete a static object.
void Bind(CInforDbStub& stub, CSettingConfig& object)
{
    // When the stub already holds this object, as on a second readFromRegistry, the extra
    // reference was taken before. Skipping it keeps that reference at one however often the
    // defaults are read.
    if (stub.Object() != &object)
        object.AddRef();
    stub.SetObject(&object);
    // Set after the object, so a stub marked bound already has something to open.
    stub.m_nState = CInforDbStub::eBound;
}
} // namespace

void MainUserPreference::readFromRegistry()
{
    // A static of PreferenceKey rather than a part of this key, so clearing it reaches beyond
    // m_preferenceKey.
    PreferenceKey::m_applicationRoot.clear();
    // Must precede the loop below, because each preference in the table was constructed on this
    // key.
    m_preferenceKey.Init(QvRegRoot::CurrentUser, QStringLiteral("Config"), true);
    for (RegistryPreference* pPreference : kPreferences)
        pPreference->readFromRegistry();
    for (const DefaultObject& entry : DefaultObjects())
    {
        // Loading before binding means that on the first read an id cannot open an object that has
        // not been loaded yet. On a later read the stub is still bound, and the same object is
        // loaded again in place.
        entry.m_pObject->Load(QString());
        Bind(*entry.m_pStub, *entry.m_pObject);
    }
}

// Expects readFromRegistry to have run, as the key is initialised there.
void MainUserPreference::writeToRegistry()
{
    for (RegistryPreference* pPreference : kPreferences)
        pPreference->writeToRegistry();
    // Goes to the objects directly, not through their stubs.
    for (const DefaultObject& entry : DefaultObjects())
        entry.m_pObject->Save(QString());
}

// A member function because the stubs and DefaultObject are private. A settings object without a
// row here would be neither loaded nor saved, and its stub would stay unbound.
std::span<const MainUserPreference::DefaultObject> MainUserPreference::DefaultObjects()
{
    // The order of loading and saving.
    static const DefaultObject s_objects[] = {
        {&m_cProportionList, &m_stubProportionList},
        {&m_cPredefineDrawingFormList, &m_stubPredefineDrawingFormList},
        {&m_cCandidatePaperList, &m_stubCandidatePaperList},
        {&m_cPrintSettingConfig, &m_stubPrintSettingConfig},
        {&m_cPdfConvertConfig, &m_stubPdfConvertConfig},
        {&m_cInforKestrinConfig, &m_stubInforKestrinConfig},
        {&m_cBomConfig, &m_stubBomConfig},
    };
    // The array is static, so the returned span stays valid after the call.
    return s_objects;
}

// Searches the table from the top and stops at the first matching name. For example,
// "disableprintlog" finds DisablePrintLog and gives the int 0 while the flag is false, whereas
// "diginformation" gives the boolean false.
int MainUserPreference::GetPreferenceValue(const QString& strKey, QVariant& value)
{
    for (RegistryPreference* pPreference : kPreferences)
    {
        if (pPreference->Name().compare(strKey, Qt::CaseInsensitive) != 0)
            continue;
        // The table holds base pointers, so the concrete type decides how the value is converted.
        // A further kind of preference would need its own branch, or the call would return 0 with
        // value unchanged.
        if (auto* pInt = dynamic_cast<IntPreference*>(pPreference))
            value = QVariant(static_cast<int>(*pInt));
        else if (auto* pString = dynamic_cast<StringPreference*>(pPreference))
            value = QVariant(pString->Value());
        else if (auto* pBool = dynamic_cast<BooleanPreference*>(pPreference))
        {
            // These two are answered as numbers, the other flags as booleans.
            if (pBool == &m_bClearTmpFileWhileBeginExport || pBool == &m_bDisablePrintLog)
                value = QVariant(static_cast<bool>(*pBool) ? 1 : 0);
            else
                value = QVariant(static_cast<bool>(*pBool));
        }
        return 0;
    }
    return -1;
}
