#include "quillstone/reader/PopplerCodeScan.h"

#include "quillstone/reader/PictureGrey.h"

#include <QRect>
#include <QRectF>

#include <poppler/Annot.h>
#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace
{
// What a face's glyphs can draw: text faces hold at least one glyph with a curve or a slanted edge; a face
// whose every glyph is made of square blocks (as 2D-barcode faces are) could set a code as text.
enum class EFace
{
    Text,
    Blocks,
    Unreadable,
};

EFace FaceOf(FT_Face face)
{
    const long nGlyphs = std::min<long>(face->num_glyphs, 70000);
    for (long g = 0; g < nGlyphs; ++g)
    {
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g),
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            continue;
        const FT_Outline& outline = face->glyph->outline;
        int nStart = 0;
        for (int c = 0; c < outline.n_contours; ++c)
        {
            const int nEnd = outline.contours[c];
            for (int i = nStart; i <= nEnd; ++i)
            {
                const int j = i == nEnd ? nStart : i + 1;
                if (FT_CURVE_TAG(outline.tags[i]) != FT_CURVE_TAG_ON ||
                    (outline.points[i].x != outline.points[j].x &&
                     outline.points[i].y != outline.points[j].y))
                    return EFace::Text;
            }
            nStart = nEnd + 1;
        }
    }
    return EFace::Blocks;
}

std::mutex s_faceMutex;

FT_Library FaceLibrary()
{
    static FT_Library s_library = nullptr;
    static const bool s_bReady = FT_Init_FreeType(&s_library) == 0;
    return s_bReady ? s_library : nullptr;
}

EFace EmbeddedFace(const std::vector<unsigned char>& program)
{
    std::lock_guard lock(s_faceMutex);
    FT_Face face = nullptr;
    if (!FaceLibrary() ||
        FT_New_Memory_Face(FaceLibrary(), program.data(), static_cast<FT_Long>(program.size()), 0, &face))
        return EFace::Unreadable;
    const EFace eFace = FaceOf(face);
    FT_Done_Face(face);
    return eFace;
}

// The system's faces stay as they are while the worker runs: each is looked at once.
EFace SystemFace(const std::string& strPath, int nFace)
{
    std::lock_guard lock(s_faceMutex);
    static std::map<std::pair<std::string, int>, EFace> s_known;
    const auto it = s_known.find({strPath, nFace});
    if (it != s_known.end())
        return it->second;
    FT_Face face = nullptr;
    EFace eFace = EFace::Unreadable;
    if (FaceLibrary() && !FT_New_Face(FaceLibrary(), strPath.c_str(), nFace, &face))
    {
        eFace = FaceOf(face);
        FT_Done_Face(face);
    }
    s_known[{strPath, nFace}] = eFace;
    return eFace;
}

// zxing finds codes of a few pixels a module poorly: small pictures are searched enlarged to about this side.
constexpr int kDecodeSide = 240;
// The least a picture must hold to show a code: 21 modules a side.
constexpr int kMinCodeSide = 21;
// Past this many pixels searched, drawing the page costs no more.
constexpr double kMaxSearchedPixels = 4e7;
// The decoder takes a block of pixels whose shades span this many levels or fewer as one shade: no code's
// dark and light modules are told apart across less.
constexpr int kFlatRange = 24;

