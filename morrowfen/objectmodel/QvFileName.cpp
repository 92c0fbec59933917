/*
 * Turns byte file names into strings that Qt can open, and back again. FromNative passes UTF-8
 * names through and gives any other a symbolic link, stored under the link root in a folder named
 * by a hash; ToNative reads that link to get the bytes back, and the Shown functions produce the
 * text for people. ListFiles and ListEntries read folders as raw bytes and pass what they find
 * through FromNative, so listing can create links on disk. Shared state is the link root, settled
 * once per process, and a mutex-guarded table from hash to link name that ShownIn consults.
 */
#include "morrowfen/objectmodel/QvFileName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// The length of the UTF-8 sequence at p, or 0 where none starts there.
int Utf8Length(const unsigned char* p, qsizetype nLeft)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int nLength = 0;
    char32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF)
        nLength = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        nLength = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        nLength = 4, code = c & 0x07;
    else
        return 0;
    if (nLeft < nLength)
        return 0;
    for (int k = 1; k < nLength; ++k)
    {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3F);
    }
    // The value tells what the byte pattern cannot: E0 80 80 decodes to 0, an overlong form, and
    // ED A0 80 to D800, a surrogate; both are refused.
    if ((nLength == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (nLength == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return nLength;
}

bool IsUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();)
    {
        const int n = Utf8Length(p + i, bytes.size() - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool FromGb18030(const QByteArray& bytes, QString& strText)
{
    const iconv_t convert = ::iconv_open("UTF-8", "GB18030");
    if (convert == reinterpret_cast<iconv_t>(-1))
        return false;
    // Four output bytes for each input byte is more than the conversion needs, so iconv does not
    // stop for lack of room.
    std::string out(static_cast<std::size_t>(bytes.size()) * 4 + 4, '\0');
    QByteArray in = bytes;
    char* pIn = in.data();
    std::size_t nIn = static_cast<std::size_t>(in.size());
    char* pOut = out.data();
    std::size_t nOut = out.size();
    const std::size_t nDone = ::iconv(convert, &pIn, &nIn, &pOut, &nOut);
    ::iconv_close(convert);
    if (nDone == static_cast<std::size_t>(-1) || nIn != 0)
        return false;
    strText = QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size() - nOut));
    return true;
}

// Tries UTF-8, then GB18030, then escapes. Latin-1 "caf" followed by byte E9 is neither, E9 being
// a GB18030 lead byte with nothing after it, so it is shown as caf\xe9.
QString ShownPart(const QByteArray& part)
{
    if (IsUtf8(part))
        return QString::fromUtf8(part);
    QString strText;
    if (FromGb18030(part, strText))
        return strText;
    strText.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(part.constData());
    for (qsizetype i = 0; i < part.size();)
    {
        const int n = Utf8Length(p + i, part.size() - i);
        if (n == 0)
        {
            strText += QStringLiteral("\\x%1").arg(p[i], 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        strText += QString::fromUtf8(part.constData() + i, n);
        i += n;
    }
    return strText;
}

// The folder of the links, the user's own.
const QByteArray& LinkRoot()
{
    static const QByteArray root = []
    {
        // The same folder whatever the program's name, so that a task saved by the window opens alike in a
        // command-line run.
        const QString strCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        const QString strBase = strCache.isEmpty()
                                    ? QDir::tempPath() + QStringLiteral("/corvane-names-%1").arg(::getuid())
                                    : strCache + QStringLiteral("/corvane/names");
        return QFile::encodeName(QDir::cleanPath(strBase));
    }();
    return root;
}

// Whether the folder of the links is there, made when missing, and no one else's.
bool MadeLinkRoot()
{
    // Settled at the first call: a failure then holds for the rest of the process, and FromNative
    // answers with shown forms.
    static const bool bMade = []
    {
        const QByteArray& root = LinkRoot();
        std::error_code error;
        std::filesystem::create_directories(root.toStdString(), error);
        struct stat info = {};
        // lstat, not stat, so that a symbolic link standing in the folder's place is refused, as
        // is a folder of another user.
        if (::lstat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            return false;
        return ::chmod(root.constData(), 0700) == 0;
    }();
    return bMade;
}

// Guards s_linkNames; it is held for single look-ups and inserts, not during file system calls.
std::mutex s_mutex;
// Link folder's hash to the link's name in it, as this process made or found it.
QHash<QByteArray, QByteArray> s_linkNames;

// A link's own path and what follows it (from its '/' on), or false when the path is none of ours.
bool SplitLinked(const QByteArray& path, QByteArray& link, QByteArray& rest)
{
    // Judged by the text alone, without looking at the disk. For root/HASH/name/sub the link is
    // root/HASH/name and the rest is /sub; root/HASH with no name after it is not a link.
    const QByteArray& root = LinkRoot();
    if (root.isEmpty() || !path.startsWith(root + '/'))
        return false;
    const qsizetype nHash = root.size() + 1;
    const qsizetype nName = path.indexOf('/', nHash);
    if (nName < 0)
        return false;
    const qsizetype nEnd = path.indexOf('/', nName + 1);
    link = path.left(nEnd < 0 ? path.size() : nEnd);
    rest = nEnd < 0 ? QByteArray() : path.mid(nEnd);
    return true;
}

QByteArray ReadLink(const QByteArray& link)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), buffer.size());
    // readlink adds no terminating null and cuts a long target without an error, so a filled
    // buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return QByteArray();
    return QByteArray(buffer.data(), n);
}

// A file name of at most kMaxName bytes in UTF-8, its end (the extension) kept.
QString Fitted(QString strName)
{
    // Characters go from just before the last eight: 300 ASCII characters become the first 232 and
    // the last 8.
    constexpr qsizetype kMaxName = 240;
    const QString strEnd = strName.right(8);
    while (strName.toUtf8().size() > kMaxName && strName.size() > strEnd.size())
    {
        strName.remove(strName.size() - strEnd.size() - 1, 1);
        // Removing the low half of a surrogate pair leaves its high half at this place; it goes
        // too, or the name would hold half a character.
        if (strName.size() > strEnd.size() &&
            strName.at(strName.size() - strEnd.size() - 1).isHighSurrogate())
            strName.remove(strName.size() - strEnd.size() - 1, 1);
    }
    return strName;
}

QByteArray Absolute(const QByteArray& native)
{
    // A link's relative target would be resolved from the link's folder, not from the current one,
    // so targets must be absolute.
    if (native.startsWith('/'))
        return native;
    std::error_code error;
    const std::string strHere = std::filesystem::current_path(error).native();
    return QByteArray::fromStdString(strHere) + '/' + native;
}
} // namespace

