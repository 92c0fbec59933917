/*
 * Records the drawing calls made for a PDF sheet and hands them to the composer in runs, each
 * replayed as one overlay when the composer saves. A run's first fill, line, text or image copies
 * the current clip and transform stack; it and later calls go both into a list for replay and into
 * a byte key. A run ends when the clip changes, a source page is placed, the composer asks for it
 * or the device is destroyed. Flush offers the key first, so a run drawn before is placed again
 * without its calls.
 */
#include "quillstone/compose/PdfSheetViewDevice.h"

#include "morrowfen/drawing/PainterViewDevice.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace
{
// Leads each call's bytes in the key, so that two kinds of call with the same arguments stay
// apart. Replay does not use it: it goes by the type held in the variant.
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
// the same key. A call's parts are sized first and written after one resize of the run's key: appending
// them one by one, through a key of their own, cost more than the calls' drawing when a sheet places runs
// drawn before.
template <typename T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, int> = 0>
constexpr qsizetype SizeOf(T)
{
    return sizeof(T);
}

// Each Put must write exactly the bytes its SizeOf counts: more would run past the resized key,
// fewer would leave bytes that resize never set, and equal runs would stop matching. Copied with
// memcpy because p is often unaligned, for example after a one-byte bool.
template <typename T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, int> = 0>
char* Put(char* p, T value)
{
    std::memcpy(p, &value, sizeof(value));
    return p + sizeof(value);
}

// Without the length in front, "ab" followed by "c" would give the same bytes as "a" followed by
// "bc". With an 8-byte qsizetype, "abc" takes 8 + 6 = 14 bytes.
qsizetype SizeOf(const QString& str)
{
    return SizeOf(str.size()) + str.size() * qsizetype(sizeof(char16_t));
}

char* Put(char* p, const QString& str)
{
    p = Put(p, str.size());
    const std::size_t nBytes = std::size_t(str.size()) * sizeof(char16_t);
    if (nBytes)
        std::memcpy(p, str.utf16(), nBytes);
    return p + nBytes;
}

constexpr qsizetype SizeOf(const QPointF&)
{
    return 2 * sizeof(double);
}

char* Put(char* p, const QPointF& pt)
{
    p = Put(p, pt.x());
    return Put(p, pt.y());
}

constexpr qsizetype SizeOf(const QRectF&)
{
    return 4 * sizeof(double);
}

char* Put(char* p, const QRectF& rc)
{
    for (double d : {rc.x(), rc.y(), rc.width(), rc.height()})
        p = Put(p, d);
    return p;
}

constexpr qsizetype SizeOf(const QRect&)
{
    return 4 * sizeof(int);
}

char* Put(char* p, const QRect& rc)
{
    for (int n : {rc.left(), rc.top(), rc.right(), rc.bottom()})
        p = Put(p, n);
    return p;
}

constexpr qsizetype SizeOf(const QTransform&)
{
    return 9 * sizeof(double);
}

char* Put(char* p, const QTransform& t)
{
    for (double d : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
        p = Put(p, d);
    return p;
}

qsizetype SizeOf(const QList<QTransform>& transforms)
{
    return SizeOf(transforms.size()) + transforms.size() * SizeOf(QTransform());
}

char* Put(char* p, const QList<QTransform>& transforms)
{
    p = Put(p, transforms.size());
    for (const QTransform& t : transforms)
        p = Put(p, t);
    return p;
}

qsizetype SizeOf(const QPolygonF& points)
{
    return SizeOf(points.size()) + points.size() * SizeOf(QPointF());
}

char* Put(char* p, const QPolygonF& points)
{
    p = Put(p, points.size());
    for (const QPointF& pt : points)
        p = Put(p, pt);
    return p;
}

// Plain RGB colours, nearly all, go in by their 64-bit value; colours of other models (HSV, CMYK,
// extended RGB) keep components of their own, so by everything the stream writes of them.
struct ColorPart
{
    explicit ColorPart(const QColor& color)
    {
        // An invalid colour equals its own toRgb(), so without the first test it could share a key
        // with a valid one.
        m_bPlain = color.isValid() && color == color.toRgb();
        if (m_bPlain)
            m_nRgba = color.rgba64();
        else
        {
            QDataStream out(&m_stored, QIODevice::WriteOnly);
            out << color;
        }
    }
    bool m_bPlain;
    quint64 m_nRgba = 0;
    QByteArray m_stored;
};

qsizetype SizeOf(const ColorPart& color)
{
    // The one byte is the tag Put writes, which keeps the two forms apart; a plain colour takes 1
    // + 8 = 9 bytes.
    return 1 +
           (color.m_bPlain ? SizeOf(color.m_nRgba) : SizeOf(color.m_stored.size()) + color.m_stored.size());
}

char* Put(char* p, const ColorPart& color)
{
    *p++ = color.m_bPlain ? 'R' : 'S';
    if (color.m_bPlain)
        return Put(p, color.m_nRgba);
    p = Put(p, color.m_stored.size());
    if (!color.m_stored.isEmpty())
        std::memcpy(p, color.m_stored.constData(), std::size_t(color.m_stored.size()));
    return p + color.m_stored.size();
}

// Has to stand below the overloads for Qt types: lookup from a template would not find one
// declared after it.
template <typename... Parts> void AppendKey(QByteArray& key, ECall eCall, const Parts&... parts)
{
    const qsizetype nAt = key.size();
    // The trailing 0 lets a call without parts compile: ePop adds 4 bytes, while a fill with a
    // plain colour adds 4 + 32 + 9 = 45.
    key.resize(nAt + SizeOf(qint32()) + (SizeOf(parts) + ... + 0));
    // The pointer is taken after the resize, which may move the buffer.
    [[maybe_unused]] char* p = Put(key.data() + nAt, static_cast<qint32>(eCall));
    ((p = Put(p, parts)), ...);
}
} // namespace

// The composer must outlive this device, whose destructor still flushes into it.
CPdfSheetViewDevice::CPdfSheetViewDevice(CPdfSheetComposer& composer)
    : m_composer(composer), m_measure(nullptr, QRect(), 1, &composer.GetFontCache())
{
}

CPdfSheetViewDevice::~CPdfSheetViewDevice()
{
    // An exception leaving a destructor would end the program.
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

// Each drawing method calls this before it touches the key, since starting a run empties the key,
// and adds its call last, since a list with calls in it is what marks a run as started.
void CPdfSheetViewDevice::Open()
{
    if (!m_composer.IsSheetOpen())
        throw std::logic_error("no sheet to draw on");
    if (!m_run.m_calls.empty())
        return;
    m_run.m_bClipped = m_bClipped;
    m_run.m_rcClip = m_rcClip;
    m_run.m_transforms = m_transforms;
    // Kept from a run placed before, its buffer serves again.
    m_run.m_key.resize(0);
    if (m_run.m_key.capacity() == 0)
        m_run.m_key.reserve(512);
    // ClearClip leaves the old rectangle in m_rcClip, so an unclipped run writes an empty one;
    // otherwise equal runs would get different keys.
    AppendKey(m_run.m_key, eRunStart, m_bClipped, m_bClipped ? m_rcClip : QRect(), m_transforms);
    // The composer may end the sheet while this device still holds the run.
    m_composer.SetPendingDrawing([this] { Flush(); });
}

void CPdfSheetViewDevice::Flush()
{
    if (m_run.m_calls.empty())
        return;
    // The hook holds a bare pointer to this device, so it must go when the run does.
    m_composer.SetPendingDrawing(nullptr);
    if (m_composer.PlaceOverlay(m_run.m_key))
    {
        // Clearing the calls is enough: Open overwrites the rest before the next run's first call.
        m_run.m_calls.clear();
        return;
    }
    Run run = std::move(m_run);
    // Emptied before the overlay is added, so that if adding it throws, the destructor does not
    // offer the same run again.
    m_run = Run();
    const QByteArray key = std::exchange(run.m_key, QByteArray());
    // Drawn when the composer saves, on one of its threads: the run holds copies of all it draws.
    auto fnDraw = [run = std::move(run)](CViewDevice& device)
    {
        if (run.m_bClipped)
            device.SetClipRect(run.m_rcClip);
        // The stack as it stood at the first call; pushes and pops made later are replayed among
        // the calls.
        for (const QTransform& t : run.m_transforms)
            device.PushTransform(t);
        for (const Call& call : run.m_calls)
            std::visit(
                [&device](const auto& c)
                {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, PushCall>)
                        device.PushTransform(c.m_transform);
                    else if constexpr (std::is_same_v<T, PopCall>)
                        device.PopTransform();
                    else if constexpr (std::is_same_v<T, FillCall>)
                        device.FillRect(c.m_rc, c.m_color);
                    else if constexpr (std::is_same_v<T, PolylineCall>)
                        device.DrawPolyline(c.m_points, c.m_pen);
                    else if constexpr (std::is_same_v<T, TextCall>)
                        device.DrawText(c.m_ptAt, c.m_strText, c.m_font, c.m_color, c.m_nAlign);
                    else
                        device.DrawImage(c.m_rcTarget, c.m_image, c.m_dOpacity);
                },
                call);
    };
    if (!m_composer.AddDeviceOverlay(key, std::move(fnDraw)))
        throw std::logic_error("no sheet to draw on");
}

QRect CPdfSheetViewDevice::GetClipBox() const
{
    if (m_bClipped)
        return m_rcClip;
    const QSizeF sizeMm = m_composer.GetSheetSizeMm();
    const double k = GetUnitsPerMm();
    // At 300 dpi a sheet of 210 x 297 mm gives 2480 x 3508.
    return QRect(0, 0, qRound(sizeMm.width() * k), qRound(sizeMm.height() * k));
}

void CPdfSheetViewDevice::SetClipRect(const QRect& rc)
{
    if (m_bClipped && rc == m_rcClip)
        return;
    // A run has a single clip, so what was recorded under the old one must be closed first.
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
    // Before a run's first call nothing is recorded, as Open will copy the whole stack, this
    // transform included.
    if (m_run.m_calls.empty())
        return;
    AppendKey(m_run.m_key, ePush, t);
    m_run.m_calls.emplace_back(PushCall{t});
}

void CPdfSheetViewDevice::PopTransform()
{
    // Ignoring a pop on an empty stack also keeps replay from popping more than was pushed.
    if (m_transforms.isEmpty())
        return;
    m_transforms.removeLast();
    if (m_run.m_calls.empty())
        return;
    AppendKey(m_run.m_key, ePop);
    m_run.m_calls.emplace_back(PopCall{});
}

void CPdfSheetViewDevice::FillRect(const QRectF& rc, const QColor& color)
{
    Open();
    AppendKey(m_run.m_key, eFill, rc, ColorPart(color));
    m_run.m_calls.emplace_back(FillCall{rc, color});
}

void CPdfSheetViewDevice::DrawPolyline(const QPolygonF& points, const CViewPen& pen)
{
    // Exclusive-or lines are a screen's rubber bands: nothing to print.
    if (pen.m_bXor)
        return;
    Open();
    // m_bXor can stay out of the key, being false for every pen that gets here.
    AppendKey(m_run.m_key, ePolyline, points, ColorPart(pen.m_color), pen.m_nWidth, pen.m_bDotted);
    m_run.m_calls.emplace_back(PolylineCall{points, pen});
}

QSizeF CPdfSheetViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    // Text is measured by its font alone, whatever the painter.
    return m_measure.GetTextExtent(strText, font);
}

void CPdfSheetViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                                   const QColor& color, int nAlign)
{
    Open();
    // Whatever changes the drawing must be in the key as well as in the call, or an overlay drawn
    // with other values could be placed instead.
    AppendKey(m_run.m_key, eText, ptAt, strText, font.m_strFace, font.m_nHeight, font.m_nWeight,
              font.m_nEscapement, ColorPart(color), nAlign);
    m_run.m_calls.emplace_back(TextCall{ptAt, strText, font, color, nAlign});
}

void CPdfSheetViewDevice::DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity)
{
    Open();
    // Equal cache keys mean equal pixels.
    AppendKey(m_run.m_key, eImage, rcTarget, image.cacheKey(), dOpacity);
    // QImage shares its pixels until one side writes, so the copy is cheap and later painting by
    // the caller does not reach it.
    m_run.m_calls.emplace_back(ImageCall{rcTarget, image, dOpacity});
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
    // Page x runs down and page y runs left from the top right corner. A 210 x 297 page in a 594 x
    // 420 rectangle at the origin has both factors 2, and its corner (210, 297) lands on (0, 420).
    if (std::abs(dAngle - 90.0) < 1e-6)
        pageToDevice = QTransform(0, rcPage.height() / sizeMm.width(), -rcPage.width() / sizeMm.height(), 0,
                                  rcPage.right(), rcPage.top());
    else
        pageToDevice = QTransform(rcPage.width() / sizeMm.width(), 0, 0, rcPage.height() / sizeMm.height(),
                                  rcPage.left(), rcPage.top());
    QTransform deviceToSurface;
    // Qt applies the left factor first, so the transform pushed last acts first: after a shift by
    // 10 and then a scale by 2, x = 5 becomes 20.
    for (const QTransform& t : m_transforms)
        deviceToSurface = t * deviceToSurface;
    const double k = GetUnitsPerMm();
    const QTransform toMm = QTransform::fromScale(1 / k, 1 / k);
    const QRectF clipMm = m_bClipped ? toMm.mapRect(QRectF(m_rcClip)) : QRectF();
    // Nothing of the page would show, which counts as success; returning before the flush leaves
    // the current run unbroken.
    if (m_bClipped && clipMm.isEmpty())
        return 1;
    // Calls recorded so far belong beneath the page; left pending, they would be added after it.
    Flush();
    if (!m_composer.PlacePage(page.m_strFilePath, page.m_nPageIndex, pageToDevice * deviceToSurface * toMm,
                              clipMm))
    {
        m_strLastError = m_composer.GetLastError();
        return 0;
    }
    return 1;
}