class CCodeScan final : public OutputDev
{
public:
    CCodeScan(double dDpi, double dPagePixels, XRef* pXref,
              const std::function<std::vector<QString>(const QImage&)>& fnRead,
              const std::function<bool()>& fnStop, TextOutputDev* pText)
        : m_dDpi(dDpi), m_dMaxPixels(std::clamp(2 * dPagePixels, 4e6, kMaxSearchedPixels)), m_pXref(pXref),
          m_fnRead(fnRead), m_fnStop(fnStop), m_pText(pText)
    {
    }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }
    bool useTilingPatternFill() override { return true; }
    bool useShadedFills(int) override { return true; }
    // The text device counts the characters of hidden layers.
    bool needCharCount() override { return m_pText != nullptr; }

    // Whether the interpretation can stop: the page has to be drawn (and its words are not read along), or
    // the caller asks.
    bool Done() const { return (m_bUnsure && !m_pText) || (m_fnStop && m_fnStop()); }

    // The text device is given every call it takes, as though it read the page alone: patterns, shadings
    // and Type 3 glyphs are not interpreted for it either way.
    void startPage(int nPage, GfxState* pState, XRef* pXref) override
    {
        if (m_pText)
            m_pText->startPage(nPage, pState, pXref);
    }
    void endPage() override
    {
        if (m_pText)
            m_pText->endPage();
    }
    void restoreState(GfxState* pState) override
    {
        if (m_pText)
            m_pText->restoreState(pState);
    }
    void updateFont(GfxState* pState) override
    {
        if (m_pText)
            m_pText->updateFont(pState);
    }
    void beginString(GfxState* pState, const GooString* pString) override
    {
        if (m_pText)
            m_pText->beginString(pState, pString);
    }
    void endString(GfxState* pState) override
    {
        if (m_pText)
            m_pText->endString(pState);
    }
    void incCharCount(int nChars) override
    {
        if (m_pText)
            m_pText->incCharCount(nChars);
    }
    void beginActualText(GfxState* pState, const GooString* pText) override
    {
        if (m_pText)
            m_pText->beginActualText(pState, pText);
    }
    void endActualText(GfxState* pState) override
    {
        if (m_pText)
            m_pText->endActualText(pState);
    }
    void processLink(AnnotLink* pLink) override
    {
        if (m_pText)
            m_pText->processLink(pLink);
    }
    // Whether nothing but the pictures searched could show a code.
    bool Sure() const
    {
        if (m_bUnsure || m_nEdges >= kUndrawnEdgeBudget)
            return false;
        // Pictures side by side could show one code between them.
        for (std::size_t i = 0; i < m_pictures.size(); ++i)
        {
            for (std::size_t j = i + 1; j < m_pictures.size(); ++j)
            {
                if (m_pictures[i].adjusted(-1, -1, 1, 1).intersects(m_pictures[j]))
                    return false;
            }
        }
        return true;
    }
    std::vector<QString>& Codes() { return m_codes; }

    bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int, int,
                           double, double) override
    {
        return Unsure();
    }
    bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return Unsure(); }
    bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return Unsure(); }
    bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return Unsure(); }
    bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading*) override { return Unsure(); }
    bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading*) override { return Unsure(); }

    void stroke(GfxState* pState) override
    {
        if (m_pText)
            m_pText->stroke(pState);
        Stroke(pState);
    }
    void clipToStrokePath(GfxState* pState) override { Stroke(pState); }
    void fill(GfxState* pState) override
    {
        if (m_pText)
            m_pText->fill(pState);
        Shapes(pState);
    }
    void eoFill(GfxState* pState) override
    {
        if (m_pText)
            m_pText->eoFill(pState);
        Shapes(pState);
    }
    void clip(GfxState* pState) override { Shapes(pState); }
    void eoClip(GfxState* pState) override { Shapes(pState); }

    void drawChar(GfxState* pState, double x, double y, double dx, double dy, double dOriginX,
                  double dOriginY, CharCode code, int nBytes, const Unicode* pUnicode, int nUnicode) override
    {
        if (m_pText)
            m_pText->drawChar(pState, x, y, dx, dy, dOriginX, dOriginY, code, nBytes, pUnicode, nUnicode);
        // Invisible text (a scan's recognised words) paints nothing.
        if (m_bUnsure || pState->getRender() == 3)
            return;
        const std::shared_ptr<GfxFont>& pFont = pState->getFont();
        if (!pFont)
            return;
        if (pFont->getType() == fontType3)
        {
            Unsure();
            return;
        }
        const Ref id = *pFont->getID();
        const auto it = m_faces.find({id.num, id.gen});
        EFace eFace = EFace::Text;
        if (it != m_faces.end())
            eFace = it->second;
        else
        {
            Ref embedded;
            if (pFont->getEmbeddedFontID(&embedded))
            {
                const std::optional<std::vector<unsigned char>> program = pFont->readEmbFontFile(m_pXref);
                eFace = program ? EmbeddedFace(*program) : EFace::Unreadable;
            }
            else if (const std::optional<GfxFontLoc> location = pFont->locateFont(m_pXref, nullptr);
                     location && location->locType == gfxFontLocExternal)
                eFace = SystemFace(location->path, location->fontNum);
            // A face that cannot be found is not drawn either.
            m_faces[{id.num, id.gen}] = eFace;
        }
        if (eFace != EFace::Text)
            Unsure();
    }

    void drawImageMask(GfxState* pState, Object* pRef, Stream* pStr, int nWidth, int nHeight, bool bInvert,
                       bool bInterpolate, bool bInline) override
    {
        // Past the scan's end the picture is skipped, as a device that reads only text skips it.
        if (m_bUnsure)
            return OutputDev::drawImageMask(pState, pRef, pStr, nWidth, nHeight, bInvert, bInterpolate,
                                            bInline);
        Grey grey;
        if (!ReadBits(pStr, nWidth, nHeight, bInvert, grey))
            return void(Unsure());
        Picture(pState, grey);
    }

    void setSoftMaskFromImageMask(GfxState*, Object*, Stream*, int, int, bool, bool, double*) override
    {
        Unsure();
    }

    void drawImage(GfxState* pState, Object* pRef, Stream* pStr, int nWidth, int nHeight,
                   GfxImageColorMap* pColours, bool bInterpolate, const int* pMaskColours,
                   bool bInline) override
    {
        if (m_bUnsure)
            return OutputDev::drawImage(pState, pRef, pStr, nWidth, nHeight, pColours, bInterpolate,
                                        pMaskColours, bInline);
        Grey grey;
        // Colours keyed out could cut a code out of a picture that shows none.
        if (pMaskColours || !ReadColours(pStr, nWidth, nHeight, pColours, grey))
            return void(Unsure());
        Picture(pState, grey);
    }

    void drawMaskedImage(GfxState* pState, Object*, Stream* pStr, int nWidth, int nHeight,
                         GfxImageColorMap* pColours, bool, Stream* pMaskStr, int nMaskWidth, int nMaskHeight,
                         bool bMaskInvert, bool) override
    {
        if (m_bUnsure)
            return;
        Grey grey, mask;
        // The mask's 0 (its 1 when inverted) lets the picture on the paper.
        if (!ReadColours(pStr, nWidth, nHeight, pColours, grey) ||
            !ReadBits(pMaskStr, nMaskWidth, nMaskHeight, bMaskInvert, mask))
            return void(Unsure());
        Picture(pState, OnPaper(grey, mask, true));
    }

    void drawSoftMaskedImage(GfxState* pState, Object*, Stream* pStr, int nWidth, int nHeight,
                             GfxImageColorMap* pColours, bool, Stream* pMaskStr, int nMaskWidth,
                             int nMaskHeight, GfxImageColorMap* pMaskColours, bool) override
    {
        if (m_bUnsure)
            return;
        Grey grey, alpha;
        if (!ReadColours(pStr, nWidth, nHeight, pColours, grey) ||
            !ReadColours(pMaskStr, nMaskWidth, nMaskHeight, pMaskColours, alpha))
            return void(Unsure());
        Picture(pState, OnPaper(grey, alpha, false));
    }

