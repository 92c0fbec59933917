#include "morrowfen/drawing/PainterViewDevice.h"

#include "morrowfen/drawing/ViewTextPlacement.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace
{
constexpr std::size_t kMaxCachedFonts = 8;
thread_local CViewFontCache* t_pCurrentFonts = nullptr;
} // namespace

CViewFontCache::Entry& CViewFontCache::Use(const CViewFont& font)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&font](const Entry& entry)
                           {
                               return entry.m_nHeight == font.m_nHeight &&
                                      entry.m_nWeight == font.m_nWeight && entry.m_strFace == font.m_strFace;
                           });
    if (it != m_entries.end())
    {
        m_entries.splice(m_entries.begin(), m_entries, it);
        return m_entries.front();
    }
    if (m_entries.size() >= kMaxCachedFonts)
        m_entries.pop_back();
    Entry& entry = m_entries.emplace_front();
    entry.m_strFace = font.m_strFace;
    entry.m_nHeight = font.m_nHeight;
    entry.m_nWeight = font.m_nWeight;
    entry.m_font = CViewTextPlacement::MakeFont(font);
    const QFontMetricsF metrics(entry.m_font);
    entry.m_dAscent = metrics.ascent();
    entry.m_dDescent = metrics.descent();
    return entry;
}

double CViewFontCache::WidthOf(Entry& entry, const QString& strText)
{
    if (entry.m_dWidth < 0.0 || entry.m_strText != strText)
    {
        entry.m_strText = strText;
        entry.m_dWidth = QFontMetricsF(entry.m_font).horizontalAdvance(strText);
    }
    return entry.m_dWidth;
}

CViewFontCache* CViewFontCache::Current()
{
    return t_pCurrentFonts;
}

CViewFontCache::Scope::Scope(CViewFontCache& cache) : m_pOuter(t_pCurrentFonts)
{
    t_pCurrentFonts = &cache;
}

CViewFontCache::Scope::~Scope()
{
    t_pCurrentFonts = m_pOuter;
}

CPainterViewDevice::CPainterViewDevice(QPainter* pPainter, const QRect& rcSurface, int bPrinting,
                                       CViewFontCache* pFonts)
    : m_pPainter(pPainter), m_rcSurface(rcSurface), m_bPrinting(bPrinting),
      m_pFonts(pFonts ? pFonts : &m_ownFonts)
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

const CViewFontCache::Entry& CPainterViewDevice::Use(const CViewFont& font) const
{
    m_pUse = &m_pFonts->Use(font);
    return *m_pUse;
}

double CPainterViewDevice::WidthOf(const QString& strText) const
{
    return CViewFontCache::WidthOf(*m_pUse, strText);
}

QSizeF CPainterViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    const CViewFontCache::Entry& use = Use(font);
    return QSizeF(WidthOf(strText), use.m_dAscent + use.m_dDescent);
}

void CPainterViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                                  const QColor& color, int nAlign)
{
    const CViewFontCache::Entry& use = Use(font);
    // Left-aligned text needs no width, and measuring shapes the text as much as drawing it.
    const double dWidth = (nAlign & (eAlignCenter | eAlignRight)) ? WidthOf(strText) : 0.0;
    const QPointF ptStart = CViewTextPlacement::Start(dWidth, use.m_dAscent, use.m_dDescent, nAlign);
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
