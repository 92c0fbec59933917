#include "quillstone/ofd/OfdPackage.h"

#include <libdeflate.h>
#include <minizip/unzip.h>

#include <QStringDecoder>
#include <QStringList>

#include <iconv.h>

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <functional>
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
    // Most names are normal already: given back as they are, without splitting them.
    bool bNormal = !strName.isEmpty() && !strName.front().isSpace() && !strName.back().isSpace() &&
                   strName.front() != u'/' && strName.back() != u'/';
    for (qsizetype i = 0, nStart = 0; bNormal && i <= strName.size(); ++i)
    {
        if (i < strName.size() && strName[i] == u'\\')
            bNormal = false;
        else if (i == strName.size() || strName[i] == u'/')
        {
            const QStringView part = QStringView(strName).mid(nStart, i - nStart);
            bNormal = !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..");
            nStart = i + 1;
        }
    }
    if (bNormal)
        return strName;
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

namespace
{
quint16 U16(const uchar* p)
{
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

quint32 U32(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

bool IsSignature(const uchar* p, quint64 i, uchar c, uchar d)
{
    return p[i] == 'P' && p[i + 1] == 'K' && p[i + 2] == c && p[i + 3] == d;
}

// The highest place nAt + bit, for the bits of nMask (each a "PK" found), where the whole signature begins;
// -1 for none.
qint64 HighestSignatureIn(const uchar* p, quint64 nAt, unsigned nMask, uchar c, uchar d)
{
    while (nMask)
    {
        const int nBit = 31 - __builtin_clz(nMask);
        if (IsSignature(p, nAt + nBit, c, d))
            return static_cast<qint64>(nAt + nBit);
        nMask &= ~(1u << nBit);
    }
    return -1;
}

#if defined(__x86_64__)
// Thirty-two places at a time, from nEnd down while a whole block lies at or above nFrom; nEnd is left at
// the places still to look at.
__attribute__((target("avx2"))) qint64 LastSignatureWide(const uchar* p, quint64 nFrom, quint64& nEnd,
                                                         uchar c, uchar d)
{
    const __m256i first = _mm256_set1_epi8('P'), second = _mm256_set1_epi8('K');
    while (nEnd >= nFrom + 32)
    {
        const quint64 nAt = nEnd - 32;
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + nAt));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + nAt + 1));
        const auto nMask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(next, second))));
        if (const qint64 nFound = HighestSignatureIn(p, nAt, nMask, c, d); nFound >= 0)
            return nFound;
        nEnd = nAt;
    }
    return -1;
}
#endif

// The highest place in [nFrom, nTo] where the four bytes "PK" c d begin (nTo + 4 within the bytes), -1 for
// none. The whole reach of a comment is looked through in each archive: many places at a time.
qint64 LastSignature(const uchar* p, quint64 nFrom, quint64 nTo, uchar c, uchar d)
{
    quint64 nEnd = nTo + 1; // places below this are left to look at
#if defined(__x86_64__)
    static const bool s_bWide = __builtin_cpu_supports("avx2");
    if (s_bWide)
    {
        if (const qint64 nFound = LastSignatureWide(p, nFrom, nEnd, c, d); nFound >= 0)
            return nFound;
    }
#endif
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8('P'), second = _mm_set1_epi8('K');
    while (nEnd >= nFrom + 16)
    {
        // Places nEnd - 16 .. nEnd - 1; the byte after each lies within the bytes (at most nTo + 1).
        const quint64 nAt = nEnd - 16;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + nAt));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + nAt + 1));
        const auto nMask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
        if (const qint64 nFound = HighestSignatureIn(p, nAt, nMask, c, d); nFound >= 0)
            return nFound;
        nEnd = nAt;
    }
#endif
    while (nEnd > nFrom)
    {
        --nEnd;
        if (IsSignature(p, nEnd, c, d))
            return static_cast<qint64>(nEnd);
    }
    return -1;
}

