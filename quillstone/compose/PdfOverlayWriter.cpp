#include "quillstone/compose/PdfOverlayWriter.h"

#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewTextPlacement.h"
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/reader/PdfNumberText.h"

#include <QBuffer>
#include <QGlyphRun>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>

namespace
{
// Glyph space of the Type 3 fonts: a thousandth of the em, as in most font programs' widths.
constexpr double kUnitsPerEm = 1000.0;
// Codes of a simple font, code 0 left to a blank glyph half an em wide: text extraction guesses a Type 3
// font's scale from the first glyph with a width, taking it for half an em.
constexpr std::size_t kCodesPerFont = 255;
// A stream this short is stored: it would not get shorter.
constexpr std::size_t kMinCompressed = 26;

// A number as PDF writes it: no exponent, no trailing zeros, to nDecimals places.
void Num(std::string& out, double d, int nDecimals = 6)
{
    if (!std::isfinite(d) || std::abs(d) < 1e-7 || std::abs(d) >= 1e12)
    {
        out += '0';
        return;
    }
    // Text positions are whole 64ths, whose decimals are exact in six places: written without a
    // conversion.
    const double d64 = d * 64.0;
    if (nDecimals >= 6 && std::abs(d64) < 1e15 && d64 == std::floor(d64))
    {
        long long n = static_cast<long long>(d64);
        if (n < 0)
        {
            out += '-';
            n = -n;
        }
        out += std::to_string(n / 64);
        if (const int nFraction = static_cast<int>(n % 64))
        {
            // nFraction / 64 = nFraction * 15625 / 10^6.
            char digits[8] = {'.'};
            int nValue = nFraction * 15625;
            for (int i = 6; i >= 1; --i, nValue /= 10)
                digits[i] = char('0' + nValue % 10);
            int nLength = 7;
            while (digits[nLength - 1] == '0')
                --nLength;
            out.append(digits, static_cast<std::size_t>(nLength));
        }
        return;
    }
    AppendPdfFixed(out, d, nDecimals);
}

std::string Nums(std::initializer_list<double> values)
{
    std::string out;
    for (double d : values)
    {
        if (!out.empty())
            out += ' ';
        Num(out, d);
    }
    return out;
}

std::string Int(long long n)
{
    return std::to_string(n);
}

std::string Ref(int nObject)
{
    return Int(nObject) + " 0 R";
}

std::string Hex2(unsigned n)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[(n >> 4) & 0xFu], kDigits[n & 0xFu]};
}

// The text's UTF-16BE in hexadecimal, as ToUnicode maps give it.
std::string Utf16Hex(const QString& str)
{
    std::string out;
    char buf[8];
    for (const QChar c : str)
    {
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c.unicode()));
        out += buf;
    }
    return out;
}

// Glyph outlines in thousandths of the em, to a tenth: finer than any printer resolves.
void AppendPath(std::string& out, const QPainterPath& path, double dScaleY)
{
    auto point = [&out, dScaleY](const QPainterPath::Element& e)
    {
        Num(out, e.x, 1);
        out += ' ';
        Num(out, e.y * dScaleY, 1);
        out += ' ';
    };
    for (int i = 0; i < path.elementCount(); ++i)
    {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type)
        {
        case QPainterPath::MoveToElement:
            point(e);
            out += "m\n";
            break;
        case QPainterPath::LineToElement:
            point(e);
            out += "l\n";
            break;
        case QPainterPath::CurveToElement:
            point(e);
            point(path.elementAt(i + 1));
            point(path.elementAt(i + 2));
            out += "c\n";
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
}

// A colour for op (rg or RG); in grey its grey, with the weights pictures are turned grey by.
std::string Color(const QColor& color, const char* op, bool bGrey)
{
    const QColor rgb = color.toRgb();
    if (bGrey)
        return Nums({0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF()}) + ' ' +
               (op[0] == 'r' ? "g" : "G") + '\n';
    return Nums({rgb.redF(), rgb.greenF(), rgb.blueF()}) + ' ' + op + '\n';
}
} // namespace

// A face's glyphs, in fonts of 255 codes each after the blank, codes handed out in the order glyphs are
// first drawn.
struct CPdfOverlayWriter::Chunk
{
    int m_nObject = 0;
    std::string m_strName;         // its resource name, with the slash
    int m_nPage = -1;              // the last page whose resources name it
    std::vector<quint32> m_glyphs; // by code
};

struct CPdfOverlayWriter::Face
{
    QString m_strKey;
    QRawFont m_font;             // as drawn
    QRawFont m_unit;             // at a pixel size of kUnitsPerEm, made when a glyph is first written
    QHash<quint32, int> m_codes; // glyph to code over all chunks
    std::vector<Chunk> m_chunks;
    QHash<quint32, QString> m_texts; // glyph to the text it stood for in this document
    QSet<quint32> m_ambiguous;       // glyphs that stood for different texts
};

