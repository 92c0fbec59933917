#pragma once

#include <QString>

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

// Process-wide services that the library shares with its host. The host sets them on its user-interface
// thread before it starts worker threads; there is no lock.
class CSharedGlobals
{
public:
    static void SetLastErrorCode(int nCode) { m_nLastErrorCode = nCode; }
    static int GetLastErrorCode() { return m_nLastErrorCode; }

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

    static int m_nLastErrorCode;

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
