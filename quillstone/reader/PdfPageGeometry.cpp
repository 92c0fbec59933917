/*
 * Puts a page's boxes, rotation and unit into one checked form and derives from it the displayed
 * size and the mapping to display millimetres, which both rely on the rotation being a quarter
 * turn.
 */
#include "quillstone/reader/PdfPageGeometry.h"

#include <algorithm>
#include <cmath>

QSizeF PdfPageGeometry::SizeMm() const
{
    // A width of 612 points at unit 1 gives 215.9 mm.
    const double k = m_dUserUnit / kPdfPointsPerMm;
    const QSizeF size(m_rcCropPt.width() * k, m_rcCropPt.height() * k);
    return (m_nRotate == 90 || m_nRotate == 270) ? size.transposed() : size;
}

QTransform PdfPageGeometry::DisplayFromUser() const
{
    // User space has y up, so top(), the smaller y, is the lower edge.
    const double llx = m_rcCropPt.left(), lly = m_rcCropPt.top();
    const double urx = m_rcCropPt.right(), ury = m_rcCropPt.bottom();
    QTransform t;
    switch (m_nRotate)
    {
    case 90:
        // Here x' = y - lly and y' = x - llx: the lower left corner becomes the displayed top
        // left.
        t = QTransform(0, 1, 1, 0, -lly, -llx);
        break;
    case 180:
        t = QTransform(-1, 0, 0, 1, urx, -lly);
        break;
    case 270:
        t = QTransform(0, -1, -1, 0, ury, urx);
        break;
    default:
        t = QTransform(1, 0, 0, -1, -llx, ury);
        break;
    }
    const double k = m_dUserUnit / kPdfPointsPerMm;
    return t * QTransform::fromScale(k, k);
}

QRectF PdfBoxRect(double x1, double y1, double x2, double y2)
{
    return QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
}

PdfPageGeometry MakePageGeometry(const QRectF& media, const QRectF& crop, std::optional<long long> rotate,
                                 std::optional<double> unit)
{
    PdfPageGeometry geometry;
    geometry.m_rcCropPt = crop.isValid() ? crop.intersected(media) : media;
    if (rotate)
    {
        // The remainder keeps its sign: -90 becomes 270, and 450 becomes 90.
        long long n = *rotate % 360;
        if (n < 0)
            n += 360;
        // Only quarter turns are defined; anything else counts as none.
        geometry.m_nRotate = (n % 90 == 0) ? static_cast<int>(n) : 0;
    }
    if (unit && std::isfinite(*unit) && *unit > 0)
        geometry.m_dUserUnit = *unit;
    return geometry;
}
