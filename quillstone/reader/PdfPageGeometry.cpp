#include "quillstone/reader/PdfPageGeometry.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

namespace
{
QRectF NormalRect(const QPDFObjectHandle::Rectangle& r)
{
    return QRectF(QPointF(std::min(r.llx, r.urx), std::min(r.lly, r.ury)),
                  QPointF(std::max(r.llx, r.urx), std::max(r.lly, r.ury)));
}

QRectF BoxOf(QPDFObjectHandle box)
{
    if (!box.isRectangle())
        return QRectF();
    return NormalRect(box.getArrayAsRectangle());
}
} // namespace

QSizeF PdfPageGeometry::SizeMm() const
{
    const double k = m_dUserUnit / kPdfPointsPerMm;
    const QSizeF size(m_rcCropPt.width() * k, m_rcCropPt.height() * k);
    return (m_nRotate == 90 || m_nRotate == 270) ? size.transposed() : size;
}

QTransform PdfPageGeometry::DisplayFromUser() const
{
    const double llx = m_rcCropPt.left(), lly = m_rcCropPt.top();
    const double urx = m_rcCropPt.right(), ury = m_rcCropPt.bottom();
    QTransform t;
    switch (m_nRotate)
    {
    case 90:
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

PdfPageGeometry ReadPageGeometry(QPDFObjectHandle page)
{
    QPDFPageObjectHelper helper(page);
    PdfPageGeometry geometry;
    const QRectF media = BoxOf(helper.getMediaBox());
    QRectF crop = BoxOf(helper.getCropBox());
    crop = crop.isValid() ? crop.intersected(media) : media;
    geometry.m_rcCropPt = crop;

    QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
    if (rotate.isInteger())
    {
        long long n = rotate.getIntValue() % 360;
        if (n < 0)
            n += 360;
        // Only quarter turns are defined; anything else counts as none.
        geometry.m_nRotate = (n % 90 == 0) ? static_cast<int>(n) : 0;
    }
    QPDFObjectHandle unit = page.getKey("/UserUnit");
    if (unit.isNumber())
    {
        const double d = unit.getNumericValue();
        if (std::isfinite(d) && d > 0)
            geometry.m_dUserUnit = d;
    }
    return geometry;
}