CPdfOverlayWriter::CPdfOverlayWriter(int nDpi) : m_nDpi(nDpi)
{
    m_nPages = NewObject();
}

CPdfOverlayWriter::~CPdfOverlayWriter() = default;

int CPdfOverlayWriter::NewObject()
{
    m_objects.emplace_back();
    return static_cast<int>(m_objects.size());
}

void CPdfOverlayWriter::SetObject(int nObject, std::string body)
{
    m_objects[static_cast<std::size_t>(nObject - 1)] = std::move(body);
}

std::string CPdfOverlayWriter::StreamBody(const std::string& dict, const std::string& data, bool bCompress)
{
    std::string body = "<<" + dict;
    if (bCompress && data.size() >= kMinCompressed)
    {
        const std::string packed = DeflatePdfStream(data.data(), data.size(), 1);
        body += "/Filter /FlateDecode /Length " + Int(static_cast<long long>(packed.size())) + ">>\nstream\n";
        body += packed;
    }
    else
    {
        body += "/Length " + Int(static_cast<long long>(data.size())) + ">>\nstream\n";
        body += data;
    }
    body += "\nendstream";
    return body;
}

void CPdfOverlayWriter::SetStream(int nObject, const std::string& dict, const std::string& data,
                                  bool bCompress)
{
    SetObject(nObject, StreamBody(dict, data, bCompress));
}

void CPdfOverlayWriter::BeginPage(const QSizeF& sizeMm)
{
    // Qt's writer gives its pages whole points; placing them relies on the same boxes.
    m_sizePt = QPageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch).sizePoints();
    m_rcSurface =
        QRect(0, 0, qRound(m_sizePt.width() * m_nDpi / 72.0), qRound(m_sizePt.height() * m_nDpi / 72.0));
    m_content.clear();
    m_pageFonts.clear();
    m_pageImages.clear();
    m_pageStates.clear();
    const double k = 72.0 / m_nDpi;
    m_content = Nums({k, 0, 0, -k, 0, static_cast<double>(m_sizePt.height())}) + " cm\n";
}

void CPdfOverlayWriter::EndPage()
{
    auto names = [](const QHash<QByteArray, int>& objects)
    {
        std::vector<std::pair<QByteArray, int>> sorted(objects.keyValueBegin(), objects.keyValueEnd());
        std::sort(sorted.begin(), sorted.end());
        std::string out = "<<";
        for (const auto& [name, nObject] : sorted)
            out += '/' + name.toStdString() + ' ' + Ref(nObject);
        return out + ">>";
    };
    const int nPage = NewObject();
    const int nContents = NewObject();
    const int nResources = NewObject();
    SetStream(nContents, std::string(), m_content);
    std::string resources = "<<";
    if (!m_pageStates.isEmpty())
        resources += "/ExtGState " + names(m_pageStates);
    if (!m_pageFonts.isEmpty())
        resources += "/Font " + names(m_pageFonts);
    if (!m_pageImages.isEmpty())
        resources += "/XObject " + names(m_pageImages);
    SetObject(nResources, resources + ">>");
    SetObject(nPage, "<</Type /Page /Parent " + Ref(m_nPages) + " /MediaBox [0 0 " + Int(m_sizePt.width()) +
                         ' ' + Int(m_sizePt.height()) + "] /Contents " + Ref(nContents) + " /Resources " +
                         Ref(nResources) + ">>");
    m_pages.push_back(nPage);
    m_content.clear();
}

