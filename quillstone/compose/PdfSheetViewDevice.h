#pragma once

#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewDevice.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <variant>
#include <vector>

class CPdfSheetComposer;

// A CPdfSheetViewDevice on the composer's current sheet, made where the composer's code is: the program
// reaches that code through libquillstone, and uses the device as a CViewDevice.
std::unique_ptr<CViewDevice> NewPdfSheetViewDevice(CPdfSheetComposer& composer);

// The view device of PDF output: draws on the current sheet of a sheet composer. Source pages are placed
// as they stand; everything else is painted into the composer's overlay pages in drawing order, when the
// composer saves and on its threads (each run holds copies of what it draws). Drawing is held back in runs
// of one clip each (a watermark, a stamp, a caption) and a run drawn before on a sheet of the same size,
// with the same clip, transforms and calls, is placed again rather than drawn anew. Device units are the
// overlay's dots (the composer's overlay resolution), origin at the sheet's top left. Made for one sheet
// by the thread that composes it.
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
    // A drawing call held back, with copies of what it draws.
    struct PushCall
    {
        QTransform m_transform;
    };
    struct PopCall
    {
    };
    struct FillCall
    {
        QRectF m_rc;
        QColor m_color;
    };
    struct PolylineCall
    {
        QPolygonF m_points;
        CViewPen m_pen;
    };
    struct TextCall
    {
        QPointF m_ptAt;
        QString m_strText;
        CViewFont m_font;
        QColor m_color;
        int m_nAlign;
    };
    struct ImageCall
    {
        QRectF m_rcTarget;
        QImage m_image;
        double m_dOpacity;
    };
    using Call = std::variant<PushCall, PopCall, FillCall, PolylineCall, TextCall, ImageCall>;
    // Drawing calls held back, with the clip and transforms in force when the first was made.
    struct Run
    {
        QByteArray m_key;
        bool m_bClipped = false;
        QRect m_rcClip;
        QList<QTransform> m_transforms;
        std::vector<Call> m_calls;
    };

    // Opens a run if none is open; the caller then adds its call and the call's key, which describes it
    // wholly.
    void Open();
    // Places or draws the open run; what is drawn later lies above it.
    void Flush();

    CPdfSheetComposer& m_composer;
    Run m_run;
    bool m_bClipped = false;
    QRect m_rcClip;
    QList<QTransform> m_transforms;
    QString m_strLastError;
    // Measures texts by their fonts alone, with the fonts the composer keeps for the job.
    mutable CPainterViewDevice m_measure;
};
