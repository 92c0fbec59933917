#pragma once

#include "morrowfen/drawing/ViewDevice.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <list>

class QPainter;

// The Qt fonts made for view fonts, with their metrics and the last text measured in each: making a font
// and resolving its metrics costs more than drawing a short text, and the devices of one job ask for the
// same few fonts again and again (a watermark's, a caption's). Shared by the painter devices that one
// thread makes one after another (the sheets of a job, the overlay pages of a share); owned by whoever
// outlives them and used by that thread only. A scope makes a cache the thread's current one.
class CViewFontCache
{
public:
    struct Entry
    {
        QString m_strFace;
        int m_nHeight = -1;
        int m_nWeight = 0;
        QFont m_font;
        double m_dAscent = 0.0;
        double m_dDescent = 0.0;
        QString m_strText;
        double m_dWidth = -1.0;
        // Texts drawn in the font on a PDF painter: the glyph runs of those drawn more than once, laid
        // out from the origin for the resolution they were shaped at.
        struct Shaped
        {
            int m_nDpi = 0;
            bool m_bUsable = false;
            QList<QGlyphRun> m_runs;
        };
        QHash<QString, Shaped> m_shaped;
    };
    // The entry for font, made if needed; valid until the next call.
    Entry& Use(const CViewFont& font);
    // The width of a text in the entry's font.
    static double WidthOf(Entry& entry, const QString& strText);
    // The glyph runs of a text drawn before in the entry's font by painter (whose font is set), laid out
    // from the origin, or none: the first time a text is only noted, as most texts are drawn once, and
    // texts whose runs could not be placed exactly as the painter places them never have runs.
    static const QList<QGlyphRun>* RunsOf(Entry& entry, const QString& strText, QPainter& painter);

    // The cache made current by the innermost scope on the calling thread, or none.
    static CViewFontCache* Current();
    class Scope
    {
    public:
        explicit Scope(CViewFontCache& cache);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CViewFontCache* m_pOuter;
    };

private:
    // Most recently used first; a job uses a handful of fonts, so a short list bounds what is kept.
    std::list<Entry> m_entries;
};

// The view device of the screen, preview images and the background renderer: draws through a QPainter
// that the caller owns and keeps active while the device is used. Device units are the painter's
// coordinates before any transform pushed here. Used by the thread that owns the painter.
class CPainterViewDevice : public CViewDevice
{
public:
    // rcSurface is the whole paintable area (the clip box without a clip); bPrinting marks a printer. Fonts
    // come from pFonts, which must outlive the device, or from a cache of the device's own.
    CPainterViewDevice(QPainter* pPainter, const QRect& rcSurface, int bPrinting = 0,
                       CViewFontCache* pFonts = nullptr);
    CPainterViewDevice(const CPainterViewDevice&) = delete;
    CPainterViewDevice& operator=(const CPainterViewDevice&) = delete;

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
    // Use makes font the one in use; WidthOf measures a text in it.
    const CViewFontCache::Entry& Use(const CViewFont& font) const;
    double WidthOf(const QString& strText) const;
    // Draws a text shaped before with its baseline starting at ptStart, as drawText would; false when it
    // must be drawn anew.
    bool DrawShaped(const QPointF& ptStart, const QString& strText);

    QPainter* m_pPainter;
    QRect m_rcSurface;
    int m_bPrinting;
    bool m_bClipped = false;
    QRect m_rcClip;
    QList<QTransform> m_stack;
    mutable CViewFontCache m_ownFonts;
    CViewFontCache* m_pFonts;
    mutable CViewFontCache::Entry* m_pUse = nullptr;
};
