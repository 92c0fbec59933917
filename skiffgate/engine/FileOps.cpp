/*
 * Examines, copies and deletes files and folder trees, orders names naturally and judges paths as
 * text. IsDir and Exists ask Status, which describes a link itself, so the recursive copy and
 * delete do not descend into linked folders. Both recursions list a folder's names through Entries
 * before they change it, and stop at the first failure without undoing earlier work. The path
 * checks at the end are separate: the copy and delete functions do not call them, so a caller has
 * to ask first.
 */
#include "skiffgate/engine/FileOps.h"

#include "platform/safefile/SafeFile.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/config/ResultCodes.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
fs::path FsPath(const QString& strPath)
{
    return fs::path(strPath.toStdString());
}

// Looks at a link itself, not its destination. A failed lookup throws nothing; its status counts
// as neither existing nor a folder.
fs::file_status Status(const QString& strPath)
{
    std::error_code ec;
    return fs::symlink_status(FsPath(strPath), ec);
}

// False for a link to a folder, which keeps the recursive functions out of linked trees.
bool IsDir(const QString& strPath)
{
    return fs::is_directory(Status(strPath));
}

bool Exists(const QString& strPath)
{
    return fs::exists(Status(strPath));
}

QString ChildPath(const QString& strFolder, const QString& strName)
{
    return strFolder.endsWith(u'/') ? strFolder + strName : strFolder + u'/' + strName;
}

// A symbolic link is copied as a link with the same text; what it points to is never read. The new link
// replaces the target by a rename.
bool CopyLinkOrFile(const QString& strSource, const QString& strTarget)
{
    if (!fs::is_symlink(Status(strSource)))
        return QvCopyFileNoFollow(strSource, strTarget);
    std::error_code ec;
    const fs::path linkText = fs::read_symlink(FsPath(strSource), ec);
    if (ec || fs::is_directory(Status(strTarget)))
        return false;
    // RemoveWriteTemporaries recognises this suffix, so the two have to change together.
    const fs::path temp = FsPath(strTarget + QStringLiteral(".link.tmp"));
    fs::remove(temp, ec);
    fs::create_symlink(linkText, temp, ec);
    if (ec)
        return false;
    fs::rename(temp, FsPath(strTarget), ec);
    if (ec)
        fs::remove(temp, ec);
    return !ec;
}

// A failure to open the folder or to advance in it clears bOk; the names gathered until then are
// still returned.
QStringList Entries(const QString& strFolder, bool& bOk)
{
    QStringList names;
    std::error_code ec;
    fs::directory_iterator it(FsPath(strFolder), ec);
    bOk = !ec;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.append(QString::fromStdString(it->path().filename().string()));
    if (ec)
        bOk = false;
    return names;
}
} // namespace