std::string CPdfOverlayWriter::Begin(const QTransform& t, const QRect* pClip)
{
    std::string out = "q\n";
    if (pClip)
        out +=
            Nums({double(pClip->x()), double(pClip->y()), double(pClip->width()), double(pClip->height())}) +
            " re W n\n";
    if (!t.isIdentity())
        out += Nums({t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) + " cm\n";
    return out;
}

std::string CPdfOverlayWriter::AlphaState(double dAlpha)
{
    const int nAlpha = qBound(0, qRound(dAlpha * 1000.0), 1000);
    if (nAlpha >= 1000)
        return std::string();
    int& nObject = m_alphaStates[nAlpha];
    if (!nObject)
    {
        nObject = NewObject();
        const std::string a = Nums({nAlpha / 1000.0});
        SetObject(nObject, "<</Type /ExtGState /CA " + a + " /ca " + a + ">>");
    }
    const QByteArray name = "A" + QByteArray::number(nAlpha);
    m_pageStates.insert(name, nObject);
    return '/' + name.toStdString() + " gs\n";
}

void CPdfOverlayWriter::FillRect(const QTransform& t, const QRect* pClip, const QRectF& rc,
                                 const QColor& color)
{
    m_content += Begin(t, pClip) + AlphaState(color.alphaF()) + Color(color, "rg", m_bGrey) +
                 Nums({rc.x(), rc.y(), rc.width(), rc.height()}) + " re f\nQ\n";
}

void CPdfOverlayWriter::StrokePolyline(const QTransform& t, const QRect* pClip, const QPolygonF& points,
                                       const QColor& color, int nWidth, bool bDotted)
{
    if (points.size() < 2)
        return;
    std::string& out = m_content;
    // A cosmetic pen is a dot wide on the page, whatever the transform: its line is stroked after it.
    const bool bCosmetic = nWidth <= 0;
    const QPolygonF path = bCosmetic ? t.map(points) : points;
    const double dWidth = bCosmetic ? 1.0 : nWidth;
    out += Begin(bCosmetic ? QTransform() : t, pClip) + AlphaState(color.alphaF()) + Color(color, "RG", m_bGrey);
    out += Nums({dWidth}) + " w 0 J 2 j ";
    out += bDotted ? "[" + Nums({dWidth, dWidth}) + "] 0 d\n" : std::string("[] 0 d\n");
    for (int i = 0; i < path.size(); ++i)
        out += Nums({path[i].x(), path[i].y()}) + (i ? " l\n" : " m\n");
    out += "S\nQ\n";
}

int CPdfOverlayWriter::FaceOf(const QRawFont& font)
{
    // Where no installed font covers a script, Qt draws boxes with a font that has no face: no family
    // (asking for it faults inside Qt), no size and no outlines to copy.
    if (!font.isValid() || font.pixelSize() <= 0)
        return -1;
    // Raw fonts of one engine compare equal at once; the face's names are read only for a new engine.
    auto known = m_rawFaces.find(font);
    if (known != m_rawFaces.end())
        return *known;
    const int nFace = FaceByName(font);
    m_rawFaces.insert(font, nFace);
    return nFace;
}

int CPdfOverlayWriter::FaceByName(const QRawFont& font)
{
    // One Type 3 font family per face, whatever the sizes it is drawn at.
    const QString key = font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n') +
                        QString::number(font.weight()) + QLatin1Char('\n') + QString::number(font.style());
    auto it = m_faceIndex.find(key);
    if (it != m_faceIndex.end())
        return *it;
    auto face = std::make_unique<Face>();
    face->m_strKey = key;
    face->m_font = font;
    m_faces.push_back(std::move(face));
    // A bold face that Qt makes by emboldening a lighter one has outlines that are not what it draws.
    if (font.weight() >= QFont::Bold)
    {
        const QByteArray os2 = font.fontTable("OS/2");
        const bool bLighter =
            os2.size() >= 6
                ? (uchar(os2[4]) << 8 | uchar(os2[5])) < QFont::DemiBold
                : !font.styleName().contains(QRegularExpression(QStringLiteral("bold|black|heavy"),
                                                                QRegularExpression::CaseInsensitiveOption));
        m_bDrawnAsQtWould = m_bDrawnAsQtWould && !bLighter;
    }
    const int nFace = static_cast<int>(m_faces.size()) - 1;
    m_faceIndex.insert(key, nFace);
    return nFace;
}

const std::vector<CPdfOverlayWriter::Glyph>& CPdfOverlayWriter::LayOut(const QFont& font,
                                                                       const QString& strText)
{
    const LaidKey key{font.key(), strText};
    auto it = m_laid.find(key);
    if (it != m_laid.end())
        return *it;
    std::vector<Glyph>& glyphs = m_laid[key];
    if (!m_pLayoutDevice)
    {
        // Texts are laid out for Qt's PDF writer as its painter lays them out, on the same 64ths.
        m_pLayoutBuffer = std::make_unique<QBuffer>();
        m_pLayoutDevice = std::make_unique<QPdfWriter>(m_pLayoutBuffer.get());
        m_pLayoutDevice->setResolution(m_nDpi);
    }
    QTextLayout layout(strText, font, m_pLayoutDevice.get());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // Qt's painter draws a text on one line whatever breaks it holds.
    std::vector<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        lines.push_back(line);
    layout.endLayout();
    double dX = 0.0;
    for (QTextLine& line : lines)
    {
        const double dBaseline = line.y() + line.ascent();
        const std::size_t nFirst = glyphs.size();
        std::vector<bool> rightToLeft;
        for (const QGlyphRun& run : line.glyphRuns())
        {
            const QRawFont raw = run.rawFont();
            const int nFace = FaceOf(raw);
            if (nFace < 0)
            {
                m_bDrawnAsQtWould = false;
                glyphs.clear();
                return glyphs;
            }
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i)
            {
                glyphs.push_back({nFace, indexes[i], raw.pixelSize(),
                                  QPointF(positions[i].x() - line.x() + dX, positions[i].y() - dBaseline),
                                  QString()});
                rightToLeft.push_back(run.isRightToLeft());
            }
        }
        AttachTexts(line, strText, glyphs, nFirst, rightToLeft);
        dX += line.naturalTextWidth();
    }
    return glyphs;
}

