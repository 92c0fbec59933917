#include "quillstone/compose/PdfSheetViewDevice.h"

#include "morrowfen/drawing/PainterViewDevice.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainter>

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace
{
enum ECall
{
    eRunStart,
    ePush,
    ePop,
    eFill,
    ePolyline,
    eText,
    eImage,
};

// A key's parts in their bytes, variable parts after their length, so that different calls never give
// the same key. Written directly: a data stream per call cost more than the calls' drawing when a sheet
// places runs drawn before.
template <typename T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, int> = 0>
void Append(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

void Append(QByteArray& bytes, const QString& str)
{
    Append(bytes, str.size());
    bytes.append(reinterpret_cast<const char*>(str.utf16()), str.size() * qsizetype(sizeof(char16_t)));
}

void Append(QByteArray& bytes, const QPointF& pt)
{
    Append(bytes, pt.x());
    Append(bytes, pt.y());
}

void Append(QByteArray& bytes, const QRectF& rc)
{
    for (double d : {rc.x(), rc.y(), rc.width(), rc.height()})
        Append(bytes, d);
}

void Append(QByteArray& bytes, const QRect& rc)
{
    for (int n : {rc.left(), rc.top(), rc.right(), rc.bottom()})
        Append(bytes, n);
}

void Append(QByteArray& bytes, const QTransform& t)
{
    for (double d : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
        Append(bytes, d);
}

void Append(QByteArray& bytes, const QList<QTransform>& transforms)
{
    Append(bytes, transforms.size());
    for (const QTransform& t : transforms)
        Append(bytes, t);
}

void Append(QByteArray& bytes, const QPolygonF& points)
{
    Append(bytes, points.size());
    for (const QPointF& pt : points)
        Append(bytes, pt);
}

void Append(QByteArray& bytes, const QColor& color)
{
    // Plain RGB colours, nearly all, go in by their 64-bit value; colours of other models (HSV, CMYK,
    // extended RGB) keep components of their own, so by everything the stream writes of them.
    if (color.isValid() && color == color.toRgb())
    {
        bytes.append('R');
        Append(bytes, static_cast<quint64>(color.rgba64()));
        return;
    }
    QByteArray stored;
    QDataStream out(&stored, QIODevice::WriteOnly);
    out << color;
    bytes.append('S');
    Append(bytes, stored.size());
    bytes.append(stored);
}

template <typename... Args> QByteArray Key(ECall eCall, const Args&... args)
{
    QByteArray bytes;
    bytes.reserve(128);
    Append(bytes, static_cast<qint32>(eCall));
    (Append(bytes, args), ...);
    return bytes;
}
} // namespace

CPdfSheetViewDevice::CPdfSheetViewDevice(CPdfSheetComposer& composer)
    : m_composer(composer), m_measure(nullptr, QRect(), 1, &composer.GetFontCache())
{
}

CPdfSheetViewDevice::~CPdfSheetViewDevice()
{
    try
    {
        Flush();
    }
    catch (const std::exception&)
    {
        // The sheet is gone: nothing left to draw on.
    }
}

double CPdfSheetViewDevice::GetUnitsPerMm() const
{
    return m_composer.GetOverlayDpi() / 25.4;
}

void CPdfSheetViewDevice::Add(const QByteArray& key, std::function<void(CPainterViewDevice&)> call)
{
    if (!m_composer.IsSheetOpen())
        throw std::logic_error("no sheet to draw on");
    if (m_run.m_calls.empty())
    {
        m_run.m_bClipped = m_bClipped;
        m_run.m_rcClip = m_rcClip;
        m_run.m_transforms = m_transforms;
        m_run.m_key = Key(eRunStart, m_bClipped, m_bClipped ? m_rcClip : QRect(), m_transforms);
        // The composer may end the sheet while this device still holds the run.
        m_composer.SetPendingDrawing([this] { Flush(); });
    }
    m_run.m_key += key;
    m_run.m_calls.push_back(std::move(call));
}

void CPdfSheetViewDevice::Flush()
{
    if (m_run.m_calls.empty())
        return;
    Run run = std::move(m_run);
    m_run = Run();
    m_composer.SetPendingDrawing(nullptr);
    if (m_composer.PlaceOverlay(run.m_key))
        return;
    const QSizeF sizeMm = m_composer.GetSheetSizeMm();
    const double k = GetUnitsPerMm();
    const QRect rcSurface(0, 0, qRound(sizeMm.width() * k), qRound(sizeMm.height() * k));
    const QByteArray key = run.m_key;
    // Drawn when the composer saves, on one of its threads: the run holds copies of all it draws.
    auto fnDraw = [run = std::move(run), rcSurface](QPainter& painter)
    {
        CPainterViewDevice device(&painter, rcSurface, 1, CViewFontCache::Current());
        if (run.m_bClipped)
            device.SetClipRect(run.m_rcClip);
        for (const QTransform& t : run.m_transforms)
            device.PushTransform(t);
        for (const auto& call : run.m_calls)
            call(device);
    };
    if (!m_composer.AddOverlay(key, std::move(fnDraw)))
        throw std::logic_error("no sheet to draw on");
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
    if (m_bClipped && rc == m_rcClip)
        return;
    Flush();
    m_bClipped = true;
    m_rcClip = rc;
}

void CPdfSheetViewDevice::ClearClip()
{
    if (!m_bClipped)
        return;
    Flush();
    m_bClipped = false;
}

void CPdfSheetViewDevice::PushTransform(const QTransform& t)
{
    m_transforms.append(t);
    if (!m_run.m_calls.empty())
        Add(Key(ePush, t), [t](CPainterViewDevice& device) { device.PushTransform(t); });
}

void CPdfSheetViewDevice::PopTransform()
{
    if (m_transforms.isEmpty())
        return;
    m_transforms.removeLast();
    if (!m_run.m_calls.empty())
        Add(Key(ePop), [](CPainterViewDevice& device) { device.PopTransform(); });
}

void CPdfSheetViewDevice::FillRect(const QRectF& rc, const QColor& color)
{
    Add(Key(eFill, rc, color), [rc, color](CPainterViewDevice& device) { device.FillRect(rc, color); });
}

void CPdfSheetViewDevice::DrawPolyline(const QPolygonF& points, const CViewPen& pen)
{
    // Exclusive-or lines are a screen's rubber bands: nothing to print.
    if (pen.m_bXor)
        return;
    Add(Key(ePolyline, points, pen.m_color, pen.m_nWidth, pen.m_bDotted),
        [points, pen](CPainterViewDevice& device) { device.DrawPolyline(points, pen); });
}

QSizeF CPdfSheetViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    // Text is measured by its font alone, whatever the painter.
    return m_measure.GetTextExtent(strText, font);
}

void CPdfSheetViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                                   const QColor& color, int nAlign)
{
    Add(Key(eText, ptAt, strText, font.m_strFace, font.m_nHeight, font.m_nWeight, font.m_nEscapement, color,
            nAlign),
        [=](CPainterViewDevice& device) { device.DrawText(ptAt, strText, font, color, nAlign); });
}