private:
    struct Grey
    {
        std::vector<unsigned char> m_pixels; // 0 black, rows packed
        int m_nWidth = 0;
        int m_nHeight = 0;
    };

    bool Unsure()
    {
        m_bUnsure = true;
        return true;
    }

    bool Sized(int nWidth, int nHeight, Grey& grey)
    {
        if (nWidth <= 0 || nHeight <= 0 || static_cast<double>(nWidth) * nHeight > m_dMaxPixels)
            return false;
        grey.m_nWidth = nWidth;
        grey.m_nHeight = nHeight;
        grey.m_pixels.assign(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight), 255);
        return true;
    }

    // A one-bit picture: black where it paints (its 0, its 1 when inverted).
    bool ReadBits(Stream* pStr, int nWidth, int nHeight, bool bInvert, Grey& grey)
    {
        if (!pStr || !Sized(nWidth, nHeight, grey))
            return false;
        ImageStream image(pStr, nWidth, 1, 1);
        image.reset();
        const unsigned char nPaint = bInvert ? 1 : 0;
        for (int y = 0; y < nHeight; ++y)
        {
            const unsigned char* pLine = image.getLine();
            if (!pLine)
                break;
            unsigned char* pOut = grey.m_pixels.data() + static_cast<std::ptrdiff_t>(y) * nWidth;
            for (int x = 0; x < nWidth; ++x)
                pOut[x] = (pLine[x] & 1) == nPaint ? 0 : 255;
        }
        image.close();
        return true;
    }

    bool ReadColours(Stream* pStr, int nWidth, int nHeight, GfxImageColorMap* pColours, Grey& grey)
    {
        if (!pStr || !pColours || !pColours->isOk() || !Sized(nWidth, nHeight, grey))
            return false;
        ImageStream image(pStr, nWidth, pColours->getNumPixelComps(), pColours->getBits());
        image.reset();
        std::vector<unsigned char> rgb;
        const bool bRgbLine = pColours->useRGBLine();
        if (bRgbLine)
            rgb.resize(static_cast<std::size_t>(nWidth) * 3);
        for (int y = 0; y < nHeight; ++y)
        {
            unsigned char* pLine = image.getLine();
            if (!pLine)
                break;
            unsigned char* pOut = grey.m_pixels.data() + static_cast<std::ptrdiff_t>(y) * nWidth;
            if (bRgbLine)
            {
                pColours->getRGBLine(pLine, rgb.data(), nWidth);
                for (int x = 0; x < nWidth; ++x)
                    pOut[x] = static_cast<unsigned char>(
                        (rgb[3 * x] * 30 + rgb[3 * x + 1] * 59 + rgb[3 * x + 2] * 11) / 100);
            }
            else
            {
                const int nComps = pColours->getNumPixelComps();
                for (int x = 0; x < nWidth; ++x)
                {
                    GfxGray gray;
                    pColours->getGray(pLine + static_cast<std::ptrdiff_t>(x) * nComps, &gray);
                    pOut[x] = colToByte(gray);
                }
            }
        }
        image.close();
        return true;
    }

    // The picture as it lies on white paper: shown where the mask lets it (bStencil: the mask's 0 shows it;
    // otherwise the mask is its opacity, 255 opaque), the larger of the two sizes, each repeated to it.
    Grey OnPaper(const Grey& picture, const Grey& mask, bool bStencil)
    {
        Grey out;
        const int w = std::max(picture.m_nWidth, mask.m_nWidth);
        const int h = std::max(picture.m_nHeight, mask.m_nHeight);
        if (!Sized(w, h, out))
            return out;
        for (int y = 0; y < h; ++y)
        {
            const unsigned char* pPicture =
                picture.m_pixels.data() +
                static_cast<std::ptrdiff_t>(y * picture.m_nHeight / h) * picture.m_nWidth;
            const unsigned char* pMask =
                mask.m_pixels.data() + static_cast<std::ptrdiff_t>(y * mask.m_nHeight / h) * mask.m_nWidth;
            unsigned char* pOut = out.m_pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
            for (int x = 0; x < w; ++x)
            {
                const int g = pPicture[x * picture.m_nWidth / w];
                const int a =
                    bStencil ? (pMask[x * mask.m_nWidth / w] ? 0 : 255) : pMask[x * mask.m_nWidth / w];
                pOut[x] = static_cast<unsigned char>(255 - a * (255 - g) / 255);
            }
        }
        return out;
    }

    // A picture painted where the state's matrix puts it: searched at least as large as the drawing shows it.
    void Picture(GfxState* pState, const Grey& grey)
    {
        if (m_bUnsure)
            return;
        if (grey.m_pixels.empty())
            return void(Unsure());
        const double* m = pState->getCTM();
        double dLeft = 1e300, dTop = 1e300, dRight = -1e300, dBottom = -1e300;
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}})
        {
            const double x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
            dLeft = std::min(dLeft, x), dRight = std::max(dRight, x);
            dTop = std::min(dTop, y), dBottom = std::max(dBottom, y);
        }
        if (!std::isfinite(dLeft) || !std::isfinite(dRight) || !std::isfinite(dTop) ||
            !std::isfinite(dBottom))
            return void(Unsure());
        m_pictures.push_back(QRectF(QPointF(dLeft, dTop), QPointF(dRight, dBottom)));
        // Whatever it shows, a picture could be one of a code's modules.
        m_nEdges += 4;
        if (grey.m_nWidth < kMinCodeSide || grey.m_nHeight < kMinCodeSide || !ModulesContrast(grey))
            return;
        // Searched as the drawings for codes show it, at half the resolution and at the full one: pixels a
        // side where the drawing puts them (points to the resolution's dots), averaged where fewer than the
        // picture's and repeated where more, as the renderer scales pictures; small ones enlarged besides,
        // as zxing reads few pixels a module poorly. Turned over where the page shows it mirrored (a mirrored
        // code does not read).
        const bool bMirrored = m[0] * m[3] - m[1] * m[2] > 0;
        const double dWidthPt = std::hypot(m[0], m[1]), dHeightPt = std::hypot(m[2], m[3]);
        for (const double dScale : {0.5, 1.0})
        {
            const double dDrawnWidth = std::ceil(dWidthPt * m_dDpi * dScale / 72);
            const double dDrawnHeight = std::ceil(dHeightPt * m_dDpi * dScale / 72);
            if (dDrawnWidth < kMinCodeSide || dDrawnHeight < kMinCodeSide)
                continue;
            // Past the page's own size the drawing is cut to the page: the picture is searched whole anyway.
            const double dPixels = dDrawnWidth * dDrawnHeight * 1.6;
            m_dSearched += dPixels;
            if (!(dPixels <= kMaxSearchedPixels) || !(m_dSearched <= kMaxSearchedPixels))
                return void(Unsure());
            const Grey drawn =
                Resampled(grey, static_cast<int>(dDrawnWidth), static_cast<int>(dDrawnHeight), bMirrored);
            // A picture larger than a corner (a scan) is searched as the page's drawing is: its corners
            // first, and whole only at the full resolution.
            const int nSide = static_cast<int>(std::ceil(60 / 25.4 * m_dDpi * dScale));
            const int w = std::min(nSide, drawn.m_nWidth), h = std::min(nSide, drawn.m_nHeight);
            if (w < drawn.m_nWidth || h < drawn.m_nHeight)
            {
                bool bFound = false;
                for (const QRect& rc : {QRect(0, 0, w, h), QRect(drawn.m_nWidth - w, 0, w, h),
                                        QRect(0, drawn.m_nHeight - h, w, h),
                                        QRect(drawn.m_nWidth - w, drawn.m_nHeight - h, w, h)})
                    bFound = Search(drawn, rc) || bFound;
                if (bFound)
                    return;
                if (dScale < 1)
                    continue;
            }
            if (Search(drawn, QRect(0, 0, drawn.m_nWidth, drawn.m_nHeight)))
                return;
        }
        const int nScale = kDecodeSide / std::max(grey.m_nWidth, grey.m_nHeight);
        if (nScale > 1)
        {
            const Grey enlarged = Resampled(grey, grey.m_nWidth * nScale, grey.m_nHeight * nScale, bMirrored);
            Search(enlarged, QRect(0, 0, enlarged.m_nWidth, enlarged.m_nHeight));
        }
    }

    // Whether two of the picture's pixels at most a module apart differ by more than a flat block's range.
    // A code's modules are at most a 21st of the picture's shorter side (c pixels): each pixel is in a cell
    // of c x c, and two pixels up to c apart in either direction lie in one square of 2 x 2 cells. Resampling
    // averages neighbouring modules closer, never further apart, so a picture that fails shows no code at
    // any size (a smooth logo, a photograph's gradients).
    static bool ModulesContrast(const Grey& grey)
    {
        const int w = grey.m_nWidth, h = grey.m_nHeight;
        const int c = (std::min(w, h) + kMinCodeSide - 1) / kMinCodeSide;
        const int nCols = (w + c - 1) / c, nRows = (h + c - 1) / c;
        std::vector<unsigned char> lo(static_cast<std::size_t>(nCols) * static_cast<std::size_t>(nRows), 255);
        std::vector<unsigned char> hi(lo.size(), 0);
        for (int y = 0; y < h; ++y)
        {
            const unsigned char* pRow = grey.m_pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
            unsigned char* pLo = lo.data() + static_cast<std::ptrdiff_t>(y / c) * nCols;
            unsigned char* pHi = hi.data() + static_cast<std::ptrdiff_t>(y / c) * nCols;
            for (int nCol = 0, x = 0; nCol < nCols; ++nCol)
            {
                unsigned char nLo = pLo[nCol], nHi = pHi[nCol];
                for (const int xEnd = std::min(w, x + c); x < xEnd; ++x)
                    nLo = std::min(nLo, pRow[x]), nHi = std::max(nHi, pRow[x]);
                pLo[nCol] = nLo, pHi[nCol] = nHi;
            }
        }
        for (int r = 0; r < nRows; ++r)
        {
            for (int k = 0; k < nCols; ++k)
            {
                int nLo = 255, nHi = 0;
                for (int rr = r; rr < std::min(nRows, r + 2); ++rr)
                    for (int kk = k; kk < std::min(nCols, k + 2); ++kk)
                    {
                        const std::size_t i = static_cast<std::size_t>(rr) * nCols + kk;
                        nLo = std::min<int>(nLo, lo[i]), nHi = std::max<int>(nHi, hi[i]);
                    }
                if (nHi - nLo > kFlatRange)
                    return true;
            }
        }
        return false;
    }

    // The picture at that size: each pixel the mean of the picture's pixels it covers, or the one it lies on.
    Grey Resampled(const Grey& grey, int nWidth, int nHeight, bool bMirrored)
    {
        Grey out;
        if (!Sized(nWidth, nHeight, out))
            return out;
        // Which of the picture's columns (rows) each of the copy's covers, from the first to before the last.
        const auto spans = [](int nIn, int nOut)
        {
            std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(nOut));
            for (int i = 0; i < nOut; ++i)
            {
                const int n0 = static_cast<int>(static_cast<long long>(i) * nIn / nOut);
                const int n1 = static_cast<int>(static_cast<long long>(i + 1) * nIn / nOut);
                spans[static_cast<std::size_t>(i)] = {n0, std::max(n0 + 1, n1)};
            }
            return spans;
        };
        const std::vector<std::pair<int, int>> columns = spans(grey.m_nWidth, nWidth);
        const bool bRepeated = nWidth >= grey.m_nWidth;
        for (int y = 0; y < nHeight; ++y)
        {
            auto [y0, y1] =
                std::pair{static_cast<int>(static_cast<long long>(y) * grey.m_nHeight / nHeight),
                          static_cast<int>(static_cast<long long>(y + 1) * grey.m_nHeight / nHeight)};
            y1 = std::max(y0 + 1, y1);
            if (bMirrored)
                std::tie(y0, y1) = std::pair{grey.m_nHeight - y1, grey.m_nHeight - y0};
            unsigned char* pOut = out.m_pixels.data() + static_cast<std::ptrdiff_t>(y) * nWidth;
            const unsigned char* pFirst =
                grey.m_pixels.data() + static_cast<std::ptrdiff_t>(y0) * grey.m_nWidth;
            if (bRepeated && y1 == y0 + 1)
            {
                for (int x = 0; x < nWidth; ++x)
                    pOut[x] = pFirst[columns[static_cast<std::size_t>(x)].first];
                continue;
            }
            for (int x = 0; x < nWidth; ++x)
            {
                const auto [x0, x1] = columns[static_cast<std::size_t>(x)];
                unsigned nSum = 0;
                for (int yy = y0; yy < y1; ++yy)
                {
                    const unsigned char* pRow =
                        grey.m_pixels.data() + static_cast<std::ptrdiff_t>(yy) * grey.m_nWidth;
                    for (int xx = x0; xx < x1; ++xx)
                        nSum += pRow[xx];
                }
                pOut[x] = static_cast<unsigned char>(nSum / static_cast<unsigned>((y1 - y0) * (x1 - x0)));
            }
        }
        return out;
    }

    // Searches the part rc of the picture on white paper with a quiet zone; true when it holds a code.
    bool Search(const Grey& grey, const QRect& rc)
    {
        if (grey.m_pixels.empty() || rc.isEmpty())
            return false;
        const int w = rc.width(), h = rc.height();
        const int nMargin = std::max(w, h) / 8;
        // A pale scan's levels are spread before the part is framed: beside the white frame they would seem
        // to span the whole range and be left as narrow as they were.
        const QImage part(grey.m_pixels.data() + static_cast<std::ptrdiff_t>(rc.y()) * grey.m_nWidth + rc.x(),
                          w, h, grey.m_nWidth, QImage::Format_Grayscale8);
        const QImage spread = SpreadGreyLevels(part);
        const QImage& shown = spread.isNull() ? part : spread;
        QImage framed(w + 2 * nMargin, h + 2 * nMargin, QImage::Format_Grayscale8);
        if (framed.isNull())
            return false;
        framed.fill(255);
        for (int y = 0; y < h; ++y)
            std::copy_n(shown.constScanLine(y), w, framed.scanLine(nMargin + y) + nMargin);
        std::vector<QString> found = m_fnRead(framed);
        for (QString& strCode : found)
        {
            if (std::find(m_codes.begin(), m_codes.end(), strCode) == m_codes.end())
                m_codes.push_back(std::move(strCode));
        }
        return !found.empty();
    }

    // The pixel a hairline takes, in points.
    double Hairline() const { return 72 / m_dDpi; }

    // Each stroked segment is a bar: a rectangle of four edges, or one for each dash; rules too long for a
    // row of modules count nothing.
    void Stroke(GfxState* pState)
    {
        if (m_bUnsure)
            return;
        const GfxPath* pPath = pState->getPath();
        const double dWidth = std::max(pState->getTransformedLineWidth(), Hairline());
        double dDashStart = 0;
        const std::vector<double>& dash = pState->getLineDash(&dDashStart);
        double dPeriod = 0;
        for (double d : dash)
            dPeriod += std::abs(d);
        dPeriod = pState->transformWidth(dPeriod);
        for (int s = 0; s < pPath->getNumSubpaths() && m_nEdges < kUndrawnEdgeBudget; ++s)
        {
            const GfxSubpath* pSub = pPath->getSubpath(s);
            const int n = pSub->getNumPoints();
            double dx0 = 0, dy0 = 0;
            pState->transform(pSub->getX(0), pSub->getY(0), &dx0, &dy0);
            bool bDrawn = false;
            const auto bar = [&](double dx1, double dy1)
            {
                const double dLength = std::hypot(dx1 - dx0, dy1 - dy0);
                dx0 = dx1, dy0 = dy1;
                // A segment of no length adds at most a cap where others meet.
                if (!(dLength > 0))
                    return;
                bDrawn = true;
                if (!dash.empty() && dPeriod > 0)
                    m_nEdges +=
                        4 * static_cast<int>(std::min(1e6, std::ceil(dLength / dPeriod) *
                                                               static_cast<double>((dash.size() + 1) / 2)));
                else if ((dLength + dWidth) / dWidth <= kRuleAspect)
                    m_nEdges += 4;
            };
            // A closed subpath already ends at its start; a curve is weighed by its chord.
            for (int i = 1; i < n; ++i)
            {
                double dx = 0, dy = 0;
                pState->transform(pSub->getX(i), pSub->getY(i), &dx, &dy);
                if (!pSub->getCurve(i))
                    bar(dx, dy);
            }
            // A subpath of no length is a dot where its caps draw one.
            if (!bDrawn)
                m_nEdges += 4;
        }
    }

    // Each filled (or clipping) subpath counts its segments, a curve three; long thin ones are rules.
    void Shapes(GfxState* pState)
    {
        if (m_bUnsure)
            return;
        const GfxPath* pPath = pState->getPath();
        for (int s = 0; s < pPath->getNumSubpaths() && m_nEdges < kUndrawnEdgeBudget; ++s)
        {
            const GfxSubpath* pSub = pPath->getSubpath(s);
            const int n = pSub->getNumPoints();
            if (n < 2)
                continue;
            double dLeft = 1e300, dTop = 1e300, dRight = -1e300, dBottom = -1e300;
            for (int i = 0; i < n; ++i)
            {
                double dx = 0, dy = 0;
                pState->transform(pSub->getX(i), pSub->getY(i), &dx, &dy);
                dLeft = std::min(dLeft, dx), dRight = std::max(dRight, dx);
                dTop = std::min(dTop, dy), dBottom = std::max(dBottom, dy);
            }
            const double dLong = std::max(dRight - dLeft, dBottom - dTop);
            const double dShort = std::max(std::min(dRight - dLeft, dBottom - dTop), Hairline());
            if (!(dLong / dShort <= kRuleAspect))
                continue;
            // Filled, an open subpath is closed by one more edge; a closed one already ends at its start.
            m_nEdges +=
                (n - 1) + (pSub->getX(n - 1) != pSub->getX(0) || pSub->getY(n - 1) != pSub->getY(0) ? 1 : 0);
        }
    }

    double m_dDpi;
    // The largest picture decoded: the page's worker may grow by eight bytes a pixel of its drawing.
    double m_dMaxPixels;
    XRef* m_pXref;
    const std::function<std::vector<QString>(const QImage&)>& m_fnRead;
    const std::function<bool()>& m_fnStop;
    TextOutputDev* m_pText;
    bool m_bUnsure = false;
    int m_nEdges = 0;
    double m_dSearched = 0;
    std::vector<QRectF> m_pictures;
    std::vector<QString> m_codes;
    std::map<std::pair<int, int>, EFace> m_faces;
};

