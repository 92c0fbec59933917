#pragma once

struct stat;

#include "morrowfen/invoice/InvoiceIdentity.h"
#include "quillstone/reader/PdfPageGeometry.h"

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class EPdfPaperDepth;

// A drawing or reading of a page as a worker is asked it, and what it finds (PdfSource.cpp).
namespace PdfWorker
{
struct PageJob;
struct PageFound;
} // namespace PdfWorker

// Why a PDF file was not accepted.
enum class EPdfReadError
{
    None = 0,
    FileMissing,
    Empty,
    NotPdf,
    Damaged,
    Truncated,
    PasswordRequired,
    NoPages,
    BadPageSize,
    TimedOut, // opening took longer than its bound
    // OFD files: the zip is broken, it unpacks past the bounds, or the document's files are missing or
    // not well-formed.
    OfdDamaged,
    OfdTooLarge,
    OfdBadStructure,
    TooManyPages, // more pages than an invoice has (PdfBounds::m_nMaxPages)
    // The faults above that an OFD file has too, named as its own; an empty zip; a file named as an OFD file
    // that is neither an OFD file nor a PDF file.
    OfdNoPages,
    OfdBadPageSize,
    OfdTimedOut,
    OfdEmptyZip,
    NotOfd,
};

// What was read with a fault the reader worked around.
enum class EPdfReadWarning
{
    PageTreeLoop,       // the page tree goes round in a loop: the pages reachable without it were read
    HeaderRepaired,     // the "%PDF-" header is missing or damaged
    DrawnOnly,          // only the drawing library reads the file: its pages are output as pictures
    OfdSealUnreadable,  // an OFD seal's picture could not be read: the page is printed without it
    OfdResourceMissing, // an OFD picture, font or template is missing or unreadable: drawn without it
    OfdPictureTooLarge, // an OFD picture is too large to decode within the bounds: the invoice is not printed
};

// How far reading and drawing may go on one file, for the whole process. Opening (repair included), each
// drawing of a page and each reading of its texts are abandoned past their time (the processor time of the
// worker that does it, so that a busy machine only slows them); a drawing or reading also
// when the page declares more memory than m_nDrawBytes, or its worker grows by more than m_nGrowthBytes
// (besides the picture drawn) while it works. A file of more than m_nMaxPages pages (0 or less: no bound)
// is refused when it is opened: no invoice has that many, and one file must not take a batch's time and
// paper. For the same reason the drawings and readings of one opening's pages share m_nFileDrawMs of
// processor time (0 or less: no bound), each page counted by its dearest drawing or reading, so that
// drawing a page again costs nothing more: once they have spent it, a page not drawn yet is not drawn.
struct PdfBounds
{
    int m_nOpenMs = 10000;
    int m_nDrawMs = 10000;
    qint64 m_nDrawBytes = qint64(512) * 1024 * 1024;
    qint64 m_nGrowthBytes = qint64(1024) * 1024 * 1024;
    // The wall-clock time the workers' template may spend warming up on the first OFD file before it forks
    // its workers cold: a warm-up is worth only the time it saves.
    int m_nWarmUpWallMs = 1000;
    int m_nMaxPages = 500;
    int m_nFileDrawMs = 120000;
};

// How a bounded drawing of a page ended.
enum class EPdfDrawEnd
{
    Drawn,
    Failed,    // the page cannot be drawn (no such page, no document)
    Cancelled, // the caller's cancel
    TimedOut,
    TooLarge, // past the memory bound
    // Not drawn: the file's other pages have spent the processor time of all its pages
    // (PdfBounds::m_nFileDrawMs).
    FileTimeSpent,
};

// One run of text on a page, its box on the displayed page in millimetres (origin top left, y down).
struct PdfTextBox
{
    QString m_strText;
    QRectF m_rcMm;
    // Where the text starts on its baseline and the unit direction it runs in (right, down, left or up);
    // without a better source the box's lower left corner and to the right.
    QPointF m_ptBaseMm;
    QPointF m_direction{1, 0};
    // The font size across the direction; the box's extent across it when the content does not say.
    double m_dHeightMm = 0;
};

// A file's size and modification time as read when it was opened, to tell whether it changed since.
struct PdfFileStamp
{
    qint64 m_nSize = -1;
    qint64 m_nModifiedNs = 0;
    bool operator==(const PdfFileStamp& other) const
    {
        return m_nSize == other.m_nSize && m_nModifiedNs == other.m_nModifiedNs;
    }
};
// The stamp of a regular file; size -1 when there is none.
PdfFileStamp PdfFileStampOf(const QString& strPath);
// Why a file read earlier is not read now that its stamp is now: removed, no regular file any more (a fifo
// or a device in its place, never opened), or changed.
QString PdfFileChangedReason(const QString& strPath, const PdfFileStamp& now);