// What minizip checks before it reads a file's data (the local header against the directory's record):
// where the data begins, -1 where it would refuse.
qint64 LocalData(const uchar* p, quint64 nSize, const COfdPackage::DirectoryEntry& entry)
{
    if (entry.m_nLocal > nSize || nSize - entry.m_nLocal < 30)
        return -1;
    const uchar* l = p + entry.m_nLocal;
    const bool bSizesLater = (U16(l + 6) & 8) != 0;
    if (U32(l) != 0x04034b50 || U16(l + 8) != entry.m_nMethod ||
        (entry.m_nMethod != 0 && entry.m_nMethod != 12 && entry.m_nMethod != Z_DEFLATED))
        return -1;
    const quint32 nCompressed = U32(l + 18), nSizeHere = U32(l + 22);
    if (!bSizesLater &&
        (U32(l + 14) != entry.m_nCrc || (nCompressed != 0xFFFFFFFFu && nCompressed != entry.m_nCompressed) ||
         (nSizeHere != 0xFFFFFFFFu && nSizeHere != entry.m_nSize)))
        return -1;
    if (U16(l + 26) != entry.m_nNameLength)
        return -1;
    return static_cast<qint64>(entry.m_nLocal + 30 + U16(l + 26) + U16(l + 28));
}
} // namespace

bool COfdPackage::ReadPlainDirectory(QByteArrayView bytes, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const quint64 nSize = static_cast<quint64>(bytes.size());
    if (nSize < 22)
        return false;
    // minizip looks for the records within a comment's reach of the end, taking the last one found: a ZIP64
    // locator first (left to minizip here), then the end record, which it does not take at the very start.
    const quint64 nFrom = nSize - std::min<quint64>(0xffff, nSize);
    if (LastSignature(p, nFrom, nSize - 4, 6, 7) >= 0)
        return false;
    const qint64 nEnd = LastSignature(p, nFrom, nSize - 4, 5, 6);
    if (nEnd <= 0 || quint64(nEnd) + 22 > nSize)
        return false;
    const uchar* e = p + nEnd;
    const quint32 nCount = U16(e + 8);
    // One disk, counts that agree, the directory right before its end record.
    if (U16(e + 4) != 0 || U16(e + 6) != 0 || U16(e + 10) != nCount || nCount == 0 || nCount == 0xffff ||
        nCount > quint32(kMaxEntries) || quint64(U32(e + 16)) + U32(e + 12) != quint64(nEnd))
        return false;
    entries.reserve(nCount);
    quint64 nPos = U32(e + 16);
    for (quint32 i = 0; i < nCount; ++i)
    {
        if (nPos > nSize || nSize - nPos < 46)
            return false;
        const uchar* r = p + nPos;
        const int nNameLength = U16(r + 28), nExtraLength = U16(r + 30);
        if (U32(r) != 0x02014b50 || nSize - nPos - 46 < quint64(nNameLength + nExtraLength))
            return false;
        // The extra fields chain to their end exactly, none of them ZIP64's (which minizip reads apart).
        for (int nAt = 0; nAt < nExtraLength;)
        {
            const uchar* x = r + 46 + nNameLength + nAt;
            if (nExtraLength - nAt < 4 || U16(x) == 0x0001 || nExtraLength - nAt - 4 < U16(x + 2))
                return false;
            nAt += 4 + U16(x + 2);
        }
        DirectoryEntry entry;
        const char* pszName = reinterpret_cast<const char*>(r + 46);
        entry.m_name =
            QByteArray(pszName, static_cast<qsizetype>(::strnlen(
                                    pszName, static_cast<std::size_t>(std::min(nNameLength, 1023)))));
        entry.m_nRecord = nPos;
        entry.m_nFlags = U16(r + 8);
        entry.m_nMethod = U16(r + 10);
        entry.m_nCrc = U32(r + 16);
        entry.m_nCompressed = U32(r + 20);
        entry.m_nSize = U32(r + 24);
        entry.m_nNameLength = nNameLength;
        entry.m_nLocal = U32(r + 42);
        entry.m_nData = LocalData(p, nSize, entry);
        entries.push_back(std::move(entry));
        nPos += 46 + quint64(nNameLength) + quint64(nExtraLength) + U16(r + 32);
    }
    return true;
}

bool COfdPackage::ListWithMinizip(const std::function<bool(const DirectoryEntry&)>& add, EOfdError& eError)
{
    eError = EOfdError::NotZip;
    if (!OpenZip())
        return false;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_pZip, &global) != UNZ_OK)
        return false;
    if (global.number_entry > static_cast<ZPOS64_T>(kMaxEntries))
    {
        eError = EOfdError::TooLarge;
        return false;
    }
    int nResult = unzGoToFirstFile(m_pZip);
    while (nResult == UNZ_OK)
    {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(m_pZip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        name[std::min<uLong>(info.size_filename, sizeof(name) - 1)] = '\0';
        DirectoryEntry entry;
        entry.m_name = QByteArray(name);
        entry.m_nRecord = unzGetOffset64(m_pZip);
        entry.m_nSize = info.uncompressed_size;
        entry.m_nCompressed = info.compressed_size;
        entry.m_nMethod = static_cast<int>(info.compression_method);
        entry.m_nFlags = static_cast<int>(info.flag);
        entry.m_nCrc = static_cast<quint32>(info.crc);
        entry.m_nNameLength = static_cast<int>(info.size_filename);
        if (!add(entry))
        {
            eError = EOfdError::TooLarge;
            return false;
        }
        nResult = unzGoToNextFile(m_pZip);
    }
    eError = EOfdError::None;
    if (nResult != UNZ_END_OF_LIST_OF_FILE)
        eError = EOfdError::NotZip;
    return eError == EOfdError::None;
}

