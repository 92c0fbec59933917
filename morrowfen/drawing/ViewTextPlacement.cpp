#include "morrowfen/drawing/ViewTextPlacement.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

CViewTextPlacement CViewTextPlacement::Place(const QString& strText, const CViewFont& font, int nAlign)
{
    CViewTextPlacement placement{MakeFont(font), QPointF()};
    const QFontMetricsF metrics(placement.m_font);
    placement.m_ptStart =
        Start(metrics.horizontalAdvance(strText), metrics.ascent(), metrics.descent(), nAlign);
    return placement;
}

QPointF CViewTextPlacement::Start(double dWidth, double dAscent, double dDescent, int nAlign)
{
    QPointF ptStart;
    if (nAlign & eAlignCenter)
        ptStart.setX(-dWidth / 2.0);
    else if (nAlign & eAlignRight)
        ptStart.setX(-dWidth);
    if (nAlign & eAlignBottom)
        ptStart.setY(-dDescent);
    else if (!(nAlign & eAlignBaseline))
        ptStart.setY(dAscent);
    return ptStart;
}

// Qt sizes fonts by their em; the drawing asks for the cell height, as printer fonts are sized.
QFont CViewTextPlacement::MakeFont(const CViewFont& font)
{
    QFont f(font.m_strFace);
    f.setWeight(static_cast<QFont::Weight>(qBound(100, font.m_nWeight, 900)));
    // In floating point: the square of a height of tens of thousands of dots passes int.
    constexpr double kMaxInt = std::numeric_limits<int>::max();
    const double dHeight = std::clamp(std::abs(static_cast<double>(font.m_nHeight)), 1.0, kMaxInt);
    f.setPixelSize(static_cast<int>(dHeight));
    double dEm = dHeight;
    const QFontMetricsF metrics(f);
    double dCell = metrics.ascent() + metrics.descent();
    // Font engines measure sizes of tens of thousands of pixels wrongly (a negative or a fixed cell): the
    // cell is then scaled from that of a size they measure.
    if (!(dCell > dHeight / 4.0 && dCell < dHeight * 4.0))
    {
        constexpr int kMeasured = 1000;
        f.setPixelSize(kMeasured);
        const QFontMetricsF measured(f);
        dEm = kMeasured;
        dCell = measured.ascent() + measured.descent();
    }
    if (dCell > 0.0)
        f.setPixelSize(static_cast<int>(std::clamp(std::round(dHeight * dEm / dCell), 1.0, kMaxInt)));
    return f;
}

QSizeF CViewTextPlacement::Extent(const QString& strText, const CViewFont& font)
{
    const QFontMetricsF metrics(MakeFont(font));
    return QSizeF(metrics.horizontalAdvance(strText), metrics.ascent() + metrics.descent());
}
