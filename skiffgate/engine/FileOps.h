#pragma once

#include <QString>
#include <QStringList>

class CDlgReport;

// The file and text helpers the update engine shares. Paths use "/"; texts from elsewhere that carry "\"
// are converted by the callers. No helper follows a symbolic link: a link is removed as a link and copied
// as a link.

// True when a comes before b in natural order: digit runs compare as numbers, other characters without
// regard to letter case ("1.2.9" before "1.2.10").
bool CompareVersionLogical(const QString& a, const QString& b);
int StrCmpLogical(const QString& a, const QString& b);
// Sorts in natural order.
void SortLogical(QStringList& names);

// Deletes the folder and everything in it, dot-files included; false when the path is empty, the folder is
// missing, or anything could not be deleted.
bool DeleteFolderTree(const QString& strPath);
// 1 when nothing is at the path; else the result of deleting the folder tree or the file (1 or 0).
int DeletePath(const QString& strPath);
// Creates the missing folders above the file; the outermost folder it created, empty when all existed,
// "error" when one could not be made (or an existing step is no folder).
QString CreateParentFolders(const QString& strPath);
// Non-zero on success; 0 also when the source is missing.
// The outermost folder above the file that does not exist yet, which CreateParentFolders would make first;
// empty when all exist.
QString MissingParentFolder(const QString& strPath);
// Removes what an interrupted safe write of the path leaves beside it ("<name>.<number>.tmp",
// "<name>.link.tmp"); folders are never touched.
void RemoveWriteTemporaries(const QString& strPath);
int CopyPath(const QString& strSource, const QString& strTarget);
int CopyPathCreatingFolders(const QString& strSource, const QString& strTarget, QString& strCreated);
bool CopyFolderTree(const QString& strSource, const QString& strTarget);
// 0 when anything (a file, a folder, a link) is at the path; else a report record 5 and 5.
int CheckFilePresent(const QString& strPath, CDlgReport* pReport);

// A relative path from outside (the server, the cache, the journal) made safe: "\" read as "/", leading
// separators dropped, no empty, "." or ".." step, no drive letter or ":" and no control character. False
// when it cannot be made safe or is empty.
bool NormaliseRelativePath(const QString& strText, QString& strOut);
// True when the path is absolute, clean (no "." or ".." steps, no doubled "/") and below the base (or
// equal to it when bAllowEqual).
bool IsPathBelow(const QString& strBase, const QString& strPath, bool bAllowEqual = false);
// True when some existing step of the path below the base (the path itself included) is a symbolic link.
bool HasSymLinkBelow(const QString& strBase, const QString& strPath);
// A folder the engine may delete recursively: absolute, clean, and at least three steps deep.
bool IsDeletableFolder(const QString& strPath);

// Digests of a regular file read in 1024-byte blocks without following a link: upper-case MD5 and
// lower-case SHA-256 hexadecimal texts. False when the file cannot be read.
bool FileDigests(const QString& strPath, QString& strMd5, QString& strSha256);
