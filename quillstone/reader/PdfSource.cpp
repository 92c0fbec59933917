#include "quillstone/reader/PdfSource.h"

#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/ofd/OfdPdf.h"
#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PdfPageGraphics.h"
#include "quillstone/reader/PdfPlainPages.h"
#include "quillstone/reader/PdfQpdf.h"
#include "quillstone/reader/PdfQr.h"
#include "quillstone/reader/ReaderTexts.h"

#include <QDataStream>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMap>
#include <QRawFont>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <time.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
constexpr qint64 kProbeBytes = 1024;
constexpr qint64 kReadWholeBytes = 64 * 1024 * 1024;
// Files up to this size are drawn from the bytes read at opening instead of from the file; an open source
// then holds a copy of them, and the set of open sources is bounded by count, not size.
constexpr qint64 kKeepBytes = 1024 * 1024;

PdfFileStamp StampOf(const struct stat& info)
{
    return {static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Up to nBytes from nOffset; fewer when the file ends before.
QByteArray ReadAt(int fd, qint64 nOffset, qint64 nBytes)
{
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(0, nBytes)), Qt::Uninitialized);
    qint64 nRead = 0;
    while (nRead < bytes.size())
    {
        const ssize_t n = ::pread(fd, bytes.data() + nRead, static_cast<size_t>(bytes.size() - nRead),
                                  static_cast<off_t>(std::max<qint64>(0, nOffset) + nRead));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nRead += n;
    }
    bytes.truncate(static_cast<qsizetype>(nRead));
    return bytes;
}

// Whether a file lies on a file system of this machine: a worker reads such a file itself rather than be
// sent its bytes; a network file is read once, by the program.
bool IsLocalFile(const QString& strPath)
{
    struct statfs info
    {
    };
    if (::statfs(QFile::encodeName(strPath).constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type))
    {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9P
    case 0x5346414FUL: // AFS
        return false;
    default:
        return true;
    }
}

// The whole file again, when it is still as it was opened.
bool ReadAgain(const QString& strPath, const PdfFileStamp& stamp, QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    const bool bSame = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && StampOf(info) == stamp;
    if (bSame)
        bytes = ReadAt(fd, 0, stamp.m_nSize);
    ::close(fd);
    return bSame && bytes.size() == stamp.m_nSize;
}

// Whether the workers' work is served in this process (CPdfSource::SetWorkInProcess).
std::atomic<bool> s_bWorkInProcess{false};

// A file mapped into memory while the worker reads it: copying an OFD file out of the page cache was a
// tenth of the worker's time. Only in a worker: a file cut short under the mapping ends the process
// (SIGBUS), which the program takes as a worker's failure and checks the file itself.
class CMappedFile
{
public:
    CMappedFile() = default;
    ~CMappedFile()
    {
        if (m_pData)
            ::munmap(m_pData, m_nBytes);
    }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    bool Map(int fd, qint64 nBytes)
    {
        if (nBytes <= 0)
            return false;
        void* pData =
            ::mmap(nullptr, static_cast<size_t>(nBytes), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (pData == MAP_FAILED)
            return false;
        m_pData = pData;
        m_nBytes = static_cast<size_t>(nBytes);
        return true;
    }
    // The mapped bytes, not copied: valid while this lives, so nothing may keep them past it.
    QByteArray Bytes() const
    {
        return m_pData ? QByteArray::fromRawData(static_cast<const char*>(m_pData),
                                                 static_cast<qsizetype>(m_nBytes))
                       : QByteArray();
    }

private:
    void* m_pData = nullptr;
    size_t m_nBytes = 0;
};

// Maps the file in a worker process (reads it where it cannot be mapped, or where the work is served in
// the program) when it is still the one opened: same size, modification and change times and node.
bool ReadUnchanged(const QString& strPath, const PdfFileStamp& stamp, qint64 nNode, qint64 nChangedNs,
                   CMappedFile& mapped, QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    const bool bSame =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && StampOf(info) == stamp &&
        static_cast<qint64>(info.st_ino) == nNode &&
        static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec == nChangedNs;
    if (bSame)
        bytes = !s_bWorkInProcess && mapped.Map(fd, stamp.m_nSize) ? mapped.Bytes()
                                                                   : ReadAt(fd, 0, stamp.m_nSize);
    ::close(fd);
    return bSame && bytes.size() == stamp.m_nSize && !bytes.isEmpty();
}

bool IsGoodSize(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= kPdfMinPageMm &&
           size.height() >= kPdfMinPageMm && size.width() <= kPdfMaxPageMm && size.height() <= kPdfMaxPageMm;
}
} // namespace

namespace
{
// Radical to ideograph, found through the CJK font: a radical that a font draws with an ideograph's glyph
// stands for that ideograph. Kangxi radicals also have compatibility forms to fall back on.
const std::unordered_map<char16_t, char16_t>& RadicalTable()
{
    static std::unordered_map<char16_t, char16_t> table;
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                           return;
                       const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK SC")));
                       if (!font.isValid())
                           return;
                       // The radicals' glyphs first: the first ideograph drawn with one of them stands
                       // for its radicals, so no map of every ideograph's glyph is needed.
                       std::unordered_map<quint32, std::vector<char16_t>> byGlyph;
                       for (char16_t r = 0x2E80; r <= 0x2FDF; ++r)
                       {
                           const QList<quint32> glyph = font.glyphIndexesForString(QString(QChar(r)));
                           if (glyph.size() == 1 && glyph[0] != 0)
                               byGlyph[glyph[0]].push_back(r);
                       }
                       QString ideographs;
                       for (char16_t c = 0x4E00; c <= 0x9FFF; ++c)
                           ideographs += QChar(c);
                       const QList<quint32> glyphs = font.glyphIndexesForString(ideographs);
                       for (qsizetype i = 0; i < glyphs.size() && i < ideographs.size(); ++i)
                       {
                           auto it = glyphs[i] != 0 ? byGlyph.find(glyphs[i]) : byGlyph.end();
                           if (it == byGlyph.end())
                               continue;
                           for (char16_t r : it->second)
                               table.emplace(r, ideographs.at(i).unicode());
                           byGlyph.erase(it);
                       }
                   });
    return table;
}
} // namespace

void PrepareNormalizeRadicals()
{
    RadicalTable();
}

QString NormalizeRadicals(const QString& strText)
{
    QString result = strText;
    for (qsizetype i = 0; i < result.size(); ++i)
    {
        const char16_t c = result.at(i).unicode();
        if (c < 0x2E80 || c > 0x2FDF)
            continue;
        const auto& table = RadicalTable();
        if (auto it = table.find(c); it != table.end())
        {
            result[i] = QChar(it->second);
            continue;
        }
        const QString unified = QString(QChar(c)).normalized(QString::NormalizationForm_KC);
        if (unified.size() == 1)
            result[i] = unified.at(0);
    }
    return result;
}

PdfFileStamp PdfFileStampOf(const QString& strPath)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(strPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return PdfFileStamp();
    return StampOf(info);
}

QString PdfFileChangedReason(const QString& strPath, const PdfFileStamp& now)
{
    if (now.m_nSize >= 0)
        return ReaderText(IDS_FILE_CHANGED_SINCE_LAYOUT);
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(strPath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return ReaderText(IDS_CLI_NOT_REGULAR);
    return ReaderText(IDS_FILE_DELETED_SINCE_LAYOUT);
}

CPdfSource::CPdfSource() = default;

CPdfSource::~CPdfSource() = default;

EPdfReadError CPdfSource::Fail(EPdfReadError eError, int nPage)
{
    // The reason names the file as it is: an OFD file's faults as an OFD file's, and a file named as an OFD
    // file that is no file of either kind as no OFD file.
    if (m_bOfd)
    {
        if (eError == EPdfReadError::NoPages)
            eError = EPdfReadError::OfdNoPages;
        else if (eError == EPdfReadError::BadPageSize)
            eError = EPdfReadError::OfdBadPageSize;
        else if (eError == EPdfReadError::TimedOut)
            eError = EPdfReadError::OfdTimedOut;
    }
    else if (eError == EPdfReadError::NotPdf &&
             m_strPath.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive))
        eError = EPdfReadError::NotOfd;
    m_eError = eError;
    m_nErrorPage = nPage;
    m_pages.clear();
    m_warnings.clear();
    m_bDrawnOnly = false;
    m_drawBytes.clear();
    m_pastBound.clear();
    m_readPastBound.clear();
    m_documentBytes = QByteArray();
    m_ofdBytes = QByteArray();
    m_firstPictureCodes.reset();
    return eError;
}

namespace
{
std::atomic<int> s_nOpenMs{PdfBounds().m_nOpenMs};
std::atomic<int> s_nDrawMs{PdfBounds().m_nDrawMs};
std::atomic<qint64> s_nDrawBytes{PdfBounds().m_nDrawBytes};
std::atomic<qint64> s_nGrowthBytes{PdfBounds().m_nGrowthBytes};
std::atomic<int> s_nWarmUpWallMs{PdfBounds().m_nWarmUpWallMs};
std::atomic<int> s_nMaxPages{PdfBounds().m_nMaxPages};
std::atomic<int> s_nFileDrawMs{PdfBounds().m_nFileDrawMs};
// The file's drawing time as its texts give it: whole seconds, rounded up.
QString FileDrawSeconds()
{
    return QString::number((std::max(0, s_nFileDrawMs.load()) + 999) / 1000);
}

bool TooManyPages(std::size_t nPages)
{
    const int nMax = s_nMaxPages.load();
    return nMax > 0 && nPages > static_cast<std::size_t>(nMax);
}

// What drawing a picture of that many pixels adds of its own: the renderer's bitmap and the image made
// of it, four bytes a pixel each.
qint64 PictureBytes(double dPixels)
{
    return static_cast<qint64>(std::min(dPixels * 8, 1e15));
}

// What the opening of a file that is not plain finds, in a worker.
struct Opening
{
    EPdfReadError m_eError = EPdfReadError::None;
    int m_nErrorPage = -1;
    std::vector<PdfPageGeometry> m_pages;
    std::shared_ptr<CPdfDrawnDocument> m_pDocument;
    std::vector<EPdfReadWarning> m_warnings;
    bool m_bDrawnOnly = false;
};

// The drawing library's document (poppler, opened with its module at the first document); null when the
// library refuses the file or cannot be opened.
std::shared_ptr<CPdfDrawnDocument> LoadDocument(const QString& strPath, const QByteArray& bytes)
{
    const PdfDrawingModule* pDrawing = PdfDrawing();
    return pDrawing ? pDrawing->Load(strPath, bytes) : nullptr;
}

// qpdf's side of the reader; a library that cannot be loaded fails as a file qpdf cannot read.
const PdfQpdfModule& Qpdf()
{
    QString strError;
    const PdfQpdfModule* pQpdf = PdfQpdf(&strError);
    if (pQpdf == nullptr)
        throw std::runtime_error(strError.toStdString());
    return *pQpdf;
}

// poppler first: a file it cannot draw is refused without waiting for qpdf's repair of it. Then the
// geometry from qpdf, which copies the pages when output is composed; where qpdf cannot read the file, from
// poppler, and output draws its pages.
void OpenNotPlain(Opening& out, const QString& strPath, const QByteArray& bytes, bool bWhole, bool bHeader,
                  EPdfReadError eUnreadable)
{
    out.m_pDocument = LoadDocument(strPath, bWhole && bytes.size() <= kKeepBytes ? bytes : QByteArray());
    if (!out.m_pDocument)
    {
        out.m_eError = bHeader ? eUnreadable : EPdfReadError::NotPdf;
        return;
    }
    if (out.m_pDocument->IsLocked())
    {
        out.m_eError = EPdfReadError::PasswordRequired;
        return;
    }
    const int nDrawn = out.m_pDocument->PageCount();
    bool bQpdf = false;
    try
    {
        QByteArray copy = bytes;
        bool bLooped = false;
        std::vector<PdfPageGeometry> pages = Qpdf().ReadPages(strPath, copy, bWhole, &bLooped);
        if (bLooped)
            out.m_warnings.push_back(EPdfReadWarning::PageTreeLoop);
        if (pages.empty() && nDrawn == 0)
        {
            out.m_eError = EPdfReadError::NoPages;
            return;
        }
        out.m_pages = std::move(pages);
        bQpdf = !out.m_pages.empty();
    }
    catch (const std::exception&)
    {
        out.m_pages.clear();
    }
    if (!bQpdf)
    {
        // The pages poppler reaches, in its order and at its sizes; it has turned them already.
        for (int i = 0; i < nDrawn; ++i)
        {
            std::unique_ptr<CPdfDrawnPage> page = out.m_pDocument->Page(i);
            if (!page)
                break;
            const QSizeF sizePt = page->SizePt();
            out.m_pages.push_back(MakePageGeometry(QRectF(QPointF(0, 0), sizePt), QRectF(), 0, 1.0));
        }
        if (out.m_pages.empty())
        {
            out.m_eError = nDrawn == 0 ? EPdfReadError::NoPages : eUnreadable;
            return;
        }
        out.m_bDrawnOnly = true;
        out.m_warnings.push_back(EPdfReadWarning::DrawnOnly);
    }
    for (std::size_t i = 0; i < out.m_pages.size(); ++i)
    {
        if (!IsGoodSize(out.m_pages[i].SizeMm()))
        {
            out.m_eError = EPdfReadError::BadPageSize;
            out.m_nErrorPage = static_cast<int>(i);
            return;
        }
    }
    // A page tree whose count disagrees with its pages: keep the pages both libraries can reach.
    if (nDrawn != static_cast<int>(out.m_pages.size()))
    {
        int nPages = std::min(nDrawn, static_cast<int>(out.m_pages.size()));
        while (nPages > 0 && !out.m_pDocument->Page(nPages - 1))
            --nPages;
        if (nPages == 0)
        {
            out.m_eError = eUnreadable;
            return;
        }
        out.m_pages.resize(static_cast<size_t>(nPages));
    }
}

// What a worker is asked to do: whether poppler opens a file, open a file that is not plain, or draw or
// read a page.
enum ERequest : quint8
{
    kProbe = 1,
    kOpen,
    kPage,
    kOfd, // an OFD file written as PDF
    kRecolour,
};

std::atomic<quint64> s_nNextDocumentKey{0};

// An OFD file as it is on the disk (path, size and modification time as opened, change time and node): a
// file written again or replaced has another key.
std::string OfdStampKey(const QString& strPath, const PdfFileStamp& stamp, const struct stat& info)
{
    return strPath.toStdString() + '\n' + std::to_string(stamp.m_nSize) + '\n' +
           std::to_string(stamp.m_nModifiedNs) + '\n' + std::to_string(info.st_ino) + '\n' +
           std::to_string(info.st_ctim.tv_sec) + '.' + std::to_string(info.st_ctim.tv_nsec);
}

// Whether the OFD file of this key was opened and written lately (below).
bool OfdOpenedAndWritten(const std::string& key);

// Runs a piece of the worker's work (below).
CPdfBoundedWork::EEnd RunWork(const QByteArray& request, QByteArray& reply, QByteArray& block, int nTimeoutMs,
                              qint64 nMaxGrowthBytes, const std::function<bool()>& fnCancelled = {},
                              qint64* pUsedMs = nullptr);

void WriteGeometry(QDataStream& out, const PdfPageGeometry& geometry)
{
    out << geometry.m_rcCropPt << static_cast<qint32>(geometry.m_nRotate) << geometry.m_dUserUnit;
}

void ReadGeometry(QDataStream& in, PdfPageGeometry& geometry)
{
    qint32 nRotate = 0;
    in >> geometry.m_rcCropPt >> nRotate >> geometry.m_dUserUnit;
    geometry.m_nRotate = nRotate;
}
} // namespace