void CPdfOverlayWriter::AttachTexts(const QTextLine& line, const QString& strText, std::vector<Glyph>& glyphs,
                                    std::size_t nFirst, const std::vector<bool>& rightToLeft)
{
    // The glyphs of the line by font, index and place (Qt places glyphs on 64ths); by font and index too,
    // for a glyph drawn once in the line.
    auto placeKey = [](int nFace, quint32 nGlyph, const QPointF& pt)
    { return std::make_tuple(nFace, nGlyph, qRound64(pt.x() * 64.0), qRound64(pt.y() * 64.0)); };
    std::map<std::tuple<int, quint32, qint64, qint64>, std::size_t> byPlace;
    std::map<std::pair<int, quint32>, std::size_t> byIndex; // nNone where drawn more than once
    constexpr std::size_t nNone = ~std::size_t(0);
    {
        std::size_t n = nFirst;
        for (const QGlyphRun& run : line.glyphRuns())
        {
            const int nFace = FaceOf(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && n < glyphs.size(); ++i, ++n)
            {
                byPlace.emplace(placeKey(nFace, indexes[i], positions[i]), n);
                const auto [at, bNew] = byIndex.emplace(std::make_pair(nFace, indexes[i]), n);
                if (!bNew)
                    at->second = nNone;
            }
        }
    }
    // Characters (a pair of surrogates is one; a lone surrogate stands for none) whose glyphs overlap form
    // a cluster, as the shaper made them: a ligature is one glyph of several characters, an accent a
    // glyph of its own or one with its letter, a syllable of an Indic script glyphs of its characters in
    // another order.
    struct Cluster
    {
        std::vector<QString> m_chars;
        std::vector<std::size_t> m_glyphs;
        int m_nInto = -1;
    };
    std::vector<Cluster> clusters;
    std::map<std::size_t, int> clusterOf;
    auto root = [&clusters](int n)
    {
        while (clusters[static_cast<std::size_t>(n)].m_nInto >= 0)
            n = clusters[static_cast<std::size_t>(n)].m_nInto;
        return n;
    };
    const int nEnd = line.textStart() + line.textLength();
    for (int nChar = line.textStart(); nChar < nEnd;)
    {
        const QChar c = strText.at(nChar);
        const int nLength =
            c.isHighSurrogate() && nChar + 1 < nEnd && strText.at(nChar + 1).isLowSurrogate() ? 2 : 1;
        std::vector<std::size_t> mine;
        for (const QGlyphRun& run : line.glyphRuns(nChar, nLength))
        {
            const int nFace = FaceOf(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            {
                auto at = byPlace.find(placeKey(nFace, indexes[i], positions[i]));
                if (at != byPlace.end())
                {
                    mine.push_back(at->second);
                    continue;
                }
                auto once = byIndex.find({nFace, indexes[i]});
                if (once != byIndex.end() && once->second != nNone)
                    mine.push_back(once->second);
            }
        }
        // Readers turn a noncharacter or U+0000 into another character: such a character stands for none.
        const char32_t ucs4 = nLength == 2 ? QChar::surrogateToUcs4(c, strText.at(nChar + 1)) : c.unicode();
        const bool bNone = (nLength == 1 && c.isSurrogate()) || ucs4 == 0 || QChar::isNonCharacter(ucs4);
        const QString strChar = bNone ? QString() : strText.mid(nChar, nLength);
        nChar += nLength;
        if (mine.empty())
            continue;
        int nCluster = -1;
        for (std::size_t nGlyph : mine)
        {
            auto of = clusterOf.find(nGlyph);
            if (of == clusterOf.end())
                continue;
            const int nRoot = root(of->second);
            if (nCluster < 0)
                nCluster = nRoot;
            else if (nRoot != nCluster)
            {
                Cluster& into = clusters[static_cast<std::size_t>(std::min(nRoot, nCluster))];
                Cluster& from = clusters[static_cast<std::size_t>(std::max(nRoot, nCluster))];
                into.m_chars.insert(into.m_chars.end(), from.m_chars.begin(), from.m_chars.end());
                into.m_glyphs.insert(into.m_glyphs.end(), from.m_glyphs.begin(), from.m_glyphs.end());
                from = Cluster{{}, {}, std::min(nRoot, nCluster)};
                nCluster = std::min(nRoot, nCluster);
            }
        }
        if (nCluster < 0)
        {
            clusters.emplace_back();
            nCluster = static_cast<int>(clusters.size()) - 1;
        }
        Cluster& cluster = clusters[static_cast<std::size_t>(nCluster)];
        if (!strChar.isEmpty())
            cluster.m_chars.push_back(strChar);
        for (std::size_t nGlyph : mine)
        {
            if (clusterOf.emplace(nGlyph, nCluster).second)
                cluster.m_glyphs.push_back(nGlyph);
        }
    }
    // A cluster of one glyph stands for all its characters in order; one of as many glyphs as characters
    // pairs them in the order of the text; otherwise its first glyph stands for all of them and the
    // others for nothing.
    constexpr qsizetype kMaxText = 64;
    for (Cluster& cluster : clusters)
    {
        if (cluster.m_nInto >= 0 || cluster.m_chars.empty() || cluster.m_glyphs.empty())
            continue;
        std::vector<std::size_t>& order = cluster.m_glyphs;
        std::sort(order.begin(), order.end());
        if (rightToLeft[order.front() - nFirst])
            std::reverse(order.begin(), order.end());
        if (order.size() == cluster.m_chars.size())
        {
            for (std::size_t i = 0; i < order.size(); ++i)
                glyphs[order[i]].m_strText = cluster.m_chars[i];
            continue;
        }
        QString strAll;
        for (const QString& strChar : cluster.m_chars)
            strAll += strChar;
        if (strAll.size() <= kMaxText)
            glyphs[order.front()].m_strText = strAll;
    }
}

const std::string& CPdfOverlayWriter::FontName(int nFace, int nChunk)
{
    Face& face = *m_faces[static_cast<std::size_t>(nFace)];
    Chunk& chunk = face.m_chunks[static_cast<std::size_t>(nChunk)];
    if (!chunk.m_nObject)
        chunk.m_nObject = NewObject();
    if (chunk.m_strName.empty())
        chunk.m_strName = "/T" + Int(nFace) + "_" + Int(nChunk);
    if (chunk.m_nPage != static_cast<int>(m_pages.size()))
    {
        chunk.m_nPage = static_cast<int>(m_pages.size());
        m_pageFonts.insert(QByteArray::fromStdString(chunk.m_strName.substr(1)), chunk.m_nObject);
    }
    return chunk.m_strName;
}

void CPdfOverlayWriter::DrawGlyphs(const QTransform& t, const QRect* pClip, const QPointF& origin,
                                   const std::vector<Glyph>& glyphs, const QColor& color)
{
    if (glyphs.empty() || !m_bDrawnAsQtWould)
        return;
    std::string& out = m_content;
    out += Begin(t, pClip) + AlphaState(color.alphaF()) + Color(color, "rg", m_bGrey) + "BT\n1 0 0 -1 0 0 Tm\n";
    int nFont = -1;
    double dSize = -1.0;
    QPointF ptLast;
    for (const Glyph& glyph : glyphs)
    {
        Face& face = *m_faces[static_cast<std::size_t>(glyph.m_nFace)];
        auto it = face.m_codes.find(glyph.m_nGlyph);
        if (it == face.m_codes.end())
        {
            if (face.m_chunks.empty() || face.m_chunks.back().m_glyphs.size() >= kCodesPerFont)
                face.m_chunks.emplace_back();
            face.m_chunks.back().m_glyphs.push_back(glyph.m_nGlyph);
            const int nCode = static_cast<int>((face.m_chunks.size() - 1) * kCodesPerFont +
                                               face.m_chunks.back().m_glyphs.size() - 1);
            it = face.m_codes.insert(glyph.m_nGlyph, nCode);
        }
        if (!glyph.m_strText.isEmpty())
        {
            auto text = face.m_texts.find(glyph.m_nGlyph);
            if (text == face.m_texts.end())
                face.m_texts.insert(glyph.m_nGlyph, glyph.m_strText);
            else if (*text != glyph.m_strText && text->normalized(QString::NormalizationForm_C) !=
                                                     glyph.m_strText.normalized(QString::NormalizationForm_C))
                face.m_ambiguous.insert(glyph.m_nGlyph);
        }
        const int nChunk = *it / int(kCodesPerFont);
        const int nKey = glyph.m_nFace * 65536 + nChunk;
        if (nKey != nFont || glyph.m_dPixelSize != dSize)
        {
            out += FontName(glyph.m_nFace, nChunk) + ' ' + Nums({glyph.m_dPixelSize}) + " Tf\n";
            nFont = nKey;
            dSize = glyph.m_dPixelSize;
        }
        // Text space is turned upright by the matrix above: positions go down as y grows.
        const QPointF pt = origin + glyph.m_pt;
        out += Nums({pt.x() - ptLast.x(), -(pt.y() - ptLast.y())}) + " Td <" +
               Hex2(unsigned(*it % int(kCodesPerFont) + 1)) + "> Tj\n";
        ptLast = pt;
    }
    out += "ET\nQ\n";
}

namespace
{
// A picture's image object and soft mask (empty when it is opaque) as stream bodies, the soft mask's to be
// referred to by the image's "/SMask %1 0 R".
struct PackedImage
{
    QImage m_image;
    bool m_bGrey = false;
    std::string m_strImage;
    std::string m_strMask;
};

PackedImage Pack(const QImage& image, bool bGrey,
                 const std::function<std::string(const std::string&, const std::string&)>& body)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int nWidth = argb.width();
    const int nHeight = argb.height();
    std::string rgb(std::size_t(nWidth) * std::size_t(nHeight) * (bGrey ? 1 : 3), '\0');
    std::string alpha(std::size_t(nWidth) * std::size_t(nHeight), '\0');
    char* pRgb = rgb.data();
    char* pAlpha = alpha.data();
    unsigned nAll = 255;
    for (int y = 0; y < nHeight; ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < nWidth; ++x)
        {
            const QRgb px = line[x];
            if (bGrey)
                *pRgb++ = char((299 * qRed(px) + 587 * qGreen(px) + 114 * qBlue(px) + 500) / 1000);
            else
            {
                *pRgb++ = char(qRed(px));
                *pRgb++ = char(qGreen(px));
                *pRgb++ = char(qBlue(px));
            }
            *pAlpha++ = char(qAlpha(px));
            nAll &= unsigned(qAlpha(px));
        }
    }
    const std::string size = " /Width " + Int(nWidth) + " /Height " + Int(nHeight) + " /BitsPerComponent 8";
    PackedImage packed;
    packed.m_image = image;
    packed.m_bGrey = bGrey;
    std::string dict =
        "/Type /XObject /Subtype /Image" + size + (bGrey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB");
    if (nAll != 255)
    {
        packed.m_strMask = body("/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray ", alpha);
        dict += " /SMask %1 0 R";
    }
    packed.m_strImage = body(dict + ' ', rgb);
    return packed;
}
} // namespace

