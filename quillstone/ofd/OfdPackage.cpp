#include "quillstone/ofd/OfdPackage.h"

#include <libdeflate.h>
#include <minizip/unzip.h>

#include <QStringDecoder>
#include <QStringList>

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <list>

// The archive read from memory through minizip's file functions.
struct COfdPackage::Stream
{
    const QByteArray* m_pBytes = nullptr;
    quint64 m_nPos = 0;
};

namespace
{
voidpf OpenStream(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ReadStream(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* p = static_cast<COfdPackage::Stream*>(stream);
    const quint64 nTotal = static_cast<quint64>(p->m_pBytes->size());
    const quint64 nLeft = p->m_nPos < nTotal ? nTotal - p->m_nPos : 0;
    const quint64 n = std::min<quint64>(size, nLeft);
    std::memcpy(buf, p->m_pBytes->constData() + p->m_nPos, n);
    p->m_nPos += n;
    return static_cast<uLong>(n);
}

uLong WriteStream(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T TellStream(voidpf, voidpf stream)
{
    return static_cast<COfdPackage::Stream*>(stream)->m_nPos;
}

long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* p = static_cast<COfdPackage::Stream*>(stream);
    const quint64 nTotal = static_cast<quint64>(p->m_pBytes->size());
    quint64 nBase = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        nBase = p->m_nPos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        nBase = nTotal;
    if (offset > nTotal || nBase + offset > nTotal)
        return -1;
    p->m_nPos = nBase + offset;
    return 0;
}

int CloseStream(voidpf, voidpf)
{
    return 0;
}

int ErrorStream(voidpf, voidpf)
{
    return 0;
}

bool IsUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

QString FromGbk(const QByteArray& bytes)
{
    iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray out(bytes.size() * 2 + 4, '\0');
    char* pIn = const_cast<char*>(bytes.constData());
    size_t nIn = static_cast<size_t>(bytes.size());
    char* pOut = out.data();
    size_t nOut = static_cast<size_t>(out.size());
    const size_t r = ::iconv(cd, &pIn, &nIn, &pOut, &nOut);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return QString::fromLatin1(bytes);
    out.truncate(out.size() - static_cast<qsizetype>(nOut));
    return QString::fromUtf8(out);
}
} // namespace

COfdPackage::COfdPackage() = default;

COfdPackage::~COfdPackage()
{
    if (m_pZip)
        unzClose(m_pZip);
}

QString COfdPackage::Normalize(const QString& strName)
{
    QString name = strName.trimmed();
    name.replace(u'\\', u'/');
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts))
    {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
        {
            if (parts.isEmpty())
                return QString();
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

EOfdError COfdPackage::Open(const QByteArray& bytes)
{
    m_bytes = bytes;
    m_pStream = std::make_unique<Stream>();
    m_pStream->m_pBytes = &m_bytes;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &OpenStream;
    functions.zread_file = &ReadStream;
    functions.zwrite_file = &WriteStream;
    functions.ztell64_file = &TellStream;
    functions.zseek64_file = &SeekStream;
    functions.zclose_file = &CloseStream;
    functions.zerror_file = &ErrorStream;
    functions.opaque = m_pStream.get();
    m_pZip = unzOpen2_64("ofd", &functions);
    if (!m_pZip)
        return EOfdError::NotZip;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_pZip, &global) != UNZ_OK)
        return EOfdError::NotZip;
    if (global.number_entry > static_cast<ZPOS64_T>(kMaxEntries))
        return EOfdError::TooLarge;
    int nResult = unzGoToFirstFile(m_pZip);
    while (nResult == UNZ_OK)
    {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(m_pZip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return EOfdError::NotZip;
        name[std::min<uLong>(info.size_filename, sizeof(name) - 1)] = '\0';
        const QByteArray raw(name);
        // Bit 11 says UTF-8; writers that do not set it wrote GBK, or UTF-8 all the same.
        const QString strName = (info.flag & 0x800) || IsUtf8(raw) ? QString::fromUtf8(raw) : FromGbk(raw);
        const QString strKey = Normalize(strName).toLower();
        if (!strKey.isEmpty() && !strName.endsWith(u'/'))
            m_entries.emplace(strKey, Entry{strName, unzGetOffset64(m_pZip), info.uncompressed_size,
                                            info.compressed_size, static_cast<int>(info.compression_method),
                                            static_cast<quint32>(info.crc)});
        if (static_cast<int>(m_entries.size()) > kMaxEntries)
            return EOfdError::TooLarge;
        nResult = unzGoToNextFile(m_pZip);
    }
    if (nResult != UNZ_END_OF_LIST_OF_FILE)
        return EOfdError::NotZip;
    return m_entries.empty() ? EOfdError::NotZip : EOfdError::None;
}

bool COfdPackage::Has(const QString& strName) const
{
    return m_entries.count(Normalize(strName).toLower()) != 0;
}

namespace
{
// Files unpacked lately on this thread, by their stored data: an issuer's font, seal, pictures and most of
// its XML files are in each of its invoices, stored alike. Small files too: inflating a file of a few hundred
// bytes (its code tables built anew) costs several times comparing it, and an invoice has some twenty. Found
// by comparing the stored data whole, with the checksum and size the directory gives, so that a file is only
// ever taken for one stored exactly as it is.
struct KeptEntry
{
    QByteArray m_stored;
    quint32 m_nCrc = 0;
    quint64 m_nSize = 0;
    QByteArray m_bytes;
};
constexpr quint64 kMinKeptStored = 64;
constexpr qint64 kMaxKeptBytes = 2 * 1024 * 1024;
constexpr std::size_t kMaxKept = 64;
constexpr qint64 kMaxKeptInAll = 8 * 1024 * 1024;
thread_local std::list<KeptEntry> t_kept;
thread_local qint64 t_nKeptBytes = 0;
} // namespace

bool COfdPackage::Read(const QString& strName, QByteArray& bytes, bool* pTooLarge)
{
    bytes.clear();
    const auto it = m_entries.find(Normalize(strName).toLower());
    if (it == m_entries.end() || !m_pZip)
        return false;
    const Entry& entry = it->second;
    const bool bKeepable = entry.m_nMethod == Z_DEFLATED && entry.m_nCompressed >= kMinKeptStored &&
                           entry.m_nSize <= quint64(kMaxKeptBytes);
    const QByteArrayView stored = bKeepable ? StoredView(entry) : QByteArrayView();
    if (!stored.isEmpty())
    {
        for (auto itKept = t_kept.begin(); itKept != t_kept.end(); ++itKept)
        {
            if (itKept->m_nCrc == entry.m_nCrc && itKept->m_nSize == entry.m_nSize && itKept->m_stored == stored)
            {
                if (itKept->m_bytes.size() > std::min(kMaxFileBytes, kMaxTotalBytes - m_nUnpacked))
                    break;
                t_kept.splice(t_kept.begin(), t_kept, itKept);
                bytes = itKept->m_bytes;
                m_nUnpacked += bytes.size();
                return true;
            }
        }
    }
    if (!Inflate(entry, bytes, pTooLarge))
        return false;
    if (!stored.isEmpty() && bytes.size() <= kMaxKeptBytes)
    {
        t_kept.push_front({stored.toByteArray(), entry.m_nCrc, entry.m_nSize, bytes});
        t_nKeptBytes += stored.size() + bytes.size();
        while (t_kept.size() > kMaxKept || t_nKeptBytes > kMaxKeptInAll)
        {
            t_nKeptBytes -= t_kept.back().m_stored.size() + t_kept.back().m_bytes.size();
            t_kept.pop_back();
        }
    }
    return true;
}

bool COfdPackage::Inflate(const Entry& entry, QByteArray& bytes, bool* pTooLarge)
{
    const qint64 nLimit = std::min(kMaxFileBytes, kMaxTotalBytes - m_nUnpacked);
    // Deflated data that inflates to exactly the size the directory gives, within the bounds, with the
    // checksum it gives, is inflated in one call by libdeflate (zlib's inflating in pieces took twice the
    // time); any other is read in pieces below, which finds what is wrong with it.
    if (entry.m_nMethod == Z_DEFLATED && entry.m_nSize > 0 &&
        entry.m_nSize <= quint64(std::max<qint64>(0, nLimit)))
    {
        if (const QByteArrayView stored = StoredView(entry); !stored.isEmpty())
        {
            thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
                t_pInflater(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
            QByteArray out(static_cast<qsizetype>(entry.m_nSize), Qt::Uninitialized);
            if (t_pInflater &&
                libdeflate_deflate_decompress(
                    t_pInflater.get(), stored.data(), static_cast<std::size_t>(stored.size()), out.data(),
                    static_cast<std::size_t>(out.size()), nullptr) == LIBDEFLATE_SUCCESS &&
                libdeflate_crc32(0, out.constData(), static_cast<std::size_t>(out.size())) == entry.m_nCrc)
            {
                bytes = std::move(out);
                m_nUnpacked += bytes.size();
                return true;
            }
        }
    }
    if (unzSetOffset64(m_pZip, entry.m_nOffset) != UNZ_OK || unzOpenCurrentFile(m_pZip) != UNZ_OK)
        return false;
    // The directory's size is only a hint: what counts is what inflates, which is read in pieces and
    // given up past the bounds (a bomb says it is small).
    char buffer[65536];
    bool bGood = true;
    for (;;)
    {
        const int n = unzReadCurrentFile(m_pZip, buffer, sizeof(buffer));
        if (n < 0)
        {
            bGood = false;
            break;
        }
        if (n == 0)
            break;
        if (bytes.size() + n > nLimit)
        {
            if (pTooLarge)
                *pTooLarge = true;
            bGood = false;
            break;
        }
        bytes.append(buffer, n);
    }
    // A wrong checksum is found when the file is closed.
    if (unzCloseCurrentFile(m_pZip) != UNZ_OK)
        bGood = false;
    if (!bGood)
    {
        bytes.clear();
        return false;
    }
    m_nUnpacked += bytes.size();
    return true;
}

bool COfdPackage::ReadHead(const QString& strName, int nBytes, QByteArray& head)
{
    head.clear();
    const auto it = m_entries.find(Normalize(strName).toLower());
    if (it == m_entries.end() || !m_pZip || nBytes <= 0)
        return false;
    if (unzSetOffset64(m_pZip, it->second.m_nOffset) != UNZ_OK || unzOpenCurrentFile(m_pZip) != UNZ_OK)
        return false;
    head.resize(nBytes);
    int nRead = 0;
    while (nRead < nBytes)
    {
        const int n = unzReadCurrentFile(m_pZip, head.data() + nRead, static_cast<unsigned>(nBytes - nRead));
        if (n <= 0)
        {
            if (n < 0)
                nRead = -1;
            break;
        }
        nRead += n;
    }
    unzCloseCurrentFile(m_pZip);
    if (nRead < 0)
    {
        head.clear();
        return false;
    }
    head.resize(nRead);
    return true;
}

QByteArrayView COfdPackage::StoredView(const Entry& entry)
{
    int nMethod = 0, nLevel = 0;
    if (unzSetOffset64(m_pZip, entry.m_nOffset) != UNZ_OK ||
        unzOpenCurrentFile2(m_pZip, &nMethod, &nLevel, 1) != UNZ_OK)
        return QByteArrayView();
    // The archive is in memory: its stored data is read where it lies.
    const ZPOS64_T nAt = unzGetCurrentFileZStreamPos64(m_pZip);
    unzCloseCurrentFile(m_pZip);
    if (nMethod != Z_DEFLATED || entry.m_nCompressed == 0 || nAt > quint64(m_bytes.size()) ||
        entry.m_nCompressed > quint64(m_bytes.size()) - nAt || entry.m_nCompressed > quint64(kMaxFileBytes))
        return QByteArrayView();
    return QByteArrayView(m_bytes.constData() + nAt, static_cast<qsizetype>(entry.m_nCompressed));
}

QByteArrayView COfdPackage::DeflatedView(const QString& strName)
{
    const auto it = m_entries.find(Normalize(strName).toLower());
    if (it == m_entries.end() || !m_pZip)
        return QByteArrayView();
    return StoredView(it->second);
}

bool COfdPackage::ReadDeflated(const QString& strName, QByteArray& deflated)
{
    deflated.clear();
    const auto it = m_entries.find(Normalize(strName).toLower());
    if (it == m_entries.end() || !m_pZip)
        return false;
    if (const QByteArrayView stored = StoredView(it->second); !stored.isEmpty())
    {
        deflated = stored.toByteArray();
        return true;
    }
    int nMethod = 0, nLevel = 0;
    if (unzSetOffset64(m_pZip, it->second.m_nOffset) != UNZ_OK ||
        unzOpenCurrentFile2(m_pZip, &nMethod, &nLevel, 1) != UNZ_OK)
        return false;
    bool bGood = nMethod == Z_DEFLATED;
    char buffer[65536];
    while (bGood)
    {
        const int n = unzReadCurrentFile(m_pZip, buffer, sizeof(buffer));
        if (n <= 0)
        {
            bGood = n == 0;
            break;
        }
        if (deflated.size() + n > kMaxFileBytes)
            bGood = false;
        else
            deflated.append(buffer, n);
    }
    unzCloseCurrentFile(m_pZip);
    if (!bGood || deflated.isEmpty())
    {
        deflated.clear();
        return false;
    }
    return true;
}
