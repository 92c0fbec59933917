/*
 * Defines the process-wide state of CSharedGlobals, the host call-back slots and the look-ups
 * built on them. The host fills slots, error texts and reader factories; the library then reads
 * them through the static methods. Error look-ups go through FindCode, form and scale questions go
 * to the lists in MainUserPreference, and folder requests go to the host's functions. The script
 * host is created on first use and deleted during static destruction. Nothing here takes a lock,
 * so registration has to be finished before other threads read the map and the vector.
 */
#include "morrowfen/objectmodel/SharedGlobals.h"

#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/ScriptObject.h"
#include "morrowfen/settings/DrawingProportion.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <filesystem>
#include <iterator>
#include <system_error>

const QvStringTable* CSharedGlobals::m_hResourceInstance = nullptr;
// Stored in 16 bits, so the setter drops higher bits. QueryFormName only distinguishes zero from
// non-zero.
uint16_t CSharedGlobals::m_nUnitsSystem = 1;
double CSharedGlobals::m_dMinFrameLineLength = 100.0;
int CSharedGlobals::m_nClipPointSize = 4;
int CSharedGlobals::m_bNeedRemoveConfirm = 1;
std::atomic<int> CSharedGlobals::m_nLastErrorCode{0};
std::map<int, _tagErrorWarningString> CSharedGlobals::m_mapErrorWarningToString;
std::vector<_tagQvCreateRec> CSharedGlobals::m_vecQvDynCreateRecs;
QString CSharedGlobals::m_szProductGName;
uint32_t CSharedGlobals::m_dwMainThreadID = 0;
CScriptObject* CSharedGlobals::m_pScriptObject = nullptr;

namespace
{
// Deletes the shared script host when the library unloads.
struct ScriptObjectReleaser
{
    // Runs during static destruction. If GetScriptObject was never called the pointer is still
    // null and delete does nothing.
    ~ScriptObjectReleaser()
    {
        delete CSharedGlobals::m_pScriptObject;
        CSharedGlobals::m_pScriptObject = nullptr;
    }
} s_scriptObjectReleaser;
} // namespace

CScriptObject* CSharedGlobals::GetScriptObject()
{
    // The test and the assignment are not atomic, so the first call must not race with another
    // one.
    if (!m_pScriptObject)
        m_pScriptObject = new CScriptObject;
    return m_pScriptObject;
}

// Each host slot starts null. Only the last two have forwarders below; code that fetches another
// slot through its getter has to test it for null before calling it.
PFNGetFullRegistryBrelmontSoftRoot CSharedGlobals::m_pfnGetFullRegistryBrelmontSoftRoot = nullptr;
PFNGetRegistryProfilesRoot CSharedGlobals::m_pfnGetRegistryProfilesRoot = nullptr;
PFNGetCurrentRegistryProfileName CSharedGlobals::m_pfnGetCurrentRegistryProfileName = nullptr;
PFNSetCurrentRegistryProfileName CSharedGlobals::m_pfnSetCurrentRegistryProfileName = nullptr;
PFNGetRegCurrentProfileRoot CSharedGlobals::m_pfnGetRegCurrentProfileRoot = nullptr;
PFNGetRegBrelmontSoftRoot CSharedGlobals::m_pfnGetRegBrelmontSoftRoot = nullptr;
PFNGetAppInfor CSharedGlobals::m_pfnGetAppInfor = nullptr;
PFNGetPersonalWorkFoldPath CSharedGlobals::m_pfnGetPersonalWorkFoldPath = nullptr;
PFNGetUserTrueTypeFontPath CSharedGlobals::m_pfnGetUserTrueTypeFontPath = nullptr;

// With an empty slot strPath is left as the caller passed it, so the result must be checked before
// the path is used.
int CSharedGlobals::GetPersonalWorkFoldPath(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    return m_pfnGetPersonalWorkFoldPath ? m_pfnGetPersonalWorkFoldPath(type, strPath, bCreate) : 0;
}

int CSharedGlobals::GetUserTrueTypeFontPath(QString& strPath, int bCreate)
{
    return m_pfnGetUserTrueTypeFontPath ? m_pfnGetUserTrueTypeFontPath(strPath, bCreate) : 0;
}

void CSharedGlobals::SetAutoUpdProductGlobalName(const QString& strName)
{
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 259.
    m_szProductGName = strName.left(kMaxProductName);
}

void CSharedGlobals::AddErrorWarningCodeToStringMap(int nCode, int nStringId, const QString& strText)
{
    // emplace does nothing when the key exists, which is what keeps the first registration of a
    // code.
    m_mapErrorWarningToString.emplace(nCode, _tagErrorWarningString{nStringId, strText});
}

