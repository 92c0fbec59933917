#include "morrowfen/objectmodel/SharedGlobals.h"

int CSharedGlobals::m_nLastErrorCode = 0;

PFNGetFullRegistryBrelmontSoftRoot CSharedGlobals::m_pfnGetFullRegistryBrelmontSoftRoot = nullptr;
PFNGetRegistryProfilesRoot CSharedGlobals::m_pfnGetRegistryProfilesRoot = nullptr;
PFNGetCurrentRegistryProfileName CSharedGlobals::m_pfnGetCurrentRegistryProfileName = nullptr;
PFNSetCurrentRegistryProfileName CSharedGlobals::m_pfnSetCurrentRegistryProfileName = nullptr;
PFNGetRegCurrentProfileRoot CSharedGlobals::m_pfnGetRegCurrentProfileRoot = nullptr;
PFNGetRegBrelmontSoftRoot CSharedGlobals::m_pfnGetRegBrelmontSoftRoot = nullptr;
PFNGetAppInfor CSharedGlobals::m_pfnGetAppInfor = nullptr;
PFNGetPersonalWorkFoldPath CSharedGlobals::m_pfnGetPersonalWorkFoldPath = nullptr;
PFNGetUserTrueTypeFontPath CSharedGlobals::m_pfnGetUserTrueTypeFontPath = nullptr;

int CSharedGlobals::GetPersonalWorkFoldPath(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    return m_pfnGetPersonalWorkFoldPath ? m_pfnGetPersonalWorkFoldPath(type, strPath, bCreate) : 0;
}

int CSharedGlobals::GetUserTrueTypeFontPath(QString& strPath, int bCreate)
{
    return m_pfnGetUserTrueTypeFontPath ? m_pfnGetUserTrueTypeFontPath(strPath, bCreate) : 0;
}