void CPdfSource::SetBounds(const PdfBounds& bounds)
{
    s_nOpenMs = bounds.m_nOpenMs;
    s_nDrawMs = bounds.m_nDrawMs;
    s_nDrawBytes = bounds.m_nDrawBytes;
    s_nGrowthBytes = bounds.m_nGrowthBytes;
    s_nWarmUpWallMs = bounds.m_nWarmUpWallMs;
    s_nMaxPages = bounds.m_nMaxPages;
    s_nFileDrawMs = bounds.m_nFileDrawMs;
}

PdfBounds CPdfSource::GetBounds()
{
    PdfBounds bounds;
    bounds.m_nOpenMs = s_nOpenMs;
    bounds.m_nDrawMs = s_nDrawMs;
    bounds.m_nDrawBytes = s_nDrawBytes;
    bounds.m_nGrowthBytes = s_nGrowthBytes;
    bounds.m_nWarmUpWallMs = s_nWarmUpWallMs;
    bounds.m_nMaxPages = s_nMaxPages;
    bounds.m_nFileDrawMs = s_nFileDrawMs;
    return bounds;
}

EPdfReadError CPdfSource::Open(const QString& strPath)
{
    std::lock_guard lock(m_mutex);
    Fail(EPdfReadError::None);
    m_strPath = strPath;
    m_stamp = PdfFileStamp();
    m_bReadDirectly = false;
    m_bOfd = false;
    m_ofdTags.clear();
    m_ofdBytes.clear();
    m_ofdStampKey.clear();
    m_nOfdNode = 0;
    m_nOfdChangedNs = 0;
    m_bOfdLocal = false;
    m_bOfdWritten = false;
    m_bOfdUnwritable = false;
    m_strDigest.clear();
    m_digestBytes.clear();
    m_bDigestPending = false;

    // One opening, one status and one read serve both libraries, which parse the bytes in memory (poppler
    // reading the file itself makes a small read for every object it looks at). Non-blocking, so that a
    // pipe given by mistake is refused instead of waiting for a writer.
    const QByteArray name = QFile::encodeName(strPath);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Fail(EPdfReadError::FileMissing);
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return Fail(EPdfReadError::FileMissing);
    }
    m_stamp = StampOf(info);
    const qint64 nSize = info.st_size;
    if (nSize == 0)
    {
        ::close(fd);
        m_bDigestPending = m_bDigestWanted;
        return Fail(EPdfReadError::Empty);
    }
    // Small files are read whole: qpdf's file reading seeks before every read.
    QByteArray bytes;
    QByteArray head, tail;
    // An OFD file that a worker checks and writes, reading it itself, is read here no further than its
    // first bytes when its digest is not wanted; so is one opened and written lately, as it is still (the
    // composer opens each invoice again once the set of open sources has let it go).
    // A PDF file is looked up in the kept OFD files' keys only, without a read of its own.
    const bool bKeptOfd = !m_bDigestWanted && nSize <= kReadWholeBytes &&
                          OfdOpenedAndWritten(OfdStampKey(strPath, m_stamp, info));
    int nLocal = -1; // unknown until asked
    if ((m_bOfdWrittenAtOpening || bKeptOfd) && !m_bDigestWanted && nSize <= kReadWholeBytes)
    {
        head = ReadAt(fd, 0, kProbeBytes);
        if (IsOfdBytes(head) && !bKeptOfd)
            nLocal = IsLocalFile(strPath) ? 1 : 0;
        if (IsOfdBytes(head) && (bKeptOfd || nLocal == 1))
        {
            ::close(fd);
            return OpenOfd(QByteArray(), true, info, nLocal);
        }
    }
    if (nSize <= kReadWholeBytes)
    {
        bytes = ReadAt(fd, 0, nSize);
        head = QByteArray::fromRawData(bytes.constData(), std::min<qsizetype>(bytes.size(), kProbeBytes));
        tail = QByteArray::fromRawData(bytes.constData() + std::max<qsizetype>(0, bytes.size() - kProbeBytes),
                                       std::min<qsizetype>(bytes.size(), kProbeBytes));
    }
    else
    {
        head = ReadAt(fd, 0, kProbeBytes);
        tail = ReadAt(fd, nSize - kProbeBytes, kProbeBytes);
    }
    ::close(fd);
    if (m_bDigestWanted)
    {
        // The bytes the pages are read from are the ones digested: a small file's kept for the digest to
        // be taken later, with others' (they are the document's bytes as well), a larger one's at once; a
        // file too large to be read whole, or one that shrank while it was read, is digested as it is now.
        if (bytes.size() == nSize && nSize <= kKeepBytes)
        {
            m_digestBytes = bytes;
            m_bDigestPending = true;
        }
        else if (bytes.size() == nSize)
            m_strDigest = QString::fromStdString(
                QvMD5(bytes.constData(), static_cast<unsigned>(bytes.size())).toString());
        else
            m_strDigest = QvMD5().ToMD5W(strPath);
    }
    // Readers look for the header in the first kilobyte and repair files without one; a file that no
    // reader opens and that has none is no PDF file. A missing end marker only names the failure: both
    // libraries repair files without one, and files with bytes after it.
    if (IsOfdBytes(head))
        return OpenOfd(bytes, bytes.size() == nSize, info, nLocal);
    // A zip archive holding no file at all begins with the end of its directory.
    if (head.startsWith("PK\x05\x06"))
    {
        m_bOfd = true;
        return Fail(EPdfReadError::OfdEmptyZip);
    }
    const bool bHeader = head.contains("%PDF-");
    const EPdfReadError eUnreadable =
        tail.contains("%%EOF") ? EPdfReadError::Damaged : EPdfReadError::Truncated;
    const bool bWhole = bytes.size() == nSize;

    // Plain files have their pages listed straight from their bytes; the libraries take every other file,
    // and with it every refusal and repair.
    m_nDocumentKey = s_nNextDocumentKey.fetch_add(1) + 1;
    QByteArray requestBytes;
    m_bReadDirectly = bWhole && m_bDirectReading &&
                      ReadPlainPages(bytes.constData(), static_cast<std::size_t>(bytes.size()), m_pages);
    if (m_bReadDirectly && TooManyPages(m_pages.size()))
        return Fail(EPdfReadError::TooManyPages);
    if (m_bReadDirectly)
    {
        for (size_t i = 0; i < m_pages.size(); ++i)
        {
            if (!IsGoodSize(m_pages[i].SizeMm()))
                return Fail(EPdfReadError::BadPageSize, static_cast<int>(i));
        }
        // poppler parsing the file took a tenth of a print job's intake. A plain file that the direct
        // reading accepts is one poppler opens with the same pages, so its document waits until a page is
        // drawn or its texts are asked for.
        if (nSize <= kKeepBytes)
        {
            m_documentBytes = bytes;
            return EPdfReadError::None;
        }
        // A larger file is drawn from the file itself: whether poppler opens it is asked now.
        QDataStream request(&requestBytes, QIODevice::WriteOnly);
        request << quint8(kProbe) << m_nDocumentKey << strPath;
        QByteArray reply, block;
        const CPdfBoundedWork::EEnd eEnd = RunWork(requestBytes, reply, block, s_nOpenMs, 0);
        if (eEnd == CPdfBoundedWork::EEnd::TimedOut)
            return Fail(EPdfReadError::TimedOut);
        QDataStream in(reply);
        bool bLoaded = false, bLocked = false;
        in >> bLoaded >> bLocked;
        if (eEnd != CPdfBoundedWork::EEnd::Done || in.status() != QDataStream::Ok || !bLoaded)
            return Fail(eUnreadable);
        if (bLocked)
            return Fail(EPdfReadError::PasswordRequired);
    }
    else
    {
        // A damaged file's repair may take long: it is given up past its bound.
        QDataStream request(&requestBytes, QIODevice::WriteOnly);
        request << quint8(kOpen) << m_nDocumentKey << strPath << bytes << bWhole << bHeader
                << static_cast<qint32>(eUnreadable);
        QByteArray reply, block;
        const CPdfBoundedWork::EEnd eEnd = RunWork(requestBytes, reply, block, s_nOpenMs, 0);
        if (eEnd == CPdfBoundedWork::EEnd::TimedOut)
            return Fail(EPdfReadError::TimedOut);
        QDataStream in(reply);
        qint32 nError = 0, nErrorPage = -1;
        QList<qint32> warnings;
        bool bDrawnOnly = false;
        std::vector<PdfPageGeometry> pages;
        in >> nError >> nErrorPage >> bDrawnOnly >> warnings;
        quint32 nPages = 0;
        in >> nPages;
        for (quint32 i = 0; i < nPages && in.status() == QDataStream::Ok; ++i)
        {
            PdfPageGeometry geometry;
            ReadGeometry(in, geometry);
            pages.push_back(geometry);
        }
        // A worker that ended without answering met a fault in the libraries: the file is not read.
        if (eEnd != CPdfBoundedWork::EEnd::Done || in.status() != QDataStream::Ok)
            return Fail(bHeader ? eUnreadable : EPdfReadError::NotPdf);
        if (static_cast<EPdfReadError>(nError) != EPdfReadError::None)
            return Fail(static_cast<EPdfReadError>(nError), nErrorPage);
        if (TooManyPages(pages.size()))
            return Fail(EPdfReadError::TooManyPages);
        m_pages = std::move(pages);
        for (qint32 nWarning : warnings)
            m_warnings.push_back(static_cast<EPdfReadWarning>(nWarning));
        if (!bHeader)
            m_warnings.insert(m_warnings.begin(), EPdfReadWarning::HeaderRepaired);
        m_bDrawnOnly = bDrawnOnly;
        if (bWhole && nSize <= kKeepBytes)
            m_documentBytes = bytes;
    }
    return EPdfReadError::None;
}