void CPdfOverlayWriter::DrawImage(const QTransform& t, const QRect* pClip, const QRectF& rcTarget,
                                  const QImage& image, double dOpacity)
{
    if (image.isNull())
        return;
    int& nObject = m_images[image.cacheKey()];
    if (!nObject)
    {
        // A job's stamp is packed again by every job that draws it: the last few pictures are kept, by
        // their pixels, on the thread.
        constexpr std::size_t kMaxKeptImages = 8;
        thread_local std::vector<PackedImage> t_kept;
        auto it = std::find_if(t_kept.begin(), t_kept.end(),
                               [&](const PackedImage& kept)
                               { return kept.m_bGrey == m_bGrey && kept.m_image == image; });
        if (it == t_kept.end())
        {
            if (t_kept.size() >= kMaxKeptImages)
                t_kept.erase(t_kept.begin());
            t_kept.push_back(Pack(image, m_bGrey, [](const std::string& dict, const std::string& data)
                                  { return StreamBody(dict, data); }));
            it = t_kept.end() - 1;
        }
        nObject = NewObject();
        std::string strImage = it->m_strImage;
        if (!it->m_strMask.empty())
        {
            const int nMask = NewObject();
            SetObject(nMask, it->m_strMask);
            const std::size_t nAt = strImage.find("%1");
            strImage.replace(nAt, 2, Int(nMask));
        }
        SetObject(nObject, std::move(strImage));
    }
    const QByteArray name = "I" + QByteArray::number(nObject);
    m_pageImages.insert(name, nObject);
    m_content += Begin(t, pClip) + AlphaState(dOpacity) +
                 Nums({rcTarget.width(), 0, 0, -rcTarget.height(), rcTarget.x(), rcTarget.bottom()}) +
                 " cm /" + name.toStdString() + " Do\nQ\n";
}