namespace
{
// Code 1 serves as the entry for codes that were not registered; null comes back only when neither
// exists. The pointer refers into the map and stays valid while further codes are added, because
// map nodes do not move.
const _tagErrorWarningString* FindCode(int nCode)
{
    auto it = CSharedGlobals::m_mapErrorWarningToString.find(nCode);
    if (it == CSharedGlobals::m_mapErrorWarningToString.end())
        it = CSharedGlobals::m_mapErrorWarningToString.find(1);
    return it == CSharedGlobals::m_mapErrorWarningToString.end() ? nullptr : &it->second;
}

struct SysFieldRow
{
    const char16_t* m_lpszKeyword;
    const char16_t* m_lpszDisplayText;
    int m_nStringId;
};

// Row order is the index order that GetSysFieldAt exposes, and the count follows the table's size.
// A row inserted in the middle shifts the index of those after it.
constexpr SysFieldRow kSysFields[] = {
    {u"-FileDate-", u"更新日期", 162},
    {u"-FileName-", u"文件名", 165},
    {u"-FilePath-", u"文件路径", 167},
    {u"-FormSize-", u"幅面", 144},
    {u"-NormalFormSize-", u"折算幅面", 177},
    {u"-Proportion-", u"比例", 145},
    {u"-Signed-", u"签字", 205},
    // What the invoice says about itself, as its reader found it.
    {u"-InvoiceType-", u"发票类型", 41905},
    {u"-InvoiceCode-", u"发票代码", 41906},
    {u"-InvoiceNumber-", u"发票号码", 41907},
    {u"-InvoiceDate-", u"开票日期", 41908},
    {u"-InvoiceAmount-", u"金额", 41909},
    {u"-InvoiceCheck-", u"校验码", 41910},
    {u"-InvoiceSeller-", u"销售方名称", 42400},
    {u"-InvoiceSellerTaxId-", u"销售方纳税人识别号", 42401},
};
} // namespace

int CSharedGlobals::ResourceIDFromErrorWarningCode(int nCode)
{
    const _tagErrorWarningString* pEntry = FindCode(nCode);
    return pEntry ? pEntry->m_nStringId : 0;
}

QString CSharedGlobals::GlobalStringFromErrorWarningCode(int nCode)
{
    const _tagErrorWarningString* pEntry = FindCode(nCode);
    return pEntry ? pEntry->m_strText : QString();
}

// Id 0 means no string-table entry and skips that look-up. Since FindCode falls back to code 1, an
// unregistered code shows the text of code 1 once that is registered, not strDefault.
QString CSharedGlobals::ErrorWarningText(int nCode, const QString& strDefault)
{
    const int nId = ResourceIDFromErrorWarningCode(nCode);
    QString strText = nId ? CResourceString(nId, strDefault).Text() : QString();
    if (strText.isEmpty())
        strText = GlobalStringFromErrorWarningCode(nCode);
    return strText.isEmpty() ? strDefault : strText;
}

int CSharedGlobals::QueryFormSize(const QString& strName, double& dWidth, double& dLength)
{
    return MainUserPreference::m_cPredefineDrawingFormList.QueryFormSize(strName, dWidth, dLength);
}

int CSharedGlobals::QueryFormName(const double& dWidth, const double& dLength, QString& strName,
                                  int& bLengthened, int& bApproximate)
{
    // Any non-zero units system is passed on as true.
    return MainUserPreference::m_cPredefineDrawingFormList.QueryFormName(dWidth, dLength, m_nUnitsSystem != 0,
                                                                         strName, bLengthened, bApproximate);
}

void CSharedGlobals::ConvertScale2String(double dPaper, double dDrawing, QString& strText)
{
    // The scale starts without a name; the text returned is the name it carries after the list has
    // normalized it.
    CDrawingProportion scale(QString(), dPaper, dDrawing);
    MainUserPreference::m_cProportionList.NormalizeProportion(scale);
    strText = scale.m_strName;
}

int CSharedGlobals::ParseProportion(const QString& strText, double& dPaper, double& dDrawing)
{
    // Both outputs are set to 1 first and replaced only on a non-zero result, so a failed parse
    // leaves the caller with 1:1.
    dPaper = 1;
    dDrawing = 1;
    CDrawingProportion scale(QStringLiteral("1:1"), 1, 1);
    scale.m_strName = strText;
    const int nResult = MainUserPreference::m_cProportionList.ParseProportion(scale);
    if (nResult)
    {
        dPaper = scale.m_dPaper;
        dDrawing = scale.m_dDrawing;
    }
    return nResult;
}

int CSharedGlobals::GetSysFieldsCount()
{
    return static_cast<int>(std::size(kSysFields));
}

_tagSysField CSharedGlobals::GetSysFieldAt(int i)
{
    if (i < 0 || i >= GetSysFieldsCount())
        return {QString(), QString(), -1};
    const SysFieldRow& row = kSysFields[i];
    return {QString::fromUtf16(row.m_lpszKeyword), QString::fromUtf16(row.m_lpszDisplayText),
            row.m_nStringId};
}

void CSharedGlobals::GetAppPath(QString& strPath)
{
    std::error_code error;
    // On Linux this link points at the running executable: a program /opt/app/bin/viewer gives
    // "/opt/app/bin". The error_code overload reports failure without throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    strPath = error ? QString() : QString::fromStdString(program.parent_path().string());
}

void CSharedGlobals::AddQvDynCreateRec(const char* lpszClassName, PFNCreateFileAcceptHelper pfnCreate)
{
    std::string strName = lpszClassName ? lpszClassName : "";
    // A null class name is stored as an empty one, and the name is cut to kMaxClassName bytes.
    if (strName.size() > static_cast<size_t>(kMaxClassName))
        strName.resize(kMaxClassName);
    m_vecQvDynCreateRecs.push_back({strName, pfnCreate});
}

CFileAcceptHelper* CSharedGlobals::CreateQvObject(const char* lpszClassName)
{
    if (!lpszClassName)
        return nullptr;
    for (const _tagQvCreateRec& rec : m_vecQvDynCreateRecs)
    {
        // The search ends at the first matching name even if its factory is null; a later record
        // of the same name is not tried.
        if (rec.m_strClassName == lpszClassName)
            return rec.m_pfnCreate ? rec.m_pfnCreate() : nullptr;
    }
    return nullptr;
}