// Radicals (CJK radicals supplement, Kangxi radicals) made into the unified ideographs they look like:
// some writers map an ideograph's glyph back to the radical of the same shape, and the information
// extraction needs the ideograph.
QString NormalizeRadicals(const QString& strText);
// Works out once a process what NormalizeRadicals looks up. A thread that will run below the window's calls
// it before it lowers itself: the work loads a font under Qt's font lock, which the window's every text waits
// for.
void PrepareNormalizeRadicals();

// An open PDF file: its structure checked and its page geometry read straight from its bytes or with qpdf
// (with poppler where qpdf cannot read it), its pages drawn and their texts found with poppler, each within
// the process's bounds (PdfBounds) in a worker process (PdfBoundedWork.h), so that nothing of poppler runs
// in the program itself. Opened once, then shared by the viewports of one document; drawing and text calls
// are serialised, so any thread may call them.
class CPdfSource
{
public:
    CPdfSource();
    ~CPdfSource();
    CPdfSource(const CPdfSource&) = delete;
    CPdfSource& operator=(const CPdfSource&) = delete;

    EPdfReadError Open(const QString& strPath);
    static void SetBounds(const PdfBounds& bounds);
    static PdfBounds GetBounds();
    // Starts the workers' template for many OFD files at once (CPdfBoundedWork::StartTemplate), warmed up by
    // writing strFirstOfd (may be empty: none) once within the opening's bounds, so that every worker forked
    // after it finds that issuer's fonts, pictures and seal already made.
    static void StartOfdTemplate(const QString& strFirstOfd);
    // Whether Open keeps what it reads for the MD5 digest of the file's content as well, so that a caller
    // needing both reads the file once (off by default).
    void SetDigestWanted(bool bWanted) { m_bDigestWanted = bWanted; }
    // The digest (32 lowercase hexadecimal digits) of the content the last Open read, when it was wanted;
    // empty when the file could not be read. Asked by the thread that opened or took the source.
    const QString& GetDigest() const;
    // The digests of several sources taken together, side by side (QvMD5::Many), instead of one by one as
    // GetDigest takes them.
    static void TakeDigests(const std::vector<CPdfSource*>& sources);
    // Whether Open reads the page tree of plain files straight from their bytes (the default) or always
    // through qpdf, and whether the last Open did so.
    void SetDirectReading(bool bDirect) { m_bDirectReading = bDirect; }
    bool WasReadDirectly() const { return m_bReadDirectly; }
    EPdfReadError GetError() const { return m_eError; }
    // A page number for errors that concern one page, else -1.
    int GetErrorPage() const { return m_nErrorPage; }
    static QString ErrorText(EPdfReadError eError);
    // A short stable name of the error, for logs and records.
    static QString ErrorKey(EPdfReadError eError);
    // Faults of a file that was read.
    const std::vector<EPdfReadWarning>& GetWarnings() const { return m_warnings; }
    static QString WarningText(EPdfReadWarning eWarning);
    static QString WarningKey(EPdfReadWarning eWarning);
    // Why a page was not drawn: the text in its place and a short stable name for records.
    static QString DrawEndText(EPdfDrawEnd eEnd);
    static QString DrawEndKey(EPdfDrawEnd eEnd);
    // Why a page was not drawn, in the words of a note on the page.
    static QString PastBoundReason(EPdfDrawEnd eEnd);
    // Whether the pages' geometry came from the drawing library alone, which has no way to copy them:
    // output draws them as pictures.
    bool IsDrawnOnly() const { return m_bDrawnOnly; }
    // Whether the file is an OFD document. Opening reads only its pages' sizes, its custom tags and what
    // drawing it would record (unless it is written at opening, below); a worker writes it as PDF when a
    // page is first drawn or read, or when the composer asks for that PDF, and its pages are then drawn, read
    // and composed as that PDF's (the digest stays the OFD file's own).
    bool IsOfd() const { return m_bOfd; }
    // The PDF the worker wrote of the OFD document, written now when it was not yet; empty when it could
    // not be written.
    QByteArray GetConvertedPdf() const;
    // Whether Open has an OFD document checked and written as PDF in one reading, by a worker within the
    // opening's bounds, instead of checking it in this process and writing it when it is first asked for;
    // for callers that ask for the PDF at once (off by default).
    void SetOfdWrittenAtOpening(bool bWritten) { m_bOfdWrittenAtOpening = bWritten; }
    // Called on Open's thread as soon as Open finds the file an OFD document, before it checks or writes it
    // (an opener then readies more workers for the files to come).
    void SetOnOfd(std::function<void()> fnOnOfd) { m_fnOnOfd = std::move(fnOnOfd); }
    // The OFD document's custom tags: each field's name with the text it points at (OfdInvoiceTagsOf in
    // quillstone/ofd/OfdReader.h picks the invoice's identity from them).
    const std::map<QString, QString>& GetOfdTags() const { return m_ofdTags; }

