#include "quillstone/reader/PdfSource.h"

#include "quillstone/reader/PdfPageGraphics.h"
#include "quillstone/reader/PdfPlainPages.h"

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QRawFont>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>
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

void IgnorePopplerMessage(const QString&, const QVariant&) {}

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

CPdfSource::CPdfSource()
{
    // Damaged files make poppler talk on stderr; the caller gets the error code instead.
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(IgnorePopplerMessage, QVariant()); });
}

CPdfSource::~CPdfSource() = default;

EPdfReadError CPdfSource::Fail(EPdfReadError eError, int nPage)
{
    m_eError = eError;
    m_nErrorPage = nPage;
    m_pages.clear();
    m_annotationsChecked.clear();
    m_pDocument.reset();
    m_documentBytes = QByteArray();
    return eError;
}

EPdfReadError CPdfSource::Open(const QString& strPath)
{
    std::lock_guard lock(m_mutex);
    m_strPath = strPath;
    m_eError = EPdfReadError::None;
    m_nErrorPage = -1;
    m_pages.clear();
    m_annotationsChecked.clear();
    m_pDocument.reset();
    m_documentBytes = QByteArray();
    m_stamp = PdfFileStamp();
    m_bReadDirectly = false;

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
        return Fail(EPdfReadError::Empty);
    }
    // Small files are read whole: qpdf's file reading seeks before every read.
    QByteArray bytes;
    QByteArray head, tail;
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
    // Readers accept a header anywhere in the first kilobyte. A missing end marker only names the failure:
    // both libraries repair files without one, and files with bytes after it.
    if (!head.contains("%PDF-"))
        return Fail(EPdfReadError::NotPdf);
    const EPdfReadError eUnreadable =
        tail.contains("%%EOF") ? EPdfReadError::Damaged : EPdfReadError::Truncated;
    const bool bWhole = bytes.size() == nSize;

    // Plain files have their pages listed straight from their bytes; qpdf takes every other file, and with
    // it every refusal and repair.
    m_bReadDirectly = bWhole && m_bDirectReading &&
                      ReadPlainPages(bytes.constData(), static_cast<std::size_t>(bytes.size()), m_pages);
    for (size_t i = 0; m_bReadDirectly && i < m_pages.size(); ++i)
    {
        if (!IsGoodSize(m_pages[i].SizeMm()))
            return Fail(EPdfReadError::BadPageSize, static_cast<int>(i));
    }
    if (!m_bReadDirectly)
    {
        try
        {
            QPDF qpdf;
            qpdf.setSuppressWarnings(true);
            if (bWhole)
                qpdf.processMemoryFile(name.constData(), bytes.constData(), bytes.size());
            else
                qpdf.processFile(name.constData());
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
            if (pages.empty())
                return Fail(EPdfReadError::NoPages);
            m_pages.reserve(pages.size());
            for (auto& page : pages)
            {
                PdfPageGeometry geometry = ReadPageGeometry(page.getObjectHandle());
                if (!IsGoodSize(geometry.SizeMm()))
                    return Fail(EPdfReadError::BadPageSize, static_cast<int>(m_pages.size()));
                m_pages.push_back(geometry);
            }
        }
        catch (const QPDFExc& e)
        {
            return Fail(e.getErrorCode() == qpdf_e_password ? EPdfReadError::PasswordRequired : eUnreadable);
        }
        catch (const std::exception&)
        {
            return Fail(eUnreadable);
        }
    }

    // poppler parsing the file took a tenth of a print job's intake. A plain file that the direct reading
    // accepts is one poppler opens with the same pages, so its document waits until a page is drawn or
    // its texts are asked for; its bytes are kept meanwhile, as the document would keep them.
    if (m_bReadDirectly && nSize <= kKeepBytes)
    {
        m_documentBytes = bytes;
        return EPdfReadError::None;
    }
    // Kept in memory by the document while it is open: at most a few of these are open at a time.
    m_pDocument = bWhole && nSize <= kKeepBytes ? Poppler::Document::loadFromData(bytes)
                                                : Poppler::Document::load(strPath);
    if (!m_pDocument)
        return Fail(eUnreadable);
    if (m_pDocument->isLocked())
        return Fail(EPdfReadError::PasswordRequired);
    // A page tree whose count disagrees with its pages: keep the pages both libraries can reach.
    if (m_pDocument->numPages() != static_cast<int>(m_pages.size()))
    {
        int nPages = std::min(m_pDocument->numPages(), static_cast<int>(m_pages.size()));
        while (nPages > 0 && !m_pDocument->page(nPages - 1))
            --nPages;
        if (nPages == 0)
            return Fail(eUnreadable);
        m_pages.resize(static_cast<size_t>(nPages));
    }
    m_pDocument->setRenderHint(Poppler::Document::Antialiasing);
    m_pDocument->setRenderHint(Poppler::Document::TextAntialiasing);
    return EPdfReadError::None;
}

Poppler::Document* CPdfSource::Document() const
{
    if (!m_pDocument && !m_documentBytes.isNull())
    {
        const QByteArray bytes = std::exchange(m_documentBytes, QByteArray());
        m_pDocument = Poppler::Document::loadFromData(bytes);
        // Only a document with exactly the pages already given out may serve them.
        if (m_pDocument &&
            (m_pDocument->isLocked() || m_pDocument->numPages() != static_cast<int>(m_pages.size())))
            m_pDocument.reset();
        if (m_pDocument)
        {
            m_pDocument->setRenderHint(Poppler::Document::Antialiasing);
            m_pDocument->setRenderHint(Poppler::Document::TextAntialiasing);
        }
    }
    return m_pDocument.get();
}

