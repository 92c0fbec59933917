#pragma once

#include "morrowfen/drawing/ViewDevice.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// The view device of the screen, preview images and the background renderer: draws through a QPainter
// that the caller owns and keeps active while the device is used. Device units are the painter's
// coordinates before any transform pushed here. Used by the thread that owns the painter.
class CPainterViewDevice : public CViewDevice
{
public:
    // rcSurface is the whole paintable area (the clip box without a clip); bPrinting marks a printer.
    CPainterViewDevice(QPainter* pPainter, const QRect& rcSurface, int bPrinting = 0);

    int IsPrinting() const override { return m_bPrinting; }
    QRect GetClipBox() const override;
    void SetClipRect(const QRect& rc) override;
    void ClearClip() override;
    void PushTransform(const QTransform& t) override;
    void PopTransform() override;
    void FillRect(const QRectF& rc, const QColor& color) override;
    void DrawPolyline(const QPolygonF& points, const CViewPen& pen) override;
    QSizeF GetTextExtent(const QString& strText, const CViewFont& font) const override;
    void DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font, const QColor& color,
                  int nAlign) override;
    void DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity) override;

private:
    // The font last asked for, with its metrics and the last text measured in it: tiled texts draw the
    // same text many times, and each font lookup and shaping costs more than drawing it.
    struct FontUse
    {
        QString m_strFace;
        int m_nHeight = -1;
        int m_nWeight = 0;
        QFont m_font;
        double m_dAscent = 0.0;
        double m_dDescent = 0.0;
        QString m_strText;
        double m_dWidth = -1.0;
    };
    // Use makes font the one kept; WidthOf measures a text in the kept font.
    const FontUse& Use(const CViewFont& font) const;
    double WidthOf(const QString& strText) const;

    QPainter* m_pPainter;
    QRect m_rcSurface;
    int m_bPrinting;
    bool m_bClipped = false;
    QRect m_rcClip;
    QList<QTransform> m_stack;
    mutable FontUse m_fontUse;
};