namespace
{
EPdfReadError ReadErrorOf(EOfdError eError)
{
    switch (eError)
    {
    case EOfdError::None:
        return EPdfReadError::None;
    case EOfdError::NotZip:
        return EPdfReadError::OfdDamaged;
    case EOfdError::TimedOut:
        return EPdfReadError::TimedOut;
    case EOfdError::TooLarge:
        return EPdfReadError::OfdTooLarge;
    case EOfdError::NoPages:
        return EPdfReadError::NoPages;
    case EOfdError::BadPageSize:
        return EPdfReadError::BadPageSize;
    case EOfdError::TooManyPages:
        return EPdfReadError::TooManyPages;
    case EOfdError::NoDocument:
    case EOfdError::BadXml:
        break;
    }
    return EPdfReadError::OfdBadStructure;
}

EPdfReadWarning ReadWarningOf(EOfdNote eNote)
{
    switch (eNote)
    {
    case EOfdNote::SealUnreadable:
        return EPdfReadWarning::OfdSealUnreadable;
    case EOfdNote::PictureTooLarge:
        return EPdfReadWarning::OfdPictureTooLarge;
    case EOfdNote::ResourceMissing:
        break;
    }
    return EPdfReadWarning::OfdResourceMissing;
}
} // namespace

namespace
{
// What opening an OFD file read, kept for the files opened lately by their path and stamp: the composer and
// the viewports open a file again after the set of open sources let it go.
struct OfdOpened
{
    std::vector<PdfPageGeometry> m_pages;
    std::vector<EPdfReadWarning> m_warnings;
    std::map<QString, QString> m_tags;
};

class COfdOpenedCache
{
public:
    static COfdOpenedCache& Shared()
    {
        static COfdOpenedCache s_cache;
        return s_cache;
    }
    bool Find(const std::string& key, OfdOpened& opened)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        m_entries.splice(m_entries.begin(), m_entries, it->second);
        opened = it->second->second;
        return true;
    }
    void Keep(const std::string& key, const OfdOpened& opened)
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_index.find(key); it != m_index.end())
        {
            m_entries.erase(it->second);
            m_index.erase(it);
        }
        m_entries.emplace_front(key, opened);
        m_index[key] = m_entries.begin();
        while (m_entries.size() > kMaxEntries)
        {
            m_index.erase(m_entries.back().first);
            m_entries.pop_back();
        }
    }

private:
    static constexpr std::size_t kMaxEntries = 4096;
    std::mutex m_mutex;
    std::list<std::pair<std::string, OfdOpened>> m_entries;
    std::unordered_map<std::string, std::list<std::pair<std::string, OfdOpened>>::iterator> m_index;
};
} // namespace

EPdfReadError CPdfSource::OpenOfd(const QByteArray& bytes, bool bWhole, const struct stat& info, int nLocal)
{
    m_bOfd = true;
    if (m_fnOnOfd)
        m_fnOnOfd();
    if (!bWhole)
        return Fail(EPdfReadError::OfdTooLarge);
    m_nDocumentKey = s_nNextDocumentKey.fetch_add(1) + 1;
    if (bytes.size() <= kKeepBytes)
        m_ofdBytes = bytes;
    // The file as it was opened: a file written again or replaced has another change time or node.
    m_ofdStampKey = OfdStampKey(m_strPath, m_stamp, info);
    m_nOfdNode = static_cast<qint64>(info.st_ino);
    m_nOfdChangedNs = static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    m_bOfdLocal = S_ISREG(info.st_mode) && (nLocal >= 0 ? nLocal == 1 : IsLocalFile(m_strPath));
    m_bReadDirectly = true;
    OfdOpened opened;
    if (!m_ofdStampKey.empty() && COfdOpenedCache::Shared().Find(m_ofdStampKey, opened))
    {
        if (TooManyPages(opened.m_pages.size()))
            return Fail(EPdfReadError::TooManyPages);
        m_pages = std::move(opened.m_pages);
        m_warnings = std::move(opened.m_warnings);
        m_ofdTags = std::move(opened.m_tags);
        return EPdfReadError::None;
    }
    // Checked and written from one reading of the zip and its XML, in a worker; checked here only when the
    // worker gave no answer (a hostile file past the worker's bounds is then refused by the check's own).
    if (m_bOfdWrittenAtOpening)
    {
        EPdfReadError eError = EPdfReadError::None;
        if (CheckAndWriteOfd(bytes, eError))
            return eError;
        m_pages.clear();
        m_warnings.clear();
        m_ofdTags.clear();
        m_bOfdUnwritable = true;
    }
    // Not read whole at opening (a worker was to read it): read now, as it was then.
    QByteArray readAgain;
    if (bytes.isEmpty() && !ReadAgain(m_strPath, m_stamp, readAgain))
        return Fail(EPdfReadError::FileMissing);
    const QByteArray& checked = bytes.isEmpty() ? readAgain : bytes;
    // Intake needs the pages' sizes, the tags and the records, which the document's XML gives at a small
    // part of the cost of writing it as PDF (fonts, pictures and seals are looked at by their first bytes):
    // read here, within the package's bounds, as a plain PDF file's page tree is, and on the opening's
    // timer, as a worker's opening is: a hostile document stops at its next step past it.
    COfdReader reader;
    reader.SetDeadline(QDeadlineTimer(s_nOpenMs.load()));
    reader.SetMaxPages(s_nMaxPages);
    const EOfdError eError = reader.Open(checked);
    if (eError != EOfdError::None)
        return Fail(ReadErrorOf(eError));
    reader.Check();
    if (reader.TimedOut())
        return Fail(EPdfReadError::TimedOut);
    for (int i = 0; i < reader.PageCount(); ++i)
    {
        const QSizeF sizeMm = reader.PageSizeMm(i);
        // In whole points, as the PDF writer sizes its pages: the composer places the written pages by
        // this geometry and checks that it is theirs.
        PdfPageGeometry geometry;
        geometry.m_rcCropPt = QRectF(0, 0, std::round(sizeMm.width() * kPdfPointsPerMm),
                                     std::round(sizeMm.height() * kPdfPointsPerMm));
        if (!IsGoodSize(geometry.SizeMm()))
            return Fail(EPdfReadError::BadPageSize, i);
        m_pages.push_back(geometry);
    }
    for (EOfdNote eNote : reader.Notes())
        m_warnings.push_back(ReadWarningOf(eNote));
    m_ofdTags = reader.Tags().m_fields;
    if (!m_ofdStampKey.empty())
        COfdOpenedCache::Shared().Keep(m_ofdStampKey, {m_pages, m_warnings, m_ofdTags});
    return EPdfReadError::None;
}

namespace
{
// What a worker made of an OFD file.
struct OfdWritten
{
    qint32 m_nError = 0;
    QByteArray m_pdf;
};

// The OFD files written as PDF lately, found by the file's path and stamp (not read again) or by the digest
// of its bytes: the composer and the viewports open a file again after the set of open sources let it go,
// and writing it again took a worker 20 ms or more.
class COfdWrittenCache
{
public:
    static COfdWrittenCache& Shared()
    {
        static COfdWrittenCache s_cache;
        return s_cache;
    }
    bool Find(const std::string& key, OfdWritten& written)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        m_entries.splice(m_entries.begin(), m_entries, it->second);
        written = it->second->m_written;
        return true;
    }
    void Keep(const std::string& stampKey, const std::string& digestKey, const OfdWritten& written)
    {
        std::lock_guard lock(m_mutex);
        for (const std::string* pKey : {&stampKey, &digestKey})
        {
            if (const auto it = m_index.find(*pKey); it != m_index.end())
                Drop(it->second);
        }
        m_entries.push_front({stampKey, digestKey, written});
        for (const std::string* pKey : {&stampKey, &digestKey})
        {
            if (!pKey->empty())
                m_index[*pKey] = m_entries.begin();
        }
        m_nBytes += written.m_pdf.size();
        while (m_nBytes > kMaxBytes && m_entries.size() > 1)
            Drop(std::prev(m_entries.end()));
    }

private:
    struct Entry
    {
        std::string m_stampKey;
        std::string m_digestKey;
        OfdWritten m_written;
    };
    void Drop(std::list<Entry>::iterator it)
    {
        m_nBytes -= it->m_written.m_pdf.size();
        m_index.erase(it->m_stampKey);
        m_index.erase(it->m_digestKey);
        m_entries.erase(it);
    }
    static constexpr qint64 kMaxBytes = qint64(128) * 1024 * 1024;
    std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    qint64 m_nBytes = 0;
};

bool OfdOpenedAndWritten(const std::string& key)
{
    OfdOpened opened;
    OfdWritten written;
    return COfdOpenedCache::Shared().Find(key, opened) && COfdWrittenCache::Shared().Find(key, written);
}

// What a worker is sent to write an OFD file: its bytes, or none and the file as it was at opening, which
// the worker reads itself and refuses (kOfdFileChanged) when it is no longer that file.
struct OfdJob
{
    QString m_strPath;
    quint64 m_nKey = 0;
    QByteArray m_bytes;
    bool m_bByPath = false;
    PdfFileStamp m_stamp;
    qint64 m_nNode = 0;
    qint64 m_nChangedNs = 0;
    // Checked first within the opening's time, the check's records, sizes and tags given back.
    bool m_bCheck = false;
};

constexpr qint32 kOfdFileChanged = -1;

// What the worker's check found beside the PDF.
struct OfdChecked
{
    QList<qint32> m_notes;
    QList<QSizeF> m_pageSizesMm;
    QMap<QString, QString> m_tags;
};

// The worker reads the document and writes it as PDF within the opening's bounds: a zip bomb, XML without
// end or a loop of references costs a worker, never the program. Whether the worker answered; a file read
// by its path and changed since is sent as the bytes read at opening when there are any.
bool RunOfdJob(const OfdJob& job, OfdWritten& written, OfdChecked& checked)
{
    for (const bool bByPath : {true, false})
    {
        if (bByPath && !job.m_bByPath)
            continue;
        if (!bByPath && job.m_bytes.isEmpty())
            break;
        QByteArray requestBytes;
        QDataStream request(&requestBytes, QIODevice::WriteOnly);
        request << quint8(kOfd) << job.m_nKey << job.m_strPath << (bByPath ? QByteArray() : job.m_bytes)
                << job.m_stamp.m_nSize << job.m_stamp.m_nModifiedNs << job.m_nNode << job.m_nChangedNs
                << job.m_bCheck << static_cast<qint32>(s_nOpenMs) << static_cast<qint32>(s_nMaxPages);
        QByteArray reply, block;
        // A check stops at the opening's time in the worker; the writing after it has a time of its own.
        const int nTimeoutMs = job.m_bCheck ? 2 * s_nOpenMs : s_nOpenMs.load();
        const CPdfBoundedWork::EEnd eEnd = RunWork(requestBytes, reply, block, nTimeoutMs, s_nGrowthBytes);
        QDataStream in(reply);
        in >> written.m_nError >> checked.m_notes >> checked.m_pageSizesMm >> checked.m_tags;
        written.m_pdf = block;
        if (eEnd != CPdfBoundedWork::EEnd::Done || in.status() != QDataStream::Ok)
            return false;
        if (written.m_nError != kOfdFileChanged)
            return true;
    }
    written.m_nError = kOfdFileChanged;
    return true;
}
} // namespace