QString CPdfSource::ErrorText(EPdfReadError eError)
{
    switch (eError)
    {
    case EPdfReadError::None:
        return QString();
    case EPdfReadError::FileMissing:
        return QStringLiteral("文件不存在或无法读取");
    case EPdfReadError::Empty:
        return QStringLiteral("文件为空");
    case EPdfReadError::NotPdf:
        return QStringLiteral("不是PDF文件");
    case EPdfReadError::Damaged:
        return QStringLiteral("PDF文件已损坏");
    case EPdfReadError::Truncated:
        return QStringLiteral("PDF文件不完整");
    case EPdfReadError::PasswordRequired:
        return QStringLiteral("PDF文件需要密码才能打开");
    case EPdfReadError::NoPages:
        return QStringLiteral("PDF文件不包含页面");
    case EPdfReadError::BadPageSize:
        return QStringLiteral("PDF页面尺寸无效");
    }
    return QString();
}

void CPdfSource::HideScreenOnlyAnnotations(Poppler::Page& page, int nPage) const
{
    // What is drawn is what is printed: annotations not marked for printing stay off the page.
    if (m_annotationsChecked.size() != m_pages.size())
        m_annotationsChecked.assign(m_pages.size(), false);
    if (m_annotationsChecked[static_cast<size_t>(nPage)])
        return;
    m_annotationsChecked[static_cast<size_t>(nPage)] = true;
    for (const auto& annotation : page.annotations())
    {
        const Poppler::Annotation::Flags flags = annotation->flags();
        if ((flags & Poppler::Annotation::DenyPrint) && !(flags & Poppler::Annotation::Hidden))
            annotation->setFlags(flags | Poppler::Annotation::Hidden);
    }
}

PdfPageGraphics CPdfSource::ReadGraphics(int nPage) const
{
    if (nPage < 0 || nPage >= GetPageCount())
        return {};
    try
    {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processFile(QFile::encodeName(m_strPath).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        if (nPage >= static_cast<int>(pages.size()))
            return {};
        return ReadPageGraphics(pages[static_cast<size_t>(nPage)].getObjectHandle(), m_pages[nPage]);
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::vector<QLineF> CPdfSource::GetPageRules(int nPage) const
{
    std::lock_guard lock(m_mutex);
    if (!Document())
        return {};
    return ReadGraphics(nPage).m_rules;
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
bool WordDirection(const Poppler::TextBox& box, double kx, double ky, QPointF& direction)
{
    const int nChars = static_cast<int>(box.text().size());
    if (nChars < 2)
        return false;
    const QPointF first = box.charBoundingBox(0).center();
    const QPointF last = box.charBoundingBox(nChars - 1).center();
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

std::vector<PdfTextBox> CPdfSource::GetPageTexts(int nPage) const
{
    std::lock_guard lock(m_mutex);
    std::vector<PdfTextBox> texts;
    Poppler::Document* pDocument = Document();
    if (!pDocument || nPage < 0 || nPage >= GetPageCount())
        return texts;
    std::unique_ptr<Poppler::Page> page = pDocument->page(nPage);
    if (!page)
        return texts;
    // poppler's boxes are in points on the displayed page; scale to that page's size in millimetres.
    const QSizeF sizePt = page->pageSizeF();
    const QSizeF sizeMm = m_pages[nPage].SizeMm();
    const double kx = sizePt.width() > 0 ? sizeMm.width() / sizePt.width() : 0;
    const double ky = sizePt.height() > 0 ? sizeMm.height() / sizePt.height() : 0;
    const std::vector<PdfTextRun> runs = ReadGraphics(nPage).m_runs;
    for (const auto& box : page->textList())
    {
        const QRectF rc = box->boundingBox();
        PdfTextBox text;
        text.m_strText = NormalizeRadicals(box->text());
        text.m_rcMm = QRectF(rc.x() * kx, rc.y() * ky, rc.width() * kx, rc.height() * ky);
        QPointF direction(1, 0);
        const bool bKnown = WordDirection(*box, kx, ky, direction);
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

QImage CPdfSource::RenderPage(int nPage, double dDpiX, double dDpiY) const
{
    return RenderPagePart(nPage, dDpiX, dDpiY, QRect());
}

QImage CPdfSource::RenderPagePart(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                  bool bTransparent, bool bAnnotations) const
{
    std::lock_guard lock(m_mutex);
    Poppler::Document* pDocument = Document();
    if (pDocument)
    {
        pDocument->setRenderHint(Poppler::Document::IgnorePaperColor, bTransparent);
        pDocument->setRenderHint(Poppler::Document::HideAnnotations, !bAnnotations);
    }
    if (!pDocument || nPage < 0 || nPage >= GetPageCount() || !(dDpiX > 0) || !(dDpiY > 0))
        return QImage();
    std::unique_ptr<Poppler::Page> page = pDocument->page(nPage);
    if (!page)
        return QImage();
    if (bAnnotations)
        HideScreenOnlyAnnotations(*page, nPage);
    // poppler draws a page in its own points; the resolution asked for is per inch of the page's real
    // size, which /UserUnit enlarges.
    const double dUnit = m_pages[nPage].m_dUserUnit;
    dDpiX *= dUnit;
    dDpiY *= dUnit;
    if (rcPixels.isNull())
        return page->renderToImage(dDpiX, dDpiY);
    return page->renderToImage(dDpiX, dDpiY, rcPixels.x(), rcPixels.y(), rcPixels.width(), rcPixels.height());
}
