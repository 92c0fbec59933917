/*
 * Packs a folder tree into a zip archive and unpacks an archive below a folder, on top of minizip.
 * Both directions share one handle, m_hZip, and m_nMode tells which closing call it needs, so an
 * object does one job at a time. Packing walks the folder recursively and writes one entry after
 * another. Unpacking steps through the entries in archive order and checks each stored name and
 * the existing links before it opens a target file. The library's or the class's own result code
 * is left in m_nLastResult.
 */
#include "corvane/shell/ZipFolderHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <iconv.h>

#include <vector>

namespace
{
constexpr int kBufferSize = 64 * 1024;
// General-purpose flag bit 11: the entry name is UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kVersionMadeByUnix = 3u << 8;
// Mode 040755 (directory, rwxr-xr-x) goes into the upper 16 bits and the DOS directory bit 0x10
// into the low byte, giving 0x41ED0010. Readers look for a Unix mode there because the version
// field above names system 3, Unix.
constexpr uLong kUnixDirAttributes = (040755u << 16) | 0x10u;
constexpr uLong kUnixFileAttributes = 0100644u << 16;

void SetZipTime(zip_fileinfo& info, const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    info.tmz_date.tm_year = static_cast<uInt>(d.year());
    // QDate counts months from 1 and zip_fileinfo from 0, so March goes in as 2; the year is
    // passed in full.
    info.tmz_date.tm_mon = static_cast<uInt>(d.month() - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(d.day());
    info.tmz_date.tm_hour = static_cast<uInt>(t.hour());
    info.tmz_date.tm_min = static_cast<uInt>(t.minute());
    info.tmz_date.tm_sec = static_cast<uInt>(t.second());
}
// The zip library cannot open an archive without entries, which packing an empty folder makes: such a
// file is only the end record of an empty central directory.
bool IsEmptyArchive(const QString& strZipPath)
{
    QFile file(strZipPath);
    // The size test comes first, so a larger file is never read into memory. The 22 bytes are the
    // 4-byte signature plus 18 zero bytes for the counts, size, offset and comment length.
    if (!file.open(QIODevice::ReadOnly) || file.size() != 22)
        return false;
    return file.readAll() == QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
}
} // namespace

CZipFolderHelper::~CZipFolderHelper()
{
    CloseHandle();
}

void CZipFolderHelper::CloseHandle()
{
    // A second call finds a null handle and returns, so the destructor can run after a method has
    // closed the archive itself.
    if (m_hZip == nullptr)
        return;
    if (m_nMode == ModeZip)
        zipClose(static_cast<zipFile>(m_hZip), nullptr);
    else
        unzClose(static_cast<unzFile>(m_hZip));
    m_hZip = nullptr;
    m_nMode = ModeNone;
}

bool CZipFolderHelper::PathExists(const QString& strPath)
{
    return !strPath.isEmpty() && QFileInfo::exists(strPath);
}

bool CZipFolderHelper::CreateFolderLevels(const QString& strFolder)
{
    return !strFolder.isEmpty() && QDir().mkpath(strFolder);
}

bool CZipFolderHelper::ZipFolder(const QString& strFolder, const QString& strZipPath)
{
    if (strFolder.isEmpty() || strZipPath.isEmpty() || !QFileInfo(strFolder).isDir())
        return false;

    // A trailing separator would leave the folder without a name of its own in the entries.
    m_strFolderPath = QDir::cleanPath(QDir(strFolder).absolutePath());
    m_strFolderName = QFileInfo(m_strFolderPath).fileName();

    CloseHandle();
    m_hZip = zipOpen64(QFile::encodeName(strZipPath).constData(), APPEND_STATUS_CREATE);
    if (m_hZip == nullptr)
    {
        m_nLastResult = ZIP_ERRNO;
        return false;
    }
    m_nMode = ModeZip;
    m_nLastResult = ZIP_OK;
    AddFolderContent(m_strFolderPath);
    // Closed here and not through CloseHandle because zipClose writes the central directory and
    // its result has to be kept.
    const int nClose = zipClose(static_cast<zipFile>(m_hZip), nullptr);
    m_hZip = nullptr;
    m_nMode = ModeNone;
    if (nClose != ZIP_OK)
        m_nLastResult = nClose;
    return QFileInfo(strZipPath).isFile();
}

void CZipFolderHelper::AddFolderContent(const QString& strFolder)
{
    const QFileInfoList entries =
        QDir(strFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
    {
        const QString strFull = entry.absoluteFilePath();
        // With the folder /data/Set1, the file /data/Set1/sub/a.xml loses its first 10 characters
        // and becomes Set1/sub/a.xml.
        const QString strName = m_strFolderName + strFull.mid(m_strFolderPath.size());
        // A link would pack whatever it points at, inside or outside the folder: links are left out.
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
        {
            // The folder's own entry keeps it in the archive even when it is empty. The top folder
            // gets no such entry, so packing an empty one yields an archive without entries.
            AddEntry(strName + QLatin1Char('/'), strFull, true);
            AddFolderContent(strFull);
        }
        else if (entry.isFile())
        {
            AddEntry(strName, strFull, false);
        }
    }
}

bool CZipFolderHelper::AddEntry(const QString& strEntryName, const QString& strSourcePath, bool bFolder)
{
    zipFile hZip = static_cast<zipFile>(m_hZip);
    zip_fileinfo info{};
    SetZipTime(info, QFileInfo(strSourcePath).lastModified());
    info.external_fa = bFolder ? kUnixDirAttributes : kUnixFileAttributes;

    QFile source(strSourcePath);
    if (!bFolder && !source.open(QIODevice::ReadOnly))
    {
        m_nLastResult = ZIP_ERRNO;
        return false;
    }
    const QByteArray name = strEntryName.toUtf8();
    // Folders are stored without data; files are deflated with negative window bits, which give
    // the raw stream that the zip format expects. The last argument has to be decided before any
    // data is written: from 0xffffffff bytes on, the sizes need the zip64 form.
    int nResult = zipOpenNewFileInZip4_64(hZip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          bFolder ? 0 : Z_DEFLATED, bFolder ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          kVersionMadeByUnix, kUtf8NameFlag, source.size() >= 0xffffffffLL);
    if (nResult == ZIP_OK && !bFolder)
    {
        std::vector<char> buffer(kBufferSize);
        for (;;)
        {
            const qint64 nRead = source.read(buffer.data(), kBufferSize);
            if (nRead < 0)
            {
                nResult = ZIP_ERRNO;
                break;
            }
            if (nRead == 0)
                break;
            nResult = zipWriteInFileInZip(hZip, buffer.data(), static_cast<unsigned>(nRead));
            if (nResult != ZIP_OK)
                break;
        }
    }
    // The entry is closed in either case, but after a failure the result of closing is dropped so
    // that the first error stays.
    if (nResult == ZIP_OK)
        nResult = zipCloseFileInZip(hZip);
    else
        zipCloseFileInZip(hZip);
    m_nLastResult = nResult;
    return nResult == ZIP_OK;
}

// Splits a stored name into components and rejoins those that count: "C:\data\.\a.xml" becomes
// "data/a.xml". Only a whole component ".." rejects the name, so "a..b" passes. A name of
// separators alone also gives an empty result, which ExtractCurrent has to tell apart from a
// rejected one.
QString CZipFolderHelper::SafeRelativeName(const QString& strStoredName)
{
    QString strName = strStoredName;
    strName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (strName.size() >= 2 && strName.at(1) == QLatin1Char(':') && strName.at(0).isLetter())
        strName.remove(0, 2);
    QStringList parts;
    for (const QString& part : strName.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    {
        if (part == QLatin1String(".."))
            return QString();
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

bool CZipFolderHelper::UnzipToFolder(const QString& strZipPath, const QString& strFolder)
{
    if (strZipPath.isEmpty() || strFolder.isEmpty() || !QFileInfo(strZipPath).isFile())
        return false;
    if (!QFileInfo(strFolder).isDir() && !CreateFolderLevels(strFolder))
        return false;

    CloseHandle();
    m_hZip = unzOpen64(QFile::encodeName(strZipPath).constData());
    if (m_hZip == nullptr)
    {
        m_nLastResult = UNZ_BADZIPFILE;
        return IsEmptyArchive(strZipPath);
    }
    m_nMode = ModeUnzip;
    unzFile hZip = static_cast<unzFile>(m_hZip);

    unz_global_info64 global{};
    m_nLastResult = unzGetGlobalInfo64(hZip, &global);
    if (m_nLastResult != UNZ_OK)
    {
        CloseHandle();
        return false;
    }
    // The count is compared before the first entry is touched, so no entry of an archive over the
    // limit is written; a count equal to the limit passes.
    if (global.number_entry > m_nMaxEntries)
    {
        m_nLastResult = ZR_TOOLARGE;
        CloseHandle();
        return false;
    }
    // The running total covers the whole archive and starts again with each call, so many small
    // entries add up against the same limit.
    m_nUnpackedBytes = 0;
    const QString strBase = QDir(strFolder).absolutePath();
    for (ZPOS64_T i = 0; i < global.number_entry; ++i)
    {
        m_nLastResult = i == 0 ? unzGoToFirstFile(hZip) : unzGoToNextFile(hZip);
        if (m_nLastResult != UNZ_OK || !ExtractCurrent(strBase))
        {
            // The first failure ends the run. Entries already extracted stay on disk, and
            // CloseHandle leaves m_nLastResult untouched, so the cause can still be read.
            CloseHandle();
            return false;
        }
    }
    CloseHandle();
    return true;
}

bool CZipFolderHelper::ExtractCurrent(const QString& strBase)
{
    if (m_hZip == nullptr)
    {
        m_nLastResult = ZR_ARGS;
        return false;
    }
    if (m_nMode != ModeUnzip)
    {
        m_nLastResult = ZR_NOTMMAP;
        return false;
    }
    unzFile hZip = static_cast<unzFile>(m_hZip);
    unz_file_info64 info{};
    // The first query passes no name buffer and fetches only the fixed fields; size_filename then
    // sizes the buffer for the second query.
    m_nLastResult = unzGetCurrentFileInfo64(hZip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (m_nLastResult != UNZ_OK)
        return false;
    // The library does not terminate a name it has to cut, so the buffer holds the whole name and its
    // terminator (also for an empty name, whose buffer must still be writable).
    QByteArray rawName(static_cast<qsizetype>(info.size_filename) + 1, '\0');
    m_nLastResult = unzGetCurrentFileInfo64(hZip, nullptr, rawName.data(), static_cast<uLong>(rawName.size()),
                                            nullptr, 0, nullptr, 0);
    if (m_nLastResult != UNZ_OK)
        return false;
    rawName.truncate(static_cast<qsizetype>(qstrnlen(rawName.constData(), rawName.size())));

    const QString strStored = DecodeName(rawName, (info.flag & kUtf8NameFlag) != 0);
    const bool bFolder = rawName.endsWith('/') || rawName.endsWith('\\');
    const QString strRelative = SafeRelativeName(strStored);
    // For "/" the probe "//x" still yields "x", so the entry is skipped as a success; for "a/.."
    // the probe "a/../x" stays empty and the extraction stops.
    if (strRelative.isEmpty())
    {
        // A name made only of separators (the packed folder itself) is harmless; one with ".." is not.
        if (SafeRelativeName(strStored + QLatin1String("/x")).isEmpty())
        {
            m_nLastResult = ZR_UNSAFENAME;
            return false;
        }
        return true;
    }
    if (!PassesNoLink(strBase, strRelative))
    {
        m_nLastResult = ZR_UNSAFENAME;
        return false;
    }
    const QString strTarget = strBase + QLatin1Char('/') + strRelative;
    if (bFolder)
    {
        if (!QDir().mkpath(strTarget))
        {
            m_nLastResult = UNZ_ERRNO;
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(strTarget).absolutePath()))
    {
        m_nLastResult = UNZ_ERRNO;
        return false;
    }
    // A link already in the target folder must not redirect the write elsewhere.
    if (QFileInfo(strTarget).isSymLink())
        QFile::remove(strTarget);
    QFile out(strTarget);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        m_nLastResult = UNZ_ERRNO;
        return false;
    }
    m_nLastResult = unzOpenCurrentFile(hZip);
    if (m_nLastResult != UNZ_OK)
        return false;
    std::vector<char> buffer(kBufferSize);
    for (;;)
    {
        const int nRead = unzReadCurrentFile(hZip, buffer.data(), kBufferSize);
        if (nRead < 0)
        {
            m_nLastResult = nRead;
            break;
        }
        if (nRead == 0)
            break;
        // Counts the bytes that really come out of decompression, not the size the entry declares.
        // The check precedes the write, so the block that crosses the limit is not written.
        m_nUnpackedBytes += static_cast<quint64>(nRead);
        if (m_nUnpackedBytes > m_nMaxUnpackedBytes)
        {
            m_nLastResult = ZR_TOOLARGE;
            break;
        }
        if (out.write(buffer.data(), nRead) != nRead)
        {
            m_nLastResult = UNZ_ERRNO;
            break;
        }
    }
    // Closing reports a CRC mismatch once all data has been read, so its result is taken only when
    // reading and writing succeeded; otherwise the earlier error is kept.
    const int nClose = unzCloseCurrentFile(hZip);
    if (m_nLastResult == UNZ_OK)
        m_nLastResult = nClose;
    // Only a file cut off by the byte limit is deleted again; after a read, write or checksum
    // error the file stays as far as it was written.
    if (m_nLastResult == ZR_TOOLARGE)
        out.remove();
    return m_nLastResult == UNZ_OK;
}

bool CZipFolderHelper::PassesNoLink(const QString& strBase, const QString& strRelative)
{
    // Every level below the base that exists already must be a real folder (or, for the last, a file
    // that is replaced): a link would carry the write out of the base.
    const QStringList parts = strRelative.split(QLatin1Char('/'));
    QString strPath = strBase;
    for (qsizetype i = 0; i < parts.size(); ++i)
    {
        strPath += QLatin1Char('/') + parts.at(i);
        const QFileInfo level(strPath);
        // The link test comes before exists(), which follows links: a link with a missing target
        // would otherwise count as a level that is not there yet.
        if (!level.isSymLink())
        {
            // Nothing can lie below a level that does not exist, so the rest need no test. For
            // base /out and a/b/c.xml, a missing /out/a ends the walk at the first step.
            if (!level.exists())
                return true;
            continue;
        }
        // The last level a link: the old code replaced such a file link, which stays so.
        if (i + 1 == parts.size() && !level.isDir())
            return true;
        return false;
    }
    return true;
}

QString CZipFolderHelper::DecodeName(const QByteArray& rawName, bool bUtf8)
{
    bool bAscii = true;
    for (char c : rawName)
        bAscii = bAscii && static_cast<unsigned char>(c) < 0x80;
    if (bUtf8 || bAscii)
        return QString::fromUtf8(rawName);
    // Without the flag the name is in the packing machine's page code: Chinese Windows writes CP936.
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromUtf8(rawName);
    QByteArray in = rawName;
    // A two-byte character grows to three bytes in UTF-8: four of them take 8 bytes in and 12 out,
    // and the buffer then has 20.
    QByteArray out(rawName.size() * 2 + 4, '\0');
    char* pIn = in.data();
    size_t nIn = static_cast<size_t>(in.size());
    char* pOut = out.data();
    size_t nOut = static_cast<size_t>(out.size());
    // iconv advances pIn and pOut and lowers both counts as it goes. An error or leftover input
    // makes the function fall back to reading the original bytes as UTF-8.
    const size_t nDone = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    iconv_close(cd);
    if (nDone == static_cast<size_t>(-1) || nIn != 0)
        return QString::fromUtf8(rawName);
    out.truncate(static_cast<qsizetype>(pOut - out.data()));
    return QString::fromUtf8(out);
}
