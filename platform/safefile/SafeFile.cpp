/*
 * Reads, writes and copies files through POSIX calls that refuse to open a symbolic link as the
 * last path component. Writing and copying share WriteThenRename: a callback fills a temporary
 * file beside the target, which is then renamed over it, so a failure before the rename leaves the
 * old file in place. Reading and copying also insist on a regular file, checked on the open
 * descriptor rather than on the path.
 */
#include "platform/safefile/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QByteArray Native(const QString& strPath)
{
    return QFile::encodeName(strPath);
}

QString TempPathBeside(const QString& strPath)
{
    // The same folder keeps both names on one file system, which rename needs. Process 4321 writes
    // "a.xml" through "a.xml.4321.tmp"; CShellLink::kTempNameRoom counts on this shape.
    return strPath + QStringLiteral(".%1.tmp").arg(static_cast<qint64>(::getpid()));
}

bool WriteThenRename(const QString& strPath, mode_t nMode, bool bReplaceLink,
                     const std::function<bool(int)>& fill)
{
    if (!bReplaceLink && QvIsSymLink(strPath))
        return false;
    const QString strTemp = TempPathBeside(strPath);
    ::unlink(Native(strTemp).constData());
    // O_EXCL fails if the name exists, so fill always gets a new file. The unlink above clears a
    // leftover of the same name.
    const int fd =
        ::open(Native(strTemp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, nMode);
    if (fd < 0)
        return false;
    bool bOk = fill(fd);
    // The mode given to open is cut by the umask: under 077, 0755 would end as 0700. This sets the
    // exact bits.
    if (::fchmod(fd, nMode) != 0)
        bOk = false;
    // Closing can report a delayed write error, so its result must be known before the rename.
    if (::close(fd) != 0)
        bOk = false;
    // rename replaces the directory entry itself, so a link at the target is swapped out and the
    // file it points to stays untouched.
    if (bOk && ::rename(Native(strTemp).constData(), Native(strPath).constData()) == 0)
        return true;
    ::unlink(Native(strTemp).constData());
    return false;
}
} // namespace

bool QvIsSymLink(const QString& strPath)
{
    struct stat st
    {
    };
    return ::lstat(Native(strPath).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool QvWriteAll(int fd, const char* pBytes, size_t nLength)
{
    while (nLength > 0)
    {
        const ssize_t n = ::write(fd, pBytes, nLength);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on with the rest.
        pBytes += n;
        nLength -= static_cast<size_t>(n);
    }
    return true;
}

bool QvWriteFileNoFollow(const QString& strPath, const QByteArray& bytes)
{
    return QvWriteFileNoFollow(strPath, bytes, 0644);
}

bool QvWriteFileNoFollow(const QString& strPath, const QByteArray& bytes, unsigned nMode)
{
    return WriteThenRename(strPath, static_cast<mode_t>(nMode & 07777), false,
                           [&](int fd)
                           { return QvWriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())); });
}

bool QvReadFileNoFollow(const QString& strPath, size_t nChunk,
                        const std::function<void(const char*, size_t)>& sink)
{
    const int fd = ::open(Native(strPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return false;
    }
    // With a size of 0 read would return 0 at once, which the loop takes for the end of the file.
    QByteArray buffer(static_cast<qsizetype>(nChunk == 0 ? 1 : nChunk), Qt::Uninitialized);
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // Chunks can be shorter than nChunk, and the sink may have received some before a later
        // read error returns false.
        sink(buffer.constData(), static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool QvCopyFileNoFollow(const QString& strSource, const QString& strTarget)
{
    const int src = ::open(Native(strSource).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(src);
        return false;
    }
    // The set-user-ID and set-group-ID bits are not copied: a source with 04755 gives a target
    // with 0755.
    const bool bOk =
        WriteThenRename(strTarget, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID), true,
                        [&](int fd)
                        {
                            char buffer[65536];
                            for (;;)
                            {
                                const ssize_t n = ::read(src, buffer, sizeof buffer);
                                if (n < 0 && errno == EINTR)
                                    continue;
                                if (n < 0)
                                    return false;
                                if (n == 0)
                                    return true;
                                if (!QvWriteAll(fd, buffer, static_cast<size_t>(n)))
                                    return false;
                            }
                        });
    ::close(src);
    return bOk;
}

int QvCreateFileExclusive(const QString& strPath)
{
    return ::open(Native(strPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void QvCloseFile(int fd)
{
    // Ignoring negative values lets callers pass on the -1 of a failed QvCreateFileExclusive.
    if (fd >= 0)
        ::close(fd);
}
