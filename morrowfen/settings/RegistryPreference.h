#pragma once

#include "platform/registry/RegKey.h"

#include <QString>

// One named value of a preference key, with its default. Reading takes the stored value or falls back to
// the default; writing deletes the stored value when the value equals the default, so the store keeps
// only what the user changed. Assignment and conversion touch memory only. Several preferences share one
// key, which must outlive them. Used on the user-interface thread.
class RegistryPreference
{
public:
    RegistryPreference(QvRegKey& key, const QString& strName) : m_key(key), m_strName(strName) {}
    RegistryPreference(const RegistryPreference&) = default;
    RegistryPreference& operator=(const RegistryPreference&) = delete;
    ~RegistryPreference() = default;

    // Always true: whatever cannot be read gives the default.
    virtual bool readFromRegistry() = 0;
    // False when the store refused a value that differs from the default.
    virtual bool writeToRegistry() = 0;

    const QString& Name() const { return m_strName; }

protected:
    // The stored DWORD, or false for a missing value or one of another type.
    bool ReadDWord(uint32_t& nValue) const;
    // The stored text, or false for a missing value, one of another type or one longer than kMaxText.
    bool ReadText(QString& strValue) const;
    bool WriteOrDelete(bool bIsDefault, const QvRegValue& value) const;

    QvRegKey& m_key;
    QString m_strName;
};

class BooleanPreference : public RegistryPreference
{
public:
    BooleanPreference(QvRegKey& key, const QString& strName, bool bDefault, bool bReadNow);
    bool readFromRegistry() override;
    bool writeToRegistry() override;
    // Writes exactly as writeToRegistry.
    void setKey() { writeToRegistry(); }
    operator bool() const { return m_bValue; }
    bool operator=(bool bValue) { return m_bValue = bValue; }
    bool Default() const { return m_bDefault; }

private:
    bool m_bDefault;
    bool m_bValue;
};

class IntPreference : public RegistryPreference
{
public:
    IntPreference(QvRegKey& key, const QString& strName, int nDefault, bool bReadNow);
    bool readFromRegistry() override;
    bool writeToRegistry() override;
    operator int() const { return m_nValue; }
    int operator=(int nValue) { return m_nValue = nValue; }
    int Default() const { return m_nDefault; }

private:
    int m_nDefault;
    int m_nValue;
};

class UIntPreference : public RegistryPreference
{
public:
    UIntPreference(QvRegKey& key, const QString& strName, unsigned nDefault, bool bReadNow);
    bool readFromRegistry() override;
    bool writeToRegistry() override;
    operator unsigned() const { return m_nValue; }
    unsigned operator=(unsigned nValue) { return m_nValue = nValue; }
    unsigned Default() const { return m_nDefault; }

private:
    unsigned m_nDefault;
    unsigned m_nValue;
};

class StringPreference : public RegistryPreference
{
public:
    // The longest text read back; longer stored texts give the default.
    static constexpr int kMaxText = 259;

    StringPreference(QvRegKey& key, const QString& strName, const QString& strDefault, bool bReadNow);
    bool readFromRegistry() override;
    bool writeToRegistry() override;
    operator const QString&() const { return m_strValue; }
    const QString& Value() const { return m_strValue; }
    StringPreference& operator=(const QString& strValue)
    {
        m_strValue = strValue;
        return *this;
    }
    const QString& Default() const { return m_strDefault; }

protected:
    QString m_strDefault;
    QString m_strValue;
};

// A folder preference: an empty value becomes the process's current folder.
class DirStringPreference : public StringPreference
{
public:
    DirStringPreference(QvRegKey& key, const QString& strName, const QString& strDefault, bool bReadNow);
    DirStringPreference& operator=(const QString& strValue)
    {
        StringPreference::operator=(strValue);
        setToCurDir();
        return *this;
    }
    void setToCurDir();
};