    const QString& GetPath() const { return m_strPath; }
    // The file as it was when it was opened, read or not.
    const PdfFileStamp& GetFileStamp() const { return m_stamp; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    const PdfPageGeometry& GetPageGeometry(int nPage) const { return m_pages.at(nPage); }
    QSizeF GetPageSizeMm(int nPage) const { return m_pages.at(nPage).SizeMm(); }

    // Texts and rules are read within the drawing bounds: none for a page past them. fnCancelled (may be
    // empty) is asked every few milliseconds; *pEnd (when given) tells how the reading ended. A page whose
    // reading went past a bound is not read again: it ends the same way at once.
    std::vector<PdfTextBox> GetPageTexts(int nPage, const std::function<bool()>& fnCancelled = {},
                                         EPdfDrawEnd* pEnd = nullptr) const;
    // The page's horizontal and vertical rules on the displayed page in millimetres.
    std::vector<QLineF> GetPageRules(int nPage, const std::function<bool()>& fnCancelled = {},
                                     EPdfDrawEnd* pEnd = nullptr) const;
    // The texts of the QR codes that a plain file stores as pictures on the page, read from its bytes in this
    // process without drawing (ReadPlainPictureCodes); empty for other files and pages without them. The
    // first page's are kept once read: ReadFirstPictureCodes reads them ahead on the thread that opened the
    // file.
    std::vector<QString> GetPictureCodes(int nPage) const;
    void ReadFirstPictureCodes() const { GetPictureCodes(0); }
    // What an invoice page says about itself, read within the drawing bounds: the texts of the QR codes
    // found on the page drawn at dDpi (the squares at its corners first, then the whole page when none of
    // them holds an invoice's code) and the words of its text layer (boxes in points).
    EPdfDrawEnd ReadInvoicePage(int nPage, double dDpi, std::vector<QString>& codes,
                                std::vector<DwInvoiceWord>& words,
                                const std::function<bool()>& fnCancelled = {}) const;
    // The worker's side of the drawing and reading (the worker program's entry point calls it).
    [[noreturn]] static void ServeWorker(int fd);
    // Whether the workers' drawing and reading is done in this process instead, on the calling threads one
    // at a time, so that a fuzzer's coverage and the sanitizers see it. Only the time bound and the cancel
    // hold there, and only where the libraries ask whether to stop. Off by default.
    static void SetWorkInProcess(bool bInProcess);
    // The file strPath written again with its pages listed (from 0; all when none) turned grey (see
    // compose/PdfRecolour.h), in a worker within the drawing bounds: a page's time for each page listed and
    // the memory bound. Drawn when grey holds the document; Failed with strWhy saying what could not be
    // mapped or read.
    static EPdfDrawEnd RecolourPages(const QString& strPath, const std::vector<int>& pages, QByteArray& grey,
                                     QString& strWhy, const std::function<bool()>& fnCancelled = {});
    // The displayed page at a resolution (dots per inch), annotations and form fields drawn, on white; null
    // when it cannot be drawn within the bounds.
    QImage RenderPage(int nPage, double dDpiX, double dDpiY) const;
    // Only the part rcPixels of the page rendered at that resolution; bTransparent leaves what the page
    // does not paint transparent instead of white, so that what lies under the page shows as on paper;
    // bAnnotations false leaves annotations and form fields out.
    QImage RenderPagePart(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                          bool bTransparent = false, bool bAnnotations = true) const;
    // The same within the drawing bounds, telling how it ended; fnCancelled (may be empty) is asked every
    // few milliseconds. A page that went past a bound is not drawn again at that size or larger: it ends
    // the same way at once.
    EPdfDrawEnd DrawPagePart(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels, bool bTransparent,
                             bool bAnnotations, QImage& image,
                             const std::function<bool()>& fnCancelled = {}) const;
    // The same on white paper, drawn straight in the depth of output that lays pictures over paper in it
    // (PdfDrawing.h), for the cost of drawing that depth rather than of colour turned down afterwards.
    EPdfDrawEnd DrawPagePartOnPaper(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                    EPdfPaperDepth eDepth, bool bAnnotations, QImage& image,
                                    const std::function<bool()>& fnCancelled = {}) const;

private:
    // nPaperDepth: an EPdfPaperDepth, or 0 for colour.
    EPdfDrawEnd DrawPagePicture(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                                bool bTransparent, int nPaperDepth, bool bAnnotations, QImage& image,
                                const std::function<bool()>& fnCancelled) const;
    struct PageContent;
    // The opening of an OFD file read whole into bytes (Open): written as PDF by a worker, or taken from
    // the last files written (the same bytes are the same document).
    // info: the opened file's status; nLocal: whether it lies on this machine (1, 0), -1 where not yet asked.
    EPdfReadError OpenOfd(const QByteArray& bytes, bool bWhole, const struct stat& info, int nLocal);
    // Has the opened OFD document written as PDF by a worker, or found written lately; false when it cannot
    // be (then never tried again). Called with m_mutex held.
    bool WriteOfd() const;
    // Checks and writes the opened OFD document in one reading in a worker; false where the worker gave no
    // answer (the caller then checks it itself).
    bool CheckAndWriteOfd(const QByteArray& bytes, EPdfReadError& eError);
    // Takes the PDF written of the OFD document when its pages are those given out at opening.
    bool TakeWrittenOfd(const QByteArray& pdf) const;
    EPdfReadError Fail(EPdfReadError eError, int nPage = -1);
    // The page's texts and rules, read within the bounds; false past them, cancelled or failed, as eEnd
    // tells. Called with m_mutex held.
    bool ReadContent(int nPage, bool bTexts, PageContent& content, const std::function<bool()>& fnCancelled,
                     EPdfDrawEnd& eEnd) const;
    // The worker's job for a page of this opening, to which the caller adds what to do.
    PdfWorker::PageJob PageJobFor(int nPage) const;
    // Runs it within the bounds, the picture drawn (nPictureBytes) allowed besides the memory bound; Drawn
    // with what the worker found, or how it ended. The page's cost is kept, a page declaring more than the
    // bound remembered. Called with m_mutex held.
    EPdfDrawEnd RunPageJob(const PdfWorker::PageJob& job, qint64 nPictureBytes,
                           const std::function<bool()>& fnCancelled, PdfWorker::PageFound& found) const;
    // Whether a drawing of nPixels of the page is known to go past a bound, and how.
    bool KnownPastBound(int nPage, double dPixels, EPdfDrawEnd& eEnd) const;
    void RememberPastBound(int nPage, double dPixels, EPdfDrawEnd eEnd) const;

    QString m_strPath;
    EPdfReadError m_eError = EPdfReadError::None;
    int m_nErrorPage = -1;
    PdfFileStamp m_stamp;
    bool m_bDirectReading = true;
    bool m_bDigestWanted = false;
    // The bytes read whole, kept until their digest is taken.
    mutable QByteArray m_digestBytes;
    mutable bool m_bDigestPending = false;
    mutable QString m_strDigest;
    bool m_bReadDirectly = false;
    bool m_bDrawnOnly = false;
    bool m_bOfd = false;
    std::map<QString, QString> m_ofdTags;
    // The OFD file's bytes until it is written (empty for a large file, read again then), and the key of
    // the file as it was opened.
    mutable QByteArray m_ofdBytes;
    std::string m_ofdStampKey;
    bool m_bOfdWrittenAtOpening = false;
    std::function<void()> m_fnOnOfd;
    // The file's node and change time at opening, and whether a worker may read it by its path (a local
    // regular file) instead of being sent its bytes.
    qint64 m_nOfdNode = 0;
    qint64 m_nOfdChangedNs = 0;
    bool m_bOfdLocal = false;
    mutable bool m_bOfdWritten = false;
    mutable bool m_bOfdUnwritable = false;
    std::vector<EPdfReadWarning> m_warnings;
    std::vector<PdfPageGeometry> m_pages;
    // Which document the workers load for this opening (they keep a few loaded by this key).
    quint64 m_nDocumentKey = 0;
    // A small file's bytes, which its documents are loaded from.
    mutable QByteArray m_documentBytes;
    mutable std::optional<std::vector<QString>> m_firstPictureCodes;
    // Per page: what drawing it takes in memory at the least (-1 not known yet), and the smallest drawing
    // (in pixels) that went past a bound with how it ended; a page declaring too much ends at every size.
    mutable std::vector<qint64> m_drawBytes;
    struct PastBound
    {
        double m_dPixels = 0;
        EPdfDrawEnd m_eEnd = EPdfDrawEnd::Drawn;
    };
    mutable std::map<int, PastBound> m_pastBound;
    // Per page: how a reading of its texts and rules went past a bound.
    mutable std::map<int, EPdfDrawEnd> m_readPastBound;
    // Per page: the processor time in milliseconds of its dearest drawing or reading so far, and their sum.
    mutable std::vector<qint64> m_spentMs;
    mutable qint64 m_nSpentMs = 0;
    mutable std::mutex m_mutex;
};
