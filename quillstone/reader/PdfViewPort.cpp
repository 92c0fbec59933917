#include "quillstone/reader/PdfViewPort.h"

#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "quillstone/ofd/OfdPdf.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSettingConfig.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/ReaderTexts.h"

#include "morrowfen/objectmodel/Report.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

QV_IMPLEMENT_DYNCREATE(CPdfViewPort, CViewPort)

namespace
{
// Raster pages larger than this many pixels are drawn at a lower resolution instead.
constexpr double kMaxRasterPixels = 64.0 * 1024 * 1024;

// Black-and-white and grey both draw the page in greys, weighted as pictures are turned grey for them;
// what the page does not paint keeps its transparency.
QImage ApplyColorMode(const QImage& source, int nColorMode)
{
    if (nColorMode != QvColorMode::BlackWhite && nColorMode != QvColorMode::Grey)
        return source;
    // Premultiplied pixels stay so: their grey is the premultiplied grey, with no division by the alpha.
    const bool bKeep = source.format() == QImage::Format_ARGB32_Premultiplied ||
                       source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    QImage image = bKeep ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int nWidth = image.width();
    for (int y = 0; y < image.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < nWidth; ++x)
        {
            const QRgb p = line[x];
            // Paper and black stay as they are.
            if (p == 0 || p == 0xffffffffu || p == 0xff000000u)
                continue;
            const int g = (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return image;
}
} // namespace

// A picture of the page drawn for a screen that does not wait. The fields up to m_fnArrived are set before
// it is queued; the drawing thread writes the result before it marks it done, and nobody writes it after.
struct CPdfViewPort::LaterPicture
{
    enum EState
    {
        eWaiting,
        eDone,
        // Not drawn: too many newer pictures were asked for meanwhile.
        eDropped,
    };
    std::shared_ptr<CPdfSource> m_source;
    int m_nPage = -1;
    double m_dDpi = 0;
    QRect m_rcPixels;
    int m_nColorMode = -1;
    bool m_bAnnotations = true;
    QRect m_rcDevice;
    std::function<void(const QRect&)> m_fnArrived;
    // Set when the page asked for another picture instead: its turn passes without drawing or telling.
    std::atomic<bool> m_bUnwanted{false};
    std::atomic<int> m_nState{eWaiting};
    EPdfDrawEnd m_eEnd = EPdfDrawEnd::Failed;
    QImage m_image;

    bool Serves(double dDpi, const QRect& rcPixels, int nColorMode, bool bAnnotations) const
    {
        return m_dDpi == dDpi && m_rcPixels.contains(rcPixels) && m_nColorMode == nColorMode &&
               m_bAnnotations == bAnnotations;
    }
};

namespace
{
// Draws the pictures screens do not wait for on a thread of its own, the one asked for last first: what a
// screen shows now comes before what it showed a scroll ago. A picture with more than kMaxWaiting newer
// ones before it is dropped, and its screen told, so that it asks again if it still shows the page.
class CLaterPictures
{
public:
    using Picture = std::shared_ptr<CPdfViewPort::LaterPicture>;
    static constexpr std::size_t kMaxWaiting = 128;

    static CLaterPictures& Instance()
    {
        // Never destroyed: the application's end stops the thread (Stop), and a program without one ends
        // with it.
        static auto* s_pInstance = new CLaterPictures;
        return *s_pInstance;
    }

    void Post(Picture picture)
    {
        Picture dropped;
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_front(std::move(picture));
            if (m_waiting.size() > kMaxWaiting)
            {
                dropped = std::move(m_waiting.back());
                m_waiting.pop_back();
            }
            if (!m_thread.joinable() && !m_bStopped)
            {
                m_thread = std::thread([this] { Run(); });
                if (QCoreApplication::instance())
                    qAddPostRoutine(&CLaterPictures::Stop);
            }
            ++m_nWaiting;
        }
        m_wake.notify_one();
        if (dropped)
            Finish(*dropped, CPdfViewPort::LaterPicture::eDropped);
    }

    int Waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_nWaiting;
    }

    static void Stop()
    {
        CLaterPictures& self = Instance();
        {
            std::lock_guard lock(self.m_mutex);
            self.m_bStopped = true;
        }
        self.m_wake.notify_one();
        if (self.m_thread.joinable())
            self.m_thread.join();
    }

private:
    void Finish(CPdfViewPort::LaterPicture& picture, int nState)
    {
        picture.m_nState.store(nState, std::memory_order_release);
        if (!picture.m_bUnwanted.load() && picture.m_fnArrived)
            picture.m_fnArrived(picture.m_rcDevice);
        std::lock_guard lock(m_mutex);
        --m_nWaiting;
    }

    void Run()
    {
        for (;;)
        {
            Picture picture;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_bStopped || !m_waiting.empty(); });
                if (m_bStopped)
                {
                    m_nWaiting -= static_cast<int>(m_waiting.size());
                    m_waiting.clear();
                    return;
                }
                picture = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            if (!picture->m_bUnwanted.load())
            {
                QImage drawn;
                picture->m_eEnd = picture->m_source->DrawPagePart(picture->m_nPage, picture->m_dDpi,
                                                                  picture->m_dDpi, picture->m_rcPixels, true,
                                                                  picture->m_bAnnotations, drawn);
                if (picture->m_eEnd == EPdfDrawEnd::Drawn)
                    picture->m_image = ApplyColorMode(drawn, picture->m_nColorMode);
            }
            Finish(*picture, CPdfViewPort::LaterPicture::eDone);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Picture> m_waiting;
    int m_nWaiting = 0;
    bool m_bStopped = false;
    std::thread m_thread;
};
} // namespace

