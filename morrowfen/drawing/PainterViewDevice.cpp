#include "morrowfen/drawing/PainterViewDevice.h"

#include "morrowfen/drawing/ViewTextPlacement.h"

#include <QFontMetricsF>
#include <QPainter>

CPainterViewDevice::CPainterViewDevice(QPainter* pPainter, const QRect& rcSurface, int bPrinting)
    : m_pPainter(pPainter), m_rcSurface(rcSurface), m_bPrinting(bPrinting)
{
}

QRect CPainterViewDevice::GetClipBox() const
{
    return m_bClipped ? m_rcClip : m_rcSurface;
}

void CPainterViewDevice::SetClipRect(const QRect& rc)
{
    m_bClipped = true;
    m_rcClip = rc;
    // Clips are in device units, whatever transform is pushed.
    const QTransform t = m_pPainter->worldTransform();
    m_pPainter->resetTransform();
    m_pPainter->setClipRect(rc);
    m_pPainter->setWorldTransform(t);
}

void CPainterViewDevice::ClearClip()
{
    m_bClipped = false;
    m_pPainter->setClipping(false);
}

void CPainterViewDevice::PushTransform(const QTransform& t)
{
    m_stack.append(m_pPainter->worldTransform());
    m_pPainter->setWorldTransform(t * m_pPainter->worldTransform());
}

void CPainterViewDevice::PopTransform()
{
    if (!m_stack.isEmpty())
        m_pPainter->setWorldTransform(m_stack.takeLast());
}

void CPainterViewDevice::FillRect(const QRectF& rc, const QColor& color)
{
    m_pPainter->fillRect(rc, color);
}

void CPainterViewDevice::DrawPolyline(const QPolygonF& points, const CViewPen& pen)
{
    m_pPainter->save();
    QPen qpen(pen.m_color);
    qpen.setWidth(pen.m_nWidth);
    qpen.setCapStyle(Qt::FlatCap);
    if (pen.m_bDotted)
        qpen.setDashPattern({1.0, 1.0});
    m_pPainter->setPen(qpen);
    m_pPainter->setBrush(Qt::NoBrush);
    if (pen.m_bXor)
        m_pPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Lines along whole units, as a raster device draws them.
    m_pPainter->translate(0.5, 0.5);
    m_pPainter->drawPolyline(points);
    m_pPainter->restore();
}

const CPainterViewDevice::FontUse& CPainterViewDevice::Use(const CViewFont& font) const
{
    FontUse& use = m_fontUse;
    if (use.m_nHeight != font.m_nHeight || use.m_nWeight != font.m_nWeight || use.m_strFace != font.m_strFace)
    {
        use = FontUse();
        use.m_strFace = font.m_strFace;
        use.m_nHeight = font.m_nHeight;
        use.m_nWeight = font.m_nWeight;
        use.m_font = CViewTextPlacement::MakeFont(font);
        const QFontMetricsF metrics(use.m_font);
        use.m_dAscent = metrics.ascent();
        use.m_dDescent = metrics.descent();
    }
    return use;
}

double CPainterViewDevice::WidthOf(const QString& strText) const
{
    FontUse& use = m_fontUse;
    if (use.m_dWidth < 0.0 || use.m_strText != strText)
    {
        use.m_strText = strText;
        use.m_dWidth = QFontMetricsF(use.m_font).horizontalAdvance(strText);
    }
    return use.m_dWidth;
}

QSizeF CPainterViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    const FontUse& use = Use(font);
    return QSizeF(WidthOf(strText), use.m_dAscent + use.m_dDescent);
}

void CPainterViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                                  const QColor& color, int nAlign)
{
    const FontUse& use = Use(font);
    const QPointF ptStart =
        CViewTextPlacement::Start(WidthOf(strText), use.m_dAscent, use.m_dDescent, nAlign);
    m_pPainter->save();
    m_pPainter->setRenderHint(QPainter::TextAntialiasing);
    m_pPainter->translate(ptAt);
    m_pPainter->rotate(-font.m_nEscapement / 10.0);
    m_pPainter->setFont(use.m_font);
    m_pPainter->setPen(color);
    m_pPainter->drawText(ptStart, strText);
    m_pPainter->restore();
}

void CPainterViewDevice::DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity)
{
    m_pPainter->save();
    m_pPainter->setOpacity(m_pPainter->opacity() * dOpacity);
    m_pPainter->setRenderHint(QPainter::SmoothPixmapTransform);
    m_pPainter->drawImage(rcTarget, image);
    m_pPainter->restore();
}
