/*
 * Reads and writes single preferences as registry values, each with a default. A read falls back
 * to the default when the value is absent or of another type, and a write removes the value when
 * it equals the default, so the registry holds only departures from it. The typed classes convert
 * their value and leave these rules to the shared base.
 */
#include "morrowfen/settings/RegistryPreference.h"

#include <QDir>

bool RegistryPreference::ReadDWord(uint32_t& nValue) const
{
    QvRegValue value;
    // A value of another type counts as absent, and nValue is then untouched.
    if (m_key.QueryValue(m_strName, value) != kRegOk || value.m_eType != QvRegType::DWord)
        return false;
    nValue = value.m_nDWord;
    return true;
}

bool RegistryPreference::ReadText(QString& strValue) const
{
    QvRegValue value;
    // Text over the limit is refused, not cut, so the preference falls back to its default.
    // Expandable strings are accepted, but nothing is expanded here.
    if (m_key.QueryValue(m_strName, value) != kRegOk ||
        (value.m_eType != QvRegType::String && value.m_eType != QvRegType::ExpandString) ||
        value.m_strText.size() > StringPreference::kMaxText)
        return false;
    strValue = value.m_strText;
    return true;
}

bool RegistryPreference::WriteOrDelete(bool bIsDefault, const QvRegValue& value) const
{
    if (bIsDefault)
    {
        // The result of the deletion is ignored, since the value may never have been stored. With
        // a default of 5, writing 5 deletes the value and 7 stores it. A default changed later
        // therefore reaches everyone who has not chosen otherwise.
        m_key.DeleteValue(m_strName);
        return true;
    }
    return m_key.SetValue(m_strName, value) == kRegOk;
}

BooleanPreference::BooleanPreference(QvRegKey& key, const QString& strName, bool bDefault, bool bReadNow)
    : RegistryPreference(key, strName), m_bDefault(bDefault), m_bValue(bDefault)
{
    // Without bReadNow the object holds the default until readFromRegistry is called.
    if (bReadNow)
        readFromRegistry();
}

bool BooleanPreference::readFromRegistry()
{
    uint32_t n = 0;
    // Any nonzero number reads as true, though only 1 and 0 are written.
    m_bValue = ReadDWord(n) ? n != 0 : m_bDefault;
    return true;
}

bool BooleanPreference::writeToRegistry()
{
    return WriteOrDelete(m_bValue == m_bDefault, QvRegValue::DWord(m_bValue ? 1 : 0));
}

IntPreference::IntPreference(QvRegKey& key, const QString& strName, int nDefault, bool bReadNow)
    : RegistryPreference(key, strName), m_nDefault(nDefault), m_nValue(nDefault)
{
    if (bReadNow)
        readFromRegistry();
}

bool IntPreference::readFromRegistry()
{
    uint32_t n = 0;
    // The casts here and in writeToRegistry keep negative numbers: -1 is stored as 0xFFFFFFFF and
    // comes back as -1.
    m_nValue = ReadDWord(n) ? static_cast<int>(n) : m_nDefault;
    return true;
}

bool IntPreference::writeToRegistry()
{
    return WriteOrDelete(m_nValue == m_nDefault, QvRegValue::DWord(static_cast<uint32_t>(m_nValue)));
}

UIntPreference::UIntPreference(QvRegKey& key, const QString& strName, unsigned nDefault, bool bReadNow)
    : RegistryPreference(key, strName), m_nDefault(nDefault), m_nValue(nDefault)
{
    if (bReadNow)
        readFromRegistry();
}

bool UIntPreference::readFromRegistry()
{
    uint32_t n = 0;
    m_nValue = ReadDWord(n) ? n : m_nDefault;
    return true;
}

bool UIntPreference::writeToRegistry()
{
    return WriteOrDelete(m_nValue == m_nDefault, QvRegValue::DWord(m_nValue));
}

StringPreference::StringPreference(QvRegKey& key, const QString& strName, const QString& strDefault,
                                   bool bReadNow)
    : RegistryPreference(key, strName), m_strDefault(strDefault), m_strValue(strDefault)
{
    if (bReadNow)
        readFromRegistry();
}

bool StringPreference::readFromRegistry()
{
    // ReadText leaves its argument alone on failure, so without this reset a second read would
    // keep the old text.
    if (!ReadText(m_strValue))
        m_strValue = m_strDefault;
    return true;
}

bool StringPreference::writeToRegistry()
{
    return WriteOrDelete(m_strValue == m_strDefault, QvRegValue::Text(m_strValue));
}

DirStringPreference::DirStringPreference(QvRegKey& key, const QString& strName, const QString& strDefault,
                                         bool bReadNow)
    : StringPreference(key, strName, strDefault, bReadNow)
{
    // The base constructor has already set the default or the stored text, so an empty result from
    // either is filled in here.
    setToCurDir();
}

void DirStringPreference::setToCurDir()
{
    if (m_strValue.isEmpty())
        m_strValue = QDir::currentPath();
}
