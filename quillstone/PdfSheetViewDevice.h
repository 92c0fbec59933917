#pragma once

#include "morrowfen/drawing/ViewDevice.h"

#include <QList>

#include <memory>

class CPainterViewDevice;
class CPdfSheetComposer;

// The view device of PDF output: draws on the current sheet of a sheet composer. Source pages are placed
// as they stand; everything else is painted into the composer's overlay pages, in drawing order. Device
// units are the overlay's dots (the composer's overlay resolution), origin at the sheet's top left. Made
// for one sheet by the thread that composes it.
class CPdfSheetViewDevice : public CViewDevice
{
public:
    explicit CPdfSheetViewDevice(CPdfSheetComposer& composer);
    ~CPdfSheetViewDevice() override;

    double GetUnitsPerMm() const;
    // The error of the last placement that failed.
    const QString& GetLastError() const { return m_strLastError; }

    int IsPrinting() const override { return 1; }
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
    int CanPlaceSourcePage() const override { return 1; }
    int PlaceSourcePage(const CSourcePage& page, const QRectF& rcPage, double dAngle) override;

private:
    // The painter device of the open overlay page, opening one (clip and transforms replayed) when the
    // last was closed by a placement.
    CPainterViewDevice& Painter() const;

    CPdfSheetComposer& m_composer;
    mutable std::unique_ptr<CPainterViewDevice> m_pPainter;
    mutable int m_nOverlay = -1;
    bool m_bClipped = false;
    QRect m_rcClip;
    QList<QTransform> m_transforms;
    QString m_strLastError;
};
