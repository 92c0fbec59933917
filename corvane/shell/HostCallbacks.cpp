#include "corvane/shell/HostCallbacks.h"

#include "platform/registry/RegKey.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

using namespace CorvaneNames;

namespace
{
// Texts handed on to the launcher and kept for the run are cut as the launcher's fixed fields would.
constexpr qsizetype kMaxKeptText = 259;

QString ProfilesRoot()
{
    QString strRoot;
    GetFullRegistryBrelmontSoftRoot(strRoot, false);
    return strRoot + u'\\' + QString::fromUtf16(kProfilesWord);
}

QString LauncherProductKeyPath(const QString& strProduct)
{
    return QString::fromUtf16(kRegistryRootWord) + QString::fromUtf16(kMakerWord) + u'\\' +
           QString::fromUtf16(kLauncherWord) + u'\\' + strProduct;
}

int PersonalPath(const QString& strSuffix, QString& strPath, int bCreate)
{
    strPath.clear();
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (strData.isEmpty())
        return 0;
    const QString strFolder = QDir::cleanPath(strData + u'/' + strSuffix);
    if (bCreate && !QDir().mkpath(strFolder))
        return 0;
    strPath = strFolder;
    return 1;
}
} // namespace

bool GetFullRegistryBrelmontSoftRoot(QString& strPath, bool)
{
    // The version is set off by a blank on each side, so the root ends in a blank.
    strPath = QString::fromUtf16(kRegistryRootWord) + QString::fromUtf16(kMakerWord) + u'\\' +
              QString::fromUtf16(kProductName) + u' ' + QString::fromUtf16(kVersion) + u' ';
    return true;
}

bool GetRegistryProfilesRoot(QString& strPath)
{
    strPath = ProfilesRoot();
    return true;
}

bool GetCurrentRegistryProfileName(QString& strName)
{
    strName.clear();
    QvRegKey key;
    QvRegValue value;
    if (key.Open(QvRegRoot::CurrentUser, ProfilesRoot()) == kRegOk &&
        key.QueryValue(QString(), value) == kRegOk)
        strName = value.m_eType == QvRegType::DWord ? QString::number(value.m_nDWord) : value.m_strText;
    if (strName.isEmpty())
        strName = QString::fromUtf16(kDefaultProfileName);
    return true;
}

bool SetCurrentRegistryProfileName(const QString& strName)
{
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, ProfilesRoot()) != kRegOk)
        return false;
    key.SetStringValue(QString(), strName);
    return true;
}

bool GetRegCurrentProfileRoot(QString& strPath)
{
    QString strName;
    GetCurrentRegistryProfileName(strName);
    strPath = ProfilesRoot() + u'\\' + strName;
    return true;
}

bool GetRegBrelmontSoftRoot(QString& strKeyWord)
{
    strKeyWord = QString::fromUtf16(kMakerWord);
    return true;
}

void GetAppInfor(QString& strName, QString& strVersion)
{
    strName = QString::fromUtf16(kProductName);
    strVersion = QString::fromUtf16(kVersion);
}

int GetPersonalWorkFoldPath(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    QString strSuffix = QString::fromUtf16(kMakerWord) + u'/' + QString::fromUtf16(kProductName) + u'/' +
                        QString::fromUtf16(kVersion);
    switch (type)
    {
    case eCustomUIFolder:
        strSuffix += u"/CUI";
        break;
    case eFavoriteFolder:
        strSuffix += u"/Favorite";
        break;
    case eSettingsFolder:
        strSuffix += u"/Settings";
        break;
    case eSupportFolder:
        strSuffix += u"/Support";
        break;
    case eTmpFolder:
        strSuffix += u"/Tmp";
        break;
    }
    return PersonalPath(strSuffix, strPath, bCreate);
}

int GetUserTrueTypeFontPath(QString& strPath, int bCreate)
{
    return PersonalPath(QStringLiteral("fonts"), strPath, bCreate);
}

void InstallHostCallbacks()
{
    CSharedGlobals::SetPFNGetFullRegistryBrelmontSoftRoot(&GetFullRegistryBrelmontSoftRoot);
    CSharedGlobals::SetPFNGetRegistryProfilesRoot(&GetRegistryProfilesRoot);
    CSharedGlobals::SetPFNGetCurrentRegistryProfileName(&GetCurrentRegistryProfileName);
    CSharedGlobals::SetPFNSetCurrentRegistryProfileName(&SetCurrentRegistryProfileName);
    CSharedGlobals::SetPFNGetRegCurrentProfileRoot(&GetRegCurrentProfileRoot);
    CSharedGlobals::SetPFNGetRegBrelmontSoftRoot(&GetRegBrelmontSoftRoot);
    CSharedGlobals::SetPFNGetAppInfor(&GetAppInfor);
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&GetPersonalWorkFoldPath);
    CSharedGlobals::SetPFNGetUserTrueTypeFontPath(&GetUserTrueTypeFontPath);
}

bool GetProductGlobalName(QString& strName)
{
    strName = QString::fromUtf16(kProductGlobalName);
    return true;
}

