#include "quillstone/reader/PdfPageGeometry.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <optional>

namespace
{
QRectF BoxOf(QPDFObjectHandle box)
{
    if (!box.isRectangle())
        return QRectF();
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PdfBoxRect(r.llx, r.lly, r.urx, r.ury);
}
} // namespace

PdfPageGeometry ReadPageGeometry(QPDFObjectHandle page)
{
    // In this order: qpdf resolves objects as they are asked for, and a damaged one may make it read the
    // file's objects anew.
    QPDFPageObjectHelper helper(page);
    const QRectF media = BoxOf(helper.getMediaBox());
    const QRectF crop = BoxOf(helper.getCropBox());
    std::optional<long long> rotate;
    if (QPDFObjectHandle value = helper.getAttribute("/Rotate", false); value.isInteger())
        rotate = value.getIntValue();
    std::optional<double> unit;
    if (QPDFObjectHandle value = page.getKey("/UserUnit"); value.isNumber())
        unit = value.getNumericValue();
    return MakePageGeometry(media, crop, rotate, unit);
}
