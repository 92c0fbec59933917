#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The PDF drawing library (poppler) behind a small interface: it is a module of its own
// (libquillstone_poppler.so beside libquillstone.so), opened by the reader's worker processes
// (PdfBoundedWork.h) when they first open, draw or read a document: the program itself never loads it and
// the dozen libraries it loads in turn.

// A word as the drawing library finds it, in points on the page as displayed.
struct PdfDrawnWord
{
    QString m_strText;
    QRectF m_rcPt;
    // The centres of the word's first and last characters.
    QPointF m_ptFirst;
    QPointF m_ptLast;
};

// The depths a page is drawn in on white paper, for output that lays its pictures over paper in one of
// them: 24-bit colour (Format_RGB888), eight-bit grey (Format_Grayscale8, 255 paper), or one bit
// (Format_Mono, 1 ink: white and black its colours), drawn in grey without smoothing and dithered as one-bit
// output dithers its other greys (QvDither; the library's own one-bit drawing dithers at random above 300
// dpi: a page would plot differently each time).
enum class EPdfPaperDepth
{
    Rgb = 24,
    Grey = 8,
    OneBit = 1,
};

class CPdfDrawnPage
{
public:
    virtual ~CPdfDrawnPage() = default;
    virtual QSizeF SizePt() const = 0;
    // The page (or the part rcPixels of it, when not null) at that resolution; null when drawing failed or
    // fnStop asked it to stop.
    virtual QImage Draw(double dDpiX, double dDpiY, const QRect& rcPixels,
                        const std::function<bool()>& fnStop) = 0;
    // The same on white paper in that depth, drawn straight in it rather than turned so afterwards; the
    // annotations as the document's drawing and the page's hiding say.
    virtual QImage DrawOnPaper(double dDpiX, double dDpiY, const QRect& rcPixels, EPdfPaperDepth eDepth,
                               const std::function<bool()>& fnStop) = 0;
    // The page in eight-bit grey on white paper, as printed, for finding the codes on it: edges and glyphs
    // drawn without smoothing, which only greys them at the cost of the smoothing.
    virtual QImage DrawForCodes(double dDpi, const std::function<bool()>& fnStop) = 0;
    // The codes a drawing for codes at dDpi would read, found without drawing: true when nothing on the page
    // but its pictures (each searched for codes) could show one, codes then holding theirs; false when the
    // page has to be drawn.
    virtual bool ReadCodesUndrawn(double dDpi, std::vector<QString>& codes,
                                  const std::function<bool()>& fnStop) = 0;
    virtual std::vector<PdfDrawnWord> Words(const std::function<bool()>& fnStop) = 0;
    // The page's words as Words reads them and, as ReadCodesUndrawn, whether its codes are read without
    // drawing it; a module that can do both in one reading of the page does.
    virtual bool WordsAndCodesUndrawn(double dDpi, std::vector<PdfDrawnWord>& words,
                                      std::vector<QString>& codes, const std::function<bool()>& fnStop)
    {
        words = Words(fnStop);
        return ReadCodesUndrawn(dDpi, codes, fnStop);
    }
    // Annotations not marked for printing are kept off the page: what is drawn is what is printed.
    virtual void HideScreenOnlyAnnotations() = 0;
};

class CPdfDrawnDocument
{
public:
    virtual ~CPdfDrawnDocument() = default;
    virtual bool IsLocked() const = 0;
    virtual int PageCount() const = 0;
    // Null for a page the library cannot reach.
    virtual std::unique_ptr<CPdfDrawnPage> Page(int nPage) const = 0;
    // Drawn with a transparent ground instead of white paper; annotations drawn or left out.
    virtual void SetDrawing(bool bTransparent, bool bAnnotations) = 0;
};

// What the module offers: the documents it opens, from the file or from the file's bytes when not null;
// null for a file it cannot open.
// The texts of the QR codes it finds in a drawn picture (any turn), each as UTF-8 decoded.
struct PdfDrawingModule
{
    std::shared_ptr<CPdfDrawnDocument> (*Load)(const QString& strPath, const QByteArray& bytes) = nullptr;
    std::vector<QString> (*ReadQrCodes)(const QImage& image) = nullptr;
};

// The module, opened the first time; null, with the loader's reason in *pError, when it cannot be.
const PdfDrawingModule* PdfDrawing(QString* pError = nullptr);

// The module's entry point, which PdfDrawing looks up by this name.
#define QV_PDF_DRAWING_ENTRY "qv_pdf_drawing_module"