bool COfdPackage::ReadDirectoryWithMinizip(const QByteArray& bytes, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    COfdPackage package;
    package.m_bytes = bytes;
    EOfdError eError = EOfdError::None;
    const auto add = [&](const DirectoryEntry& entry)
    {
        entries.push_back(entry);
        return entries.size() <= std::size_t(kMaxEntries);
    };
    if (!package.ListWithMinizip(add, eError))
        return false;
    for (DirectoryEntry& entry : entries)
    {
        int nMethod = 0, nLevel = 0;
        if (unzSetOffset64(package.m_pZip, entry.m_nRecord) == UNZ_OK &&
            unzOpenCurrentFile2(package.m_pZip, &nMethod, &nLevel, 1) == UNZ_OK)
        {
            entry.m_nData = static_cast<qint64>(unzGetCurrentFileZStreamPos64(package.m_pZip));
            unzCloseCurrentFile(package.m_pZip);
        }
    }
    return true;
}

bool COfdPackage::OpenZip()
{
    if (m_pZip)
        return true;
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
    return m_pZip != nullptr;
}

bool COfdPackage::AddEntry(const DirectoryEntry& entry)
{
    // Bit 11 says UTF-8; writers that do not set it wrote GBK, or UTF-8 all the same. Plain ASCII names (the
    // usual ones) read alike either way and are lowered as they are.
    const bool bAscii = std::all_of(entry.m_name.begin(), entry.m_name.end(),
                                    [](char c) { return static_cast<uchar>(c) < 0x80; });
    const QString strName = bAscii || (entry.m_nFlags & 0x800) || IsUtf8(entry.m_name)
                                ? QString::fromUtf8(entry.m_name)
                                : FromGbk(entry.m_name);
    QString strKey = Normalize(strName);
    if (bAscii)
    {
        for (qsizetype i = 0; i < strKey.size(); ++i)
        {
            if (strKey.at(i) >= u'A' && strKey.at(i) <= u'Z')
                strKey[i] = QChar(strKey.at(i).unicode() + 32);
        }
    }
    else
        strKey = strKey.toLower();
    if (!strKey.isEmpty() && !strName.endsWith(u'/'))
        m_entries.emplace(strKey, Entry{strName, entry.m_nRecord, entry.m_nSize, entry.m_nCompressed,
                                        entry.m_nMethod, entry.m_nCrc, m_bPlain ? entry.m_nData : -1});
    return static_cast<int>(m_entries.size()) <= kMaxEntries;
}

EOfdError COfdPackage::Open(const QByteArray& bytes)
{
    m_bytes = bytes;
    std::vector<DirectoryEntry> directory;
    m_bPlain = ReadPlainDirectory(m_bytes, directory);
    if (m_bPlain)
    {
        for (const DirectoryEntry& entry : directory)
        {
            if (!AddEntry(entry))
                return EOfdError::TooLarge;
        }
    }
    else
    {
        EOfdError eError = EOfdError::None;
        if (!ListWithMinizip([this](const DirectoryEntry& entry) { return AddEntry(entry); }, eError))
            return eError;
    }
    return m_entries.empty() ? EOfdError::NotZip : EOfdError::None;
}

