#pragma once

#include <QRectF>
#include <QSizeF>
#include <QTransform>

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
