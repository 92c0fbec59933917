#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

// A font as the window drawing asks for it. nHeight is the cell height (ascent plus descent) in device
// units, nEscapement the counter-clockwise angle of the baseline in tenths of a degree.
struct CViewFont
{
    QString m_strFace;
    int m_nHeight = 0;
    int m_nWeight = 400;
    int m_nEscapement = 0;
};

// A line style. A dotted pen draws one-unit dots and gaps; bXor combines with what is there, so that
// drawing the same lines twice gives back the surface (screens only).
struct CViewPen
{
    QColor m_color = Qt::black;
    int m_nWidth = 1;
    bool m_bDotted = false;
    bool m_bXor = false;
};

// Where the reference point of a text lies on the text's box: one horizontal and one vertical flag.
enum ViewTextAlign : int
{
    eAlignLeft = 0x01,
    eAlignCenter = 0x02,
    eAlignRight = 0x04,
    eAlignTop = 0x10,
    eAlignBaseline = 0x20,
    eAlignBottom = 0x40,
};

// A page of a source file that a device may place as it stands (a PDF page placed as a form object)
// instead of having the reader draw it.
struct CSourcePage
{
    QString m_strFilePath;
    int m_nPageIndex = 0;
};

// The surface a drawing window is drawn on: a painter (screen, preview image, background renderer) or a
// PDF sheet composer (printers and PDF files). Coordinates are device units, x to the right and y
// downward; the caller chooses the units per millimetre (on printer and PDF sheets the print precision,
// in lines per millimetre). Rectangles given as QRect are whole units, right and bottom exclusive in the
// sense of QRect(left, top, width, height). What every implementation must do:
// - IsPrinting: non-zero for printer and PDF sheets; watermarks and stamps are laid only there.
// - GetClipBox: the bounding rectangle of the current clip, or of the whole surface when none is set.
// - SetClipRect: from now on only the inside of rc (device units, never transformed) is marked;
//   ClearClip: no clip at all. Clips are rectangles; the drawing code computes intersections itself.
// - PushTransform: later drawing is mapped by t and then by the transforms pushed before it (t applies
//   first); PopTransform undoes the last push.
// - FillRect: a filled rectangle without outline. DrawPolyline: an open polyline in the pen; a dotted pen
//   alternates one-unit dots and gaps; an XOR pen may be drawn plainly where the surface cannot combine.
// - GetTextExtent: advance width and cell height (ascent plus descent) of a one-line text in the font,
//   untransformed; the font's height is its cell height.
// - DrawText: one line of text, no background, in the colour (its alpha counts): the text's box is placed
//   on ptAt by nAlign (one horizontal and one vertical ViewTextAlign flag; baseline means the baseline
//   passes through ptAt) and turned counter-clockwise by the font's escapement about ptAt. Texts in any
//   script are drawn, CJK included, and kept extractable as written.
// - DrawImage: the whole image stretched into rcTarget; pixel alpha counts, times dOpacity.
// - InvalidateRect: a screen forgets what lies in rc and paints it again later; other devices ignore it.
// - CanPlaceSourcePage: non-zero when the device places source pages itself. PlaceSourcePage then puts the
//   untrimmed page into rcPage, turned a quarter turn clockwise first when dAngle is 90 (rcPage is the box
//   of the turned page), cut by the current clip, and answers non-zero. A reader's OnDraw asks first and
//   draws the page itself where the device cannot place it.
// - PaperPictureBits: 24, 8 or 1 when the device lays every picture over white paper and puts it out in
//   24-bit colour, eight-bit grey or one bit only; a reader may then draw its pages so, opaque, at the cost
//   of that depth. 0 when the device keeps the colours and transparency it is given.
class CViewDevice
{
public:
    virtual ~CViewDevice() = default;

    virtual int IsPrinting() const = 0;
    virtual QRect GetClipBox() const = 0;
    virtual void SetClipRect(const QRect& rc) = 0;
    virtual void ClearClip() = 0;
    virtual void PushTransform(const QTransform& t) = 0;
    virtual void PopTransform() = 0;
    virtual void FillRect(const QRectF& rc, const QColor& color) = 0;
    virtual void DrawPolyline(const QPolygonF& points, const CViewPen& pen) = 0;
    virtual QSizeF GetTextExtent(const QString& strText, const CViewFont& font) const = 0;
    virtual void DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                          const QColor& color, int nAlign) = 0;
    virtual void DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity) = 0;
    virtual void InvalidateRect(const QRect&) {}
    virtual int CanPlaceSourcePage() const { return 0; }
    virtual int PlaceSourcePage(const CSourcePage&, const QRectF&, double) { return 0; }
    virtual int PaperPictureBits() const { return 0; }
};

// Intersects the device's clip with a rectangle for as long as it lives and clears the clip when it
// ends, also when drawing throws.
class CViewClipGuard
{
public:
    CViewClipGuard(CViewDevice& device, const QRect& rc) : m_device(device)
    {
        m_device.SetClipRect(m_device.GetClipBox().intersected(rc));
    }
    ~CViewClipGuard() { m_device.ClearClip(); }
    CViewClipGuard(const CViewClipGuard&) = delete;
    CViewClipGuard& operator=(const CViewClipGuard&) = delete;

private:
    CViewDevice& m_device;
};