bool CPdfSource::CheckAndWriteOfd(const QByteArray& bytes, EPdfReadError& eError)
{
    OfdJob job;
    job.m_strPath = m_strPath;
    job.m_nKey = m_nDocumentKey;
    job.m_bytes = bytes;
    job.m_bByPath = m_bOfdLocal;
    job.m_stamp = m_stamp;
    job.m_nNode = m_nOfdNode;
    job.m_nChangedNs = m_nOfdChangedNs;
    job.m_bCheck = true;
    OfdWritten written;
    OfdChecked checked;
    if (!RunOfdJob(job, written, checked) || written.m_nError == kOfdFileChanged)
        return false;
    const EOfdError eOfdError = static_cast<EOfdError>(written.m_nError);
    if (eOfdError != EOfdError::None)
    {
        eError = Fail(ReadErrorOf(eOfdError));
        return true;
    }
    for (int i = 0; i < checked.m_pageSizesMm.size(); ++i)
    {
        const QSizeF sizeMm = checked.m_pageSizesMm[i];
        PdfPageGeometry geometry;
        geometry.m_rcCropPt = QRectF(0, 0, std::round(sizeMm.width() * kPdfPointsPerMm),
                                     std::round(sizeMm.height() * kPdfPointsPerMm));
        if (!IsGoodSize(geometry.SizeMm()))
        {
            eError = Fail(EPdfReadError::BadPageSize, i);
            return true;
        }
        m_pages.push_back(geometry);
    }
    for (qint32 nNote : checked.m_notes)
        m_warnings.push_back(ReadWarningOf(static_cast<EOfdNote>(nNote)));
    m_ofdTags = std::map<QString, QString>(checked.m_tags.asKeyValueRange().begin(),
                                           checked.m_tags.asKeyValueRange().end());
    if (!m_ofdStampKey.empty())
        COfdOpenedCache::Shared().Keep(m_ofdStampKey, {m_pages, m_warnings, m_ofdTags});
    if (m_pages.empty() || !TakeWrittenOfd(written.m_pdf))
        m_bOfdUnwritable = true;
    else if (!m_ofdStampKey.empty())
        COfdWrittenCache::Shared().Keep(m_ofdStampKey, std::string(), written);
    eError = EPdfReadError::None;
    return true;
}

bool CPdfSource::WriteOfd() const
{
    if (!m_bOfd || m_bOfdWritten)
        return m_bOfdWritten;
    if (m_bOfdUnwritable || m_eError != EPdfReadError::None)
        return false;
    m_bOfdUnwritable = true;
    OfdWritten written;
    bool bFound = !m_ofdStampKey.empty() && COfdWrittenCache::Shared().Find(m_ofdStampKey, written);
    if (!bFound)
    {
        OfdJob job;
        job.m_strPath = m_strPath;
        job.m_nKey = m_nDocumentKey;
        job.m_bytes = m_ofdBytes;
        job.m_bByPath = m_bOfdLocal;
        job.m_stamp = m_stamp;
        job.m_nNode = m_nOfdNode;
        job.m_nChangedNs = m_nOfdChangedNs;
        if (!job.m_bByPath && job.m_bytes.isEmpty() && !ReadAgain(m_strPath, m_stamp, job.m_bytes))
            return false;
        // Found by content only where the file's digest is wanted anyway: digesting every OFD file again
        // cost more than the rare file met under another name saves.
        const std::string digestKey =
            m_bDigestPending || !m_strDigest.isEmpty() ? GetDigest().toStdString() : std::string();
        bFound = !digestKey.empty() && COfdWrittenCache::Shared().Find(digestKey, written);
        OfdChecked checked;
        if (!bFound && (!RunOfdJob(job, written, checked) ||
                        static_cast<EOfdError>(written.m_nError) != EOfdError::None))
            return false;
        COfdWrittenCache::Shared().Keep(m_ofdStampKey, digestKey, written);
    }
    return TakeWrittenOfd(written.m_pdf);
}

bool CPdfSource::TakeWrittenOfd(const QByteArray& pdf) const
{
    // The written PDF has the pages given out at opening, at the same sizes.
    std::vector<PdfPageGeometry> pages;
    if (!ReadPlainPages(pdf.constData(), static_cast<std::size_t>(pdf.size()), pages) ||
        pages.size() != m_pages.size())
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i)
    {
        if (pages[i].m_rcCropPt != m_pages[i].m_rcCropPt || pages[i].m_nRotate != m_pages[i].m_nRotate ||
            pages[i].m_dUserUnit != m_pages[i].m_dUserUnit)
            return false;
    }
    m_documentBytes = pdf;
    m_ofdBytes.clear();
    m_bOfdUnwritable = false;
    m_bOfdWritten = true;
    return true;
}

QByteArray CPdfSource::GetConvertedPdf() const
{
    std::lock_guard lock(m_mutex);
    return WriteOfd() ? m_documentBytes : QByteArray();
}

const QString& CPdfSource::GetDigest() const
{
    if (m_bDigestPending)
    {
        m_strDigest = QString::fromStdString(
            QvMD5(m_digestBytes.constData(), static_cast<unsigned>(m_digestBytes.size())).toString());
        m_digestBytes.clear();
        m_bDigestPending = false;
    }
    return m_strDigest;
}

void CPdfSource::TakeDigests(const std::vector<CPdfSource*>& sources)
{
    std::vector<CPdfSource*> pending;
    std::vector<std::string_view> messages;
    for (CPdfSource* pSource : sources)
    {
        if (pSource && pSource->m_bDigestPending)
        {
            pending.push_back(pSource);
            messages.emplace_back(pSource->m_digestBytes.constData(),
                                  static_cast<size_t>(pSource->m_digestBytes.size()));
        }
    }
    const std::vector<std::string> digests = QvMD5::Many(messages);
    for (size_t i = 0; i < pending.size(); ++i)
    {
        pending[i]->m_strDigest = QString::fromStdString(digests[i]);
        pending[i]->m_digestBytes.clear();
        pending[i]->m_bDigestPending = false;
    }
}

QString CPdfSource::ErrorText(EPdfReadError eError)
{
    switch (eError)
    {
    case EPdfReadError::None:
        return QString();
    case EPdfReadError::FileMissing:
        return ReaderText(IDS_PDF_FILE_MISSING);
    case EPdfReadError::Empty:
        return ReaderText(IDS_PDF_EMPTY);
    case EPdfReadError::NotPdf:
        return ReaderText(IDS_PDF_NOT_PDF);
    case EPdfReadError::Damaged:
        return ReaderText(IDS_PDF_DAMAGED);
    case EPdfReadError::Truncated:
        return ReaderText(IDS_PDF_TRUNCATED);
    case EPdfReadError::PasswordRequired:
        return ReaderText(IDS_PDF_PASSWORD);
    case EPdfReadError::NoPages:
        return ReaderText(IDS_PDF_NO_PAGES);
    case EPdfReadError::BadPageSize:
        return ReaderText(IDS_PDF_BAD_PAGE_SIZE);
    case EPdfReadError::TimedOut:
        return ReaderText(IDS_PDF_OPEN_TIMED_OUT);
    case EPdfReadError::OfdDamaged:
        return ReaderText(IDS_OFD_DAMAGED);
    case EPdfReadError::OfdTooLarge:
        return ReaderText(IDS_OFD_TOO_LARGE);
    case EPdfReadError::OfdBadStructure:
        return ReaderText(IDS_OFD_BAD_STRUCTURE);
    case EPdfReadError::TooManyPages:
        return ReaderText(IDS_FILE_TOO_MANY_PAGES).arg(s_nMaxPages.load());
    case EPdfReadError::OfdNoPages:
        return ReaderText(IDS_OFD_NO_PAGES);
    case EPdfReadError::OfdBadPageSize:
        return ReaderText(IDS_OFD_BAD_PAGE_SIZE);
    case EPdfReadError::OfdTimedOut:
        return ReaderText(IDS_OFD_OPEN_TIMED_OUT);
    case EPdfReadError::OfdEmptyZip:
        return ReaderText(IDS_OFD_EMPTY_ZIP);
    case EPdfReadError::NotOfd:
        return ReaderText(IDS_NOT_OFD);
    }
    return QString();
}

QString CPdfSource::DrawEndText(EPdfDrawEnd eEnd)
{
    switch (eEnd)
    {
    case EPdfDrawEnd::TimedOut:
        return ReaderText(IDS_PDF_DRAW_TIMED_OUT);
    case EPdfDrawEnd::TooLarge:
        return ReaderText(IDS_PDF_DRAW_TOO_LARGE);
    case EPdfDrawEnd::FileTimeSpent:
        return ReaderText(IDS_PDF_FILE_DRAW_TIME_SPENT).arg(FileDrawSeconds());
    case EPdfDrawEnd::Drawn:
    case EPdfDrawEnd::Failed:
    case EPdfDrawEnd::Cancelled:
        break;
    }
    return QString();
}

QString CPdfSource::DrawEndKey(EPdfDrawEnd eEnd)
{
    switch (eEnd)
    {
    case EPdfDrawEnd::Drawn:
        return QStringLiteral("drawn");
    case EPdfDrawEnd::Failed:
        return QStringLiteral("failed");
    case EPdfDrawEnd::Cancelled:
        return QStringLiteral("cancelled");
    case EPdfDrawEnd::TimedOut:
        return QStringLiteral("draw-timed-out");
    case EPdfDrawEnd::TooLarge:
        return QStringLiteral("draw-too-large");
    case EPdfDrawEnd::FileTimeSpent:
        return QStringLiteral("file-draw-time-spent");
    }
    return QString();
}

QString CPdfSource::PastBoundReason(EPdfDrawEnd eEnd)
{
    switch (eEnd)
    {
    case EPdfDrawEnd::TimedOut:
        return ReaderText(IDS_PAGE_DRAW_TIMED_OUT);
    case EPdfDrawEnd::TooLarge:
        return ReaderText(IDS_PAGE_MEMORY_LIMIT);
    case EPdfDrawEnd::FileTimeSpent:
        return ReaderText(IDS_FILE_DRAW_TIME_SPENT).arg(FileDrawSeconds());
    case EPdfDrawEnd::Drawn:
    case EPdfDrawEnd::Failed:
    case EPdfDrawEnd::Cancelled:
        break;
    }
    return ReaderText(IDS_PAGE_NOT_DRAWN);
}

QString CPdfSource::WarningKey(EPdfReadWarning eWarning)
{
    switch (eWarning)
    {
    case EPdfReadWarning::PageTreeLoop:
        return QStringLiteral("page-tree-loop");
    case EPdfReadWarning::HeaderRepaired:
        return QStringLiteral("header-repaired");
    case EPdfReadWarning::DrawnOnly:
        return QStringLiteral("drawn-only");
    case EPdfReadWarning::OfdSealUnreadable:
        return QStringLiteral("ofd-seal-unreadable");
    case EPdfReadWarning::OfdResourceMissing:
        return QStringLiteral("ofd-resource-missing");
    case EPdfReadWarning::OfdPictureTooLarge:
        return QStringLiteral("ofd-picture-too-large");
    }
    return QString();
}

QString CPdfSource::WarningText(EPdfReadWarning eWarning)
{
    switch (eWarning)
    {
    case EPdfReadWarning::PageTreeLoop:
        return ReaderText(IDS_PDF_PAGE_TREE_LOOP);
    case EPdfReadWarning::HeaderRepaired:
        return ReaderText(IDS_PDF_HEADER_REPAIRED);
    case EPdfReadWarning::DrawnOnly:
        return ReaderText(IDS_PDF_DRAWN_ONLY);
    case EPdfReadWarning::OfdSealUnreadable:
        return ReaderText(IDS_OFD_SEAL_UNREADABLE);
    case EPdfReadWarning::OfdResourceMissing:
        return ReaderText(IDS_OFD_RESOURCE_MISSING);
    case EPdfReadWarning::OfdPictureTooLarge:
        return ReaderText(IDS_OFD_PICTURE_TOO_LARGE);
    }
    return QString();
}

QString CPdfSource::ErrorKey(EPdfReadError eError)
{
    switch (eError)
    {
    case EPdfReadError::None:
        return QStringLiteral("ok");
    case EPdfReadError::FileMissing:
        return QStringLiteral("file-missing");
    case EPdfReadError::Empty:
        return QStringLiteral("empty");
    case EPdfReadError::NotPdf:
        return QStringLiteral("not-pdf");
    case EPdfReadError::Damaged:
        return QStringLiteral("damaged");
    case EPdfReadError::Truncated:
        return QStringLiteral("truncated");
    case EPdfReadError::PasswordRequired:
        return QStringLiteral("password-required");
    case EPdfReadError::NoPages:
        return QStringLiteral("no-pages");
    case EPdfReadError::BadPageSize:
        return QStringLiteral("bad-page-size");
    case EPdfReadError::TimedOut:
        return QStringLiteral("timed-out");
    case EPdfReadError::OfdDamaged:
        return QStringLiteral("ofd-damaged");
    case EPdfReadError::OfdTooLarge:
        return QStringLiteral("ofd-too-large");
    case EPdfReadError::OfdBadStructure:
        return QStringLiteral("ofd-bad-structure");
    case EPdfReadError::TooManyPages:
        return QStringLiteral("too-many-pages");
    case EPdfReadError::OfdNoPages:
        return QStringLiteral("ofd-no-pages");
    case EPdfReadError::OfdBadPageSize:
        return QStringLiteral("ofd-bad-page-size");
    case EPdfReadError::OfdTimedOut:
        return QStringLiteral("ofd-timed-out");
    case EPdfReadError::OfdEmptyZip:
        return QStringLiteral("ofd-empty-zip");
    case EPdfReadError::NotOfd:
        return QStringLiteral("not-ofd");
    }
    return QString();
}