QString CLauncherRegistration::NewInstanceKeyName()
{
    const QUuid uuid = QUuid::createUuid();
    QString strName = QStringLiteral("{%1-%2-")
                          .arg(uuid.data1, 8, 16, QChar(u'0'))
                          .arg(uuid.data2, 4, 16, QChar(u'0'))
                          .toUpper();
    strName += QStringLiteral("%1-").arg(uuid.data3, 4, 16, QChar(u'0')).toLower();
    QString strTail;
    for (int i = 0; i < 8; ++i)
    {
        strTail += QStringLiteral("%1").arg(uuid.data4[i], 2, 16, QChar(u'0')).toUpper();
        if (i == 1)
            strTail += u'-';
    }
    return strName + strTail + u'}';
}

bool CLauncherRegistration::Register(const QString& strProductGlobalName, const QString& strProgramFolder)
{
    m_strProductGlobalName = strProductGlobalName.left(kMaxKeptText);
    m_strProgramFolder = strProgramFolder.left(kMaxKeptText);
    const QString strProductKeyPath = LauncherProductKeyPath(m_strProductGlobalName);

    QvRegKey productKey;
    if (productKey.Create(QvRegRoot::CurrentUser, strProductKeyPath) == kRegOk)
    {
        QStringList names;
        productKey.Store()->EnumSubKeys(QvRegRoot::CurrentUser, strProductKeyPath, names);
        for (const QString& strSubKey : names)
        {
            QvRegKey subKey;
            if (subKey.Open(productKey, strSubKey) != kRegOk)
                continue;
            QvRegValue target;
            if (subKey.QueryValue(QStringLiteral("TargetPath"), target) != kRegOk ||
                target.m_eType == QvRegType::DWord ||
                target.m_strText.compare(m_strProgramFolder, Qt::CaseInsensitive) != 0)
                continue;
            m_strInstanceKeyPath = strProductKeyPath + u'\\' + strSubKey;
            return subKey.SetStringValue(QStringLiteral("CurVer"), QString::fromUtf16(kFullVersion)) ==
                   kRegOk;
        }
    }
    return CreateInstanceKey(strProductKeyPath);
}

bool CLauncherRegistration::CreateInstanceKey(const QString& strProductKeyPath)
{
    const QString strPath = strProductKeyPath + u'\\' + NewInstanceKeyName();
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, strPath) != kRegOk)
        return false;
    m_strInstanceKeyPath = strPath;
    return key.SetStringValue(QStringLiteral("TargetPath"), m_strProgramFolder) == kRegOk &&
           key.SetDWORDValue(QStringLiteral("UpdateStatus"), 1) == kRegOk &&
           key.SetStringValue(QStringLiteral("CurVer"), QString::fromUtf16(kFullVersion)) == kRegOk;
}

bool CLauncherRegistration::ReadUpdateStatus(uint32_t& nStatus) const
{
    if (m_strInstanceKeyPath.isEmpty())
        return false;
    QvRegKey key;
    if (key.Open(QvRegRoot::CurrentUser, m_strInstanceKeyPath) != kRegOk)
        return true;
    QvRegValue value;
    if (key.QueryValue(QStringLiteral("UpdateStatus"), value) != kRegOk)
        return false;
    if (value.m_eType == QvRegType::DWord)
    {
        nStatus = value.m_nDWord;
        return true;
    }
    // A text value read as four bytes: its first two UTF-16 units, little-endian.
    uint32_t nBytes = 0;
    for (qsizetype i = 0; i < 2 && i < value.m_strText.size(); ++i)
        nBytes |= static_cast<uint32_t>(value.m_strText.at(i).unicode()) << (16 * i);
    nStatus = nBytes;
    return true;
}

bool CLauncherRegistration::WriteUpdateStatus(uint32_t nStatus) const
{
    if (m_strInstanceKeyPath.isEmpty())
        return false;
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, m_strInstanceKeyPath) != kRegOk)
        return false;
    return key.SetDWORDValue(QStringLiteral("UpdateStatus"), nStatus) == kRegOk;
}

bool CLauncherRegistration::BeginWatchedStart() const
{
    uint32_t nStatus = 2;
    ReadUpdateStatus(nStatus);
    if (nStatus == 2)
        WriteUpdateStatus(0);
    return nStatus == 2 || nStatus == 0;
}

bool CLauncherRegistration::EndWatchedStart(bool bWatched) const
{
    return bWatched && WriteUpdateStatus(1);
}

CLauncherRegistration& TheLauncherRegistration()
{
    static CLauncherRegistration registration;
    return registration;
}

bool RegisterWithLauncher(const QString& strProductGlobalName, const QString& strProgramFolder)
{
    return TheLauncherRegistration().Register(strProductGlobalName, strProgramFolder);
}

bool ReadLauncherUpdateStatus(uint32_t& nStatus)
{
    return TheLauncherRegistration().ReadUpdateStatus(nStatus);
}

bool WriteLauncherUpdateStatus(uint32_t nStatus)
{
    return TheLauncherRegistration().WriteUpdateStatus(nStatus);
}
