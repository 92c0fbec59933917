#pragma once

#include "platform/registry/RegistryStore.h"

#include <QByteArray>

#include <memory>
#include <mutex>

class QvRegistryTree;

// The system calls of the file store, in one place so that tests can make them fail.
class QvRegistryFileIo
{
public:
    virtual ~QvRegistryFileIo() = default;
    // Opens (creating) the lock file and takes a shared or an exclusive lock on it: the descriptor, or -1.
    virtual int Lock(const QString& strLockPath, bool bExclusive);
    virtual void Unlock(int fd);
    // The whole file; bMissing (and true) when there is none.
    virtual bool Read(const QString& strPath, QByteArray& bytes, bool& bMissing);
    // Writes a temporary file beside the target and renames it over the target.
    virtual bool WriteAtomically(const QString& strPath, const QByteArray& bytes);
};

// The store kept in one file per user. Every operation takes the file lock (shared to read, exclusive to
// change), reads the file as it is now, and writes a changed tree back atomically before the lock is
// released, so processes sharing the file see each other's writes and lose none. A file that cannot be
// read as a store is never overwritten: operations on it fail with kRegIoFailed. Thread-safe.
class QvFileRegistryStore : public QvRegistryStore
{
public:
    explicit QvFileRegistryStore(
        const QString& strPath, std::shared_ptr<QvRegistryFileIo> pIo = std::make_shared<QvRegistryFileIo>());

    // $XDG_CONFIG_HOME (or ~/.config when it is unset or not absolute)/corvane/registry.xml.
    static QString DefaultPath();
    const QString& Path() const { return m_strPath; }

    long CreateKey(QvRegRoot eRoot, const QString& strPath) override;
    bool KeyExists(QvRegRoot eRoot, const QString& strPath) override;
    long QueryValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                    QvRegValue& value) override;
    long SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                  const QvRegValue& value) override;
    long DeleteValue(QvRegRoot eRoot, const QString& strPath, const QString& strName) override;
    long EnumSubKeys(QvRegRoot eRoot, const QString& strPath, QStringList& names) override;
    long DeleteKey(QvRegRoot eRoot, const QString& strPath) override;
    long DeleteTree(QvRegRoot eRoot, const QString& strPath) override;

private:
    template <class Operation> long Run(bool bWrite, Operation operation);

    QString m_strPath;
    std::shared_ptr<QvRegistryFileIo> m_pIo;
    std::mutex m_lock;
};