// One drawing or reading of a page: what the worker needs and what it finds.
namespace PdfWorker
{
struct PageJob
{
    quint64 m_nKey = 0;
    QString m_strPath;
    QByteArray m_bytes;     // the file's, when held
    qint32 m_nPages = 0;    // the pages given out, which the document must have
    bool m_bDirect = false; // read straight from the bytes: the document must have exactly those
    qint32 m_nPage = 0;
    PdfPageGeometry m_geometry;
    bool m_bQpdf = true; // qpdf reads the file
    bool m_bCost = false;
    qint64 m_nLimit = 0;
    // What to do.
    bool m_bDraw = false;
    double m_dDpiX = 0, m_dDpiY = 0;
    QRect m_rcPixels;
    bool m_bTransparent = false;
    bool m_bAnnotations = true;
    qint32 m_nPaperDepth = 0; // drawn on white paper in this EPdfPaperDepth; 0: in colour
    bool m_bTexts = false;
    bool m_bGraphics = false;
    // The QR codes read from the page drawn at this resolution (0: none read).
    double m_dCodesDpi = 0;
};

// What the worker found.
struct PageFound
{
    bool m_bPage = false; // the document and its page were at hand
    qint64 m_nCost = -1;
    bool m_bTooLarge = false;
    QSizeF m_sizePt;
    QImage m_image;
    std::vector<PdfDrawnWord> m_words;
    PdfPageGraphics m_graphics;
    std::vector<QString> m_codes;
};
} // namespace PdfWorker

namespace
{
using PdfWorker::PageFound;
using PdfWorker::PageJob;

QByteArray PageRequest(const PageJob& job)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint8(kPage) << job.m_nKey << job.m_strPath << job.m_bytes << job.m_nPages << job.m_bDirect
        << job.m_nPage;
    WriteGeometry(out, job.m_geometry);
    out << job.m_bQpdf << job.m_bCost << job.m_nLimit << job.m_bDraw << job.m_dDpiX << job.m_dDpiY
        << job.m_rcPixels << job.m_bTransparent << job.m_bAnnotations << job.m_bTexts << job.m_bGraphics
        << job.m_dCodesDpi << job.m_nPaperDepth;
    return bytes;
}

// The rest of a page request, after its kind, key and path.
void ReadPageJob(QDataStream& in, PageJob& job)
{
    in >> job.m_bytes >> job.m_nPages >> job.m_bDirect >> job.m_nPage;
    ReadGeometry(in, job.m_geometry);
    in >> job.m_bQpdf >> job.m_bCost >> job.m_nLimit >> job.m_bDraw >> job.m_dDpiX >> job.m_dDpiY >>
        job.m_rcPixels >> job.m_bTransparent >> job.m_bAnnotations >> job.m_bTexts >> job.m_bGraphics >>
        job.m_dCodesDpi >> job.m_nPaperDepth;
}

// The reply's part; the picture's pixels go in the block.
void WriteFound(QDataStream& out, const PageFound& found, QByteArray& block)
{
    out << found.m_bPage << found.m_nCost << found.m_bTooLarge << found.m_sizePt;
    const QImage& image = found.m_image;
    out << static_cast<qint32>(image.width()) << static_cast<qint32>(image.height())
        << static_cast<qint32>(image.format()) << static_cast<qint64>(image.bytesPerLine())
        << static_cast<qint32>(image.dotsPerMeterX()) << static_cast<qint32>(image.dotsPerMeterY())
        << image.colorTable();
    if (!image.isNull())
        block = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    out << static_cast<quint32>(found.m_words.size());
    for (const PdfDrawnWord& word : found.m_words)
        out << word.m_strText << word.m_rcPt << word.m_ptFirst << word.m_ptLast;
    out << static_cast<quint32>(found.m_graphics.m_rules.size());
    for (const QLineF& rule : found.m_graphics.m_rules)
        out << rule;
    out << static_cast<quint32>(found.m_graphics.m_runs.size());
    for (const PdfTextRun& run : found.m_graphics.m_runs)
        out << run.m_ptOrigin << run.m_direction << run.m_dSizeMm;
    out << static_cast<quint32>(found.m_codes.size());
    for (const QString& strCode : found.m_codes)
        out << strCode;
}

// False for a reply that is not whole.
bool ReadFound(QDataStream& in, QByteArray& block, PageFound& found)
{
    qint32 nWidth = 0, nHeight = 0, nFormat = 0, nDpmX = 0, nDpmY = 0;
    qint64 nBytesPerLine = 0;
    QList<QRgb> colours;
    in >> found.m_bPage >> found.m_nCost >> found.m_bTooLarge >> found.m_sizePt >> nWidth >> nHeight >>
        nFormat >> nBytesPerLine >> nDpmX >> nDpmY >> colours;
    if (in.status() != QDataStream::Ok)
        return false;
    if (nWidth > 0 && nHeight > 0)
    {
        if (nFormat <= QImage::Format_Invalid || nFormat >= QImage::NImageFormats || nBytesPerLine <= 0 ||
            nBytesPerLine * nHeight > block.size())
            return false;
        // The pixels stay where they were read; the picture frees them.
        auto* pBits = new QByteArray(std::move(block));
        found.m_image = QImage(
            reinterpret_cast<uchar*>(pBits->data()), nWidth, nHeight, static_cast<qsizetype>(nBytesPerLine),
            static_cast<QImage::Format>(nFormat), [](void* p) { delete static_cast<QByteArray*>(p); }, pBits);
        if (!colours.isEmpty())
            found.m_image.setColorTable(colours);
        found.m_image.setDotsPerMeterX(nDpmX);
        found.m_image.setDotsPerMeterY(nDpmY);
    }
    quint32 nCount = 0;
    in >> nCount;
    for (quint32 i = 0; i < nCount && in.status() == QDataStream::Ok; ++i)
    {
        PdfDrawnWord word;
        in >> word.m_strText >> word.m_rcPt >> word.m_ptFirst >> word.m_ptLast;
        found.m_words.push_back(std::move(word));
    }
    in >> nCount;
    for (quint32 i = 0; i < nCount && in.status() == QDataStream::Ok; ++i)
    {
        QLineF rule;
        in >> rule;
        found.m_graphics.m_rules.push_back(rule);
    }
    in >> nCount;
    for (quint32 i = 0; i < nCount && in.status() == QDataStream::Ok; ++i)
    {
        PdfTextRun run;
        in >> run.m_ptOrigin >> run.m_direction >> run.m_dSizeMm;
        found.m_graphics.m_runs.push_back(run);
    }
    in >> nCount;
    for (quint32 i = 0; i < nCount && in.status() == QDataStream::Ok; ++i)
    {
        QString strCode;
        in >> strCode;
        found.m_codes.push_back(std::move(strCode));
    }
    return in.status() == QDataStream::Ok;
}

// What the serving of a request asks whether to stop: in a worker nothing (the process is killed past the
// bounds); for work done in the calling process, the caller's bound and cancel.
thread_local const std::function<bool()>* t_pStop = nullptr;

// The worker's documents: the last few it loaded, by the key of the opening they serve, with the pages
// whose screen-only annotations are hidden already.
struct WorkerDocument
{
    quint64 m_nKey = 0;
    std::shared_ptr<CPdfDrawnDocument> m_pDocument;
    std::vector<bool> m_annotationsHidden;
};
constexpr std::size_t kWorkerDocuments = 4;

std::list<WorkerDocument>& WorkerDocuments()
{
    static std::list<WorkerDocument> s_documents;
    return s_documents;
}

WorkerDocument& KeepDocument(quint64 nKey, std::shared_ptr<CPdfDrawnDocument> pDocument)
{
    std::list<WorkerDocument>& documents = WorkerDocuments();
    documents.push_front({nKey, std::move(pDocument), {}});
    if (documents.size() > kWorkerDocuments)
        documents.pop_back();
    return documents.front();
}

WorkerDocument* FindDocument(const PageJob& job)
{
    std::list<WorkerDocument>& documents = WorkerDocuments();
    for (auto it = documents.begin(); it != documents.end(); ++it)
    {
        if (it->m_nKey == job.m_nKey)
        {
            documents.splice(documents.begin(), documents, it);
            return &documents.front();
        }
    }
    std::shared_ptr<CPdfDrawnDocument> pDocument = LoadDocument(job.m_strPath, job.m_bytes);
    // Only a document with exactly the pages already given out may serve them; one whose tree poppler
    // reaches only in part serves the pages it reaches.
    const int nPages = pDocument ? pDocument->PageCount() : 0;
    if (!pDocument || pDocument->IsLocked() || nPages < job.m_nPages ||
        (job.m_bDirect && nPages != job.m_nPages))
        return nullptr;
    return &KeepDocument(job.m_nKey, std::move(pDocument));
}

// Whether the codes of the page are read at that resolution: at a few hundred dots per inch; a request for
// more, or a page whose picture would be larger than a poster's, is none of an invoice's.
bool PageCodesRead(const CPdfDrawnPage& page, double dDpi)
{
    const PdfDrawingModule* pDrawing = PdfDrawing();
    if (!pDrawing || !pDrawing->ReadQrCodes || !(dDpi > 0) || dDpi > 600)
        return false;
    const QSizeF sizePt = page.SizePt();
    const double dWidth = std::ceil(sizePt.width() * dDpi / 72);
    const double dHeight = std::ceil(sizePt.height() * dDpi / 72);
    return dWidth >= 1 && dHeight >= 1 && dWidth * dHeight <= 2e8;
}

// The QR codes of a page: those of its pictures alone where nothing else on it could show one; otherwise the
// squares at its corners first, where invoices print theirs, at half the
// resolution (which reads most codes at a quarter of the drawing), then at the full one, and the whole page
// only when none of them holds an invoice's code; a page searched only at its corners (bThorough false)
// at half the resolution alone. Each resolution is drawn once, in grey on white paper, and the corners are
// searched as parts of that drawing: each drawing of a part reads the whole page's content and sets its
// fonts up again, a picture drawn in colour costs as much again to turn grey, and smoothed edges only grey
// what the decoder turns black or white.
// bUndrawnTried: the page's reading without drawing has been tried (and it has to be drawn).
std::vector<QString> ReadPageCodes(CPdfDrawnPage& page, double dDpi, bool bThorough,
                                   const std::function<bool()>& fnStop, bool bUndrawnTried = false)
{
    std::vector<QString> codes;
    const PdfDrawingModule* pDrawing = PdfDrawing();
    if (!PageCodesRead(page, dDpi))
        return codes;
    // Most pages without a code show nothing that could be one but their pictures, which are searched as
    // they are stored; only the others are drawn.
    if ((!bUndrawnTried && page.ReadCodesUndrawn(dDpi, codes, fnStop)) || fnStop())
        return codes;
    codes.clear();
    const auto isInvoice = [](const std::vector<QString>& found)
    {
        DwInvoiceIdentity identity;
        return std::any_of(found.begin(), found.end(),
                           [&](const QString& strCode)
                           { return InvoiceIdentity::ParseQrPayload(strCode, identity); });
    };
    const auto add = [&](const std::vector<QString>& found)
    {
        for (const QString& strCode : found)
        {
            if (std::find(codes.begin(), codes.end(), strCode) == codes.end())
                codes.push_back(strCode);
        }
    };
    for (const double dScale : {0.5, 1.0})
    {
        if (dScale == 1.0 && !bThorough)
            return codes;
        const double dDrawDpi = dDpi * dScale;
        const QImage drawn = page.DrawForCodes(dDrawDpi, fnStop);
        if (drawn.isNull() || drawn.format() != QImage::Format_Grayscale8 || fnStop())
            return codes;
        const int nWidth = drawn.width();
        const int nHeight = drawn.height();
        // 60 mm squares hold a code of 20 mm printed up to 40 mm from its corner.
        const int nSide = static_cast<int>(std::ceil(60 / 25.4 * dDrawDpi));
        const int w = std::min(nSide, nWidth);
        const int h = std::min(nSide, nHeight);
        const QRect corners[] = {QRect(0, 0, w, h), QRect(nWidth - w, 0, w, h), QRect(0, nHeight - h, w, h),
                                 QRect(nWidth - w, nHeight - h, w, h)};
        for (const QRect& rc : corners)
        {
            if (fnStop())
                return codes;
            // The corner's rows where they are in the drawing, not copied.
            const QImage corner(drawn.constScanLine(rc.y()) + rc.x(), rc.width(), rc.height(),
                                drawn.bytesPerLine(), QImage::Format_Grayscale8);
            const std::vector<QString> found = pDrawing->ReadQrCodes(corner);
            add(found);
            if (isInvoice(found))
                return codes;
        }
        if (dScale == 1.0 && (nSide < nWidth || nSide < nHeight) && !fnStop())
            add(pDrawing->ReadQrCodes(drawn));
    }
    return codes;
}