int CPdfViewPort::GetLaterPicturesWaiting()
{
    return CLaterPictures::Instance().Waiting();
}

QvSmartPtr<CPdfDrawingDoc> CPdfViewPort::OpenDocument()
{
    QvSmartPtr<CInforObject> object = GetDrawingDoc().SafeOpenObject(QvDw::eRead);
    return QvSmartPtr<CPdfDrawingDoc>(dynamic_cast<CPdfDrawingDoc*>(object.Get()));
}

int CPdfViewPort::GetPageIndex()
{
    if (m_nPageIndex >= 0)
        return m_nPageIndex;
    QvSmartPtr<CPdfDrawingDoc> doc = OpenDocument();
    if (!doc)
        return -1;
    const std::vector<CInforDbObjectID>& list = *doc->GetViewPorts();
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].Stub() && list[i].Stub()->Object() == this)
            return m_nPageIndex = static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<CPdfSource> CPdfViewPort::GetSource()
{
    QvSmartPtr<CPdfDrawingDoc> doc = OpenDocument();
    return doc ? doc->GetSource() : nullptr;
}

QString CPdfViewPort::GetSourcePath()
{
    QvSmartPtr<CPdfDrawingDoc> doc = OpenDocument();
    return doc ? doc->GetFileName() : QString();
}

const CPdfSettingConfig& CPdfViewPort::Settings()
{
    if (CInforProject* pProject = InforProject())
    {
        QvSmartPtr<CSettingConfig> config = pProject->FindCustomConfig(QStringLiteral("CPdfSettingConfig"));
        if (auto* pConfig = dynamic_cast<CPdfSettingConfig*>(config.Get()))
            return *pConfig;
    }
    return PDFUserPreference::m_cPdfSettingConfig;
}

void CPdfViewPort::ReleaseDispCach()
{
    std::lock_guard lock(m_cacheMutex);
    m_cachedImage = QImage();
    m_dCachedDpi = 0;
    m_rcCachedPixels = QRect();
    m_nCachedColorMode = -1;
    if (m_pLater)
        m_pLater->m_bUnwanted = true;
    m_pLater.reset();
}