const CPdfOverlayWriter::GlyphProc& CPdfOverlayWriter::ProcOf(Face& face, quint32 nGlyph)
{
    // Jobs drawn one after another on a thread draw the same few glyphs: their outlines are kept, within a
    // bound, instead of being read and written again for every document.
    constexpr int kMaxKeptGlyphs = 8192;
    thread_local QHash<QString, QHash<quint32, GlyphProc>> t_kept;
    thread_local int t_nKept = 0;
    QHash<quint32, GlyphProc>& kept = t_kept[face.m_strKey];
    auto it = kept.find(nGlyph);
    if (it != kept.end())
        return *it;
    if (t_nKept >= kMaxKeptGlyphs)
    {
        t_kept.clear();
        t_nKept = 0;
        return ProcOf(face, nGlyph);
    }
    if (!face.m_unit.isValid())
    {
        face.m_unit = face.m_font;
        face.m_unit.setPixelSize(kUnitsPerEm);
    }
    GlyphProc glyph;
    const QList<QPointF> advances = face.m_unit.advancesForGlyphIndexes(QList<quint32>{nGlyph});
    glyph.m_dAdvance = advances.isEmpty() ? 0.0 : advances.front().x();
    const QPainterPath path = face.m_unit.pathForGlyph(nGlyph);
    // A glyph with ink but no outline is a picture (a bitmap font's, a colour emoji's).
    glyph.m_bOutlined = !path.isEmpty() || face.m_unit.boundingRect(nGlyph).isEmpty();
    // Outlines are y down; glyph space is y up.
    std::string proc = Nums({glyph.m_dAdvance}) + " 0 d0\n";
    if (!path.isEmpty())
    {
        AppendPath(proc, path, -1.0);
        proc += "f\n";
        const QRectF rc = path.boundingRect();
        glyph.m_box = QRectF(rc.left(), -rc.bottom(), rc.width(), rc.height());
    }
    glyph.m_body = StreamBody(std::string(), proc);
    ++t_nKept;
    return *kept.insert(nGlyph, std::move(glyph));
}