void ServePage(quint64 nKey, const QString& strPath, QDataStream& in, QDataStream& out, QByteArray& block)
{
    PageJob job;
    job.m_nKey = nKey;
    job.m_strPath = strPath;
    ReadPageJob(in, job);
    PageFound found;
    WorkerDocument* pDocument = in.status() == QDataStream::Ok ? FindDocument(job) : nullptr;
    std::unique_ptr<CPdfDrawnPage> pPage = pDocument ? pDocument->m_pDocument->Page(job.m_nPage) : nullptr;
    found.m_bPage = pPage != nullptr;
    if (!pPage)
    {
        WriteFound(out, found, block);
        return;
    }
    const std::function<bool()> fnStop = [] { return t_pStop && (*t_pStop)(); };
    // True when drawing the page would cost more than the bound: found then says so alone.
    const auto tooLarge = [&]
    {
        if (job.m_bQpdf && (job.m_bCost || job.m_bGraphics))
        {
            try
            {
                Qpdf().ReadPage(job.m_strPath, job.m_bytes, !job.m_bytes.isNull(), job.m_nPage, job.m_bCost,
                                job.m_nLimit, job.m_bGraphics, job.m_geometry, fnStop, &found.m_nCost,
                                &found.m_graphics);
                if (job.m_bCost && found.m_nCost > job.m_nLimit)
                    found.m_bTooLarge = true;
            }
            catch (const std::exception&)
            {
                // What qpdf cannot read, poppler still draws within the bounds.
            }
        }
        else if (!job.m_bQpdf && job.m_bCost)
        {
            // A page qpdf cannot reach may still declare more than the bound: its file's pages are asked.
            try
            {
                found.m_nCost = Qpdf().EstimateAnyPage(job.m_strPath, job.m_bytes, !job.m_bytes.isNull(),
                                                       job.m_nLimit, fnStop);
                if (found.m_nCost > job.m_nLimit)
                    found.m_bTooLarge = true;
            }
            catch (const std::exception&)
            {
            }
        }
        if (!found.m_bTooLarge)
            return false;
        PageFound refused;
        refused.m_bPage = true;
        refused.m_nCost = found.m_nCost;
        refused.m_bTooLarge = true;
        found = std::move(refused);
        return true;
    };
    // A page read for its words and codes, not drawn, is read first without drawing it, as its words alone
    // are: what drawing it costs is reckoned only when it has to be drawn for its codes.
    const bool bCostWhenDrawn = job.m_dCodesDpi > 0 && !job.m_bDraw && !job.m_bGraphics;
    if (!bCostWhenDrawn && tooLarge())
    {
        WriteFound(out, found, block);
        return;
    }
    found.m_sizePt = pPage->SizePt();
    if (job.m_bDraw)
    {
        pDocument->m_pDocument->SetDrawing(job.m_bTransparent, job.m_bAnnotations);
        // What is drawn is what is printed: annotations not marked for printing stay off the page.
        std::vector<bool>& hidden = pDocument->m_annotationsHidden;
        if (hidden.size() <= static_cast<std::size_t>(job.m_nPage))
            hidden.resize(static_cast<std::size_t>(job.m_nPage) + 1, false);
        if (job.m_bAnnotations && !hidden[static_cast<std::size_t>(job.m_nPage)])
        {
            hidden[static_cast<std::size_t>(job.m_nPage)] = true;
            pPage->HideScreenOnlyAnnotations();
        }
        found.m_image = job.m_nPaperDepth == static_cast<qint32>(EPdfPaperDepth::Rgb) ||
                                job.m_nPaperDepth == static_cast<qint32>(EPdfPaperDepth::Grey) ||
                                job.m_nPaperDepth == static_cast<qint32>(EPdfPaperDepth::OneBit)
                            ? pPage->DrawOnPaper(job.m_dDpiX, job.m_dDpiY, job.m_rcPixels,
                                                 static_cast<EPdfPaperDepth>(job.m_nPaperDepth), fnStop)
                            : pPage->Draw(job.m_dDpiX, job.m_dDpiY, job.m_rcPixels, fnStop);
    }
    if (job.m_dCodesDpi > 0)
    {
        // Read as printed: on white paper, with the annotations that print.
        pDocument->m_pDocument->SetDrawing(false, true);
        std::vector<bool>& hidden = pDocument->m_annotationsHidden;
        if (hidden.size() <= static_cast<std::size_t>(job.m_nPage))
            hidden.resize(static_cast<std::size_t>(job.m_nPage) + 1, false);
        if (!hidden[static_cast<std::size_t>(job.m_nPage)])
        {
            hidden[static_cast<std::size_t>(job.m_nPage)] = true;
            pPage->HideScreenOnlyAnnotations();
        }
        // The words and the codes of pictures come from one reading of the page where they can.
        std::vector<QString> undrawn;
        const bool bCodes = PageCodesRead(*pPage, job.m_dCodesDpi);
        const bool bUndrawn =
            bCodes && pPage->WordsAndCodesUndrawn(job.m_dCodesDpi, found.m_words, undrawn, fnStop);
        if (!bCodes)
            found.m_words = pPage->Words(fnStop);
        if (bCostWhenDrawn && bCodes && !bUndrawn && !fnStop() && tooLarge())
        {
            WriteFound(out, found, block);
            return;
        }
        // A page whose text names no invoice field is searched at the corners at half the resolution only:
        // scans (no text) and invoices are searched through.
        const bool bThorough =
            found.m_words.empty() || std::any_of(found.m_words.begin(), found.m_words.end(),
                                                 [](const PdfDrawnWord& word)
                                                 {
                                                     return word.m_strText.contains(u"号码") ||
                                                            word.m_strText.contains(u"开票") ||
                                                            word.m_strText.contains(u"校验");
                                                 });
        found.m_codes =
            bUndrawn ? std::move(undrawn) : ReadPageCodes(*pPage, job.m_dCodesDpi, bThorough, fnStop, bCodes);
        if (!job.m_bTexts)
            found.m_words.clear();
    }
    else if (job.m_bTexts)
        found.m_words = pPage->Words(fnStop);
    WriteFound(out, found, block);
}

// A worker shares the program's standard error, which a run without a window keeps for its own events, one
// line each: the libraries' remarks (a missing runtime folder, fonts) are dropped, a fatal one still said.
void KeepWorkerRemarksQuiet(QtMsgType eType, const QMessageLogContext&, const QString& strMessage)
{
    if (eType == QtFatalMsg)
        std::fprintf(stderr, "%s\n", strMessage.toLocal8Bit().constData());
}

// Fonts are laid out through the GUI application's font database: a worker makes an offscreen one the
// first time it writes an OFD document.
void EnsureGuiApplication()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (QCoreApplication::instance())
        throw std::runtime_error("OFD documents need a GUI application for their fonts");
    qInstallMessageHandler(KeepWorkerRemarksQuiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int s_nArgs = 1;
    static char s_name[] = "quillstone_pdf_worker";
    static char* s_args[] = {s_name, nullptr};
    new QGuiApplication(s_nArgs, s_args);
    // The application took the user's locale; numbers in files are read with a point whatever it says.
    std::setlocale(LC_NUMERIC, "C");
}

// The written PDF goes back as the reply's block, which the other side takes as it comes off the socket:
// copying it out of the reply made every invoice's PDF cost fresh memory twice.
void ServeOfd(const QString& strPath, QDataStream& in, QDataStream& out, QByteArray& block)
{
    QByteArray bytes;
    PdfFileStamp stamp;
    qint64 nNode = 0, nChangedNs = 0;
    bool bCheck = false;
    qint32 nCheckMs = 0, nMaxPages = 0;
    in >> bytes >> stamp.m_nSize >> stamp.m_nModifiedNs >> nNode >> nChangedNs >> bCheck >> nCheckMs >>
        nMaxPages;
    // Declared before the conversion, so that the mapping outlives everything that reads it.
    CMappedFile mapped;
    if (bytes.isEmpty() && !ReadUnchanged(strPath, stamp, nNode, nChangedNs, mapped, bytes))
    {
        out << kOfdFileChanged << QList<qint32>() << QList<QSizeF>() << QMap<QString, QString>();
        return;
    }
    EnsureGuiApplication();
    const OfdConversion conversion = bCheck
                                         ? CheckAndConvertOfdToPdf(bytes, QDeadlineTimer(nCheckMs), nMaxPages)
                                         : ConvertOfdToPdf(bytes, nMaxPages);
    QList<qint32> notes;
    for (EOfdNote eNote : conversion.m_notes)
        notes.push_back(static_cast<qint32>(eNote));
    QMap<QString, QString> tags;
    for (const auto& [strName, strText] : conversion.m_tags.m_fields)
        tags.insert(strName, strText);
    out << static_cast<qint32>(conversion.m_eError) << notes
        << QList<QSizeF>(conversion.m_pageSizesMm.begin(), conversion.m_pageSizesMm.end()) << tags;
    block = conversion.m_pdf;
}

void ServeRequest(const QByteArray& request, QByteArray& reply, QByteArray& block)
{
    QDataStream in(request);
    QDataStream out(&reply, QIODevice::WriteOnly);
    quint8 nKind = 0;
    quint64 nKey = 0;
    QString strPath;
    in >> nKind >> nKey >> strPath;
    if (nKind == kProbe)
    {
        std::shared_ptr<CPdfDrawnDocument> pDocument = LoadDocument(strPath, QByteArray());
        const bool bLocked = pDocument && pDocument->IsLocked();
        out << (pDocument != nullptr) << bLocked;
        if (pDocument && !bLocked)
            KeepDocument(nKey, std::move(pDocument));
    }
    else if (nKind == kOpen)
    {
        QByteArray bytes;
        bool bWhole = false, bHeader = false;
        qint32 nUnreadable = 0;
        in >> bytes >> bWhole >> bHeader >> nUnreadable;
        Opening opening;
        OpenNotPlain(opening, strPath, bytes, bWhole, bHeader, static_cast<EPdfReadError>(nUnreadable));
        QList<qint32> warnings;
        for (EPdfReadWarning eWarning : opening.m_warnings)
            warnings.push_back(static_cast<qint32>(eWarning));
        out << static_cast<qint32>(opening.m_eError) << static_cast<qint32>(opening.m_nErrorPage)
            << opening.m_bDrawnOnly << warnings << static_cast<quint32>(opening.m_pages.size());
        for (const PdfPageGeometry& geometry : opening.m_pages)
            WriteGeometry(out, geometry);
        if (opening.m_eError == EPdfReadError::None)
            KeepDocument(nKey, std::move(opening.m_pDocument));
    }
    else if (nKind == kPage)
        ServePage(nKey, strPath, in, out, block);
    else if (nKind == kOfd)
        ServeOfd(strPath, in, out, block);
    else if (nKind == kRecolour)
    {
        QList<qint32> pages;
        in >> pages;
        const std::function<bool()> fnStop = [] { return t_pStop && (*t_pStop)(); };
        QString strWhy;
        // Read whole when small enough to hold: qpdf's own file reading seeks before every read.
        QByteArray bytes;
        bool bInMemory = false;
        // Never an opening that waits: a fifo put where the file was would hold the worker till killed.
        const int nFile = OpenInputFile(QFile::encodeName(strPath).constData());
        const int nOpenError = nFile < 0 ? errno : 0;
        QFile file;
        const bool bOpen = nFile >= 0 && file.open(nFile, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        if (nFile >= 0 && !bOpen)
            ::close(nFile);
        if (bOpen && file.size() <= qint64(64) * 1024 * 1024)
        {
            bytes = file.readAll();
            bInMemory = file.error() == QFileDevice::NoError;
        }
        file.close();
        // An OFD file is recoloured as the PDF file its opening writes.
        if (bInMemory && IsOfdBytes(bytes))
        {
            EnsureGuiApplication();
            bytes = ConvertOfdToPdf(bytes).m_pdf;
            bInMemory = !bytes.isEmpty();
        }
        try
        {
            if (!bOpen)
                throw std::runtime_error(nOpenError != 0 ? std::strerror(nOpenError) : "cannot be opened");
            block = Qpdf().Recolour(strPath, bInMemory ? bytes : QByteArray(), bInMemory,
                                    std::vector<int>(pages.begin(), pages.end()), fnStop);
        }
        catch (const std::exception& e)
        {
            strWhy = QString::fromUtf8(e.what());
            if (strWhy.isEmpty())
                strWhy = QStringLiteral("not recoloured");
            block.clear();
        }
        out << strWhy;
    }
}
} // namespace

