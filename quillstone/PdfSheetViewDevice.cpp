/*
 * Sends a view to one PDF sheet by two routes: source pages go to the composer as pages, while
 * fills, lines, text and images go through a painter device on an overlay. Painter() makes that
 * device on first use and again after PlaceSourcePage drops it. The clip and transforms are
 * therefore held here too, to be replayed into each new device and to build the matrix of a placed
 * page.
 */
#include "quillstone/PdfSheetViewDevice.h"

#include "morrowfen/drawing/PainterViewDevice.h"
#include "quillstone/PdfSheetComposer.h"

#include <QPainter>

CPdfSheetViewDevice::CPdfSheetViewDevice(CPdfSheetComposer& composer) : m_composer(composer) {}

CPdfSheetViewDevice::~CPdfSheetViewDevice() = default;

double CPdfSheetViewDevice::GetUnitsPerMm() const
{
    return m_composer.GetOverlayDpi() / 25.4;
}

CPainterViewDevice& CPdfSheetViewDevice::Painter() const
{
    // A changed page count means that the device belongs to an earlier overlay, even though one is
    // open now.
    if (m_pPainter && m_composer.IsOverlayOpen() && m_nOverlay == m_composer.GetOverlayPageCount())
        return *m_pPainter;
    QPainter* painter = m_composer.BeginOverlay();
    if (!painter)
        throw std::logic_error("no sheet to draw on");
    painter->resetTransform();
    m_nOverlay = m_composer.GetOverlayPageCount();
    const QSizeF sizeMm = m_composer.GetSheetSizeMm();
    const double k = GetUnitsPerMm();
    m_pPainter = std::make_unique<CPainterViewDevice>(
        painter, QRect(0, 0, qRound(sizeMm.width() * k), qRound(sizeMm.height() * k)), 1);
    if (m_bClipped)
        m_pPainter->SetClipRect(m_rcClip);
    // Oldest first, so that they nest as the caller pushed them.
    for (const QTransform& t : m_transforms)
        m_pPainter->PushTransform(t);
    return *m_pPainter;
}

QRect CPdfSheetViewDevice::GetClipBox() const
{
    if (m_bClipped)
        return m_rcClip;
    const QSizeF sizeMm = m_composer.GetSheetSizeMm();
    const double k = GetUnitsPerMm();
    return QRect(0, 0, qRound(sizeMm.width() * k), qRound(sizeMm.height() * k));
}

void CPdfSheetViewDevice::SetClipRect(const QRect& rc)
{
    m_bClipped = true;
    m_rcClip = rc;
    // With no overlay open, the recorded clip is enough: Painter() applies it to the next device.
    if (m_pPainter && m_composer.IsOverlayOpen())
        m_pPainter->SetClipRect(rc);
}

void CPdfSheetViewDevice::ClearClip()
{
    m_bClipped = false;
    if (m_pPainter && m_composer.IsOverlayOpen())
        m_pPainter->ClearClip();
}

void CPdfSheetViewDevice::PushTransform(const QTransform& t)
{
    m_transforms.append(t);
    if (m_pPainter && m_composer.IsOverlayOpen())
        m_pPainter->PushTransform(t);
}

void CPdfSheetViewDevice::PopTransform()
{
    // An unmatched pop stops here, before the painter device, so both stacks keep the same depth.
    if (m_transforms.isEmpty())
        return;
    m_transforms.removeLast();
    if (m_pPainter && m_composer.IsOverlayOpen())
        m_pPainter->PopTransform();
}

void CPdfSheetViewDevice::FillRect(const QRectF& rc, const QColor& color)
{
    Painter().FillRect(rc, color);
}

void CPdfSheetViewDevice::DrawPolyline(const QPolygonF& points, const CViewPen& pen)
{
    // Exclusive-or lines are a screen's rubber bands: nothing to print.
    if (!pen.m_bXor)
        Painter().DrawPolyline(points, pen);
}

// Measuring needs a painter too, so this may open an overlay, and throws std::logic_error where
// there is no sheet.
QSizeF CPdfSheetViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    return Painter().GetTextExtent(strText, font);
}

void CPdfSheetViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                                   const QColor& color, int nAlign)
{
    Painter().DrawText(ptAt, strText, font, color, nAlign);
}

void CPdfSheetViewDevice::DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity)
{
    Painter().DrawImage(rcTarget, image, dOpacity);
}

int CPdfSheetViewDevice::PlaceSourcePage(const CSourcePage& page, const QRectF& rcPage, double dAngle)
{
    QSizeF sizeMm;
    if (rcPage.isEmpty() || !m_composer.GetPageSizeMm(page.m_strFilePath, page.m_nPageIndex, sizeMm))
    {
        m_strLastError = m_composer.GetLastError();
        return 0;
    }
    QTransform pageToDevice;
    // A quarter turn: the page's origin goes to the target's top right, its width runs down the
    // target's height, and its height runs leftwards.
    if (std::abs(dAngle - 90.0) < 1e-6)
        pageToDevice = QTransform(0, rcPage.height() / sizeMm.width(), -rcPage.width() / sizeMm.height(), 0,
                                  rcPage.right(), rcPage.top());
    else
        pageToDevice = QTransform(rcPage.width() / sizeMm.width(), 0, 0, rcPage.height() / sizeMm.height(),
                                  rcPage.left(), rcPage.top());
    // The last transform pushed acts first: after a shift by 10 and then a scale by 2, x = 5
    // becomes 10, then 20.
    QTransform deviceToSurface;
    for (const QTransform& t : m_transforms)
        deviceToSurface = t * deviceToSurface;
    const double k = GetUnitsPerMm();
    const QTransform toMm = QTransform::fromScale(1 / k, 1 / k);
    const QRectF clipMm = m_bClipped ? toMm.mapRect(QRectF(m_rcClip)) : QRectF();
    // An empty rectangle tells PlacePage that there is no clip, so a clip that leaves nothing must
    // end here, as a success.
    if (m_bClipped && clipMm.isEmpty())
        return 1;
    if (!m_composer.PlacePage(page.m_strFilePath, page.m_nPageIndex, pageToDevice * deviceToSurface * toMm,
                              clipMm))
    {
        m_strLastError = m_composer.GetLastError();
        return 0;
    }
    // Later drawing must open a new overlay to lie above this page.
    m_pPainter.reset();
    return 1;
}
