#pragma once

#include "morrowfen/drawing/ViewDevice.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>

// How the view devices lay out one line of text, so that every surface puts it in the same place: the
// Qt font for a view font, and where the baseline starts, relative to the reference point and before the
// escapement turn about it, so that the text's box lies on the point as the ViewTextAlign flags say.
struct CViewTextPlacement
{
    QFont m_font;
    QPointF m_ptStart;

    static CViewTextPlacement Place(const QString& strText, const CViewFont& font, int nAlign);
    // Where the baseline starts for a text of that width in a font of that ascent and descent.
    static QPointF Start(double dWidth, double dAscent, double dDescent, int nAlign);
    static QFont MakeFont(const CViewFont& font);
    // Advance width and cell height of the text in the font.
    static QSizeF Extent(const QString& strText, const CViewFont& font);
};