namespace
{
thread_local int t_nPagesNotPrinted = 0;
thread_local QString t_strNotPrintedWhy;

void PageNotPrinted(const QString& strWhy)
{
    ++t_nPagesNotPrinted;
    t_strNotPrintedWhy = strWhy;
}

// Whether the file is an OFD file, by its first bytes.
bool IsOfdFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) && IsOfdBytes(file.read(4));
}
} // namespace

int CPdfViewPort::GetPagesNotPrinted()
{
    return t_nPagesNotPrinted;
}

const QString& CPdfViewPort::GetLastNotPrintedWhy()
{
    return t_strNotPrintedWhy;
}

int CPdfViewPort::OnDraw(CViewDevice* pDC, const QRect& rcPage, const QRect& rcWindow, double dAngle, double,
                         double, int nColorMode, double, double, double, double, CViewContex* pContext)
{
    if (!pDC || rcPage.isEmpty())
        return -1;
    if (pContext && pContext->IsSignaledCancel())
        return QvStatus::Cancelled;
    const int nPage = GetPageIndex();
    const bool bTurned = std::abs(dAngle - 90.0) < 1e-6;
    if (pDC->IsPrinting())
    {
        // What goes out is the file whose pages were read, identified and shown, or nothing.
        QvSmartPtr<CPdfDrawingDoc> doc = OpenDocument();
        QString strWhy;
        if (doc && !doc->IsAsRead(&strWhy))
        {
            PageNotPrinted(strWhy);
            return -1;
        }
        // An OFD invoice that holds a picture drawn nowhere (too large to decode, and not reduced) is not
        // printed: a page without it would pass for the invoice. Only an OFD file's source is asked (the
        // composer opens it anyway); a PDF file's is not opened for this.
        const std::shared_ptr<CPdfSource> source = IsOfdFile(GetSourcePath()) ? GetSource() : nullptr;
        if (source && std::count(source->GetWarnings().begin(), source->GetWarnings().end(),
                                 EPdfReadWarning::OfdPictureTooLarge) > 0)
        {
            PageNotPrinted(ReaderText(IDS_OFD_PICTURE_MEMORY_LIMIT));
            return -1;
        }
    }
    if (pDC->CanPlaceSourcePage())
    {
        CSourcePage page;
        page.m_strFilePath = GetSourcePath();
        page.m_nPageIndex = nPage;
        if (nPage >= 0 && !page.m_strFilePath.isEmpty() &&
            pDC->PlaceSourcePage(page, QRectF(rcPage), bTurned ? 90.0 : 0.0))
            return 0;
    }
    std::shared_ptr<CPdfSource> source = GetSource();
    if (!source || nPage < 0 || nPage >= source->GetPageCount())
    {
        if (pDC->IsPrinting())
            PageNotPrinted(source ? ReaderText(IDS_PAGE_NOT_DRAWN) : ReaderText(IDS_FILE_UNREADABLE));
        return -1;
    }

    const QSizeF sizeMm = source->GetPageSizeMm(nPage);
    // The displayed page in millimetres onto the page rectangle, turned clockwise when asked.
    const QRectF page(rcPage);
    QTransform pageToDevice;
    if (bTurned)
        pageToDevice = QTransform(0, page.height() / sizeMm.width(), -page.width() / sizeMm.height(), 0,
                                  page.right(), page.top());
    else
        pageToDevice = QTransform(page.width() / sizeMm.width(), 0, 0, page.height() / sizeMm.height(),
                                  page.left(), page.top());
    const double dPixelsPerMm = std::max(std::hypot(pageToDevice.m11(), pageToDevice.m12()),
                                         std::hypot(pageToDevice.m21(), pageToDevice.m22()));
    double dDpi = std::min<double>(dPixelsPerMm * 25.4, std::max(1, Settings().m_nMaxRasterResolution));

    // Only the visible part of the page is rasterised.
    QRectF visible = QRectF(rcWindow.isEmpty() ? rcPage : rcWindow) & QRectF(pDC->GetClipBox());
    if (visible.isEmpty())
        return 0;
    const QRectF visibleMm = pageToDevice.inverted().mapRect(visible) & QRectF(QPointF(0, 0), sizeMm);
    if (visibleMm.isEmpty())
        return 0;
    const double dArea = visibleMm.width() * visibleMm.height() * std::pow(dDpi / 25.4, 2);
    if (dArea > kMaxRasterPixels)
        dDpi *= std::sqrt(kMaxRasterPixels / dArea);
    const double k = dDpi / 25.4;
    QRect pixels(QPoint(static_cast<int>(std::floor(visibleMm.left() * k)),
                        static_cast<int>(std::floor(visibleMm.top() * k))),
                 QPoint(static_cast<int>(std::ceil(visibleMm.right() * k)) - 1,
                        static_cast<int>(std::ceil(visibleMm.bottom() * k)) - 1));

    const bool bAnnotations = Settings().m_bDrawAnnotations != 0;
    const bool bLater = pContext && pContext->m_fnPictureLater;
    EPdfDrawEnd ePastBound = EPdfDrawEnd::Drawn;
    bool bWaiting = false;
    // Drawn at once although the screen does not wait.
    bool bNow = false;
    // The part of the page the last picture holds, drawn under the placeholder's while a new one comes.
    QRect kept;
    QImage image;
    {
        std::lock_guard lock(m_cacheMutex);
        if (m_dCachedDpi == dDpi && m_rcCachedPixels.contains(pixels) && m_nCachedColorMode == nColorMode &&
            m_bCachedAnnotations == bAnnotations)
            image = m_cachedImage.copy(pixels.translated(-m_rcCachedPixels.topLeft()));
        else if (m_pLater && m_pLater->Serves(dDpi, pixels, nColorMode, bAnnotations))
        {
            const int nState = m_pLater->m_nState.load(std::memory_order_acquire);
            if (nState == LaterPicture::eWaiting && bLater)
                bWaiting = true;
            if (nState == LaterPicture::eDone && m_pLater->m_eEnd == EPdfDrawEnd::Drawn &&
                !m_pLater->m_image.isNull())
            {
                m_cachedImage = std::move(m_pLater->m_image);
                m_dCachedDpi = dDpi;
                m_rcCachedPixels = m_pLater->m_rcPixels;
                m_nCachedColorMode = nColorMode;
                m_bCachedAnnotations = bAnnotations;
                m_pLater.reset();
                image = m_cachedImage.copy(pixels.translated(-m_rcCachedPixels.topLeft()));
            }
            else if (nState == LaterPicture::eDone && bLater && m_pLater->m_eEnd == EPdfDrawEnd::Failed)
                // Kept, so that a page that cannot be drawn is not asked for at every paint.
                return -1;
            else if (nState == LaterPicture::eDone && (m_pLater->m_eEnd == EPdfDrawEnd::TimedOut ||
                                                       m_pLater->m_eEnd == EPdfDrawEnd::TooLarge ||
                                                       m_pLater->m_eEnd == EPdfDrawEnd::FileTimeSpent))
            {
                // Kept as well; the source remembers it too, so a screen that waits learns it at once.
                if (bLater)
                    ePastBound = m_pLater->m_eEnd;
                else
                    m_pLater.reset();
            }
            else if (nState != LaterPicture::eWaiting)
                m_pLater.reset();
        }
        // The part asked for covers what the page's last picture and the one asked before held as well, so
        // that two windows of the page showing different parts do not take turns asking for theirs. Where
        // that would go past the raster bound the page is drawn at once, as a screen that waits draws it.
        QRect rcAsk = pixels;
        if (image.isNull() && bLater && !bWaiting && ePastBound == EPdfDrawEnd::Drawn)
        {
            const auto widen = [&](const QRect& rc)
            {
                const QRect rcBoth = rcAsk.united(rc);
                if (static_cast<double>(rcBoth.width()) * rcBoth.height() > kMaxRasterPixels)
                    return false;
                rcAsk = rcBoth;
                return true;
            };
            if (m_dCachedDpi == dDpi && m_nCachedColorMode == nColorMode &&
                m_bCachedAnnotations == bAnnotations && !m_cachedImage.isNull())
                widen(m_rcCachedPixels);
            if (m_pLater && m_pLater->m_dDpi == dDpi && m_pLater->m_nColorMode == nColorMode &&
                m_pLater->m_bAnnotations == bAnnotations && !widen(m_pLater->m_rcPixels))
                bNow = true;
        }
        if (image.isNull() && bLater && !bWaiting && !bNow && ePastBound == EPdfDrawEnd::Drawn)
        {
            if (m_pLater)
                m_pLater->m_bUnwanted = true;
            auto picture = std::make_shared<LaterPicture>();
            picture->m_source = source;
            picture->m_nPage = nPage;
            picture->m_dDpi = dDpi;
            picture->m_rcPixels = rcAsk;
            picture->m_nColorMode = nColorMode;
            picture->m_bAnnotations = bAnnotations;
            picture->m_rcDevice = visible.toAlignedRect().adjusted(-1, -1, 1, 1);
            picture->m_fnArrived = pContext->m_fnPictureLater;
            m_pLater = picture;
            CLaterPictures::Instance().Post(std::move(picture));
        }
        // Meanwhile what the last picture holds of the page stays, the rest shows the placeholder: a page
        // scrolled further into view does not blink.
        if (image.isNull() && bLater && !bNow && ePastBound == EPdfDrawEnd::Drawn && m_dCachedDpi == dDpi &&
            m_nCachedColorMode == nColorMode && m_bCachedAnnotations == bAnnotations)
        {
            kept = m_rcCachedPixels.intersected(pixels);
            if (!kept.isEmpty())
                image = m_cachedImage.copy(kept.translated(-m_rcCachedPixels.topLeft()));
        }
    }
    if (ePastBound != EPdfDrawEnd::Drawn)
    {
        DrawPastBound(pDC, rcPage, rcWindow, ePastBound, pContext);
        return 0;
    }
    if (bLater && !bNow && (bWaiting || image.isNull() || !kept.isEmpty()))
    {
        // The page is transparent where it does not paint: the paper shows there, not the placeholder.
        QRegion placeholder(visible.toAlignedRect());
        if (!image.isNull())
        {
            pixels = kept;
            const QRectF keptMm(pixels.x() / k, pixels.y() / k, pixels.width() / k, pixels.height() / k);
            placeholder -= QRegion(pageToDevice.mapRect(keptMm).toAlignedRect());
        }
        for (const QRect& rc : placeholder)
            pDC->FillRect(QRectF(rc) & visible, LaterPictureColor());
        if (image.isNull())
            return 0;
    }
    else if (image.isNull())
    {
        // Bounded, and cancelled with the drawing it serves.
        std::function<bool()> fnCancelled;
        if (pContext)
            fnCancelled = [pContext] { return pContext->IsSignaledCancel() != 0; };
        // Output that lays pictures over paper in one depth has the page drawn so (grey or one bit only in
        // those colour modes); the screen and other output keep the page's transparency.
        // A page turned as a picture is turned in grey: pictures of one bit are turned pixel by pixel.
        const int nPaperBits = bTurned && pDC->PaperPictureBits() == 1 ? 8 : pDC->PaperPictureBits();
        const bool bGreyMode = nColorMode == QvColorMode::BlackWhite || nColorMode == QvColorMode::Grey;
        const bool bOnPaper = bGreyMode ? nPaperBits == 8 || nPaperBits == 1 : nPaperBits == 24;
        QImage drawn;
        const EPdfDrawEnd eEnd =
            bOnPaper
                ? source->DrawPagePartOnPaper(nPage, dDpi, dDpi, pixels,
                                              static_cast<EPdfPaperDepth>(nPaperBits), bAnnotations, drawn,
                                              fnCancelled)
                : source->DrawPagePart(nPage, dDpi, dDpi, pixels, true, bAnnotations, drawn, fnCancelled);
        if (eEnd == EPdfDrawEnd::Cancelled)
            return QvStatus::Cancelled;
        if (eEnd == EPdfDrawEnd::TimedOut || eEnd == EPdfDrawEnd::TooLarge ||
            eEnd == EPdfDrawEnd::FileTimeSpent)
        {
            DrawPastBound(pDC, rcPage, rcWindow, eEnd, pContext);
            return 0;
        }
        image = bOnPaper ? drawn : ApplyColorMode(drawn, nColorMode);
        if (image.isNull())
        {
            if (pDC->IsPrinting())
                PageNotPrinted(ReaderText(IDS_PAGE_NOT_DRAWN));
            return -1;
        }
        // Kept only in the form the screen shows.
        if (!bOnPaper)
        {
            std::lock_guard lock(m_cacheMutex);
            m_cachedImage = image;
            m_dCachedDpi = dDpi;
            m_rcCachedPixels = pixels;
            m_nCachedColorMode = nColorMode;
            m_bCachedAnnotations = bAnnotations;
        }
    }
    if (pContext && pContext->IsSignaledCancel())
        return QvStatus::Cancelled;
    const QRectF partMm(pixels.x() / k, pixels.y() / k, pixels.width() / k, pixels.height() / k);
    if (bTurned)
        image = image.transformed(QTransform().rotate(90));
    // The caller's clip stays in force afterwards: the stamps above the page come next.
    const QRect rcClip = pDC->GetClipBox();
    pDC->SetClipRect(rcClip.intersected(rcWindow.isEmpty() ? rcPage : rcWindow));
    pDC->DrawImage(pageToDevice.mapRect(partMm), image, 1.0);
    pDC->SetClipRect(rcClip);
    return 0;
}

