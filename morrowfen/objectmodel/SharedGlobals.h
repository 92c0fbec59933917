#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CFileAcceptHelper;
class QvStringTable;

// Kinds of per-user folder that the host is asked for; the library itself asks only for the settings
// folder.
enum PersonalWorkFoldType
{
    eCustomUIFolder = 1,
    eFavoriteFolder = 2,
    eSettingsFolder = 3,
    eSupportFolder = 4,
    eTmpFolder = 5,
};

// Host call-backs. Out-parameters receive the host's answer; the bool and int results say whether it gave
// one.
using PFNGetFullRegistryBrelmontSoftRoot = bool (*)(QString& strPath, bool bFlag);
using PFNGetRegistryProfilesRoot = bool (*)(QString& strPath);
using PFNGetCurrentRegistryProfileName = bool (*)(QString& strName);
using PFNSetCurrentRegistryProfileName = bool (*)(const QString& strName);
using PFNGetRegCurrentProfileRoot = bool (*)(QString& strPath);
using PFNGetRegBrelmontSoftRoot = bool (*)(QString& strKeyWord);
using PFNGetAppInfor = void (*)(QString& strName, QString& strVersion);
// strPath receives the folder without a trailing separator; bCreate non-zero makes missing folders.
using PFNGetPersonalWorkFoldPath = int (*)(PersonalWorkFoldType type, QString& strPath, int bCreate);
using PFNGetUserTrueTypeFontPath = int (*)(QString& strPath, int bCreate);

// String id and English text of a registered error or warning code.
struct _tagErrorWarningString
{
    int m_nStringId;
    QString m_strText;
};

using PFNCreateFileAcceptHelper = CFileAcceptHelper* (*)();

// A reader's factory, registered under the reader's class name.
struct _tagQvCreateRec
{
    std::string m_strClassName;
    PFNCreateFileAcceptHelper m_pfnCreate;
};

// A field that the system fills itself when it builds information tables.
struct _tagSysField
{
    QString m_strKeyword;
    QString m_strDisplayText;
    int m_nStringId;
};

class CScriptObject;

// Process-wide services that the library shares with its host. The host sets them on its user-interface
// thread before it starts worker threads; there is no lock.
class CSharedGlobals
{
public:
    // The longest class name of a reader record and the longest product name kept.
    static constexpr int kMaxClassName = 259;
    static constexpr int kMaxProductName = 259;

    static void SetLastErrorCode(int nCode) { m_nLastErrorCode = nCode; }
    static int GetLastErrorCode() { return m_nLastErrorCode; }

    static void SetResourceInstance(const QvStringTable* pTable) { m_hResourceInstance = pTable; }
    static const QvStringTable* GetResourceInstance() { return m_hResourceInstance; }
    static void SetCurrentUnitsSystem(int nUnits) { m_nUnitsSystem = static_cast<uint16_t>(nUnits); }
    static int GetCurrentUnitsSystem() { return m_nUnitsSystem; }
    static void SetMinFrameLineLength(double dLength) { m_dMinFrameLineLength = dLength; }
    static double GetMinFrameLineLength() { return m_dMinFrameLineLength; }
    static void SetClipPointSize(int nSize) { m_nClipPointSize = nSize; }
    static int GetClipPointSize() { return m_nClipPointSize; }
    static void SetNeedRemoveConfirm(int bNeed) { m_bNeedRemoveConfirm = bNeed; }
    static int GetNeedRemoveConfirm() { return m_bNeedRemoveConfirm; }
    static void SetMainThreadID(uint32_t nId) { m_dwMainThreadID = nId; }
    static uint32_t GetMainThreadID() { return m_dwMainThreadID; }
    // Keeps the first 259 characters; a null text empties the name.
    static void SetAutoUpdProductGlobalName(const QString& strName);
    static const QString& GetAutoUpdProductGlobalName() { return m_szProductGName; }

    // A code registered before keeps its first entry.
    static void AddErrorWarningCodeToStringMap(int nCode, int nStringId, const QString& strText);
    // The entry of the code, else that of code 1, else 0 (a null text).
    static int ResourceIDFromErrorWarningCode(int nCode);
    static QString GlobalStringFromErrorWarningCode(int nCode);
    // The text a user reads for a code: its string-table text, else the registered English text, else
    // the given default (before the host registers the codes).
    static QString ErrorWarningText(int nCode, const QString& strDefault);

    // Look-ups in the application-wide default form and scale lists.
    static int QueryFormSize(const QString& strName, double& dWidth, double& dLength);
    static int QueryFormName(const double& dWidth, const double& dLength, QString& strName, int& bLengthened,
                             int& bApproximate);
    static void ConvertScale2String(double dPaper, double dDrawing, QString& strText);
    static int ParseProportion(const QString& strText, double& dPaper, double& dDrawing);

    static int GetSysFieldsCount();
    // Row i of the system fields; null texts and string id -1 outside them.
    static _tagSysField GetSysFieldAt(int i);
    // The one script host of the process, made on the first call and kept until the library unloads.
    static CScriptObject* GetScriptObject();

    // The folder of the running program, without a trailing separator ("" when unknown).
    static void GetAppPath(QString& strPath);

