/*
 * Deletes, copies and creates trees of registry keys through the current store. Deleting and
 * copying call themselves for each subkey, and copying writes through the setters, which end in
 * VantorSetKeyAndValue2. Success is 0 for deleting and copying but 1 for the setters.
 */
#include "morrowfen/settings/VantorRegistry.h"

#include "platform/registry/RegKey.h"

namespace
{
QString Joined(const QString& strKey, const QString& strSubKey)
{
    return strSubKey.isNull() ? strKey : strKey + u'\\' + strSubKey;
}
} // namespace

long VantorRegDeleteKey(QvRegRoot eRoot, const QString& strSubKey)
{
    QvRegKey key;
    const long nOpen = key.Open(eRoot, strSubKey);
    if (nOpen != kRegOk)
        return nOpen;
    QString strChild;
    // Index 0 is asked each time because a deletion moves the remaining subkeys up; counting
    // upwards would skip some. Returning on a failed child also keeps the loop from meeting that
    // child at index 0 forever.
    while (key.EnumKey(0, strChild) == kRegOk)
    {
        const long nChild = VantorRegDeleteKey(eRoot, strSubKey + u'\\' + strChild);
        if (nChild != kRegOk)
            return nChild;
    }
    key.Close();
    return QvRegistryStore::Current()->DeleteKey(eRoot, strSubKey);
}

long VantorCopyKeyAndValue(const QString& strSource, const QString& strTarget, int bReplace)
{
    QvRegKey source;
    const long nOpen = source.Open(QvRegRoot::ClassesRoot, strSource);
    if (nOpen != kRegOk)
        return nOpen;
    // This comes after the source was opened, so a missing source leaves the target alone. The
    // recursive calls below pass 0, as the deletion here already covers the subkeys.
    if (bReplace && QvRegistryStore::Current()->KeyExists(QvRegRoot::ClassesRoot, strTarget))
        VantorRegDeleteKey(QvRegRoot::ClassesRoot, strTarget);

    QvRegValue value;
    const bool bHasDefault = source.QueryValue(QString(), value) == kRegOk;
    // A DWORD default is copied as decimal text, so 16 becomes "16".
    const QString strDefault =
        value.m_eType == QvRegType::DWord ? QString::number(value.m_nDWord) : value.m_strText;
    VantorSetKeyAndValue(strTarget, QString(), bHasDefault ? strDefault : QString());

    QString strChild;
    for (int i = 0; source.EnumKey(i, strChild) == kRegOk; ++i)
        VantorCopyKeyAndValue(strSource + u'\\' + strChild, strTarget + u'\\' + strChild, 0);
    return kRegOk;
}

int VantorSetKeyAndValue(const QString& strKey, const QString& strSubKey, const QString& strValue)
{
    // Null creates the key without writing a value, whereas an empty string is written as the
    // default value.
    if (strValue.isNull())
        return VantorSetKeyAndValue2(QvRegRoot::ClassesRoot, strKey, strSubKey, QString(), nullptr);
    const QvRegValue value = QvRegValue::Text(strValue);
    return VantorSetKeyAndValue2(QvRegRoot::ClassesRoot, strKey, strSubKey, QString(), &value);
}

int VantorSetKeyAndValue2(QvRegRoot eRoot, const QString& strKey, const QString& strSubKey,
                          const QString& strValueName, const QvRegValue* pData)
{
    QvRegKey key;
    if (key.Create(eRoot, Joined(strKey, strSubKey)) != kRegOk)
        return 0;
    if (pData)
        key.SetValue(strValueName, *pData);
    return 1;
}
