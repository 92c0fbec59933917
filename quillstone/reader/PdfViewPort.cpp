#include "quillstone/reader/PdfViewPort.h"

#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSettingConfig.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/ReaderTexts.h"

#include "morrowfen/objectmodel/Report.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>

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
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = line[x];
            const int g = (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return image;
}
} // namespace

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
        return -1;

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
    const QRect pixels(QPoint(static_cast<int>(std::floor(visibleMm.left() * k)),
                              static_cast<int>(std::floor(visibleMm.top() * k))),
                       QPoint(static_cast<int>(std::ceil(visibleMm.right() * k)) - 1,
                              static_cast<int>(std::ceil(visibleMm.bottom() * k)) - 1));

    QImage image;
    {
        std::lock_guard lock(m_cacheMutex);
        if (m_dCachedDpi == dDpi && m_rcCachedPixels.contains(pixels) && m_nCachedColorMode == nColorMode &&
            m_bCachedAnnotations == (Settings().m_bDrawAnnotations != 0))
            image = m_cachedImage.copy(pixels.translated(-m_rcCachedPixels.topLeft()));
    }
    if (image.isNull())
    {
        // Bounded, and cancelled with the drawing it serves.
        std::function<bool()> fnCancelled;
        if (pContext)
            fnCancelled = [pContext] { return pContext->IsSignaledCancel() != 0; };
        QImage drawn;
        const EPdfDrawEnd eEnd = source->DrawPagePart(nPage, dDpi, dDpi, pixels, true,
                                                      Settings().m_bDrawAnnotations != 0, drawn, fnCancelled);
        if (eEnd == EPdfDrawEnd::Cancelled)
            return QvStatus::Cancelled;
        if (eEnd == EPdfDrawEnd::TimedOut || eEnd == EPdfDrawEnd::TooLarge)
        {
            DrawPastBound(pDC, rcPage, rcWindow, eEnd, pContext);
            return 0;
        }
        image = ApplyColorMode(drawn, nColorMode);
        if (image.isNull())
            return -1;
        std::lock_guard lock(m_cacheMutex);
        m_cachedImage = image;
        m_dCachedDpi = dDpi;
        m_rcCachedPixels = pixels;
        m_nCachedColorMode = nColorMode;
        m_bCachedAnnotations = Settings().m_bDrawAnnotations != 0;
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
