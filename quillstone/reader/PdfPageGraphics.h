#pragma once

#include "quillstone/reader/PdfPageGeometry.h"

#include <QLineF>
#include <QPointF>

#include <functional>
#include <vector>

class QPDFObjectHandle;

// Where a run of text starts on the displayed page: the origin on its baseline, the unit direction in
// which it runs and the font size, in millimetres (origin top left, y down).
struct PdfTextRun
{
    QPointF m_ptOrigin;
    QPointF m_direction;
    double m_dSizeMm = 0;
};

// What the content of a page draws that the text boxes do not tell: the straight horizontal and vertical
// rules (stroked lines and thin filled rectangles) and the starts of text runs, on the displayed page in
// millimetres.
struct PdfPageGraphics
{
    std::vector<QLineF> m_rules;
    std::vector<PdfTextRun> m_runs;
};

// Reads a page's content streams and the forms they draw. Bounded: nesting depth, forms drawn, rules and
// runs kept; content that cannot be parsed ends the reading with what was found so far, and so does fnStop
// (asked now and then) returning true.
PdfPageGraphics ReadPageGraphics(QPDFObjectHandle page, const PdfPageGeometry& geometry,
                                 const std::function<bool()>& fnStop = {});
