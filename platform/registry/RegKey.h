#pragma once

#include "platform/registry/RegistryStore.h"

#include <memory>

// An open key of a store: the store, the root and the key's path. Opening checks that the key exists;
// operations on a closed key fail with kRegInvalidParameter. Copying or moving a key hands the open key
// over and leaves the source closed, so one key object owns each opening.
class QvRegKey
{
public:
    QvRegKey() = default;
    QvRegKey(QvRegKey& other) noexcept { TakeFrom(other); }
    QvRegKey(QvRegKey&& other) noexcept { TakeFrom(other); }
    QvRegKey& operator=(QvRegKey& other) noexcept
    {
        if (this != &other && !SameOpening(other))
        {
            Close();
            TakeFrom(other);
        }
        return *this;
    }
    QvRegKey& operator=(QvRegKey&& other) noexcept { return *this = other; }
    ~QvRegKey() = default;

    // Create (or open) / open a key below a root or below an open key, in the current store unless one is
    // given. This key changes only on success.
    long Create(QvRegRoot eRoot, const QString& strPath, std::shared_ptr<QvRegistryStore> pStore = nullptr);
    long Create(const QvRegKey& parent, const QString& strSubKey);
    long Open(QvRegRoot eRoot, const QString& strPath, std::shared_ptr<QvRegistryStore> pStore = nullptr);
    long Open(const QvRegKey& parent, const QString& strSubKey);
    long Close();
    bool IsOpen() const { return m_pStore != nullptr; }

    long QueryValue(const QString& strName, QvRegValue& value) const;
    long SetDWORDValue(const QString& strName, uint32_t nValue) const;
    long SetStringValue(const QString& strName, const QString& strValue,
                        QvRegType eType = QvRegType::String) const;
    long SetValue(const QString& strName, const QvRegValue& value) const;
    long DeleteValue(const QString& strName) const;
    // The name of subkey nIndex in creation order; kRegNoMoreItems past the last.
    long EnumKey(int nIndex, QString& strName) const;
    // Deletes a subkey without subkeys of its own / with everything below it.
    long DeleteSubKey(const QString& strSubKey) const;
    long RecurseDeleteKey(const QString& strSubKey) const;

    QvRegRoot Root() const { return m_eRoot; }
    const QString& Path() const { return m_strPath; }
    const std::shared_ptr<QvRegistryStore>& Store() const { return m_pStore; }

private:
    void TakeFrom(QvRegKey& other)
    {
        m_pStore = std::move(other.m_pStore);
        m_eRoot = other.m_eRoot;
        m_strPath = std::move(other.m_strPath);
        other.m_pStore.reset();
        other.m_strPath.clear();
    }
    bool SameOpening(const QvRegKey& other) const
    {
        return m_pStore && m_pStore == other.m_pStore && m_eRoot == other.m_eRoot &&
               m_strPath == other.m_strPath;
    }
    QString SubPath(const QString& strSubKey) const;

    std::shared_ptr<QvRegistryStore> m_pStore;
    QvRegRoot m_eRoot = QvRegRoot::CurrentUser;
    QString m_strPath;
};
