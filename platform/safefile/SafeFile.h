#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

// File operations for folders that others can write into (download caches, backup folders, logs): a
// symbolic link at the named path is never followed, and a replaced file is swapped in whole by a rename
// so that readers never see half of it.

// True when the path itself is a symbolic link (dangling or not).
bool QvIsSymLink(const QString& strPath);
// Writes the bytes to a new file beside the path and renames it over the path. False when the path is a
// symbolic link or anything fails; the old file is then unchanged.
bool QvWriteFileNoFollow(const QString& strPath, const QByteArray& bytes);
// The same, the new file getting the permission bits nMode (for example 0755) instead of 0644.
bool QvWriteFileNoFollow(const QString& strPath, const QByteArray& bytes, unsigned nMode);
// Copies a regular file (its permission bits too) the same way; a symbolic link at the target is replaced,
// never written through. False when the source is no regular file or is a symbolic link.
bool QvCopyFileNoFollow(const QString& strSource, const QString& strTarget);
// Reads a regular file in chunks of nChunk bytes. False when it is a symbolic link, no regular file,
// or cannot be read.
bool QvReadFileNoFollow(const QString& strPath, size_t nChunk,
                        const std::function<void(const char*, size_t)>& sink);
// Creates a new file exclusively (never through a link) for writing: a descriptor, or -1.
int QvCreateFileExclusive(const QString& strPath);
void QvCloseFile(int fd);
// Writes all bytes to a descriptor; false on any error.
bool QvWriteAll(int fd, const char* pBytes, size_t nLength);
