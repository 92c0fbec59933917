/*
 * Keeps a registry tree in an XML file and runs each operation on a freshly loaded copy of it. The
 * public methods pass a lambda to Run, which locks, reads, parses, applies the lambda and, for a
 * changed tree, writes back. Nothing of the tree is cached between calls, so the file is the only
 * state that lasts. System calls go through the QvRegistryFileIo object, whose Lock and Unlock
 * must bracket the read and the write.
 */
#include "platform/registry/FileRegistryStore.h"

#include "platform/registry/RegistryTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int QvRegistryFileIo::Lock(const QString& strLockPath, bool bExclusive)
{
    const QByteArray path = QFile::encodeName(strLockPath);
    int fd = -1;
    // A signal can interrupt open and flock, so EINTR means try again, not failure.
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    int nResult = -1;
    do
        nResult = ::flock(fd, bExclusive ? LOCK_EX : LOCK_SH);
    while (nResult != 0 && errno == EINTR);
    if (nResult != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

void QvRegistryFileIo::Unlock(int fd)
{
    // Closing the descriptor also drops the flock, as O_CLOEXEC keeps it from programs started
    // meanwhile. A negative fd is ignored.
    if (fd >= 0)
        ::close(fd);
}

bool QvRegistryFileIo::Read(const QString& strPath, QByteArray& bytes, bool& bMissing)
{
    QFile file(strPath);
    bMissing = !file.exists();
    if (bMissing)
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll has no failure result of its own, so a read cut short shows only in error().
    return file.error() == QFileDevice::NoError;
}

bool QvRegistryFileIo::WriteAtomically(const QString& strPath, const QByteArray& bytes)
{
    QSaveFile file(strPath);
    // Without this, QSaveFile could write straight into the target where no temporary file can be
    // created, and a crash could leave it half written.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size())
    {
        file.cancelWriting();
        return false;
    }
    // Buffered data may fail only here; on false the target keeps its old content.
    return file.commit();
}

QvFileRegistryStore::QvFileRegistryStore(const QString& strPath, std::shared_ptr<QvRegistryFileIo> pIo)
    : m_strPath(strPath), m_pIo(std::move(pIo))
{
}

QString QvFileRegistryStore::DefaultPath()
{
    QString strConfig = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (strConfig.isEmpty() || !QDir::isAbsolutePath(strConfig))
        strConfig = QDir::homePath() + QStringLiteral("/.config");
    return QDir(QDir(strConfig).filePath(QString::fromLatin1(kQvRegistryFolder)))
        .filePath(QString::fromLatin1(kQvRegistryFileName));
}

// Returns the operation's own result, or kRegIoFailed when locking, reading, parsing or writing
// fails.
template <class Operation> long QvFileRegistryStore::Run(bool bWrite, Operation operation)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const QString strFolder = QFileInfo(m_strPath).absolutePath();
    QvRegistryTree tree;
    // With no folder there is no store yet, so a read sees an empty tree and creates neither
    // folder nor lock file.
    if (!bWrite && !QFileInfo::exists(strFolder))
        return operation(tree);
    if (bWrite && !QDir().mkpath(strFolder))
        return kRegIoFailed;

    // The lock sits on a separate file because a write renames a new file over m_strPath; a lock
    // on the data file would stay with the replaced one.
    const int fd = m_pIo->Lock(m_strPath + QStringLiteral(".lock"), bWrite);
    if (fd < 0)
        return kRegIoFailed;
    long nResult = kRegIoFailed;
    QByteArray bytes;
    bool bMissing = false;
    // A missing file skips FromXml and leaves the tree empty, so the first write starts a new
    // store.
    if (m_pIo->Read(m_strPath, bytes, bMissing) && (bMissing || tree.FromXml(bytes)))
    {
        nResult = operation(tree);
        // An unmodified tree causes no write. A failed write replaces even a successful result,
        // since the change was not stored.
        if (bWrite && tree.IsModified() && !m_pIo->WriteAtomically(m_strPath, tree.ToXml()))
            nResult = kRegIoFailed;
    }
    m_pIo->Unlock(fd);
    return nResult;
}

long QvFileRegistryStore::CreateKey(QvRegRoot eRoot, const QString& strPath)
{
    return Run(true, [&](QvRegistryTree& tree) { return tree.CreateKey(eRoot, strPath); });
}

// An I/O failure also gives false, so false does not prove that the key is absent.
bool QvFileRegistryStore::KeyExists(QvRegRoot eRoot, const QString& strPath)
{
    return Run(false, [&](QvRegistryTree& tree)
               { return tree.KeyExists(eRoot, strPath) ? kRegOk : kRegNotFound; }) == kRegOk;
}

long QvFileRegistryStore::QueryValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                                     QvRegValue& value)
{
    return Run(false, [&](QvRegistryTree& tree) { return tree.QueryValue(eRoot, strPath, strName, value); });
}

long QvFileRegistryStore::SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                                   const QvRegValue& value)
{
    return Run(true, [&](QvRegistryTree& tree) { return tree.SetValue(eRoot, strPath, strName, value); });
}

long QvFileRegistryStore::DeleteValue(QvRegRoot eRoot, const QString& strPath, const QString& strName)
{
    return Run(true, [&](QvRegistryTree& tree) { return tree.DeleteValue(eRoot, strPath, strName); });
}

long QvFileRegistryStore::EnumSubKeys(QvRegRoot eRoot, const QString& strPath, QStringList& names)
{
    // Cleared before Run, so the list is empty even when Run fails before reaching the operation.
    names.clear();
    return Run(false, [&](QvRegistryTree& tree) { return tree.EnumSubKeys(eRoot, strPath, names); });
}

long QvFileRegistryStore::DeleteKey(QvRegRoot eRoot, const QString& strPath)
{
    return Run(true, [&](QvRegistryTree& tree) { return tree.DeleteKey(eRoot, strPath); });
}

long QvFileRegistryStore::DeleteTree(QvRegRoot eRoot, const QString& strPath)
{
    return Run(true, [&](QvRegistryTree& tree) { return tree.DeleteTree(eRoot, strPath); });
}