    // A name registered again is added again; the first record of a name wins when creating.
    static void AddQvDynCreateRec(const char* lpszClassName, PFNCreateFileAcceptHelper pfnCreate);
    // A new reader from the factory registered under exactly that name, or null.
    static CFileAcceptHelper* CreateQvObject(const char* lpszClassName);

    // Forward to the host slots; 0 when the slot is empty.
    static int GetPersonalWorkFoldPath(PersonalWorkFoldType type, QString& strPath, int bCreate);
    static int GetUserTrueTypeFontPath(QString& strPath, int bCreate);

    static PFNGetFullRegistryBrelmontSoftRoot GetPFNGetFullRegistryBrelmontSoftRoot()
    {
        return m_pfnGetFullRegistryBrelmontSoftRoot;
    }
    static void SetPFNGetFullRegistryBrelmontSoftRoot(PFNGetFullRegistryBrelmontSoftRoot pfn)
    {
        m_pfnGetFullRegistryBrelmontSoftRoot = pfn;
    }
    static PFNGetRegistryProfilesRoot GetPFNGetRegistryProfilesRoot() { return m_pfnGetRegistryProfilesRoot; }
    static void SetPFNGetRegistryProfilesRoot(PFNGetRegistryProfilesRoot pfn)
    {
        m_pfnGetRegistryProfilesRoot = pfn;
    }
    static PFNGetCurrentRegistryProfileName GetPFNGetCurrentRegistryProfileName()
    {
        return m_pfnGetCurrentRegistryProfileName;
    }
    static void SetPFNGetCurrentRegistryProfileName(PFNGetCurrentRegistryProfileName pfn)
    {
        m_pfnGetCurrentRegistryProfileName = pfn;
    }
    static PFNSetCurrentRegistryProfileName GetPFNSetCurrentRegistryProfileName()
    {
        return m_pfnSetCurrentRegistryProfileName;
    }
    static void SetPFNSetCurrentRegistryProfileName(PFNSetCurrentRegistryProfileName pfn)
    {
        m_pfnSetCurrentRegistryProfileName = pfn;
    }
    static PFNGetRegCurrentProfileRoot GetPFNGetRegCurrentProfileRoot()
    {
        return m_pfnGetRegCurrentProfileRoot;
    }
    static void SetPFNGetRegCurrentProfileRoot(PFNGetRegCurrentProfileRoot pfn)
    {
        m_pfnGetRegCurrentProfileRoot = pfn;
    }
    static PFNGetRegBrelmontSoftRoot GetPFNGetRegBrelmontSoftRoot() { return m_pfnGetRegBrelmontSoftRoot; }
    static void SetPFNGetRegBrelmontSoftRoot(PFNGetRegBrelmontSoftRoot pfn)
    {
        m_pfnGetRegBrelmontSoftRoot = pfn;
    }
    static PFNGetAppInfor GetPFNGetAppInfor() { return m_pfnGetAppInfor; }
    static void SetPFNGetAppInfor(PFNGetAppInfor pfn) { m_pfnGetAppInfor = pfn; }
    static PFNGetPersonalWorkFoldPath GetPFNGetPersonalWorkFoldPath() { return m_pfnGetPersonalWorkFoldPath; }
    static void SetPFNGetPersonalWorkFoldPath(PFNGetPersonalWorkFoldPath pfn)
    {
        m_pfnGetPersonalWorkFoldPath = pfn;
    }
    static PFNGetUserTrueTypeFontPath GetPFNGetUserTrueTypeFontPath() { return m_pfnGetUserTrueTypeFontPath; }
    static void SetPFNGetUserTrueTypeFontPath(PFNGetUserTrueTypeFontPath pfn)
    {
        m_pfnGetUserTrueTypeFontPath = pfn;
    }

    static const QvStringTable* m_hResourceInstance;
    static uint16_t m_nUnitsSystem;
    static double m_dMinFrameLineLength;
    static int m_nClipPointSize;
    static int m_bNeedRemoveConfirm;
    // Written by the loading threads as well as the user-interface thread.
    static std::atomic<int> m_nLastErrorCode;
    static std::map<int, _tagErrorWarningString> m_mapErrorWarningToString;
    static std::vector<_tagQvCreateRec> m_vecQvDynCreateRecs;
    static QString m_szProductGName;
    static uint32_t m_dwMainThreadID;
    static CScriptObject* m_pScriptObject;

    static PFNGetFullRegistryBrelmontSoftRoot m_pfnGetFullRegistryBrelmontSoftRoot;
    static PFNGetRegistryProfilesRoot m_pfnGetRegistryProfilesRoot;
    static PFNGetCurrentRegistryProfileName m_pfnGetCurrentRegistryProfileName;
    static PFNSetCurrentRegistryProfileName m_pfnSetCurrentRegistryProfileName;
    static PFNGetRegCurrentProfileRoot m_pfnGetRegCurrentProfileRoot;
    static PFNGetRegBrelmontSoftRoot m_pfnGetRegBrelmontSoftRoot;
    static PFNGetAppInfor m_pfnGetAppInfor;
    static PFNGetPersonalWorkFoldPath m_pfnGetPersonalWorkFoldPath;
    static PFNGetUserTrueTypeFontPath m_pfnGetUserTrueTypeFontPath;
};