void CPdfSheetViewDevice::DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity)
{
    // Equal cache keys mean equal pixels.
    Add(Key(eImage, rcTarget, image.cacheKey(), dOpacity),
        [rcTarget, image, dOpacity](CPainterViewDevice& device)
        { device.DrawImage(rcTarget, image, dOpacity); });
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
    if (std::abs(dAngle - 90.0) < 1e-6)
        pageToDevice = QTransform(0, rcPage.height() / sizeMm.width(), -rcPage.width() / sizeMm.height(), 0,
                                  rcPage.right(), rcPage.top());
    else
        pageToDevice = QTransform(rcPage.width() / sizeMm.width(), 0, 0, rcPage.height() / sizeMm.height(),
                                  rcPage.left(), rcPage.top());
    QTransform deviceToSurface;
    for (const QTransform& t : m_transforms)
        deviceToSurface = t * deviceToSurface;
    const double k = GetUnitsPerMm();
    const QTransform toMm = QTransform::fromScale(1 / k, 1 / k);
    const QRectF clipMm = m_bClipped ? toMm.mapRect(QRectF(m_rcClip)) : QRectF();
    if (m_bClipped && clipMm.isEmpty())
        return 1;
    Flush();
    if (!m_composer.PlacePage(page.m_strFilePath, page.m_nPageIndex, pageToDevice * deviceToSurface * toMm,
                              clipMm))
    {
        m_strLastError = m_composer.GetLastError();
        return 0;
    }
    return 1;
}
