#include "morrowfen/drawing/ViewTextPlacement.h"

#include <QFontMetricsF>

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
    const int nHeight = qMax(1, qAbs(font.m_nHeight));
    f.setPixelSize(nHeight);
    const QFontMetricsF metrics(f);
    const double dCell = metrics.ascent() + metrics.descent();
    if (dCell > 0.0)
        f.setPixelSize(qMax(1, qRound(nHeight * nHeight / dCell)));
    return f;
}

QSizeF CViewTextPlacement::Extent(const QString& strText, const CViewFont& font)
{
    const QFontMetricsF metrics(MakeFont(font));
    return QSizeF(metrics.horizontalAdvance(strText), metrics.ascent() + metrics.descent());
}
