// The drawing module: poppler's documents and pages behind the interface of PdfDrawing.h. Built as a module
// of its own, opened by libquillstone when the first document is drawn.

#include "quillstone/reader/PdfDrawing.h"

// The decoder's texts as UTF-8 (its wide-string form is going away).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QVariant>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
void IgnorePopplerMessage(const QString&, const QVariant&) {}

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

class CPopplerPage final : public CPdfDrawnPage
{
public:
    // The document first: the page belongs to it.
    CPopplerPage(std::shared_ptr<Poppler::Document> pDocument, std::unique_ptr<Poppler::Page> pPage)
        : m_pDocument(std::move(pDocument)), m_pPage(std::move(pPage))
    {
    }

    ~CPopplerPage() override
    {
        if (s_bEnded)
        {
            KeepAtEnd(std::shared_ptr<void>(m_pPage.release(), [](void*) {}));
            KeepAtEnd(std::move(m_pDocument));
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
    std::shared_ptr<Poppler::Document> m_pDocument;
    std::unique_ptr<Poppler::Page> m_pPage;
};

class CPopplerDocument final : public CPdfDrawnDocument
{
public:
    explicit CPopplerDocument(std::shared_ptr<Poppler::Document> pDocument)
        : m_pDocument(std::move(pDocument))
    {
        m_pDocument->setRenderHint(Poppler::Document::Antialiasing);
        m_pDocument->setRenderHint(Poppler::Document::TextAntialiasing);
    }

    ~CPopplerDocument() override
    {
        if (s_bEnded)
            KeepAtEnd(std::move(m_pDocument));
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
        return std::make_unique<CPopplerPage>(m_pDocument, std::move(pPage));
    }

    void SetDrawing(bool bTransparent, bool bAnnotations) override
    {
        m_pDocument->setRenderHint(Poppler::Document::IgnorePaperColor, bTransparent);
        m_pDocument->setRenderHint(Poppler::Document::HideAnnotations, !bAnnotations);
    }

private:
    std::shared_ptr<Poppler::Document> m_pDocument;
};

std::shared_ptr<CPdfDrawnDocument> Load(const QString& strPath, const QByteArray& bytes)
{
    std::unique_ptr<Poppler::Document> pDocument =
        bytes.isNull() ? Poppler::Document::load(strPath) : Poppler::Document::loadFromData(bytes);
    if (!pDocument)
        return nullptr;
    return std::make_shared<CPopplerDocument>(std::shared_ptr<Poppler::Document>(std::move(pDocument)));
}
std::vector<QString> ReadQrCodes(const QImage& image)
{
    std::vector<QString> codes;
    if (image.isNull())
        return codes;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(4);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
    {
        if (result.isValid())
            codes.push_back(QString::fromStdString(result.text()));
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