void CPdfSource::ServeWorker(int fd)
{
    // Loaded before the first request is read, so that a worker started ahead of its work is ready for it;
    // but not when its first request is already waiting: a worker started for an OFD file writes it without
    // the drawing library (poppler and the libraries it loads, about 3 ms of processor time), and any other
    // request loads it as it is first needed, as it would then.
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN))
        PdfDrawing();
    CPdfBoundedWork::ServeRequests(fd, &ServeRequest);
}

extern "C" __attribute__((visibility("default"))) int qv_pdf_worker_main(int fd)
{
    CPdfSource::ServeWorker(fd);
}

namespace
{
// What a worker writing OFD documents makes first, made once in the template its children inherit: the GUI
// application, fontconfig's configuration and the font families, and the installed faces named fonts are
// most often matched to (a Song, a Hei and a Kai face, as the writer asks for them). No thread is started:
// the template forks.
void PrepareTemplate()
{
    EnsureGuiApplication();
    const QStringList families = QFontDatabase::families();
    for (const auto& candidates : {std::initializer_list<const char*>{"Noto Serif CJK SC", "AR PL UMing CN"},
                                   {"Noto Sans CJK SC", "WenQuanYi Zen Hei"},
                                   {"AR PL UKai CN"}})
    {
        for (const char* pszFamily : candidates)
        {
            const QString strFamily = QString::fromUtf8(pszFamily);
            if (!families.contains(strFamily, Qt::CaseInsensitive))
                continue;
            QFont font(strFamily);
            font.setPixelSize(100);
            font.setKerning(false);
            font.setHintingPreference(QFont::PreferNoHinting);
            const QRawFont raw = QRawFont::fromFont(font);
            raw.fontTable("name");
            break;
        }
    }
}

// A worker forked by the template: as a worker started anew, it loads the drawing library first only when
// started ahead of its work (a forked worker is ready before its first request can arrive).
[[noreturn]] void ServeForkedWorker(int fd, bool bAhead)
{
    if (bAhead)
        PdfDrawing();
    CPdfBoundedWork::ServeRequests(fd, &ServeRequest);
}

// The warm-up: an OFD file written as a worker writes it, its result thrown away; what the writing keeps a
// thread (fonts cut and their maps, installed faces' glyphs, the seal, pictures, the zip's files) stays on
// this thread, which then forks the workers.
void WarmUp(const QByteArray& request)
{
    QByteArray reply, block;
    ServeRequest(request, reply, block);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int qv_pdf_worker_template_main(int fd)
{
    PrepareTemplate();
    CPdfBoundedWork::ServeForks(fd, &ServeForkedWorker, &WarmUp);
}

void CPdfSource::StartOfdTemplate(const QString& strFirstOfd)
{
    // Only a local regular file, read by the child itself by its path as it is now.
    QByteArray request;
    struct stat info
    {
    };
    if (!strFirstOfd.isEmpty() && !s_bWorkInProcess && IsLocalFile(strFirstOfd) &&
        ::stat(QFile::encodeName(strFirstOfd).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > 0)
    {
        const PdfFileStamp stamp = StampOf(info);
        QDataStream out(&request, QIODevice::WriteOnly);
        out << quint8(kOfd) << quint64(0) << strFirstOfd << QByteArray() << stamp.m_nSize
            << stamp.m_nModifiedNs << static_cast<qint64>(info.st_ino)
            << static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec << true
            << static_cast<qint32>(s_nOpenMs) << static_cast<qint32>(s_nMaxPages);
    }
    CPdfBoundedWork::StartTemplate(request, 2 * s_nOpenMs, s_nGrowthBytes, s_nWarmUpWallMs);
}

namespace
{
// A worker's piece of work: in a worker process, or served on this thread when the work is done in
// process. There only the time bound and the cancel hold, asked where the libraries ask to stop.
CPdfBoundedWork::EEnd RunWork(const QByteArray& request, QByteArray& reply, QByteArray& block, int nTimeoutMs,
                              qint64 nMaxGrowthBytes, const std::function<bool()>& fnCancelled,
                              qint64* pUsedMs)
{
    if (!s_bWorkInProcess)
        return CPdfBoundedWork::Run(request, reply, block, nTimeoutMs, nMaxGrowthBytes, fnCancelled, pUsedMs);
    reply.clear();
    block.clear();
    // The processor time of this thread, as a worker's bound counts the worker's.
    const auto used = []
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    const std::chrono::nanoseconds start = used();
    const std::chrono::nanoseconds deadline =
        nTimeoutMs > 0 ? start + std::chrono::milliseconds(nTimeoutMs) : std::chrono::nanoseconds::max();
    bool bCancelled = false;
    const std::function<bool()> fnStop = [&]
    {
        bCancelled = bCancelled || (fnCancelled && fnCancelled());
        return bCancelled || used() >= deadline;
    };
    // A worker serves one request at a time: its documents are not shared between threads.
    static std::mutex s_mutex;
    std::lock_guard lock(s_mutex);
    t_pStop = &fnStop;
    bool bServed = true;
    try
    {
        ServeRequest(request, reply, block);
    }
    catch (...)
    {
        bServed = false;
    }
    t_pStop = nullptr;
    if (pUsedMs)
        *pUsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(used() - start).count();
    if (bCancelled)
        return CPdfBoundedWork::EEnd::Cancelled;
    if (used() >= deadline)
        return CPdfBoundedWork::EEnd::TimedOut;
    // As from a worker, an empty reply is no answer.
    return bServed && !reply.isEmpty() ? CPdfBoundedWork::EEnd::Done : CPdfBoundedWork::EEnd::Failed;
}
} // namespace

EPdfDrawEnd CPdfSource::RecolourPages(const QString& strPath, const std::vector<int>& pages, QByteArray& grey,
                                      QString& strWhy, const std::function<bool()>& fnCancelled)
{
    grey.clear();
    strWhy.clear();
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        out << quint8(kRecolour) << quint64(0) << strPath << QList<qint32>(pages.begin(), pages.end());
    }
    // A page's bound for each page, as drawing them would have.
    const PdfBounds bounds = GetBounds();
    int nTimeoutMs =
        bounds.m_nDrawMs <= 0 ? 0 : bounds.m_nDrawMs * std::max(1, static_cast<int>(pages.size()));
    // All of one file's pages share the file's time.
    if (bounds.m_nFileDrawMs > 0)
        nTimeoutMs = nTimeoutMs <= 0 ? bounds.m_nFileDrawMs : std::min(nTimeoutMs, bounds.m_nFileDrawMs);
    QByteArray reply, block;
    switch (RunWork(request, reply, block, nTimeoutMs, bounds.m_nGrowthBytes, fnCancelled))
    {
    case CPdfBoundedWork::EEnd::Done:
        break;
    case CPdfBoundedWork::EEnd::Cancelled:
        return EPdfDrawEnd::Cancelled;
    case CPdfBoundedWork::EEnd::Failed:
        strWhy = CPdfBoundedWork::GetStartError();
        return EPdfDrawEnd::Failed;
    case CPdfBoundedWork::EEnd::TimedOut:
        return EPdfDrawEnd::TimedOut;
    case CPdfBoundedWork::EEnd::TooLarge:
        return EPdfDrawEnd::TooLarge;
    }
    QDataStream in(reply);
    in >> strWhy;
    if (in.status() != QDataStream::Ok)
        return EPdfDrawEnd::Failed;
    if (!strWhy.isEmpty() || block.isEmpty())
        return EPdfDrawEnd::Failed;
    grey = std::move(block);
    return EPdfDrawEnd::Drawn;
}

void CPdfSource::SetWorkInProcess(bool bInProcess)
{
    s_bWorkInProcess = bInProcess;
}

bool CPdfSource::KnownPastBound(int nPage, double dPixels, EPdfDrawEnd& eEnd) const
{
    const auto it = m_pastBound.find(nPage);
    if (it == m_pastBound.end() || dPixels < it->second.m_dPixels)
        return false;
    eEnd = it->second.m_eEnd;
    return true;
}

void CPdfSource::RememberPastBound(int nPage, double dPixels, EPdfDrawEnd eEnd) const
{
    PastBound& past = m_pastBound[nPage];
    if (past.m_eEnd == EPdfDrawEnd::Drawn || dPixels < past.m_dPixels)
        past = {dPixels, eEnd};
}

EPdfDrawEnd CPdfSource::DrawPagePart(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                     bool bTransparent, bool bAnnotations, QImage& image,
                                     const std::function<bool()>& fnCancelled) const
{
    return DrawPagePicture(nPage, dDpiX, dDpiY, rcPixels, bTransparent, 0, bAnnotations, image, fnCancelled);
}

EPdfDrawEnd CPdfSource::DrawPagePartOnPaper(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                            EPdfPaperDepth eDepth, bool bAnnotations, QImage& image,
                                            const std::function<bool()>& fnCancelled) const
{
    return DrawPagePicture(nPage, dDpiX, dDpiY, rcPixels, false, static_cast<int>(eDepth), bAnnotations,
                           image, fnCancelled);
}

EPdfDrawEnd CPdfSource::DrawPagePicture(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                        bool bTransparent, int nPaperDepth, bool bAnnotations, QImage& image,
                                        const std::function<bool()>& fnCancelled) const
{
    image = QImage();
    std::lock_guard lock(m_mutex);
    if (m_eError != EPdfReadError::None || nPage < 0 || nPage >= GetPageCount() || !(dDpiX > 0) ||
        !(dDpiY > 0))
        return EPdfDrawEnd::Failed;
    // poppler draws a page in its own points; the resolution asked for is per inch of the page's real
    // size, which /UserUnit enlarges.
    const PdfPageGeometry& geometry = m_pages[static_cast<std::size_t>(nPage)];
    dDpiX *= geometry.m_dUserUnit;
    dDpiY *= geometry.m_dUserUnit;
    const QSizeF sizeMm = geometry.SizeMm();
    const double dPixels = rcPixels.isNull()
                               ? sizeMm.width() * sizeMm.height() * dDpiX * dDpiY / (25.4 * 25.4)
                               : static_cast<double>(rcPixels.width()) * rcPixels.height();
    EPdfDrawEnd eKnown = EPdfDrawEnd::Drawn;
    if (KnownPastBound(nPage, dPixels, eKnown))
        return eKnown;
    if (m_bOfd && !WriteOfd())
        return EPdfDrawEnd::Failed;
    PageJob job = PageJobFor(nPage);
    job.m_bDraw = true;
    job.m_dDpiX = dDpiX;
    job.m_dDpiY = dDpiY;
    job.m_rcPixels = rcPixels;
    job.m_bTransparent = bTransparent;
    job.m_bAnnotations = bAnnotations;
    job.m_nPaperDepth = nPaperDepth;
    PageFound found;
    const EPdfDrawEnd eEnd = RunPageJob(job, PictureBytes(dPixels), fnCancelled, found);
    if (eEnd == EPdfDrawEnd::TimedOut || eEnd == EPdfDrawEnd::TooLarge)
        RememberPastBound(nPage, dPixels, eEnd);
    if (eEnd != EPdfDrawEnd::Drawn)
        return eEnd;
    image = std::move(found.m_image);
    return image.isNull() ? EPdfDrawEnd::Failed : EPdfDrawEnd::Drawn;
}

PdfWorker::PageJob CPdfSource::PageJobFor(int nPage) const
{
    if (m_drawBytes.size() != m_pages.size())
        m_drawBytes.assign(m_pages.size(), -1);
    PageJob job;
    job.m_nKey = m_nDocumentKey;
    job.m_strPath = m_strPath;
    job.m_bytes = m_documentBytes;
    job.m_nPages = GetPageCount();
    job.m_bDirect = m_bReadDirectly;
    job.m_nPage = nPage;
    job.m_geometry = m_pages[static_cast<std::size_t>(nPage)];
    job.m_bQpdf = !m_bDrawnOnly;
    job.m_bCost = m_drawBytes[static_cast<std::size_t>(nPage)] < 0;
    job.m_nLimit = GetBounds().m_nDrawBytes;
    return job;
}

EPdfDrawEnd CPdfSource::RunPageJob(const PdfWorker::PageJob& job, qint64 nPictureBytes,
                                   const std::function<bool()>& fnCancelled,
                                   PdfWorker::PageFound& found) const
{
    const PdfBounds bounds = GetBounds();
    if (m_spentMs.size() != m_pages.size())
        m_spentMs.assign(m_pages.size(), 0);
    qint64& nPageSpentMs = m_spentMs[static_cast<std::size_t>(job.m_nPage)];
    if (bounds.m_nFileDrawMs > 0 && m_nSpentMs - nPageSpentMs >= bounds.m_nFileDrawMs)
        return EPdfDrawEnd::FileTimeSpent;
    QByteArray reply, block;
    qint64 nUsedMs = -1;
    const CPdfBoundedWork::EEnd eWork = RunWork(PageRequest(job), reply, block, bounds.m_nDrawMs,
                                                bounds.m_nGrowthBytes + nPictureBytes, fnCancelled, &nUsedMs);
    // Any work counts, however it ended: a page's time can only be spent once it is known.
    if (nUsedMs < 0)
        nUsedMs = eWork == CPdfBoundedWork::EEnd::TimedOut ? bounds.m_nDrawMs : 0;
    nUsedMs = std::max<qint64>(1, nUsedMs);
    if (nUsedMs > nPageSpentMs)
    {
        m_nSpentMs += nUsedMs - nPageSpentMs;
        nPageSpentMs = nUsedMs;
    }
    switch (eWork)
    {
    case CPdfBoundedWork::EEnd::Done:
        break;
    case CPdfBoundedWork::EEnd::Cancelled:
        return EPdfDrawEnd::Cancelled;
    case CPdfBoundedWork::EEnd::Failed:
        return EPdfDrawEnd::Failed;
    case CPdfBoundedWork::EEnd::TimedOut:
        return EPdfDrawEnd::TimedOut;
    case CPdfBoundedWork::EEnd::TooLarge:
        return EPdfDrawEnd::TooLarge;
    }
    QDataStream in(reply);
    if (!ReadFound(in, block, found) || !found.m_bPage)
        return EPdfDrawEnd::Failed;
    if (found.m_nCost >= 0)
        m_drawBytes[static_cast<std::size_t>(job.m_nPage)] = found.m_nCost;
    if (found.m_bTooLarge)
    {
        // At any size: the page declares more than the bound.
        RememberPastBound(job.m_nPage, 0, EPdfDrawEnd::TooLarge);
        return EPdfDrawEnd::TooLarge;
    }
    return EPdfDrawEnd::Drawn;
}

struct CPdfSource::PageContent
{
    QSizeF m_sizePt;
    std::vector<PdfDrawnWord> m_words;
    PdfPageGraphics m_graphics;
};

bool CPdfSource::ReadContent(int nPage, bool bTexts, PageContent& content,
                             const std::function<bool()>& fnCancelled, EPdfDrawEnd& eEnd) const
{
    eEnd = EPdfDrawEnd::Failed;
    if (m_eError != EPdfReadError::None || nPage < 0 || nPage >= GetPageCount())
        return false;
    if (KnownPastBound(nPage, 0, eEnd))
        return false;
    if (const auto it = m_readPastBound.find(nPage); it != m_readPastBound.end())
    {
        eEnd = it->second;
        return false;
    }
    if (m_bOfd && !WriteOfd())
        return false;
    PageJob job = PageJobFor(nPage);
    job.m_bTexts = bTexts;
    job.m_bGraphics = true;
    PageFound found;
    eEnd = RunPageJob(job, 0, fnCancelled, found);
    // Read again it would end the same way, after as long: extraction asks every page once or more.
    if (eEnd == EPdfDrawEnd::TimedOut || eEnd == EPdfDrawEnd::TooLarge)
        m_readPastBound[nPage] = eEnd;
    if (eEnd != EPdfDrawEnd::Drawn)
        return false;
    content.m_sizePt = found.m_sizePt;
    content.m_words = std::move(found.m_words);
    content.m_graphics = std::move(found.m_graphics);
    return true;
}

std::vector<QLineF> CPdfSource::GetPageRules(int nPage, const std::function<bool()>& fnCancelled,
                                             EPdfDrawEnd* pEnd) const
{
    std::lock_guard lock(m_mutex);
    PageContent content;
    EPdfDrawEnd eEnd = EPdfDrawEnd::Failed;
    const bool bRead = ReadContent(nPage, false, content, fnCancelled, eEnd);
    if (pEnd)
        *pEnd = eEnd;
    if (!bRead)
        return {};
    return content.m_graphics.m_rules;
}

namespace
{
QPointF AxisDirection(const QPointF& v)
{
    if (std::abs(v.x()) >= std::abs(v.y()))
        return QPointF(v.x() < 0 ? -1 : 1, 0);
    return QPointF(0, v.y() < 0 ? -1 : 1);
}

double Dot(const QPointF& a, const QPointF& b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// The direction a word runs in, from its first and last characters; none for one character.
bool WordDirection(const PdfDrawnWord& word, double kx, double ky, QPointF& direction)
{
    if (word.m_strText.size() < 2)
        return false;
    const QPointF first = word.m_ptFirst;
    const QPointF last = word.m_ptLast;
    const QPointF v((last.x() - first.x()) * kx, (last.y() - first.y()) * ky);
    if (std::hypot(v.x(), v.y()) < 1e-6)
        return false;
    direction = AxisDirection(v);
    return true;
}

// Puts a word on the baseline of the text run it belongs to: the nearest run that starts before the word
// on a line through the word's box.
bool PlaceOnBaseline(PdfTextBox& text, bool bDirectionKnown, const std::vector<PdfTextRun>& runs)
{
    const QRectF& rc = text.m_rcMm;
    const QPointF corners[] = {rc.topLeft(), rc.topRight(), rc.bottomLeft(), rc.bottomRight()};
    const PdfTextRun* pBest = nullptr;
    double dBestAlong = 0;
    double dBestStart = 0;
    for (const PdfTextRun& run : runs)
    {
        const QPointF d = AxisDirection(run.m_direction);
        if (bDirectionKnown && Dot(d, text.m_direction) < 0.5)
            continue;
        const QPointF normal(-d.y(), d.x());
        const double dAcross = std::abs(Dot(rc.center() - run.m_ptOrigin, normal));
        const double dThickness = std::abs(Dot(QPointF(rc.width(), rc.height()), normal));
        if (dAcross > std::max(0.75 * run.m_dSizeMm, dThickness / 2))
            continue;
        double dStart = Dot(corners[0] - run.m_ptOrigin, d);
        for (const QPointF& corner : corners)
            dStart = std::min(dStart, Dot(corner - run.m_ptOrigin, d));
        const double dSlack = 0.25 * std::max(run.m_dSizeMm, 0.5);
        if (dStart < -dSlack)
            continue;
        if (!pBest || dStart < dBestAlong)
        {
            pBest = &run;
            dBestAlong = dStart;
            dBestStart = std::max(dStart, 0.0);
        }
    }
    if (!pBest)
        return false;
    const QPointF d = AxisDirection(pBest->m_direction);
    text.m_direction = d;
    text.m_ptBaseMm = pBest->m_ptOrigin + d * dBestStart;
    text.m_dHeightMm = pBest->m_dSizeMm > 0
                           ? pBest->m_dSizeMm
                           : std::abs(Dot(QPointF(rc.width(), rc.height()), QPointF(-d.y(), d.x())));
    return true;
}
} // namespace

std::vector<PdfTextBox> CPdfSource::GetPageTexts(int nPage, const std::function<bool()>& fnCancelled,
                                                 EPdfDrawEnd* pEnd) const
{
    std::lock_guard lock(m_mutex);
    std::vector<PdfTextBox> texts;
    PageContent content;
    EPdfDrawEnd eEnd = EPdfDrawEnd::Failed;
    const bool bRead = ReadContent(nPage, true, content, fnCancelled, eEnd);
    if (pEnd)
        *pEnd = eEnd;
    if (!bRead)
        return texts;
    // poppler's boxes are in points on the displayed page; scale to that page's size in millimetres.
    const QSizeF sizePt = content.m_sizePt;
    const QSizeF sizeMm = m_pages[nPage].SizeMm();
    const double kx = sizePt.width() > 0 ? sizeMm.width() / sizePt.width() : 0;
    const double ky = sizePt.height() > 0 ? sizeMm.height() / sizePt.height() : 0;
    const std::vector<PdfTextRun>& runs = content.m_graphics.m_runs;
    for (const PdfDrawnWord& word : content.m_words)
    {
        const QRectF rc = word.m_rcPt;
        PdfTextBox text;
        text.m_strText = NormalizeRadicals(word.m_strText);
        text.m_rcMm = QRectF(rc.x() * kx, rc.y() * ky, rc.width() * kx, rc.height() * ky);
        QPointF direction(1, 0);
        const bool bKnown = WordDirection(word, kx, ky, direction);
        text.m_direction = direction;
        if (!PlaceOnBaseline(text, bKnown, runs))
        {
            // The corner where the text starts, at the bottom of its glyphs as seen along its direction.
            const QRectF& r = text.m_rcMm;
            const QPointF d = text.m_direction;
            text.m_ptBaseMm = d.x() > 0   ? r.bottomLeft()
                              : d.x() < 0 ? r.topRight()
                              : d.y() > 0 ? r.topRight()
                                          : r.bottomLeft();
            text.m_dHeightMm = d.x() != 0 ? r.height() : r.width();
        }
        texts.push_back(text);
    }
    return texts;
}

std::vector<QString> CPdfSource::GetPictureCodes(int nPage) const
{
    std::lock_guard lock(m_mutex);
    if (m_eError != EPdfReadError::None || !m_bReadDirectly || m_documentBytes.isEmpty() || nPage < 0 ||
        nPage >= GetPageCount())
        return {};
    if (nPage == 0 && m_firstPictureCodes)
        return *m_firstPictureCodes;
    std::vector<QString> codes = ReadPlainPictureCodes(
        m_documentBytes.constData(), static_cast<std::size_t>(m_documentBytes.size()), nPage);
    if (nPage == 0)
        m_firstPictureCodes = codes;
    return codes;
}

EPdfDrawEnd CPdfSource::ReadInvoicePage(int nPage, double dDpi, std::vector<QString>& codes,
                                        std::vector<DwInvoiceWord>& words,
                                        const std::function<bool()>& fnCancelled) const
{
    codes.clear();
    words.clear();
    std::lock_guard lock(m_mutex);
    // No resolution: the words only, nothing drawn.
    if (m_eError != EPdfReadError::None || nPage < 0 || nPage >= GetPageCount() || !(dDpi >= 0))
        return EPdfDrawEnd::Failed;
    const PdfPageGeometry& geometry = m_pages[static_cast<std::size_t>(nPage)];
    dDpi *= geometry.m_dUserUnit;
    const QSizeF sizeMm = geometry.SizeMm();
    // The largest picture it draws: the whole page.
    const double dPixels = sizeMm.width() * sizeMm.height() * dDpi * dDpi / (25.4 * 25.4);
    EPdfDrawEnd eKnown = EPdfDrawEnd::Drawn;
    if (KnownPastBound(nPage, dPixels, eKnown))
        return eKnown;
    PageJob job = PageJobFor(nPage);
    job.m_dCodesDpi = dDpi;
    job.m_bTexts = true;
    // Words alone draw nothing: what drawing the page costs is reckoned when it is first drawn.
    job.m_bCost = job.m_bCost && dDpi > 0;
    PageFound found;
    const EPdfDrawEnd eEnd = RunPageJob(job, PictureBytes(dPixels), fnCancelled, found);
    if (eEnd == EPdfDrawEnd::TimedOut || eEnd == EPdfDrawEnd::TooLarge)
        RememberPastBound(nPage, dPixels, eEnd);
    if (eEnd != EPdfDrawEnd::Drawn)
        return eEnd;
    codes = std::move(found.m_codes);
    for (PdfDrawnWord& word : found.m_words)
    {
        QPointF direction(1, 0);
        WordDirection(word, 1, 1, direction);
        words.push_back({NormalizeRadicals(word.m_strText), word.m_rcPt, direction});
    }
    return EPdfDrawEnd::Drawn;
}

QImage CPdfSource::RenderPage(int nPage, double dDpiX, double dDpiY) const
{
    return RenderPagePart(nPage, dDpiX, dDpiY, QRect());
}

QImage CPdfSource::RenderPagePart(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                  bool bTransparent, bool bAnnotations) const
{
    QImage image;
    DrawPagePart(nPage, dDpiX, dDpiY, rcPixels, bTransparent, bAnnotations, image);
    return image;
}
