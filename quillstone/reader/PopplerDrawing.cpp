// The drawing module: poppler's documents and pages behind the interface of PdfDrawing.h. Built as a module
// of its own, opened by libquillstone when the first document is drawn.

#include "morrowfen/drawing/OrderedDither.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PictureGrey.h"
#include "quillstone/reader/PopplerCodeScan.h"

// The decoder's texts as UTF-8 (its wide-string form is going away).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>

#include <poppler/Annot.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>
#include <poppler/splash/SplashBitmap.h>

#include <QFile>
#include <QVariant>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// What poppler said on this thread: a page read without drawing while it complained is drawn instead.
thread_local unsigned t_nPopplerMessages = 0;

void IgnorePopplerMessage(const QString&, const QVariant&)
{
    ++t_nPopplerMessages;
}

// poppler's own globals are destroyed when the program ends, and the module is loaded after the objects
// that hold its documents were made, so those are destroyed after poppler's globals: a document closed
// then would free them a second time. From the end on, what poppler made is left to the system.
std::atomic<bool> s_bEnded{false};

void MarkEnded()
{
    s_bEnded = true;
}

// What poppler made and the end left unclosed, kept reachable until the process is gone.
void KeepAtEnd(std::shared_ptr<void> pObject)
{
    static std::mutex s_mutex;
    static auto* s_pKept = new std::vector<std::shared_ptr<void>>;
    std::lock_guard lock(s_mutex);
    s_pKept->push_back(std::move(pObject));
}

bool Stop(const QVariant& payload)
{
    return (*reinterpret_cast<const std::function<bool()>*>(payload.value<qulonglong>()))();
}

QVariant StopPayload(const std::function<bool()>& fnStop)
{
    return QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(&fnStop)));
}

bool AbortCheck(void* pStop)
{
    const auto& fnStop = *static_cast<const std::function<bool()>*>(pStop);
    return fnStop && fnStop();
}

// The name by which an opened file is opened again: the file itself, whatever its own name names by now.
std::string OpenedFileName(int nFile)
{
    return "/proc/self/fd/" + std::to_string(nFile);
}

// The document as poppler's own renderer reads it, for drawings in the depth of the output: the Qt wrapper
// draws only 32-bit colour, which output in grey or one bit turns down again afterwards at several times
// the cost of the drawing. Opened the first time such a drawing is asked for.
struct PaperDocument
{
    QString m_strPath;
    QByteArray m_bytes; // the file's, when loaded from them; the stream reads them where they are
    // Else the file as opened when the document was loaded: opened again through it, never by its name,
    // which may name a fifo by now.
    int m_nFile = -1;
    bool m_bAnnotations = true;
    std::unique_ptr<GlobalParamsIniter> m_pGlobals;
    std::unique_ptr<PDFDoc> m_pDoc;
    bool m_bTried = false;
    // Its cross-reference was rebuilt from the whole file: damaged.
    bool m_bRepaired = false;

    ~PaperDocument()
    {
        if (m_nFile >= 0)
            ::close(m_nFile);
        if (s_bEnded)
        {
            (void)m_pDoc.release();
            (void)m_pGlobals.release();
        }
    }

    PDFDoc* Doc()
    {
        if (!m_bTried)
        {
            m_bTried = true;
            m_pGlobals = std::make_unique<GlobalParamsIniter>(nullptr);
            std::unique_ptr<PDFDoc> pDoc;
            const auto repaired = [this] { m_bRepaired = true; };
            if (m_bytes.isNull())
                pDoc = std::make_unique<PDFDoc>(std::make_unique<GooString>(OpenedFileName(m_nFile)),
                                                std::nullopt, std::nullopt, nullptr, repaired);
            else
                pDoc = std::make_unique<PDFDoc>(
                    new MemStream(m_bytes.constData(), 0, m_bytes.size(), Object(objNull)), std::nullopt,
                    std::nullopt, nullptr, repaired);
            if (pDoc->isOk())
                m_pDoc = std::move(pDoc);
        }
        return m_pDoc.get();
    }
};

std::vector<QString> ReadQrCodes(const QImage& image);

// Which annotations a paper drawing shows: with annotations, those marked for printing (the others are
// hidden from the wrapper's drawing too); without, form fields only, as the wrapper leaves them.
bool ShowAnnotation(Annot* pAnnot, void* pDocument)
{
    if (!static_cast<const PaperDocument*>(pDocument)->m_bAnnotations)
        return pAnnot->getType() == Annot::typeWidget;
    return (pAnnot->getFlags() & Annot::flagPrint) != 0;
}

