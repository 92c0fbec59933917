/*
 * A key handle that joins a store, a root and a path, and forwards value and subkey calls to that
 * store. Create and Open fill the three fields; Close drops the store and the path. The other
 * calls return kRegInvalidParameter on a handle that is not open. Subkey paths are built by
 * SubPath, relative to the handle's own path.
 */
#include "platform/registry/RegKey.h"

// Joins without a stray separator: "A" and "B" give "A\B", while an empty side yields the other
// side alone.
QString QvRegKey::SubPath(const QString& strSubKey) const
{
    if (m_strPath.isEmpty())
        return strSubKey;
    if (strSubKey.isEmpty())
        return m_strPath;
    return m_strPath + u'\\' + strSubKey;
}

long QvRegKey::Create(QvRegRoot eRoot, const QString& strPath, std::shared_ptr<QvRegistryStore> pStore)
{
    if (!pStore)
        pStore = QvRegistryStore::Current();
    const long nResult = pStore->CreateKey(eRoot, strPath);
    if (nResult != kRegOk)
        return nResult;
    // Assigned only after success, so a failed Create leaves the handle on its former key.
    m_pStore = std::move(pStore);
    m_eRoot = eRoot;
    m_strPath = strPath;
    return kRegOk;
}

long QvRegKey::Create(const QvRegKey& parent, const QString& strSubKey)
{
    if (!parent.IsOpen())
        return kRegInvalidParameter;
    // Passing the parent's store keeps the child in the same store, even if Current() would now
    // return another.
    return Create(parent.m_eRoot, parent.SubPath(strSubKey), parent.m_pStore);
}

long QvRegKey::Open(QvRegRoot eRoot, const QString& strPath, std::shared_ptr<QvRegistryStore> pStore)
{
    if (!pStore)
        pStore = QvRegistryStore::Current();
    // KeyExists yields only a bool, so a store that could not be read is also reported as
    // kRegNotFound.
    if (!pStore->KeyExists(eRoot, strPath))
        return kRegNotFound;
    m_pStore = std::move(pStore);
    m_eRoot = eRoot;
    m_strPath = strPath;
    return kRegOk;
}

long QvRegKey::Open(const QvRegKey& parent, const QString& strSubKey)
{
    if (!parent.IsOpen())
        return kRegInvalidParameter;
    return Open(parent.m_eRoot, parent.SubPath(strSubKey), parent.m_pStore);
}

long QvRegKey::Close()
{
    m_pStore.reset();
    m_strPath.clear();
    return kRegOk;
}

long QvRegKey::QueryValue(const QString& strName, QvRegValue& value) const
{
    return IsOpen() ? m_pStore->QueryValue(m_eRoot, m_strPath, strName, value) : kRegInvalidParameter;
}

long QvRegKey::SetDWORDValue(const QString& strName, uint32_t nValue) const
{
    return SetValue(strName, QvRegValue::DWord(nValue));
}

long QvRegKey::SetStringValue(const QString& strName, const QString& strValue, QvRegType eType) const
{
    return SetValue(strName, QvRegValue::Text(strValue, eType));
}

long QvRegKey::SetValue(const QString& strName, const QvRegValue& value) const
{
    return IsOpen() ? m_pStore->SetValue(m_eRoot, m_strPath, strName, value) : kRegInvalidParameter;
}

long QvRegKey::DeleteValue(const QString& strName) const
{
    return IsOpen() ? m_pStore->DeleteValue(m_eRoot, m_strPath, strName) : kRegInvalidParameter;
}

// Fetches the whole list on each call, so an index refers to the subkeys as they are now. If A, B,
// C keep their order and A is deleted after index 0, index 1 gives C and B is skipped.
long QvRegKey::EnumKey(int nIndex, QString& strName) const
{
    if (!IsOpen())
        return kRegInvalidParameter;
    QStringList names;
    const long nResult = m_pStore->EnumSubKeys(m_eRoot, m_strPath, names);
    if (nResult != kRegOk)
        return nResult;
    // With three names, index 3 ends the enumeration; strName is then left untouched.
    if (nIndex < 0 || nIndex >= names.size())
        return kRegNoMoreItems;
    strName = names[nIndex];
    return kRegOk;
}

long QvRegKey::DeleteSubKey(const QString& strSubKey) const
{
    // SubPath turns an empty name into this key's own path, so without this check the call would
    // target the open key itself.
    if (!IsOpen() || strSubKey.isEmpty())
        return kRegInvalidParameter;
    return m_pStore->DeleteKey(m_eRoot, SubPath(strSubKey));
}

long QvRegKey::RecurseDeleteKey(const QString& strSubKey) const
{
    // An empty name is refused here too, or the whole tree under the handle's own key would be the
    // target.
    if (!IsOpen() || strSubKey.isEmpty())
        return kRegInvalidParameter;
    return m_pStore->DeleteTree(m_eRoot, SubPath(strSubKey));
}