void CPdfOverlayWriter::WriteFonts()
{
    for (std::size_t nFace = 0; nFace < m_faces.size(); ++nFace)
    {
        Face& face = *m_faces[nFace];
        for (Chunk& chunk : face.m_chunks)
        {
            if (!chunk.m_nObject)
                chunk.m_nObject = NewObject();
            const std::vector<quint32>& glyphs = chunk.m_glyphs;
            const int nBlank = NewObject();
            SetStream(nBlank, std::string(), "500 0 d0\n");
            std::string procs = "<</blank " + Ref(nBlank);
            std::string differences = "[0 /blank";
            std::string widths = "[500";
            std::string map;
            int nMapped = 0;
            std::string mapBlock;
            QRectF box;
            for (std::size_t nCode = 0; nCode < glyphs.size(); ++nCode)
            {
                const quint32 nGlyph = glyphs[nCode];
                const GlyphProc& glyph = ProcOf(face, nGlyph);
                m_bDrawnAsQtWould = m_bDrawnAsQtWould && glyph.m_bOutlined;
                const double dAdvance = glyph.m_dAdvance;
                box |= glyph.m_box;
                const int nProc = NewObject();
                SetObject(nProc, glyph.m_body);
                const int nCharCode = static_cast<int>(nCode) + 1;
                const std::string glyphName = "g" + Int(nCharCode);
                procs += '/' + glyphName + ' ' + Ref(nProc);
                differences += " /" + glyphName;
                widths += ' ' + Nums({dAdvance});
                // Every code is mapped: readers take a code without an entry for a character of its own
                // (poppler the code's value, others U+FFFD).
                QString strText = face.m_ambiguous.contains(nGlyph) ? QString() : face.m_texts.value(nGlyph);
                if (strText.isEmpty())
                    strText = QStringLiteral(" ");
                mapBlock += '<' + Hex2(unsigned(nCharCode)) + "> <" + Utf16Hex(strText) + ">\n";
                if (++nMapped % 100 == 0)
                {
                    map += "100 beginbfchar\n" + mapBlock + "endbfchar\n";
                    mapBlock.clear();
                }
            }
            if (nMapped % 100)
                map += Int(nMapped % 100) + " beginbfchar\n" + mapBlock + "endbfchar\n";
            const int nToUnicode = NewObject();
            SetStream(nToUnicode, std::string(),
                      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
                          map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
            SetObject(chunk.m_nObject, "<</Type /Font /Subtype /Type3 /FontBBox [" +
                                           Nums({std::floor(box.left()), std::floor(box.top()),
                                                 std::ceil(box.right()), std::ceil(box.bottom())}) +
                                           "] /FontMatrix [0.001 0 0 0.001 0 0] /Resources <<>> /CharProcs " +
                                           procs + ">> /Encoding <</Type /Encoding /Differences " +
                                           differences + "]>> /FirstChar 0 /LastChar " + Int(glyphs.size()) +
                                           " /Widths " + widths + "] /ToUnicode " + Ref(nToUnicode) + ">>");
        }
    }
}

QByteArray CPdfOverlayWriter::Finish()
{
    WriteFonts();
    std::string kids;
    for (int nPage : m_pages)
        kids += (kids.empty() ? "" : " ") + Ref(nPage);
    SetObject(m_nPages, "<</Type /Pages /Kids [" + kids + "] /Count " +
                            Int(static_cast<long long>(m_pages.size())) + ">>");
    const int nCatalog = NewObject();
    SetObject(nCatalog, "<</Type /Catalog /Pages " + Ref(m_nPages) + ">>");
    QByteArray out("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> offsets;
    offsets.reserve(m_objects.size());
    for (std::size_t i = 0; i < m_objects.size(); ++i)
    {
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n";
        out.append(m_objects[i].data(), static_cast<qsizetype>(m_objects[i].size()));
        out += "\nendobj\n";
    }
    const qsizetype nXref = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(m_objects.size() + 1)) + "\n0000000000 65535 f \n";
    char line[24];
    for (qsizetype nOffset : offsets)
    {
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(nOffset));
        out += line;
    }
    out += "trailer\n<</Size " + QByteArray::number(qulonglong(m_objects.size() + 1)) + " /Root " +
           QByteArray::number(nCatalog) + " 0 R>>\nstartxref\n" + QByteArray::number(qlonglong(nXref)) +
           "\n%%EOF\n";
    return out;
}

