#include "morrowfen/drawing/PainterViewDevice.h"

#include <QFontMetricsF>
#include <QPainter>

namespace
{
// Qt sizes fonts by their em; the drawing asks for the cell height, as printer fonts are sized.
QFont MakeFont(const CViewFont& font)
{
    QFont f(font.m_strFace);
    f.setWeight(static_cast<QFont::Weight>(qBound(100, font.m_nWeight, 900)));
    const int nHeight = qMax(1, qAbs(font.m_nHeight));
    f.setPixelSize(nHeight);
    const QFontMetricsF metrics(f);
    const double dCell = metrics.ascent() + metrics.descent();
    if (dCell > 0.0)
        f.setPixelSize(qMax(1, qRound(nHeight * nHeight / dCell)));
    return f;
}
} // namespace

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
        use.m_font = MakeFont(font);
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
    const QFont& f = use.m_font;
    const double dWidth = WidthOf(strText);
    double dx = 0.0;
    if (nAlign & eAlignCenter)
        dx = -dWidth / 2.0;
    else if (nAlign & eAlignRight)
        dx = -dWidth;
    double dy = 0.0;
    if (nAlign & eAlignBottom)
        dy = -use.m_dDescent;
    else if (!(nAlign & eAlignBaseline))
        dy = use.m_dAscent;
    m_pPainter->save();
    m_pPainter->setRenderHint(QPainter::TextAntialiasing);
    m_pPainter->translate(ptAt);
    m_pPainter->rotate(-font.m_nEscapement / 10.0);
    m_pPainter->setFont(f);
    m_pPainter->setPen(color);
    m_pPainter->drawText(QPointF(dx, dy), strText);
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
