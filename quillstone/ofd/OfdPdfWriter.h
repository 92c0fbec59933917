#pragma once

#include "quillstone/ofd/OfdCanvas.h"

#include <QByteArray>
#include <QHash>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Writes OFD pages as a PDF document of its own making: paths with their pens and fill rules, clips,
// opacity as graphics states, axial, radial and triangle shadings as PDF shadings, pictures as image
// objects (JPEG and JBIG2 as they are, others deflated with their alpha as a soft mask), and texts as
// texts. A font the document embeds as TrueType is embedded cut to the glyphs drawn (glyph indices kept), one
// as OpenType as it is, each as a composite font whose codes are its glyph indices; installed faces (named
// fonts) are written as Type 3 fonts of the outlines of the glyphs used. Every font carries a ToUnicode map
// from the texts drawn, so that text extraction reads the OFD's own characters; a glyph drawn for several
// texts (glyph mappings) is drawn for each further text through another font object of the same glyphs with a
// map of its own. The same drawing gives the same bytes. Used by one thread.
class CDeflater;
class COfdPdfWriter : public COfdCanvas
{
public:
    COfdPdfWriter();
    ~COfdPdfWriter() override;
    COfdPdfWriter(const COfdPdfWriter&) = delete;
    COfdPdfWriter& operator=(const COfdPdfWriter&) = delete;

    // A page of the size given, its box in whole points as Qt's writer sizes pages.
    void BeginPage(const QSizeF& sizeMm);
    void EndPage();
    QByteArray Finish();
    // Embedded TrueType fonts cut to the glyphs drawn (the default), or embedded whole.
    void SetSubsetFonts(bool bSubset) { m_bSubsetFonts = bSubset; }

    void Save() override;
    void Restore() override;
    void Transform(const QTransform& t) override;
    void Clip(const QPainterPath& path) override;
    void MultiplyOpacity(double dOpacity) override;
    void FillPath(const QPainterPath& path, const QBrush& brush) override;
    void StrokePath(const QPainterPath& path, const QPen& pen) override;
    void DrawGlyph(const OfdGlyph& glyph) override;
    void DrawImage(const QRectF& rcTarget, const OfdPicture& picture) override;
    void FillMesh(const QPainterPath& path, const OfdMesh& mesh) override;

private:
    struct Font;
    struct Subset;
    struct Type3Glyph;
    struct State
    {
        QTransform m_matrix;
        double m_dOpacity = 1.0;
        // Whether the content has saved the graphics state for this level ("q"): only a clip needs it, as
        // every drawing sets its matrix, colours and opacity within a state of its own.
        bool m_bSaved = false;
    };
    // Consecutive glyphs of one font, colour, opacity and size are written as one text object, each placed
    // from the one before; anything else written ends it.
    struct TextRun
    {
        bool m_bOpen = false;
        int m_nFont = 0;
        QColor m_fill; // invalid where the glyphs are not filled
        int m_nFillAlpha = 0, m_nStrokeAlpha = 0;
        int m_nMode = 0;
        double m_m11 = 0, m_m12 = 0, m_m21 = 0, m_m22 = 0;
        QPointF m_origin; // where the text line matrix stands, as written
    };
    void EndText();
    int NewObject();
    void SetObject(int nObject, std::string body);
    // bShared: a stream many invoices share, compressed harder.
    void SetStream(int nObject, std::string dict, const QByteArray& data, bool bCompress, bool bShared = false);
    void PathOps(const QPainterPath& path, const QTransform* pMap);
    void Matrix(const QTransform& t);
    void Colour(const QColor& colour, bool bStroke);
    // Sets fill and stroke opacity where below one; within a saved state.
    void Opacity(double dFill, double dStroke);
    std::string Resource(std::map<std::string, int>& page, const char* pszPrefix, int nObject);
    int ShadingOf(const QBrush& brush);
    int ImageOf(const OfdPicture& picture);
    Font& FontOf(const std::shared_ptr<const OfdFace>& face);
    void WriteFont(Font& font);
    // The glyphs drawn in a composite font, in order.
    static std::vector<std::uint32_t> GlyphsOf(const Font& font);
    // The embedded TrueType font cut to the glyphs drawn, deflated; null where it cannot be cut.
    const Subset* SubsetOf(const Font& font, std::vector<std::uint32_t> glyphs);
    // A ToUnicode map of codes of nBytes each to their texts, as a stream object.
    void SetToUnicode(int nObject, const std::map<unsigned, QString>& texts, int nBytes);
    // A glyph of a Type 3 font, written once a thread where bKeep (an installed face's).
    const Type3Glyph& Type3GlyphOf(const QRawFont& raw, quint32 nGlyph, bool bKeep);

    std::vector<std::string> m_objects; // by number - 1
    std::vector<int> m_pages;
    int m_nPageTree = 0;
    // The current page.
    bool m_bInPage = false;
    QSizeF m_sizePt;
    std::string m_content;
    std::vector<State> m_states;
    TextRun m_run;
    std::map<std::string, int> m_pageFonts, m_pageImages, m_pageStates, m_pageShadings;
    // Document-wide.
    std::vector<std::unique_ptr<Font>> m_fonts;
    std::map<const OfdFace*, Font*> m_fontByFace;
    std::map<std::pair<int, int>, int> m_alphaStates;
    QHash<QByteArray, int> m_images;
    CDeflater* m_pDeflater; // the thread's
    bool m_bSubsetFonts = true;
};