class CPopplerPage final : public CPdfDrawnPage
{
public:
    // The document first: the page belongs to it.
    CPopplerPage(std::shared_ptr<Poppler::Document> pDocument, std::unique_ptr<Poppler::Page> pPage,
                 std::shared_ptr<PaperDocument> pPaper, int nPage)
        : m_pDocument(std::move(pDocument)), m_pPage(std::move(pPage)), m_pPaper(std::move(pPaper)),
          m_nPage(nPage)
    {
    }

    ~CPopplerPage() override
    {
        if (s_bEnded)
        {
            KeepAtEnd(std::shared_ptr<void>(m_pPage.release(), [](void*) {}));
            KeepAtEnd(std::move(m_pDocument));
            KeepAtEnd(std::move(m_pPaper));
        }
    }
    CPopplerPage(const CPopplerPage&) = delete;
    CPopplerPage& operator=(const CPopplerPage&) = delete;

    QSizeF SizePt() const override { return m_pPage->pageSizeF(); }

    QImage Draw(double dDpiX, double dDpiY, const QRect& rc, const std::function<bool()>& fnStop) override
    {
        return rc.isNull() ? m_pPage->renderToImage(dDpiX, dDpiY, -1, -1, -1, -1, Poppler::Page::Rotate0,
                                                    nullptr, nullptr, Stop, StopPayload(fnStop))
                           : m_pPage->renderToImage(dDpiX, dDpiY, rc.x(), rc.y(), rc.width(), rc.height(),
                                                    Poppler::Page::Rotate0, nullptr, nullptr, Stop,
                                                    StopPayload(fnStop));
    }

    QImage DrawOnPaper(double dDpiX, double dDpiY, const QRect& rc, EPdfPaperDepth eDepth,
                       const std::function<bool()>& fnStop) override
    {
        return DrawPaper(dDpiX, dDpiY, rc, eDepth, eDepth != EPdfPaperDepth::OneBit, fnStop);
    }

    QImage DrawForCodes(double dDpi, const std::function<bool()>& fnStop) override
    {
        return DrawPaper(dDpi, dDpi, QRect(), EPdfPaperDepth::Grey, false, fnStop);
    }

    bool ReadCodesUndrawn(double dDpi, std::vector<QString>& codes,
                          const std::function<bool()>& fnStop) override
    {
        // What the interpreter does not take as it stands (encryption, a damaged file, content it
        // complains of) is drawn, as it always was.
        const unsigned nMessages = t_nPopplerMessages;
        PDFDoc* pDoc = m_pPaper->Doc();
        if (!pDoc || pDoc->isEncrypted() || m_pPaper->m_bRepaired)
            return false;
        const bool bRead = ReadUndrawnPageCodes(pDoc, m_nPage + 1, dDpi, &ShowAnnotation, m_pPaper.get(),
                                                &ReadQrCodes, fnStop, codes);
        if (bRead && (t_nPopplerMessages != nMessages || m_pPaper->m_bRepaired))
        {
            codes.clear();
            return false;
        }
        return bRead;
    }

    bool WordsAndCodesUndrawn(double dDpi, std::vector<PdfDrawnWord>& words, std::vector<QString>& codes,
                              const std::function<bool()>& fnStop) override
    {
        // The words are read as the wrapper reads them: a text device of the same settings, given the same
        // page box, annotations and text; only the reading of the page is shared. What the shared reading
        // does not take as it stands is read as before, one reading each.
        codes.clear();
        const unsigned nMessages = t_nPopplerMessages;
        PDFDoc* pDoc = m_pPaper->Doc();
        if (!pDoc || pDoc->isEncrypted() || m_pPaper->m_bRepaired)
        {
            words = Words(fnStop);
            return false;
        }
        TextOutputDev text(nullptr, false, 0, false, false);
        const bool bRead = ReadUndrawnPageCodes(pDoc, m_nPage + 1, dDpi, &ShowAnnotation, m_pPaper.get(),
                                                &ReadQrCodes, fnStop, codes, &text);
        if (t_nPopplerMessages != nMessages || m_pPaper->m_bRepaired || !text.isOk())
        {
            codes.clear();
            words = Words(fnStop);
            return false;
        }
        words.clear();
        if (fnStop && fnStop())
            return bRead;
        const std::unique_ptr<TextWordList> pList = text.makeWordList();
        for (int i = 0; pList && i < pList->getLength(); ++i)
        {
            const TextWord* pWord = pList->get(i);
            const std::unique_ptr<GooString> pText(pWord->getText());
            PdfDrawnWord word;
            word.m_strText = QString::fromUtf8(pText->c_str());
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            pWord->getBBox(&x0, &y0, &x1, &y1);
            word.m_rcPt = QRectF(x0, y0, x1 - x0, y1 - y0);
            // Characters counted as the wrapper's boxes count them: by the text's UTF-16 units, a box each of
            // the word's characters, an empty one past them.
            const auto charCentre = [&](int nChar)
            {
                if (nChar < 0 || nChar >= pWord->getLength())
                    return QRectF().center();
                pWord->getCharBBox(nChar, &x0, &y0, &x1, &y1);
                return QRectF(x0, y0, x1 - x0, y1 - y0).center();
            };
            const int nChars = static_cast<int>(word.m_strText.size());
            if (nChars > 0)
            {
                word.m_ptFirst = charCentre(0);
                word.m_ptLast = charCentre(nChars - 1);
            }
            words.push_back(std::move(word));
        }
        return bRead;
    }

