/*
 * Turns drawing calls into one growing byte stream of HP-GL/2 commands, with HP RTL raster blocks
 * for pictures. Coordinates pass through the current transform into device units, then through
 * ToPlotter into plotter units with y turned upwards; clip rectangles skip the transform. Filled
 * rectangles and glyph outlines share PolygonFill, while lines go out as pen moves. The palette,
 * selected pen and line width are remembered to avoid repeated commands, so these fields must keep
 * step with what the stream has told the plotter. Drawing belongs between BeginSheet and EndSheet,
 * because ToPlotter needs the sheet height.
 */
#include "corvane/printing/PltViewDevice.h"

#include "corvane/printing/RtlRaster.h"
#include "morrowfen/drawing/ViewTextPlacement.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QPainterPath>

#include <cmath>

namespace
{
// The palette size announced with NP. SelectPen relies on the same number: pen 0 is left out, so
// 255 pens can hold colours.
constexpr int kPens = 256;
const char kEsc = '\x1b';

// Two decimals and a decimal point whatever the locale, because a comma would separate parameters.
QByteArray Number(double d)
{
    return QByteArray::number(d, 'f', 2);
}

QByteArray Point(const QPoint& pt)
{
    return QByteArray::number(pt.x()) + ',' + QByteArray::number(pt.y());
}
} // namespace

// A scale that is not positive becomes 1.0, as later conversions divide by it.
CPltViewDevice::CPltViewDevice(double dDeviceUnitsPerMm, int nColorMode)
    : m_dUnitsPerMm(dDeviceUnitsPerMm > 0 ? dDeviceUnitsPerMm : 1.0), m_nColorMode(nColorMode)
{
}

void CPltViewDevice::BeginSheet(const QSizeF& sizeMm)
{
    if (m_bInSheet)
        EndSheet();
    m_sizeMm = sizeMm;
    m_rcSurface = QRect(0, 0, qCeil(sizeMm.width() * m_dUnitsPerMm), qCeil(sizeMm.height() * m_dUnitsPerMm));
    m_bClipped = false;
    m_transform = QTransform();
    m_stack.clear();
    // The IN sent below puts the plotter back to its defaults, so the remembered pens and width no
    // longer hold. A width of -1 matches no real one, so the first line of the sheet sends its PW.
    m_pens.clear();
    m_nPen = 0;
    m_dPenWidthMm = -1.0;
    // Sent once per device: later sheets follow in a stream that is already in HP-GL/2 mode.
    if (m_nSheets == 0)
        Command(QByteArray(1, kEsc) + "%0B");
    // The page size in plotter units, then the defaults: absolute plotting, widths in millimetres, one
    // plotter unit per user unit.
    Command("IN;PS" + QByteArray::number(qRound(sizeMm.width() * kUnitsPerMm)) + ',' +
            QByteArray::number(qRound(sizeMm.height() * kUnitsPerMm)) + ";NP" + QByteArray::number(kPens) +
            ";WU0;PA;FT1;IW;\n");
    ++m_nSheets;
    m_bInSheet = true;
}

void CPltViewDevice::EndSheet()
{
    if (!m_bInSheet)
        return;
    Command("PU;SP0;PG;\n");
    m_bInSheet = false;
}

QByteArray CPltViewDevice::GetBytes() const
{
    return m_bytes;
}

// Scales and flips y against the sheet height. At 10 device units per millimetre on a sheet 297 mm
// high, (100, 50) becomes (400, 11880 - 200) = (400, 11680).
QPoint CPltViewDevice::ToPlotter(const QPointF& pt) const
{
    const double dScale = kUnitsPerMm / m_dUnitsPerMm;
    return QPoint(qRound(pt.x() * dScale), qRound(m_sizeMm.height() * kUnitsPerMm - pt.y() * dScale));
}

QRect CPltViewDevice::GetClipBox() const
{
    return m_bClipped ? m_rcClip : m_rcSurface;
}

// The rectangle is taken in device units, without the current transform, and GetClipBox hands it
// back unchanged.
void CPltViewDevice::SetClipRect(const QRect& rc)
{
    m_bClipped = true;
    m_rcClip = rc;
    const QPoint a = ToPlotter(rc.topLeft());
    // Left plus width, not right(), which in QRect lies one unit short. The flip makes the top
    // edge the larger y, hence the min and max below.
    const QPoint b = ToPlotter(QPointF(rc.left() + rc.width(), rc.top() + rc.height()));
    Command("IW" + QByteArray::number(std::min(a.x(), b.x())) + ',' +
            QByteArray::number(std::min(a.y(), b.y())) + ',' + QByteArray::number(std::max(a.x(), b.x())) +
            ',' + QByteArray::number(std::max(a.y(), b.y())) + ";\n");
}

void CPltViewDevice::ClearClip()
{
    m_bClipped = false;
    Command("IW;\n");
}

