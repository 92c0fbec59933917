#pragma once

#include "QvVersion.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QString>

#include <cstdint>

// The words of the main program's registry paths and per-user folders; one source for each.
namespace CorvaneNames
{
inline constexpr char16_t kRegistryRootWord[] = u"Software\\";
inline constexpr char16_t kMakerWord[] = QV_MAKER_NAME;
inline constexpr char16_t kProductName[] = QV_PRODUCT_NAME;
inline constexpr char16_t kVersion[] = QV_VERSION_SHORT;
inline constexpr char16_t kProductGlobalName[] = QV_PRODUCT_NAME;
inline constexpr char16_t kLauncherWord[] = QV_LAUNCHER_NAME;
inline constexpr char16_t kFullVersion[] = QV_VERSION_FULL;
inline constexpr char16_t kDefaultProfileName[] = u"Default";
inline constexpr char16_t kProfilesWord[] = u"Profiles";
} // namespace CorvaneNames

// The answers to the library's host call-back slots. They keep no state and may be called from any thread;
// registry values go through the process's current registry store.
bool GetFullRegistryBrelmontSoftRoot(QString& strPath, bool bFlag);
bool GetRegistryProfilesRoot(QString& strPath);
// The profiles key's default value; "Default" when the key or value is missing or empty. Always true.
bool GetCurrentRegistryProfileName(QString& strName);
bool SetCurrentRegistryProfileName(const QString& strName);
bool GetRegCurrentProfileRoot(QString& strPath);
bool GetRegBrelmontSoftRoot(QString& strKeyWord);
void GetAppInfor(QString& strName, QString& strVersion);
// The user's data folder (XDG) + maker, product and version, and the type's subfolder. With bCreate every
// missing level is made; 0 when the data folder is unknown or the folder cannot be made.
int GetPersonalWorkFoldPath(PersonalWorkFoldType type, QString& strPath, int bCreate);
// The user's font folder under the data folder.
int GetUserTrueTypeFontPath(QString& strPath, int bCreate);

// Stores the nine functions above into the library's slots.
void InstallHostCallbacks();

bool GetProductGlobalName(QString& strName);

// This install's entry below the launcher's product key: a GUID-named key holding the program folder, the
// update status of the last start and the program version. The registry path of the key is kept for the
// rest of the run. User-interface thread only.
class CLauncherRegistration
{
public:
    // Finds the instance key whose "TargetPath" is the program folder (any letter case), or creates one,
    // and writes "CurVer". True when that succeeded.
    bool Register(const QString& strProductGlobalName, const QString& strProgramFolder);
    // False when no instance key is known or its status cannot be read; true leaving nStatus unchanged
    // when the key has gone.
    bool ReadUpdateStatus(uint32_t& nStatus) const;
    bool WriteUpdateStatus(uint32_t nStatus) const;
    // Start-up's protocol: the status is preset to 2 and read; 2 or 0 mean the launcher watches this
    // start, and 2 is rewritten as 0 at once. Answers whether the start is watched.
    bool BeginWatchedStart() const;
    // Once the main window is shown: 1 is written, only for a watched start.
    bool EndWatchedStart(bool bWatched) const;

    const QString& InstanceKeyPath() const { return m_strInstanceKeyPath; }
    const QString& ProductGlobalName() const { return m_strProductGlobalName; }
    const QString& ProgramFolder() const { return m_strProgramFolder; }

    // "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}" of a new GUID; the third group in lower case.
    static QString NewInstanceKeyName();

private:
    bool CreateInstanceKey(const QString& strProductKeyPath);

    QString m_strProductGlobalName;
    QString m_strProgramFolder;
    QString m_strInstanceKeyPath;
};

// The registration of this process.
CLauncherRegistration& TheLauncherRegistration();
bool RegisterWithLauncher(const QString& strProductGlobalName, const QString& strProgramFolder);
bool ReadLauncherUpdateStatus(uint32_t& nStatus);
bool WriteLauncherUpdateStatus(uint32_t nStatus);