bool COfdPackage::KeyLess::operator()(const QString& a, Ascii b) const
{
    // In QString's order (UTF-16 units), b lowered as it is compared.
    const qsizetype n = std::min(a.size(), b.m_name.size());
    for (qsizetype i = 0; i < n; ++i)
    {
        char16_t c = b.m_name[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (a[i].unicode() != c)
            return a[i].unicode() < c;
    }
    return a.size() < b.m_name.size();
}

bool COfdPackage::KeyLess::operator()(Ascii a, const QString& b) const
{
    const qsizetype n = std::min(a.m_name.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
    {
        char16_t c = a.m_name[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != b[i].unicode())
            return c < b[i].unicode();
    }
    return a.m_name.size() < b.size();
}

COfdPackage::Entries::const_iterator COfdPackage::Find(const QString& strName) const
{
    const QString strNormal = Normalize(strName);
    const bool bAscii =
        std::all_of(strNormal.begin(), strNormal.end(), [](QChar c) { return c.unicode() < 0x80; });
    return bAscii ? m_entries.find(KeyLess::Ascii{strNormal}) : m_entries.find(strNormal.toLower());
}

bool COfdPackage::Has(const QString& strName) const
{
    return Find(strName) != m_entries.end();
}

QString COfdPackage::Key(const QString& strName) const
{
    const auto it = Find(strName);
    return it != m_entries.end() ? it->first : Normalize(strName).toLower();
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
    const auto it = Find(strName);
    if (it == m_entries.end())
        return false;
    const Entry& entry = it->second;
    const bool bKeepable = entry.m_nMethod == Z_DEFLATED && entry.m_nCompressed >= kMinKeptStored &&
                           entry.m_nSize <= quint64(kMaxKeptBytes);
    const QByteArrayView stored = bKeepable ? StoredView(entry) : QByteArrayView();
    if (!stored.isEmpty())
    {
        QByteArray kept;
        if (FindKept(entry, stored, kept))
        {
            // Within the budget as if unpacked again; past it the file is inflated, which says why.
            if (kept.size() <= std::min(kMaxFileBytes, kMaxTotalBytes - m_nUnpacked))
            {
                bytes = kept;
                m_nUnpacked += bytes.size();
                return true;
            }
        }
    }
    if (!Inflate(entry, bytes, pTooLarge))
        return false;
    if (!stored.isEmpty() && bytes.size() <= kMaxKeptBytes)
        m_matched[entry.m_nOffset] = Keep(stored, entry, bytes);
    return true;
}

const COfdPackage::Matched* COfdPackage::MatchedOf(const Entry& entry) const
{
    const auto it = m_matched.find(entry.m_nOffset);
    return it == m_matched.end() ? nullptr : &it->second;
}

bool COfdPackage::FindKept(const Entry& entry, QByteArrayView stored, QByteArray& bytes)
{
    if (const Matched* pMatched = MatchedOf(entry))
    {
        bytes = pMatched->m_bytes;
        return true;
    }
    for (auto itKept = t_kept.begin(); itKept != t_kept.end(); ++itKept)
    {
        if (itKept->m_nCrc == entry.m_nCrc && itKept->m_nSize == entry.m_nSize && itKept->m_stored == stored)
        {
            t_kept.splice(t_kept.begin(), t_kept, itKept);
            m_matched[entry.m_nOffset] = {itKept->m_stored, itKept->m_bytes};
            bytes = itKept->m_bytes;
            return true;
        }
    }
    return false;
}

QByteArray COfdPackage::KeptStored(const QString& strName) const
{
    const auto it = Find(strName);
    if (it == m_entries.end())
        return QByteArray();
    const Matched* pMatched = MatchedOf(it->second);
    return pMatched ? pMatched->m_stored : QByteArray();
}

COfdPackage::Matched COfdPackage::Keep(QByteArrayView stored, const Entry& entry, const QByteArray& bytes)
{
    const Matched kept{stored.toByteArray(), bytes};
    t_kept.push_front({kept.m_stored, entry.m_nCrc, entry.m_nSize, bytes});
    t_nKeptBytes += stored.size() + bytes.size();
    while (t_kept.size() > kMaxKept || t_nKeptBytes > kMaxKeptInAll)
    {
        t_nKeptBytes -= t_kept.back().m_stored.size() + t_kept.back().m_bytes.size();
        t_kept.pop_back();
    }
    return kept;
}

bool COfdPackage::InflateWhole(const Entry& entry, QByteArrayView stored, QByteArray& bytes)
{
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> t_pInflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    QByteArray out(static_cast<qsizetype>(entry.m_nSize), Qt::Uninitialized);
    if (!t_pInflater ||
        libdeflate_deflate_decompress(t_pInflater.get(), stored.data(),
                                      static_cast<std::size_t>(stored.size()), out.data(),
                                      static_cast<std::size_t>(out.size()), nullptr) != LIBDEFLATE_SUCCESS ||
        libdeflate_crc32(0, out.constData(), static_cast<std::size_t>(out.size())) != entry.m_nCrc)
        return false;
    bytes = std::move(out);
    return true;
}

bool COfdPackage::ReadWhole(const Entry& entry, QByteArray& bytes)
{
    if (entry.m_nMethod != Z_DEFLATED || entry.m_nSize == 0 || entry.m_nSize > quint64(kMaxKeptBytes))
        return false;
    const QByteArrayView stored = StoredView(entry);
    if (stored.isEmpty())
        return false;
    if (FindKept(entry, stored, bytes))
        return true;
    if (!InflateWhole(entry, stored, bytes))
        return false;
    m_matched[entry.m_nOffset] = Keep(stored, entry, bytes);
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
        if (const QByteArrayView stored = StoredView(entry);
            !stored.isEmpty() && InflateWhole(entry, stored, bytes))
        {
            m_nUnpacked += bytes.size();
            return true;
        }
    }
    // A stored file whose data lies whole in the bytes, as large as the directory says both sizes are, with
    // its checksum, is copied from where it lies: minizip would read the same bytes and find the same sum.
    if (m_bPlain && entry.m_nMethod == 0 && entry.m_nData >= 0 && entry.m_nSize > 0 &&
        entry.m_nCompressed == entry.m_nSize && entry.m_nSize <= quint64(std::max<qint64>(0, nLimit)) &&
        quint64(entry.m_nData) <= quint64(m_bytes.size()) &&
        entry.m_nSize <= quint64(m_bytes.size()) - quint64(entry.m_nData))
    {
        const char* pData = m_bytes.constData() + entry.m_nData;
        if (libdeflate_crc32(0, pData, static_cast<std::size_t>(entry.m_nSize)) == entry.m_nCrc)
        {
            bytes = QByteArray(pData, static_cast<qsizetype>(entry.m_nSize));
            m_nUnpacked += bytes.size();
            return true;
        }
    }
    if (!OpenZip() || unzSetOffset64(m_pZip, entry.m_nOffset) != UNZ_OK ||
        unzOpenCurrentFile(m_pZip) != UNZ_OK)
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
    const auto it = Find(strName);
    if (it == m_entries.end() || nBytes <= 0)
        return false;
    // A file that is whole as the directory says reads alike in full: unpacked lately on this thread, or
    // in one call, without opening minizip.
    QByteArray bytes;
    if (m_bPlain && ReadWhole(it->second, bytes))
    {
        head = bytes.left(nBytes);
        return true;
    }
    if (!OpenZip() || unzSetOffset64(m_pZip, it->second.m_nOffset) != UNZ_OK ||
        unzOpenCurrentFile(m_pZip) != UNZ_OK)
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
    int nMethod = entry.m_nMethod;
    ZPOS64_T nAt = 0;
    if (m_bPlain)
    {
        if (entry.m_nData < 0)
            return QByteArrayView();
        nAt = static_cast<ZPOS64_T>(entry.m_nData);
    }
    else
    {
        int nLevel = 0;
        if (unzSetOffset64(m_pZip, entry.m_nOffset) != UNZ_OK ||
            unzOpenCurrentFile2(m_pZip, &nMethod, &nLevel, 1) != UNZ_OK)
            return QByteArrayView();
        // The archive is in memory: its stored data is read where it lies.
        nAt = unzGetCurrentFileZStreamPos64(m_pZip);
        unzCloseCurrentFile(m_pZip);
    }
    if (nMethod != Z_DEFLATED || entry.m_nCompressed == 0 || nAt > quint64(m_bytes.size()) ||
        entry.m_nCompressed > quint64(m_bytes.size()) - nAt || entry.m_nCompressed > quint64(kMaxFileBytes))
        return QByteArrayView();
    return QByteArrayView(m_bytes.constData() + nAt, static_cast<qsizetype>(entry.m_nCompressed));
}

QByteArrayView COfdPackage::DeflatedView(const QString& strName)
{
    const auto it = Find(strName);
    if (it == m_entries.end())
        return QByteArrayView();
    return StoredView(it->second);
}

bool COfdPackage::ReadDeflated(const QString& strName, QByteArray& deflated)
{
    deflated.clear();
    const auto it = Find(strName);
    if (it == m_entries.end())
        return false;
    if (const QByteArrayView stored = StoredView(it->second); !stored.isEmpty())
    {
        deflated = stored.toByteArray();
        return true;
    }
    int nMethod = 0, nLevel = 0;
    if (!OpenZip() || unzSetOffset64(m_pZip, it->second.m_nOffset) != UNZ_OK ||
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
