#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Top-level trees of the store.
enum class QvRegRoot
{
    CurrentUser,
    ClassesRoot,
};

// Value types; the numbers are those the values had where the stored data came from.
enum class QvRegType : uint32_t
{
    String = 1,
    ExpandString = 2,
    DWord = 4,
};

// Results of the store's operations; 0 is success, the others keep the numbers callers know.
enum QvRegStatus : long
{
    kRegOk = 0,
    kRegNotFound = 2,
    kRegAccessDenied = 5,
    kRegInvalidParameter = 87,
    kRegNoMoreItems = 259,
    kRegIoFailed = 1016,
};

struct QvRegValue
{
    QvRegType m_eType = QvRegType::String;
    uint32_t m_nDWord = 0;
    QString m_strText;

    static QvRegValue DWord(uint32_t n) { return {QvRegType::DWord, n, QString()}; }
    static QvRegValue Text(const QString& str, QvRegType eType = QvRegType::String)
    {
        return {eType, 0, str};
    }
    bool operator==(const QvRegValue& o) const
    {
        return m_eType == o.m_eType &&
               (m_eType == QvRegType::DWord ? m_nDWord == o.m_nDWord : m_strText == o.m_strText);
    }
};

// A tree of keys, each with named typed values (the empty name is the key's default value) and
// subkeys. Key paths are separated by backslashes; key and value names are matched without regard to
// letter case and keep the case they were created with. Every operation is complete in itself, so several
// processes can share one store.
class QvRegistryStore
{
public:
    virtual ~QvRegistryStore() = default;

    // Creates the key and every missing key above it.
    virtual long CreateKey(QvRegRoot eRoot, const QString& strPath) = 0;
    virtual bool KeyExists(QvRegRoot eRoot, const QString& strPath) = 0;
    // kRegNotFound when the key or the value is missing.
    virtual long QueryValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                            QvRegValue& value) = 0;
    // The key must exist.
    virtual long SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                          const QvRegValue& value) = 0;
    virtual long DeleteValue(QvRegRoot eRoot, const QString& strPath, const QString& strName) = 0;
    // Names of the direct subkeys in the order they were created.
    virtual long EnumSubKeys(QvRegRoot eRoot, const QString& strPath, QStringList& names) = 0;
    // Deletes a key without subkeys (kRegAccessDenied while it has some). A root cannot be deleted.
    virtual long DeleteKey(QvRegRoot eRoot, const QString& strPath) = 0;
    // Deletes a key with everything below it.
    virtual long DeleteTree(QvRegRoot eRoot, const QString& strPath) = 0;

    // The store of this process: the one set last, else the user's file store.
    static std::shared_ptr<QvRegistryStore> Current();
    static void SetCurrent(std::shared_ptr<QvRegistryStore> pStore);
};

// The folder below the user's configuration folder that holds the store file.
inline constexpr const char* kQvRegistryFolder = "corvane";
inline constexpr const char* kQvRegistryFileName = "registry.xml";
