/*
 * Finds or makes the registry key that belongs to one install folder, then reads and writes single
 * values in it. FindOrCreateInstanceKey has to succeed first: it fills m_strInstanceKeyPath, on
 * which the four value accessors build, and they return false while that path is empty. Each
 * accessor opens the key again through Store(), so no open key is kept between calls.
 */
#include "skiffgate/engine/LauncherRegistry.h"

#include "platform/registry/RegKey.h"

#include <QUuid>

namespace
{
constexpr qsizetype kMaxKeptText = 259;
constexpr qsizetype kMaxTextValue = 259;
} // namespace

CLauncherRegistry::CLauncherRegistry(std::shared_ptr<QvRegistryStore> pStore) : m_pStore(std::move(pStore)) {}

std::shared_ptr<QvRegistryStore> CLauncherRegistry::Store() const
{
    // Asked for at each use, so an object made without a store follows whichever store is current
    // at that moment.
    return m_pStore ? m_pStore : QvRegistryStore::Current();
}

QString CLauncherRegistry::ProductKeyPath(const QString& strGName)
{
    return QStringLiteral("Software\\Brelmont\\Skiffgate\\") + strGName;
}

QString CLauncherRegistry::NewInstanceKeyName()
{
    const QUuid uuid = QUuid::createUuid();
    // toUpper must reach only the first two groups, so the third is formatted apart. With data1
    // 0x1A2B and data2 0xC this gives "{00001A2B-000C-".
    QString strName = QStringLiteral("{%1-%2-")
                          .arg(uuid.data1, 8, 16, QChar(u'0'))
                          .arg(uuid.data2, 4, 16, QChar(u'0'))
                          .toUpper();
    strName += QStringLiteral("%1-").arg(uuid.data3, 4, 16, QChar(u'0')).toLower();
    for (int i = 0; i < 8; ++i)
    {
        strName += QStringLiteral("%1").arg(uuid.data4[i], 2, 16, QChar(u'0')).toUpper();
        if (i == 1)
            strName += u'-';
    }
    return strName + u'}';
}

QString CLauncherRegistry::InstanceKeyName() const
{
    const qsizetype n = m_strInstanceKeyPath.lastIndexOf(u'\\');
    return n < 0 ? QString() : m_strInstanceKeyPath.mid(n + 1);
}

bool CLauncherRegistry::FindOrCreateInstanceKey(const QString& strGName, const QString& strFolder)
{
    // Cut before the search as well as the write: a folder of more than 259 characters is compared
    // in the same shortened form in which TargetPath was stored.
    m_strGName = strGName.left(kMaxKeptText);
    m_strFolder = strFolder.left(kMaxKeptText);
    const QString strProduct = ProductKeyPath(m_strGName);
    const auto pStore = Store();

    QvRegKey productKey;
    if (productKey.Create(QvRegRoot::CurrentUser, strProduct, pStore) == kRegOk)
    {
        QStringList names;
        pStore->EnumSubKeys(QvRegRoot::CurrentUser, strProduct, names);
        for (const QString& strSubKey : names)
        {
            QvRegKey subKey;
            if (subKey.Open(productKey, strSubKey) != kRegOk)
                continue;
            QvRegValue target;
            // A sub-key with no TargetPath, or with a number there, is passed over; it does not
            // end the search.
            if (subKey.QueryValue(QStringLiteral("TargetPath"), target) != kRegOk ||
                target.m_eType == QvRegType::DWord)
                continue;
            if (target.m_strText.compare(m_strFolder, Qt::CaseInsensitive) == 0)
            {
                m_strInstanceKeyPath = strProduct + u'\\' + strSubKey;
                return true;
            }
        }
    }

    // Reached when no sub-key matches and also when the product key could not be made.
    const QString strPath = strProduct + u'\\' + NewInstanceKeyName();
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, strPath, pStore) != kRegOk)
        return false;
    m_strInstanceKeyPath = strPath;
    return key.SetStringValue(QStringLiteral("TargetPath"), m_strFolder) == kRegOk &&
           key.SetDWORDValue(QStringLiteral("UpdateStatus"), 1) == kRegOk;
}

bool CLauncherRegistry::SetText(const QString& strName, const QString& strText) const
{
    if (m_strInstanceKeyPath.isEmpty())
        return false;
    QvRegKey key;
    // Create here, Open in the readers: a write may make the key, while a read must not leave one
    // behind.
    if (key.Create(QvRegRoot::CurrentUser, m_strInstanceKeyPath, Store()) != kRegOk)
        return false;
    return key.SetStringValue(strName, strText) == kRegOk;
}

bool CLauncherRegistry::SetDWord(const QString& strName, uint32_t n) const
{
    if (m_strInstanceKeyPath.isEmpty())
        return false;
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, m_strInstanceKeyPath, Store()) != kRegOk)
        return false;
    return key.SetDWORDValue(strName, n) == kRegOk;
}

bool CLauncherRegistry::GetText(const QString& strName, QString& strOut) const
{
    if (m_strInstanceKeyPath.isEmpty())
        return false;
    QvRegKey key;
    if (key.Open(QvRegRoot::CurrentUser, m_strInstanceKeyPath, Store()) != kRegOk)
        return false;
    QvRegValue value;
    // A value of the wrong type counts as absent, and strOut keeps what the caller had in it.
    if (key.QueryValue(strName, value) != kRegOk || value.m_eType == QvRegType::DWord)
        return false;
    strOut = value.m_strText.left(kMaxTextValue);
    return true;
}

bool CLauncherRegistry::GetDWord(const QString& strName, uint32_t& nOut) const
{
    if (m_strInstanceKeyPath.isEmpty())
        return false;
    QvRegKey key;
    if (key.Open(QvRegRoot::CurrentUser, m_strInstanceKeyPath, Store()) != kRegOk)
        return false;
    QvRegValue value;
    if (key.QueryValue(strName, value) != kRegOk || value.m_eType != QvRegType::DWord)
        return false;
    nOut = value.m_nDWord;
    return true;
}