void CPltViewDevice::PushTransform(const QTransform& t)
{
    m_stack.append(m_transform);
    // Qt multiplies row vectors, so t acts first and the transforms pushed earlier act on its
    // result.
    m_transform = t * m_transform;
}

void CPltViewDevice::PopTransform()
{
    if (!m_stack.isEmpty())
        m_transform = m_stack.takeLast();
}

void CPltViewDevice::SelectPen(const QColor& color)
{
    // Alpha is dropped: colours that differ only in transparency share a pen and plot solid.
    QRgb rgb = color.rgb() & 0xFFFFFF;
    // Grey and black-and-white plots draw their lines and texts in grey: the drawing itself gives
    // black-and-white watermarks a grey of their transparency.
    if (m_nColorMode == QvColorMode::Grey || m_nColorMode == QvColorMode::BlackWhite)
    {
        // Pure red, for example, gives qGray 87 and so the pen colour 87,87,87.
        const int g = qGray(rgb);
        rgb = qRgb(g, g, g) & 0xFFFFFF;
    }
    auto it = m_pens.find(rgb);
    int nPen = 0;
    if (it != m_pens.end())
        nPen = it->second;
    else
    {
        // Pen 0 is no pen; the palette is reused from pen 1 when a sheet has more colours than pens.
        nPen = static_cast<int>(m_pens.size() % (kPens - 1)) + 1;
        // Forgets the colour that held this pen, or a later lookup would find the pen with the
        // wrong colour. With 255 colours stored, 255 % 255 + 1 gives pen 1.
        for (auto used = m_pens.begin(); used != m_pens.end();)
            used = used->second == nPen ? m_pens.erase(used) : std::next(used);
        m_pens[rgb] = nPen;
        Command("PC" + QByteArray::number(nPen) + ',' + QByteArray::number(qRed(rgb)) + ',' +
                QByteArray::number(qGreen(rgb)) + ',' + QByteArray::number(qBlue(rgb)) + ";");
        // Forces the SP below, even when the redefined pen was the selected one.
        m_nPen = 0;
    }
    if (nPen != m_nPen)
    {
        Command("SP" + QByteArray::number(nPen) + ";");
        m_nPen = nPen;
    }
}

void CPltViewDevice::SetPenWidth(double dDeviceWidth)
{
    // The square root of the determinant is the transform's mean scale, unaffected by turns and
    // mirroring. A width of 3 at 10 units per millimetre and scale 1 gives 0.3 mm; thinner lines
    // than 0.1 mm are raised to that.
    const double dScale = std::sqrt(std::abs(m_transform.determinant()));
    const double dMm = std::max(0.1, dDeviceWidth * dScale / m_dUnitsPerMm);
    if (std::abs(dMm - m_dPenWidthMm) < 1e-3)
        return;
    m_dPenWidthMm = dMm;
    Command("PW" + Number(dMm) + ";");
}

// Sends all outlines as one polygon definition: PM0 opens it, PM1 closes an outline before the
// next, PM2 ends it and FP1 fills it. Outlines with fewer than three points are skipped, and
// bFirst stays true if none remains, so no empty polygon is filled.
void CPltViewDevice::PolygonFill(const QList<QPolygonF>& polygons, const QColor& color)
{
    if (polygons.isEmpty() || color.alpha() == 0)
        return;
    SelectPen(color);
    bool bFirst = true;
    for (const QPolygonF& polygon : polygons)
    {
        if (polygon.size() < 3)
            continue;
        QByteArray points;
        for (int i = 1; i < polygon.size(); ++i)
            points += (i > 1 ? "," : "") + Point(ToPlotter(m_transform.map(polygon[i])));
        if (bFirst)
            Command("PU" + Point(ToPlotter(m_transform.map(polygon[0]))) + ";PM0;PD" + points + ";");
        else
            Command("PM1;PU" + Point(ToPlotter(m_transform.map(polygon[0]))) + ";PD" + points + ";");
        bFirst = false;
    }
    if (!bFirst)
        // Non-zero winding, so that the counters of glyphs stay open.
        Command("PM2;FP1;PU;\n");
}

void CPltViewDevice::FillRect(const QRectF& rc, const QColor& color)
{
    // Goes through the polygon path so that a turned transform gives a turned rectangle.
    PolygonFill({QPolygonF(rc)}, color);
}

void CPltViewDevice::DrawPolyline(const QPolygonF& points, const CViewPen& pen)
{
    if (points.size() < 2 || pen.m_color.alpha() == 0)
        return;
    SelectPen(pen.m_color);
    SetPenWidth(pen.m_nWidth);
    // A dotted pen: one-unit dots and gaps, as a pattern length in percent of the diagonal is not.
    if (pen.m_bDotted)
    {
        const double dDotMm = 2.0 * std::sqrt(std::abs(m_transform.determinant())) / m_dUnitsPerMm;
        Command("LT2," + Number(std::max(0.1, dDotMm)) + ",1;");
    }
    QByteArray text = "PU" + Point(ToPlotter(m_transform.map(points[0]))) + ";PD";
    for (int i = 1; i < points.size(); ++i)
        text += (i > 1 ? "," : "") + Point(ToPlotter(m_transform.map(points[i])));
    Command(text + ";PU;");
    // Back to solid lines, or the next polyline would be dotted too.
    if (pen.m_bDotted)
        Command("LT;");
    Command("\n");
}

