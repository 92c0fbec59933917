#pragma once

#include "morrowfen/drawing/ViewDevice.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>
#include <string>
#include <vector>

class CViewFontCache;
class QBuffer;
class QPdfWriter;
class QTextLine;

// Writes overlay pages as a PDF document of its own making, in the forms the composer reads back from
// bytes: one content stream and one resource dictionary a page. Texts are drawn in Type 3 fonts made of the
// outlines of the glyphs they use, each with a ToUnicode map from the texts drawn, so that the words stay
// extractable; Qt's PDF writer embedded every font by looking up each code point of its plane, which cost
// more than the rest of a small job. A glyph's ToUnicode entry comes only from the texts of the document
// being written, and only where every use of the glyph stood for the same text; other glyphs read as a
// blank. A text Qt draws in a font the writer cannot copy (the boxes Qt draws where no installed font
// covers a script) leaves the document to Qt's writer. Coordinates are the overlay's dots, origin top left, y
// down, as on a painter of Qt's writer at the same resolution; the page boxes are those Qt's writer gives
// (whole points). Used by one thread.
class CPdfOverlayWriter
{
public:
    // A glyph laid out by Qt's text layout: its font, index, position (dots, from the text's origin) and
    // the text it stands for in this use (empty where none is known).
    struct Glyph
    {
        int m_nFace = -1;
        quint32 m_nGlyph = 0;
        double m_dPixelSize = 0.0;
        QPointF m_pt;
        QString m_strText;
    };

    explicit CPdfOverlayWriter(int nDpi);
    ~CPdfOverlayWriter();
    CPdfOverlayWriter(const CPdfOverlayWriter&) = delete;
    CPdfOverlayWriter& operator=(const CPdfOverlayWriter&) = delete;

    int GetDpi() const { return m_nDpi; }
    void BeginPage(const QSizeF& sizeMm);
    void EndPage();
    // The page's surface in dots.
    QRect GetSurface() const { return m_rcSurface; }

    // Each call draws on the current page: t maps its coordinates to dots, pClip (dots, untransformed)
    // trims it.
    void FillRect(const QTransform& t, const QRect* pClip, const QRectF& rc, const QColor& color);
    // Lines as Qt's painter draws them with a pen of flat caps; width 0 is one dot whatever the transform.
    void StrokePolyline(const QTransform& t, const QRect* pClip, const QPolygonF& points, const QColor& color,
                        int nWidth, bool bDotted);
    void DrawGlyphs(const QTransform& t, const QRect* pClip, const QPointF& origin,
                    const std::vector<Glyph>& glyphs, const QColor& color);
    void DrawImage(const QTransform& t, const QRect* pClip, const QRectF& rcTarget, const QImage& image,
                   double dOpacity);

    // The glyphs of a text drawn in font with its baseline starting at the origin, as QPainter::drawText
    // lays it out on Qt's PDF writer; kept for texts drawn again. None once the document is left to Qt's
    // writer.
    const std::vector<Glyph>& LayOut(const QFont& font, const QString& strText);

    // The document; the writer is done with.
    QByteArray Finish();
    // False once the drawing used what the writer cannot draw as Qt's writer does (a face Qt emboldens, a
    // glyph that is a picture); known after Finish. The document is to be drawn by Qt's writer then.
    bool IsDrawnAsQtWould() const { return m_bDrawnAsQtWould; }
    // Colours and pictures written grey (the grey output's), with the weights pictures are turned grey by.
    void SetGrey(bool bGrey) { m_bGrey = bGrey; }

private:
    struct Face;
    struct Chunk;
    // A glyph's procedure as a stream object's body, with its advance and box in glyph space.
    struct GlyphProc
    {
        std::string m_body;
        double m_dAdvance = 0.0;
        QRectF m_box;
        bool m_bOutlined = true;
    };
    static const GlyphProc& ProcOf(Face& face, quint32 nGlyph);
    static std::string StreamBody(const std::string& dict, const std::string& data, bool bCompress = true);
    // Object numbers are handed out as objects are first named; bodies are filled in later.
    int NewObject();
    void SetObject(int nObject, std::string body);
    void SetStream(int nObject, const std::string& dict, const std::string& data, bool bCompress = true);
    // The face's index; -1 for a font the writer cannot copy.
    int FaceOf(const QRawFont& font);
    int FaceByName(const QRawFont& font);
    // Sets what each glyph of the line (those from nFirst on) stands for in the text.
    void AttachTexts(const QTextLine& line, const QString& strText, std::vector<Glyph>& glyphs,
                     std::size_t nFirst, const std::vector<bool>& rightToLeft);
    std::string Begin(const QTransform& t, const QRect* pClip);
    std::string AlphaState(double dAlpha);
    const std::string& FontName(int nFace, int nChunk);
    void WriteFonts();

    int m_nDpi;
    bool m_bDrawnAsQtWould = true;
    bool m_bGrey = false;
    std::vector<std::string> m_objects; // by number - 1
    std::vector<int> m_pages;
    int m_nPages = -1; // the page tree's object
    // The current page.
    QSize m_sizePt;
    QRect m_rcSurface;
    std::string m_content;
    QHash<QByteArray, int> m_pageFonts;  // resource name to object
    QHash<QByteArray, int> m_pageImages; // resource name to object
    QHash<QByteArray, int> m_pageStates; // resource name to object
    // Document-wide.
    std::vector<std::unique_ptr<Face>> m_faces;
    QHash<QString, int> m_faceIndex;
    QHash<QRawFont, int> m_rawFaces;
    QHash<qint64, int> m_images;   // by the image's cache key
    QHash<int, int> m_alphaStates; // alpha in thousandths to object
    struct LaidKey
    {
        QString m_strFont;
        QString m_strText;
        bool operator==(const LaidKey& other) const
        {
            return m_strFont == other.m_strFont && m_strText == other.m_strText;
        }
        friend std::size_t qHash(const LaidKey& key, std::size_t seed = 0)
        {
            return qHashMulti(seed, key.m_strFont, key.m_strText);
        }
    };
    QHash<LaidKey, std::vector<Glyph>> m_laid;
    std::unique_ptr<QBuffer> m_pLayoutBuffer;
    std::unique_ptr<QPdfWriter> m_pLayoutDevice;
};

// The view device of an overlay page of CPdfOverlayWriter, drawing as CPainterViewDevice draws on Qt's
// PDF writer: the same fonts (from the cache given, or the thread's current one), text placement, lines
// and pictures. Device units are the writer's dots.
class CPdfOverlayViewDevice : public CViewDevice
{
public:
    CPdfOverlayViewDevice(CPdfOverlayWriter& writer, CViewFontCache* pFonts = nullptr);
    ~CPdfOverlayViewDevice() override;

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

private:
    const QRect* Clip() const { return m_bClipped ? &m_rcClip : nullptr; }

    CPdfOverlayWriter& m_writer;
    std::unique_ptr<CViewFontCache> m_pOwnFonts;
    CViewFontCache* m_pFonts;
    bool m_bClipped = false;
    QRect m_rcClip;
    QTransform m_world;
    QList<QTransform> m_stack;
};