void CPdfViewPort::DrawPastBound(CViewDevice* pDC, const QRect& rcPage, const QRect& rcWindow,
                                 EPdfDrawEnd eEnd, CViewContex* pContext)
{
    const QString strText = CPdfSource::DrawEndText(eEnd);
    // In place of the page: a grey sheet that says why, within the window's clip like the page would be.
    const QRect rcClip = pDC->GetClipBox();
    const QRect rcShown = rcClip.intersected(rcWindow.isEmpty() ? rcPage : rcWindow);
    pDC->SetClipRect(rcShown);
    const QRectF page(rcPage);
    pDC->FillRect(page, QColor(232, 232, 232));
    CViewPen pen;
    pen.m_color = QColor(128, 128, 128);
    // The outline on the page's outermost units.
    pDC->DrawPolyline(QPolygonF(page.adjusted(0, 0, -1, -1)), pen);
    CViewFont font;
    font.m_strFace = QStringLiteral("宋体");
    // As large as the page allows, the whole text on one line.
    const double dHeight =
        std::min(page.height() / 12, page.width() * 0.8 / std::max<qsizetype>(1, strText.size()));
    font.m_nHeight = std::max(1, static_cast<int>(dHeight));
    pDC->DrawText(page.center(), strText, font, QColor(64, 64, 64), eAlignCenter | eAlignBaseline);
    pDC->SetClipRect(rcClip);
    // Output that holds the placeholder in place of the page is no output of the page.
    if (pDC->IsPrinting())
        PageNotPrinted(CPdfSource::PastBoundReason(eEnd));
    // Printing says so, once a run (a preview paints the same page again and again); a screen shows it.
    if (pDC->IsPrinting() && pContext && pContext->m_pReport && pContext->m_pReport != m_pReportedTo)
    {
        m_pReportedTo = pContext->m_pReport;
        const QString strPath = GetSourcePath();
        pContext->m_pReport->addRecord(
            QvCode::ErrorExportFile,
            QFileInfo(strPath).fileName() + QStringLiteral(":   ") +
                ReaderText(32054, u"第%d页")
                    .replace(QStringLiteral("%d"), QString::number(GetPageIndex() + 1)) +
                QStringLiteral("：") + strText,
            CPdfSource::DrawEndKey(eEnd), strPath);
    }
}