QSizeF CPltViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    return CViewTextPlacement::Extent(strText, font);
}

void CPltViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                              const QColor& color, int nAlign)
{
    if (strText.isEmpty())
        return;
    const CViewTextPlacement placement = CViewTextPlacement::Place(strText, font, nAlign);
    QPainterPath path;
    path.addText(placement.m_ptStart, placement.m_font, strText);
    QTransform place;
    place.translate(ptAt.x(), ptAt.y());
    // The escapement is in tenths of a degree, counter-clockwise; Qt turns clockwise when y points
    // down, hence the minus. 900 makes the text run upwards. The turn acts before the translation,
    // so it pivots on ptAt.
    place.rotate(-font.m_nEscapement / 10.0);
    const QList<QPolygonF> outlines = path.toSubpathPolygons(place);
    PolygonFill(outlines, color);
}

// The choice must match the pixel format in DrawImage, where an unlisted mode also falls back to
// colour.
int CPltViewDevice::PaperPictureBits() const
{
    return m_nColorMode == QvColorMode::BlackWhite ? 1 : m_nColorMode == QvColorMode::Grey ? 8 : 24;
}

void CPltViewDevice::DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity)
{
    if (image.isNull() || rcTarget.isEmpty() || dOpacity <= 0.0)
        return;
    // The picture turned as the transform turns it (quarter turns), then placed on its bounding box.
    const QRectF box = m_transform.mapRect(rcTarget);
    QImage picture = image;
    const double dScale = std::sqrt(std::abs(m_transform.determinant()));
    // The transform without its scale and shift; the plotter does the scaling, from the target
    // size sent below.
    const QTransform turn(m_transform.m11() / dScale, m_transform.m12() / dScale, m_transform.m21() / dScale,
                          m_transform.m22() / dScale, 0, 0);
    if (!turn.isIdentity() && dScale > 0.0)
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .transformed(turn, Qt::SmoothTransformation);
    const QvRtl::EPixels ePixels = m_nColorMode == QvColorMode::BlackWhite ? QvRtl::EPixels::OneBit
                                   : m_nColorMode == QvColorMode::Grey     ? QvRtl::EPixels::Grey
                                                                           : QvRtl::EPixels::Rgb;
    const QPoint topLeft = ToPlotter(box.topLeft());
    // RTL counts y downwards from the top, so the flip of ToPlotter is undone. The unit of 1016
    // per inch set below equals 40 per millimetre, so both positions stay in plotter units.
    const int nTopFromTop = qRound(m_sizeMm.height() * kUnitsPerMm) - topLeft.y();
    const double dDeciPointsPerDeviceUnit = 720.0 / 25.4 / m_dUnitsPerMm;
    const QByteArray esc(1, kEsc);
    QByteArray rtl = esc + "%1A" + esc + "&u" + QByteArray::number(kUnitsPerMm * 254 / 10) + "D";
    rtl += esc + "*p" + QByteArray::number(topLeft.x()) + "x" + QByteArray::number(nTopFromTop) + "Y";
    rtl += QvRtl::Configuration(ePixels);
    // Taken from the turned picture, since a quarter turn swaps width and height.
    rtl +=
        esc + "*r" + QByteArray::number(picture.width()) + "s" + QByteArray::number(picture.height()) + "T";
    // Target size in decipoints, 720 to the inch. A box 50.8 mm wide gives 1440; with 600 pixels
    // across, the resolution below is 300.
    rtl += esc + "*t" + QByteArray::number(qRound(box.width() * dDeciPointsPerDeviceUnit)) + "h" +
           QByteArray::number(qRound(box.height() * dDeciPointsPerDeviceUnit)) + "V";
    // The picture's own resolution, for readers that place it unscaled.
    const double dInches = box.width() / m_dUnitsPerMm / 25.4;
    if (dInches > 0)
        rtl += esc + "*t" + QByteArray::number(qRound(picture.width() / dInches)) + "R";
    rtl += esc + "*r3A";
    // Transparent parts and the opacity are laid over white paper: a raster transfer has no alpha.
    rtl += QvRtl::Rows(picture, dOpacity, ePixels);
    // Ends the raster and returns to HP-GL/2, which the NP below and later drawing need.
    rtl += esc + "*rC" + esc + "%0B";
    Command(rtl);
    // The raster's image data configuration replaced the palette of the pens: a new one, its pens set
    // again when they are used.
    Command("NP" + QByteArray::number(kPens) + ";");
    m_pens.clear();
    m_nPen = 0;
    Command("\n");
}
