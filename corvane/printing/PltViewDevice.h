#pragma once

#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSizeF>

#include <map>

// The plotter device of PLT output: draws sheets as HP-GL/2 in plotter units (40 to the millimetre),
// origin at the sheet's lower left as plotters have it. Lines are plotted as vectors, texts as their
// glyph outlines filled as polygons (a plotter has none of our fonts), pictures as raster transfers in
// HP RTL (compressed rows, as few bits per pixel as the colour mode needs), and each sheet states its size
// with PS, so the plot comes out as large as the sheet. The caller draws in its own device units per
// millimetre, origin top left, y down. Made by the thread that prints.
class CPltViewDevice : public CViewDevice
{
public:
    static constexpr int kUnitsPerMm = 40;

    // nColorMode is the output's colour mode (QvColorMode): pictures are sent as one bit per pixel in
    // black-and-white, eight-bit grey in greyscale and 24-bit colour in colour.
    explicit CPltViewDevice(double dDeviceUnitsPerMm, int nColorMode = QvColorMode::Colour);

    // Starts a sheet of that size (millimetres); the sheets of one device go into one file, a page feed
    // between them.
    void BeginSheet(const QSizeF& sizeMm);
    void EndSheet();
    // The plot so far, ended properly when every sheet has ended.
    QByteArray GetBytes() const;
    int GetSheetCount() const { return m_nSheets; }

    int IsPrinting() const override { return 1; }
    // Rasters go out over white paper in one bit in black-and-white, eight-bit grey in grey, 24 bits in
    // colour.
    int PaperPictureBits() const override;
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
    // A device point (after the transforms) in plotter units, y up.
    QPoint ToPlotter(const QPointF& pt) const;
    void SelectPen(const QColor& color);
    void SetPenWidth(double dDeviceWidth);
    void PolygonFill(const QList<QPolygonF>& polygons, const QColor& color);
    void Command(const QByteArray& text) { m_bytes += text; }

    double m_dUnitsPerMm;
    int m_nColorMode;
    QSizeF m_sizeMm;
    QRect m_rcSurface;
    bool m_bClipped = false;
    QRect m_rcClip;
    QTransform m_transform;
    QList<QTransform> m_stack;
    QByteArray m_bytes;
    std::map<QRgb, int> m_pens;
    int m_nPen = 0;
    double m_dPenWidthMm = -1.0;
    int m_nSheets = 0;
    bool m_bInSheet = false;
};
