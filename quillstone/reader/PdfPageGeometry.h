#pragma once

#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

class QPDFObjectHandle;

// Where a PDF page's visible area lies in its own user space and how it is turned for display. Sizes in
// millimetres are of the page as a viewer shows it: crop box (within the media box), rotation applied.
struct PdfPageGeometry
{
    QRectF m_rcCropPt; // user space, points, y up
    int m_nRotate = 0; // 0, 90, 180 or 270, clockwise
    double m_dUserUnit = 1.0;

    QSizeF SizeMm() const;
    // Maps the page's user space onto the displayed page in millimetres, origin top left, y down.
    QTransform DisplayFromUser() const;
};

constexpr double kPdfPointsPerMm = 72.0 / 25.4;
// Pages outside these sizes are refused: smaller than PDF's own minimum or larger than its maximum.
constexpr double kPdfMinPageMm = 1.0;
constexpr double kPdfMaxPageMm = 5080.0;

// Reads the boxes, /Rotate and /UserUnit of a page object (inherited values included).
PdfPageGeometry ReadPageGeometry(QPDFObjectHandle page);

// A box given by two opposite corners, in either order.
QRectF PdfBoxRect(double x1, double y1, double x2, double y2);
// A page's geometry from its effective media and crop boxes (null rectangles where missing or not
// rectangles; the media box where it has no crop box), its effective /Rotate where that is an integer and
// its /UserUnit where that is a number. Every reader of page trees comes through here, so that they agree.
PdfPageGeometry MakePageGeometry(const QRectF& media, const QRectF& crop, std::optional<long long> rotate,
                                 std::optional<double> unit);
