#include "morrowfen/drawing/PainterViewDevice.h"

#include "morrowfen/drawing/ViewTextPlacement.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::size_t kMaxCachedFonts = 8;
constexpr qsizetype kMaxShapedTexts = 256;
thread_local CViewFontCache* t_pCurrentFonts = nullptr;

// Text the painter lays out as one left-to-right line: no controls, line breaks, tabs or right-to-left
// characters, and no trailing space (a line's glyph runs may leave it out).
bool IsPlainLine(const QString& strText)
{
    if (strText.isEmpty() || strText.back().isSpace())
        return false;
    for (const QChar c : strText)
    {
        switch (c.category())
        {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
        switch (c.direction())
        {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Qt's text positions are whole 64ths of a unit, cut towards zero.
double Fixed(double d)
{
    return static_cast<int>(d * 64.0) / 64.0;
}

bool IsFixed(double d)
{
    return Fixed(d) == d;
}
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

const QList<QGlyphRun>* CViewFontCache::RunsOf(Entry& entry, const QString& strText, QPainter& painter)
{
    const int nDpi = painter.device()->logicalDpiY();
    auto it = entry.m_shaped.find(strText);
    if (it == entry.m_shaped.end() || it->m_nDpi != nDpi)
    {
        if (entry.m_shaped.size() >= kMaxShapedTexts)
            entry.m_shaped.clear();
        entry.m_shaped.insert(strText, Entry::Shaped{nDpi, false, {}});
        return nullptr;
    }
    if (it->m_bUsable)
        return &it->m_runs;
    if (!it->m_runs.isEmpty() || !IsPlainLine(strText))
        return nullptr;
    QTextLayout layout(strText, painter.font(), painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid() || line.textLength() != strText.size() || layout.lineCount() != 1)
        return nullptr;
    // Positions from the baseline's start; runs that would not land on the same 64ths are drawn anew.
    const double dBaseline = line.ascent();
    bool bUsable = true;
    for (QGlyphRun run : line.glyphRuns())
    {
        QList<QPointF> positions = run.positions();
        for (QPointF& pt : positions)
        {
            pt.ry() -= dBaseline;
            bUsable = bUsable && pt.x() >= 0.0 && pt.y() == 0.0 && IsFixed(pt.x());
        }
        bUsable = bUsable && run.flags() == QGlyphRun::GlyphRunFlags();
        run.setPositions(positions);
        it->m_runs.append(run);
    }
    it->m_bUsable = bUsable && !it->m_runs.isEmpty();
    return it->m_bUsable ? &it->m_runs : nullptr;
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

// Qt's PDF writer shapes every text again, which cost as much as writing it; a text drawn again (tiled
// watermarks, a caption's fixed lines on every sheet) is placed from its runs, on the same 64ths. Other
// painters keep their own text drawing.
bool CPainterViewDevice::DrawShaped(const QPointF& ptStart, const QString& strText)
{
    // Far starts are left to drawText: their 64ths would not fit the integer Qt counts them in.
    constexpr double dFar = 1 << 24;
    QPaintEngine* pEngine = m_pPainter->paintEngine();
    if (!pEngine || pEngine->type() != QPaintEngine::Pdf ||
        m_pPainter->worldTransform().type() >= QTransform::TxProject || std::abs(ptStart.x()) >= dFar ||
        std::abs(ptStart.y()) >= dFar)
        return false;
    const QList<QGlyphRun>* pRuns = CViewFontCache::RunsOf(*m_pUse, strText, *m_pPainter);
    if (!pRuns)
        return false;
    // The painter adds the origin to each position as drawText adds the start to its glyphs' offsets.
    const QPointF origin(Fixed(ptStart.x()), Fixed(ptStart.y()));
    for (const QGlyphRun& run : *pRuns)
        m_pPainter->drawGlyphRun(origin, run);
    return true;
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
    if (!DrawShaped(ptStart, strText))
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
