#pragma once

#include "quillstone/reader/PdfPageGeometry.h"

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace Poppler
{
class Document;
class Page;
} // namespace Poppler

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

// Radicals (CJK radicals supplement, Kangxi radicals) made into the unified ideographs they look like:
// some writers map an ideograph's glyph back to the radical of the same shape, and the information
// extraction needs the ideograph.
QString NormalizeRadicals(const QString& strText);

// An open PDF file: its structure checked and its page geometry read with qpdf, its pages drawn and their
// texts found with poppler. Opened once, then shared by the viewports of one document; drawing and text
// calls are serialised, so any thread may call them.
class CPdfSource
{
public:
    CPdfSource();
    ~CPdfSource();
    CPdfSource(const CPdfSource&) = delete;
    CPdfSource& operator=(const CPdfSource&) = delete;

    EPdfReadError Open(const QString& strPath);
    // Whether Open reads the page tree of plain files straight from their bytes (the default) or always
    // through qpdf, and whether the last Open did so.
    void SetDirectReading(bool bDirect) { m_bDirectReading = bDirect; }
    bool WasReadDirectly() const { return m_bReadDirectly; }
    EPdfReadError GetError() const { return m_eError; }
    // A page number for errors that concern one page, else -1.
    int GetErrorPage() const { return m_nErrorPage; }
    static QString ErrorText(EPdfReadError eError);

    const QString& GetPath() const { return m_strPath; }
    // The file as it was when it was opened, read or not.
    const PdfFileStamp& GetFileStamp() const { return m_stamp; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    const PdfPageGeometry& GetPageGeometry(int nPage) const { return m_pages.at(nPage); }
    QSizeF GetPageSizeMm(int nPage) const { return m_pages.at(nPage).SizeMm(); }

    std::vector<PdfTextBox> GetPageTexts(int nPage) const;
    // The page's horizontal and vertical rules on the displayed page in millimetres.
    std::vector<QLineF> GetPageRules(int nPage) const;
    // The displayed page at a resolution (dots per inch), annotations and form fields drawn, on white.
    QImage RenderPage(int nPage, double dDpiX, double dDpiY) const;
    // Only the part rcPixels of the page rendered at that resolution; bTransparent leaves what the page
    // does not paint transparent instead of white, so that what lies under the page shows as on paper;
    // bAnnotations false leaves annotations and form fields out.
    QImage RenderPagePart(int nPage, double dDpiX, double dDpiY, const QRect& rcPixels,
                          bool bTransparent = false, bool bAnnotations = true) const;

private:
    EPdfReadError Fail(EPdfReadError eError, int nPage = -1);
    // The document for drawing and texts, loaded on first use for plain files; null when it cannot be.
    // Called with m_mutex held.
    Poppler::Document* Document() const;
    // Read again from the file on each call: pages are asked for once each.
    struct PdfPageGraphics ReadGraphics(int nPage) const;
    void HideScreenOnlyAnnotations(Poppler::Page& page, int nPage) const;

    QString m_strPath;
    EPdfReadError m_eError = EPdfReadError::None;
    int m_nErrorPage = -1;
    PdfFileStamp m_stamp;
    bool m_bDirectReading = true;
    bool m_bReadDirectly = false;
    std::vector<PdfPageGeometry> m_pages;
    mutable std::unique_ptr<Poppler::Document> m_pDocument;
    // A plain file's bytes until its document is loaded from them.
    mutable QByteArray m_documentBytes;
    mutable std::vector<bool> m_annotationsChecked;
    mutable std::mutex m_mutex;
};
