/*
 * Captures what drawing code asks of a view device so that a test can check it afterwards. Clip
 * and transform calls update the current state, and every drawing, clip, transform, invalidate or
 * place call appends one entry to m_calls through Record, which the caller then fills with its own
 * arguments. Queries such as GetClipBox and GetTextExtent leave no entry. Tests read m_calls
 * directly for the order of calls, or use Of to pick out one kind.
 */
#pragma once

#include "morrowfen/drawing/ViewDevice.h"

#include <stdexcept>
#include <vector>

// A view device that draws nothing and records every call, with the clip in force at that moment.
// Texts measure half their height per character, so tests can compute extents. Set m_bThrowOnDraw to
// make drawing calls throw.
class RecordingViewDevice : public CViewDevice
{
public:
    enum Kind
    {
        eSetClip,
        eClearClip,
        ePush,
        ePop,
        eFill,
        ePolyline,
        eText,
        eImage,
        eInvalidate,
        ePlace,
    };
    // One entry serves all kinds: only the fields that belong to m_kind are filled, and the others
    // keep their defaults. Coordinates are stored as passed, without the pushed transforms
    // applied.
    struct Call
    {
        Kind m_kind;
        QRect m_rcClip; // the clip in force (or set by eSetClip); null when none
        QRectF m_rc;    // fill, image target, invalidated or placed rectangle
        QPointF m_pt;   // text position
        QString m_strText;
        CViewFont m_font;
        QColor m_color;
        int m_nAlign = 0;
        QSize m_imageSize;
        QPolygonF m_points;
        CViewPen m_pen;
        QTransform m_transform;
        double m_dAngle = 0.0;
    };

    explicit RecordingViewDevice(const QRect& rcSurface = QRect(0, 0, 10000, 10000), int bPrinting = 1)
        : m_rcSurface(rcSurface), m_bPrinting(bPrinting)
    {
    }

    int IsPrinting() const override { return m_bPrinting; }
    // Without a clip the whole surface is visible. A clip is returned just as it was set, not cut
    // to the surface.
    QRect GetClipBox() const override { return m_bClipped ? m_rcClip : m_rcSurface; }
    void SetClipRect(const QRect& rc) override
    {
        m_bClipped = true;
        m_rcClip = rc;
        Record(eSetClip);
    }
    void ClearClip() override
    {
        // The state is reset before recording, so the eClearClip entry itself carries a null clip.
        m_bClipped = false;
        m_rcClip = QRect();
        Record(eClearClip);
    }
    void PushTransform(const QTransform& t) override
    {
        m_transforms.push_back(t);
        Record(ePush).m_transform = t;
    }
    void PopTransform() override
    {
        // A pop without a push leaves the stack empty but is still recorded, so a test can compare
        // the numbers of ePush and ePop.
        if (!m_transforms.empty())
            m_transforms.pop_back();
        Record(ePop);
    }
    void FillRect(const QRectF& rc, const QColor& color) override
    {
        // Checked before recording, as in the other Draw methods: a call that throws leaves no
        // entry.
        Check();
        Call& call = Record(eFill);
        call.m_rc = rc;
        call.m_color = color;
    }
    void DrawPolyline(const QPolygonF& points, const CViewPen& pen) override
    {
        Check();
        Call& call = Record(ePolyline);
        call.m_points = points;
        call.m_pen = pen;
    }
    QSizeF GetTextExtent(const QString& strText, const CViewFont& font) const override
    {
        // Four characters at height 10 measure 4 * 10 * 0.5 = 20 wide and 10 high.
        return QSizeF(strText.size() * font.m_nHeight * 0.5, font.m_nHeight);
    }
    void DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font, const QColor& color,
                  int nAlign) override
    {
        Check();
        Call& call = Record(eText);
        call.m_pt = ptAt;
        call.m_strText = strText;
        call.m_font = font;
        call.m_color = color;
        call.m_nAlign = nAlign;
    }
    void DrawImage(const QRectF& rcTarget, const QImage& image, double) override
    {
        Check();
        Call& call = Record(eImage);
        call.m_rc = rcTarget;
        // Only the size in pixels is kept, not the picture.
        call.m_imageSize = image.size();
    }
    void InvalidateRect(const QRect& rc) override { Record(eInvalidate).m_rc = QRectF(rc); }
    int CanPlaceSourcePage() const override { return m_bCanPlace; }
    int PlaceSourcePage(const CSourcePage& page, const QRectF& rcPage, double dAngle) override
    {
        // Records and reports success whatever m_bCanPlace and m_bThrowOnDraw hold.
        Call& call = Record(ePlace);
        call.m_strText = page.m_strFilePath;
        call.m_rc = rcPage;
        call.m_dAngle = dAngle;
        return 1;
    }

    // Returns copies in call order, which stay valid when more calls are recorded.
    std::vector<Call> Of(Kind kind) const
    {
        std::vector<Call> result;
        for (const Call& call : m_calls)
            if (call.m_kind == kind)
                result.push_back(call);
        return result;
    }
    bool IsClipped() const { return m_bClipped; }

    std::vector<Call> m_calls;
    bool m_bThrowOnDraw = false;
    int m_bCanPlace = 0;

private:
    // The reference points into m_calls and holds only until the next entry is added, so callers
    // fill it at once.
    Call& Record(Kind kind)
    {
        Call call;
        call.m_kind = kind;
        call.m_rcClip = m_bClipped ? m_rcClip : QRect();
        m_calls.push_back(call);
        return m_calls.back();
    }
    void Check() const
    {
        if (m_bThrowOnDraw)
            throw std::runtime_error("device failure");
    }

    QRect m_rcSurface;
    int m_bPrinting;
    // Kept apart from m_rcClip so that an empty rectangle still counts as a clip.
    bool m_bClipped = false;
    QRect m_rcClip;
    std::vector<QTransform> m_transforms;
};