    std::vector<PdfDrawnWord> Words(const std::function<bool()>& fnStop) override
    {
        std::vector<PdfDrawnWord> words;
        for (const auto& box : m_pPage->textList(Poppler::Page::Rotate0, Stop, StopPayload(fnStop)))
        {
            PdfDrawnWord word;
            word.m_strText = box->text();
            word.m_rcPt = box->boundingBox();
            const int nChars = static_cast<int>(word.m_strText.size());
            if (nChars > 0)
            {
                word.m_ptFirst = box->charBoundingBox(0).center();
                word.m_ptLast = box->charBoundingBox(nChars - 1).center();
            }
            words.push_back(std::move(word));
        }
        return words;
    }

    void HideScreenOnlyAnnotations() override
    {
        for (const auto& annotation : m_pPage->annotations())
        {
            const Poppler::Annotation::Flags flags = annotation->flags();
            if ((flags & Poppler::Annotation::DenyPrint) && !(flags & Poppler::Annotation::Hidden))
                annotation->setFlags(flags | Poppler::Annotation::Hidden);
        }
    }

private:
    QImage DrawPaper(double dDpiX, double dDpiY, const QRect& rc, EPdfPaperDepth eDepth, bool bSmooth,
                     const std::function<bool()>& fnStop)
    {
        PDFDoc* pDoc = m_pPaper->Doc();
        if (!pDoc || m_nPage < 0 || m_nPage >= pDoc->getNumPages())
            return {};
        const bool bOneBit = eDepth == EPdfPaperDepth::OneBit;
        const bool bRgb = eDepth == EPdfPaperDepth::Rgb;
        SplashColor paper = {0xff, 0xff, 0xff, 0xff};
        SplashOutputDev device(bRgb ? splashModeRGB8 : splashModeMono8, 4, false, paper);
        // One bit is dithered afterwards; smoothing edges first would only grey them for the dither to break
        // up, at the cost of the smoothing.
        device.setFontAntialias(bSmooth);
        device.setVectorAntialias(bSmooth);
        device.setFreeTypeHinting(false, false);
        device.startDoc(pDoc);
        const bool bWhole = rc.isNull();
        pDoc->displayPageSlice(&device, m_nPage + 1, dDpiX, dDpiY, 0, false, true, false,
                               bWhole ? -1 : rc.x(), bWhole ? -1 : rc.y(), bWhole ? -1 : rc.width(),
                               bWhole ? -1 : rc.height(), &AbortCheck,
                               const_cast<std::function<bool()>*>(&fnStop), &ShowAnnotation, m_pPaper.get());
        if (fnStop && fnStop())
            return {};
        SplashBitmap* pBitmap = device.takeBitmap();
        if (!pBitmap || !pBitmap->getDataPtr() || pBitmap->getWidth() <= 0 || pBitmap->getHeight() <= 0)
        {
            delete pBitmap;
            return {};
        }
        // The picture holds the bitmap's rows where the renderer left them, and frees them with it.
        QImage image(
            pBitmap->getDataPtr(), pBitmap->getWidth(), pBitmap->getHeight(), pBitmap->getRowSize(),
            bRgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8,
            [](void* p) { delete static_cast<SplashBitmap*>(p); }, pBitmap);
        if (bOneBit)
        {
            QImage bits(image.size(), QImage::Format_Mono);
            if (bits.isNull())
                return {};
            bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
            for (int y = 0; y < image.height(); ++y)
                QvDither::GreyRowToInk(image.constScanLine(y), image.width(), y, bits.scanLine(y));
            image = std::move(bits);
        }
        const double dMetresPerInch = 0.0254;
        image.setDotsPerMeterX(qRound(dDpiX / dMetresPerInch));
        image.setDotsPerMeterY(qRound(dDpiY / dMetresPerInch));
        return image;
    }