CPdfOverlayViewDevice::CPdfOverlayViewDevice(CPdfOverlayWriter& writer, CViewFontCache* pFonts)
    : m_writer(writer), m_pFonts(pFonts ? pFonts : CViewFontCache::Current())
{
    if (!m_pFonts)
    {
        m_pOwnFonts = std::make_unique<CViewFontCache>();
        m_pFonts = m_pOwnFonts.get();
    }
}

CPdfOverlayViewDevice::~CPdfOverlayViewDevice() = default;

QRect CPdfOverlayViewDevice::GetClipBox() const
{
    return m_bClipped ? m_rcClip : m_writer.GetSurface();
}

void CPdfOverlayViewDevice::SetClipRect(const QRect& rc)
{
    m_bClipped = true;
    m_rcClip = rc;
}

void CPdfOverlayViewDevice::ClearClip()
{
    m_bClipped = false;
}

void CPdfOverlayViewDevice::PushTransform(const QTransform& t)
{
    m_stack.append(m_world);
    m_world = t * m_world;
}

void CPdfOverlayViewDevice::PopTransform()
{
    if (!m_stack.isEmpty())
        m_world = m_stack.takeLast();
}

void CPdfOverlayViewDevice::FillRect(const QRectF& rc, const QColor& color)
{
    m_writer.FillRect(m_world, Clip(), rc, color);
}

void CPdfOverlayViewDevice::DrawPolyline(const QPolygonF& points, const CViewPen& pen)
{
    // Lines along whole units, as a raster device draws them.
    m_writer.StrokePolyline(QTransform::fromTranslate(0.5, 0.5) * m_world, Clip(), points, pen.m_color,
                            pen.m_nWidth, pen.m_bDotted);
}

QSizeF CPdfOverlayViewDevice::GetTextExtent(const QString& strText, const CViewFont& font) const
{
    CViewFontCache::Entry& use = m_pFonts->Use(font);
    return QSizeF(CViewFontCache::WidthOf(use, strText), use.m_dAscent + use.m_dDescent);
}

void CPdfOverlayViewDevice::DrawText(const QPointF& ptAt, const QString& strText, const CViewFont& font,
                                     const QColor& color, int nAlign)
{
    CViewFontCache::Entry& use = m_pFonts->Use(font);
    const double dWidth =
        (nAlign & (eAlignCenter | eAlignRight)) ? CViewFontCache::WidthOf(use, strText) : 0.0;
    const QPointF ptStart = CViewTextPlacement::Start(dWidth, use.m_dAscent, use.m_dDescent, nAlign);
    QTransform t;
    t.translate(ptAt.x(), ptAt.y());
    t.rotate(-font.m_nEscapement / 10.0);
    // Qt's painter starts a text on whole 64ths, cut towards zero.
    const QPointF origin(static_cast<int>(ptStart.x() * 64.0) / 64.0,
                         static_cast<int>(ptStart.y() * 64.0) / 64.0);
    m_writer.DrawGlyphs(t * m_world, Clip(), origin, m_writer.LayOut(use.m_font, strText), color);
}

void CPdfOverlayViewDevice::DrawImage(const QRectF& rcTarget, const QImage& image, double dOpacity)
{
    m_writer.DrawImage(m_world, Clip(), rcTarget, image, dOpacity);
}