// Walks both texts together and returns -1, 0 or 1. Zero does not mean identical texts: "V1.02"
// and "v1.2" compare equal, as letter case and leading zeros do not count.
int StrCmpLogical(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size())
    {
        const QChar ca = a[i];
        const QChar cb = b[j];
        if (ca.isDigit() && cb.isDigit())
        {
            qsizetype ei = i;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            qsizetype ej = j;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros are skipped but the last digit stays, so "000" becomes "0" and not an
            // empty run.
            qsizetype si = i;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            qsizetype sj = j;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            const qsizetype li = ei - si;
            const qsizetype lj = ej - sj;
            // Without leading zeros the longer run is the larger number: for "10" against "9" the
            // lengths 2 and 1 decide. Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (li != lj)
                return li < lj ? -1 : 1;
            const int c = QStringView(a).mid(si, li).compare(QStringView(b).mid(sj, lj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar la = ca.toLower();
        const QChar lb = cb.toLower();
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool CompareVersionLogical(const QString& a, const QString& b)
{
    return StrCmpLogical(a, b) < 0;
}

// The sort is stable, so names that compare equal, such as "a" and "A", keep their given order.
void SortLogical(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), CompareVersionLogical);
}

// Works depth first, because fs::remove takes a folder only when it is empty. The root and a link
// to a folder are refused too. What was deleted before a failure stays deleted.
bool DeleteFolderTree(const QString& strPath)
{
    if (strPath.isEmpty() || strPath == u"/" || !IsDir(strPath))
        return false;
    bool bOk = false;
    const QStringList names = Entries(strPath, bOk);
    if (!bOk)
        return false;
    for (const QString& strName : names)
    {
        const QString strChild = ChildPath(strPath, strName);
        std::error_code ec;
        if (IsDir(strChild))
        {
            if (!DeleteFolderTree(strChild))
                return false;
        }
        else if (!fs::remove(FsPath(strChild), ec) || ec)
            return false;
    }
    std::error_code ec;
    return fs::remove(FsPath(strPath), ec) && !ec;
}

int DeletePath(const QString& strPath)
{
    if (!Exists(strPath))
        return 1;
    if (IsDir(strPath))
        return DeleteFolderTree(strPath) ? 1 : 0;
    std::error_code ec;
    return fs::remove(FsPath(strPath), ec) && !ec ? 1 : 0;
}

// Goes down one step at a time to know the first folder it had to make. With only "/a" present,
// "/a/b/c/f.txt" makes "/a/b" and "/a/b/c" and returns "/a/b". Compare the result with "error"
// before using it as a path.
QString CreateParentFolders(const QString& strPath)
{
    const qsizetype nLast = strPath.lastIndexOf(u'/');
    if (nLast <= 0)
        return QString();
    // Mostly the folder is there: one look instead of one for each step.
    if (IsDir(strPath.left(nLast)))
        return QString();
    const QStringList parts = strPath.left(nLast).split(u'/', Qt::SkipEmptyParts);
    QString strSoFar = strPath.startsWith(u'/') ? QStringLiteral("/") : QString();
    QString strCreated;
    for (const QString& strPart : parts)
    {
        strSoFar += strPart;
        const fs::file_status st = Status(strSoFar);
        if (!fs::exists(st))
        {
            std::error_code ec;
            if (!fs::create_directory(FsPath(strSoFar), ec) || ec)
                return QStringLiteral("error");
            if (strCreated.isEmpty())
                strCreated = strSoFar;
        }
        else if (!fs::is_directory(st))
            return QStringLiteral("error");
        strSoFar += u'/';
    }
    return strCreated;
}

QString MissingParentFolder(const QString& strPath)
{
    const qsizetype nLast = strPath.lastIndexOf(u'/');
    if (nLast <= 0)
        return QString();
    QString strSoFar = strPath.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (const QString& strPart : strPath.left(nLast).split(u'/', Qt::SkipEmptyParts))
    {
        strSoFar += strPart;
        if (!Exists(strSoFar))
            return strSoFar;
        strSoFar += u'/';
    }
    return QString();
}

void RemoveWriteTemporaries(const QString& strPath)
{
    const qsizetype nLast = strPath.lastIndexOf(u'/');
    if (nLast < 0)
        return;
    const QString strFolder = nLast == 0 ? QStringLiteral("/") : strPath.left(nLast);
    const QString strPrefix = strPath.mid(nLast + 1) + u'.';
    bool bOk = false;
    for (const QString& strName : Entries(strFolder, bOk))
    {
        if (!strName.startsWith(strPrefix) || !strName.endsWith(QStringLiteral(".tmp")))
            continue;
        // The 4 is the length of ".tmp". For the file "a.txt", the name "a.txt.17.tmp" leaves
        // "17". For "a.txt.tmp" the length is 9 - 6 - 4 = -1, which mid takes as the whole rest,
        // "tmp"; that is neither a number nor "link", so the file stays.
        const QString strMiddle = strName.mid(strPrefix.size(), strName.size() - strPrefix.size() - 4);
        const bool bNumber = !strMiddle.isEmpty() && std::all_of(strMiddle.cbegin(), strMiddle.cend(),
                                                                 [](QChar c) { return c.isDigit(); });
        const QString strChild = ChildPath(strFolder, strName);
        if ((bNumber || strMiddle == u"link") && !IsDir(strChild))
        {
            std::error_code ec;
            fs::remove(FsPath(strChild), ec);
        }
    }
}

// strCreated is set before the copy starts, so the caller learns of a new folder even when 0 is
// returned. It can also hold "error", which is no path.
int CopyPathCreatingFolders(const QString& strSource, const QString& strTarget, QString& strCreated)
{
    strCreated.clear();
    if (!Exists(strSource))
        return 0;
    strCreated = CreateParentFolders(strTarget);
    if (strCreated == u"error")
        return 0;
    if (IsDir(strSource))
        return CopyFolderTree(strSource, strTarget) ? 1 : 0;
    return CopyLinkOrFile(strSource, strTarget) ? 1 : 0;
}

int CopyPath(const QString& strSource, const QString& strTarget)
{
    QString strCreated;
    return CopyPathCreatingFolders(strSource, strTarget, strCreated);
}

bool CopyFolderTree(const QString& strSource, const QString& strTarget)
{
    if (!IsDir(strSource))
        return false;
    bool bOk = false;
    const QStringList names = Entries(strSource, bOk);
    if (!bOk)
        return false;
    // The names were listed before this point, so a target created directly inside the source is
    // not among them.
    const fs::file_status st = Status(strTarget);
    if (!fs::exists(st))
    {
        std::error_code ec;
        if (!fs::create_directory(FsPath(strTarget), ec) || ec)
            return false;
    }
    else if (!fs::is_directory(st))
        return false;
    for (const QString& strName : names)
    {
        const QString strFrom = ChildPath(strSource, strName);
        const QString strTo = ChildPath(strTarget, strName);
        if (IsDir(strFrom))
        {
            if (!CopyFolderTree(strFrom, strTo))
                return false;
        }
        else if (!CopyLinkOrFile(strFrom, strTo))
            return false;
    }
    return true;
}

int CheckFilePresent(const QString& strPath, CDlgReport* pReport)
{
    if (Exists(strPath))
        return 0;
    if (pReport)
        pReport->Add(kUpdOpenFile, strPath);
    return kUpdOpenFile;
}

// strOut is cleared before strText is read, so the two must be different strings. It is filled
// only on success: "\AutoUpdate\x" gives "AutoUpdate/x", while "a//b" and "a/" are refused.
bool NormaliseRelativePath(const QString& strText, QString& strOut)
{
    strOut.clear();
    QString strPath = strText;
    strPath.replace(u'\\', u'/');
    const QStringList steps = strPath.split(u'/', Qt::KeepEmptyParts);
    QStringList kept;
    bool bLeading = true;
    for (const QString& strStep : steps)
    {
        if (strStep.isEmpty())
        {
            if (bLeading)
                continue;
            return false;
        }
        bLeading = false;
        if (strStep == u"." || strStep == u"..")
            return false;
        for (const QChar c : strStep)
            if (c.unicode() < 0x20 || c == u':' || c.unicode() == 0x7f)
                return false;
        kept.append(strStep);
    }
    if (kept.isEmpty())
        return false;
    strOut = kept.join(u'/');
    return true;
}

bool IsPathBelow(const QString& strBase, const QString& strPath, bool bAllowEqual)
{
    if (!strBase.startsWith(u'/') || !strPath.startsWith(u'/'))
        return false;
    if (QDir::cleanPath(strPath) != strPath || QDir::cleanPath(strBase) != strBase)
        return false;
    if (strPath == strBase)
        return bAllowEqual;
    // The closing slash keeps "/opt/app2" from counting as below "/opt/app"; the root already has
    // one.
    const QString strPrefix = strBase == u"/" ? strBase : strBase + u'/';
    return strPath.startsWith(strPrefix) && strPath.size() > strPrefix.size();
}

// Also true when the path is not below the base, so a caller that refuses on true refuses that
// case as well. The base itself is not examined.
bool HasSymLinkBelow(const QString& strBase, const QString& strPath)
{
    if (!IsPathBelow(strBase, strPath))
        return true;
    QString strSoFar = strBase;
    for (const QString& strStep : strPath.mid(strBase.size() + 1).split(u'/'))
    {
        strSoFar += u'/' + strStep;
        if (QvIsSymLink(strSoFar))
            return true;
    }
    return false;
}

// Judges the text alone, without a look at the disk: "/opt/app/data" has three steps and passes,
// "/usr/lib" has two and does not.
bool IsDeletableFolder(const QString& strPath)
{
    return strPath.startsWith(u'/') && QDir::cleanPath(strPath) == strPath &&
           strPath.split(u'/', Qt::SkipEmptyParts).size() >= 3;
}

// Both digests come from a single pass, so they describe the same bytes. The outputs keep their
// old values when reading fails.
bool FileDigests(const QString& strPath, QString& strMd5, QString& strSha256)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!QvReadFileNoFollow(strPath, 1024,
                            [&](const char* p, size_t n)
                            {
                                md5.addData(QByteArrayView(p, static_cast<qsizetype>(n)));
                                sha.addData(QByteArrayView(p, static_cast<qsizetype>(n)));
                            }))
        return false;
    strMd5 = QString::fromLatin1(md5.result().toHex()).toUpper();
    strSha256 = QString::fromLatin1(sha.result().toHex());
    return true;
}