    std::shared_ptr<Poppler::Document> m_pDocument;
    std::unique_ptr<Poppler::Page> m_pPage;
    std::shared_ptr<PaperDocument> m_pPaper;
    int m_nPage = 0;
};

class CPopplerDocument final : public CPdfDrawnDocument
{
public:
    // Owns nFile, the opened file when not loaded from bytes.
    CPopplerDocument(std::shared_ptr<Poppler::Document> pDocument, const QString& strPath,
                     const QByteArray& bytes, int nFile)
        : m_pDocument(std::move(pDocument)), m_pPaper(std::make_shared<PaperDocument>())
    {
        m_pPaper->m_strPath = strPath;
        m_pPaper->m_bytes = bytes;
        m_pPaper->m_nFile = nFile;
        m_pDocument->setRenderHint(Poppler::Document::Antialiasing);
        m_pDocument->setRenderHint(Poppler::Document::TextAntialiasing);
    }

    ~CPopplerDocument() override
    {
        if (s_bEnded)
        {
            KeepAtEnd(std::move(m_pDocument));
            KeepAtEnd(std::move(m_pPaper));
        }
    }
    CPopplerDocument(const CPopplerDocument&) = delete;
    CPopplerDocument& operator=(const CPopplerDocument&) = delete;

    bool IsLocked() const override { return m_pDocument->isLocked(); }
    int PageCount() const override { return m_pDocument->numPages(); }

    std::unique_ptr<CPdfDrawnPage> Page(int nPage) const override
    {
        std::unique_ptr<Poppler::Page> pPage = m_pDocument->page(nPage);
        if (!pPage)
            return nullptr;
        return std::make_unique<CPopplerPage>(m_pDocument, std::move(pPage), m_pPaper, nPage);
    }

    void SetDrawing(bool bTransparent, bool bAnnotations) override
    {
        m_pDocument->setRenderHint(Poppler::Document::IgnorePaperColor, bTransparent);
        m_pDocument->setRenderHint(Poppler::Document::HideAnnotations, !bAnnotations);
        m_pPaper->m_bAnnotations = bAnnotations;
    }

private:
    std::shared_ptr<Poppler::Document> m_pDocument;
    std::shared_ptr<PaperDocument> m_pPaper;
};

std::shared_ptr<CPdfDrawnDocument> Load(const QString& strPath, const QByteArray& bytes)
{
    if (!bytes.isNull())
    {
        std::unique_ptr<Poppler::Document> pDocument = Poppler::Document::loadFromData(bytes);
        if (!pDocument)
            return nullptr;
        return std::make_shared<CPopplerDocument>(std::shared_ptr<Poppler::Document>(std::move(pDocument)),
                                                  strPath, bytes, -1);
    }
    // Opened as every input is, so that a fifo or a device put where the file was is refused at once; poppler
    // opens the opened file again, not the name.
    const int nFile = OpenInputFile(QFile::encodeName(strPath).constData());
    if (nFile < 0)
        return nullptr;
    std::unique_ptr<Poppler::Document> pDocument =
        Poppler::Document::load(QFile::decodeName(QByteArray::fromStdString(OpenedFileName(nFile))));
    if (!pDocument)
    {
        ::close(nFile);
        return nullptr;
    }
    return std::make_shared<CPopplerDocument>(std::shared_ptr<Poppler::Document>(std::move(pDocument)),
                                              strPath, bytes, nFile);
}
std::vector<QString> ReadGreyQrCodes(const QImage& grey)
{
    std::vector<QString> codes;
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(4);
    hints.setTryDownscale(false);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
    {
        if (result.isValid())
            codes.push_back(QString::fromStdString(result.text()));
    }
    return codes;
}

std::vector<QString> ReadQrCodes(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage grey = PictureGrey(image);
    std::vector<QString> codes = ReadGreyQrCodes(grey);
    if (codes.empty())
    {
        const QImage spread = SpreadGreyLevels(grey);
        if (!spread.isNull())
            codes = ReadGreyQrCodes(spread);
    }
    return codes;
}
} // namespace

extern "C" __attribute__((visibility("default"))) const PdfDrawingModule* qv_pdf_drawing_module()
{
    // Damaged files make poppler talk on stderr; the reader reports its own codes instead.
    Poppler::setDebugErrorFunction(IgnorePopplerMessage, QVariant());
    // Registered after poppler's globals were made, so it runs before they are destroyed.
    std::atexit(MarkEnded);
    static const PdfDrawingModule s_module{&Load, &ReadQrCodes};
    return &s_module;
}