QString QvFileName::Shown(const QByteArray& native)
{
    if (IsUtf8(native))
        return QString::fromUtf8(native);
    // Each part is judged alone, so one GBK folder does not change how a UTF-8 name below it is
    // read. Cutting at '/' splits no character, as that byte never occurs inside a GB18030
    // sequence.
    QStringList parts;
    for (const QByteArray& part : native.split('/'))
        parts.append(ShownPart(part));
    return parts.join(u'/');
}

QString QvFileName::Shown(const QString& strPath)
{
    if (!IsLinked(strPath))
        return strPath;
    return Shown(ToNative(strPath));
}

QString QvFileName::ShownFileName(const QString& strPath)
{
    const QString strShown = Shown(strPath);
    const qsizetype nSlash = strShown.startsWith(u'/')
                                 ? strShown.lastIndexOf(u'/')
                                 : std::max(strShown.lastIndexOf(u'/'), strShown.lastIndexOf(u'\\'));
    return strShown.mid(nSlash + 1);
}

QString QvFileName::ShownIn(const QString& strText)
{
    const QByteArray& root = LinkRoot();
    if (root.isEmpty())
        return strText;
    const QString strRoot = QString::fromUtf8(root) + u'/';
    qsizetype nAt = strText.indexOf(strRoot);
    if (nAt < 0)
        return strText;
    QString strShown;
    qsizetype nCopied = 0;
    // nCopied marks how far the text has been taken over; a root that proves to start no known
    // link is stepped over and later copied as ordinary text.
    for (; nAt >= 0; nAt = strText.indexOf(strRoot, nAt + 1))
    {
        const qsizetype nHash = nAt + strRoot.size();
        const qsizetype nSlash = strText.indexOf(u'/', nHash);
        if (nSlash < 0)
            break;
        const QByteArray hash = strText.mid(nHash, nSlash - nHash).toUtf8();
        QByteArray name;
        {
            const std::lock_guard<std::mutex> lock(s_mutex);
            name = s_linkNames.value(hash);
        }
        if (name.isEmpty())
        {
            // Made by another process: the folder holds the one link.
            if (DIR* pDir = ::opendir((root + '/' + hash).constData()))
            {
                while (const dirent* pEntry = ::readdir(pDir))
                {
                    if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
                        name = pEntry->d_name;
                }
                ::closedir(pDir);
            }
        }
        const QString strName = QString::fromUtf8(name);
        // The text has no mark where a path ends, so the link's name must follow the hash letter
        // for letter. Its length then tells where to stop, and what comes after, such as a closing
        // quote, is kept.
        if (name.isEmpty() || QStringView(strText).mid(nSlash + 1, strName.size()) != strName)
            continue;
        const qsizetype nEnd = nSlash + 1 + strName.size();
        strShown += QStringView(strText).mid(nCopied, nAt - nCopied);
        strShown += Shown(strText.mid(nAt, nEnd - nAt));
        nCopied = nEnd;
        nAt = nEnd - 1;
    }
    return strShown + strText.mid(nCopied);
}