int CPdfViewPort::CollectTexts(CKestrinContex* pContext)
{
    if (m_bTextsRead)
        return 0;
    if (pContext && pContext->IsSignaledCancel())
    {
        pContext->m_nStatus = QvStatus::Cancelled;
        return QvStatus::Cancelled;
    }
    const int nPage = GetPageIndex();
    EPdfReadError eError = EPdfReadError::None;
    QvSmartPtr<CPdfDrawingDoc> doc = OpenDocument();
    std::shared_ptr<CPdfSource> source = doc ? doc->GetSource(&eError) : nullptr;
    if (!source || nPage < 0 || nPage >= source->GetPageCount())
    {
        if (doc)
            AddPdfReadRecord(pContext, doc->GetFileName(), eError);
        return -1;
    }
    const double dHeight = source->GetPageSizeMm(nPage).height();
    // Bounded, and cancelled with the extraction it serves.
    std::function<bool()> fnCancelled;
    if (pContext)
        fnCancelled = [pContext] { return pContext->IsSignaledCancel() != 0; };
    EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
    const std::vector<PdfTextBox> boxes = source->GetPageTexts(nPage, fnCancelled, &eEnd);
    std::vector<QLineF> rules;
    if (eEnd != EPdfDrawEnd::Cancelled)
        rules = source->GetPageRules(nPage, fnCancelled, &eEnd);
    if (eEnd == EPdfDrawEnd::Cancelled)
    {
        pContext->m_nStatus = QvStatus::Cancelled;
        return QvStatus::Cancelled;
    }
    m_texts.clear();
    for (const PdfTextBox& box : boxes)
    {
        // Viewport millimetres count upward from the page's bottom edge.
        const QRectF& rc = box.m_rcMm;
        QvSmartPtr<CText> text(new CText(DwPoint(box.m_ptBaseMm.x(), dHeight - box.m_ptBaseMm.y()),
                                         box.m_strText, box.m_dHeightMm, 0, 0));
        text->SetXDirect(DwPoint(box.m_direction.x(), -box.m_direction.y()));
        text->SetBoundingBox(
            CExtents(rc.left(), rc.right(), dHeight - rc.bottom(), dHeight - rc.top(), 0, 0));
        m_texts.push_back(text);
    }
    m_rules.clear();
    for (const QLineF& rule : rules)
        m_rules.emplace_back(DwPoint(rule.x1(), dHeight - rule.y1()),
                             DwPoint(rule.x2(), dHeight - rule.y2()));
    m_bTextsRead = true;
    return 0;
}

int CPdfViewPort::DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext)
{
    const int nRead = CollectTexts(pContext);
    if (nRead != 0)
        return nRead;
    std::vector<const CText*> texts;
    texts.reserve(m_texts.size());
    for (const QvSmartPtr<CText>& text : m_texts)
        texts.push_back(text.Get());
    return DigPageInformation(texts, m_rules, nMode, pConfig, pContext);
}

int CPdfViewPort::Sign(int, CInforTableConfig*, const QString& strText, CKestrinContex*)
{
    if (strText.isEmpty())
        return -1;
    const CDrawingProperty property(QStringLiteral("Sign"), QvVariant(strText));
    if (ModifyProperty(property) < 0)
        AddProperty(property);
    SetFlage(GetFlage() | eSigned);
    return 0;
}