bool ScanDone(void* pScan)
{
    return static_cast<const CCodeScan*>(pScan)->Done();
}
} // namespace

bool ReadUndrawnPageCodes(PDFDoc* pDoc, int nPage, double dDpi, bool (*fnShowAnnotation)(Annot*, void*),
                          void* pAnnotationData,
                          const std::function<std::vector<QString>(const QImage&)>& fnRead,
                          const std::function<bool()>& fnStop, std::vector<QString>& codes,
                          TextOutputDev* pText)
{
    codes.clear();
    if (!pDoc || nPage < 1 || nPage > pDoc->getNumPages() || !(dDpi > 0) || !fnRead)
        return false;
    const double dPagePixels =
        pDoc->getPageCropWidth(nPage) * pDoc->getPageCropHeight(nPage) * dDpi * dDpi / (72 * 72);
    CCodeScan scan(dDpi, dPagePixels, pDoc->getXRef(), fnRead, fnStop, pText);
    // The page as the drawing for codes reads it: the crop box, the annotations that print.
    pDoc->displayPage(&scan, nPage, 72, 72, 0, false, true, false, &ScanDone, &scan, fnShowAnnotation,
                      pAnnotationData);
    if (!scan.Sure() || (fnStop && fnStop()))
        return false;
    codes = std::move(scan.Codes());
    return true;
}