QString QvFileName::FromNative(const QByteArray& native)
{
    if (IsUtf8(native))
        return QString::fromUtf8(native);
    const QByteArray target = Absolute(native);
    const QByteArray& root = LinkRoot();
    const QString strShown = Shown(target);
    if (!MadeLinkRoot())
        return strShown;
    // The hash of the absolute target names the folder, so the same file gets the same link in
    // each run, and different files that are shown alike do not collide.
    const QByteArray hash = QCryptographicHash::hash(target, QCryptographicHash::Sha1).toHex().left(24);
    const QByteArray folder = root + '/' + hash;
    const QByteArray name = Fitted(strShown.mid(strShown.lastIndexOf(u'/') + 1)).toUtf8();
    const QByteArray link = folder + '/' + name;
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return strShown;
    if (::symlink(target.constData(), link.constData()) != 0)
    {
        // Made before, by this run or another: kept when it points where it should.
        if (errno != EEXIST || ReadLink(link) != target)
        {
            ::unlink(link.constData());
            if (::symlink(target.constData(), link.constData()) != 0)
                return strShown;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_linkNames.insert(hash, name);
    }
    return QString::fromUtf8(link);
}

QByteArray QvFileName::ToNative(const QString& strPath)
{
    const QByteArray path = QFile::encodeName(strPath);
    QByteArray link, rest;
    if (!SplitLinked(path, link, rest))
        return path;
    const QByteArray target = ReadLink(link);
    // A link that cannot be read gives the path back unchanged; rest is appended for paths that
    // lie below a linked folder.
    return target.isEmpty() ? path : target + rest;
}

QString QvFileName::Folder(const QString& strPath)
{
    if (!IsLinked(strPath))
        return QFileInfo(strPath).path();
    const QByteArray native = ToNative(strPath);
    const qsizetype nSlash = native.lastIndexOf('/');
    // A file right under the root has its slash at 0 and gets "/". The folder goes through
    // FromNative because its own name may not be UTF-8 either.
    return FromNative(nSlash <= 0 ? QByteArray("/") : native.left(nSlash));
}

bool QvFileName::IsLinked(const QString& strPath)
{
    QByteArray link, rest;
    return SplitLinked(QFile::encodeName(strPath), link, rest);
}

bool QvFileName::ListFiles(const QString& strFolder, bool bRecursive, QStringList& files,
                           const std::function<bool()>& fnCancelled)
{
    files.clear();
    QByteArray start = ToNative(strFolder);
    while (start.size() > 1 && start.endsWith('/'))
        start.chop(1);
    // A stack in place of recursion, with one folder open at a time. A folder that cannot be
    // opened is skipped, and the answer is still true.
    std::vector<QByteArray> folders{start};
    while (!folders.empty())
    {
        const QByteArray folder = folders.back();
        folders.pop_back();
        DIR* pDir = ::opendir(folder.constData());
        if (!pDir)
            continue;
        std::vector<QByteArray> below;
        while (const dirent* pEntry = ::readdir(pDir))
        {
            if (fnCancelled && fnCancelled())
            {
                ::closedir(pDir);
                files.clear();
                return false;
            }
            if (pEntry->d_name[0] == '.')
                continue;
            const QByteArray path = folder + '/' + pEntry->d_name;
            struct stat info = {};
            // stat follows links, so a link to a regular file is listed and a broken one is passed
            // over.
            if (::stat(path.constData(), &info) != 0)
                continue;
            if (S_ISREG(info.st_mode))
                files.append(FromNative(path));
            else if (S_ISDIR(info.st_mode) && bRecursive)
            {
                struct stat own = {};
                // lstat looks at the entry itself: a link to a folder is not entered, so a link to
                // a parent cannot make the walk endless.
                if (::lstat(path.constData(), &own) == 0 && !S_ISLNK(own.st_mode))
                    below.push_back(path);
            }
        }
        ::closedir(pDir);
        // Pushed in reverse, so that the first subfolder read is the next one popped: a folder's
        // own files come first, then each subfolder's whole tree in turn.
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }
    return true;
}

QStringList QvFileName::ListEntries(const QString& strFolder)
{
    QStringList entries;
    QByteArray folder = ToNative(strFolder);
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    DIR* pDir = ::opendir(folder.constData());
    if (!pDir)
        return entries;
    while (const dirent* pEntry = ::readdir(pDir))
    {
        // Nothing is asked about the entry's type, so broken links and special files are listed
        // too.
        if (pEntry->d_name[0] != '.')
            entries.append(FromNative(folder + '/' + pEntry->d_name));
    }
    ::closedir(pDir);
    return entries;
}

// Names come back as bare bytes without the folder, and no links are made for them.
QList<QByteArray> QvFileName::NamesNotUtf8(const QString& strFolder)
{
    QList<QByteArray> names;
    DIR* pDir = ::opendir(ToNative(strFolder).constData());
    if (!pDir)
        return names;
    while (const dirent* pEntry = ::readdir(pDir))
    {
        const QByteArray name(pEntry->d_name);
        if (!name.startsWith('.') && !IsUtf8(name))
            names.append(name);
    }
    ::closedir(pDir);
    return names;
}
